// Feeds arbitrary bytes to the DWG reader: it must load them or fail with an error of the
// program's exception family, never crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "entities/Hatch.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  RegisterEntityClasses();
  TvdConverterPtr converter(TvdDXFConverter::NewConverter<TvdDWGConverter>());
  TMemoryStream stream;
  if (Size) stream.WriteBuffer(Data, Size);
  stream.SetPosition(0);
  TdwgReader reader(*converter, stream);
  try {
    reader.ReadDrawing();
  } catch (const Exception&) {
  }
  // A hatch's pattern pieces are made when it is first drawn: the hatches of the drawing and of its
  // blocks make theirs here.
  for (int Slot = 1; Slot < 3; ++Slot) {
    TvdDXFTable* Section = converter->GetSection(Slot);
    for (int I = 0; Section && I < Section->Count(); ++I) {
      TvdDXFEntity* E = Section->GetEntity(I);
      if (auto* H = EntityAs<TvdDXFHatch>(E)) (void)H->PatternLines();
      for (int K = 0; K < E->Count(); ++K)
        if (auto* H = EntityAs<TvdDXFHatch>(E->GetEntity(K))) (void)H->PatternLines();
    }
  }
  return 0;
}

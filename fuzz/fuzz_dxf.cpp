// Any bytes as a DXF text: the load either succeeds or ends in the read error of the exception
// family; nothing may crash, hang or run out of memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/DXFConv.h"
#include "entities/Hatch.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"

namespace {

// What was read must stay usable: the box and name of every entity of the three sections.
void WalkSections(TvdDXFConverter& Converter) {
  for (int Slot = 0; Slot < 3; ++Slot) {
    TvdDXFTable* Section = Converter.GetSection(Slot);
    if (!Section) continue;
    for (int I = 0; I < Section->Count(); ++I) {
      TvdDXFEntity* E = Section->GetEntity(I);
      TBox3F Box = EmptyBox3F;
      E->GetBox(Box);
      (void)E->GetName();
      // A hatch's pattern pieces are made when it is first drawn.
      if (auto* H = EntityAs<TvdDXFHatch>(E)) (void)H->PatternLines();
      for (int K = 0; K < E->Count(); ++K)
        if (auto* H = EntityAs<TvdDXFHatch>(E->GetEntity(K))) (void)H->PatternLines();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  RegisterEntityClasses();
  TvdConverterPtr Converter(TvdDXFConverter::NewConverter());
  Converter->FSource.assign(reinterpret_cast<const char*>(Data), Size);
  try {
    Converter->LoadDXF();
  } catch (const Exception&) {
    // A read error is a correct answer to a bad file.
  }
  try {
    WalkSections(*Converter);
  } catch (const Exception&) {
    // Preparing a damaged entity may fail the way reading it does.
  }
  return 0;
}

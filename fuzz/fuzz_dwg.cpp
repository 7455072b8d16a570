// Feeds arbitrary bytes to the DWG reader: it must load them or fail with an error of the
// program's exception family, never crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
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
  return 0;
}

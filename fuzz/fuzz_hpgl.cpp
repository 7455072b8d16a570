// Any bytes as a plot: the reader either reads them or sets its error flag; nothing may crash, hang
// or read outside the data. The loaded drawing must stay usable (boxes, names, extents).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "database/DXFConv.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "render/HPGLImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Labels measure their text through the font service, which needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TvdHPGLImage Image;
  TMemoryStream Stream;
  if (Size > 0) Stream.WriteBuffer(Data, Size);
  Stream.SetPosition(0);
  try {
    Image.LoadFromStream(Stream);
  } catch (const Exception&) {
    // Preparing a damaged entity may fail with an error of the family.
  }
  TvdDXFConverter& Converter = *Image.FConverter;
  for (int I = 0; I < Converter.SectionCount(2); ++I) {
    TvdDXFEntity* E = Converter.EntityAt(I);
    TBox3F Box = EmptyBox3F;
    E->GetBox(Box);
    (void)E->GetName();
  }
  (void)Image.GetWidth();
  (void)Image.GetHeight();
  return 0;
}

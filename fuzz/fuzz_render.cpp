// Any bytes as a DXF text loaded into the drawing graphic and drawn: whole, zoomed into its centre,
// and in every colour mode, into a recording canvas. Nothing may crash, hang or run out of memory.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/RecordingCanvas.h"
#include "platform/Stream.h"
#include "platform/TextMetrics.h"
#include "render/DXFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static const bool Ready = [] {
    RegisterDrawingFormats();
    SetTextMetrics(std::make_shared<TFixedTextMetrics>(6, 12));
    return true;
  }();
  (void)Ready;
  TvdDXFImage G;
  TMemoryStream S;
  if (Size > 0) S.WriteBuffer(Data, Size);
  S.SetPosition(0);
  try {
    G.LoadFromStream(S);
  } catch (const Exception&) {
    // A read error is a correct answer to a bad file; whatever was read still draws.
  }
  TRecordingCanvas C(320, 240);
  for (std::uint8_t Mode = 0; Mode < 3; ++Mode) {
    G.SetColorMode(Mode);
    G.Draw(C, Rect(0, 0, 320, 240));
    C.ClearRecords();
  }
  G.Draw(C, Rect(-1440, -1080, 1760, 1320));
  return 0;
}

// The DWG picture's database and loading through the DWG reader, its clipboard format, and the
// registration of the drawing formats (DXF, DWG and the plot formats) with the picture registry.
#include "render/DWGImage.h"

#include <memory>
#include <mutex>

#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "entities/Register.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "render/HPGLImage.h"

// Loads DWG drawings into the drawing picture and registers the drawing formats with the picture
// registry. The DWG picture makes a DWG converter and records the DWG clipboard format when its
// converter is created. Loading runs the DWG reader against that converter, passes the reader's
// progress on as percentages, then computes the extents. Registration covers DXF and DWG by file
// extension and clipboard format, then the plot formats.
std::uint16_t DWGClipboardFormat() {
  // The function-local static registers the format name once; every later call returns the same
  // id.
  static const std::uint16_t Format = Clipboard().RegisterFormat("Veldarin DWG Image");
  return Format;
}

TvdDWGImage::TvdDWGImage() : TvdDXFImage(TDeferInit{}) {
  Init();
}

TvdDXFConverter* TvdDWGImage::CreateConverter() {
  FClipboardFormat = DWGClipboardFormat();
  return TvdDXFConverter::NewConverter<TvdDWGConverter>();
}

void TvdDWGImage::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(S);
}

void TvdDWGImage::LoadFromStream(TStream& S) {
  TdwgReader Reader(*FConverter, S);
  Reader.OnProgress = [this](std::uint8_t Stage, std::int32_t Current, std::int32_t Total) {
    ReaderProgress(Stage, Current, Total);
  };
  Reader.ReadDrawing();
  GetExtents();
}

void TvdDWGImage::ReaderProgress(std::uint8_t Stage, std::int32_t Current, std::int32_t Total) {
  // Current is scaled to a percentage by MulDiv, so 30 of a Total of 120 reports 25.
  Progress(static_cast<TProgressStage>(Stage), MulDiv(Current, 100, Total), false, TRect{}, std::string());
}

void RegisterDrawingFormats() {
  static std::once_flag Once;
  // call_once keeps repeated or concurrent calls from registering any format a second time.
  std::call_once(Once, [] {
    RegisterEntityClasses();
    const std::uint16_t DXF = DXFClipboardFormat();
    TPicture::RegisterFileFormat("dxf", "AutoCAD DXF", [] { return std::make_unique<TvdDXFImage>(); });
    TPicture::RegisterClipboardFormat(DXF, [] { return std::make_unique<TvdDXFImage>(); });
    DrawingPalette();
    const std::uint16_t DWG = DWGClipboardFormat();
    TPicture::RegisterClipboardFormat(DWG, [] { return std::make_unique<TvdDWGImage>(); });
    TPicture::RegisterFileFormat("dwg", "AutoCAD DWG", [] { return std::make_unique<TvdDWGImage>(); });
    RegisterHPGLFormats();
  });
}

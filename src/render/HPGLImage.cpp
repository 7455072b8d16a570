// The plot picture: loading through the plot reader, aborting a load still running, and its file
// extensions in the picture registry.
#include "render/HPGLImage.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "hpgl/HPGL2.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

namespace {

const char* const Extensions[] = {"hgl", "plt", "hg", "hpg", "plo"};

}  // namespace

TvdHPGLImage::TvdHPGLImage() : TvdDXFImage(TDeferInit{}) {
  Init();
}

TvdHPGLImage::~TvdHPGLImage() {
  // A load still running (re-entered through the message queue) stops at its next byte.
  if (FReader) FReader->Abort();
}

TvdDXFConverter* TvdHPGLImage::CreateConverter() {
  return TvdDXFConverter::NewConverter<TvdHPGLConverter>();
}

void TvdHPGLImage::LoadFromStream(TStream& S) {
  TvdDXFImage* Prev = LoadingImage();
  if (Prev && Prev != this) {
    Prev->FConverter->AbortLoad();
    if (auto* Plot = dynamic_cast<TvdHPGLImage*>(Prev); Plot && Plot->FReader) Plot->FReader->Abort();
  }
  SetLoadingImage(this);
  // A load of this graphic that is still running (re-entered through the message queue) stops too.
  if (FReader) FReader->Abort();
  try {
    // Like a drawing load, a plot load replaces what the database held.
    FConverter->Clear();
    TvdHPGLReader Reader(*FConverter, S);
    Reader.OnProgress = [this](std::uint8_t Stage, std::int32_t Position, std::int32_t Total) {
      ReaderProgress(Stage, Position, Total);
    };
    FReader = &Reader;
    Reader.ReadPlot();
    FReader = nullptr;
    // A plot the reader gave up on is an error of the load, not an empty picture: the viewer
    // reports it like any other unreadable file.
    if (Reader.FPlotError) throw EInvalidGraphic(Reader.FErrorMessage);
    if (LoadingImage() == this) GetExtents();
    if (Prev && Prev != this) Prev->Assign(*this);
  } catch (...) {
    FReader = nullptr;
    if (LoadingImage() == this) SetLoadingImage(nullptr);
    throw;
  }
  if (LoadingImage() == this) SetLoadingImage(nullptr);
}

void TvdHPGLImage::ReaderProgress(std::uint8_t Stage, std::int32_t Position, std::int32_t Total) {
  const int Percent = Total > 0 ? MulDiv(Position, 100, Total) : 0;
  Progress(static_cast<TProgressStage>(Stage), Percent, false, TRect{}, std::string());
}

void RegisterHPGLFormats() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    for (const char* Ext : Extensions)
      TPicture::RegisterFileFormat(Ext, "HPGL/2 image", [] { return std::make_unique<TvdHPGLImage>(); });
    // The picture registry was made before this handler is recorded, so it still exists when the
    // handler runs at exit.
    std::atexit(UnregisterHPGLFormats);
  });
}

void UnregisterHPGLFormats() {
  for (const char* Ext : Extensions) TPicture::UnregisterFileFormat(Ext);
}

// The export object that draws a graphic into a bitmap, JPEG or enhanced metafile of the target size,
// and the save by file name that writes a Windows metafile for any name ending in .wmf.
#include "app/VDExport.h"

#include <algorithm>
#include <cctype>

void TvdExport::SaveGraphic(TGraphic& graphic, const std::string& fileName, int format, int width,
                            int height) {
  // Each side is replaced on its own. For example, width 0 with height 300 draws at the graphic's
  // width by 300.
  if (width <= 0) width = graphic.Width();
  if (height <= 0) height = graphic.Height();
  // The Make steps and DrawGraphic read the size from these fields. Calling a Make step directly
  // therefore needs SetTargetSize first.
  FTargetWidth = width;
  FTargetHeight = height;
  std::unique_ptr<TGraphic> picture;
  switch (format) {
    case 0:
      picture = MakeBitmap(graphic);
      break;
    case 1:
      picture = MakeJPEG(graphic);
      break;
    case 2:
      picture = MakeMetafile(graphic);
      break;
    default:
      // An unknown format returns before any picture is made or any file is touched.
      return;
  }
  picture->SaveToFile(fileName);
}

std::unique_ptr<TBitmap> TvdExport::MakeBitmap(TGraphic& graphic) {
  auto bitmap = std::make_unique<TBitmap>(FTargetWidth, FTargetHeight, pf16bit);
  // An empty bitmap comes back undrawn, and FCanvas stays null.
  if (bitmap->Empty()) return bitmap;
  FCanvas = &bitmap->Canvas();
  try {
    DrawGraphic(graphic);
  } catch (...) {
    // FCanvas is cleared on both paths so that it never keeps pointing at the canvas of a bitmap
    // that has been destroyed or handed back.
    FCanvas = nullptr;
    throw;
  }
  FCanvas = nullptr;
  bitmap->ReleaseCanvas();
  return bitmap;
}

std::unique_ptr<TJPEGImage> TvdExport::MakeJPEG(TGraphic& graphic) {
  // The JPEG copies the bitmap drawn at the target size; the bitmap is freed on return.
  const std::unique_ptr<TBitmap> bitmap = MakeBitmap(graphic);
  auto jpeg = std::make_unique<TJPEGImage>();
  jpeg->Assign(*bitmap);
  return jpeg;
}

std::unique_ptr<TMetafile> TvdExport::MakeMetafile(TGraphic& graphic) {
  auto metafile = std::make_unique<TMetafile>();
  metafile->SetWidth(FTargetWidth);
  metafile->SetHeight(FTargetHeight);
  {
    // The canvas lives in its own block so that it is closed and destroyed before the metafile is
    // returned.
    TMetafileCanvas canvas(*metafile);
    FCanvas = &canvas;
    try {
      DrawGraphic(graphic);
    } catch (...) {
      FCanvas = nullptr;
      throw;
    }
    FCanvas = nullptr;
    // Completing the recording here lets a failure reach the caller.
    canvas.Close();
  }
  return metafile;
}

void TvdExport::DrawGraphic(TGraphic& graphic) {
  // Without a canvas, set only inside MakeBitmap and MakeMetafile, this draws nothing.
  if (FCanvas) FCanvas->StretchDraw(TRect{0, 0, FTargetWidth, FTargetHeight}, graphic);
}

bool IsWindowsMetafileName(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::size_t dot = fileName.find_last_of('.');
  // Only a dot after the last '/' counts. "maps.v/plan" has no extension, while "Plan.WMF" gives
  // ".WMF", which lowercases to ".wmf".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = fileName.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wmf";
}

void SaveWindowsMetafile(TGraphic& graphic, const std::string& fileName, int width, int height,
                         const TRect& clientRect) {
  TMetafile metafile;
  metafile.SetWidth(width);
  metafile.SetHeight(height);
  {
    TMetafileCanvas canvas(metafile);
    // The graphic fills only clientRect within a metafile of width × height.
    canvas.StretchDraw(clientRect, graphic);
    canvas.Close();
  }
  metafile.SaveToFile(fileName);
}

void SavePictureAs(TGraphic& graphic, const std::string& fileName, int filterIndex, int width, int height,
                   const TRect& clientRect) {
  // A .wmf name takes this path whatever filter was chosen.
  if (IsWindowsMetafileName(fileName)) {
    SaveWindowsMetafile(graphic, fileName, width, height, clientRect);
    return;
  }
  TvdExport exporter;
  // Filters 1 to 3 become formats 0 to 2. Filter 4 with a name not ending in .wmf becomes format
  // 3, which writes nothing.
  exporter.SaveGraphic(graphic, fileName, filterIndex - 1, width, height);
}

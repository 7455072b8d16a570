#pragma once
// Saving the picture as a file: the export object that makes a 16-bit bitmap, a JPEG or an enhanced
// metafile of a graphic at a given size, and the Windows metafile the main window writes for a
// name ending in .wmf. Every save goes through a temporary file, so a failed save (no room, a
// picture too large to allocate, a folder that cannot be written) raises an error of the platform's
// exception family and leaves an existing file of that name exactly as it was.
#include <memory>
#include <string>

#include "platform/Canvas.h"
#include "platform/Graphic.h"
#include "platform/Metafile.h"

class TvdExport {
 public:
  // Draws the graphic at width × height (a side <= 0 takes the graphic's own) and saves it under
  // fileName in the format: 0 a 16-bit BMP, 1 a JPEG, 2 an enhanced metafile. Any other format
  // writes nothing. The file's content follows the format, whatever its name's extension.
  void SaveGraphic(TGraphic& graphic, const std::string& fileName, int format, int width, int height);

  // The steps, each returning a new picture owned by the caller, drawn at the target size.
  // A 16-bit bitmap (EOutOfResources when the system cannot hold it).
  std::unique_ptr<TBitmap> MakeBitmap(TGraphic& graphic);
  // The 16-bit bitmap compressed with the JPEG picture's settings: quality 90, colour, baseline.
  std::unique_ptr<TJPEGImage> MakeJPEG(TGraphic& graphic);
  // An enhanced metafile recorded without a reference device.
  std::unique_ptr<TMetafile> MakeMetafile(TGraphic& graphic);
  // Stretch-draws the graphic over (0, 0, target width, target height) of the current canvas.
  void DrawGraphic(TGraphic& graphic);

  int TargetWidth() const { return FTargetWidth; }
  int TargetHeight() const { return FTargetHeight; }
  void SetTargetSize(int width, int height) {
    FTargetWidth = width;
    FTargetHeight = height;
  }

 private:
  TCanvas* FCanvas = nullptr;
  int FTargetWidth = 0;
  int FTargetHeight = 0;
};

// True when the name ends in ".wmf", in any case: the main window then writes a Windows metafile
// whatever filter was chosen.
bool IsWindowsMetafileName(const std::string& fileName);

// The main window's save of a name ending in .wmf: a metafile of width × height (the picture
// control's size) with the graphic stretch-drawn into clientRect, saved as a placeable Windows
// metafile.
void SaveWindowsMetafile(TGraphic& graphic, const std::string& fileName, int width, int height,
                         const TRect& clientRect);

// What the save dialog's choice writes: a name ending in .wmf goes to SaveWindowsMetafile; any
// other name to TvdExport::SaveGraphic with format filterIndex - 1 (the dialog's index counts from
// 1), so the ".wmf" filter with another extension writes nothing.
void SavePictureAs(TGraphic& graphic, const std::string& fileName, int filterIndex, int width, int height,
                   const TRect& clientRect);

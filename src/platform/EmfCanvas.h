#pragma once
// A canvas that writes an enhanced metafile (EMF) record by record, for other programs to open.
// Coordinates are the picture's pixels (the default text mapping mode); the header's frame gives
// the picture's size at 96 pixels per inch, and the reference device is a 96 pixels per inch
// screen. Pens, brushes and fonts are created when a primitive first needs them and deleted when
// replaced, so a long run of lines in one pen costs one pen record.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Canvas.h"

class TEmfCanvas : public TCanvas {
 public:
  // A picture of width × height pixels (each side at least 1).
  TEmfCanvas(int width, int height);
  ~TEmfCanvas() override;

  // Ends the recording and returns the file's bytes: header (bounds, frame, sizes, record count),
  // the records, the end-of-file record. Drawing afterwards is not recorded.
  std::vector<std::uint8_t> Finish();
  bool Finished() const;

  int GetDeviceCaps(TDeviceCap index) const override;
  bool IsMetafile() const override { return true; }

 protected:
  void DoPolyline(std::span<const TPoint> points) override;
  void DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) override;
  void DoPolygon(std::span<const TPoint> points) override;
  void DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) override;
  void DoSetPixel(int x, int y, TColor color) override;
  void DoFillRect(const TRect& rect) override;
  void DoRectangle(const TRect& rect) override;
  void DoEllipse(const TRect& rect) override;
  void DoFillRegion(const TRegion& region, const TBrush& brush) override;
  void DoTextOut(int x, int y, std::string_view text) override;
  void DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) override;
  void ClipChanged() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// EMF record types this program writes and plays back.
namespace emr {
constexpr std::uint32_t HEADER = 1, POLYGON = 3, POLYLINE = 4, POLYPOLYLINE = 7, POLYPOLYGON = 8, EOF_ = 14,
                        SETPIXELV = 15, SETMAPMODE = 17, SETBKMODE = 18, SETPOLYFILLMODE = 19, SETROP2 = 20,
                        SETTEXTALIGN = 22, SETTEXTCOLOR = 24, SETBKCOLOR = 25, SAVEDC = 33, RESTOREDC = 34,
                        SELECTOBJECT = 37, CREATEPEN = 38, CREATEBRUSHINDIRECT = 39, DELETEOBJECT = 40,
                        ELLIPSE = 42, RECTANGLE = 43, FILLRGN = 71, EXTSELECTCLIPRGN = 75, STRETCHDIBITS = 81,
                        EXTCREATEFONTINDIRECTW = 82, EXTTEXTOUTW = 84, POLYGON16 = 86, POLYLINE16 = 87,
                        POLYPOLYLINE16 = 90, POLYPOLYGON16 = 91;
}  // namespace emr

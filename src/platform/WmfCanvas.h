#pragma once
// A canvas that writes a placeable Windows metafile (WMF): the placeable header (key, bounding box,
// 96 units per inch, checksum), the metafile header, the records. Coordinates are 16-bit, so what
// lies beyond them is cut off at their limits. Texts are stored in the code page of the font's
// character set (Cyrillic texts in code page 1251). A clip region is written as a rectangle with
// the rectangles outside the region excluded from it, inside a saved device context.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Canvas.h"

class TWmfCanvas : public TCanvas {
 public:
  // A picture of width × height pixels (each side from 1 to 32767).
  TWmfCanvas(int width, int height);
  ~TWmfCanvas() override;

  // Ends the recording and returns the file's bytes. Drawing afterwards is not recorded.
  std::vector<std::uint8_t> Finish();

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

// The placeable header's key.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;

// WMF record functions this program writes.
namespace meta {
constexpr std::uint16_t EOF_ = 0x0000, SAVEDC = 0x001E, SETBKMODE = 0x0102, SETMAPMODE = 0x0103,
                        SETROP2 = 0x0104, SETPOLYFILLMODE = 0x0106, RESTOREDC = 0x0127, SELECTOBJECT = 0x012D,
                        SETTEXTALIGN = 0x012E, DELETEOBJECT = 0x01F0, SETBKCOLOR = 0x0201,
                        SETTEXTCOLOR = 0x0209, SETWINDOWORG = 0x020B, SETWINDOWEXT = 0x020C,
                        CREATEPENINDIRECT = 0x02FA, CREATEFONTINDIRECT = 0x02FB, CREATEBRUSHINDIRECT = 0x02FC,
                        POLYGON = 0x0324, POLYLINE = 0x0325, EXCLUDECLIPRECT = 0x0415,
                        INTERSECTCLIPRECT = 0x0416, ELLIPSE = 0x0418, RECTANGLE = 0x041B, SETPIXEL = 0x041F,
                        TEXTOUT = 0x0521, POLYPOLYGON = 0x0538, STRETCHDIB = 0x0F43;
}  // namespace meta

#pragma once
// A canvas that draws nothing and keeps every call with the state it was made in, so tests can
// look at what a painter asked for: "one polyline", "this region filled in this colour".
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Canvas.h"

enum class TCanvasCall {
  Polyline,      // Points; LineTo also records a two-point polyline
  PolyPolyline,  // Points, Counts
  Polygon,       // Points, FillMode
  PolyPolygon,   // Points, Counts, FillMode
  Pixel,         // Points[0], Color
  FillRect,      // Rect
  Rectangle,     // Rect
  Ellipse,       // Rect
  FillRegion,    // Region, Brush (the brush given to the call)
  TextOut,       // Points[0] (top-left), Text, Font, TextColor, TextForm
  SelectClip,    // Region (none: the clip was removed)
  SaveState,
  RestoreState,
  SelectPalette,  // Palette
  DrawBitmap      // Rect, Size (the bitmap's width and height)
};

struct TCanvasRecord {
  TCanvasCall Kind = TCanvasCall::Polyline;
  std::vector<TPoint> Points;
  std::vector<int> Counts;
  TRect Rect;
  TColor Color = clNone;
  std::string Text;
  std::optional<TRegion> Region;
  TPaletteHandle Palette;
  TSize Size;
  // The canvas state when the call was made.
  TPen Pen;
  TBrush Brush;
  TLogFont Font;
  TColor TextColor = clBlack;
  TTextForm TextForm;
  bool BkTransparent = true;
  TPolyFillMode FillMode = ALTERNATE;
  std::optional<TRegion> Clip;
};

class TRecordingCanvas : public TCanvas {
 public:
  // A device of width × height pixels at 96 pixels per inch (sizes in millimetres derived).
  explicit TRecordingCanvas(int width = 1024, int height = 768);

  const std::vector<TCanvasRecord>& Records() const { return FRecords; }
  void ClearRecords() { FRecords.clear(); }
  std::size_t Count(TCanvasCall kind) const;
  // The records of one kind, in call order.
  std::vector<const TCanvasRecord*> OfKind(TCanvasCall kind) const;
  // One line per record, for comparing whole drawings, e.g.
  //   polyline (0,0) (10,0) pen=#FF0000 solid 0
  //   fillregion box=(0,0,30,30) area=800 brush=#0000FF solid
  std::string Dump() const;

  // Device setup for tests: any capability value, metafile or not.
  void SetDeviceCap(TDeviceCap index, int value) { FCaps[index] = value; }
  void SetIsMetafile(bool metafile) { FMetafile = metafile; }

  int GetDeviceCaps(TDeviceCap index) const override;
  bool IsMetafile() const override { return FMetafile; }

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
  void StateSaved() override;
  void StateRestored() override;
  void PaletteChanged(bool background) override;

 private:
  TCanvasRecord& Add(TCanvasCall kind);
  std::vector<TCanvasRecord> FRecords;
  std::map<int, int> FCaps;
  bool FMetafile = false;
};

#include "platform/RecordingCanvas.h"

#include "platform/Graphic.h"

TRecordingCanvas::TRecordingCanvas(int width, int height) {
  FCaps[HORZRES] = width;
  FCaps[VERTRES] = height;
  FCaps[LOGPIXELSX] = 96;
  FCaps[LOGPIXELSY] = 96;
  // Millimetres at 96 pixels per inch, rounded as the device would report them.
  FCaps[HORZSIZE] = (width * 254 + 480) / 960;
  FCaps[VERTSIZE] = (height * 254 + 480) / 960;
  FCaps[BITSPIXEL] = 32;
  FCaps[RASTERCAPS] = 0;
}

std::size_t TRecordingCanvas::Count(TCanvasCall kind) const {
  std::size_t n = 0;
  for (const auto& r : FRecords) n += r.Kind == kind;
  return n;
}

std::vector<const TCanvasRecord*> TRecordingCanvas::OfKind(TCanvasCall kind) const {
  std::vector<const TCanvasRecord*> out;
  for (const auto& r : FRecords)
    if (r.Kind == kind) out.push_back(&r);
  return out;
}

TCanvasRecord& TRecordingCanvas::Add(TCanvasCall kind) {
  TCanvasRecord& r = FRecords.emplace_back();
  r.Kind = kind;
  const TState& s = State();
  r.Pen = s.Pen;
  r.Brush = s.Brush;
  r.Font = s.Font->LogFont();
  r.TextColor = s.TextColor;
  r.BkTransparent = s.BkTransparent;
  r.FillMode = s.FillMode;
  r.Clip = s.Clip;
  return r;
}

void TRecordingCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  Add(TCanvasCall::Polyline).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::PolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  std::size_t total = 0;
  for (int c : counts) {
    if (c < 2) return;
    total += static_cast<std::size_t>(c);
  }
  if (counts.empty() || total > points.size()) return;
  TCanvasRecord& r = Add(TCanvasCall::PolyPolyline);
  r.Points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(total));
  r.Counts.assign(counts.begin(), counts.end());
}

void TRecordingCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  Add(TCanvasCall::Polygon).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::PolyPolygon(std::span<const TPoint> points, std::span<const int> counts) {
  std::size_t total = 0;
  for (int c : counts) {
    if (c < 2) return;
    total += static_cast<std::size_t>(c);
  }
  if (counts.empty() || total > points.size()) return;
  TCanvasRecord& r = Add(TCanvasCall::PolyPolygon);
  r.Points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(total));
  r.Counts.assign(counts.begin(), counts.end());
}

void TRecordingCanvas::SetPixel(int x, int y, TColor color) {
  TCanvasRecord& r = Add(TCanvasCall::Pixel);
  r.Points.push_back(TPoint{x, y});
  r.Color = color;
}

void TRecordingCanvas::FillRect(const TRect& rect) {
  Add(TCanvasCall::FillRect).Rect = rect;
}
void TRecordingCanvas::Rectangle(const TRect& rect) {
  Add(TCanvasCall::Rectangle).Rect = rect;
}
void TRecordingCanvas::Ellipse(const TRect& rect) {
  Add(TCanvasCall::Ellipse).Rect = rect;
}

void TRecordingCanvas::FillRegion(const TRegion& region, const TBrush& brush) {
  TCanvasRecord& r = Add(TCanvasCall::FillRegion);
  r.Region = region;
  r.Brush = brush;
  r.Color = brush.Color;
}

void TRecordingCanvas::TextOut(int x, int y, std::string_view text) {
  TCanvasRecord& r = Add(TCanvasCall::TextOut);
  r.Points.push_back(TPoint{x, y});
  r.Text.assign(text);
  r.Color = State().TextColor;
}

void TRecordingCanvas::DrawBitmap(const TRect& rect, const TBitmap& bitmap) {
  TCanvasRecord& r = Add(TCanvasCall::DrawBitmap);
  r.Rect = rect;
  r.Size = TSize{bitmap.Width(), bitmap.Height()};
}

int TRecordingCanvas::GetDeviceCaps(TDeviceCap index) const {
  const auto it = FCaps.find(index);
  return it == FCaps.end() ? 0 : it->second;
}

void TRecordingCanvas::ClipChanged() {
  TCanvasRecord& r = Add(TCanvasCall::SelectClip);
  r.Region = State().Clip;
}

void TRecordingCanvas::StateSaved() {
  Add(TCanvasCall::SaveState);
}
void TRecordingCanvas::StateRestored() {
  Add(TCanvasCall::RestoreState);
}

void TRecordingCanvas::PaletteChanged(bool /*background*/) {
  Add(TCanvasCall::SelectPalette).Palette = State().Palette;
}

// The recording canvas: each primitive kept as a record with the pen, brush, font and clip of its call,
// lookups by kind, and a readable dump for test failures.
#include "platform/RecordingCanvas.h"

#include <cstdio>
#include <sstream>

#include "platform/Graphic.h"

// Keeps each primitive the base canvas forwards as a record in FRecords, together with a snapshot
// of the state at the time of the call: pen, brush, font description, text colour and form,
// background mode, fill mode and clip. Tests can then check both what was drawn and how. Clip
// changes, saves, restores and palette selections become records of their own, in call order with
// the primitives. Count and OfKind filter the records by kind, and Dump renders them one line
// each. The constructor reports a 32-bit device at 96 pixels per inch with the given pixel size.
TRecordingCanvas::TRecordingCanvas(int width, int height) {
  FCaps[HORZRES] = width;
  FCaps[VERTRES] = height;
  FCaps[LOGPIXELSX] = 96;
  FCaps[LOGPIXELSY] = 96;
  // Millimetres at 96 pixels per inch, rounded as the device would report them.
  FCaps[HORZSIZE] = (width * 254 + 480) / 960;
  // For example, a height of 768 gives (195072 + 480) / 960 = 203 millimetres, since eight inches
  // are 203.2 mm.
  FCaps[VERTSIZE] = (height * 254 + 480) / 960;
  FCaps[BITSPIXEL] = 32;
  // Raster capabilities are reported as none; any capability not set here also reads as 0 through
  // GetDeviceCaps.
  FCaps[RASTERCAPS] = 0;
}

std::size_t TRecordingCanvas::Count(TCanvasCall kind) const {
  std::size_t n = 0;
  for (const auto& r : FRecords) n += r.Kind == kind;
  return n;
}

// The pointers refer to records in FRecords and come back in recording order.
std::vector<const TCanvasRecord*> TRecordingCanvas::OfKind(TCanvasCall kind) const {
  std::vector<const TCanvasRecord*> out;
  for (const auto& r : FRecords)
    if (r.Kind == kind) out.push_back(&r);
  return out;
}

// Returns the new record so each caller can fill in its kind-specific fields after the state
// snapshot. The snapshot is taken at call time, so later pen, brush or clip changes do not alter
// records already made.
TCanvasRecord& TRecordingCanvas::Add(TCanvasCall kind) {
  TCanvasRecord& r = FRecords.emplace_back();
  r.Kind = kind;
  const TState& s = State();
  r.Pen = s.Pen;
  r.Brush = s.Brush;
  // The font description itself is recorded, so Dump can print its face, height, width and
  // escapement.
  r.Font = s.Font->LogFont();
  r.TextColor = s.TextColor;
  r.TextForm = s.TextForm;
  r.BkTransparent = s.BkTransparent;
  r.FillMode = s.FillMode;
  r.Clip = s.Clip;
  return r;
}

void TRecordingCanvas::DoPolyline(std::span<const TPoint> points) {
  Add(TCanvasCall::Polyline).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  TCanvasRecord& r = Add(TCanvasCall::PolyPolyline);
  r.Points.assign(points.begin(), points.end());
  r.Counts.assign(counts.begin(), counts.end());
}

void TRecordingCanvas::DoPolygon(std::span<const TPoint> points) {
  Add(TCanvasCall::Polygon).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) {
  TCanvasRecord& r = Add(TCanvasCall::PolyPolygon);
  r.Points.assign(points.begin(), points.end());
  r.Counts.assign(counts.begin(), counts.end());
}

void TRecordingCanvas::DoSetPixel(int x, int y, TColor color) {
  TCanvasRecord& r = Add(TCanvasCall::Pixel);
  r.Points.push_back(TPoint{x, y});
  r.Color = color;
}

void TRecordingCanvas::DoFillRect(const TRect& rect) {
  Add(TCanvasCall::FillRect).Rect = rect;
}
void TRecordingCanvas::DoRectangle(const TRect& rect) {
  Add(TCanvasCall::Rectangle).Rect = rect;
}
void TRecordingCanvas::DoEllipse(const TRect& rect) {
  Add(TCanvasCall::Ellipse).Rect = rect;
}

// Add stored the state's brush; it is replaced by the brush passed for this fill, and its colour
// is also copied to Color.
void TRecordingCanvas::DoFillRegion(const TRegion& region, const TBrush& brush) {
  TCanvasRecord& r = Add(TCanvasCall::FillRegion);
  r.Region = region;
  r.Brush = brush;
  r.Color = brush.Color;
}

void TRecordingCanvas::DoTextOut(int x, int y, std::string_view text) {
  TCanvasRecord& r = Add(TCanvasCall::TextOut);
  r.Points.push_back(TPoint{x, y});
  r.Text.assign(text);
  // The text colour is also kept in Color, so a test can read colour the same way for pixels,
  // regions and text.
  r.Color = State().TextColor;
}

void TRecordingCanvas::DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) {
  TCanvasRecord& r = Add(TCanvasCall::DrawBitmap);
  r.Rect = rect;
  r.Size = TSize{bitmap.Width(), bitmap.Height()};
}

// Any capability the constructor did not set reads as 0.
int TRecordingCanvas::GetDeviceCaps(TDeviceCap index) const {
  const auto it = FCaps.find(index);
  return it == FCaps.end() ? 0 : it->second;
}

// The record's Region holds the clip just selected; when it is empty, Dump prints "none".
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

// The background flag is not recorded; only the palette now in the state is.
void TRecordingCanvas::PaletteChanged(bool /*background*/) {
  Add(TCanvasCall::SelectPalette).Palette = State().Palette;
}

namespace {

// clNone is tested before the negative check, so it prints "none" and any other negative value
// prints "off". Otherwise the colour prints as #RRGGBB; red 255, green 128 and blue 0 give
// #FF8000.
std::string ColorText(TColor c) {
  if (c == clNone) return "none";
  if (c < 0) return "off";
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

std::string PenText(const TPen& pen) {
  // The table is indexed directly by pen.Style, so its order follows the pen style numbering. The
  // mode is added only when it is not pmCopy.
  static const char* kStyles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "clear", "insideframe"};
  std::string s = "pen=" + ColorText(pen.Color) + " " + kStyles[pen.Style] + " " + std::to_string(pen.Width);
  if (pen.Mode != pmCopy) s += " mode" + std::to_string(pen.Mode);
  return s;
}

std::string BrushText(const TBrush& brush) {
  return "brush=" + ColorText(brush.Color) + (brush.Style == bsClear ? " clear" : " solid");
}

std::string RectText(const TRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + ")";
}

std::string PointsText(const std::vector<TPoint>& points) {
  std::string s;
  for (const TPoint& p : points) s += " (" + std::to_string(p.X) + "," + std::to_string(p.Y) + ")";
  return s;
}

std::string CountsText(const std::vector<int>& counts) {
  std::string s = " [";
  // For example, counts {3, 2} give " [3,2]"; an empty list gives " []".
  for (std::size_t i = 0; i < counts.size(); ++i) s += (i ? "," : "") + std::to_string(counts[i]);
  return s + "]";
}

}  // namespace

std::string TRecordingCanvas::Dump() const {
  std::ostringstream out;
  for (const TCanvasRecord& r : FRecords) {
    // The fill mode is computed for every record but printed only for polygons and polypolygons.
    const char* fill = r.FillMode == WINDING ? " winding" : " alternate";
    switch (r.Kind) {
      case TCanvasCall::Polyline:
        out << "polyline" << PointsText(r.Points) << " " << PenText(r.Pen);
        break;
      case TCanvasCall::PolyPolyline:
        out << "polypolyline" << CountsText(r.Counts) << PointsText(r.Points) << " " << PenText(r.Pen);
        break;
      case TCanvasCall::Polygon:
        out << "polygon" << PointsText(r.Points) << " " << PenText(r.Pen) << " " << BrushText(r.Brush)
            << fill;
        break;
      case TCanvasCall::PolyPolygon:
        out << "polypolygon" << CountsText(r.Counts) << PointsText(r.Points) << " " << PenText(r.Pen) << " "
            << BrushText(r.Brush) << fill;
        break;
      case TCanvasCall::Pixel:
        out << "pixel" << PointsText(r.Points) << " " << ColorText(r.Color);
        break;
      case TCanvasCall::FillRect:
        out << "fillrect " << RectText(r.Rect) << " " << BrushText(r.Brush);
        break;
      case TCanvasCall::Rectangle:
        out << "rectangle " << RectText(r.Rect) << " " << PenText(r.Pen) << " " << BrushText(r.Brush);
        break;
      case TCanvasCall::Ellipse:
        out << "ellipse " << RectText(r.Rect) << " " << PenText(r.Pen) << " " << BrushText(r.Brush);
        break;
      case TCanvasCall::FillRegion:
        // The region is summed up by its bounding box and area, not by its rectangles.
        out << "fillregion box=" << RectText(r.Region->BoundingBox()) << " area=" << r.Region->Area() << " "
            << BrushText(r.Brush);
        break;
      case TCanvasCall::TextOut:
        out << "text" << PointsText(r.Points) << " \"" << r.Text << "\" font=" << r.Font.GetFaceName() << " h"
            << r.Font.Height << " w" << r.Font.Width << " esc" << r.Font.Escapement
            << " color=" << ColorText(r.TextColor);
        // The text form is printed only when it is not plain: scale, tracking and slant, then x, y
        // and o for mirroring in X, mirroring in Y and overline.
        if (!r.TextForm.IsPlain())
          out << " form=" << r.TextForm.ScaleX << "," << r.TextForm.Tracking << "," << r.TextForm.Slant << ","
              << (r.TextForm.MirrorX ? "x" : "") << (r.TextForm.MirrorY ? "y" : "")
              << (r.TextForm.Overline ? "o" : "");
        break;
      case TCanvasCall::SelectClip:
        out << "clip " << (r.Region ? "box=" + RectText(r.Region->BoundingBox()) : std::string("none"));
        break;
      case TCanvasCall::SaveState:
        out << "save";
        break;
      case TCanvasCall::RestoreState:
        out << "restore";
        break;
      case TCanvasCall::SelectPalette:
        // A palette record shows only its number of entries, or "none" when no palette is
        // selected.
        out << "palette " << (r.Palette ? std::to_string(r.Palette->Entries.size()) + " entries" : "none");
        break;
      case TCanvasCall::DrawBitmap:
        out << "bitmap " << RectText(r.Rect) << " " << r.Size.cx << "x" << r.Size.cy;
        break;
    }
    out << "\n";
  }
  return out.str();
}

// What every canvas backend shares: the drawing state with its save and restore, the default font, clip
// queries, multi-line text layout, and the point-count checks before a primitive reaches a backend.
#include "platform/Canvas.h"

#include <algorithm>
#include <cstring>

#include "platform/Graphic.h"
#include "platform/TextMetrics.h"

namespace {

TLogFont DefaultFont() {
  TLogFont font;
  font.Height = -11;
  font.SetFaceName("Arial");
  return font;
}

}  // namespace

TCanvas::TCanvas() {
  FState.Font = CreateFontIndirect(DefaultFont());
}

TCanvas::~TCanvas() = default;

void TCanvas::SetFont(TFontHandle font) {
  // A null font resets to 11-unit Arial instead of leaving the state without a font.
  FState.Font = font ? std::move(font) : CreateFontIndirect(DefaultFont());
}

void TCanvas::SaveState() {
  // The whole state is copied, including the font, clip, palette and pen position.
  FSaved.push_back(FState);
  StateSaved();
}

void TCanvas::RestoreState() {
  // Restoring with nothing saved does nothing.
  if (FSaved.empty()) return;
  // Clip and palette are compared before the state is overwritten, so ClipChanged and
  // PaletteChanged fire only when the restore actually changes them.
  const bool clipDiffers = FSaved.back().Clip.has_value() != FState.Clip.has_value() ||
                           (FState.Clip && !(*FSaved.back().Clip == *FState.Clip));
  const bool paletteDiffers = FSaved.back().Palette != FState.Palette;
  FState = std::move(FSaved.back());
  FSaved.pop_back();
  StateRestored();
  if (clipDiffers) ClipChanged();
  if (paletteDiffers) PaletteChanged(true);
}

void TCanvas::LineTo(int x, int y) {
  // The segment starts at the stored pen position, which then moves to the end point for the next
  // LineTo.
  const TPoint points[2] = {FState.PenPos, TPoint{x, y}};
  Polyline(points);
  FState.PenPos = TPoint{x, y};
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
  graphic.Draw(*this, rect);
}

void TCanvas::SelectClipRegion(const TRegion& region) {
  FState.Clip = region;
  ClipChanged();
}

void TCanvas::ClearClipRegion() {
  FState.Clip.reset();
  ClipChanged();
}

TRect TCanvas::GetClipBox() const {
  if (FState.Clip) return FState.Clip->BoundingBox();
  // With no clip region, the clip box is the whole device surface.
  return TRect{0, 0, GetDeviceCaps(HORZRES), GetDeviceCaps(VERTRES)};
}

bool TCanvas::RectVisible(const TRect& rect) const {
  const TRect device{0, 0, GetDeviceCaps(HORZRES), GetDeviceCaps(VERTRES)};
  // The rectangle is first cut to the device surface; if nothing remains, it is invisible whatever
  // the clip is.
  const TRect r{std::max(rect.Left, device.Left), std::max(rect.Top, device.Top),
                std::min(rect.Right, device.Right), std::min(rect.Bottom, device.Bottom)};
  if (r.IsEmpty()) return false;
  return !FState.Clip || FState.Clip->IntersectsRect(r);
}

TSize TCanvas::TextExtent(std::string_view text) const {
  return TextMetrics().TextExtent(GetFont(), text);
}

TPaletteHandle TCanvas::SelectPalette(TPaletteHandle palette, bool background) {
  TPaletteHandle previous = std::move(FState.Palette);
  FState.Palette = std::move(palette);
  PaletteChanged(background);
  return previous;
}

int TCanvas::DrawText(std::string_view text, TRect& rect, unsigned flags) {
  // Kept between calls: most texts are one line, and a drawing draws thousands.
  std::vector<std::string_view>& lines = FLines;
  lines.clear();
  const auto has = [text](char c) {
    return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
  };
  if ((flags & DT_SINGLELINE) || (!has('\n') && !has('\r'))) {
    lines.push_back(text);
  } else {
    // Lines end at CR LF, a lone LF or a lone CR.
    std::size_t start = 0;
    // For "a\r\nb\rc", the lines are a, b and c. A trailing line break adds an empty last line,
    // which still counts toward the height.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
        lines.push_back(text.substr(start, i - start));
        if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
      }
    }
  }
  const int lineHeight = LineHeightOf(*FState.Font);
  // The width only places a centred or right-aligned text, or is what is asked for.
  int width = 0;
  if (flags & (DT_CALCRECT | DT_CENTER | DT_RIGHT))
    for (std::string_view line : lines) width = std::max(width, TextExtent(line).cx);
  const int height = lineHeight * static_cast<int>(lines.size());
  // DT_CALCRECT only measures: it grows rect from its top-left corner and draws nothing.
  if (flags & DT_CALCRECT) {
    rect.Right = rect.Left + width;
    rect.Bottom = rect.Top + height;
    return height;
  }
  int x = rect.Left;
  if (flags & DT_CENTER)
    x = rect.Left + (rect.Width() - width) / 2;
  else if (flags & DT_RIGHT)
    x = rect.Right - width;
  if (!(flags & DT_NOCLIP)) {
    // The guard restores the caller's clip after drawing. The new clip is the intersection with
    // any existing clip, so text never spills outside either one.
    TCanvasStateGuard guard(*this);
    const TRegion box = TRegion::FromRect(rect);
    SelectClipRegion(FState.Clip ? (*FState.Clip & box) : box);
    DrawTextLines(x, rect.Top, lines);
  } else {
    DrawTextLines(x, rect.Top, lines);
  }
  return height;
}

void TCanvas::DrawTextLines(int x, int y, const std::vector<std::string_view>& lines) {
  // With one line, no line height is needed, which saves a font query. Empty lines are skipped but
  // still take their row.
  const int lineHeight = lines.size() > 1 ? LineHeightOf(*FState.Font) : 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) TextOut(x, y + static_cast<int>(i) * lineHeight, lines[i]);
  }
}

namespace {

// The number of points the counts use, or -1 when the original platform would refuse them.
long long CheckedTotal(std::span<const TPoint> points, std::span<const int> counts) {
  // For counts {3, 2} and 6 points, the total is 5 and only the first 5 points are passed on. No
  // counts, a count below 2, or a total above the point count gives -1, and nothing is drawn.
  if (counts.empty()) return -1;
  long long total = 0;
  for (int c : counts) {
    if (c < 2) return -1;
    total += c;
  }
  return total <= static_cast<long long>(points.size()) ? total : -1;
}

}  // namespace

// These wrappers drop degenerate input (fewer than 2 points, empty rectangles, regions or text) so
// that no Do method ever receives it.
void TCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() >= 2) DoPolyline(points);
}

void TCanvas::PolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  const long long total = CheckedTotal(points, counts);
  if (total > 0) DoPolyPolyline(points.first(static_cast<std::size_t>(total)), counts);
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() >= 2) DoPolygon(points);
}

void TCanvas::PolyPolygon(std::span<const TPoint> points, std::span<const int> counts) {
  const long long total = CheckedTotal(points, counts);
  if (total > 0) DoPolyPolygon(points.first(static_cast<std::size_t>(total)), counts);
}

void TCanvas::FillRect(const TRect& rect) {
  if (!rect.IsEmpty()) DoFillRect(rect);
}

void TCanvas::Rectangle(const TRect& rect) {
  if (!rect.IsEmpty()) DoRectangle(rect);
}

void TCanvas::Ellipse(const TRect& rect) {
  if (!rect.IsEmpty()) DoEllipse(rect);
}

void TCanvas::FillRegion(const TRegion& region, const TBrush& brush) {
  if (!region.IsEmpty()) DoFillRegion(region, brush);
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  if (!text.empty()) DoTextOut(x, y, text);
}

void TCanvas::DrawBitmap(const TRect& rect, const TBitmap& bitmap) {
  if (!rect.IsEmpty() && !bitmap.Empty()) DoDrawBitmap(rect, bitmap);
}

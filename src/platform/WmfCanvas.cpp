// The WMF canvas: the placeable and metafile headers, pens, brushes and fonts by key, coordinates clamped
// to 16 bits, polylines split across records, texts in the font's code page, and clipping.
#include "platform/WmfCanvas.h"

#include <QImage>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/BitmapImpl.h"
#include "platform/Graphic.h"
#include "platform/MetafileBytes.h"
#include "platform/MetafileClip.h"
#include "platform/SysUtils.h"

using metafile::ColorRef;
using metafile::TBytes;
using metafile::TGuard;

namespace {

constexpr int kDpi = 96;
constexpr int kLo = INT16_MIN, kHi = INT16_MAX;
// Points per polyline record; longer lines continue in the next record from the last point.
constexpr std::size_t kMaxRun = 8000;

struct PenKey {
  std::uint16_t Style = 0;
  std::int16_t Width = 1;
  std::uint32_t Color = 0;
  friend bool operator==(const PenKey&, const PenKey&) = default;
};

PenKey KeyOf(const TPen& pen) {
  if (pen.Style == psClear || pen.Mode == pmNop) return PenKey{5, 0, 0};
  PenKey k;
  k.Style = pen.Width > 1 || pen.Style == psInsideFrame ? 0 : static_cast<std::uint16_t>(pen.Style);
  k.Width = static_cast<std::int16_t>(std::clamp(pen.Width, 1, 32767));
  k.Color = pen.Mode == pmBlack ? 0 : pen.Mode == pmWhite ? 0xFFFFFF : ColorRef(pen.Color);
  return k;
}

struct BrushKey {
  std::uint16_t Style = 0;  // BS_SOLID, BS_NULL (1)
  std::uint32_t Color = 0xFFFFFF;
  friend bool operator==(const BrushKey&, const BrushKey&) = default;
};

BrushKey KeyOf(const TBrush& brush) {
  return brush.Style == bsClear ? BrushKey{1, 0} : BrushKey{0, ColorRef(brush.Color)};
}

int Clamp16(long long v) {
  return static_cast<int>(std::clamp<long long>(v, kLo, kHi));
}

int CodePageOf(std::uint8_t writtenCharset) {
  if (writtenCharset == ANSI_CHARSET || writtenCharset == SYMBOL_CHARSET) return 1252;
  return 1251;
}

}  // namespace

struct TWmfCanvas::Impl {
  int Width = 1, Height = 1;
  TBytes Out;  // the records after the headers
  std::uint32_t MaxRecord = 0;
  std::vector<bool> Used;  // object table slots
  std::size_t MaxObjects = 0;
  bool Done = false;

  // What the playback device context holds (-1: no object of ours selected). Nothing is taken for
  // granted at the start, as readers differ in their defaults.
  struct Dc {
    std::optional<PenKey> Pen;
    int PenSlot = -1;
    std::optional<BrushKey> Brush;
    int BrushSlot = -1;
    std::optional<TLogFont> Font;
    int FontSlot = -1;
    std::optional<std::uint16_t> Rop2, BkMode, FillMode, TextAlign;
    std::optional<std::uint32_t> BkColor, TextColor;
  } D;
  // The context saved around a clip region; its objects stay alive until it is restored.
  std::optional<Dc> Saved;

  std::size_t Begin(std::uint16_t function) {
    const std::size_t at = Out.Size();
    Out.U32(0);
    Out.U16(function);
    return at;
  }
  void End(std::size_t at) {
    Out.PadTo(2);
    const auto words = static_cast<std::uint32_t>((Out.Size() - at) / 2);
    Out.PatchU32(at, words);
    MaxRecord = std::max(MaxRecord, words);
  }
  void Simple(std::uint16_t function, std::uint16_t value) {
    const std::size_t at = Begin(function);
    Out.U16(value);
    End(at);
  }
  void Color(std::uint16_t function, std::uint32_t value) {
    const std::size_t at = Begin(function);
    Out.U32(value);
    End(at);
  }
  // Rectangles are written bottom, right, top, left.
  void Box(std::uint16_t function, long long l, long long t, long long r, long long b) {
    const std::size_t at = Begin(function);
    Out.I16(Clamp16(b));
    Out.I16(Clamp16(r));
    Out.I16(Clamp16(t));
    Out.I16(Clamp16(l));
    End(at);
  }
  int NewSlot() {
    auto it = std::find(Used.begin(), Used.end(), false);
    const auto slot = static_cast<std::size_t>(it - Used.begin());
    if (it == Used.end())
      Used.push_back(true);
    else
      *it = true;
    MaxObjects = std::max(MaxObjects, Used.size());
    return static_cast<int>(slot);
  }
  void Delete(int slot) {
    Simple(meta::DELETEOBJECT, static_cast<std::uint16_t>(slot));
    Used[static_cast<std::size_t>(slot)] = false;
  }
  // An object replaced in the context is deleted unless a saved context still holds it.
  void Replaced(int old, int Dc::*slotOf) {
    if (old >= 0 && !(Saved && (*Saved).*slotOf == old)) Delete(old);
  }

  void SelectPen(const TPen& pen) {
    const PenKey key = KeyOf(pen);
    if (key == D.Pen) return;
    const int slot = NewSlot();
    const std::size_t at = Begin(meta::CREATEPENINDIRECT);
    Out.U16(key.Style);
    Out.I16(key.Width);
    Out.I16(0);
    Out.U32(key.Color);
    End(at);
    Simple(meta::SELECTOBJECT, static_cast<std::uint16_t>(slot));
    Replaced(D.PenSlot, &Dc::PenSlot);
    D.PenSlot = slot;
    D.Pen = key;
  }
  void SelectBrush(const TBrush& brush) {
    const BrushKey key = KeyOf(brush);
    if (key == D.Brush) return;
    const int slot = NewSlot();
    const std::size_t at = Begin(meta::CREATEBRUSHINDIRECT);
    Out.U16(key.Style);
    Out.U32(key.Color);
    Out.U16(0);
    End(at);
    Simple(meta::SELECTOBJECT, static_cast<std::uint16_t>(slot));
    Replaced(D.BrushSlot, &Dc::BrushSlot);
    D.BrushSlot = slot;
    D.Brush = key;
  }
  void SelectFont(const TLogFont& font) {
    if (D.Font && *D.Font == font) return;
    const int slot = NewSlot();
    const std::size_t at = Begin(meta::CREATEFONTINDIRECT);
    Out.I16(Clamp16(font.Height));
    Out.I16(Clamp16(font.Width));
    Out.I16(Clamp16(font.Escapement));
    Out.I16(Clamp16(font.Orientation));
    Out.I16(Clamp16(font.Weight));
    Out.U8(font.Italic);
    Out.U8(font.Underline);
    Out.U8(font.StrikeOut);
    const std::uint8_t charset = metafile::WrittenCharset(font.CharSet);
    Out.U8(charset);
    Out.U8(font.OutPrecision);
    Out.U8(font.ClipPrecision);
    Out.U8(font.Quality);
    Out.U8(font.PitchAndFamily);
    std::string face = Utf8ToCodePage(font.GetFaceName(), CodePageOf(charset));
    face.resize(31, '\0');
    Out.Raw(face.data(), 31);
    Out.U8(0);
    End(at);
    Simple(meta::SELECTOBJECT, static_cast<std::uint16_t>(slot));
    Replaced(D.FontSlot, &Dc::FontSlot);
    D.FontSlot = slot;
    D.Font = font;
  }
  void Set(std::optional<std::uint16_t>& held, std::uint16_t function, std::uint16_t value) {
    if (held == value) return;
    held = value;
    Simple(function, value);
  }
  void SetColor(std::optional<std::uint32_t>& held, std::uint16_t function, std::uint32_t value) {
    if (held == value) return;
    held = value;
    Color(function, value);
  }
  void SetRop2(std::uint16_t rop) { Set(D.Rop2, meta::SETROP2, rop); }
  void SetBkMode(std::uint16_t mode) { Set(D.BkMode, meta::SETBKMODE, mode); }
  void SetFillMode(std::uint16_t mode) { Set(D.FillMode, meta::SETPOLYFILLMODE, mode); }
  void ForLine(const TPen& pen) {
    SelectPen(pen);
    SetRop2(static_cast<std::uint16_t>(metafile::kRop2[pen.Mode & 15]));
    SetBkMode(1);
  }
  // Solid brushes fill alike in either background mode; some readers draw fills half transparent
  // under the transparent mode, so it is kept only where it matters, for the gaps of a styled
  // outline.
  void ForShape(const TPen& pen, const TBrush& brush) {
    ForLine(pen);
    SelectBrush(brush);
    const PenKey key = KeyOf(pen);
    if (key.Style == 0 || key.Style == 5) SetBkMode(2);
  }
  void ForFill(const TBrush& brush) {
    SelectPen(TPen{clBlack, psClear});
    SelectBrush(brush);
    SetRop2(13);
    SetBkMode(2);
  }
  void Points(std::uint16_t function, std::span<const TPoint> points) {
    const std::size_t at = Begin(function);
    Out.I16(static_cast<int>(points.size()));
    for (const TPoint& p : points) {
      Out.I16(p.X);
      Out.I16(p.Y);
    }
    End(at);
  }
  // Readers of this format (libwmf) size the picture by what the records draw, whatever the
  // placeable header says, so nothing may reach beyond the picture.
  TGuard Guard(int /*penWidth*/) const { return metafile::GuardBox(Width, Height, 0, true); }
  void Polyline(std::span<const TPoint> points, const TGuard& box) {
    if (!box.ContainsAll(points)) {
      for (const auto& run : metafile::CutPolyline(points, box)) Polyline(run, box);
      return;
    }
    for (std::size_t start = 0; start + 1 < points.size(); start += kMaxRun - 1)
      Points(meta::POLYLINE, points.subspan(start, std::min(kMaxRun, points.size() - start)));
  }
  // Polygons of at most 32767 points each, counts and points together.
  void PolyPolygon(const std::vector<std::vector<TPoint>>& polygons) {
    std::size_t first = 0;
    while (first < polygons.size()) {
      // As many polygons as one record holds comfortably.
      std::size_t last = first, total = 0;
      while (last < polygons.size() && (last == first || total + polygons[last].size() < 16000)) {
        total += polygons[last].size();
        ++last;
      }
      const std::size_t at = Begin(meta::POLYPOLYGON);
      Out.U16(static_cast<std::uint16_t>(last - first));
      for (std::size_t i = first; i < last; ++i)
        Out.U16(static_cast<std::uint16_t>(std::min<std::size_t>(polygons[i].size(), 32767)));
      for (std::size_t i = first; i < last; ++i)
        for (std::size_t k = 0; k < std::min<std::size_t>(polygons[i].size(), 32767); ++k) {
          Out.I16(polygons[i][k].X);
          Out.I16(polygons[i][k].Y);
        }
      End(at);
      first = last;
    }
  }
  // Drops the clip region: the saved context comes back, and objects made since are deleted.
  void RestoreClip() {
    if (!Saved) return;
    const std::size_t at = Begin(meta::RESTOREDC);
    Out.I16(-1);
    End(at);
    const Dc saved = *Saved;
    Saved.reset();
    if (D.PenSlot != saved.PenSlot && D.PenSlot >= 0) Delete(D.PenSlot);
    if (D.BrushSlot != saved.BrushSlot && D.BrushSlot >= 0) Delete(D.BrushSlot);
    if (D.FontSlot != saved.FontSlot && D.FontSlot >= 0) Delete(D.FontSlot);
    D = saved;
  }
};

TWmfCanvas::TWmfCanvas(int width, int height) : FImpl(std::make_unique<Impl>()) {
  Impl& m = *FImpl;
  m.Width = std::clamp(width, 1, 32767);
  m.Height = std::clamp(height, 1, 32767);
  m.Out.Reserve(1 << 16);
  // Logical units are the picture's pixels.
  std::size_t at = m.Begin(meta::SETWINDOWORG);
  m.Out.I16(0);
  m.Out.I16(0);
  m.End(at);
  at = m.Begin(meta::SETWINDOWEXT);
  m.Out.I16(m.Height);
  m.Out.I16(m.Width);
  m.End(at);
}

TWmfCanvas::~TWmfCanvas() = default;

std::vector<std::uint8_t> TWmfCanvas::Finish() {
  Impl& m = *FImpl;
  if (m.Done) return {};
  m.RestoreClip();
  m.Done = true;
  // Our objects are deleted before the end, so a player's table ends empty.
  if (m.D.PenSlot >= 0) m.Delete(m.D.PenSlot);
  if (m.D.BrushSlot >= 0) m.Delete(m.D.BrushSlot);
  if (m.D.FontSlot >= 0) m.Delete(m.D.FontSlot);
  const std::size_t eof = m.Begin(meta::EOF_);
  m.End(eof);

  TBytes file;
  file.Reserve(22 + 18 + m.Out.Size());
  file.U32(kPlaceableKey);
  file.U16(0);
  file.I16(0);
  file.I16(0);
  file.I16(m.Width);
  file.I16(m.Height);
  file.U16(kDpi);
  file.U32(0);
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < 20; i += 2)
    sum ^= static_cast<std::uint16_t>(file.Data()[i] | (file.Data()[i + 1] << 8));
  file.U16(sum);
  file.U16(1);  // in memory
  file.U16(9);  // header words
  file.U16(0x0300);
  file.U32(static_cast<std::uint32_t>((18 + m.Out.Size()) / 2));
  file.U16(static_cast<std::uint16_t>(m.MaxObjects));
  file.U32(m.MaxRecord);
  file.U16(0);
  file.Raw(m.Out.Data().data(), m.Out.Size());
  return std::move(file.Data());
}

int TWmfCanvas::GetDeviceCaps(TDeviceCap index) const {
  return metafile::DeviceCaps(index, FImpl->Width, FImpl->Height);
}

#define NORVEL_WMF_OR_RETURN \
  Impl& m = *FImpl;          \
  if (m.Done) return

void TWmfCanvas::DoPolyline(std::span<const TPoint> points) {
  NORVEL_WMF_OR_RETURN;
  m.ForLine(GetPen());
  m.Polyline(points, m.Guard(GetPen().Width));
}

void TWmfCanvas::DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_WMF_OR_RETURN;
  // The format has no record for several polylines at once.
  m.ForLine(GetPen());
  const TGuard box = m.Guard(GetPen().Width);
  std::size_t at = 0;
  for (int c : counts) {
    m.Polyline(points.subspan(at, static_cast<std::size_t>(c)), box);
    at += static_cast<std::size_t>(c);
  }
}

void TWmfCanvas::DoPolygon(std::span<const TPoint> points) {
  NORVEL_WMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.SetFillMode(static_cast<std::uint16_t>(GetPolyFillMode()));
  const TGuard box = m.Guard(GetPen().Width);
  if (box.ContainsAll(points) && points.size() <= 32767) {
    m.Points(meta::POLYGON, points);
    return;
  }
  std::vector<TPoint> clipped = metafile::CutPolygon(points, box);
  if (clipped.size() > 32767) clipped.resize(32767);
  if (clipped.size() >= 2) m.Points(meta::POLYGON, clipped);
}

void TWmfCanvas::DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_WMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.SetFillMode(static_cast<std::uint16_t>(GetPolyFillMode()));
  std::vector<std::vector<TPoint>> polygons;
  const TGuard box = m.Guard(GetPen().Width);
  const bool fits = box.ContainsAll(points);
  std::size_t at = 0;
  for (int c : counts) {
    const auto part = points.subspan(at, static_cast<std::size_t>(c));
    at += static_cast<std::size_t>(c);
    if (fits)
      polygons.emplace_back(part.begin(), part.end());
    else if (auto clipped = metafile::CutPolygon(part, box); clipped.size() >= 2)
      polygons.push_back(std::move(clipped));
  }
  // Polygons of one record share the fill rule; only a very large set is split over records.
  m.PolyPolygon(polygons);
}

void TWmfCanvas::DoSetPixel(int x, int y, TColor color) {
  NORVEL_WMF_OR_RETURN;
  if (!m.Guard(0).Contains(TPoint{x, y})) return;
  const std::size_t at = m.Begin(meta::SETPIXEL);
  m.Out.U32(ColorRef(color));
  m.Out.I16(y);
  m.Out.I16(x);
  m.End(at);
}

void TWmfCanvas::DoFillRect(const TRect& rect) {
  NORVEL_WMF_OR_RETURN;
  if (GetBrush().Style == bsClear) return;
  // A polygon without outline covers exactly the rectangle's pixels, right and bottom excluded.
  const TRect cut = metafile::CutRect(rect, m.Guard(0));
  if (cut.IsEmpty()) return;
  m.ForFill(GetBrush());
  const TPoint corners[4] = {
      {cut.Left, cut.Top}, {cut.Right, cut.Top}, {cut.Right, cut.Bottom}, {cut.Left, cut.Bottom}};
  m.Points(meta::POLYGON, corners);
}

void TWmfCanvas::DoRectangle(const TRect& rect) {
  NORVEL_WMF_OR_RETURN;
  const TRect cut = metafile::CutRect(rect, m.Guard(GetPen().Width));
  if (cut.IsEmpty()) return;
  m.ForShape(GetPen(), GetBrush());
  m.Box(meta::RECTANGLE, cut.Left, cut.Top, cut.Right, cut.Bottom);
}

void TWmfCanvas::DoEllipse(const TRect& rect) {
  NORVEL_WMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.Box(meta::ELLIPSE, rect.Left, rect.Top, rect.Right, rect.Bottom);
}

void TWmfCanvas::DoFillRegion(const TRegion& region, const TBrush& brush) {
  NORVEL_WMF_OR_RETURN;
  if (brush.Style == bsClear) return;
  // Region records are read by few programs alike; the region's rectangles as polygons without
  // outline cover the same pixels.
  m.ForFill(brush);
  std::vector<std::vector<TPoint>> polygons;
  const TGuard box = m.Guard(0);
  for (const TRect& r0 : region.Rects()) {
    const TRect c = metafile::CutRect(r0, box);
    if (!c.IsEmpty())
      polygons.push_back({{c.Left, c.Top}, {c.Right, c.Top}, {c.Right, c.Bottom}, {c.Left, c.Bottom}});
  }
  if (!polygons.empty()) m.PolyPolygon(polygons);
}

void TWmfCanvas::DoTextOut(int x, int y, std::string_view text) {
  NORVEL_WMF_OR_RETURN;
  if (x < kLo || x > kHi || y < kLo || y > kHi) return;
  const TLogFont& lf = GetFont();
  // A text wholly outside the picture is left out: readers size the picture by what is drawn.
  {
    const TSize size = TextExtent(text);
    const double angle = lf.Escapement * M_PI / 1800.0, c = std::cos(angle), sn = std::sin(angle);
    double l = x, t = y, r = x, b = y;
    for (const auto& k : {std::pair<double, double>{size.cx, 0}, {0, size.cy}, {size.cx, size.cy}}) {
      const double px = x + k.first * c + k.second * sn, py = y - k.first * sn + k.second * c;
      l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
    }
    if (r < 0 || b < 0 || l >= m.Width || t >= m.Height) return;
  }
  m.SelectFont(lf);
  m.SetColor(m.D.TextColor, meta::SETTEXTCOLOR, ColorRef(GetTextColor()));
  if (!GetBkTransparent()) m.SetColor(m.D.BkColor, meta::SETBKCOLOR, ColorRef(GetBkColor()));
  m.Set(m.D.TextAlign, meta::SETTEXTALIGN, 0);  // top-left
  m.SetBkMode(GetBkTransparent() ? 1 : 2);
  std::string bytes = Utf8ToCodePage(text, CodePageOf(metafile::WrittenCharset(lf.CharSet)));
  if (bytes.size() > 32767) bytes.resize(32767);
  const std::size_t at = m.Begin(meta::TEXTOUT);
  m.Out.I16(static_cast<int>(bytes.size()));
  m.Out.Raw(bytes.data(), bytes.size());
  m.Out.PadTo(2);
  m.Out.I16(y);
  m.Out.I16(x);
  m.End(at);
}

void TWmfCanvas::DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) {
  NORVEL_WMF_OR_RETURN;
  const QImage image = bitmap.impl().Image.convertToFormat(QImage::Format_RGB888);
  const int w = std::min(image.width(), 32767), h = std::min(image.height(), 32767);
  m.SetRop2(13);
  const std::size_t at = m.Begin(meta::STRETCHDIB);
  m.Out.U32(0x00CC0020u);  // SRCCOPY
  m.Out.U16(0);            // DIB_RGB_COLORS
  m.Out.I16(h);
  m.Out.I16(w);
  m.Out.I16(0);
  m.Out.I16(0);
  m.Out.I16(Clamp16(rect.Height()));
  m.Out.I16(Clamp16(rect.Width()));
  m.Out.I16(Clamp16(rect.Top));
  m.Out.I16(Clamp16(rect.Left));
  metafile::Dib24(m.Out, image, w, h);
  m.End(at);
}

void TWmfCanvas::ClipChanged() {
  NORVEL_WMF_OR_RETURN;
  m.RestoreClip();
  const auto& clip = GetClipRegion();
  if (!clip) return;
  m.Saved = m.D;
  const std::size_t at = m.Begin(meta::SAVEDC);
  m.End(at);
  const TRect box = clip->BoundingBox();
  m.Box(meta::INTERSECTCLIPRECT, box.Left, box.Top, box.Right, box.Bottom);
  if (clip->IsEmpty()) return;
  // The clip is the box less what of the box lies outside the region.
  for (const TRect& r : (TRegion::FromRect(box) - *clip).Rects())
    m.Box(meta::EXCLUDECLIPRECT, r.Left, r.Top, r.Right, r.Bottom);
}

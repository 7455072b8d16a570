#include "platform/WmfCanvas.h"

#include <QImage>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/BitmapImpl.h"
#include "platform/Graphic.h"
#include "platform/MetafileBytes.h"
#include "platform/SysUtils.h"

using metafile::ColorRef;
using metafile::TBytes;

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

bool Fits16(std::span<const TPoint> points) {
  for (const TPoint& p : points)
    if (p.X < kLo || p.X > kHi || p.Y < kLo || p.Y > kHi) return false;
  return true;
}

int Clamp16(long long v) {
  return static_cast<int>(std::clamp<long long>(v, kLo, kHi));
}

// Cuts a segment to the 16-bit square (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - kLo, kHi - x0, y0 - kLo, kHi - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const double ax = x0, ay = y0;
  x0 = ax + t0 * dx, y0 = ay + t0 * dy;
  x1 = ax + t1 * dx, y1 = ay + t1 * dy;
  return true;
}

TPoint Rounded(double x, double y) {
  return TPoint{Clamp16(std::llround(x)), Clamp16(std::llround(y))};
}

// The parts of a polyline inside the 16-bit square.
std::vector<std::vector<TPoint>> ClipPolyline(std::span<const TPoint> points) {
  std::vector<std::vector<TPoint>> runs;
  std::vector<TPoint> run;
  for (std::size_t i = 1; i < points.size(); ++i) {
    double x0 = points[i - 1].X, y0 = points[i - 1].Y, x1 = points[i].X, y1 = points[i].Y;
    const bool startInside = x0 >= kLo && x0 <= kHi && y0 >= kLo && y0 <= kHi;
    if (!ClipSegment(x0, y0, x1, y1)) {
      if (run.size() >= 2) runs.push_back(std::move(run));
      run.clear();
      continue;
    }
    if (run.empty() || !startInside) {
      if (run.size() >= 2) runs.push_back(std::move(run));
      run.clear();
      run.push_back(Rounded(x0, y0));
    }
    run.push_back(Rounded(x1, y1));
    const bool endInside = points[i].X >= kLo && points[i].X <= kHi && points[i].Y >= kLo && points[i].Y <= kHi;
    if (!endInside) {
      if (run.size() >= 2) runs.push_back(std::move(run));
      run.clear();
    }
  }
  if (run.size() >= 2) runs.push_back(std::move(run));
  return runs;
}

// A polygon cut to the 16-bit square (Sutherland-Hodgman), which keeps its filled area there.
std::vector<TPoint> ClipPolygon(std::span<const TPoint> points) {
  struct P {
    double X, Y;
  };
  std::vector<P> in;
  for (const TPoint& p : points) in.push_back(P{double(p.X), double(p.Y)});
  for (int edge = 0; edge < 4 && !in.empty(); ++edge) {
    const auto inside = [&](const P& p) {
      switch (edge) {
        case 0:
          return p.X >= kLo;
        case 1:
          return p.X <= kHi;
        case 2:
          return p.Y >= kLo;
        default:
          return p.Y <= kHi;
      }
    };
    const auto cross = [&](const P& a, const P& b) {
      const double limit = edge == 0 || edge == 2 ? kLo : kHi;
      if (edge < 2) {
        const double t = (limit - a.X) / (b.X - a.X);
        return P{limit, a.Y + t * (b.Y - a.Y)};
      }
      const double t = (limit - a.Y) / (b.Y - a.Y);
      return P{a.X + t * (b.X - a.X), limit};
    };
    std::vector<P> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const P& cur = in[i];
      const P& prev = in[(i + in.size() - 1) % in.size()];
      if (inside(cur)) {
        if (!inside(prev)) out.push_back(cross(prev, cur));
        out.push_back(cur);
      } else if (inside(prev)) {
        out.push_back(cross(prev, cur));
      }
    }
    in = std::move(out);
  }
  std::vector<TPoint> result;
  for (const P& p : in) result.push_back(Rounded(p.X, p.Y));
  return result;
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
  void Polyline(std::span<const TPoint> points) {
    if (!Fits16(points)) {
      for (const auto& run : ClipPolyline(points)) Polyline(run);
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
  switch (index) {
    case HORZRES:
      return FImpl->Width;
    case VERTRES:
      return FImpl->Height;
    case HORZSIZE:
      return static_cast<int>(std::lround(FImpl->Width * 25.4 / kDpi));
    case VERTSIZE:
      return static_cast<int>(std::lround(FImpl->Height * 25.4 / kDpi));
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kDpi;
    case BITSPIXEL:
      return 32;
    case RASTERCAPS:
      return 0;
  }
  return 0;
}

#define NORVEL_WMF_OR_RETURN \
  Impl& m = *FImpl;          \
  if (m.Done) return

void TWmfCanvas::DoPolyline(std::span<const TPoint> points) {
  NORVEL_WMF_OR_RETURN;
  m.ForLine(GetPen());
  m.Polyline(points);
}

void TWmfCanvas::DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_WMF_OR_RETURN;
  // The format has no record for several polylines at once.
  m.ForLine(GetPen());
  std::size_t at = 0;
  for (int c : counts) {
    m.Polyline(points.subspan(at, static_cast<std::size_t>(c)));
    at += static_cast<std::size_t>(c);
  }
}

void TWmfCanvas::DoPolygon(std::span<const TPoint> points) {
  NORVEL_WMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.SetFillMode(static_cast<std::uint16_t>(GetPolyFillMode()));
  if (Fits16(points) && points.size() <= 32767) {
    m.Points(meta::POLYGON, points);
    return;
  }
  std::vector<TPoint> clipped = ClipPolygon(points);
  if (clipped.size() > 32767) clipped.resize(32767);
  if (clipped.size() >= 2) m.Points(meta::POLYGON, clipped);
}

void TWmfCanvas::DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_WMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.SetFillMode(static_cast<std::uint16_t>(GetPolyFillMode()));
  std::vector<std::vector<TPoint>> polygons;
  const bool fits = Fits16(points);
  std::size_t at = 0;
  for (int c : counts) {
    const auto part = points.subspan(at, static_cast<std::size_t>(c));
    at += static_cast<std::size_t>(c);
    if (fits)
      polygons.emplace_back(part.begin(), part.end());
    else if (auto clipped = ClipPolygon(part); clipped.size() >= 2)
      polygons.push_back(std::move(clipped));
  }
  // Polygons of one record share the fill rule; only a very large set is split over records.
  m.PolyPolygon(polygons);
}

void TWmfCanvas::DoSetPixel(int x, int y, TColor color) {
  NORVEL_WMF_OR_RETURN;
  if (x < kLo || x > kHi || y < kLo || y > kHi) return;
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
  m.ForFill(GetBrush());
  const int l = Clamp16(rect.Left), t = Clamp16(rect.Top), r = Clamp16(rect.Right), b = Clamp16(rect.Bottom);
  const TPoint corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  m.Points(meta::POLYGON, corners);
}

void TWmfCanvas::DoRectangle(const TRect& rect) {
  NORVEL_WMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.Box(meta::RECTANGLE, rect.Left, rect.Top, rect.Right, rect.Bottom);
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
  for (const TRect& r0 : region.Rects()) {
    const int l = Clamp16(r0.Left), t = Clamp16(r0.Top), r = Clamp16(r0.Right), b = Clamp16(r0.Bottom);
    if (l < r && t < b) polygons.push_back({{l, t}, {r, t}, {r, b}, {l, b}});
  }
  if (!polygons.empty()) m.PolyPolygon(polygons);
}

void TWmfCanvas::DoTextOut(int x, int y, std::string_view text) {
  NORVEL_WMF_OR_RETURN;
  if (x < kLo || x > kHi || y < kLo || y > kHi) return;
  const TLogFont& lf = GetFont();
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
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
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
  m.Out.U32(40);
  m.Out.I32(w);
  m.Out.I32(h);
  m.Out.U16(1);
  m.Out.U16(24);
  m.Out.U32(0);
  m.Out.U32(static_cast<std::uint32_t>(stride * static_cast<std::size_t>(h)));
  m.Out.I32(3780);
  m.Out.I32(3780);
  m.Out.U32(0);
  m.Out.U32(0);
  for (int y = h - 1; y >= 0; --y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < w; ++x) {
      m.Out.U8(line[3 * x + 2]);
      m.Out.U8(line[3 * x + 1]);
      m.Out.U8(line[3 * x]);
    }
    m.Out.Zeros(stride - static_cast<std::size_t>(w) * 3);
  }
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

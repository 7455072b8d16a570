// The EMF canvas: the header, pens, brushes and fonts created on first use in paired handle slots, 16-bit
// point records where the points fit, clip regions, texts with their measured advances, and bitmaps.
#include "platform/EmfCanvas.h"

#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/BitmapImpl.h"
#include "platform/Graphic.h"
#include "platform/MetafileBytes.h"
#include "platform/MetafileClip.h"
#include "platform/QtSupport.h"

using metafile::ColorRef;
using metafile::TBytes;
using metafile::TGuard;

namespace {

constexpr std::uint32_t kStock = 0x80000000u;
constexpr std::uint32_t kWhiteBrush = kStock | 0, kBlackPen = kStock | 7, kSystemFont = kStock | 13;
constexpr std::uint32_t kHeaderSize = 108;
// Handle slots: two per kind so that the new object exists before the old one is deleted.
constexpr std::uint32_t kPenSlots[2] = {1, 2}, kBrushSlots[2] = {3, 4}, kFontSlots[2] = {5, 6};
constexpr std::uint16_t kHandleCount = 7;
constexpr int kDpi = 96;

struct PenKey {
  std::uint32_t Style = 0;  // PS_NULL (5) for no pen
  std::int32_t Width = 1;
  std::uint32_t Color = 0;
  friend bool operator==(const PenKey&, const PenKey&) = default;
};

PenKey KeyOf(const TPen& pen) {
  if (pen.Style == psClear || pen.Mode == pmNop) return PenKey{5, 0, 0};
  PenKey k;
  // Styled lines are one pixel wide; a wider pen draws them solid (as the painter canvas does), and
  // says it is geometric (round ends and joins), as readers otherwise draw it one pixel wide.
  k.Style = pen.Width > 1                ? 0x00010000u
            : pen.Style == psInsideFrame ? 0
                                         : static_cast<std::uint32_t>(pen.Style);
  k.Width = std::max(pen.Width, 1);
  k.Color = pen.Mode == pmBlack ? 0 : pen.Mode == pmWhite ? 0xFFFFFF : ColorRef(pen.Color);
  return k;
}

bool Fits16(std::span<const TPoint> points) {
  for (const TPoint& p : points)
    if (p.X < INT16_MIN || p.X > INT16_MAX || p.Y < INT16_MIN || p.Y > INT16_MAX) return false;
  return true;
}

}  // namespace

struct TEmfCanvas::Impl {
  int Width = 1, Height = 1;
  TBytes Out;
  std::uint32_t Records = 0;
  bool Done = false;
  // Union of what the records drew, inclusive.
  long long MinX = LLONG_MAX, MinY = LLONG_MAX, MaxX = LLONG_MIN, MaxY = LLONG_MIN;

  // What the playback device context holds; written only when a primitive needs something else.
  // Nothing is taken for granted at the start: some readers do not begin with the system's
  // defaults, so the first primitive writes every attribute it uses. Pens and brushes are always
  // objects of ours (stock objects are not read alike everywhere).
  std::optional<PenKey> DcPen;
  int PenSlot = -1;                                                // -1: none of ours selected
  std::optional<std::pair<std::uint32_t, std::uint32_t>> DcBrush;  // style, colour
  int BrushSlot = -1;
  std::optional<TLogFont> DcFont;
  int FontSlot = -1;
  std::optional<std::uint32_t> Rop2, BkMode, BkColor, TextColor, FillMode;
  // The font whose metrics were last asked for text advances.
  std::optional<TLogFont> MetricsFont;
  std::optional<QFontMetricsF> Metrics;
  // Reused by region fills.
  std::vector<TPoint> RegionPoints;
  std::vector<int> RegionCounts;

  std::size_t Begin(std::uint32_t type) {
    const std::size_t at = Out.Size();
    Out.U32(type);
    Out.U32(0);
    return at;
  }
  void End(std::size_t at) {
    Out.PadTo(4);
    Out.PatchU32(at + 4, static_cast<std::uint32_t>(Out.Size() - at));
    ++Records;
  }
  void Simple(std::uint32_t type, std::uint32_t value) {
    const std::size_t at = Begin(type);
    Out.U32(value);
    End(at);
  }
  void Rect(long long l, long long t, long long r, long long b) {
    Out.I32(static_cast<std::int32_t>(std::clamp<long long>(l, INT32_MIN, INT32_MAX)));
    Out.I32(static_cast<std::int32_t>(std::clamp<long long>(t, INT32_MIN, INT32_MAX)));
    Out.I32(static_cast<std::int32_t>(std::clamp<long long>(r, INT32_MIN, INT32_MAX)));
    Out.I32(static_cast<std::int32_t>(std::clamp<long long>(b, INT32_MIN, INT32_MAX)));
  }
  // Writes the inclusive bounds of the points, widened by the pen, and adds them to the picture's.
  void Bounds(std::span<const TPoint> points, int grow) {
    long long l = LLONG_MAX, t = LLONG_MAX, r = LLONG_MIN, b = LLONG_MIN;
    for (const TPoint& p : points) {
      l = std::min<long long>(l, p.X);
      t = std::min<long long>(t, p.Y);
      r = std::max<long long>(r, p.X);
      b = std::max<long long>(b, p.Y);
    }
    BoundsBox(l - grow, t - grow, r + grow, b + grow);
  }
  void BoundsBox(long long l, long long t, long long r, long long b) {
    Rect(l, t, r, b);
    MinX = std::min(MinX, l);
    MinY = std::min(MinY, t);
    MaxX = std::max(MaxX, r);
    MaxY = std::max(MaxY, b);
  }
  void Points(std::span<const TPoint> points, bool small) {
    if (small) {
      for (const TPoint& p : points) {
        Out.I16(p.X);
        Out.I16(p.Y);
      }
    } else {
      for (const TPoint& p : points) {
        Out.I32(p.X);
        Out.I32(p.Y);
      }
    }
  }

  void SelectPen(const TPen& pen);
  void SelectBrush(const TBrush& brush);
  void SelectFont(const TLogFont& font);
  void Set(std::optional<std::uint32_t>& held, std::uint32_t type, std::uint32_t value) {
    if (held == value) return;
    held = value;
    Simple(type, value);
  }
  void SetRop2(std::uint32_t rop) { Set(Rop2, emr::SETROP2, rop); }
  void SetBkMode(std::uint32_t mode) { Set(BkMode, emr::SETBKMODE, mode); }
  void SetFillMode(std::uint32_t mode) { Set(FillMode, emr::SETPOLYFILLMODE, mode); }
  // Pen, brush and raster operation for an outlined or filled primitive.
  void ForShape(const TPen& pen, const TBrush& brush) {
    SelectPen(pen);
    SelectBrush(brush);
    SetRop2(metafile::kRop2[pen.Mode & 15]);
    SetBkMode(1);  // dash gaps stay clear
  }
  // A pen for a line: the brush plays no part.
  void ForLine(const TPen& pen) {
    SelectPen(pen);
    SetRop2(metafile::kRop2[pen.Mode & 15]);
    SetBkMode(1);
  }
  // Readers of this format take the picture's size from the header, so wide pens keep a margin.
  TGuard Guard(int penWidth) const {
    return metafile::GuardBox(Width, Height, 64 + std::clamp(penWidth, 0, 1 << 16), false);
  }
  void Polyline(std::span<const TPoint> points, int grow) {
    const bool small = Fits16(points);
    const std::size_t at = Begin(small ? emr::POLYLINE16 : emr::POLYLINE);
    Bounds(points, grow);
    Out.U32(static_cast<std::uint32_t>(points.size()));
    Points(points, small);
    End(at);
  }
  void Polygon(std::span<const TPoint> points, int grow) {
    const bool small = Fits16(points);
    const std::size_t at = Begin(small ? emr::POLYGON16 : emr::POLYGON);
    Bounds(points, grow);
    Out.U32(static_cast<std::uint32_t>(points.size()));
    Points(points, small);
    End(at);
  }
  // Parts cut to the box, flattened into points and counts.
  std::vector<TPoint> CutPoints;
  std::vector<int> CutCounts;
  void RegionData(const TRegion& region);
  void PolyPoly(std::uint32_t type16, std::uint32_t type32, std::span<const TPoint> points,
                std::span<const int> counts, int grow);
};

void TEmfCanvas::Impl::SelectPen(const TPen& pen) {
  const PenKey key = KeyOf(pen);
  if (DcPen == key) return;
  const int slot = PenSlot == 0 ? 1 : 0;
  const std::size_t at = Begin(emr::CREATEPEN);
  Out.U32(kPenSlots[slot]);
  Out.U32(key.Style);
  Out.I32(key.Width);
  Out.I32(0);
  Out.U32(key.Color);
  End(at);
  Simple(emr::SELECTOBJECT, kPenSlots[slot]);
  if (PenSlot >= 0) Simple(emr::DELETEOBJECT, kPenSlots[PenSlot]);
  PenSlot = slot;
  DcPen = key;
}

void TEmfCanvas::Impl::SelectBrush(const TBrush& brush) {
  const std::uint32_t style = brush.Style == bsClear ? 1 : 0;  // BS_SOLID, BS_NULL
  const std::uint32_t color = style ? 0 : ColorRef(brush.Color);
  if (DcBrush == std::pair(style, color)) return;
  const int slot = BrushSlot == 0 ? 1 : 0;
  const std::size_t at = Begin(emr::CREATEBRUSHINDIRECT);
  Out.U32(kBrushSlots[slot]);
  Out.U32(style);
  Out.U32(color);
  Out.U32(0);
  End(at);
  Simple(emr::SELECTOBJECT, kBrushSlots[slot]);
  if (BrushSlot >= 0) Simple(emr::DELETEOBJECT, kBrushSlots[BrushSlot]);
  BrushSlot = slot;
  DcBrush = std::pair(style, color);
}

void TEmfCanvas::Impl::SelectFont(const TLogFont& font) {
  if (DcFont && *DcFont == font) return;
  const int slot = FontSlot == 0 ? 1 : 0;
  const std::size_t at = Begin(emr::EXTCREATEFONTINDIRECTW);
  Out.U32(kFontSlots[slot]);
  // A LOGFONT followed by the zeroed rest of the panose form, which readers treat as the plain
  // LOGFONT; some readers refuse records shorter than the panose form.
  Out.I32(font.Height);
  Out.I32(font.Width);
  Out.I32(font.Escapement);
  Out.I32(font.Orientation);
  Out.I32(font.Weight);
  Out.U8(font.Italic);
  Out.U8(font.Underline);
  Out.U8(font.StrikeOut);
  Out.U8(metafile::WrittenCharset(font.CharSet));
  Out.U8(font.OutPrecision);
  Out.U8(font.ClipPrecision);
  Out.U8(font.Quality);
  Out.U8(font.PitchAndFamily);
  const std::u16string face = qtsupport::FromUtf8(font.GetFaceName()).toStdU16String();
  for (std::size_t i = 0; i < 32; ++i) Out.U16(i < face.size() && i < 31 ? face[i] : 0);
  Out.Zeros(320 - 92);
  End(at);
  Simple(emr::SELECTOBJECT, kFontSlots[slot]);
  if (FontSlot >= 0) Simple(emr::DELETEOBJECT, kFontSlots[FontSlot]);
  FontSlot = slot;
  DcFont = font;
}

void TEmfCanvas::Impl::RegionData(const TRegion& region) {
  const std::vector<TRect> rects = region.Rects();
  const TRect box = region.BoundingBox();
  Out.U32(32);
  Out.U32(1);  // RDH_RECTANGLES
  Out.U32(static_cast<std::uint32_t>(rects.size()));
  Out.U32(static_cast<std::uint32_t>(rects.size() * 16));
  Rect(box.Left, box.Top, box.Right, box.Bottom);
  for (const TRect& r : rects) Rect(r.Left, r.Top, r.Right, r.Bottom);
}

void TEmfCanvas::Impl::PolyPoly(std::uint32_t type16, std::uint32_t type32, std::span<const TPoint> points,
                                std::span<const int> counts, int grow) {
  const bool small = Fits16(points);
  const std::size_t at = Begin(small ? type16 : type32);
  Bounds(points, grow);
  Out.U32(static_cast<std::uint32_t>(counts.size()));
  Out.U32(static_cast<std::uint32_t>(points.size()));
  for (int c : counts) Out.U32(static_cast<std::uint32_t>(c));
  Points(points, small);
  End(at);
}

TEmfCanvas::TEmfCanvas(int width, int height) : FImpl(std::make_unique<Impl>()) {
  FImpl->Width = std::max(width, 1);
  FImpl->Height = std::max(height, 1);
  FImpl->Out.Reserve(1 << 16);
  // The header is completed by Finish.
  FImpl->Out.Zeros(kHeaderSize);
  FImpl->Records = 1;
  // Pixels as logical units, texts placed by their top-left corner, transparent text cells.
  FImpl->Simple(emr::SETMAPMODE, 1);
  FImpl->Simple(emr::SETTEXTALIGN, 0);
  FImpl->SetBkMode(1);
}

TEmfCanvas::~TEmfCanvas() = default;

bool TEmfCanvas::Finished() const {
  return FImpl->Done;
}

std::vector<std::uint8_t> TEmfCanvas::Finish() {
  Impl& m = *FImpl;
  if (m.Done) return {};
  m.Done = true;
  // Leave the device context as it was found: stock objects selected, ours deleted.
  if (m.PenSlot >= 0) {
    m.Simple(emr::SELECTOBJECT, kBlackPen);
    m.Simple(emr::DELETEOBJECT, kPenSlots[m.PenSlot]);
  }
  if (m.BrushSlot >= 0) {
    m.Simple(emr::SELECTOBJECT, kWhiteBrush);
    m.Simple(emr::DELETEOBJECT, kBrushSlots[m.BrushSlot]);
  }
  if (m.FontSlot >= 0) {
    m.Simple(emr::SELECTOBJECT, kSystemFont);
    m.Simple(emr::DELETEOBJECT, kFontSlots[m.FontSlot]);
  }
  const std::size_t eof = m.Begin(emr::EOF_);
  m.Out.U32(0);   // no palette entries
  m.Out.U32(16);  // where they would start
  m.Out.U32(20);  // this record's size, for readers walking backwards
  m.End(eof);

  TBytes& o = m.Out;
  const auto put = [&](std::size_t at, std::int32_t v) { o.PatchI32(at, v); };
  o.PatchU32(0, emr::HEADER);
  o.PatchU32(4, kHeaderSize);
  // What lies outside the picture is not part of the image the bounds describe.
  m.MinX = std::max<long long>(m.MinX, 0), m.MinY = std::max<long long>(m.MinY, 0);
  m.MaxX = std::min<long long>(m.MaxX, m.Width - 1), m.MaxY = std::min<long long>(m.MaxY, m.Height - 1);
  if (m.MinX > m.MaxX || m.MinY > m.MaxY) {
    put(8, 0), put(12, 0), put(16, -1), put(20, -1);
  } else {
    put(8, static_cast<std::int32_t>(std::clamp<long long>(m.MinX, INT32_MIN, INT32_MAX)));
    put(12, static_cast<std::int32_t>(std::clamp<long long>(m.MinY, INT32_MIN, INT32_MAX)));
    put(16, static_cast<std::int32_t>(std::clamp<long long>(m.MaxX, INT32_MIN, INT32_MAX)));
    put(20, static_cast<std::int32_t>(std::clamp<long long>(m.MaxY, INT32_MIN, INT32_MAX)));
  }
  // The frame is the picture in hundredths of a millimetre, inclusive.
  const auto hundredths = [](int pixels) {
    return static_cast<std::int32_t>(std::llround(pixels * 2540.0 / kDpi)) - 1;
  };
  put(24, 0), put(28, 0), put(32, hundredths(m.Width)), put(36, hundredths(m.Height));
  o.PatchU32(40, 0x464D4520u);  // " EMF"
  o.PatchU32(44, 0x00010000u);
  o.PatchU32(48, static_cast<std::uint32_t>(o.Size()));
  o.PatchU32(52, m.Records);
  o.PatchU16(56, kHandleCount);
  // No description, no palette. The reference device: a screen of exactly 96 pixels per inch.
  put(72, 9600), put(76, 9600), put(80, 2540), put(84, 2540);
  // No pixel format, no OpenGL records; the reference device in micrometres.
  put(100, 2540000), put(104, 2540000);
  return std::move(o.Data());
}

int TEmfCanvas::GetDeviceCaps(TDeviceCap index) const {
  return metafile::DeviceCaps(index, FImpl->Width, FImpl->Height);
}

#define NORVEL_EMF_OR_RETURN \
  Impl& m = *FImpl;          \
  if (m.Done) return

void TEmfCanvas::DoPolyline(std::span<const TPoint> points) {
  NORVEL_EMF_OR_RETURN;
  m.ForLine(GetPen());
  const int grow = GetPen().Width / 2;
  const TGuard box = m.Guard(GetPen().Width);
  if (box.ContainsAll(points)) {
    m.Polyline(points, grow);
    return;
  }
  for (const auto& run : metafile::CutPolyline(points, box)) m.Polyline(run, grow);
}

void TEmfCanvas::DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_EMF_OR_RETURN;
  m.ForLine(GetPen());
  const TGuard box = m.Guard(GetPen().Width);
  if (box.ContainsAll(points)) {
    m.PolyPoly(emr::POLYPOLYLINE16, emr::POLYPOLYLINE, points, counts, GetPen().Width / 2);
    return;
  }
  m.CutPoints.clear();
  m.CutCounts.clear();
  std::size_t at = 0;
  for (int c : counts) {
    for (const auto& run : metafile::CutPolyline(points.subspan(at, static_cast<std::size_t>(c)), box)) {
      m.CutPoints.insert(m.CutPoints.end(), run.begin(), run.end());
      m.CutCounts.push_back(static_cast<int>(run.size()));
    }
    at += static_cast<std::size_t>(c);
  }
  if (!m.CutCounts.empty())
    m.PolyPoly(emr::POLYPOLYLINE16, emr::POLYPOLYLINE, m.CutPoints, m.CutCounts, GetPen().Width / 2);
}

void TEmfCanvas::DoPolygon(std::span<const TPoint> points) {
  NORVEL_EMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.SetFillMode(static_cast<std::uint32_t>(GetPolyFillMode()));
  const TGuard box = m.Guard(GetPen().Width);
  if (box.ContainsAll(points)) {
    m.Polygon(points, GetPen().Width / 2);
    return;
  }
  const std::vector<TPoint> cut = metafile::CutPolygon(points, box);
  if (cut.size() >= 2) m.Polygon(cut, GetPen().Width / 2);
}

void TEmfCanvas::DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_EMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  m.SetFillMode(static_cast<std::uint32_t>(GetPolyFillMode()));
  const TGuard box = m.Guard(GetPen().Width);
  if (box.ContainsAll(points)) {
    m.PolyPoly(emr::POLYPOLYGON16, emr::POLYPOLYGON, points, counts, GetPen().Width / 2);
    return;
  }
  // Each polygon cut to the box keeps the same winding inside it, so either fill rule still holds.
  m.CutPoints.clear();
  m.CutCounts.clear();
  std::size_t at = 0;
  for (int c : counts) {
    const std::vector<TPoint> cut =
        metafile::CutPolygon(points.subspan(at, static_cast<std::size_t>(c)), box);
    at += static_cast<std::size_t>(c);
    if (cut.size() < 2) continue;
    m.CutPoints.insert(m.CutPoints.end(), cut.begin(), cut.end());
    m.CutCounts.push_back(static_cast<int>(cut.size()));
  }
  if (!m.CutCounts.empty())
    m.PolyPoly(emr::POLYPOLYGON16, emr::POLYPOLYGON, m.CutPoints, m.CutCounts, GetPen().Width / 2);
}

void TEmfCanvas::DoSetPixel(int x, int y, TColor color) {
  NORVEL_EMF_OR_RETURN;
  if (!m.Guard(0).Contains(TPoint{x, y})) return;
  // A one-pixel square without outline rather than the pixel record, which several readers skip.
  m.SelectPen(TPen{clBlack, psClear});
  m.SelectBrush(TBrush{color, bsSolid});
  m.SetRop2(13);
  const TPoint corners[4] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
  const bool small = Fits16(corners);
  const std::size_t at = m.Begin(small ? emr::POLYGON16 : emr::POLYGON);
  m.BoundsBox(x, y, x, y);
  m.Out.U32(4);
  m.Points(corners, small);
  m.End(at);
}

void TEmfCanvas::DoFillRect(const TRect& given) {
  NORVEL_EMF_OR_RETURN;
  const TRect rect = metafile::CutRect(given, m.Guard(0));
  if (GetBrush().Style == bsClear || rect.IsEmpty()) return;
  // A polygon without outline covers exactly the rectangle's pixels, right and bottom excluded.
  m.SelectPen(TPen{clBlack, psClear});
  m.SelectBrush(GetBrush());
  m.SetRop2(13);
  const TPoint corners[4] = {
      {rect.Left, rect.Top}, {rect.Right, rect.Top}, {rect.Right, rect.Bottom}, {rect.Left, rect.Bottom}};
  const bool small = Fits16(corners);
  const std::size_t at = m.Begin(small ? emr::POLYGON16 : emr::POLYGON);
  m.BoundsBox(rect.Left, rect.Top, static_cast<long long>(rect.Right) - 1,
              static_cast<long long>(rect.Bottom) - 1);
  m.Out.U32(4);
  m.Points(corners, small);
  m.End(at);
}

void TEmfCanvas::DoRectangle(const TRect& given) {
  NORVEL_EMF_OR_RETURN;
  const TRect rect = metafile::CutRect(given, m.Guard(GetPen().Width));
  if (rect.IsEmpty()) return;
  m.ForShape(GetPen(), GetBrush());
  const std::size_t at = m.Begin(emr::RECTANGLE);
  m.Rect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  m.End(at);
  m.MinX = std::min<long long>(m.MinX, rect.Left), m.MaxX = std::max<long long>(m.MaxX, rect.Right - 1LL);
  m.MinY = std::min<long long>(m.MinY, rect.Top), m.MaxY = std::max<long long>(m.MaxY, rect.Bottom - 1LL);
}

void TEmfCanvas::DoEllipse(const TRect& rect) {
  NORVEL_EMF_OR_RETURN;
  m.ForShape(GetPen(), GetBrush());
  const std::size_t at = m.Begin(emr::ELLIPSE);
  m.Rect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  m.End(at);
  m.MinX = std::min<long long>(m.MinX, rect.Left), m.MaxX = std::max<long long>(m.MaxX, rect.Right - 1LL);
  m.MinY = std::min<long long>(m.MinY, rect.Top), m.MaxY = std::max<long long>(m.MaxY, rect.Bottom - 1LL);
}

void TEmfCanvas::DoFillRegion(const TRegion& region, const TBrush& brush) {
  NORVEL_EMF_OR_RETURN;
  if (brush.Style == bsClear) return;
  // The region's rectangles as polygons without outline: they cover the same pixels, and readers
  // that skip region records draw them.
  std::vector<TRect> rects = region.Rects();
  const TGuard box = m.Guard(0);
  for (TRect& r : rects) r = metafile::CutRect(r, box);
  std::erase_if(rects, [](const TRect& r) { return r.IsEmpty(); });
  if (rects.empty()) return;
  m.SelectPen(TPen{clBlack, psClear});
  m.SelectBrush(brush);
  m.SetRop2(13);
  m.RegionPoints.clear();
  m.RegionCounts.assign(rects.size(), 4);
  for (const TRect& r : rects) {
    m.RegionPoints.push_back(TPoint{r.Left, r.Top});
    m.RegionPoints.push_back(TPoint{r.Right, r.Top});
    m.RegionPoints.push_back(TPoint{r.Right, r.Bottom});
    m.RegionPoints.push_back(TPoint{r.Left, r.Bottom});
  }
  m.PolyPoly(emr::POLYPOLYGON16, emr::POLYPOLYGON, m.RegionPoints, m.RegionCounts, 0);
}

void TEmfCanvas::DoTextOut(int x, int y, std::string_view text) {
  NORVEL_EMF_OR_RETURN;
  const TLogFont& lf = GetFont();
  m.SelectFont(lf);
  m.Set(m.TextColor, emr::SETTEXTCOLOR, ColorRef(GetTextColor()));
  if (!GetBkTransparent()) m.Set(m.BkColor, emr::SETBKCOLOR, ColorRef(GetBkColor()));
  m.SetBkMode(GetBkTransparent() ? 1 : 2);
  m.SetRop2(13);

  const QString qs = qtsupport::FromUtf8(text);
  const std::u16string s = qs.toStdU16String();
  // Advances of each character, so that a reader places them as this program measures them.
  if (!m.MetricsFont || !(*m.MetricsFont == lf)) {
    m.Metrics.emplace(qtsupport::RealiseFont(lf));
    m.MetricsFont = lf;
  }
  std::vector<std::int32_t> dx(s.size(), 0);
  double pen = 0;
  int placed = 0;
  for (qsizetype i = 0; i < qs.size(); ++i) {
    const bool pair = qs[i].isHighSurrogate() && i + 1 < qs.size();
    pen += pair ? m.Metrics->horizontalAdvance(qs.mid(i, 2)) : m.Metrics->horizontalAdvance(qs[i]);
    const int at = static_cast<int>(std::lround(pen));
    dx[static_cast<std::size_t>(i)] = at - placed;
    placed = at;
    if (pair) ++i;
  }
  const int height = static_cast<int>(std::ceil(m.Metrics->height()));
  qtsupport::ClearUpperVectorState();
  // The text's box, turned about its top-left corner by the escapement.
  const double angle = lf.Escapement * M_PI / 1800.0;
  const double c = std::cos(angle), sn = std::sin(angle);
  long long l = x, t = y, r = x, b = y;
  const double corners[3][2] = {{double(placed), 0}, {0, double(height)}, {double(placed), double(height)}};
  for (const auto& k : corners) {
    const long long px = x + std::llround(k[0] * c + k[1] * sn);
    const long long py = y + std::llround(-k[0] * sn + k[1] * c);
    l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
  }

  // A text wholly outside the picture is left out, as readers that size by content would show it.
  if (r < 0 || b < 0 || l >= m.Width || t >= m.Height) return;
  const std::size_t at = m.Begin(emr::EXTTEXTOUTW);
  m.BoundsBox(l, t, r, b);
  m.Out.U32(1);  // GM_COMPATIBLE
  m.Out.F32(2540.0f / kDpi);
  m.Out.F32(2540.0f / kDpi);
  m.Out.I32(x);
  m.Out.I32(y);
  m.Out.U32(static_cast<std::uint32_t>(s.size()));
  const std::size_t chars = 76;
  const std::size_t dxAt = chars + (s.size() * 2 + 3) / 4 * 4;
  m.Out.U32(static_cast<std::uint32_t>(chars));
  m.Out.U32(0);  // no options: not clipped, cell filled by the background mode
  m.Rect(0, 0, -1, -1);
  m.Out.U32(static_cast<std::uint32_t>(dxAt));
  for (char16_t ch : s) m.Out.U16(ch);
  m.Out.PadTo(4);
  for (std::int32_t d : dx) m.Out.I32(d);
  m.End(at);
}

void TEmfCanvas::DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) {
  NORVEL_EMF_OR_RETURN;
  const QImage image = bitmap.impl().Image.convertToFormat(QImage::Format_RGB888);
  const int w = image.width(), h = image.height();
  const std::size_t bits = metafile::Dib24Stride(w) * static_cast<std::size_t>(h);
  m.SetRop2(13);
  const std::size_t at = m.Begin(emr::STRETCHDIBITS);
  m.BoundsBox(rect.Left, rect.Top, rect.Right - 1LL, rect.Bottom - 1LL);
  m.Out.I32(rect.Left);
  m.Out.I32(rect.Top);
  m.Out.I32(0);
  m.Out.I32(0);
  m.Out.I32(w);
  m.Out.I32(h);
  m.Out.U32(80);  // bitmap header after the fixed part
  m.Out.U32(40);
  m.Out.U32(120);
  m.Out.U32(static_cast<std::uint32_t>(bits));
  m.Out.U32(0);            // DIB_RGB_COLORS
  m.Out.U32(0x00CC0020u);  // SRCCOPY
  m.Out.I32(rect.Width());
  m.Out.I32(rect.Height());
  metafile::Dib24(m.Out, image, w, h);
  m.End(at);
}

void TEmfCanvas::ClipChanged() {
  NORVEL_EMF_OR_RETURN;
  const std::size_t at = m.Begin(emr::EXTSELECTCLIPRGN);
  const std::size_t sizeAt = m.Out.Size();
  m.Out.U32(0);
  m.Out.U32(5);  // RGN_COPY; no region data resets the clip
  if (const auto& clip = GetClipRegion()) {
    const std::size_t dataAt = m.Out.Size();
    m.RegionData(*clip);
    m.Out.PatchU32(sizeAt, static_cast<std::uint32_t>(m.Out.Size() - dataAt));
  }
  m.End(at);
}

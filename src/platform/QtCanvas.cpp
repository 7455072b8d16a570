// The Qt canvas: pens, brushes and raster modes mapped onto the painter, a direct writer for aliased thin
// solid lines on images, texts, regions, bitmaps and device capabilities.
#include "platform/QtCanvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/BitmapImpl.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/QtSupport.h"
#include "platform/RegionImpl.h"

using qtsupport::ToQColor;

namespace {

// A clip region as spans row by row, so that a thin line can keep the pixels inside it.
struct TClipRows {
  int Top = 0;
  std::vector<std::uint32_t> First;        // row y - Top: spans First[y - Top] .. First[y - Top + 1]
  std::vector<std::pair<int, int>> Spans;  // left and right, both inside

  explicit TClipRows(const QRegion& region) {
    const QRect box = region.boundingRect();
    Top = box.top();
    const int rows = box.isEmpty() ? 0 : box.height();
    First.assign(static_cast<std::size_t>(rows) + 1, 0);
    for (const QRect& r : region)
      for (int y = r.top(); y <= r.bottom(); ++y) ++First[static_cast<std::size_t>(y - Top) + 1];
    for (std::size_t y = 0; y + 1 < First.size(); ++y) First[y + 1] += First[y];
    Spans.resize(First.back());
    std::vector<std::uint32_t> fill(First.begin(), First.end() - 1);
    for (const QRect& r : region)
      for (int y = r.top(); y <= r.bottom(); ++y)
        Spans[fill[static_cast<std::size_t>(y - Top)]++] = {r.left(), r.right()};
  }
  bool Contains(std::int64_t x, std::int64_t y) const {
    if (y < Top || y - Top >= static_cast<std::int64_t>(First.size()) - 1) return false;
    const std::size_t row = static_cast<std::size_t>(y - Top);
    for (std::uint32_t i = First[row]; i < First[row + 1]; ++i)
      if (x >= Spans[i].first && x <= Spans[i].second) return true;
    return false;
  }
};

}  // namespace

struct TQtCanvas::Impl {
  QPainter* Painter = nullptr;
  std::optional<QPainter> Own;  // when the canvas began painting itself
  bool Antialiasing = false;
  bool RasterOps = false;
  // What the painter was last given, so that a run of primitives in one pen sets it up once (a
  // map draws thousands of polylines per frame, mostly in a few pens).
  std::optional<TPen> Pen;
  // The colour of the plain pen a greeked text's stroke was last drawn with, while the painter
  // still has it.
  std::optional<TColor> GreekPen;
  std::optional<TBrush> Brush;
  std::optional<QPainter::CompositionMode> Mode;
  QPolygon Points;  // reused by the primitives
  // The device when it is a 32-bit image: thin solid lines are then written into it directly.
  QImage* Image = nullptr;
  // The clip the canvas gave the painter, and its spans row by row once a thin line needs them.
  std::optional<QRegion> Clip;
  std::optional<TClipRows> ClipRows;
  QPaintDevice* Device = nullptr;  // the painter's device when Image was looked for
  // The device's capabilities, asked once: a widget looks up its screen for each.
  const QPaintDevice* CapsDevice = nullptr;
  int Caps[8] = {};

  void SetPen(const TPen& pen);
  void SetBrush(const TBrush& brush);
  void SetMode(QPainter::CompositionMode mode);
  // The device points of a primitive, in a buffer that keeps its memory between primitives.
  const QPoint* Polygon(std::span<const TPoint> points);
  // Draws a polyline in the thinnest solid pen without the painter when it can: false when the
  // painter has to.
  bool DrawThin(std::span<const TPoint> points, const TPen& pen);
  // The same for every part of a poly-polyline at once: false, with nothing drawn, when any part
  // has to go through the painter.
  bool DrawThinParts(std::span<const TPoint> points, std::span<const int> counts, const TPen& pen);
  // Whether thin lines in this pen are written here, and the clip they keep to.
  bool ThinApplies(const TPen& pen, const TClipRows*& clip);
  void FindImage(QPaintDevice* device);
  void Sync();
};

namespace {

// Coordinates the direct thin-line writer takes: its arithmetic stays inside 64 bits.
constexpr int ThinLimit = 1 << 29;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// One thin segment from A to B as the thinnest pen draws it: from A, one pixel per step along the
// longer axis, B itself left out. Pixel k lies k steps from A along that axis and
// q(k) = round(k * minor / major) steps across it (halves towards A), the run of an error-term walk.
// Only the pixels on the W x H image are written: the walk starts at the first of them.
void ThinSegment(uchar* bits, qsizetype bytesPerLine, int w, int h, TPoint a, TPoint b, quint32 color,
                 const TClipRows* clip) {
  const std::int64_t dx = std::int64_t{b.X} - a.X, dy = std::int64_t{b.Y} - a.Y;
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const std::int64_t major = std::abs(alongX ? dx : dy), minor = std::abs(alongX ? dy : dx);
  if (major == 0) return;
  const bool majorUp = (alongX ? dx : dy) > 0, minorUp = (alongX ? dy : dx) > 0;
  const std::int64_t m0 = alongX ? a.X : a.Y, n0 = alongX ? a.Y : a.X;
  const std::int64_t mEnd = alongX ? w : h, nEnd = alongX ? h : w;
  // Steps k whose position along the longer axis is on the image.
  std::int64_t k0 = majorUp ? -m0 : m0 - (mEnd - 1);
  std::int64_t k1 = majorUp ? mEnd - 1 - m0 : m0;
  k0 = std::max<std::int64_t>(k0, 0);
  k1 = std::min(k1, major - 1);
  // Steps across, q, whose position is on the image; then the steps k that reach them.
  const std::int64_t qLo = std::max<std::int64_t>(minorUp ? -n0 : n0 - (nEnd - 1), 0);
  const std::int64_t qHi = minorUp ? nEnd - 1 - n0 : n0;
  if (qHi < qLo) return;
  if (minor == 0) {
    if (qLo > 0) return;
  } else {
    // q(k) >= Q  <=>  2k*minor >= 2*major*Q - major + 1;  q(k) <= Q  <=>  2k*minor <= 2*major*Q + major.
    if (qLo > 0) k0 = std::max(k0, -FloorDiv(-(2 * major * qLo - major + 1), 2 * minor));
    k1 = std::min(k1, FloorDiv(2 * major * qHi + major, 2 * minor));
  }
  if (k0 > k1) return;
  std::int64_t q = minor == 0 ? 0 : FloorDiv(2 * k0 * minor + major - 1, 2 * major);
  std::int64_t err = 2 * minor * (k0 + 1) - major - 2 * major * q;
  const qsizetype stepM = alongX ? (majorUp ? 4 : -4) : (majorUp ? bytesPerLine : -bytesPerLine);
  const qsizetype stepN = alongX ? (minorUp ? bytesPerLine : -bytesPerLine) : (minorUp ? 4 : -4);
  const std::int64_t x = alongX ? m0 + (majorUp ? k0 : -k0) : n0 + (minorUp ? q : -q);
  const std::int64_t y = alongX ? n0 + (minorUp ? q : -q) : m0 + (majorUp ? k0 : -k0);
  uchar* pixel = bits + y * bytesPerLine + x * 4;
  if (clip) {
    // The same walk, keeping the pixels inside the clip.
    const std::int64_t mx = alongX ? (majorUp ? 1 : -1) : 0, my = alongX ? 0 : (majorUp ? 1 : -1);
    const std::int64_t nx = alongX ? 0 : (minorUp ? 1 : -1), ny = alongX ? (minorUp ? 1 : -1) : 0;
    std::int64_t px = x, py = y;
    for (std::int64_t k = k0; k <= k1; ++k) {
      if (clip->Contains(px, py)) *reinterpret_cast<quint32*>(pixel) = color;
      if (err > 0) {
        pixel += stepN;
        px += nx;
        py += ny;
        err -= 2 * major;
      }
      err += 2 * minor;
      pixel += stepM;
      px += mx;
      py += my;
    }
    return;
  }
  for (std::int64_t k = k0; k <= k1; ++k) {
    *reinterpret_cast<quint32*>(pixel) = color;
    if (err > 0) {
      pixel += stepN;
      err -= 2 * major;
    }
    err += 2 * minor;
    pixel += stepM;
  }
}

QPolygon ToPolygon(std::span<const TPoint> points) {
  QPolygon polygon(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    polygon.setPoint(static_cast<int>(i), points[i].X, points[i].Y);
  return polygon;
}

}  // namespace

TQtCanvas::TQtCanvas(QPaintDevice& device, bool antialiasing) : FImpl(std::make_unique<Impl>()) {
  qtsupport::EnsureGuiApplication();
  FImpl->Own.emplace();
  if (!FImpl->Own->begin(&device)) {
    FImpl->Own.reset();
    throw EOutOfResources("Cannot paint on the device");
  }
  FImpl->Painter = &*FImpl->Own;
  FImpl->FindImage(&device);
  FImpl->RasterOps =
      FImpl->Painter->paintEngine() && FImpl->Painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  SetAntialiasing(antialiasing);
}

TQtCanvas::TQtCanvas(QPainter& painter, bool antialiasing) : FImpl(std::make_unique<Impl>()) {
  FImpl->Painter = &painter;
  painter.save();
  FImpl->FindImage(painter.device());
  FImpl->RasterOps = painter.paintEngine() && painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  SetAntialiasing(antialiasing);
}

TQtCanvas::~TQtCanvas() {
  if (FImpl->Own) {
    if (FImpl->Own->isActive()) FImpl->Own->end();
  } else if (FImpl->Painter) {
    FImpl->Painter->restore();
  }
}

void TQtCanvas::SetAntialiasing(bool on) {
  FImpl->Antialiasing = on;
  if (FImpl->Painter && FImpl->Painter->isActive()) {
    FImpl->Painter->setRenderHint(QPainter::Antialiasing, on);
    FImpl->Painter->setRenderHint(QPainter::TextAntialiasing, on);
    FImpl->Painter->setRenderHint(QPainter::SmoothPixmapTransform, on);
  }
}

bool TQtCanvas::Antialiasing() const {
  return FImpl->Antialiasing;
}

void TQtCanvas::End() {
  if (FImpl->Own && FImpl->Own->isActive()) FImpl->Own->end();
  if (!FImpl->Own && FImpl->Painter) FImpl->Painter->restore();
  FImpl->Painter = nullptr;
}

QPainter* TQtCanvas::Painter() {
  return FImpl->Painter && FImpl->Painter->isActive() ? FImpl->Painter : nullptr;
}

namespace {

QPainter::CompositionMode ModeFor(TPenMode mode, bool rasterOps) {
  if (!rasterOps) return QPainter::CompositionMode_SourceOver;
  switch (mode) {
    case pmXor:
      return QPainter::RasterOp_SourceXorDestination;
    case pmNot:
      return QPainter::RasterOp_NotDestination;
    case pmNotXor:
      return QPainter::RasterOp_NotSourceXorDestination;
    case pmNotCopy:
      return QPainter::RasterOp_NotSource;
    case pmMerge:
      return QPainter::RasterOp_SourceOrDestination;
    case pmMask:
      return QPainter::RasterOp_SourceAndDestination;
    case pmNotMerge:
      return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmNotMask:
      return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmMergePenNot:
      return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot:
      return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen:
      return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen:
      return QPainter::RasterOp_NotSourceAndDestination;
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

QPen ToQPen(const TPen& pen) {
  if (pen.Style == psClear || pen.Mode == pmNop) return QPen(Qt::NoPen);
  QColor color = ToQColor(pen.Color);
  if (pen.Mode == pmBlack) color = Qt::black;
  if (pen.Mode == pmWhite) color = Qt::white;
  QPen q(color);
  if (pen.Width <= 1) {
    // The thinnest line: one pixel whatever the transformation, last pixel left out.
    q.setWidth(0);
    q.setCapStyle(Qt::FlatCap);
  } else {
    q.setWidth(pen.Width);
    q.setCapStyle(Qt::RoundCap);
    q.setJoinStyle(Qt::RoundJoin);
  }
  // Styled lines are one pixel wide; a wider pen draws them solid.
  switch (pen.Width > 1 ? psSolid : pen.Style) {
    case psDash:
      q.setStyle(Qt::DashLine);
      break;
    case psDot:
      q.setStyle(Qt::DotLine);
      break;
    case psDashDot:
      q.setStyle(Qt::DashDotLine);
      break;
    case psDashDotDot:
      q.setStyle(Qt::DashDotDotLine);
      break;
    default:
      q.setStyle(Qt::SolidLine);
      break;
  }
  return q;
}

QBrush ToQBrush(const TBrush& brush) {
  if (brush.Style == bsClear) return QBrush(Qt::NoBrush);
  return QBrush(ToQColor(brush.Color));
}

}  // namespace

void TQtCanvas::Impl::SetPen(const TPen& pen) {
  Sync();
  if (Pen == pen) return;
  Painter->setPen(ToQPen(pen));
  Pen = pen;
  GreekPen.reset();
}

void TQtCanvas::Impl::SetBrush(const TBrush& brush) {
  Sync();
  if (Brush == brush) return;
  Painter->setBrush(ToQBrush(brush));
  Brush = brush;
}

void TQtCanvas::Impl::SetMode(QPainter::CompositionMode mode) {
  Sync();
  if (Mode == mode) return;
  Painter->setCompositionMode(mode);
  Mode = mode;
}

void TQtCanvas::Impl::Sync() {
  if (Painter->device() == Device) return;
  // A borrowed painter begun anew on another device: nothing it was given still holds.
  FindImage(Painter->device());
  Clip.reset();
  ClipRows.reset();
  Pen.reset();
  GreekPen.reset();
  Brush.reset();
  Mode.reset();
}

void TQtCanvas::Impl::FindImage(QPaintDevice* device) {
  Device = device;
  Image = nullptr;
  CapsDevice = nullptr;
  if (!device || device->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format f = image->format();
  if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied)
    Image = image;
}

// The painter's stroker costs far more per segment than the few pixels of a map's small curves;
// aliased thin solid lines on an image are simple enough to write here. All of them are, on or off
// the image, so a line keeps its pixels while the view pans. A clip the canvas did not set, a
// transformation, any other pen or coordinates beyond +-2^29 go through the painter.
bool TQtCanvas::Impl::ThinApplies(const TPen& pen, const TClipRows*& clip) {
  Sync();
  clip = nullptr;
  if (!Image || Antialiasing || pen.Style != psSolid || pen.Width > 1 || pen.Mode != pmCopy) return false;
  if (!Painter->deviceTransform().isIdentity() || Painter->opacity() != 1.0) return false;
  // A clip the canvas set (a hatch's boundary) keeps the pixels inside it; any other goes through
  // the painter.
  if (Painter->hasClipping()) {
    if (!Clip) return false;
    if (!ClipRows) ClipRows.emplace(*Clip);
    clip = &*ClipRows;
  }
  return true;
}

bool TQtCanvas::Impl::DrawThin(std::span<const TPoint> points, const TPen& pen) {
  const int count = static_cast<int>(points.size());
  return DrawThinParts(points, std::span<const int>(&count, 1), pen);
}

bool TQtCanvas::Impl::DrawThinParts(std::span<const TPoint> points, std::span<const int> counts,
                                    const TPen& pen) {
  const TClipRows* clip = nullptr;
  if (!ThinApplies(pen, clip)) return false;
  for (const TPoint& pt : points)
    if (std::abs(pt.X) > ThinLimit || std::abs(pt.Y) > ThinLimit) return false;
  uchar* bits = const_cast<uchar*>(Image->constBits());
  const qsizetype bytesPerLine = Image->bytesPerLine();
  const int w = Image->width(), h = Image->height();
  const quint32 color = ToQColor(pen.Color).rgba() | 0xFF000000u;
  std::size_t at = 0;
  for (int c : counts) {
    for (std::size_t i = at + 1; i < at + static_cast<std::size_t>(c); ++i)
      ThinSegment(bits, bytesPerLine, w, h, points[i - 1], points[i], color, clip);
    at += static_cast<std::size_t>(c);
  }
  return true;
}

const QPoint* TQtCanvas::Impl::Polygon(std::span<const TPoint> points) {
  Points.resize(static_cast<qsizetype>(points.size()));
  QPoint* out = Points.data();
  for (const TPoint& pt : points) *out++ = QPoint(pt.X, pt.Y);
  return Points.constData();
}

// Every primitive sets the painter up from the canvas state first.
#define NORVEL_PAINTER_OR_RETURN \
  QPainter* p = Painter();       \
  if (!p) return;                \
  FImpl->SetPen(GetPen());       \
  FImpl->SetBrush(GetBrush());   \
  FImpl->SetMode(ModeFor(GetPen().Mode, FImpl->RasterOps))

void TQtCanvas::DoPolyline(std::span<const TPoint> points) {
  if (Painter() && FImpl->DrawThin(points, GetPen())) return;
  NORVEL_PAINTER_OR_RETURN;
  p->drawPolyline(FImpl->Polygon(points), static_cast<int>(points.size()));
}

void TQtCanvas::DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_PAINTER_OR_RETURN;
  if (FImpl->DrawThinParts(points, counts, GetPen())) return;
  std::size_t at = 0;
  for (int c : counts) {
    const auto part = points.subspan(at, static_cast<std::size_t>(c));
    if (!FImpl->DrawThin(part, GetPen())) p->drawPolyline(FImpl->Polygon(part), c);
    at += static_cast<std::size_t>(c);
  }
}

void TQtCanvas::DoPolygon(std::span<const TPoint> points) {
  NORVEL_PAINTER_OR_RETURN;
  p->drawPolygon(FImpl->Polygon(points), static_cast<int>(points.size()),
                 GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

void TQtCanvas::DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_PAINTER_OR_RETURN;
  // One path, so the fill rule acts across the polygons.
  QPainterPath path;
  path.setFillRule(GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  std::size_t at = 0;
  for (int c : counts) {
    path.addPolygon(ToPolygon(points.subspan(at, static_cast<std::size_t>(c))));
    path.closeSubpath();
    at += static_cast<std::size_t>(c);
  }
  p->drawPath(path);
}

void TQtCanvas::DoSetPixel(int x, int y, TColor color) {
  QPainter* p = Painter();
  if (!p) return;
  FImpl->SetMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

void TQtCanvas::DoFillRect(const TRect& rect) {
  QPainter* p = Painter();
  if (!p || GetBrush().Style == bsClear) return;
  FImpl->SetMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(GetBrush().Color));
}

void TQtCanvas::DoRectangle(const TRect& rect) {
  NORVEL_PAINTER_OR_RETURN;
  // The outline runs along the inside of the rectangle, right and bottom exclusive.
  if (GetBrush().Style != bsClear)
    p->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(GetBrush().Color));
  FImpl->SetBrush(TBrush{clWhite, bsClear});
  p->drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TQtCanvas::DoEllipse(const TRect& rect) {
  NORVEL_PAINTER_OR_RETURN;
  p->drawEllipse(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TQtCanvas::DoFillRegion(const TRegion& region, const TBrush& brush) {
  QPainter* p = Painter();
  if (!p || brush.Style == bsClear) return;
  FImpl->SetMode(QPainter::CompositionMode_SourceOver);
  const QColor color = ToQColor(brush.Color);
  for (const QRect& r : region.impl().Region) p->fillRect(r, color);
}

void TQtCanvas::DoTextOut(int x, int y, std::string_view text) {
  QPainter* p = Painter();
  if (!p) return;
  const TLogFont& lf = GetFont();
  const TTextForm& form = GetTextForm();
  if (std::abs(lf.Height) <= GreekedTextHeight && GetBkTransparent()) {
    // Glyphs this small are a smudge of ink; a stroke of the text's length shows the same, and a
    // fitted map with thousands of house numbers draws in a fraction of the time.
    const double charWidth = lf.Width != 0 ? std::abs(lf.Width) : 0.55 * std::max(1, std::abs(lf.Height));
    const double scale = std::clamp(std::abs(double(form.ScaleX) * form.Tracking), 0.01, 100.0);
    // The length in UTF-16 units; plain ASCII needs no conversion to count them.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto units = ascii ? static_cast<qsizetype>(text.size()) : qtsupport::FromUtf8(text).size();
    const double length = std::max(1.0, std::round(charWidth * units * scale));
    // Along the baseline, turned by the escapement, half the text's height below (or, upside down,
    // above) its top, running backwards when mirrored.
    const double angle = lf.Escapement / 10.0 * M_PI / 180.0;
    const double down = (form.MirrorY ? -1 : 1) * std::abs(lf.Height) / 2.0;
    const double along = (form.MirrorX ? -1 : 1) * (length - 1);
    const QPointF from(x + std::sin(angle) * down, y + std::cos(angle) * down);
    const QPointF to = from + QPointF(std::cos(angle) * along, -std::sin(angle) * along);
    FImpl->SetMode(QPainter::CompositionMode_SourceOver);
    if (FImpl->GreekPen != GetTextColor()) {
      p->setPen(QPen(ToQColor(GetTextColor()), 0));
      FImpl->Pen.reset();  // the next primitive sets its own pen again
      FImpl->GreekPen = GetTextColor();
    }
    p->drawLine(from, to);
    return;
  }
  const QString s = qtsupport::FromUtf8(text);
  QFont font = qtsupport::RealiseFont(lf);
  if (form.Overline) font.setOverline(true);
  if (form.Tracking != 1 && std::isfinite(form.Tracking) && form.Tracking > 0)
    font.setLetterSpacing(QFont::PercentageSpacing, std::clamp(100.0 * form.Tracking, 1.0, 10000.0));
  const QFontMetrics m(font, p->device());
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->translate(x, y);
  // Escapement turns the baseline counterclockwise; device Y points down.
  if (lf.Escapement % 3600 != 0) p->rotate(-lf.Escapement / 10.0);
  if (!form.IsPlain()) {
    const double sx =
        std::isfinite(form.ScaleX) && form.ScaleX != 0 ? std::clamp(double(form.ScaleX), -100.0, 100.0) : 1;
    p->scale(form.MirrorX ? -sx : sx, form.MirrorY ? -1 : 1);
    const double slant = std::isfinite(form.Slant) ? std::clamp(double(form.Slant), -85.0, 85.0) : 0;
    if (slant != 0) {
      // Lean about the baseline: what lies above it moves forward.
      p->translate(0, m.ascent());
      p->shear(-std::tan(slant * M_PI / 180.0), 0);
      p->translate(0, -m.ascent());
    }
  }
  p->setFont(font);
  if (!GetBkTransparent())
    p->fillRect(QRect(0, 0, m.horizontalAdvance(s), m.height()), ToQColor(GetBkColor()));
  p->setPen(ToQColor(GetTextColor()));
  p->drawText(QPoint(0, m.ascent()), s);
  p->restore();
  qtsupport::ClearUpperVectorState();
}

void TQtCanvas::DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) {
  QPainter* p = Painter();
  if (!p) return;
  FImpl->SetMode(QPainter::CompositionMode_SourceOver);
  p->drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), bitmap.impl().Image);
}

TSize TQtCanvas::TextExtent(std::string_view text) const {
  return TCanvas::TextExtent(text);
}

int TQtCanvas::GetDeviceCaps(TDeviceCap index) const {
  const QPaintDevice* d = FImpl->Painter ? FImpl->Painter->device() : nullptr;
  if (!d) return 0;
  int* caps = FImpl->Caps;
  if (FImpl->CapsDevice != d) {
    FImpl->CapsDevice = d;
    caps[0] = d->width();
    caps[1] = d->height();
    caps[2] = d->widthMM();
    caps[3] = d->heightMM();
    caps[4] = d->logicalDpiX();
    caps[5] = d->logicalDpiY();
    caps[6] = d->depth();
  }
  switch (index) {
    case HORZRES:
      return caps[0];
    case VERTRES:
      return caps[1];
    case HORZSIZE:
      return caps[2];
    case VERTSIZE:
      return caps[3];
    case LOGPIXELSX:
      return caps[4];
    case LOGPIXELSY:
      return caps[5];
    case BITSPIXEL:
      return caps[6];
    case RASTERCAPS:
      return 0;
  }
  return 0;
}

void TQtCanvas::ClipChanged() {
  QPainter* p = Painter();
  if (!p) return;
  FImpl->ClipRows.reset();
  if (GetClipRegion()) {
    FImpl->Clip = GetClipRegion()->impl().Region;
    p->setClipRegion(*FImpl->Clip, Qt::ReplaceClip);
  } else {
    FImpl->Clip.reset();
    p->setClipping(false);
  }
}

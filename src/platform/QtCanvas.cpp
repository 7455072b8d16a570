#include "platform/QtCanvas.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <optional>

#include "platform/BitmapImpl.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/QtSupport.h"
#include "platform/RegionImpl.h"

using qtsupport::ToQColor;

struct TQtCanvas::Impl {
  QPainter* Painter = nullptr;
  std::optional<QPainter> Own;  // when the canvas began painting itself
  bool Antialiasing = false;
  bool RasterOps = false;
};

namespace {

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
  FImpl->RasterOps =
      FImpl->Painter->paintEngine() && FImpl->Painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  SetAntialiasing(antialiasing);
}

TQtCanvas::TQtCanvas(QPainter& painter, bool antialiasing) : FImpl(std::make_unique<Impl>()) {
  FImpl->Painter = &painter;
  painter.save();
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

// Every primitive sets the painter up from the canvas state first; painters are cheap to set.
#define NORVEL_PAINTER_OR_RETURN     \
  QPainter* p = Painter();           \
  if (!p) return;                    \
  p->setPen(ToQPen(GetPen()));       \
  p->setBrush(ToQBrush(GetBrush())); \
  p->setCompositionMode(ModeFor(GetPen().Mode, FImpl->RasterOps))

void TQtCanvas::DoPolyline(std::span<const TPoint> points) {
  NORVEL_PAINTER_OR_RETURN;
  p->drawPolyline(ToPolygon(points));
}

void TQtCanvas::DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) {
  NORVEL_PAINTER_OR_RETURN;
  std::size_t at = 0;
  for (int c : counts) {
    p->drawPolyline(ToPolygon(points.subspan(at, static_cast<std::size_t>(c))));
    at += static_cast<std::size_t>(c);
  }
}

void TQtCanvas::DoPolygon(std::span<const TPoint> points) {
  NORVEL_PAINTER_OR_RETURN;
  p->drawPolygon(ToPolygon(points), GetPolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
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
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

void TQtCanvas::DoFillRect(const TRect& rect) {
  QPainter* p = Painter();
  if (!p || GetBrush().Style == bsClear) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(GetBrush().Color));
}

void TQtCanvas::DoRectangle(const TRect& rect) {
  NORVEL_PAINTER_OR_RETURN;
  // The outline runs along the inside of the rectangle, right and bottom exclusive.
  if (GetBrush().Style != bsClear)
    p->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(GetBrush().Color));
  p->setBrush(Qt::NoBrush);
  p->drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TQtCanvas::DoEllipse(const TRect& rect) {
  NORVEL_PAINTER_OR_RETURN;
  p->drawEllipse(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TQtCanvas::DoFillRegion(const TRegion& region, const TBrush& brush) {
  QPainter* p = Painter();
  if (!p || brush.Style == bsClear) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QColor color = ToQColor(brush.Color);
  for (const QRect& r : region.impl().Region) p->fillRect(r, color);
}

void TQtCanvas::DoTextOut(int x, int y, std::string_view text) {
  QPainter* p = Painter();
  if (!p) return;
  const TLogFont& lf = GetFont();
  const QFont font = qtsupport::RealiseFont(lf);
  const QString s = qtsupport::FromUtf8(text);
  const QFontMetrics m(font, p->device());
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->translate(x, y);
  // Escapement turns the baseline counterclockwise; device Y points down.
  if (lf.Escapement % 3600 != 0) p->rotate(-lf.Escapement / 10.0);
  p->setFont(font);
  if (!GetBkTransparent())
    p->fillRect(QRect(0, 0, m.horizontalAdvance(s), m.height()), ToQColor(GetBkColor()));
  p->setPen(ToQColor(GetTextColor()));
  p->drawText(QPoint(0, m.ascent()), s);
  p->restore();
}

void TQtCanvas::DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) {
  QPainter* p = Painter();
  if (!p) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), bitmap.impl().Image);
}

TSize TQtCanvas::TextExtent(std::string_view text) const {
  return TCanvas::TextExtent(text);
}

int TQtCanvas::GetDeviceCaps(TDeviceCap index) const {
  const QPaintDevice* d = FImpl->Painter ? FImpl->Painter->device() : nullptr;
  if (!d) return 0;
  switch (index) {
    case HORZRES:
      return d->width();
    case VERTRES:
      return d->height();
    case HORZSIZE:
      return d->widthMM();
    case VERTSIZE:
      return d->heightMM();
    case LOGPIXELSX:
      return d->logicalDpiX();
    case LOGPIXELSY:
      return d->logicalDpiY();
    case BITSPIXEL:
      return d->depth();
    case RASTERCAPS:
      return 0;
  }
  return 0;
}

void TQtCanvas::ClipChanged() {
  QPainter* p = Painter();
  if (!p) return;
  if (GetClipRegion())
    p->setClipRegion(GetClipRegion()->impl().Region, Qt::ReplaceClip);
  else
    p->setClipping(false);
}

// Device regions held as toolkit regions: built from polygons under either fill rule and from rectangles,
// combined, offset, compared and queried.
#include "platform/Region.h"

#include <QPolygon>
#include <QRegion>
#include <algorithm>

#include "platform/RegionImpl.h"

namespace {

// Copies each point into a toolkit polygon of the same length, in the same order.
QPolygon ToPolygon(std::span<const TPoint> points) {
  QPolygon polygon(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    polygon.setPoint(static_cast<int>(i), points[i].X, points[i].Y);
  return polygon;
}

// Fewer than three points enclose no pixel, so they give an empty region without reaching the
// toolkit; WINDING maps to winding fill and any other mode to odd-even fill.
QRegion PolygonRegion(std::span<const TPoint> points, TPolyFillMode mode) {
  if (points.size() < 3) return QRegion();
  return QRegion(ToPolygon(points), mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

}  // namespace

TRegion::TRegion() : FImpl(std::make_unique<Impl>()) {}
TRegion::~TRegion() = default;
// A new Impl holds its own copy of the other region, so later changes to either side stay apart.
TRegion::TRegion(const TRegion& other) : FImpl(std::make_unique<Impl>(*other.FImpl)) {}
// The moved-from object receives a fresh empty Impl through the swap, so it stays a usable empty
// region and FImpl is never null.
TRegion::TRegion(TRegion&& other) noexcept : FImpl(std::make_unique<Impl>()) {
  std::swap(FImpl, other.FImpl);
}
TRegion& TRegion::operator=(const TRegion& other) {
  if (this != &other) *FImpl = *other.FImpl;
  return *this;
}
// Swapping leaves the moved-from object holding this object's previous region rather than an empty
// one.
TRegion& TRegion::operator=(TRegion&& other) noexcept {
  std::swap(FImpl, other.FImpl);
  return *this;
}

TRegion TRegion::FromPolygon(std::span<const TPoint> points, TPolyFillMode mode) {
  TRegion r;
  r.FImpl->Region = PolygonRegion(points, mode);
  return r;
}

TRegion TRegion::FromPolyPolygon(std::span<const TPoint> points, std::span<const int> counts,
                                 TPolyFillMode mode) {
  // One path of all polygons, so the fill rule acts across them as it does on the original.
  TRegion r;
  // A negative count, or counts adding up to more points than given, yields an empty region:
  // counts {3, 4} with six points total seven and stop here.
  std::size_t total = 0;
  for (int c : counts) {
    if (c < 0) return r;
    total += static_cast<std::size_t>(c);
  }
  if (total > points.size()) return r;
  QRegion region;
  if (mode == WINDING) {
    // Winding across polygons needs them in one region scan; QRegion scans one polygon at a
    // time, so join the polygons through a common point, which adds no area.
    QPolygon joined;
    std::size_t at = 0;
    for (int c : counts) {
      if (c >= 3) {
        const QPolygon part = ToPolygon(points.subspan(at, static_cast<std::size_t>(c)));
        // Triangle A then square B become A0 A1 A2 A0 A0 B0 B1 B2 B3 B0; the link A0 to B0 and the
        // closing edge back to A0 cross one segment in opposite directions, cancelling.
        if (!joined.isEmpty()) joined << joined.first();
        joined << part << part.first();
      }
      at += static_cast<std::size_t>(c);
    }
    if (joined.size() >= 3) region = QRegion(joined, Qt::WindingFill);
  } else {
    std::size_t at = 0;
    for (int c : counts) {
      // Each polygon is filled alone and xored in, so a pixel is inside when an odd number of
      // polygons cover it; parts under three points add nothing.
      region = region.xored(PolygonRegion(points.subspan(at, static_cast<std::size_t>(c)), ALTERNATE));
      at += static_cast<std::size_t>(c);
    }
  }
  r.FImpl->Region = region;
  return r;
}

TRegion TRegion::FromRect(const TRect& rect) {
  TRegion r;
  // An empty rectangle leaves the region empty; the toolkit takes left, top, width and height.
  if (!rect.IsEmpty()) r.FImpl->Region = QRegion(rect.Left, rect.Top, rect.Width(), rect.Height());
  return r;
}

TRegion TRegion::Combine(const TRegion& other, TRegionCombine op) const {
  TRegion r;
  const QRegion& a = FImpl->Region;
  const QRegion& b = other.FImpl->Region;
  // An op outside the five listed leaves r as an empty region.
  switch (op) {
    case RGN_AND:
      r.FImpl->Region = a.intersected(b);
      break;
    case RGN_OR:
      r.FImpl->Region = a.united(b);
      break;
    case RGN_XOR:
      r.FImpl->Region = a.xored(b);
      break;
    case RGN_DIFF:
      r.FImpl->Region = a.subtracted(b);
      break;
    case RGN_COPY:
      r.FImpl->Region = a;
      break;
  }
  return r;
}

void TRegion::Offset(int dx, int dy) {
  FImpl->Region.translate(dx, dy);
}

bool TRegion::IsEmpty() const {
  return FImpl->Region.isEmpty();
}

TRect TRegion::BoundingBox() const {
  if (FImpl->Region.isEmpty()) return TRect{};
  const QRect b = FImpl->Region.boundingRect();
  // Converts to exclusive right and bottom: a box from left 2 with width 3 gives Right 5.
  return TRect{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
}

bool TRegion::Contains(TPoint p) const {
  return FImpl->Region.contains(QPoint(p.X, p.Y));
}

bool TRegion::IntersectsRect(const TRect& r) const {
  if (r.IsEmpty()) return false;
  return FImpl->Region.intersects(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> out;
  for (const QRect& q : FImpl->Region)
    out.push_back(TRect{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()});
  return out;
}

long long TRegion::Area() const {
  long long area = 0;
  // Sums the disjoint rectangles in 64 bits, since a 50000 by 50000 region already exceeds the int
  // range.
  for (const QRect& q : FImpl->Region) area += static_cast<long long>(q.width()) * q.height();
  return area;
}

bool operator==(const TRegion& a, const TRegion& b) {
  return a.FImpl->Region == b.FImpl->Region;
}

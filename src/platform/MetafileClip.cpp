// The guard box around the picture and the cutting of segments, polylines, polygons and rectangles to it
// before they are written as metafile records.
#include "platform/MetafileClip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace metafile {

namespace {

// Cuts a segment to the box (Liang-Barsky); false when nothing of it is inside.
bool CutSegment(double& x0, double& y0, double& x1, double& y1, const TGuard& box) {
  // Liang-Barsky: the segment is x0 + t·dx for t from 0 to 1; a side with p negative is where the
  // segment enters, so it raises t0, and one with p positive is where it leaves, so it lowers t1.
  // Example: (-10,5) to (10,5) against a box from 0 to 20 gives t = -10 / -20 = 0.5 at the left
  // side, so t0 = 0.5 and the new start is (0,5).
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - box.Left, box.Right - x0, y0 - box.Top, box.Bottom - y0};
  for (int i = 0; i < 4; ++i) {
    // A zero p means the segment runs parallel to this side, so it is wholly outside when its
    // start is beyond the side (q < 0).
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
  // The original start is kept because x0 and y0 are overwritten before the end point is computed
  // from them.
  const double ax = x0, ay = y0;
  x0 = ax + t0 * dx, y0 = ay + t0 * dy;
  x1 = ax + t1 * dx, y1 = ay + t1 * dy;
  return true;
}

// Clamping after rounding keeps the point inside the box even when a computed crossing lands a
// fraction outside a side.
TPoint Rounded(double x, double y, const TGuard& box) {
  return TPoint{static_cast<int>(std::clamp<long long>(std::llround(x), box.Left, box.Right)),
                static_cast<int>(std::clamp<long long>(std::llround(y), box.Top, box.Bottom))};
}

}  // namespace

bool TGuard::ContainsAll(std::span<const TPoint> points) const {
  for (const TPoint& p : points)
    if (!Contains(p)) return false;
  return true;
}

// The sums are done in long long so that width + margin cannot overflow int. Small limits the box
// to 16-bit coordinates, otherwise to half the int range. Example: 800 × 600 with margin 10 gives
// {-10, -10, 810, 610}; a width of 40000 with small set stops Right at 32767.
TGuard GuardBox(int width, int height, int margin, bool small) {
  margin = std::clamp(margin, 0, 1 << 20);
  long long l = -margin, t = -margin, r = width + margin, b = height + margin;
  const long long lo = small ? INT16_MIN : INT32_MIN / 2, hi = small ? INT16_MAX : INT32_MAX / 2;
  l = std::max(l, lo), t = std::max(t, lo), r = std::min(r, hi), b = std::min(b, hi);
  return TGuard{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)};
}

// A run goes on while consecutive segments stay inside. A segment starting outside begins a new
// run at its entry point, one ending outside closes the run at its exit point, and one wholly
// outside closes it. Example: (-5,5), (5,5), (15,5), (25,5) in a box from 0 to 20 gives the single
// run (0,5), (5,5), (15,5), (20,5); fewer than two points give no runs.
std::vector<std::vector<TPoint>> CutPolyline(std::span<const TPoint> points, const TGuard& box) {
  std::vector<std::vector<TPoint>> runs;
  std::vector<TPoint> run;
  const auto flush = [&] {
    if (run.size() >= 2) runs.push_back(std::move(run));
    run.clear();
  };
  for (std::size_t i = 1; i < points.size(); ++i) {
    double x0 = points[i - 1].X, y0 = points[i - 1].Y, x1 = points[i].X, y1 = points[i].Y;
    if (!CutSegment(x0, y0, x1, y1, box)) {
      flush();
      continue;
    }
    // A segment that enters the box starts a new run.
    if (run.empty() || !box.Contains(points[i - 1])) {
      flush();
      run.push_back(Rounded(x0, y0, box));
    }
    run.push_back(Rounded(x1, y1, box));
    if (!box.Contains(points[i])) flush();
  }
  flush();
  return runs;
}

// The box sides are taken in the order left, right, top, bottom, and the loop stops early once
// nothing is left.
std::vector<TPoint> CutPolygon(std::span<const TPoint> points, const TGuard& box) {
  struct P {
    double X, Y;
  };
  std::vector<P> in;
  in.reserve(points.size());
  for (const TPoint& p : points) in.push_back(P{double(p.X), double(p.Y)});
  // Sutherland-Hodgman against each side of the box in turn.
  for (int edge = 0; edge < 4 && !in.empty(); ++edge) {
    const double limit = edge == 0 ? box.Left : edge == 1 ? box.Right : edge == 2 ? box.Top : box.Bottom;
    const auto inside = [&](const P& p) {
      return edge == 0 ? p.X >= limit : edge == 1 ? p.X <= limit : edge == 2 ? p.Y >= limit : p.Y <= limit;
    };
    const auto cross = [&](const P& a, const P& b) {
      // The division has a nonzero divisor: cross is reached only when exactly one of the two
      // points is inside, so they differ across this side.
      if (edge < 2) return P{limit, a.Y + (limit - a.X) / (b.X - a.X) * (b.Y - a.Y)};
      return P{a.X + (limit - a.Y) / (b.Y - a.Y) * (b.X - a.X), limit};
    };
    std::vector<P> out;
    out.reserve(in.size() + 4);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const P& cur = in[i];
      // For the first vertex prev wraps round to the last one, which closes the polygon.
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
  result.reserve(in.size());
  for (const P& p : in) result.push_back(Rounded(p.X, p.Y, box));
  return result;
}

// Each side is clamped on its own, so a rectangle wholly outside collapses onto a side of the box
// with zero width or height.
TRect CutRect(const TRect& rect, const TGuard& box) {
  return TRect{std::clamp(rect.Left, box.Left, box.Right), std::clamp(rect.Top, box.Top, box.Bottom),
               std::clamp(rect.Right, box.Left, box.Right), std::clamp(rect.Bottom, box.Top, box.Bottom)};
}

}  // namespace metafile

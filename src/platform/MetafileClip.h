#pragma once
// Cutting geometry to the picture before it goes into a metafile (not for other layers). A zoomed
// view reaches far beyond the picture; some readers size the picture by what the records hold
// rather than by the header, and a Windows metafile has only 16-bit coordinates, so what lies
// outside a box around the picture is cut off. A margin keeps the ends and joins of wide pens as
// they were, where the format's readers allow one.
#include <span>
#include <vector>

#include "platform/Types.h"

namespace metafile {

struct TGuard {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // inclusive limits
  bool Contains(TPoint p) const { return p.X >= Left && p.X <= Right && p.Y >= Top && p.Y <= Bottom; }
  bool ContainsAll(std::span<const TPoint> points) const;
};

// The picture of width × height grown by the margin, and no larger than 16-bit coordinates allow
// when small is set.
TGuard GuardBox(int width, int height, int margin, bool small);
// The parts of a polyline inside the box, each of at least two points.
std::vector<std::vector<TPoint>> CutPolyline(std::span<const TPoint> points, const TGuard& box);
// The polygon cut to the box: inside the box it covers the same points under either fill rule.
std::vector<TPoint> CutPolygon(std::span<const TPoint> points, const TGuard& box);
// The rectangle (right and bottom exclusive) limited to the box.
TRect CutRect(const TRect& rect, const TGuard& box);

}  // namespace metafile

// Device points: the rounding of drawing coordinates to pixels, the pens and brushes every painter
// sets, and the clipping of regions to what a device can carry. Private to the renderer.
#pragma once

#include <span>
#include <vector>

#include "database/VDLines.h"
#include "platform/Canvas.h"
#include "platform/Types.h"

// Device coordinates stay far inside the integer range, so sums of two of them never overflow;
// anything that far out is off every device anyway.
constexpr double CoordLimit = 1.0e9;

// The nearest device coordinate, halves to the even neighbour, held within CoordLimit.
inline int Nearest(double V) {
  if (!(V >= -CoordLimit)) return V != V ? 0 : static_cast<int>(-CoordLimit);
  if (V > CoordLimit) V = CoordLimit;
  return static_cast<int>(RoundHalfEven(V));
}

inline TPoint3F Scaled(const TPoint3F& P, const TPoint3F& S) {
  return TPoint3F{static_cast<float>(double(P.X) * S.X), static_cast<float>(double(P.Y) * S.Y),
                  static_cast<float>(double(P.Z) * S.Z)};
}

inline bool IsSolidPattern(const TvdLines* Pattern) {
  return !Pattern || Pattern->IsSolid();
}

void SetBrushStyle(TCanvas& C, TBrushStyle Style);
void SetSolidBrush(TCanvas& C, TColor Color);

// A hatch boundary far outside every device (a 3D view zoomed far in, where nothing is culled) is
// cut to a window much larger than the largest picture, so regions keep coordinates that every
// canvas backend and metafile record can carry; inside the window the region stays the same.
void ClipToWindow(std::vector<TPoint>& Points);

// The part of the canvas thin lines and fills can reach: its device within its clip. False for a
// metafile, which keeps whatever it is given.
bool ReachableBox(const TCanvas& C, TRect& Box);
// True when every point lies on one outer side of Box, so that nothing they outline or join in the
// thinnest pen touches it.
bool WhollyOutside(std::span<const TPoint> Points, const TRect& Box);

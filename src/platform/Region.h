#pragma once
// A device region: a set of pixels built from polygons and rectangles, combined with the usual set
// operations. Used to fill hatches and to clip a canvas. A value type; copies are independent.
#include <memory>
#include <span>
#include <vector>

#include "platform/Types.h"

// How a polygon decides what is inside: ALTERNATE (even-odd) or WINDING (non-zero).
enum TPolyFillMode : int { ALTERNATE = 1, WINDING = 2 };

// Combination operations, with the original platform's numbers.
enum TRegionCombine : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

class TRegion {
 public:
  TRegion();  // empty
  ~TRegion();
  TRegion(const TRegion& other);
  TRegion(TRegion&& other) noexcept;
  TRegion& operator=(const TRegion& other);
  TRegion& operator=(TRegion&& other) noexcept;

  // The pixels inside the polygon (right and bottom edges excluded, as on the original platform).
  // Fewer than three points give an empty region.
  static TRegion FromPolygon(std::span<const TPoint> points, TPolyFillMode mode = ALTERNATE);
  // Several polygons at once; counts[i] points each, taken from points in order.
  static TRegion FromPolyPolygon(std::span<const TPoint> points, std::span<const int> counts,
                                 TPolyFillMode mode = ALTERNATE);
  // The pixels of a rectangle (right and bottom exclusive).
  static TRegion FromRect(const TRect& rect);

  // a op b; RGN_COPY gives a copy of *this.
  TRegion Combine(const TRegion& other, TRegionCombine op) const;
  TRegion operator^(const TRegion& other) const { return Combine(other, RGN_XOR); }
  TRegion operator&(const TRegion& other) const { return Combine(other, RGN_AND); }
  TRegion operator|(const TRegion& other) const { return Combine(other, RGN_OR); }
  TRegion operator-(const TRegion& other) const { return Combine(other, RGN_DIFF); }

  void Offset(int dx, int dy);

  bool IsEmpty() const;
  // Smallest rectangle holding every pixel; (0,0,0,0) when empty.
  TRect BoundingBox() const;
  bool Contains(TPoint p) const;
  bool IntersectsRect(const TRect& r) const;
  // The region as disjoint rectangles, top to bottom, left to right.
  std::vector<TRect> Rects() const;
  // Number of pixels inside.
  long long Area() const;

  friend bool operator==(const TRegion& a, const TRegion& b);

  struct Impl;
  const Impl& impl() const { return *FImpl; }

 private:
  std::unique_ptr<Impl> FImpl;
};

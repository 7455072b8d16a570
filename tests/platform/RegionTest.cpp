// Device regions: polygon coverage, degenerate polygons, the two fill rules, set operations, offsets and
// copies, and a recorded fill.
#include <gtest/gtest.h>

#include <vector>

#include "platform/RecordingCanvas.h"
#include "platform/Region.h"

namespace {

std::vector<TPoint> Square(int left, int top, int size) {
  return {{left, top}, {left + size, top}, {left + size, top + size}, {left, top + size}};
}

// A pentagram: its centre is inside once more under the winding rule than under alternate.
const std::vector<TPoint> kStar = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};

}  // namespace

TEST(RegionTest, PolygonCoversInteriorWithoutRightAndBottomEdges) {
  const TRegion r = TRegion::FromPolygon(Square(10, 20, 10));
  EXPECT_EQ(r.BoundingBox(), Rect(10, 20, 20, 30));
  EXPECT_EQ(r.Area(), 100);
  EXPECT_TRUE(r.Contains({10, 20}));
  EXPECT_TRUE(r.Contains({19, 29}));
  EXPECT_FALSE(r.Contains({20, 25}));
  EXPECT_FALSE(r.Contains({15, 30}));
}

TEST(RegionTest, DegeneratePolygonsAreEmpty) {
  const std::vector<TPoint> two = {{0, 0}, {10, 10}};
  const std::vector<TPoint> flat = {{0, 5}, {10, 5}, {20, 5}};
  EXPECT_TRUE(TRegion::FromPolygon(two).IsEmpty());
  EXPECT_TRUE(TRegion::FromPolygon(flat).IsEmpty());
  EXPECT_EQ(TRegion().BoundingBox(), TRect{});
}

TEST(RegionTest, WindingRuleFillsTheStarCentreAlternateLeavesIt) {
  const TRegion alternate = TRegion::FromPolygon(kStar, ALTERNATE);
  const TRegion winding = TRegion::FromPolygon(kStar, WINDING);
  EXPECT_FALSE(alternate.Contains({50, 50}));
  EXPECT_TRUE(winding.Contains({50, 50}));
  EXPECT_TRUE(alternate.Contains({50, 10}));  // a point of the star is in both
  EXPECT_GT(winding.Area(), alternate.Area());
  EXPECT_EQ(winding.BoundingBox(), alternate.BoundingBox());
}

TEST(RegionTest, XorOfNestedPathsCutsAHoleAndAndKeepsTheOverlap) {
  const TRegion outer = TRegion::FromPolygon(Square(0, 0, 30));
  const TRegion inner = TRegion::FromPolygon(Square(10, 10, 10));
  const TRegion ring = outer ^ inner;
  EXPECT_EQ(ring.Area(), 900 - 100);
  EXPECT_FALSE(ring.Contains({15, 15}));
  EXPECT_TRUE(ring.Contains({5, 15}));
  EXPECT_EQ(ring.BoundingBox(), Rect(0, 0, 30, 30));
  // XOR with the empty region is the identity, as the hatch painter starts from one.
  EXPECT_EQ(TRegion() ^ outer, outer);

  const TRegion shifted = TRegion::FromPolygon(Square(20, 20, 30));
  const TRegion both = outer & shifted;
  EXPECT_EQ(both.BoundingBox(), Rect(20, 20, 30, 30));
  EXPECT_EQ(both.Area(), 100);
  EXPECT_EQ((outer | shifted).Area(), 900 + 900 - 100);
  EXPECT_EQ((outer - shifted).Area(), 800);
  EXPECT_EQ(outer.Combine(shifted, RGN_COPY), outer);
}

TEST(RegionTest, OffsetMovesEveryPixelAndCopiesStayIndependent) {
  TRegion r = TRegion::FromPolygon(Square(0, 0, 10));
  const TRegion copy = r;
  r.Offset(-5, 7);
  EXPECT_EQ(r.BoundingBox(), Rect(-5, 7, 5, 17));
  EXPECT_EQ(copy.BoundingBox(), Rect(0, 0, 10, 10));
  EXPECT_EQ(r.Area(), copy.Area());
  TRegion moved = std::move(r);
  EXPECT_EQ(moved.BoundingBox(), Rect(-5, 7, 5, 17));
}

TEST(RegionTest, PolyPolygonUsesTheRuleAcrossPolygons) {
  // Two squares drawn the same way round, one inside the other: alternate makes a ring, winding a
  // filled square.
  std::vector<TPoint> points = Square(0, 0, 30);
  const auto inner = Square(10, 10, 10);
  points.insert(points.end(), inner.begin(), inner.end());
  const int counts[] = {4, 4};
  EXPECT_FALSE(TRegion::FromPolyPolygon(points, counts, ALTERNATE).Contains({15, 15}));
  EXPECT_TRUE(TRegion::FromPolyPolygon(points, counts, WINDING).Contains({15, 15}));
  EXPECT_EQ(TRegion::FromPolyPolygon(points, counts, WINDING).Area(), 900);
  // Counts that run past the points give nothing rather than reading past them.
  const int tooMany[] = {4, 5};
  EXPECT_TRUE(TRegion::FromPolyPolygon(points, tooMany, ALTERNATE).IsEmpty());
}

TEST(RegionTest, RecordedFillKeepsTheRegionAndBrush) {
  TRecordingCanvas canvas;
  const TRegion ring = TRegion::FromPolygon(Square(0, 0, 30)) ^ TRegion::FromPolygon(Square(10, 10, 10));
  canvas.FillRegion(ring, TBrush{clRed, bsSolid});
  const auto fills = canvas.OfKind(TCanvasCall::FillRegion);
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_TRUE(fills[0]->Region.has_value());
  EXPECT_EQ(*fills[0]->Region, ring);
  EXPECT_EQ(fills[0]->Color, clRed);
  EXPECT_FALSE(fills[0]->Region->Contains({15, 15}));
}

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "entities/vdHatch.h"
#include "platform/Exceptions.h"

namespace {

// Boundary entries of one or more closed polygons, as the hatch hands them to the clipper.
std::vector<THatchBoundEntry> Bounds(const std::vector<std::vector<TPoint3F>>& Polygons) {
  std::vector<THatchBoundEntry> Entries;
  for (const auto& Poly : Polygons) {
    Entries.push_back(HatchBoundHeader(static_cast<std::int32_t>(Poly.size() + 1)));
    for (const auto& P : Poly) Entries.push_back({P.X, P.Y, 0});
    Entries.push_back({Poly[0].X, Poly[0].Y, 0});
  }
  return Entries;
}

const std::vector<TPoint3F> Square10 = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

std::vector<TPoint3F> Clip(const std::vector<std::vector<TPoint3F>>& Polygons,
                           const std::vector<float>& Lines) {
  const auto Entries = Bounds(Polygons);
  std::vector<TPoint3F> Result;
  ParseLinesHatch(Entries.data(), Entries.size(), Lines, Result);
  return Result;
}

}  // namespace

TEST(HatchLines, AxisParallelOffsetsGiveCentredLines) {
  struct Case {
    TPoint3F Offset;
    std::uint8_t Direction;
    bool Vertical;
  };
  for (const Case& C : {Case{{0, 1, 0}, hdHorizontal, false}, Case{{1, 0, 0}, hdVertical, true},
                        Case{{0, -1, 0}, hdHorizontal, false}, Case{{-1, 0, 0}, hdVertical, true}}) {
    std::vector<float> Lines;
    EXPECT_EQ(GenerateHatchLines(0, 10, 10, 0, C.Offset, Lines), C.Direction);
    ASSERT_EQ(Lines.size(), 40u);
    for (int I = 0; I < 10; ++I) {
      const float* L = &Lines[4 * I];
      if (C.Vertical) {  // X = 0.5, 1.5, ... from top to bottom
        EXPECT_FLOAT_EQ(L[0], 0.5f + I);
        EXPECT_FLOAT_EQ(L[2], 0.5f + I);
        EXPECT_EQ(L[1], 10);
        EXPECT_EQ(L[3], 0);
      } else {  // Y = 9.5, 8.5, ... from left to right
        EXPECT_FLOAT_EQ(L[1], 9.5f - I);
        EXPECT_FLOAT_EQ(L[3], 9.5f - I);
        EXPECT_EQ(L[0], 0);
        EXPECT_EQ(L[2], 10);
      }
    }
  }
}

TEST(HatchLines, DiagonalLinesAreEvenlySpacedAndCrossTheBox) {
  // Offset (-0.7071, 0.7071): lines at 45 degrees, 1.4142 apart along both axes.
  std::vector<float> Lines;
  ASSERT_EQ(GenerateHatchLines(0, 10, 10, 0, {-0.7071f, 0.7071f, 0}, Lines), hdRising);
  ASSERT_GE(Lines.size(), 8u);
  EXPECT_NEAR(Lines[0], 1.4142 / 3, 1e-4);  // P1 on the top edge
  EXPECT_FLOAT_EQ(Lines[1], 10);
  EXPECT_FLOAT_EQ(Lines[2], 0);  // P2 on the left edge
  EXPECT_NEAR(Lines[3], 10 - 1.4142 / 3, 1e-4);
  EXPECT_NEAR(Lines[4] - Lines[0], 1.4142, 1e-4);
  EXPECT_NEAR(Lines[7] - Lines[3], -1.4142, 1e-4);
  for (std::size_t I = 0; I < Lines.size(); I += 4) {  // every line rises at 45 degrees
    EXPECT_NEAR((Lines[I + 1] - Lines[I + 3]) / (Lines[I] - Lines[I + 2]), 1.0, 1e-3);
  }
  // Lines cover the square: the clipped pieces reach every part of it.
  const auto Pts = Clip({Square10}, Lines);
  EXPECT_EQ(Pts.size() % 2, 0u);
  EXPECT_GE(Pts.size(), 2 * 13u);

  // The mirrored offset falls from the right.
  ASSERT_EQ(GenerateHatchLines(0, 10, 10, 0, {0.7071f, 0.7071f, 0}, Lines), hdFalling);
  EXPECT_NEAR(Lines[0], 10 - 1.4142 / 3, 1e-4);
  EXPECT_FLOAT_EQ(Lines[2], 10);
  EXPECT_NEAR(Lines[4] - Lines[0], -1.4142, 1e-4);
}

TEST(HatchLines, DegenerateOffsetsAndBoxesEndQuickly) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  struct Case {
    double L, T, R, B;
    TPoint3F Offset;
  };
  for (const Case& C :
       {Case{0, 10, 10, 0, {0, 0, 0}}, Case{0, 10, 10, 0, {NaN, 1, 0}}, Case{0, 10, 10, 0, {Inf, Inf, 0}},
        Case{0, NaN, 10, 0, {0, 1, 0}}, Case{-1e30, 1e30, 1e30, -1e30, {1, 1, 0}},
        Case{1e7, 1e7 + 10, 1e7 + 10, 1e7, {1e-30f, 1e-30f, 0}}, Case{0, 3e38, 3e38, 0, {0.3f, -0.7f, 0}}}) {
    std::vector<float> Lines;
    GenerateHatchLines(C.L, C.T, C.R, C.B, C.Offset, Lines);
    EXPECT_LE(Lines.size(), 4 * HatchLineBudget);
  }
}

TEST(HatchLines, TinyOffsetIsSpreadEvenlyWithinTheBudget) {
  std::vector<float> Lines;
  ASSERT_EQ(GenerateHatchLines(0, 1000, 1000, 0, {0, 1e-6f, 0}, Lines, 1000), hdHorizontal);
  ASSERT_EQ(Lines.size() % 4, 0u);
  const std::size_t N = Lines.size() / 4;
  EXPECT_LE(N, 1000u);
  EXPECT_GT(N, 400u);  // still the whole box, not the first few lines of it
  EXPECT_LT(Lines[1], 1000);
  EXPECT_LT(Lines[4 * (N - 1) + 1], 3);
}

TEST(ParseLinesHatch, SquareCrossingsSortedAlongEachLine) {
  std::vector<float> Lines;
  GenerateHatchLines(0, 10, 10, 0, {0, 1, 0}, Lines);
  auto Pts = Clip({Square10}, Lines);
  ASSERT_EQ(Pts.size(), 20u);
  for (int I = 0; I < 10; ++I) {
    EXPECT_EQ(Pts[2 * I].X, 0);
    EXPECT_EQ(Pts[2 * I + 1].X, 10);
    EXPECT_FLOAT_EQ(Pts[2 * I].Y, 9.5f - I);
    EXPECT_EQ(Pts[2 * I].Z, 0);
  }
  // Vertical lines: sorted by Y.
  GenerateHatchLines(0, 10, 10, 0, {1, 0, 0}, Lines);
  Pts = Clip({Square10}, Lines);
  ASSERT_EQ(Pts.size(), 20u);
  EXPECT_FLOAT_EQ(Pts[0].X, 0.5f);
  EXPECT_EQ(Pts[0].Y, 0);
  EXPECT_EQ(Pts[1].Y, 10);
}

TEST(ParseLinesHatch, HoleGivesFourCrossingsInOrder) {
  const std::vector<TPoint3F> Hole = {{3, 3, 0}, {7, 3, 0}, {7, 7, 0}, {3, 7, 0}};
  const auto Pts = Clip({Square10, Hole}, {10, 5, 0, 5});  // drawn right to left
  ASSERT_EQ(Pts.size(), 4u);
  EXPECT_EQ(Pts[0].X, 0);
  EXPECT_EQ(Pts[1].X, 3);
  EXPECT_EQ(Pts[2].X, 7);
  EXPECT_EQ(Pts[3].X, 10);
}

TEST(ParseLinesHatch, VertexCrossingIsDroppedUnlessAtLineEnd) {
  const std::vector<TPoint3F> Diamond = {{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}};
  // Through the vertices (0,5) and (10,5): both edges at each vertex drop the point.
  EXPECT_TRUE(Clip({Diamond}, {-1, 5, 11, 5}).empty());
  // The same line ending exactly on the vertices: kept, once from each edge.
  const auto Pts = Clip({Diamond}, {0, 5, 10, 5});
  ASSERT_EQ(Pts.size(), 4u);
  EXPECT_EQ(Pts[0].X, 0);
  EXPECT_EQ(Pts[3].X, 10);
  // A line through one vertex and across one edge: an odd count, as the pairing expects.
  EXPECT_EQ(Clip({Diamond}, {4, -2, 9, 8}).size(), 1u);
  EXPECT_EQ(Clip({Square10}, {-1, -1, 11, 11}).size(), 0u);
  EXPECT_EQ(Clip({Square10}, {-1, 0.5, 11, 0.5}).size(), 2u);
}

TEST(ParseLinesHatch, RejectsPartialLinesAndSurvivesBadEntries) {
  std::vector<TPoint3F> Result;
  const auto Entries = Bounds({Square10});
  try {
    ParseLinesHatch(Entries.data(), Entries.size(), {0, 0, 1, 1, 2, 2}, Result);
    FAIL() << "no error";
  } catch (const EListError& E) {
    EXPECT_STREQ(E.what(), "ParseLinesHatch: (ALines.Count mod 4) <> 0");
  }
  // Headers that claim more points than there are, or a negative count: the walk stops there.
  for (std::int32_t Bad : {6, 1000000, -3}) {
    auto Broken = Entries;
    Broken[0] = HatchBoundHeader(Bad);
    Result.clear();
    ParseLinesHatch(Broken.data(), Broken.size(), {-1, 5, 11, 5}, Result);
    EXPECT_TRUE(Result.empty());
  }
  // NaN boundary points cross nothing.
  auto WithNaN = Entries;
  WithNaN[2].X = std::numeric_limits<float>::quiet_NaN();
  Result.clear();
  ParseLinesHatch(WithNaN.data(), WithNaN.size(), {-1, 5, 11, 5}, Result);
  for (const auto& P : Result) EXPECT_FALSE(std::isnan(P.X));
}

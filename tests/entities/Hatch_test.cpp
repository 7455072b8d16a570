// Hatch pattern lines and their clipping, and the hatch entity: reading its paths, flattening arcs
// and bulges, the box, the generated lines and damaged input.
#include "entities/Hatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "entities/Register.h"
#include "entities/vdHatch.h"
#include "platform/Exceptions.h"
#include "support/TestData.h"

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

// The clipping that tests each edge only against the lines of its band gives exactly the points of
// the plain clipping: lines through vertices, edges along the lines, holes, far coordinates, a
// family drawn backwards, and lines out of order across the family.
TEST(ParseLinesHatch, ParallelClippingMatchesThePlainOne) {
  // A star with a hole, a closing point repeated, and an edge that runs along a 45 degree line.
  const std::vector<TPoint3F> Star = {{0, 0, 0},   {4, 1, 0}, {5, 5, 0},  {6, 1, 0}, {10, 0, 0}, {9, 4, 0},
                                      {10, 10, 0}, {5, 7, 0}, {0, 10, 0}, {1, 4, 0}, {0, 0, 0}};
  const std::vector<TPoint3F> Hole = {{3, 3, 0}, {7, 3, 0}, {7, 7, 0}, {3, 7, 0}};
  struct TCase {
    double Angle, Step, Shift;  // the family: direction, spacing, where its first line passes
    float Far;                  // added to every coordinate
    bool Backwards;             // lines listed from the last to the first
  };
  const TCase Cases[] = {
      {0, 1, 0, 0, false},        {0, 1, 0.5, 0, false},        {45, 0.70710678, 0, 0, false},
      {45, 0.1, 0.03, 0, true},   {90, 1, 0, 0, false},         {135, 0.3, 0.1, 0, false},
      {30, 0.25, 0, 1e6f, false}, {-60, 0.5, 0.2, -3e4f, true}, {89.9999, 0.2, 0, 0, false},
  };
  for (const TCase& C : Cases) {
    std::vector<std::vector<TPoint3F>> Polys = {Star, Hole};
    for (auto& Poly : Polys)
      for (auto& P : Poly) P = {P.X + C.Far, P.Y + C.Far, 0};
    const double A = C.Angle * M_PI / 180, DX = std::cos(A), DY = std::sin(A), NX = -DY, NY = DX;
    std::vector<float> Lines;
    for (int K = -40; K <= 40; ++K) {
      const double PX = C.Far + 5 + (K * C.Step + C.Shift) * NX, PY = C.Far + 5 + (K * C.Step + C.Shift) * NY;
      for (const double V : {PX - 20 * DX, PY - 20 * DY, PX + 20 * DX, PY + 20 * DY})
        Lines.push_back(static_cast<float>(V));
    }
    if (C.Backwards)
      for (std::size_t I = 0, J = Lines.size() - 4; I < J; I += 4, J -= 4)
        for (int K = 0; K < 4; ++K) std::swap(Lines[I + K], Lines[J + K]);
    const auto Entries = Bounds(Polys);
    std::vector<TPoint3F> Plain, Parallel;
    std::vector<std::size_t> PlainEnds, ParallelEnds;
    ParseLinesHatch(Entries.data(), Entries.size(), Lines, Plain, &PlainEnds);
    ParseParallelLinesHatch(Entries.data(), Entries.size(), Lines, NX, NY, Parallel, &ParallelEnds);
    EXPECT_EQ(Parallel, Plain) << C.Angle;
    EXPECT_EQ(ParallelEnds, PlainEnds) << C.Angle;
    EXPECT_GT(Plain.size(), 15u) << C.Angle;
    // Out of order across the family: still the same points.
    std::swap(Lines[0], Lines[40]);
    std::swap(Lines[2], Lines[42]);
    Plain.clear();
    Parallel.clear();
    ParseLinesHatch(Entries.data(), Entries.size(), Lines, Plain);
    ParseParallelLinesHatch(Entries.data(), Entries.size(), Lines, NX, NY, Parallel);
    EXPECT_EQ(Parallel, Plain) << C.Angle;
  }
}

// ---------------------------------------------------------------------------------------------
// The hatch entity

namespace {

// A HATCH record of the given body inside an ENTITIES section, loaded.
TvdConverterPtr LoadHatch(const std::string& Body, std::string* Error = nullptr) {
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  C->FSource =
      "0\nSECTION\n2\nENTITIES\n0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n" + Body + "0\nENDSEC\n0\nEOF\n";
  try {
    C->LoadDXF();
  } catch (const Exception& E) {
    if (!Error) throw;
    *Error = E.what();
  }
  return C;
}

TvdDXFHatch& FirstHatch(const TvdConverterPtr& C) {
  auto* H = EntityAs<TvdDXFHatch>(C->EntityAt(0));
  if (!H) throw std::runtime_error("no hatch");
  return *H;
}

// A polyline path of the given vertices ("x y" pairs, optional bulge after a comma).
std::string PolyPath(const std::vector<std::string>& Vertices, int Flags = 2) {
  std::string S =
      "92\n" + std::to_string(Flags) + "\n72\n0\n73\n1\n93\n" + std::to_string(Vertices.size()) + "\n";
  for (const std::string& V : Vertices) {
    std::istringstream In(V);
    std::string X, Y, B;
    In >> X >> Y >> B;
    S += "10\n" + X + "\n20\n" + Y + "\n";
    if (!B.empty()) S += "42\n" + B + "\n";
  }
  return S;
}

const std::vector<std::string> SquareVertices = {"0 0", "10 0", "10 10", "0 10"};

// One pattern line through (0.5, 0.5) and a seed point.
std::string Pattern(const char* OffsetX, const char* OffsetY, const char* Angle = "0") {
  return std::string("78\n1\n53\n") + Angle + "\n43\n0.5\n44\n0.5\n45\n" + OffsetX + "\n46\n" + OffsetY +
         "\n79\n0\n98\n1\n10\n5\n20\n5\n";
}

}  // namespace

TEST(HatchEntity, PatternedSquareIsClippedLineByLine) {
  auto C = LoadHatch("2\nUSER\n70\n0\n91\n1\n" + PolyPath(SquareVertices) + Pattern("0", "1"));
  TvdDXFHatch& H = FirstHatch(C);
  ASSERT_EQ(H.FPaths.size(), 1u);
  EXPECT_EQ(H.FPaths[0].size(), 4u);  // the seed point after the path adds nothing
  EXPECT_EQ(H.FPatternName, "USER");
  EXPECT_EQ(H.FDirection, hdHorizontal);
  EXPECT_EQ(H.FBox.Left(), 0);
  EXPECT_EQ(H.FBox.Top(), 10);
  EXPECT_EQ(H.FBox.Right(), 10);
  EXPECT_EQ(H.FBox.Bottom(), 0);
  ASSERT_EQ(H.PatternLines().size(), 20u);
  for (std::size_t I = 0; I < 20; I += 2) {
    EXPECT_EQ(H.PatternLines()[I].X, 0);
    EXPECT_EQ(H.PatternLines()[I + 1].X, 10);
    EXPECT_FLOAT_EQ(H.PatternLines()[I].Y, 0.5f + I / 2);
  }
  TBox3F Box;
  EXPECT_FALSE(const_cast<TvdDXFHatch&>(H).GetBox(Box));
  EXPECT_EQ(Box, H.FBox);

  // A hole cuts every line into two pieces.
  auto Ring = LoadHatch("70\n0\n91\n2\n" + PolyPath(SquareVertices, 3) +
                        PolyPath({"3 3", "7 3", "7 7", "3 7"}, 18) + Pattern("1", "0", "90"));
  EXPECT_EQ(FirstHatch(Ring).FDirection, hdVertical);
  EXPECT_EQ(FirstHatch(Ring).FPaths[1][0].Outermost, 1);
  EXPECT_EQ(FirstHatch(Ring).PatternLines().size(), 6u * 2 + 4u * 4);

  // Solid: no lines, no generator.
  auto Solid = LoadHatch("2\nSOLID\n70\n1\n91\n1\n" + PolyPath(SquareVertices) + Pattern("0", "1"));
  EXPECT_TRUE(FirstHatch(Solid).FSolid);
  EXPECT_TRUE(FirstHatch(Solid).PatternLines().empty());
  EXPECT_EQ(FirstHatch(Solid).FDirection, hdNone);
}

// Pattern lines that meet the boundary at its corners or run along its edges: the area is closed, so
// a line is drawn wherever the area reaches it from either side; a line that only touches a corner
// draws nothing. (Crossings at corners used to be dropped, and these lines with them.)
TEST(HatchEntity, LinesOnCornersAndAlongEdges) {
  struct TPiece {
    float X1, Y1, X2, Y2;
  };
  struct TCase {
    const char* What;
    std::string Paths;
    const char* Step;  // horizontal lines through (0, 0), this far apart
    std::vector<TPiece> Pieces;
  } Cases[] = {
      {"square: bottom and top edges too",
       "91\n1\n" + PolyPath(SquareVertices),
       "2.5",
       {{0, 0, 10, 0}, {0, 2.5f, 10, 2.5f}, {0, 5, 10, 5}, {0, 7.5f, 10, 7.5f}, {0, 10, 10, 10}}},
      {"diamond: through two corners, touching two",
       "91\n1\n" + PolyPath({"5 0", "10 5", "5 10", "0 5"}),
       "5",
       {{0, 5, 10, 5}}},
      {"notch: inside, then along its floor",
       "91\n1\n" + PolyPath({"0 0", "10 0", "10 5", "5 5", "5 10", "0 10"}),
       "5",
       {{0, 0, 10, 0}, {0, 5, 10, 5}, {0, 10, 5, 10}}},
      {"hole: along its edges",
       "91\n2\n" + PolyPath(SquareVertices, 3) + PolyPath({"2 2", "8 2", "8 8", "2 8"}, 18),
       "2",
       {{0, 0, 10, 0},
        {0, 2, 10, 2},
        {0, 4, 2, 4},
        {8, 4, 10, 4},
        {0, 6, 2, 6},
        {8, 6, 10, 6},
        {0, 8, 10, 8},
        {0, 10, 10, 10}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Loaded = LoadHatch("2\nUSER\n70\n0\n" + C.Paths + "78\n1\n53\n0\n43\n0\n44\n0\n45\n0\n46\n" +
                            C.Step + "\n79\n0\n");
    const auto& Points = FirstHatch(Loaded).PatternLines();
    ASSERT_EQ(Points.size(), 2 * C.Pieces.size());
    for (std::size_t I = 0; I < C.Pieces.size(); ++I) {
      const TPiece& P = C.Pieces[I];
      EXPECT_NEAR(std::min(Points[2 * I].X, Points[2 * I + 1].X), P.X1, 1e-5) << I;
      EXPECT_NEAR(std::max(Points[2 * I].X, Points[2 * I + 1].X), P.X2, 1e-5) << I;
      EXPECT_NEAR(Points[2 * I].Y, P.Y1, 1e-5) << I;
      EXPECT_NEAR(Points[2 * I + 1].Y, P.Y2, 1e-5) << I;
    }
  }
}

// An insulation pattern in a rectangle one pattern wide (12650..12880 by 0..2000): three of its
// line families lie on both long sides. ezdxf's hatching draws them too, but takes each family's
// lines over half-open ranges, so one side gets more than the other (299 and 103.5 units); the closed
// area gets the same on both sides.
TEST(HatchEntity, CorpusInsulationDrawsAlongBothSides) {
  REQUIRE_CORPUS();
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  C->FSource = testdata::ReadFile(testdata::CorpusDir() + "/dxf/libopencad-ACAD_r2000_sample_original.dxf");
  C->LoadDXF();
  int Found = 0;
  for (int I = 0; I < C->SectionCount(2); ++I) {
    auto* H = EntityAs<TvdDXFHatch>(C->EntityAt(I));
    if (!H || H->FPatternName != "INSUL2" || H->FBox.Left() != 12650 || H->FBox.Right() != 12880) continue;
    ++Found;
    double Along[2] = {0, 0};
    const auto& P = H->PatternLines();
    for (std::size_t K = 0; K + 1 < P.size(); K += 2)
      for (const int Side : {0, 1}) {
        const float X = Side ? 12880.0f : 12650.0f;
        if (std::fabs(P[K].X - X) < 1e-3 && std::fabs(P[K + 1].X - X) < 1e-3)
          Along[Side] += std::fabs(P[K + 1].Y - P[K].Y);
      }
    // Dashes of 11.5, 11.5 and 23 every 230 units of each side's 2000.
    EXPECT_NEAR(Along[0], 400, 10);
    EXPECT_NEAR(Along[1], 400, 10);
  }
  EXPECT_EQ(Found, 1);
}

TEST(HatchEntity, ArcEdgesBecomePointsInTheirDirection) {
  struct Case {
    int CounterClockwise;
    float LastX, LastY;
  } Cases[] = {{1, 0, 5}, {0, 0, -5}};
  for (const Case& K : Cases) {
    auto C = LoadHatch("70\n1\n91\n1\n92\n1\n93\n1\n72\n2\n10\n0\n20\n0\n40\n5\n50\n0\n51\n90\n73\n" +
                       std::to_string(K.CounterClockwise) + "\n");
    const auto& Path = FirstHatch(C).FPaths.at(0);
    ASSERT_EQ(Path.size(), 8u);
    EXPECT_NEAR(Path.front().X, 5, 1e-5);
    EXPECT_NEAR(Path.front().Y, 0, 1e-5);
    EXPECT_NEAR(Path.back().X, K.LastX, 1e-5);
    EXPECT_NEAR(Path.back().Y, K.LastY, 1e-5);
    for (const auto& E : Path) {
      EXPECT_EQ(E.Type, hetVertex);
      EXPECT_NEAR(std::hypot(E.X, E.Y), 5, 1e-5);
    }
  }

  // Line edges with an arc between them: the arc's points join the polygon in place.
  auto C = LoadHatch(
      "70\n1\n91\n1\n92\n1\n93\n3\n72\n1\n10\n-"
      "5\n20\n0\n11\n5\n21\n0\n72\n2\n10\n0\n20\n0\n40\n5\n50\n0\n51\n180\n"
      "73\n1\n72\n1\n10\n-5\n20\n0\n11\n-5\n21\n0\n");
  const auto& Path = FirstHatch(C).FPaths.at(0);
  ASSERT_EQ(Path.size(), 1u + 16u + 1u);
  EXPECT_NEAR(Path[1].X, 5, 1e-5);
  EXPECT_NEAR(Path[8].Y, 5 * std::sin(7 * M_PI / 15), 1e-5);
}

TEST(HatchEntity, BulgesAndTheTwoVertexRule) {
  // Two vertices with a bulge of 1 on the first: closed back to the start and a half circle below.
  auto C = LoadHatch("70\n1\n91\n1\n" + PolyPath({"0 0 1", "10 0"}));
  const auto& Path = FirstHatch(C).FPaths.at(0);
  ASSERT_EQ(Path.size(), 2u + 15u + 1u);
  EXPECT_EQ(Path.back().X, 0);
  EXPECT_NEAR(Path[8].X, 5, 1e-5);
  EXPECT_NEAR(Path[8].Y, -5, 1e-5);
  EXPECT_NEAR(Path[1].X, 5 + 5 * std::cos(191.25 * M_PI / 180), 1e-5);

  // Equal X: no closing copy. A bulge on the last vertex is not used.
  auto Same = LoadHatch("70\n1\n91\n1\n" + PolyPath({"0 0", "0 10 1"}));
  EXPECT_EQ(FirstHatch(Same).FPaths.at(0).size(), 2u);
}

TEST(HatchEntity, ReadingRulesAndDamagedInput) {
  // A spline edge is followed: the cubic arch of its control points, closed back to its start.
  auto Spline = LoadHatch(
      "70\n1\n91\n1\n92\n1\n93\n1\n72\n4\n94\n3\n73\n0\n74\n0\n95\n8\n96\n4\n"
      "40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n40\n1\n"
      "10\n0\n20\n0\n10\n0\n20\n10\n10\n10\n20\n10\n10\n10\n20\n0\n97\n0\n");
  const auto& Arch = FirstHatch(Spline).FPaths.at(0);
  ASSERT_GT(Arch.size(), 8u);
  EXPECT_EQ(Arch.front().X, 0);
  EXPECT_EQ(Arch.back().X, 10);
  EXPECT_FLOAT_EQ(FirstHatch(Spline).FBox.Top(), 7.5f);  // the arch's top, at t = 1/2
  for (const auto& E : Arch) EXPECT_EQ(E.Type, hetSpline);

  // A rational spline edge with too few control points for its degree: its points as a polygon.
  auto Rational = LoadHatch(
      "70\n1\n91\n1\n92\n1\n93\n1\n72\n4\n94\n3\n73\n1\n74\n0\n95\n4\n96\n4\n"
      "40\n0\n40\n0\n40\n1\n40\n1\n10\n0\n20\n0\n42\n1\n10\n1\n20\n1\n42\n0.5\n");
  ASSERT_FALSE(FirstHatch(Rational).FPaths.empty());
  EXPECT_EQ(FirstHatch(Rational).FPaths[0].at(1).Y, 1);

  // Vertices beyond the count of 93 are ignored, as are coordinates before any path.
  auto Extra = LoadHatch("70\n1\n91\n1\n92\n2\n72\n0\n93\n2\n10\n0\n20\n0\n10\n10\n20\n5\n10\n20\n20\n20\n");
  ASSERT_EQ(FirstHatch(Extra).FPaths.at(0).size(), 3u);  // two and the closing copy
  EXPECT_EQ(FirstHatch(Extra).FPaths[0][1].Y, 5);
  EXPECT_EQ(FirstHatch(Extra).FBox.Right(), 10);

  // A bulge without a vertex is a read error.
  std::string Error;
  LoadHatch("70\n1\n91\n1\n42\n1\n", &Error);
  EXPECT_NE(Error.find("DXF read error on line"), std::string::npos);

  // Tiny and zero offsets, NaN coordinates: bounded work, no crash.
  auto Tiny =
      LoadHatch("70\n0\n91\n1\n" + PolyPath({"0 0", "1000 0", "1000 1000", "0 1000"}) + Pattern("0", "1e-9"));
  EXPECT_LE(FirstHatch(Tiny).PatternLines().size(), 2 * HatchLineBudget + 2);
  EXPECT_GT(FirstHatch(Tiny).PatternLines().size(), 1000u);
  auto Zero = LoadHatch("70\n0\n91\n1\n" + PolyPath(SquareVertices) + Pattern("0", "0"));
  EXPECT_TRUE(FirstHatch(Zero).PatternLines().empty());
  // As a DWG file would fill it: NaN and huge points, an arc of NaN radius.
  const float Nan = std::numeric_limits<float>::quiet_NaN();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  TvdDXFHatch H;
  H.FPatternOffset = {0.3f, 0.3f, 0};
  H.FPaths.push_back(
      {{0, 0, hetVertex}, {Nan, 0, hetVertex}, {10, 3e38f, hetVertex}, {-3e38f, 1e38f, hetVertex, 1}});
  TvdHatchEdge Arc{5, 5, hetArc};
  Arc.Radius = Nan;
  Arc.StartAngle = 1e30f;
  Arc.EndAngle = -Nan;
  H.FPaths.push_back({Arc});
  H.Loaded(*C);
  EXPECT_LE(H.PatternLines().size(), 2 * HatchLineBudget + 2);
  EXPECT_EQ(H.FPaths[1].size(), 4u);
}

// Elliptic edges follow their ellipse: centre, major axis, ratio; a clockwise edge keeps the
// complementary angles the format stores, as ezdxf reads them.
TEST(HatchEntity, EllipticEdgesAreEllipses) {
  const auto Ellipse = [](const char* Major, const char* Angles, int Ccw) {
    return LoadHatch(std::string("70\n1\n91\n1\n92\n1\n93\n1\n72\n3\n10\n0\n20\n0\n") + Major + "40\n0.5\n" +
                     Angles + "73\n" + std::to_string(Ccw) + "\n");
  };
  auto Flat = Ellipse("11\n10\n21\n0\n", "50\n0\n51\n360\n", 1);
  TvdDXFHatch& H = FirstHatch(Flat);
  for (const auto& E : H.FPaths.at(0)) EXPECT_NEAR(E.X * E.X / 100 + E.Y * E.Y / 25, 1, 1e-5);
  EXPECT_NEAR(H.FBox.Right(), 10, 1e-4);
  EXPECT_NEAR(H.FBox.Top(), 5, 0.05);
  // Turned a quarter: the major axis runs up.
  auto Up = Ellipse("11\n0\n21\n10\n", "50\n0\n51\n360\n", 1);
  EXPECT_NEAR(FirstHatch(Up).FBox.Top(), 10, 1e-4);
  EXPECT_NEAR(FirstHatch(Up).FBox.Right(), 5, 0.05);
  // Clockwise from 30 to 120 degrees: drawn from the direction 330 back to 240, below the centre.
  auto Cw = Ellipse("11\n10\n21\n0\n", "50\n30\n51\n120\n", 0);
  const auto& Path = FirstHatch(Cw).FPaths.at(0);
  const auto Direction = [](const TvdHatchEdge& E) {
    const double A = std::atan2(E.Y, E.X) * 180 / M_PI;
    return A < 0 ? A + 360 : A;
  };
  EXPECT_NEAR(Direction(Path.front()), 330, 1e-3);
  EXPECT_NEAR(Direction(Path.back()), 240, 1e-3);
  for (const auto& E : Path) EXPECT_LT(E.Y, 1e-4);
}

// Every line family of the pattern, with its base point, offset and dashes; a standard pattern the
// record does not spell out comes from its name, angle and scale.
TEST(HatchEntity, PatternFamiliesAndDashes) {
  const std::string Square = "70\n0\n91\n1\n" + PolyPath(SquareVertices);
  const auto Pieces = [](TvdDXFHatch& H, double Slope) {
    int N = 0;
    for (std::size_t I = 0; I + 1 < H.PatternLines().size(); I += 2) {
      const TPoint3F &A = H.PatternLines()[I], &B = H.PatternLines()[I + 1];
      EXPECT_GE(std::min(A.X, B.X), -1e-4);
      EXPECT_LE(std::max(A.Y, B.Y), 10 + 1e-4);
      if (std::fabs((B.Y - A.Y) - Slope * (B.X - A.X)) < 1e-3 * std::hypot(B.X - A.X, B.Y - A.Y)) ++N;
    }
    return N;
  };
  // Two families crossing at right angles, a line every unit across.
  auto Cross = LoadHatch("2\nCROSSING\n" + Square +
                         "78\n2\n53\n45\n43\n0\n44\n0.5\n45\n-0.70710678\n46\n0.70710678\n79\n0\n" +
                         "53\n135\n43\n0\n44\n0.5\n45\n-0.70710678\n46\n-0.70710678\n79\n0\n");
  TvdDXFHatch& C = FirstHatch(Cross);
  ASSERT_EQ(C.FPatternLines.size(), 2u);
  // Each family: the lines k = -7 ... 6 and -13 ... 0 units from (0, 0.5) that cross the square.
  EXPECT_EQ(Pieces(C, 1), 14);
  EXPECT_EQ(Pieces(C, -1), 14);
  EXPECT_EQ(C.PatternLines().size(), 2u * (14 + 14));

  // Dashes of 1 and gaps of 1 from the base point: five dashes on each of ten lines.
  auto Dashed = LoadHatch(Square + "78\n1\n53\n0\n43\n0\n44\n0.5\n45\n0\n46\n1\n79\n2\n49\n1\n49\n-1\n");
  TvdDXFHatch& D = FirstHatch(Dashed);
  ASSERT_EQ(D.PatternLines().size(), 100u);
  for (std::size_t I = 0; I < D.PatternLines().size(); I += 2) {
    EXPECT_NEAR(D.PatternLines()[I + 1].X - D.PatternLines()[I].X, 1, 1e-5);
    EXPECT_NEAR(std::fmod(D.PatternLines()[I].X, 2.0f), 0, 1e-5);
  }

  // ANSI31 by name only, scale 2: lines at 45 degrees a quarter unit apart, through (0, 0): over
  // this square the lines k = -28 ... 28.
  auto Named = LoadHatch("2\nANSI31\n41\n2\n52\n0\n70\n0\n91\n1\n" +
                         PolyPath({"0.1 0", "10.1 0", "10.1 10", "0.1 10"}));
  TvdDXFHatch& N = FirstHatch(Named);
  EXPECT_TRUE(N.FPatternLines.empty());
  EXPECT_EQ(Pieces(N, 1), 57);
  EXPECT_EQ(N.PatternLines().size(), 114u);
  EXPECT_EQ(StandardHatchPattern("ansi37", 90, 1).size(), 2u);

  // Hostile dashes: only gaps, far finer than the box, on lines a hair apart: bounded work.
  TvdHatchPatternLine Gaps;
  Gaps.Offset = {0, 1e-4f, 0};
  Gaps.Dashes.assign(1000, -1e-6f);
  std::vector<THatchBoundEntry> Box = {HatchBoundHeader(5), {0, 0, 0},    {1000, 0, 0},
                                       {1000, 1000, 0},     {0, 1000, 0}, {0, 0, 0}};
  std::vector<TPoint3F> Out;
  GeneratePatternFamilies({Gaps}, 0, 1000, 1000, 0, Box, Out, 100000, 2 * HatchLineBudget);
  EXPECT_LE(Out.size(), 2 * 2 * HatchLineBudget);
  EXPECT_TRUE(StandardHatchPattern("NO-SUCH", 0, 1).empty());
}

// Standard patterns named without their definition lines draw from our own table what ezdxf writes
// from its table into the fixtures: every family, base point, offset and dash, with the hatch's angle
// and scale, in inches for an imperial drawing and in millimetres for a metric one.
TEST(HatchEntity, StandardPatternsByNameDrawAsTheirWrittenDefinitions) {
  RegisterEntityClasses();
  const auto Load = [](const std::string& Text) {
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    C->FSource = Text;
    C->LoadDXF();
    return C;
  };
  // The same text without the pattern definition lines: 78 says none, 53 ... 49 are left out.
  const auto Bare = [](const std::string& Text) {
    std::istringstream In(Text);
    std::string Out, Code, Value;
    while (std::getline(In, Code) && std::getline(In, Value)) {
      const int C = std::stoi(Code);
      if (C == 53 || (C >= 43 && C <= 46) || C == 79 || C == 49) continue;
      Out += Code + "\n" + (C == 78 ? "0" : Value) + "\n";
    }
    return Out;
  };
  struct TCase {
    const char* Fixture;
    double Unit;  // of the drawing: the patterns' spacing grows with it
  };
  for (const TCase& T :
       {TCase{"dxf/hatch_patterns_imperial.dxf", 1}, TCase{"dxf/hatch_patterns_metric.dxf", 25.4}}) {
    const std::string Text = testdata::ReadFile(testdata::Fixture(T.Fixture));
    auto Written = Load(Text), Named = Load(Bare(Text));
    ASSERT_EQ(Written->SectionCount(2), 11) << T.Fixture;
    ASSERT_EQ(Named->SectionCount(2), 11) << T.Fixture;
    for (int I = 0; I < Written->SectionCount(2); ++I) {
      auto& W = *EntityAs<TvdDXFHatch>(Written->EntityAt(I));
      auto& N = *EntityAs<TvdDXFHatch>(Named->EntityAt(I));
      ASSERT_TRUE(N.FPatternLines.empty()) << N.FPatternName;
      ASSERT_FALSE(W.FPatternLines.empty()) << W.FPatternName;
      const auto& A = W.PatternLines();
      const auto& B = N.PatternLines();
      ASSERT_EQ(B.size(), A.size()) << W.FPatternName << " in " << T.Fixture;
      ASSERT_GT(A.size(), 10u) << W.FPatternName;
      for (std::size_t K = 0; K < A.size(); ++K) {
        EXPECT_NEAR(B[K].X, A[K].X, 1e-4 * T.Unit) << W.FPatternName << " piece " << K;
        EXPECT_NEAR(B[K].Y, A[K].Y, 1e-4 * T.Unit) << W.FPatternName << " piece " << K;
      }
    }
  }
  // The ISO line patterns are in millimetres whatever the drawing's units.
  const auto Iso = StandardHatchPattern("acad_iso02w100", 0, 1);
  ASSERT_EQ(Iso.size(), 1u);
  EXPECT_FLOAT_EQ(Iso[0].Offset.Y, 5);
  EXPECT_EQ(Iso[0].Dashes, (std::vector<float>{12, -3}));
  EXPECT_FLOAT_EQ(StandardHatchPattern("ACAD_ISO02W100", 0, 1, true)[0].Offset.Y, 5);
  EXPECT_FLOAT_EQ(StandardHatchPattern("ANSI31", 0, 1, true)[0].Offset.X, -0.125f * 25.4f / std::sqrt(2.0f));
}

TEST(HatchEntity, CorpusHatchesStayInsideTheirBoxes) {
  REQUIRE_CORPUS();
  RegisterEntityClasses();
  int Hatches = 0;
  for (const std::string& Path : testdata::CorpusFiles("dxf")) {
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    C->FSource = testdata::ReadFile(Path);
    try {
      C->LoadDXF();
    } catch (const Exception&) {
      continue;  // the reader's own tests cover files it refuses
    }
    const std::function<void(TvdDXFEntity*)> Visit = [&](TvdDXFEntity* E) {
      if (auto* H = EntityAs<TvdDXFHatch>(E)) {
        ++Hatches;
        for (const auto& P : H->PatternLines()) {
          EXPECT_GE(P.X, H->FBox.Left() - 1e-3 * (1 + std::fabs(H->FBox.Left()))) << Path;
          EXPECT_LE(P.X, H->FBox.Right() + 1e-3 * (1 + std::fabs(H->FBox.Right()))) << Path;
          EXPECT_GE(P.Y, H->FBox.Bottom() - 1e-3 * (1 + std::fabs(H->FBox.Bottom()))) << Path;
          EXPECT_LE(P.Y, H->FBox.Top() + 1e-3 * (1 + std::fabs(H->FBox.Top()))) << Path;
        }
        for (const auto& Poly : H->FPaths)
          for (const auto& R : Poly) EXPECT_EQ(R.Type == hetArc || R.Type == hetEllipticArc, false) << Path;
      }
      for (int I = 0; I < E->Count(); ++I) Visit(E->GetEntity(I));
    };
    Visit(C->GetSection(1));
    Visit(C->GetSection(2));
  }
  EXPECT_GT(Hatches, 10);
}

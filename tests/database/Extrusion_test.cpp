// The geometry records: boxes, the arbitrary-axis transform, 32-bit points, the line scanner's
// terminator rules on a table of cases, and the string helpers.
#include "database/Extrusion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace {

// Arguments run Left, Top, Right, Bottom, with Top stored in TopLeft.Y and Bottom in
// BottomRight.Y; the Z range defaults to 0..0. For example, Box(0, 10, 10, 0) gives the corners
// (0, 10, 0) and (10, 0, 0).
TBox3F Box(float Left, float Top, float Right, float Bottom, float MinZ = 0, float MaxZ = 0) {
  return TBox3F{{Left, Top, MinZ}, {Right, Bottom, MaxZ}};
}

// Each axis is compared on its own against the same absolute tolerance, so a failure names the
// component that is off.
void ExpectNear(const TPoint3F& Actual, const TPoint3F& Expected, double Tolerance = 1e-6) {
  EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
  EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
  EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance);
}

TEST(BoxTest, EmptyBoxHasItsBitPatternsAndAccumulatesExactly) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(EmptyBox3F.TopLeft.X), 0x60AD78ECu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(EmptyBox3F.TopLeft.Y), 0xE0AD78ECu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(EmptyBox3F.TopLeft.Z), 0x60AD78ECu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(EmptyBox3F.BottomRight.X), 0xE0AD78ECu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(EmptyBox3F.BottomRight.Y), 0x60AD78ECu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(EmptyBox3F.BottomRight.Z), 0xE0AD78ECu);
  EXPECT_FALSE(IsValidBox(EmptyBox3F));

  // The first ExtendBox makes every bound equal to the point, so the empty box's stored values
  // never survive. (-4, 7.5, -1) then lowers Left and MinZ and raises Top; (0, -3, 9) lowers
  // Bottom and raises MaxZ. Right stays at 1.
  TBox3F B = EmptyBox3F;
  ExtendBox(B, MakePoint3F(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(B, Box(1, 2, 1, 2, 3, 3));
  EXPECT_TRUE(IsValidBox(B));

  ExtendBox(B, MakePoint3F(-4, 7.5, -1));
  ExtendBox(B, MakePoint3F(0, -3, 9));
  EXPECT_EQ(B, Box(-4, 7.5, 1, -3, -1, 9));
}

// A box with Left > Right or Bottom > Top is invalid, and UnionBox leaves the target untouched for
// it. A single-point box still counts as valid and widens Start.
TEST(BoxTest, UnionSkipsInvalidBoxesOnly) {
  const TBox3F Start = Box(0, 10, 10, 0, 0, 1);
  struct Case {
    const char* What;
    TBox3F Other;
    TBox3F Expected;
  } Cases[] = {
      {"empty box", EmptyBox3F, Start},
      {"left beyond right", Box(1, 20, 0, -5), Start},
      {"bottom above top", Box(-5, 0, 20, 1), Start},
      {"single point outside", Box(12, 15, 12, 15, 4, 4), Box(0, 15, 12, 0, 0, 4)},
      {"box straddling", Box(-2, 3, 4, -1, -7, 0), Box(-2, 10, 10, -1, -7, 1)},
  };
  for (const Case& C : Cases) {
    // Each case starts from a fresh copy of Start, so earlier cases do not leak into later ones.
    TBox3F B = Start;
    UnionBox(B, C.Other);
    EXPECT_EQ(B, C.Expected) << C.What;
  }
}

TEST(BoxTest, EdgesOffsetsAndRectangles) {
  TBox3F B = Box(0, 1, 2, 0, -3, 4);
  SetBoxRect(B, 10, 20, 30, 5);
  EXPECT_EQ(B, Box(10, 20, 30, 5, -3, 4));  // Z untouched
  // OffsetBox moves both corners. Top 20 - 2 = 18, Bottom 5 - 2 = 3, and Z goes from -3..4 to
  // -2.5..4.5.
  OffsetBox(B, 1, -2, 0.5);
  EXPECT_EQ(B, Box(11, 18, 31, 3, -2.5, 4.5));

  TRect R{5, 5, 5, 5};
  ExtendRect(R, TPoint{2, 9});
  ExtendRect(R, TPoint{7, 1});
  // In TRect the second field holds the smaller Y (1) and the fourth the larger (9), the opposite
  // of the Y order in the Box helper.
  EXPECT_EQ(R, (TRect{2, 1, 7, 9}));
}

TEST(BoxTest, RotationAboutZ) {
  TBox3F B = Box(0, 1, 2, 0, -1, 1);
  RotateBox(B, 0);
  EXPECT_EQ(B, Box(0, 1, 2, 0, -1, 1));

  // RotateBox turns the corners counterclockwise by degrees about Z and keeps their bounding box.
  // The corners (0,0), (2,0), (0,1), (2,1) go to (0,0), (0,2), (-1,0), (-1,2), which gives X -1..0
  // and Y 0..2.
  RotateBox(B, 90);
  EXPECT_NEAR(B.Left(), -1, 1e-6);
  EXPECT_NEAR(B.Right(), 0, 1e-6);
  EXPECT_NEAR(B.Bottom(), 0, 1e-6);
  EXPECT_NEAR(B.Top(), 2, 1e-6);
  EXPECT_EQ(B.MinZ(), -1);
  EXPECT_EQ(B.MaxZ(), 1);

  ExpectNear(RotatePoint(MakePoint3F(1, 0, 5), 90), MakePoint3F(0, 1, 5));
  // A negative angle turns clockwise: (1, 1) at -45 degrees lands on the X axis at its length √2.
  ExpectNear(RotatePoint(MakePoint3F(1, 1, 0), -45), MakePoint3F(std::sqrt(2.0), 0, 0));
}

TEST(BoxTest, ExtrusionIsAnyDepartureFromUp) {
  struct Case {
    TPoint3F N;
    bool Extruded;
  } Cases[] = {
      {{0, 0, 1}, false},     {{-0.0f, 0, 1}, false},     {{0, 0, -1}, true},
      {{1e-30f, 0, 1}, true}, {{0, 0, 0.9999999f}, true}, {{0, 0, 0}, true},
  };
  // Any normal not equal to (0, 0, 1) counts as extruded, with no tolerance. -0.0 compares equal
  // to 0, while 1e-30, 0.9999999 and the zero vector all count.
  for (const Case& C : Cases) EXPECT_EQ(IsExtruded(C.N), C.Extruded) << C.N.X << " " << C.N.Y << " " << C.N.Z;
}

TEST(ArbitraryAxisTest, KnownDirections) {
  struct Case {
    const char* What;
    TPoint3F N, Ocs, Wcs;
  } Cases[] = {
      {"straight up", {0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
      {"straight down mirrors X", {0, 0, -1}, {-1, 2, -3}, {1, 2, 3}},
      {"along X", {1, 0, 0}, {1, 2, 3}, {3, 1, 2}},
      {"along Y", {0, 1, 0}, {1, 2, 3}, {-1, 3, 2}},
      {"unnormalised down", {0, 0, -5}, {-1, 2, -3}, {1, 2, 3}},
  };
  // Each case checks both directions: Wcs maps to Ocs, and Ocs maps back to Wcs. The case (0, 0,
  // -5) gives the same result as (0, 0, -1), so only the normal's direction matters.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TPoint3F P = C.Wcs;
    WCSToOCS(P, C.N);
    ExpectNear(P, C.Ocs);
    P = C.Ocs;
    OCSToWCS(P, C.N);
    ExpectNear(P, C.Wcs);
  }
}

TEST(ArbitraryAxisTest, AuxiliaryAxisSwitchesAtOneSixtyFourth) {
  // The image of world X in the object system: its first component is Ax.X, which is nearly 1
  // when Y is the auxiliary axis and exactly 0 when Z is.
  TPoint3F P = MakePoint3F(1, 0, 0);
  // With N = (0.01, 0, 1) the auxiliary axis is Y, and Ax = Y × N = (Nz, 0, -Nx) normalised. Its
  // first component, 1/√1.0001, is where world X lands in OCS X.
  WCSToOCS(P, MakePoint3F(0.01f, 0, 1));
  EXPECT_NEAR(P.X, 1 / std::sqrt(1 + 0.01 * 0.01), 1e-6);

  P = MakePoint3F(1, 0, 0);
  // At 0.02 the auxiliary axis is Z, and Ax = Z × N = (-Ny, Nx, 0) = (0, 0.02, 0), which
  // normalises to (0, 1, 0). World X then has no OCS X part, and its OCS Y is Ay.X = -Nz/|N|.
  WCSToOCS(P, MakePoint3F(0.02f, 0, 1));
  EXPECT_EQ(P.X, 0);
  EXPECT_NEAR(P.Y, -1 / std::sqrt(1 + 0.02 * 0.02), 1e-6);

  // Just below and at the threshold, on Y.
  P = MakePoint3F(1, 0, 0);
  // The switch is inclusive at 1/64 = 0.015625: 0.015624 still uses Y.
  WCSToOCS(P, MakePoint3F(0, 0.015624f, 1));
  EXPECT_NEAR(P.X, 1, 1e-6);
  P = MakePoint3F(1, 0, 0);
  WCSToOCS(P, MakePoint3F(0, 0.015625f, 1));
  EXPECT_NEAR(P.X, -1, 1e-6);  // Ax = (-N.Y, 0, 0) normalised: Z is the auxiliary axis now
  P = MakePoint3F(0, 1, 0);
  WCSToOCS(P, MakePoint3F(0, 0.015625f, 1));
  EXPECT_NEAR(P.X, 0, 1e-7);
}

TEST(ArbitraryAxisTest, RoundTripKeepsPointsAndLengths) {
  const TPoint3F Normals[] = {
      {0.01f, 0, 1}, {0.02f, 0, 1},      {0.3f, -0.4f, 0.866f}, {-1, 0, 0}, {0.577f, 0.577f, 0.577f},
      {0, 0, -1},    {1e-3f, -1e-3f, -1}};
  // OCSToWCS must be a pure rotation, so lengths are kept. The tolerance grows with 1 + Len so
  // that the 1e4 component gets a proportional bound. The normals include both sides of the 1/64
  // switch, unnormalised ones and ones pointing down.
  const TPoint3F Points[] = {{1, 2, 3}, {-250.5f, 1e4f, 0.125f}, {0, 0, 0}};
  for (const TPoint3F& N : Normals)
    for (const TPoint3F& Q : Points) {
      TPoint3F P = Q;
      OCSToWCS(P, N);
      const double Len = std::hypot(Q.X, Q.Y, Q.Z);
      EXPECT_NEAR(std::hypot(P.X, P.Y, P.Z), Len, 1e-6 * (1 + Len));
      WCSToOCS(P, N);
      ExpectNear(P, Q, 2e-6 * (1 + Len));
    }
}

TEST(ArbitraryAxisTest, ZeroDirectionIsAnInvalidOperation) {
  TPoint3F P = MakePoint3F(1, 2, 3);
  // A zero or infinite direction makes NormalizeVector throw EInvalidOp, and both transforms let
  // that exception through. (3, 0, -4) has length 5, so it normalises to (0.6, 0, -0.8).
  EXPECT_THROW(NormalizeVector(MakePoint3F(0, 0, 0)), EInvalidOp);
  EXPECT_THROW(WCSToOCS(P, MakePoint3F(0, 0, 0)), EInvalidOp);
  EXPECT_THROW(OCSToWCS(P, MakePoint3F(0, 0, 0)), EInvalidOp);
  EXPECT_THROW(NormalizeVector(MakePoint3F(INFINITY, 0, 0)), EInvalidOp);
  ExpectNear(NormalizeVector(MakePoint3F(3, 0, -4)), MakePoint3F(0.6, 0, -0.8));
  EXPECT_EQ(CrossProduct(MakePoint3F(1, 0, 0), MakePoint3F(0, 1, 0)), MakePoint3F(0, 0, 1));
}

TEST(PointTest, WideValuesAreRoundedTo32Bits) {
  const double V = 0.1;
  // The constructors round wider floating inputs to float. 0.1 as a double becomes 0.1f, 1e-50L
  // underflows to 0, and MakePoint2F sets Z to 0.
  EXPECT_EQ(MakePoint3F(V, V, V).X, 0.1f);
  EXPECT_EQ(MakePoint2F(1e-50L, 3.0L), MakePoint3F(0.0f, 3.0f, 0.0f));
  EXPECT_EQ(MakePoint3F(1, 2.5, 3.0L), MakePoint3F(1.0f, 2.5f, 3.0f));
  EXPECT_NEAR(static_cast<double>(DegToRad(180)), M_PI, 1e-15);
}

TEST(PointTest, SetPointListReplacesTheContents) {
  std::vector<TPoint3F> List{{9, 9, 9}};
  const TPoint3F Points[] = {{1, 2, 3}, {4, 5, 6}};
  // The earlier {9, 9, 9} is dropped, so SetPointList replaces the list rather than appending to
  // it.
  SetPointList(Points, List);
  EXPECT_EQ(List, (std::vector<TPoint3F>{{1, 2, 3}, {4, 5, 6}}));
}

// Every line the scanner returns, and where it leaves the position after each.
struct ScanCase {
  const char* What;
  std::string Text;
  std::vector<std::string> Lines;
  // Positions[I] is the byte offset of Pos after the I-th call.
  std::vector<std::size_t> Positions;
};

// "10\r\n20\n" stops just past each LF, at 4 and then 7. After a lone CR the scanner skips to the
// next LF and drops "b" in "a\rb\nc". With no later LF it runs to End, offset 4 in "a\rbc".
const ScanCase ScanCases[] = {
    {"CR LF and LF", "10\r\n20\n", {"10", "20"}, {4, 7}},
    {"no terminator", "1", {"1"}, {1}},
    {"empty lines", "\n\n", {"", ""}, {1, 2}},
    {"lone CR skips to the next LF", "a\rb\nc", {"a", "c"}, {4, 5}},
    {"CR at the end", "a\r", {"a"}, {2}},
    {"CR without a later LF", "a\rbc", {"a"}, {4}},
    {"LF CR LF", "x\n\r\ny", {"x", "", "y"}, {2, 4, 5}},
};

TEST(ScanLineTest, TerminatorRules) {
  for (const ScanCase& C : ScanCases) {
    SCOPED_TRACE(C.What);
    // Exactly sized heap copy: any read past End shows up under the address sanitizer.
    std::vector<char> Bytes(C.Text.begin(), C.Text.end());
    const char* Base = Bytes.data();
    const char* End = Base + Bytes.size();
    const char* Pos = Base;
    // Starting S as "junk" shows that ReadLine replaces the string rather than appending to it.
    std::string S = "junk";
    for (std::size_t I = 0; I < C.Lines.size(); ++I) {
      ReadLine(S, Pos, End);
      EXPECT_EQ(S, C.Lines[I]);
      EXPECT_EQ(static_cast<std::size_t>(Pos - Base), C.Positions[I]);
    }
    EXPECT_EQ(Pos, End);
    // At End, ScanLine returns 0 and leaves Pos where it is.
    EXPECT_EQ(ScanLine(Pos, End), 0u);
    EXPECT_EQ(Pos, End);

    std::size_t Index = 0;
    for (std::size_t I = 0; I < C.Lines.size(); ++I) {
      // The index overload must agree with the pointer one. It returns the line length without
      // terminators, and moves Index past them.
      EXPECT_EQ(ScanLine(C.Text, Index, C.Text.size()), C.Lines[I].size());
      EXPECT_EQ(Index, C.Positions[I]);
    }
  }
}

TEST(ScanLineTest, StopsAtEndEvenInsideALine) {
  const std::string Text = "abcdef\n";
  const char* Pos = Text.data();
  // End cuts a line short: "abcdef\n" bounded at offset 3 yields 3 characters and leaves Pos at 3.
  EXPECT_EQ(ScanLine(Pos, Text.data() + 3), 3u);
  EXPECT_EQ(Pos, Text.data() + 3);
  const char* Past = Text.data() + 5;
  EXPECT_EQ(ScanLine(Past, Text.data() + 3), 0u);  // already past End: nothing, Pos kept
  EXPECT_EQ(Past, Text.data() + 5);

  std::size_t Index = 2;
  std::string S;
  ReadLine(S, Text, Index, 100);  // End beyond the text is held to its size
  EXPECT_EQ(S, "cdef");
  // Reading from index 2 gives "cdef"; Index 7 lies past the LF.
  EXPECT_EQ(Index, 7u);
}

TEST(StringTest, SetLengthFastKeepsItsBuffer) {
  std::string S;
  // The first growth to 100 leaves capacity of at least 116. Later lengths, down to 0 and back up
  // to 100, reuse that buffer and put a NUL at position N.
  SetLengthFast(S, 100);
  EXPECT_EQ(S.size(), 100u);
  EXPECT_GE(S.capacity(), 116u);
  const char* Buffer = S.data();
  for (std::size_t N : {3u, 0u, 99u, 100u}) {
    SetLengthFast(S, N);
    EXPECT_EQ(S.size(), N);
    EXPECT_EQ(S.data(), Buffer);
    EXPECT_EQ(S.c_str()[N], '\0');
  }
}

TEST(StringTest, ReplaceAll) {
  struct Case {
    std::string S, Sub, Repl, Expected;
  } Cases[] = {
      {"a%%c%%cb", "%%c", "\xD8",
       "a\xD8\xD8"
       "b"},
      {"aXXb", "X", "", "ab"},
      {"no match", "zz", "y", "no match"},
      // Deleting can join a new occurrence in front of the edit; it is replaced too.
      {"aabb", "ab", "", ""},
      {"aaabbb", "ab", "", ""},
      {"xaby", "ab", "b", "xby"},
      // A replacement holding the searched text is replaced once, not for ever.
      {"abc", "b", "bb", "abbc"},
      {"text", "", "y", "text"},
  };
  for (const Case& C : Cases) {
    std::string S = C.S;
    // "aabb" loses "ab" at 1 and leaves "ab", which is removed in turn, giving "". An empty Sub
    // leaves the text as it was, with no endless loop.
    ReplaceAll(S, C.Sub, C.Repl);
    EXPECT_EQ(S, C.Expected) << C.S << " / " << C.Sub;
  }
}

}  // namespace

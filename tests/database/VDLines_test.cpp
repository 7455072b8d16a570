// Line type patterns and the dash generators on lines, sides and curves, and the patterns of every corpus
// DXF file against the records the independent reader counted.
#include "database/VDLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/RecordingCanvas.h"
#include "support/TestData.h"

namespace {

// Goes through AddTick, so signs are handled as they are in files, and then sets the scale.
TvdLines Pattern(std::initializer_list<float> Ticks, double Scale = 1.0) {
  TvdLines L;
  for (float T : Ticks) L.AddTick(T);
  L.FScale = Scale;
  return L;
}

// Keeps only X, for segments laid along the X axis.
std::vector<double> Xs(const std::vector<TPoint3F>& Points) {
  std::vector<double> R;
  for (const TPoint3F& P : Points) R.push_back(P.X);
  return R;
}

// The size check is an ASSERT, so on a count mismatch the helper returns before indexing past the
// shorter vector.
void ExpectPoints(const std::vector<TPoint3F>& Actual, const std::vector<TPoint3F>& Expected) {
  ASSERT_EQ(Actual.size(), Expected.size());
  for (std::size_t I = 0; I < Actual.size(); ++I) {
    EXPECT_NEAR(Actual[I].X, Expected[I].X, 1e-5) << "point " << I;
    EXPECT_NEAR(Actual[I].Y, Expected[I].Y, 1e-5) << "point " << I;
    EXPECT_NEAR(Actual[I].Z, Expected[I].Z, 1e-5) << "point " << I;
  }
}

// Line emits a start and end point for each dash. After whole patterns, half of what is left is
// added to each end's half dash. With 1,1 over 2.5, one pattern leaves 0.5, so the ends are 0.5 +
// 0.25 = 0.75. Over 10, with five patterns, nothing is left and the ends are 0.5. With three
// elements, the roles alternate over repeats: dash 2, gap 1, dot, gap 2, dash 1, gap 0. Over 7
// this gives ends of 1.5.
TEST(LinePatternTest, DashesAreCentredOnTheSegment) {
  struct Case {
    const char* What;
    std::vector<float> Ticks;
    double Scale;
    double Length;
    std::vector<double> X;
  } Cases[] = {
      {"half dashes at both ends", {1, -1}, 1, 10, {0, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10}},
      {"whole dashes at both ends", {1, 1}, 1, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"shorter than a pattern", {1, 1}, 1, 1.5, {0, 1.5}},
      {"one pattern and a bit", {1, 1}, 1, 2.5, {0, 0.75, 1.75, 2.5}},
      {"uneven dash and gap", {0.5, -0.25}, 1, 3, {0, 0.25, 0.5, 1, 1.25, 1.75, 2, 2.5, 2.75, 3}},
      {"dots", {0, -0.25}, 1, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}},
      {"dots at scale 2", {0, 0.25}, 2, 2, {0, 0, 0.5, 0.5, 1, 1, 1.5, 1.5, 2, 2}},
      {"dots on a short segment", {0, 0.25}, 1, 0.3, {0, 0, 0.3, 0.3}},
      {"three elements", {2, 1, 0}, 1, 7, {0, 1.5, 2.5, 2.5, 4.5, 5.5, 5.5, 7}},
      {"zero length: a dot", {1, 1}, 1, 0, {0, 0}},
      {"beyond 1000 patterns: solid", {1, 1}, 1, 10000, {0, 10000}},
      {"exactly 1000 patterns: dashed", {1, 1}, 1, 2000, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TvdLines L;
    for (float T : C.Ticks) L.AddTick(T);
    L.FScale = C.Scale;
    std::vector<TPoint3F> Out;
    L.Line(MakePoint3F(0, 0, 0), MakePoint3F(C.Length, 0, 0), Out);
    // 1000 patterns give 1001 dashes, just as 5 patterns over 10 give 6, hence 2002 points.
    if (C.X.empty()) {
      EXPECT_EQ(Out.size(), 2002u);
      continue;
    }
    const std::vector<double> X = Xs(Out);
    ASSERT_EQ(X.size(), C.X.size());
    for (std::size_t I = 0; I < X.size(); ++I) EXPECT_NEAR(X[I], C.X[I], 1e-5) << "point " << I;
  }
}

TEST(LinePatternTest, FollowsTheSegmentInSpace) {
  TvdLines L = Pattern({1, 1});
  std::vector<TPoint3F> Out;
  // Length is sqrt(3² + 4²) = 5. Two patterns of 2 leave 1, so the end dashes are 1 and each unit
  // along the segment moves Y by 0.6 and Z by 0.8.
  L.Line(MakePoint3F(1, 1, 1), MakePoint3F(1, 4, 5), Out);  // length 5
  ExpectPoints(Out,
               {{1, 1, 1}, {1, 1.6f, 1.8f}, {1, 2.2f, 2.6f}, {1, 2.8f, 3.4f}, {1, 3.4f, 4.2f}, {1, 4, 5}});
  // Here this is 1 + 1 at scale 1.
  EXPECT_FLOAT_EQ(L.FPatternLength, 2);
}

TEST(LinePatternTest, UnusableLengthsDrawSolidInsteadOfLooping) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* What;
    TvdLines L;
  } Cases[] = {
      {"scale 0", Pattern({1, 1}, 0)},
      {"negative scale", Pattern({1, 1}, -1)},
      {"NaN element", Pattern({1, NaN})},
      {"all zero, not normalised", Pattern({0, 0})},
  };
  for (Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<TPoint3F> Out;
    C.L.Line(MakePoint3F(0, 0, 0), MakePoint3F(3, 0, 0), Out);
    EXPECT_EQ(Xs(Out), (std::vector<double>{0, 3}));
    std::vector<TPoint3F> Chain{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}};
    Out.clear();
    C.L.Curve(Chain, Out, false);
    // On the chain, Curve emits each side whole as its own start–end pair, so the corner appears
    // twice.
    ExpectPoints(Out, {{0, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 3, 0}});
  }
}

TEST(PatternTest, TicksNormalizeAndSolidity) {
  TvdLines L;
  EXPECT_TRUE(L.IsSolid());
  EXPECT_EQ(L.FScale, 1.0);
  // A single element still counts as solid. The stored tick holds the magnitude 0.5, not the sign.
  L.AddTick(-0.5f);
  EXPECT_TRUE(L.IsSolid());
  L.AddTick(0);
  EXPECT_FALSE(L.IsSolid());
  EXPECT_EQ(L.FTicks, (std::vector<float>{0.5f, 0}));
  L.Normalize();
  EXPECT_FALSE(L.IsSolid());

  // Normalize drops a list of zeros, -0.0 included, and the empty list is solid.
  TvdLines Zero = Pattern({0, -0.0f, 0});
  Zero.Normalize();
  EXPECT_TRUE(Zero.IsSolid());
  EXPECT_TRUE(Zero.FTicks.empty());
}

TEST(PatternTest, CallersMistakesRaiseListErrors) {
  using Call = void (*)(TvdLines&, std::vector<TPoint3F>&);
  struct Case {
    const char* Name;
    Call Run;
  } Cases[] = {
      {"Line",
       [](TvdLines& L, std::vector<TPoint3F>& Out) {
         L.Line({0, 0, 0}, {1, 0, 0}, Out);
       }},
      {"Poly",
       [](TvdLines& L, std::vector<TPoint3F>& Out) {
         std::vector<TPoint3F> In{{0, 0, 0}, {1, 0, 0}};
         L.Poly(In, Out, false);
       }},
      {"Curve",
       [](TvdLines& L, std::vector<TPoint3F>& Out) {
         std::vector<TPoint3F> In{{0, 0, 0}, {1, 0, 0}};
         L.Curve(In, Out, false);
       }},
  };
  // L and Out are taken by value so that every run starts fresh. The result is the EListError
  // text, or "no error".
  auto Message = [](Call Run, TvdLines L, std::vector<TPoint3F> Out) -> std::string {
    try {
      Run(L, Out);
    } catch (const EListError& E) {
      return E.what();
    }
    return "no error";
  };
  for (const Case& C : Cases) {
    const std::string Prefix = std::string("TvdLines.") + C.Name;
    EXPECT_EQ(Message(C.Run, Pattern({1}), {}), Prefix + ": FTicks.Count <= 1");
    // With both mistakes present, the tick count is reported, so that check comes first.
    EXPECT_EQ(Message(C.Run, Pattern({1}), {{0, 0, 0}}), Prefix + ": FTicks.Count <= 1");
    // The output vector must be empty on entry.
    EXPECT_EQ(Message(C.Run, Pattern({1, 1}), {{0, 0, 0}}), Prefix + ": DottedSingPts.Count > 0");
    EXPECT_EQ(Message(C.Run, Pattern({1, 1}), {}), "no error");
  }
}

TEST(PolyPatternTest, EachSideIsDashedOnItsOwn) {
  TvdLines L = Pattern({1, 1});
  std::vector<TPoint3F> Triangle{{0, 0, 0}, {4, 0, 0}, {4, 3, 0}};
  std::vector<TPoint3F> Out;
  // Closing appends a copy of the first vertex to the caller's own vector; each side is then
  // dashed from its own start.
  L.Poly(Triangle, Out, true);
  EXPECT_EQ(Triangle.size(), 4u);
  EXPECT_EQ(Triangle.back(), Triangle.front());
  // Side 4 is two whole patterns: end dashes of 0.5; sides 3 and 5 leave one unit over: end dashes of 1.
  ExpectPoints(Out, {{0, 0, 0},
                     {0.5f, 0, 0},
                     {1.5f, 0, 0},
                     {2.5f, 0, 0},
                     {3.5f, 0, 0},
                     {4, 0, 0},  // side 1
                     {4, 0, 0},
                     {4, 1, 0},
                     {4, 2, 0},
                     {4, 3, 0},  // side 2
                     {4, 3, 0},
                     {3.2f, 2.4f, 0},
                     {2.4f, 1.8f, 0},
                     {1.6f, 1.2f, 0},
                     {0.8f, 0.6f, 0},
                     {0, 0, 0}});
}

TEST(PolyPatternTest, RepeatedVerticesAreSkippedButNotTheFirst) {
  TvdLines L = Pattern({1, 1});
  std::vector<TPoint3F> Chain{{0, 0, 0}, {0, 0, 0}, {1.5f, 0, 0}, {1.5f, 0, 0}, {3, 0, 0}};
  std::vector<TPoint3F> Out;
  L.Poly(Chain, Out, false);
  // The first pair is the zero-length first side, drawn as a dot. The repeat at 1.5 adds nothing.
  // Each 1.5 side is shorter than the pattern of 2 and drawn solid.
  EXPECT_EQ(Xs(Out), (std::vector<double>{0, 0, 0, 1.5, 1.5, 3}));
}

TEST(CurvePatternTest, PatternRunsOnAcrossVertices) {
  TvdLines L = Pattern({1, 1});
  std::vector<TPoint3F> Chain{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  std::vector<TPoint3F> Out;
  // Dashed as one path of 20 units: 10 whole patterns give end half dashes of 0.5, as on a single
  // segment.
  L.Curve(Chain, Out, false);
  std::vector<TPoint3F> Expected{{0, 0, 0}};
  for (int I = 0; I < 10; ++I) Expected.push_back(MakePoint3F(I + 0.5, 0, 0));
  Expected.push_back({10, 0, 0});  // the dash from 9.5 is split at the corner
  Expected.push_back({10, 0, 0});
  for (int I = 0; I < 10; ++I) Expected.push_back(MakePoint3F(10, I + 0.5, 0));
  Expected.push_back({10, 10, 0});
  Expected.push_back({10, 10, 0});  // unpaired
  ExpectPoints(Out, Expected);
  // 25 is odd, so the last point has no partner; DrawDashes ignores such a point.
  EXPECT_EQ(Out.size(), 25u);
}

TEST(CurvePatternTest, DotsAcrossACorner) {
  TvdLines L = Pattern({0, 0.5f});
  std::vector<TPoint3F> Chain{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  std::vector<TPoint3F> Out;
  // Over a length of 2, a pattern of 0.5 puts dots at every 0.5. The dot that falls on the corner
  // is emitted once.
  L.Curve(Chain, Out, false);
  ExpectPoints(Out, {{0, 0, 0},
                     {0, 0, 0},
                     {0.5f, 0, 0},
                     {0.5f, 0, 0},
                     {1, 0, 0},
                     {1, 0, 0},
                     {1, 0.5f, 0},
                     {1, 0.5f, 0},
                     {1, 1, 0},
                     {1, 1, 0}});
}

TEST(CurvePatternTest, DegenerateAndClosedChains) {
  TvdLines L = Pattern({1, 1});
  std::vector<TPoint3F> Out;

  std::vector<TPoint3F> Same(5, TPoint3F{2, 3, 4});
  L.Curve(Same, Out, true);
  ExpectPoints(Out, {{2, 3, 4}, {2, 3, 4}});
  // Curve removes the repeats from the caller's vector, leaving one point, which is drawn as a
  // dot.
  EXPECT_EQ(Same.size(), 1u);

  // A closed square of side 2 (total 8): the dashes run round and the start comes back.
  std::vector<TPoint3F> Square{{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  Out.clear();
  // The total of 8 holds four whole patterns, so the ends are half dashes of 0.5. Dashes crossing
  // a corner are split into two pairs, and the final point is left unpaired.
  L.Curve(Square, Out, true);
  EXPECT_EQ(Square.size(), 5u);  // the repeat gone, the start appended
  EXPECT_EQ(Square.back(), Square.front());
  ExpectPoints(Out, {{0, 0, 0},
                     {0.5f, 0, 0},
                     {1.5f, 0, 0},
                     {2, 0, 0},
                     {2, 0, 0},
                     {2, 0.5f, 0},
                     {2, 1.5f, 0},
                     {2, 2, 0},
                     {2, 2, 0},
                     {1.5f, 2, 0},
                     {0.5f, 2, 0},
                     {0, 2, 0},
                     {0, 2, 0},
                     {0, 1.5f, 0},
                     {0, 0.5f, 0},
                     {0, 0, 0},
                     {0, 0, 0}});

  std::vector<TPoint3F> Empty;
  Out.clear();
  // An empty chain gives no output and raises no error.
  L.Curve(Empty, Out, true);
  EXPECT_TRUE(Out.empty());
}

TEST(DrawDashesTest, PairsBecomeTwoPointPolylines) {
  struct Case {
    const char* What;
    std::vector<TPoint> In;
    std::vector<TPoint> Drawn;  // empty: no call at all
  } Cases[] = {
      {"a dot repeated is drawn once, one pixel tall",
       {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {8, 5}, {9, 5}},
       {{5, 5}, {5, 6}, {8, 5}, {9, 5}}},
      {"a dash between equal dots clears the memory",
       {{5, 5}, {5, 5}, {1, 1}, {2, 2}, {5, 5}, {5, 5}},
       {{5, 5}, {5, 6}, {1, 1}, {2, 2}, {5, 5}, {5, 6}}},
      {"unpaired last point ignored", {{0, 0}, {3, 0}, {7, 7}}, {{0, 0}, {3, 0}}},
      {"one point", {{1, 1}}, {}},
      {"nothing", {}, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TRecordingCanvas Canvas;
    // All pairs go into a single PolyPolyline call. A dot becomes a one-pixel-tall segment, and a
    // run of equal dots is drawn once.
    DrawDashes(&Canvas, C.In);
    if (C.Drawn.empty()) {
      EXPECT_TRUE(Canvas.Records().empty());
      continue;
    }
    ASSERT_EQ(Canvas.Records().size(), 1u);
    const TCanvasRecord& R = Canvas.Records()[0];
    EXPECT_EQ(R.Kind, TCanvasCall::PolyPolyline);
    EXPECT_EQ(R.Points, C.Drawn);
    // One count of 2 for each drawn pair.
    EXPECT_EQ(R.Counts, std::vector<int>(C.Drawn.size() / 2, 2));
  }
  const std::vector<TPoint> Some{{0, 0}, {1, 1}};
  // The test passes only if both functions return without drawing when the canvas is null.
  DrawDashes(nullptr, Some);
  DrawPolyline(nullptr, Some);
}

TEST(DrawPolylineTest, RepeatedPointsAreDropped) {
  TRecordingCanvas Canvas;
  const std::vector<TPoint> In{{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 3}, {0, 0}};
  // Only consecutive repeats are dropped; the closing (0,0) follows (4,3) and stays.
  DrawPolyline(&Canvas, In);
  ASSERT_EQ(Canvas.Records().size(), 1u);
  EXPECT_EQ(Canvas.Records()[0].Kind, TCanvasCall::Polyline);
  EXPECT_EQ(Canvas.Records()[0].Points, (std::vector<TPoint>{{0, 0}, {4, 0}, {4, 3}, {0, 0}}));
}

// Strips spaces and tabs at both ends of a group line; a blank line gives an empty string.
std::string Trimmed(const std::string& S) {
  const auto B = S.find_first_not_of(" \t");
  if (B == std::string::npos) return "";
  return S.substr(B, S.find_last_not_of(" \t") - B + 1);
}

// Gaps are negative in the files. Line types with an embedded text or shape give the gap around it
// in two parts; read by position alone, every later dash would become a gap.
TEST(PatternTest, SignsDecideDashesAndGaps) {
  struct Case {
    const char* What;
    std::vector<float> Given;
    std::vector<float> Ticks;
  } Cases[] = {
      {"gap split around a text",
       {1, -1, 1.5f, -0.4f, -3.2f, 1.5f, -1, 4, -1, 3},
       {1, 1, 1.5f, 3.6f, 1.5f, 1, 4, 1, 3}},
      {"dashes in a row", {0.5f, 0.25f, -0.25f, 1, 0, -0.5f}, {0.75f, 0.25f, 1, 0.5f}},
      {"no signs at all: by position", {1, 1, 0.5f, 0.5f}, {1, 1, 0.5f, 0.5f}},
  };
  // Signs decide the roles. Neighbouring gaps merge (0.4 + 3.2 = 3.6), and so do neighbouring
  // dashes (0.5 + 0.25 = 0.75, and 1 + 0 = 1). Without any negative sign, elements alternate by
  // position.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TvdLines L;
    for (float T : C.Given) L.AddTick(T);
    ASSERT_EQ(L.FTicks.size(), C.Ticks.size());
    for (std::size_t I = 0; I < C.Ticks.size(); ++I) EXPECT_NEAR(L.FTicks[I], C.Ticks[I], 1e-6) << I;
  }
  // Drawn over 12 units: half dashes of 1.7 at the ends, and the 1.5 after the split gap is a dash.
  TvdLines L = Pattern({1, -1, 1.5f, -0.4f, -3.2f, 1.5f, -1});
  std::vector<TPoint3F> Out;
  L.Line(MakePoint3F(0, 0, 0), MakePoint3F(12, 0, 0), Out);
  const std::vector<double> X = Xs(Out);
  // The ticks 1,1,1.5,3.6,1.5,1 make 9.6. Over 12 this leaves 2.4, so each end dash is 0.5 + 1.2 =
  // 1.7. From there: gap 1 to 2.7, dash to 4.2, gap 3.6 to 7.8, dash to 9.3, gap to 10.3.
  const std::vector<double> Expected = {0, 1.7, 2.7, 4.2, 7.8, 9.3, 10.3, 12};
  ASSERT_EQ(X.size(), Expected.size());
  for (std::size_t I = 0; I < X.size(); ++I) EXPECT_NEAR(X[I], Expected[I], 1e-5) << I;
}

// Third-party line types: the file states each pattern's total length (group 40) beside its
// elements (group 49); the scanner must find every record the independent reader counted, and a
// dashed segment must start and end on the segment and move forward only.
TEST(CorpusLineTypesTest, PatternsOfRealDrawings) {
  REQUIRE_CORPUS();
  int Checked = 0;
  int Disagreeing = 0;
  for (const std::string& Path : testdata::CorpusFiles("dxf")) {
    const std::string Name = std::filesystem::path(Path).filename().string();
    SCOPED_TRACE(Name);
    const std::string Text = testdata::ReadFile(Path);
    const char* Pos = Text.data();
    const char* End = Pos + Text.size();
    std::string Code, Value, Section, Table;
    // WantSection and WantTable mean that the next group 2 names the section or the table just
    // opened.
    bool WantSection = false, WantTable = false, InRecord = false;
    int Records = 0;
    TvdLines L;
    double Total = 0;
    // What the file's signs call drawn and gap, and whether it starts with a drawn element.
    double Drawn = 0, Gaps = 0;
    bool FirstDrawn = true, First = true;

    // Runs at every group 0 and at the end of the file, checking the LTYPE record just read, if
    // any.
    auto Finish = [&] {
      if (!InRecord) return;
      InRecord = false;
      // Only for files that mark gaps and start with a drawn element do even positions of the
      // stored ticks have to add up to the drawn total, and odd positions to the gaps. The
      // tolerance is 1e-4 of the whole.
      if (Gaps > 0 && FirstDrawn) {
        double Even = 0, Odd = 0;
        for (std::size_t I = 0; I < L.FTicks.size(); ++I) (I % 2 ? Odd : Even) += L.FTicks[I];
        EXPECT_NEAR(Even, Drawn, 1e-4 * (Drawn + Gaps)) << "record " << Records;
        EXPECT_NEAR(Odd, Gaps, 1e-4 * (Drawn + Gaps)) << "record " << Records;
      }
      // Solid patterns, and records without a positive total, are counted but not drawn.
      if (L.IsSolid() || Total <= 0) return;
      std::vector<TPoint3F> Out;
      // 10.25 totals holds ten whole patterns plus a quarter, leaving a remainder to be split
      // between the ends.
      const float Length = static_cast<float>(10.25 * Total);
      L.Line(MakePoint3F(0, 0, 0), MakePoint3F(0, Length, 0), Out);
      // A few writers state a total that their elements do not add up to.
      if (std::fabs(L.FPatternLength - Total) > 1e-5 * Total) ++Disagreeing;
      ASSERT_GE(Out.size(), 2u);
      EXPECT_EQ(Out.front().Y, 0);
      EXPECT_FLOAT_EQ(Out.back().Y, Length);
      for (std::size_t I = 1; I < Out.size(); ++I) EXPECT_GE(Out[I].Y, Out[I - 1].Y);
      ++Checked;
    };

    while (Pos < End) {
      // Groups come as two lines: the code, then its value.
      ReadLine(Code, Pos, End);
      ReadLine(Value, Pos, End);
      const std::string C = Trimmed(Code), V = Trimmed(Value);
      if (C == "0") {
        Finish();
        WantSection = V == "SECTION";
        WantTable = V == "TABLE";
        if (V == "ENDTAB") Table.clear();
        if (V == "ENDSEC") Section.clear();
        // Only LTYPE records inside the TABLES section's LTYPE table are counted and parsed.
        if (V == "LTYPE" && Section == "TABLES" && Table == "LTYPE") {
          ++Records;
          InRecord = true;
          L = TvdLines();
          Total = Drawn = Gaps = 0;
          FirstDrawn = First = true;
        }
      } else if (C == "2" && WantSection) {
        Section = V;
        WantSection = false;
      } else if (C == "2" && WantTable) {
        Table = V;
        WantTable = false;
      } else if (InRecord && C == "40") {
        Total = std::stod(V);
      } else if (InRecord && C == "49") {
        const float T = std::stof(V);
        (T < 0 ? Gaps : Drawn) += std::fabs(T);
        if (First) FirstDrawn = T >= 0;
        First = false;
        L.AddTick(T);
      }
    }
    Finish();

    const std::string Oracle = testdata::ReadFile(testdata::CorpusDir() + "/oracle/dxf/" + Name + ".json");
    std::smatch M;
    // Takes the LTYPE count under table_records_by_type from the file's JSON record.
    const std::regex Pattern(R"re("table_records_by_type":\s*\{[^}]*"LTYPE":\s*(\d+))re");
    ASSERT_TRUE(std::regex_search(Oracle, M, Pattern));
    EXPECT_EQ(Records, std::stoi(M[1].str()));
  }
  // More than 20 patterns must have been drawn, and fewer than a tenth of them may disagree with
  // their stated total.
  EXPECT_GT(Checked, 20);
  EXPECT_LT(Disagreeing, Checked / 10);
}

}  // namespace

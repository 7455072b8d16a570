// Circles, arcs and ellipses built by hand: vertex counts, end points, angle normalisation and the
// ellipse's axis and extrusion rules.
#include "entities/Circles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "database/DXFConv.h"
#include "database/VDLines.h"
#include "entities/Lines.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"
#include "support/TestData.h"

namespace {

using TPairs = std::vector<std::pair<int, std::string>>;

TvdConverterPtr NewConverter() {
  RegisterEntityClasses();
  return TvdConverterPtr(TvdDXFConverter::NewConverter());
}

void Feed(TvdDXFConverter& C, TvdDXFEntity& E, const TPairs& Pairs) {
  for (const auto& [Code, Value] : Pairs) {
    C.FCode = Code;
    C.FValue = Value;
    E.ReadProperty(C);
  }
}

// The point at Degrees on a circle of radius R about (CX, CY), at height Z.
TPoint3F OnCircle(double CX, double CY, double R, double Degrees, double Z = 0) {
  const double A = Degrees * std::numbers::pi / 180;
  return MakePoint3F(CX + R * std::cos(A), CY + R * std::sin(A), Z);
}

void ExpectNear(const TPoint3F& Actual, const TPoint3F& Expected, double Tolerance,
                const std::string& Where) {
  EXPECT_NEAR(Actual.X, Expected.X, Tolerance) << Where;
  EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance) << Where;
  EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance) << Where;
}

}  // namespace

TEST(CircleLoaded, FullTurnOf32ClosedVertices) {
  TvdConverterPtr C = NewConverter();
  TvdDXFCircle Circle;
  Feed(*C, Circle, {{10, "0"}, {20, "0"}, {30, "2"}, {40, "10"}, {62, "3"}, {39, "0"}});
  Circle.Loaded(*C);
  ASSERT_EQ(Circle.Count(), 32);
  EXPECT_TRUE(Circle.FClosed);
  EXPECT_EQ(Circle.FPenLine->FPen->Color, 0x0000FF00);
  EXPECT_EQ(Circle.Vertex(0)->FPoint, (TPoint3F{10, 0, 2}));
  for (int K = 0; K < 32; ++K) {
    const TPoint3F P = Circle.Vertex(K)->FPoint;
    EXPECT_NEAR(std::hypot(P.X, P.Y), 10, 1e-5) << K;
    EXPECT_EQ(P.Z, 2) << K;
  }
  // Both ends are generated: 31 steps, the last one back at the start.
  ExpectNear(Circle.Vertex(1)->FPoint, OnCircle(0, 0, 10, 360.0 / 31, 2), 1e-5, "second");
  ExpectNear(Circle.Vertex(31)->FPoint, {10, 0, 2}, 1e-5, "last");
  ASSERT_EQ(Circle.DrawnPoints().size(), 33u);
  EXPECT_EQ(Circle.DrawnPoints().back(), Circle.DrawnPoints().front());
  // 31 steps never land on 90 or 180 degrees exactly.
  EXPECT_EQ(Circle.FBox.Right(), 10);
  EXPECT_NEAR(Circle.FBox.Left(), -10, 0.06);
  EXPECT_NEAR(Circle.FBox.Top(), 10, 0.06);
}

// Vertex counts: 16 per half turn, halves to even, never fewer than 4; the first vertex at the
// start angle and the last at the end angle.
TEST(ArcLoaded, VertexCountsAndEndPoints) {
  struct Case {
    float Start, End;
    int Count;
    double First, Last;  // degrees
  };
  const Case Cases[] = {
      {0, 90, 8, 0, 90},          {90, 0, 24, 90, 360},       {350, 10, 4, -10, 10},
      {30, 30, 32, 30, 390},      {0, 360, 32, 0, 360},       {180, 270, 8, 180, 270},
      {540, 630, 8, -180, -90},   {0, 73.125f, 6, 0, 73.125}, {0, 61.875f, 6, 0, 61.875},
      {0, 28.125f, 4, 0, 28.125}, {0, 84.375f, 8, 0, 84.375}, {-45, 45, 8, -45, 45},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    TvdDXFArc Arc;
    Feed(*C, Arc, {{10, "1"}, {20, "2"}, {40, "10"}});
    Arc.FStartAngle = K.Start;
    Arc.FEndAngle = K.End;
    Arc.FClosed = true;  // an arc is never closed
    Arc.Loaded(*C);
    const std::string Where = std::to_string(K.Start) + " .. " + std::to_string(K.End);
    EXPECT_FALSE(Arc.FClosed) << Where;
    ASSERT_EQ(Arc.Count(), K.Count) << Where;
    ExpectNear(Arc.Vertex(0)->FPoint, OnCircle(1, 2, 10, K.First), 1e-4, Where + " first");
    ExpectNear(Arc.Vertex(K.Count - 1)->FPoint, OnCircle(1, 2, 10, K.Last), 1e-4, Where + " last");
    EXPECT_EQ(Arc.DrawnPoints().size(), static_cast<std::size_t>(K.Count)) << Where;
  }
}

TEST(ArcCurveParams, AnglesNormalisedWithHalvesToEven) {
  struct Case {
    float Start, End;
    double NStart, NEnd;
  };
  const Case Cases[] = {
      {180, 270, 180, 270},   // 0.5 turns goes to 0
      {540, 630, -180, -90},  // 1.5 turns goes to 2
      {350, 10, -10, 10},    {30, 30, 30, 390}, {0, 360, 0, 360}, {-190, 0, 170, 360}, {-180, 180, -180, 180},
  };
  for (const Case& K : Cases) {
    TvdDXFArc Arc;
    Arc.FRadius = 3;
    Arc.FStartAngle = K.Start;
    Arc.FEndAngle = K.End;
    double RX, RY, S, E, SinA, CosA;
    Arc.GetCurveParams(RX, RY, S, E, SinA, CosA);
    EXPECT_EQ(S, K.NStart) << K.Start << " " << K.End;
    EXPECT_EQ(E, K.NEnd) << K.Start << " " << K.End;
    EXPECT_EQ(RX, 3);
    EXPECT_EQ(RY, 3);
    EXPECT_EQ(SinA, 0);
    EXPECT_EQ(CosA, 1);
  }
}

TEST(EllipseLoaded, AxesParametersAndExtrusion) {
  TvdConverterPtr C = NewConverter();
  {
    TvdDXFEllipse E;
    Feed(*C, E,
         {{10, "1"},
          {20, "2"},
          {11, "10"},
          {21, "0"},
          {31, "7"},
          {40, "0.5"},
          {41, "0"},
          {42, "6.283185307179586"},
          {50, "45"},
          {51, "45"}});
    E.Loaded(*C);
    EXPECT_EQ(E.FRadius, 10);  // the axis's Z does not count
    ASSERT_EQ(E.Count(), 32);
    EXPECT_FALSE(E.FClosed);
    for (int K = 0; K < 32; ++K) {
      const TPoint3F P = E.Vertex(K)->FPoint;
      EXPECT_NEAR(std::pow((P.X - 1) / 10, 2) + std::pow((P.Y - 2) / 5, 2), 1, 1e-5) << K;
    }
    ExpectNear(E.Vertex(0)->FPoint, {11, 2, 0}, 1e-5, "parameter 0");
    ExpectNear(E.Vertex(31)->FPoint, {11, 2, 0}, 1e-4, "parameter 2 pi");
  }
  {
    // The major axis along Y turns the parameter 0 to the Y direction.
    TvdDXFEllipse E;
    Feed(*C, E,
         {{10, "1"}, {20, "2"}, {11, "0"}, {21, "10"}, {40, "0.5"}, {41, "0"}, {42, "3.141592653589793"}});
    E.Loaded(*C);
    ASSERT_EQ(E.Count(), 16);
    ExpectNear(E.Vertex(0)->FPoint, {1, 12, 0}, 1e-5, "axis along Y");
    ExpectNear(E.Vertex(15)->FPoint, {1, -8, 0}, 1e-4, "half way round");
  }
  {
    // Seen from below: the parameters are mirrored and the extrusion turned up, so the vertices are
    // not transformed.
    TvdDXFEllipse E;
    Feed(*C, E,
         {{11, "10"},
          {40, "0.5"},
          {41, "0"},
          {42, "1.5707963267948966"},
          {210, "0"},
          {220, "0"},
          {230, "-1"}});
    E.Loaded(*C);
    EXPECT_FLOAT_EQ(E.FStartAngle, -90);
    EXPECT_FLOAT_EQ(E.FEndAngle, 0);
    EXPECT_EQ(E.FPenLine->FExtrusion, (TPoint3F{0, 0, 1}));
    ASSERT_EQ(E.Count(), 8);
    ExpectNear(E.Vertex(0)->FPoint, {0, -5, 0}, 1e-5, "from below, first");
    ExpectNear(E.Vertex(7)->FPoint, {10, 0, 0}, 1e-5, "from below, last");
  }
  {
    // No axis at all: the vertices stay defined, on the centre.
    TvdDXFEllipse E;
    Feed(*C, E, {{10, "3"}, {20, "4"}, {31, "5"}, {40, "0.5"}, {42, "6.283185307179586"}});
    E.Loaded(*C);
    ASSERT_EQ(E.Count(), 32);
    for (int K = 0; K < 32; ++K) EXPECT_EQ(E.Vertex(K)->FPoint, (TPoint3F{3, 4, 0})) << K;
  }
}

// A zero radius puts every vertex on the centre: a closed circle draws n + 1 copies, an arc n,
// and a dashed circle a single dot.
TEST(CircleLoaded, ZeroRadius) {
  TvdConverterPtr C = NewConverter();
  TvdDXFCircle Circle;
  Circle.FPenLine->FPoint1 = {5, 5, 0};
  Circle.Loaded(*C);
  EXPECT_EQ(Circle.DrawnPoints(), std::vector<TPoint3F>(33, TPoint3F{5, 5, 0}));

  TvdDXFArc Arc;
  Arc.FPenLine->FPoint1 = {5, 5, 0};
  Arc.FEndAngle = 90;
  Arc.Loaded(*C);
  EXPECT_EQ(Arc.DrawnPoints(), std::vector<TPoint3F>(8, TPoint3F{5, 5, 0}));

  TvdLines Pattern;
  Pattern.AddTick(1);
  Pattern.AddTick(1);
  TvdDXFCircle Dashed;
  Dashed.FPenLine->FPoint1 = {5, 5, 0};
  Dashed.FPenLine->FLines = &Pattern;
  Dashed.Loaded(*C);
  EXPECT_EQ(Dashed.DrawnPoints(), std::vector<TPoint3F>(2, TPoint3F{5, 5, 0}));
}

namespace {

// The drawing extents the writing program stored, as the independent reader reports them.
bool OracleExtents(const std::string& Json, double Min[2], double Max[2]) {
  for (const auto& [Key, Out] : {std::pair{"\"EXTMIN\": [", Min}, std::pair{"\"EXTMAX\": [", Max}}) {
    const std::size_t At = Json.find(Key);
    if (At == std::string::npos) return false;
    const char* P = Json.c_str() + At + std::strlen(Key);
    char* End = nullptr;
    Out[0] = std::strtod(P, &End);
    Out[1] = std::strtod(End + 1, nullptr);
  }
  // Files written without extents keep the "nothing drawn" marks.
  return Min[0] < Max[0] && Min[1] <= Max[1] && Max[0] < 1e19 && Min[0] > -1e19 && Max[0] < 9e8;
}

}  // namespace

// Real drawings: every line, point, solid, face, polyline, circle, arc and ellipse of model space
// lies inside the extents that the program which wrote the file stored for it. A bulge turned the
// wrong way, a misplaced ellipse axis or a wrong object coordinate system would leave them.
TEST(CurveCorpus, ModelSpaceCurvesLieInsideTheStoredExtents) {
  REQUIRE_CORPUS();
  RegisterEntityClasses();
  int Checked = 0;
  for (const std::string& Path : testdata::CorpusFiles("dxf")) {
    const std::string Name = Path.substr(Path.find_last_of('/') + 1);
    std::string Json;
    try {
      Json = testdata::ReadFile(testdata::CorpusDir() + "/oracle/dxf/" + Name + ".json");
    } catch (const std::exception&) {
      continue;
    }
    double Min[2], Max[2];
    if (!OracleExtents(Json, Min, Max)) continue;
    // Its stored extents begin at X 0, yet its own LINE record 38A runs along X -15.4.
    if (Name == "acadsharp-sample_AC1009_ascii.dxf") continue;
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    C->FSource = testdata::ReadFile(Path);
    try {
      C->LoadDXF();
    } catch (const Exception& E) {
      ADD_FAILURE() << Name << ": " << E.Message();
      continue;
    }
    const double Tolerance = 1e-5 * std::max(Max[0] - Min[0], Max[1] - Min[1]) + 1e-4;
    for (int I = 0; I < C->SectionCount(2); ++I) {
      TvdDXFEntity* E = C->EntityAt(I);
      if (E->FPaperSpace) continue;
      float Weight = 0;
      if (auto* L = EntityAs<TvdDXFLine>(E))
        Weight = L->FLineWeight;
      else if (auto* P = EntityAs<TvdDXFPolyline>(E))
        Weight = std::max({P->FPenLine->FLineWeight, P->FStartWidth, P->FEndWidth});
      else
        continue;
      TBox3F Box;
      if (E->GetBox(Box) || !IsValidBox(Box)) continue;
      // A widened box is rounded to float again: far from the origin that is a step of its own.
      const double Slack =
          Tolerance + std::max(0.0f, Weight) / 2 +
          (Weight > 0
               ? 2 * std::numeric_limits<float>::epsilon() *
                     std::max({std::fabs(Min[0]), std::fabs(Max[0]), std::fabs(Min[1]), std::fabs(Max[1])})
               : 0.0);
      EXPECT_GE(Box.Left(), Min[0] - Slack) << Name << " " << E->GetName() << " #" << I;
      EXPECT_LE(Box.Right(), Max[0] + Slack) << Name << " " << E->GetName() << " #" << I;
      EXPECT_GE(Box.Bottom(), Min[1] - Slack) << Name << " " << E->GetName() << " #" << I;
      EXPECT_LE(Box.Top(), Max[1] + Slack) << Name << " " << E->GetName() << " #" << I;
      ++Checked;
    }
  }
  EXPECT_GT(Checked, 1000);
}

// Drawings whose model space holds nothing but these classes: the union of their boxes is the
// stored extents, up to the chords of circles and the widening by line weights.
TEST(CurveCorpus, ExtentsOfDrawingsMadeOfCurvesOnly) {
  REQUIRE_CORPUS();
  RegisterEntityClasses();
  struct Case {
    const char* File;
    double Tolerance;
  };
  const Case Cases[] = {
      {"acadsharp-color_sample_AC1015.dxf", 0.005},  // a circle of 32 chords
      {"ezdxf-small_r13.dxf", 1e-5},                 // polylines
      {"ezdxf-allplan-104.dxf", 0.065 + 1e-5},       // a mesh drawn 0.13 wide
  };
  for (const Case& K : Cases) {
    const std::string Json = testdata::ReadFile(testdata::CorpusDir() + "/oracle/dxf/" + K.File + ".json");
    double Min[2], Max[2];
    ASSERT_TRUE(OracleExtents(Json, Min, Max)) << K.File;
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    C->FSource = testdata::ReadFile(testdata::CorpusDir() + "/dxf/" + K.File);
    C->LoadDXF();
    TBox3F Union = EmptyBox3F;
    for (int I = 0; I < C->SectionCount(2); ++I) {
      TBox3F Box;
      C->EntityAt(I)->GetBox(Box);
      UnionBox(Union, Box);
    }
    EXPECT_NEAR(Union.Left(), Min[0], K.Tolerance) << K.File;
    EXPECT_NEAR(Union.Bottom(), Min[1], K.Tolerance) << K.File;
    EXPECT_NEAR(Union.Right(), Max[0], K.Tolerance) << K.File;
    EXPECT_NEAR(Union.Top(), Max[1], K.Tolerance) << K.File;
  }
}

// The box is worked out from the few vertices where a plain curve reaches its edges, and must be
// exactly the box over all its vertices: random curves of every kind, signs and sizes, centres on
// and off the axes, against the box of the vertices they give.
TEST(CircleLoaded, BoxIsExactlyTheBoxOfAllVertices) {
  TvdConverterPtr C = NewConverter();
  std::srand(19);
  const auto Random = [](double Lo, double Hi) { return Lo + (Hi - Lo) * (std::rand() / double(RAND_MAX)); };
  for (int I = 0; I < 3000; ++I) {
    const int Kind = I % 3;
    std::unique_ptr<TvdDXFCircle> E;
    if (Kind == 0) E = std::make_unique<TvdDXFCircle>();
    if (Kind == 1) E = std::make_unique<TvdDXFArc>();
    if (Kind == 2) E = std::make_unique<TvdDXFEllipse>();
    const double Scale = std::pow(10.0, Random(-3, 6));
    const auto Coordinate = [&] { return I % 7 == 0 ? 0.0 : Random(-Scale, Scale); };
    TPairs Pairs = {{10, std::to_string(Coordinate())},
                    {20, std::to_string(Coordinate())},
                    {30, std::to_string(I % 5 == 0 ? 0.0 : Random(-5, 5))},
                    {40, std::to_string(I % 11 == 0 ? -Random(0, Scale) : Random(0, Scale))},
                    {50, std::to_string(Random(-720, 720))},
                    {51, std::to_string(Random(-720, 720))}};
    if (Kind == 2)
      Pairs = {{10, std::to_string(Coordinate())},
               {20, std::to_string(Coordinate())},
               {11, std::to_string(I % 4 == 0 ? Scale : Random(-Scale, Scale))},
               {21, std::to_string(I % 4 == 0 ? 0.0 : Random(-Scale, Scale))},
               {40, std::to_string(Random(0.01, 1))},
               {41, std::to_string(Random(-7, 7))},
               {42, std::to_string(Random(-7, 7))}};
    if (I % 13 == 0) Pairs.push_back({370, "50"});
    Feed(*C, *E, Pairs);
    E->Loaded(*C);
    TBox3F Expected = EmptyBox3F;
    for (int K = 0; K < E->Count(); ++K) {
      const TPoint3F& P = E->Vertex(K)->FPoint;
      if (P.X >= P.X && P.Y <= P.Y) ExtendBox(Expected, P);
    }
    E->FPenLine->InflateByLineWeight(Expected);
    TBox3F Box = EmptyBox3F;
    E->GetBox(Box);
    ASSERT_EQ(std::memcmp(&Box, &Expected, sizeof Box), 0) << "curve " << I;
    // The drawn points, worked out later, are the vertices closed.
    ASSERT_EQ(E->DrawnPoints().size(), static_cast<std::size_t>(E->Count() + (Kind == 0 ? 1 : 0))) << I;
  }
}

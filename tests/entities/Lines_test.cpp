// Lines, points, solids and 3D faces built by hand, and the record names of the curve classes.
#include "entities/Lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "database/VDLines.h"
#include "database/Viewport.h"
#include "entities/Circles.h"
#include "entities/Polylines.h"
#include "entities/Register.h"

namespace {

using TPairs = std::vector<std::pair<int, std::string>>;

TvdConverterPtr NewConverter(const std::string& Source = {}) {
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  C->FSource = Source;
  return C;
}

// Mimics the reader one group pair at a time: it sets the converter's current code and value, then
// lets the entity take them through ReadProperty, so pairs apply in the order listed.
void Feed(TvdDXFConverter& C, TvdDXFEntity& E, const TPairs& Pairs) {
  for (const auto& [Code, Value] : Pairs) {
    C.FCode = Code;
    C.FValue = Value;
    E.ReadProperty(C);
  }
}

// Keeps only the X coordinates, so one vector of floats describes where the dashes fall along a
// line laid on the X axis; Y is checked separately.
std::vector<float> Xs(const std::vector<TPoint3F>& Points) {
  std::vector<float> Result;
  for (const TPoint3F& P : Points) Result.push_back(P.X);
  return Result;
}

// A minimal DXF text with just a header section that sets $LTSCALE to 2.0 and has no entities.
const std::string LTScale2 = "  0\nSECTION\n  2\nHEADER\n  9\n$LTSCALE\n 40\n2.0\n  0\nENDSEC\n";

}  // namespace

// The drawn points of a line: the end points when continuous, dash ends when dashed (the line
// type scale of the header stretches the pattern), a dot for a zero-length line.
TEST(LineLoaded, DrawnPoints) {
  struct Case {
    const char* Name;
    TPoint3F A, B;
    std::vector<float> Ticks;
    bool OnLayer;  // the pattern comes from the layer, not the line
    std::string Source;
    std::vector<float> X;
  };
  const Case Cases[] = {
      {"continuous", {0, 0, 0}, {10, 0, 0}, {}, false, "", {0, 10}},
      {"all zero pattern is continuous", {0, 0, 0}, {10, 0, 0}, {0, 0}, false, "", {0, 10}},
      {"dash 1 gap 1",
       {0, 0, 0},
       {10, 0, 0},
       {1, 1},
       false,
       "",
       {0, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10}},
      {"layer's pattern",
       {0, 0, 0},
       {10, 0, 0},
       {1, 1},
       true,
       "",
       {0, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10}},
      {"line type scale 2", {0, 0, 0}, {10, 0, 0}, {1, 1}, false, LTScale2, {0, 2, 4, 6, 8, 10}},
      {"zero length dashed", {3, 0, 0}, {3, 0, 0}, {1, 1}, false, "", {3, 3}},
  };
  // Traced from the cases: a 1-on, 1-off pattern over length 10 yields the dash pairs 0–0.5,
  // 1.5–2.5, …, 9.5–10, with half dashes at both ends. At scale 2 the pairs are 0–2, 4–6 and 8–10.
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter(K.Source);
    TvdLines Pattern;
    for (float T : K.Ticks) Pattern.AddTick(T);
    TvdDXFLayer Layer;
    Layer.FName = "Dashed";
    TvdDXFLine Line;
    Line.FPoint1 = K.A;
    Line.FPoint2 = K.B;
    // With OnLayer the line has no pattern of its own and takes the layer's, which gives the same
    // points. An empty Ticks list leaves FLines unset, which is the continuous case.
    if (K.OnLayer) {
      Layer.FLines = &Pattern;
      Line.FLayer = &Layer;
    } else if (!K.Ticks.empty()) {
      Line.FLines = &Pattern;
    }
    Line.Loaded(*C);
    EXPECT_EQ(Xs(Line.FPoints), K.X) << K.Name;
    for (const TPoint3F& P : Line.FPoints) EXPECT_EQ(P.Y, 0) << K.Name;
  }
}

// A point gets FPoint2 copied from FPoint1 by Loaded, and draws as that point twice whether or not
// a dash pattern is attached.
TEST(LineLoaded, PointIsDrawnAsItsPointTwice) {
  for (const bool Dashed : {false, true}) {
    TvdConverterPtr C = NewConverter();
    TvdLines Pattern;
    Pattern.AddTick(1);
    Pattern.AddTick(1);
    TvdDXFPoint Point;
    Point.FPoint1 = {4, 5, 6};
    if (Dashed) Point.FLines = &Pattern;
    Point.Loaded(*C);
    EXPECT_EQ(Point.FPoint2, Point.FPoint1);
    EXPECT_EQ(Point.FPoints, (std::vector<TPoint3F>{{4, 5, 6}, {4, 5, 6}})) << Dashed;
  }
}

// A layer with flag 1 set hides whatever lies on it, as the "hidden layer" case expects.
TEST(LineBox, HiddenAndLineWeight) {
  TvdDXFLayer Frozen;
  Frozen.FFlags = 1;
  struct Case {
    const char* Name;
    bool Solid;
    TColor Color;
    TvdDXFLayer* Layer;
    float Weight;
    bool Hidden;
    TBox3F Box;
  };
  // A line weight widens the box by half the weight on every side: weight 0.5 turns 0..10 along X
  // into -0.25..10.25, and 0 in Y into 0.25..-0.25. Weight -1 with no layer adds nothing.
  const Case Cases[] = {
      {"plain", false, clNone, nullptr, 0, false, {{0, 0, 0}, {10, 0, 0}}},
      {"weight 0.5", false, clNone, nullptr, 0.5f, false, {{-0.25f, 0.25f, 0}, {10.25f, -0.25f, 0}}},
      {"weight by layer", false, clNone, nullptr, -1, false, {{0, 0, 0}, {10, 0, 0}}},
      {"negative colour", false, -1, nullptr, 0, true, {{1, 7, 7}, {0, 7, 7}}},
      {"hidden layer", false, clRed, &Frozen, 0, true, {{1, 7, 7}, {0, 7, 7}}},
      // The first edge is widened with the line, the whole solid once more.
      {"solid weight 1", true, clNone, nullptr, 1, false, {{-1, 5.5f, 0}, {11, -1, 0}}},
      {"hidden solid", true, -1, nullptr, 1, true, {{1, 7, 7}, {0, 7, 7}}},
  };
  for (const Case& K : Cases) {
    // A solid is held through a pointer to a line, so both kinds go through the same GetBox call
    // and the same line fields.
    std::unique_ptr<TvdDXFLine> Line;
    if (K.Solid) {
      auto Solid = std::make_unique<TvdDXFSolid>();
      Solid->FPoint3 = {0, 5, 0};
      Solid->FPoint4 = {10, 5, 0};
      Line = std::move(Solid);
    } else {
      Line = std::make_unique<TvdDXFLine>();
    }
    Line->FPoint2 = {10, 0, 0};
    Line->FPen->Color = K.Color;
    Line->FLayer = K.Layer;
    Line->FLineWeight = K.Weight;
    // The box starts at a non-empty value so the test sees what GetBox writes into it, both for
    // hidden and for visible entities.
    TBox3F Box{{7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(Line->GetBox(Box), K.Hidden) << K.Name;
    EXPECT_EQ(Box, K.Box) << K.Name;
  }
}

// Code 70 is kept as the flags of the invisible edges. Code 370 is read in hundredths, so 35
// becomes 0.35. An extrusion of (0, 0, -1) negates X and Z of every corner, so (1, 2, 3) becomes
// (-1, 2, -3). FPoints still holds the first edge as it was read.
TEST(SolidLoaded, ExtrusionMovesTheCornersButNotTheDrawnEdge) {
  TvdConverterPtr C = NewConverter();
  TvdDXF3dFace Face;
  Feed(*C, Face,
       {{10, "1"},
        {20, "2"},
        {30, "3"},
        {11, "4"},
        {21, "5"},
        {31, "6"},
        {12, "7"},
        {22, "8"},
        {32, "9"},
        {13, "10"},
        {23, "11"},
        {33, "12"},
        {70, "5"},
        {39, "2.5"},
        {370, "35"},
        {210, "0"},
        {220, "0"},
        {230, "-1"}});
  EXPECT_EQ(Face.FInvisibleEdges, 5);
  EXPECT_EQ(Face.FThickness, 2.5f);
  EXPECT_FLOAT_EQ(Face.FLineWeight, 0.35f);
  Face.Loaded(*C);
  EXPECT_EQ(Face.FPoint1, (TPoint3F{-1, 2, -3}));
  EXPECT_EQ(Face.FPoint2, (TPoint3F{-4, 5, -6}));
  EXPECT_EQ(Face.FPoint3, (TPoint3F{-7, 8, -9}));
  EXPECT_EQ(Face.FPoint4, (TPoint3F{-10, 11, -12}));
  EXPECT_EQ(Face.FPoints, (std::vector<TPoint3F>{{1, 2, 3}, {4, 5, 6}}));

  // A line keeps its points as read whatever its extrusion.
  TvdDXFLine Line;
  // No Z codes are fed, so the points lie at Z 0. The 230 pair alone does not move a line.
  Feed(*C, Line, {{10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}, {230, "-1"}});
  Line.Loaded(*C);
  EXPECT_EQ(Line.FPoint1, (TPoint3F{1, 2, 0}));
  EXPECT_EQ(Line.FPoints, (std::vector<TPoint3F>{{1, 2, 0}, {3, 4, 0}}));
}

// The reader creates these classes by record name.
TEST(CurveRegistration, RecordNamesCreateTheirClasses) {
  RegisterEntityClasses();
  const std::pair<const char*, const TvdEntityClass*> Names[] = {
      {"LINE", &TvdDXFLine::Class()},           {"POINT", &TvdDXFPoint::Class()},
      {"SOLID", &TvdDXFSolid::Class()},         {"3DFACE", &TvdDXF3dFace::Class()},
      {"POLYLINE", &TvdDXFPolyline::Class()},   {"LWPOLYLINE", &TvdDXFLWPolyline::Class()},
      {"CIRCLE", &TvdDXFCircle::Class()},       {"ARC", &TvdDXFArc::Class()},
      {"ELLIPSE", &TvdDXFEllipse::Class()},     {"INSERT", &TvdDXFInsert::Class()},
      {"DIMENSION", &TvdDXFDimension::Class()}, {"VIEWPORT", &TvdDXFViewport::Class()},
      {"VPORT", &TvdDXFVport::Class()},
  };
  TvdConverterPtr C = NewConverter();
  // Each record name must create an entity of exactly the listed class, and that entity must
  // report the same name back. VIEWPORT and VPORT map to different classes.
  for (const auto& [Name, Class] : Names) {
    std::unique_ptr<TvdDXFEntity> E = C->CreateEntity(Name);
    EXPECT_EQ(&E->ClassType(), Class) << Name;
    EXPECT_EQ(E->GetName(), Name);
  }
}

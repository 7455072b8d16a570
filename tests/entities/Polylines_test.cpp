// Polylines built by hand: bulge arcs, width quadrilaterals, widths from the group codes, the
// thickness mesh, extrusion and the drawn points.
#include "entities/Polylines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "database/DXFConv.h"
#include "database/VDLines.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"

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

struct TVertexSpec {
  TPoint3F P;
  float Bulge = 0;
  float StartWidth = 0;
  float EndWidth = 0;
};

void AddVertices(TvdDXFPolyline& Poly, const std::vector<TVertexSpec>& Specs) {
  for (const TVertexSpec& S : Specs) {
    auto V = std::make_unique<TvdDXFVertex>();
    V->FPoint = S.P;
    V->FBulge = S.Bulge;
    V->FStartWidth = S.StartWidth;
    V->FEndWidth = S.EndWidth;
    std::unique_ptr<TvdDXFEntity> Child = std::move(V);
    ASSERT_TRUE(Poly.AddEntity(Child));
  }
}

std::vector<TPoint3F> VertexPoints(const TvdDXFPolyline& Poly) {
  std::vector<TPoint3F> Result;
  for (int I = 0; I < Poly.Count(); ++I) Result.push_back(Poly.Vertex(I)->FPoint);
  return Result;
}

double AngleDegrees(const TPoint3F& P, double CX, double CY) {
  double A = std::atan2(P.Y - CY, P.X - CX) * 180 / std::numbers::pi;
  return A < 0 ? A + 360 : A;
}

}  // namespace

TEST(PolylineLoaded, ContinuousPointsOpenAndClosed) {
  for (const bool Closed : {false, true}) {
    TvdConverterPtr C = NewConverter();
    TvdDXFPolyline Poly;
    Poly.FClosed = Closed;
    AddVertices(Poly, {{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}});
    Poly.Loaded(*C);
    std::vector<TPoint3F> Expected{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    if (Closed) Expected.push_back({0, 0, 0});
    EXPECT_EQ(Poly.FPoints, Expected) << Closed;
    EXPECT_EQ(Poly.FBox, (TBox3F{{0, 10, 0}, {10, 0, 0}}));
    EXPECT_EQ(Poly.FWidthQuads, nullptr);
  }
}

// A bulge of ±1 is a half circle; 15 points split it into 16 equal arcs, in order from the bulged
// vertex to the next one.
TEST(PolylineLoaded, BulgesBecomeArcs) {
  struct Case {
    const char* Name;
    std::vector<TVertexSpec> Vertices;
    bool Closed;
    int ArcAfter;                  // index of the vertex the arc follows
    double CX, CY, R;              // circle of the arc
    double FirstAngle, LastAngle;  // of the points next to the two vertices
    TPoint3F Middle;               // the arc's middle point
  };
  const Case Cases[] = {
      {"bulge 1 turns counter-clockwise",
       {{{0, 0, 0}, 1}, {{10, 0, 0}}},
       false,
       0,
       5,
       0,
       5,
       191.25,
       348.75,
       {5, -5, 0}},
      {"bulge -1 turns clockwise",
       {{{0, 0, 0}, -1}, {{10, 0, 0}}},
       false,
       0,
       5,
       0,
       5,
       168.75,
       11.25,
       {5, 5, 0}},
      {"closing segment", {{{10, 0, 0}}, {{0, 0, 0}, 1}}, true, 1, 5, 0, 5, 191.25, 348.75, {5, -5, 0}},
      {"quarter circle",
       {{{10, 0, 0}, float(std::tan(std::numbers::pi / 8))}, {{0, 10, 0}}},
       false,
       0,
       0,
       0,
       10,
       5.625,
       84.375,
       {7.0710678f, 7.0710678f, 0}},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    TvdDXFPolyline Poly;
    Poly.FClosed = K.Closed;
    AddVertices(Poly, K.Vertices);
    Poly.Loaded(*C);
    const std::vector<TPoint3F> Points = VertexPoints(Poly);
    ASSERT_EQ(Points.size(), K.Vertices.size() + 15) << K.Name;
    // The original vertices keep their places around the arc.
    EXPECT_EQ(Points[K.ArcAfter], K.Vertices[K.ArcAfter].P) << K.Name;
    const std::size_t After = K.ArcAfter + 16;
    EXPECT_EQ(Points[After % Points.size()], K.Vertices[(K.ArcAfter + 1) % K.Vertices.size()].P) << K.Name;
    for (int I = 1; I <= 15; ++I) {
      const TPoint3F& P = Points[K.ArcAfter + I];
      EXPECT_NEAR(std::hypot(P.X - K.CX, P.Y - K.CY), K.R, 1e-4) << K.Name << " point " << I;
    }
    EXPECT_NEAR(AngleDegrees(Points[K.ArcAfter + 1], K.CX, K.CY), K.FirstAngle, 1e-3) << K.Name;
    EXPECT_NEAR(AngleDegrees(Points[K.ArcAfter + 15], K.CX, K.CY), K.LastAngle, 1e-3) << K.Name;
    EXPECT_NEAR(Points[K.ArcAfter + 8].X, K.Middle.X, 1e-4) << K.Name;
    EXPECT_NEAR(Points[K.ArcAfter + 8].Y, K.Middle.Y, 1e-4) << K.Name;
    // The drawn chain follows the vertices (closed: back to the first).
    EXPECT_EQ(Poly.DrawnPoints().size(), Points.size() + (K.Closed ? 1 : 0)) << K.Name;
  }

  // A bulge on the last vertex of an open polyline has no segment to bend.
  TvdConverterPtr C = NewConverter();
  TvdDXFPolyline Open;
  AddVertices(Open, {{{0, 0, 0}}, {{10, 0, 0}, 1}});
  Open.Loaded(*C);
  EXPECT_EQ(Open.Count(), 2);

  // Vertices of different heights: the arc climbs between them.
  TvdDXFPolyline Sloped;
  AddVertices(Sloped, {{{0, 0, 0}, 1}, {{10, 0, 16}}});
  Sloped.Loaded(*C);
  for (int I = 1; I <= 15; ++I) EXPECT_FLOAT_EQ(Sloped.Vertex(I)->FPoint.Z, float(I)) << I;
}

// A plain bulged polyline leaves its arcs for later and takes its box from the few arc points that
// can reach its edges; it must be exactly the box over all its vertices. Random polylines of every
// size, with bulges small and large, of both signs, open and closed, some with heights, some far
// from the origin.
TEST(PolylineLoaded, BulgedBoxIsExactlyTheBoxOfAllVertices) {
  TvdConverterPtr C = NewConverter();
  std::srand(23);
  const auto Random = [](double Lo, double Hi) { return Lo + (Hi - Lo) * (std::rand() / double(RAND_MAX)); };
  for (int I = 0; I < 6000; ++I) {
    TvdDXFLWPolyline Poly;
    Poly.FClosed = I % 3 == 0;
    const double Scale = std::pow(10.0, Random(-3, 6));
    // Some lie far from the origin, as on a map in metres, where the arcs are small beside it.
    const double Offset = I % 6 == 1 ? Random(-5e6, 5e6) : 0;
    const double Bulge = std::pow(10.0, Random(-7, 2));
    std::vector<TVertexSpec> Specs;
    for (int K = 0, N = 2 + I % 5; K < N; ++K) {
      const float B = I % 4 == 0 && K % 2 ? 0.0f : static_cast<float>(K % 2 ? -Bulge : Bulge);
      const float Z = I % 5 == 0 ? static_cast<float>(Random(-5, 5)) : 0.0f;
      const auto Coordinate = [&] {
        return static_cast<float>(I % 7 == 0 && K == 0 ? 0.0 : Offset + Random(-Scale, Scale));
      };
      Specs.push_back({{Coordinate(), Coordinate(), Z}, B});
    }
    AddVertices(Poly, Specs);
    Poly.Loaded(*C);
    TBox3F Expected = EmptyBox3F;
    for (const TPoint3F& P : VertexPoints(Poly))
      if (P.X >= P.X && P.Y <= P.Y) ExtendBox(Expected, P);
    Poly.FPenLine->InflateByLineWeight(Expected);
    TBox3F Box = EmptyBox3F;
    Poly.GetBox(Box);
    ASSERT_EQ(std::memcmp(&Box, &Expected, sizeof Box), 0) << "polyline " << I;
    // The drawn points, worked out when asked for, are the vertices (closed: back to the first).
    std::vector<TPoint3F> Drawn = VertexPoints(Poly);
    if (Poly.FClosed) Drawn.push_back(Drawn.front());
    ASSERT_EQ(Poly.DrawnPoints(), Drawn) << I;
  }
}

TEST(PolylineLoaded, WidthQuadrilateralsFromTheVerticesAsRead) {
  TvdConverterPtr C = NewConverter();
  TvdDXFPolyline Poly;
  // Widened, zero length (no quadrilateral), bulged (widened before the arc), and the last vertex
  // (no segment).
  AddVertices(Poly,
              {{{0, 0, 0}, 0, 2, 4}, {{10, 0, 0}, 0, 1, 1}, {{10, 0, 0}, 1, 0, 2}, {{10, 4, 1}, 0, 5, 5}});
  Feed(*C, *Poly.FPenLine, {{210, "0"}, {220, "0"}, {230, "-1"}});
  Poly.Loaded(*C);
  ASSERT_NE(Poly.FWidthQuads, nullptr);
  const std::vector<float> Expected{0,  1, 0, 0,  -1, 0, 10, -2, 0, 10, 2, 0,   // (0,0) → (10,0)
                                    10, 0, 0, 10, 0,  0, 11, 4,  1, 9,  4, 1};  // start 0, end 2
  ASSERT_EQ(Poly.FWidthQuads->size(), Expected.size());
  for (std::size_t I = 0; I < Expected.size(); ++I)
    EXPECT_NEAR((*Poly.FWidthQuads)[I], Expected[I], 1e-5) << I;
  // Seen from below the vertices change X and Z sign; the quadrilaterals stay as computed.
  EXPECT_EQ(Poly.Vertex(0)->FPoint, (TPoint3F{0, 0, 0}));
  EXPECT_EQ(Poly.Vertex(1)->FPoint, (TPoint3F{-10, 0, 0}));
  EXPECT_EQ(Poly.Vertex(Poly.Count() - 1)->FPoint, (TPoint3F{-10, 4, -1}));
  // The arc of the bulged segment reaches out to X 12, seen from below -12, and the box takes half
  // the widest width beyond that.
  EXPECT_NEAR(Poly.FBox.Left(), -12 - 2.5, 1e-5);
}

TEST(PolylineRead, WidthCodesAndLightWeightVertices) {
  // Widths are drawing units for the vertices; only 370 is the pen's line weight.
  struct Case {
    const char* Name;
    TPairs Pairs;
    float Weight, Start, End;
  };
  const Case Cases[] = {
      {"start width", {{40, "1"}}, 0, 1, 0},
      {"start and end width", {{40, "1"}, {41, "0.5"}}, 0, 1, 0.5f},
      {"line weight code", {{370, "50"}}, 0.5f, 0, 0},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    TvdDXFPolyline Poly;
    Feed(*C, Poly, K.Pairs);
    EXPECT_FLOAT_EQ(Poly.FPenLine->FLineWeight, K.Weight) << K.Name;
    EXPECT_FLOAT_EQ(Poly.FStartWidth, K.Start) << K.Name;
    EXPECT_FLOAT_EQ(Poly.FEndWidth, K.End) << K.Name;
  }

  TvdConverterPtr C = NewConverter();
  TvdDXFPolyline Mesh;
  Feed(*C, Mesh, {{70, "9"}, {71, "3"}, {71, "7"}, {72, "4"}, {74, "5"}, {62, "1"}, {39, "2"}});
  EXPECT_TRUE(Mesh.FClosed);
  EXPECT_EQ(Mesh.FMeshM, 3);
  EXPECT_EQ(Mesh.FMeshN, 5);
  EXPECT_EQ(Mesh.FPenLine->FPen->Color, 0x000000FF);
  EXPECT_EQ(Mesh.FPenLine->FThickness, 2);

  TvdDXFLWPolyline Light;
  Feed(*C, Light,
       {{38, "5"},
        {90, "2"},
        {10, "1"},
        {20, "2"},
        {40, "0.5"},
        {41, "0.75"},
        {42, "1"},
        {10, "3"},
        {20, "4"},
        {43, "0.25"}});
  ASSERT_EQ(Light.Count(), 2);
  EXPECT_EQ(Light.Vertex(0)->FPoint, (TPoint3F{1, 2, 5}));
  EXPECT_EQ(Light.Vertex(1)->FPoint, (TPoint3F{3, 4, 5}));
  EXPECT_EQ(Light.Vertex(0)->FStartWidth, 0.5f);
  EXPECT_EQ(Light.Vertex(0)->FEndWidth, 0.75f);
  EXPECT_EQ(Light.Vertex(0)->FBulge, 1);
  EXPECT_EQ(Light.FPenLine->FLineWeight, 0);  // vertex widths and 43 are no pen width
  EXPECT_EQ(Light.FStartWidth, 0.25f);
  EXPECT_EQ(Light.FEndWidth, 0.25f);

  for (const int Code : {20, 40, 41, 42}) {
    TvdDXFLWPolyline Empty;
    EXPECT_THROW(Feed(*C, Empty, {{Code, "1"}}), EListError) << Code;
  }
}

TEST(PolylineAddEntity, OnlyPlainVerticesWithPoints) {
  TvdDXFPolyline Poly;
  auto Face = std::make_unique<TvdDXFVertex>();
  Face->FFlags = 128;
  auto Frame = std::make_unique<TvdDXFVertex>();
  Frame->FFlags = 16;
  std::unique_ptr<TvdDXFEntity> Children[] = {std::move(Face), std::make_unique<TvdDXFCustomVertex>(),
                                              std::make_unique<TvdDXFSeqend>(), std::move(Frame)};
  const bool Taken[] = {false, false, false, true};
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(Poly.AddEntity(Children[I]), Taken[I]) << I;
    EXPECT_EQ(Children[I] == nullptr, Taken[I]) << I;
  }
  EXPECT_EQ(Poly.Count(), 1);
}

// A thick polyline seen from an oblique direction gets a raised copy of its vertices as a mesh.
TEST(PolylineLoaded, ThicknessMeshOnlyWhenViewedObliquely) {
  for (const bool Oblique : {false, true}) {
    TvdConverterPtr C = NewConverter();
    if (Oblique) C->FViewDirection = {1, 1, 1};
    TvdDXFPolyline Poly;
    Poly.FPenLine->FThickness = 2;
    AddVertices(Poly, {{{0, 0, 1}}, {{10, 0, 1}}, {{10, 10, 1}}});
    Poly.Loaded(*C);
    EXPECT_EQ(Poly.Count(), Oblique ? 6 : 3);
    EXPECT_EQ(Poly.FMeshM, Oblique ? 2 : 0);
    EXPECT_EQ(Poly.FMeshN, Oblique ? 3 : 0);
    if (Oblique) {
      EXPECT_EQ(Poly.Vertex(4)->FPoint, (TPoint3F{10, 0, 3}));
      EXPECT_EQ(Poly.FBox.MaxZ(), 3);
    }
  }
}

// Polylines restart the pattern at every vertex; both ends of each segment lie on dashes.
TEST(PolylineLoaded, DashedPolylineRestartsAtEveryVertex) {
  TvdConverterPtr C = NewConverter();
  TvdLines Pattern;
  Pattern.AddTick(1);
  Pattern.AddTick(1);
  TvdDXFPolyline Poly;
  Poly.FPenLine->FLines = &Pattern;
  AddVertices(Poly, {{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}});
  Poly.Loaded(*C);
  ASSERT_EQ(Poly.FPoints.size(), 24u);
  EXPECT_EQ(Poly.FPoints[11], (TPoint3F{10, 0, 0}));
  EXPECT_EQ(Poly.FPoints[12], (TPoint3F{10, 0, 0}));
  EXPECT_EQ(Poly.FPoints[13], (TPoint3F{10, 0.5f, 0}));
}

// Curve-fit and spline-fit polylines draw their curve, not the frame: the spline's own vertices
// when the file holds them, else the B-spline over the frame (quadratic or cubic) or the smooth
// curve through the vertices.
TEST(PolylineLoaded, FittedCurvesInsteadOfTheFrame) {
  RegisterEntityClasses();
  const auto Load = [](int Flags, int Type, const std::vector<std::pair<TPoint3F, int>>& Vertices) {
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    std::string S = "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\n0\n66\n1\n70\n" + std::to_string(Flags) +
                    "\n75\n" + std::to_string(Type) + "\n";
    for (const auto& [P, F] : Vertices)
      S += "0\nVERTEX\n8\n0\n10\n" + std::to_string(P.X) + "\n20\n" + std::to_string(P.Y) + "\n70\n" +
           std::to_string(F) + "\n";
    C->FSource = S + "0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
    C->LoadDXF();
    return C;
  };
  const auto Top = [](const TvdDXFPolyline& P) {
    float Y = -1e30f;
    for (const TPoint3F& Q : P.FPoints) Y = std::max(Y, Q.Y);
    return Y;
  };
  const auto Poly = [](const TvdConverterPtr& C) -> TvdDXFPolyline& {
    return *EntityAs<TvdDXFPolyline>(C->EntityAt(0));
  };

  // The file's spline vertices, without the frame.
  auto Both = Load(
      4, 6,
      {{{0, 0, 0}, 16}, {{0, 10, 0}, 16}, {{10, 0, 0}, 16}, {{0, 0, 0}, 8}, {{5, 4, 0}, 8}, {{10, 0, 0}, 8}});
  EXPECT_EQ(Poly(Both).FPoints, (std::vector<TPoint3F>{{0, 0, 0}, {5, 4, 0}, {10, 0, 0}}));

  // The frame alone: a cubic arch over four points peaks at 7.5, a quadratic over three at 5.
  auto Cubic = Load(4, 6, {{{0, 0, 0}, 16}, {{0, 10, 0}, 16}, {{10, 10, 0}, 16}, {{10, 0, 0}, 16}});
  EXPECT_GT(Poly(Cubic).FPoints.size(), 4u);
  EXPECT_NEAR(Top(Poly(Cubic)), 7.5, 0.01);
  EXPECT_EQ(Poly(Cubic).FPoints.back(), (TPoint3F{10, 0, 0}));
  auto Quadratic = Load(4, 5, {{{0, 0, 0}, 16}, {{5, 10, 0}, 16}, {{10, 0, 0}, 16}});
  EXPECT_NEAR(Top(Poly(Quadratic)), 5, 0.01);

  // A curve fit through its vertices: every vertex on the curve, which is smooth between them.
  auto Fit = Load(2, 0, {{{0, 0, 0}, 0}, {{5, 5, 0}, 0}, {{10, 0, 0}, 0}});
  const auto& F = Poly(Fit).FPoints;
  EXPECT_GT(F.size(), 3u);
  EXPECT_NEAR(Top(Poly(Fit)), 5, 1e-3);
  EXPECT_EQ(F.front(), (TPoint3F{0, 0, 0}));
  // With the vertices the fit added (flag 1) the polyline is drawn as it stands.
  auto Added = Load(2, 0, {{{0, 0, 0}, 0}, {{5, 5, 0}, 1}, {{10, 0, 0}, 0}});
  EXPECT_EQ(Poly(Added).FPoints.size(), 3u);
}

// Splines: the sampled cubic B-spline against an independent Bezier evaluation, the step and knot
// rules, the fit-point/control-point child rule, the DXF group codes and dashed output.
#include "entities/Spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/VDLines.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"

namespace {

const std::vector<TPoint3F> Arch = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};

// The cubic Bezier curve of four points by de Casteljau's construction: with knots 0,0,0,0,1,1,1,1
// the B-spline is exactly this curve.
TPoint3F Bezier(const std::vector<TPoint3F>& P, double T) {
  double X[4], Y[4];
  for (int I = 0; I < 4; ++I) X[I] = P[I].X, Y[I] = P[I].Y;
  for (int L = 3; L > 0; --L)
    for (int I = 0; I < L; ++I) {
      X[I] = X[I] + (X[I + 1] - X[I]) * T;
      Y[I] = Y[I] + (Y[I + 1] - Y[I]) * T;
    }
  return {static_cast<float>(X[0]), static_cast<float>(Y[0]), 0};
}

// The Cox-de Boor recursion written out as defined, term by term.
double Basis(const std::vector<float>& K, std::size_t J, int P, double T) {
  if (P == 0) return (K[J] <= T && T < K[J + 1]) ? 1.0 : 0.0;
  double R = 0;
  if (const double D = static_cast<double>(K[J + P]) - K[J]; D != 0)
    R += (T - K[J]) * Basis(K, J, P - 1, T) / D;
  if (const double D = static_cast<double>(K[J + P + 1]) - K[J + 1]; D != 0)
    R += (K[J + P + 1] - T) * Basis(K, J + 1, P - 1, T) / D;
  return R;
}

TvdConverterPtr Load(const std::string& Entities, std::string* Error = nullptr) {
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  C->FSource = "0\nSECTION\n2\nENTITIES\n" + Entities + "0\nENDSEC\n0\nEOF\n";
  try {
    C->LoadDXF();
  } catch (const Exception& E) {
    if (!Error) throw;
    *Error = E.what();
  }
  return C;
}

std::unique_ptr<TvdDXFSpline> Spline(const std::vector<TPoint3F>& Control, const std::vector<float>& Knots) {
  auto S = std::make_unique<TvdDXFSpline>();
  S->FControlPoints = Control;
  S->FKnots = Knots;
  for (const auto& P : Control) {
    auto V = std::make_unique<TvdDXFVertex>();
    V->FPoint = P;
    S->FEntities.push_back(std::move(V));
  }
  return S;
}

}  // namespace

TEST(SplineEvaluation, SamplesFollowTheKnotSpans) {
  struct Case {
    std::vector<float> Knots;
    std::vector<double> Ts;  // the sample parameters, accumulated as the sampling does
  } Cases[] = {
      {{0, 0, 0, 0, 1, 1, 1, 1}, {}},
      {{0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0.1, 0.2, 0.30000000000000004, 0.4}},
      {{0, 0, 0, 0, 2, 2, 2, 2}, {}},
      {{0, 0, 0, 0}, {}},  // padded with zeros: the only span is empty
  };
  for (double T = 0; T < 1; T += 0.1) Cases[0].Ts.push_back(T);
  for (double T = 0; T < 2; T += 0.1) Cases[2].Ts.push_back(T);
  ASSERT_EQ(Cases[0].Ts.size(), 11u);
  ASSERT_EQ(Cases[0].Ts.back(), 0.9999999999999999);
  ASSERT_EQ(Cases[2].Ts.size(), 20u);
  ASSERT_EQ(Cases[2].Ts.back(), 1.9000000000000006);

  for (Case& K : Cases) {
    std::vector<TPoint3F> Out;
    const float Span = K.Knots.back() == 0 ? 1 : K.Knots.back();
    EvaluateSpline(Arch, K.Knots, 0.1, Out);
    ASSERT_EQ(Out.size(), K.Ts.size() + 2) << Span;
    EXPECT_EQ(Out.front(), Arch.front());
    EXPECT_EQ(Out.back(), Arch.back());
    EXPECT_GE(K.Knots.size(), 8u);
    for (std::size_t I = 0; I < K.Ts.size(); ++I) {
      const TPoint3F Want = Bezier(Arch, K.Ts[I] / Span);
      EXPECT_NEAR(Out[I + 1].X, Want.X, 2e-6) << "t=" << K.Ts[I];
      EXPECT_NEAR(Out[I + 1].Y, Want.Y, 2e-6) << "t=" << K.Ts[I];
    }
  }
  std::vector<float> Knots = {0, 0, 0, 0, 1, 1, 1, 1};
  std::vector<TPoint3F> Out;
  EvaluateSpline(Arch, Knots, 0.1, Out);
  EXPECT_FLOAT_EQ(Out[6].X, 2);  // t = 0.5
  EXPECT_FLOAT_EQ(Out[6].Y, 1.5f);
}

TEST(SplineEvaluation, BitForBitTheRecursionOverIrregularKnots) {
  const std::vector<TPoint3F> Control = {{0, 0, 1}, {1, 3, 2}, {2, -1, 0}, {4, 4, 1},
                                         {5, 0, 3}, {7, 2, 0}, {9, 9, 9}};
  const std::vector<std::vector<float>> KnotSets = {
      {0, 0, 0, 0, 0.3f, 0.7f, 0.7f, 1, 1, 1, 1},
      {-2, -1, 0, 1.5f, 2, 2, 2, 3.25f, 4, 5, 6},
      {0, 0.1f, 0.35f, 0.35f, 0.35f, 0.9f, 1.2f, 1.2f, 2.7f, 3, 3.3f},
  };
  for (const auto& Knots : KnotSets) {
    std::vector<float> K = Knots;
    std::vector<TPoint3F> Out;
    EvaluateSpline(Control, K, 0.1, Out);
    std::vector<TPoint3F> Want = {Control.front()};
    for (std::size_t I = 3; I < Control.size(); ++I)
      for (double T = K[I]; T < K[I + 1]; T += 0.1) {
        float X = 0, Y = 0, Z = 0;
        for (std::size_t J = I - 3; J <= I; ++J) {
          const double B = Basis(K, J, 3, T);
          X = static_cast<float>(X + B * Control[J].X);
          Y = static_cast<float>(Y + B * Control[J].Y);
          Z = static_cast<float>(Z + B * Control[J].Z);
        }
        Want.push_back({X, Y, Z});
      }
    Want.push_back(Control.back());
    EXPECT_EQ(Out, Want);
  }
}

TEST(SplineEvaluation, StepRuleAndShortSplines) {
  std::vector<TPoint3F> Five = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 5}, {3, 1, 0}};
  EXPECT_EQ(SplineParameterStep(Five, 0), 0.01);
  EXPECT_EQ(SplineParameterStep(Five, 1), 0.01);
  EXPECT_EQ(SplineParameterStep(Five, 2), 0.1);
  Five[4].Y = 2;
  EXPECT_EQ(SplineParameterStep(Five, 0), 0.1);
  EXPECT_EQ(SplineParameterStep(Arch, 0), 0.1);

  // Fewer than four control points: the straight segment from the first to the last.
  std::vector<float> Knots = {0, 0, 0, 1, 1, 1};
  std::vector<TPoint3F> Out;
  EvaluateSpline({Arch[0], Arch[1], Arch[3]}, Knots, 0.1, Out);
  ASSERT_EQ(Out.size(), 2u);
  EXPECT_EQ(Out[1], Arch[3]);

  // No knots or no control points: nothing at all.
  Knots.clear();
  Out.clear();
  EvaluateSpline(Arch, Knots, 0.1, Out);
  EXPECT_TRUE(Out.empty());
}

TEST(SplineEvaluation, HugeAndBrokenKnotsStayBounded) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> Knots;
    std::size_t MaxOut;
  } Cases[] = {
      {{0, 0, 0, 0, 1e9f, 1e9f, 1e9f, 1e9f}, 1000 + 2},                   // held at the budget
      {{1e20f, 1e20f, 1e20f, 1e20f, 3e20f, 3e20f, 3e20f, 3e20f}, 2 + 1},  // the parameter cannot move
      {{NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN}, 2},
      {{0, 0, 0, 0, -5, -5, -5, -5}, 2},  // decreasing knots: empty span
  };
  for (Case& K : Cases) {
    std::vector<TPoint3F> Out;
    EvaluateSpline(Arch, K.Knots, 0.1, Out, 1000);
    EXPECT_LE(Out.size(), K.MaxOut);
    EXPECT_GE(Out.size(), 2u);
  }
}

TEST(SplineEntity, LoadedDrawsTheCurveOrTheVertexPolyline) {
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  auto S = Spline(Arch, {0, 0, 0, 0, 1, 1, 1, 1});
  S->FPenLine->FExtrusion = {0, 0, -1};  // world coordinates whatever was read
  S->Loaded(*C);
  EXPECT_EQ(S->FPenLine->FExtrusion, (TPoint3F{0, 0, 1}));
  ASSERT_GE(S->FPoints.size(), 13u);
  EXPECT_EQ(S->FPoints.front(), Arch.front());
  EXPECT_EQ(S->FPoints.back(), Arch.back());
  // Every sample lies on the Bezier curve these knots make.
  for (const TPoint3F& P : S->FPoints) {
    double Best = 1e9;
    for (int K = 0; K <= 4000; ++K) {
      const TPoint3F Q = Bezier(Arch, K / 4000.0);
      Best = std::min(Best, std::hypot(double(P.X) - Q.X, double(P.Y) - Q.Y));
    }
    EXPECT_LT(Best, 2e-3);
  }
  EXPECT_EQ(S->FBox.Left(), 0);
  EXPECT_EQ(S->FBox.Right(), 4);
  EXPECT_EQ(S->FBox.Top(), 2);

  // Dashed, the pattern runs along the curve from its first to its last point (a closed flag adds
  // no chord: the curve closes only where its control points do).
  TvdLines Dashes;
  Dashes.AddTick(0.5f);
  Dashes.AddTick(-0.25f);
  auto Closed = Spline(Arch, {0, 0, 0, 0, 1, 1, 1, 1});
  Closed->FClosed = true;
  Closed->FPenLine->FLines = &Dashes;
  Closed->Loaded(*C);
  ASSERT_GE(Closed->FPoints.size(), 10u);
  EXPECT_NEAR(Closed->FPoints.front().X, 0, 1e-5);
  for (const auto& P : Closed->FPoints) EXPECT_LE(P.Y, 2.0f);
}

// A rational quadratic with the middle weight cos 45 degrees is an exact quarter circle; the
// uneven knots of a cubic and a degree-1 spline are followed too.
TEST(SplineEntity, DegreeKnotsAndWeights) {
  const float W = static_cast<float>(std::sqrt(0.5));
  std::vector<TPoint3F> Out;
  ASSERT_TRUE(EvaluateNurbs(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 0, 1, 1, 1}, {1, W, 1}, Out));
  ASSERT_GE(Out.size(), 5u);
  for (const TPoint3F& P : Out) EXPECT_NEAR(std::hypot(P.X, P.Y), 1.0, 1e-6);
  EXPECT_EQ(Out.front(), (TPoint3F{1, 0, 0}));
  EXPECT_NEAR(Out.back().X, 0, 1e-7);

  // Degree 1: the control polygon itself, corners included.
  Out.clear();
  ASSERT_TRUE(EvaluateNurbs(1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {0, 0, 1, 2, 2}, {}, Out));
  for (const TPoint3F& Corner : {TPoint3F{0, 0, 0}, TPoint3F{2, 0, 0}, TPoint3F{2, 2, 0}})
    EXPECT_NE(std::find(Out.begin(), Out.end(), Corner), Out.end());

  // A closed periodic cubic: uniform knots over control points whose first three repeat at the
  // end; the curve ends where it began.
  const std::vector<TPoint3F> Square = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                        {0, 0, 0}, {4, 0, 0}, {4, 4, 0}};
  std::vector<float> Uniform;
  for (int I = 0; I < 11; ++I) Uniform.push_back(static_cast<float>(I));
  Out.clear();
  ASSERT_TRUE(EvaluateNurbs(3, Square, Uniform, {}, Out));
  EXPECT_NEAR(Out.front().X, Out.back().X, 1e-5);
  EXPECT_NEAR(Out.front().Y, Out.back().Y, 1e-5);
  // At a knot a uniform cubic is (P[i] + 4 P[i+1] + P[i+2]) / 6.
  EXPECT_NEAR(Out.front().X, 20.0 / 6, 1e-5);
  EXPECT_NEAR(Out.front().Y, 4.0 / 6, 1e-5);

  // No curve: too few points, decreasing knots.
  Out.clear();
  EXPECT_FALSE(EvaluateNurbs(3, {{0, 0, 0}, {1, 1, 0}}, {}, {}, Out));
  EXPECT_FALSE(EvaluateNurbs(3, Arch, {0, 0, 0, 1, 0, 1, 1, 1}, {}, Out));
  EXPECT_TRUE(Out.empty());
}

// The control points ezdxf's fit_points_to_cad_cv (0.18.1) gives for these fit points, with and
// without end tangents.
TEST(SplineEntity, FitPointsInterpolateAsEzdxfDoes) {
  const std::vector<TPoint3F> Fit = {{0, 0, 0}, {1, 1, 0}, {2, 4, 0}, {3, 9, 0}, {4, 16, 0}};
  struct Case {
    bool Tangents;
    std::vector<TPoint3F> Control;
  };
  const Case Cases[] = {
      {false,
       {{0, 0, 0},
        {0.471405f, 0, 0},
        {1.418856f, 1.667114f, 0},
        {2.160808f, 4.520112f, 0},
        {3.180855f, 9.686761f, 0},
        {3.707647f, 13.661179f, 0},
        {4, 16, 0}}},
      {true,
       {{0, 0, 0},
        {0.471405f, 0, 0},
        {1.417549f, 1.667196f, 0},
        {2.174623f, 4.519252f, 0},
        {3.081981f, 9.692917f, 0},
        {4, 13.642977f, 0},
        {4, 16, 0}}},
  };
  const TPoint3F Start{1, 0, 0}, End{0, 1, 0};
  for (const Case& K : Cases) {
    std::vector<TPoint3F> Control;
    std::vector<float> Knots;
    ASSERT_TRUE(InterpolateFitPoints(Fit, K.Tangents ? &Start : nullptr, K.Tangents ? &End : nullptr, Control,
                                     Knots));
    ASSERT_EQ(Control.size(), K.Control.size());
    for (std::size_t I = 0; I < Control.size(); ++I) {
      EXPECT_NEAR(Control[I].X, K.Control[I].X, 2e-5) << I;
      EXPECT_NEAR(Control[I].Y, K.Control[I].Y, 2e-5) << I;
    }
    ASSERT_EQ(Knots.size(), 11u);
    EXPECT_NEAR(Knots[4], 0.0844479, 1e-6);
    EXPECT_NEAR(Knots[6], 0.5777604, 1e-6);
  }
  // Repeated points are one point; a single point or a non-finite one gives no curve.
  std::vector<TPoint3F> Control;
  std::vector<float> Knots;
  EXPECT_TRUE(InterpolateFitPoints({{0, 0, 0}, {0, 0, 0}, {3, 4, 0}}, nullptr, nullptr, Control, Knots));
  EXPECT_EQ(Control.size(), 4u);
  EXPECT_FALSE(InterpolateFitPoints({{1, 1, 0}, {1, 1, 0}}, nullptr, nullptr, Control, Knots));
  EXPECT_FALSE(InterpolateFitPoints({{0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}}, nullptr,
                                    nullptr, Control, Knots));
}

TEST(SplineEntity, FitPointsBecomeVerticesOnlyWhileTheyOutnumberControlPoints) {
  // Fit points only: the spline is the polyline through them.
  std::string Fit = "0\nSPLINE\n38\n7\n";
  for (int I = 0; I < 5; ++I)
    Fit += "11\n" + std::to_string(I) + "\n21\n" + std::to_string(I * I) + "\n31\n9\n";
  auto C = Load(Fit);
  auto* S = EntityAs<TvdDXFSpline>(C->EntityAt(0));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->FFitPoints.size(), 5u);
  EXPECT_EQ(S->Count(), 5);
  // The curve passes through every fit point (Z is the elevation, 31 unused).
  ASSERT_GT(S->FPoints.size(), 5u);
  for (int I = 0; I < 5; ++I) {
    const TPoint3F F{static_cast<float>(I), static_cast<float>(I * I), 7};
    double Best = 1e9;
    for (const TPoint3F& P : S->FPoints)
      Best = std::min(Best, std::hypot(double(P.X) - F.X, double(P.Y) - F.Y) + std::fabs(P.Z - 7));
    EXPECT_LT(Best, 1e-4) << I;
  }

  // Knots and control points first, fit points after: the fit points stay apart.
  auto C2 = Load(
      "0\nSPLINE\n70\n8\n71\n3\n72\n8\n73\n4\n74\n2\n"
      "40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n40\n1\n"
      "10\n0\n20\n0\n30\n0\n10\n1\n20\n2\n30\n0\n41\n0.5\n10\n3\n20\n2\n30\n0\n42\n9\n10\n4\n20\n0\n30\n0\n"
      "11\n0\n21\n0\n11\n4\n21\n0\n");
  S = EntityAs<TvdDXFSpline>(C2->EntityAt(0));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->FControlPoints.size(), 4u);
  EXPECT_EQ(S->FKnots.size(), 8u);
  EXPECT_EQ(S->FFitPoints.size(), 2u);
  ASSERT_EQ(S->Count(), 4);
  EXPECT_EQ(S->Vertex(1)->FEndWidth, 0);  // 41 is a weight, not a width
  EXPECT_EQ(S->FWeights, (std::vector<float>{0.5f}));
  EXPECT_EQ(S->Vertex(2)->FBulge, 0);  // 42 is not a bulge here
  EXPECT_FALSE(S->FClosed);
  EXPECT_EQ(S->FDegree, 3);
  EXPECT_EQ(S->FMeshM, 0);  // the spline's counts make no mesh
  EXPECT_EQ(S->FMeshN, 0);
  // One weight for four points is no weighting: the Bezier arch, through its middle (2, 1.5).
  EXPECT_EQ(S->FPoints.front(), (TPoint3F{0, 0, 0}));
  EXPECT_EQ(S->FPoints.back(), (TPoint3F{4, 0, 0}));
  bool Middle = false;
  for (const TPoint3F& P : S->FPoints)
    Middle = Middle || (std::fabs(P.X - 2) < 1e-6 && std::fabs(P.Y - 1.5) < 1e-6);
  EXPECT_TRUE(Middle);
}

TEST(SplineEntity, CoordinatesWithoutTheirPointAreReadErrors) {
  for (const char* Bad : {"0\nSPLINE\n20\n1\n", "0\nSPLINE\n30\n1\n", "0\nSPLINE\n21\n1\n"}) {
    std::string Error;
    Load(Bad, &Error);
    EXPECT_NE(Error.find("DXF read error on line"), std::string::npos) << Bad;
  }
}

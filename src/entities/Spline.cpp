#include "entities/Spline.h"

#include <algorithm>
#include <cmath>

#include "database/VDLines.h"
#include "platform/Exceptions.h"

VD_DEFINE_ENTITY_CLASS(TvdDXFSpline, TvdDXFLWPolyline)

namespace {

[[noreturn]] void NoItem() {
  throw ListIndexError(-1);
}

// The Cox-de Boor basis functions N(J, 3, T) for J = I - 3 ... I. Built level by level from degree 0
// up, each value by the recursion's own formula (a term whose denominator is 0 counts as 0), so the
// results are those of the recursion without computing the shared lower levels again.
//
// With finite knots a term whose lower value is 0 is a signed zero, and adding a signed zero to the
// sum (which starts at +0) leaves it as it is; such terms are skipped then, which spares most of the
// divisions (only the interval holding T starts with a 1). Knots that are not finite take every
// term, as an infinite factor times 0 is not 0.
void CubicBasis(const std::vector<float>& K, std::size_t I, double T, bool FiniteKnots, double (&Out)[4]) {
  double N[7];
  // Lo to Hi: the values that may be other than 0 (all of them for knots that are not finite).
  std::size_t Lo = 7, Hi = 0;
  for (std::size_t A = 0; A < 7; ++A) {
    const std::size_t J = I - 3 + A;
    N[A] = (K[J] <= T && T < K[J + 1]) ? 1.0 : 0.0;
    if (N[A] != 0) {
      Lo = std::min(Lo, A);
      Hi = A;
    }
  }
  if (!FiniteKnots) {
    Lo = 0;
    Hi = 6;
  }
  for (std::size_t P = 1; P <= 3 && Lo <= Hi; ++P) {
    // A value of this level takes the lower values A and A + 1; outside Lo - 1 to Hi both are 0 and
    // so is the value, as it already is.
    Lo = Lo > 0 ? Lo - 1 : 0;
    Hi = std::min(Hi, 6 - P);
    for (std::size_t A = Lo; A <= Hi; ++A) {
      const std::size_t J = I - 3 + A;
      double R = 0;
      if (!FiniteKnots || N[A] != 0) {
        const double D1 = static_cast<double>(K[J + P]) - K[J];
        if (D1 != 0) R += (T - K[J]) * N[A] / D1;
      }
      if (!FiniteKnots || N[A + 1] != 0) {
        const double D2 = static_cast<double>(K[J + P + 1]) - K[J + 1];
        if (D2 != 0) R += (K[J + P + 1] - T) * N[A + 1] / D2;
      }
      N[A] = R;
    }
  }
  for (std::size_t A = 0; A < 4; ++A) Out[A] = N[A];
}

// CubicBasis for T inside the span [K[I], K[I + 1]) when the knots I - 3 to I + 4 are finite and
// never decrease (Kd holds them as doubles): then only the span's own degree-0 value is 1. The
// same terms in the same order as the recursion; a term with a zero lower value is added too,
// which changes nothing, as the recursion's sum (starting at +0) is never -0.
void CubicBasisInSpan(const double (&Kd)[8], double T, double (&Out)[4]) {
  double N[5] = {0, 0, 0, 1, 0};
  for (int P = 1; P <= 3; ++P) {
    for (int A = 3 - P; A <= 3; ++A) {
      double R = 0;
      const double D1 = Kd[A + P] - Kd[A];
      if (D1 != 0) R += (T - Kd[A]) * N[A] / D1;
      const double D2 = Kd[A + P + 1] - Kd[A + 1];
      if (D2 != 0) R += (Kd[A + P + 1] - T) * N[A + 1] / D2;
      N[A] = R;
    }
  }
  for (int A = 0; A < 4; ++A) Out[A] = N[A];
}

}  // namespace

double SplineParameterStep(const std::vector<TPoint3F>& ControlPoints, std::size_t FitCount) {
  if (FitCount <= 1 && ControlPoints.size() >= 5 && ControlPoints[3].X == ControlPoints[4].X &&
      ControlPoints[3].Y == ControlPoints[4].Y)
    return 0.01;
  return 0.1;
}

void EvaluateSpline(const std::vector<TPoint3F>& ControlPoints, std::vector<float>& Knots, double Step,
                    std::vector<TPoint3F>& Out, std::size_t MaxSamples) {
  const std::size_t N = ControlPoints.size();
  if (N == 0 || Knots.empty()) return;
  while (Knots.size() < N + 4) Knots.push_back(Knots.back());
  Out.push_back(ControlPoints[0]);
  std::size_t Samples = 0;
  for (std::size_t I = 3; I < N && Samples < MaxSamples; ++I) {
    const double End = Knots[I + 1];
    bool FiniteKnots = true;
    bool Ordered = true;
    double Kd[8];
    for (std::size_t J = I - 3; J <= I + 4; ++J) {
      FiniteKnots = FiniteKnots && std::isfinite(Knots[J]);
      Kd[J - (I - 3)] = Knots[J];
      Ordered = Ordered && (J == I - 3 || Knots[J - 1] <= Knots[J]);
    }
    const bool InSpan = FiniteKnots && Ordered;
    for (double T = Knots[I]; T < End && Samples < MaxSamples; T += Step) {
      // Accumulated component by component in 32-bit floats.
      double Basis[4];
      if (InSpan && std::isfinite(T))
        CubicBasisInSpan(Kd, T, Basis);
      else
        CubicBasis(Knots, I, T, FiniteKnots && std::isfinite(T), Basis);
      float X = 0, Y = 0, Z = 0;
      for (std::size_t J = I - 3; J <= I; ++J) {
        const double B = Basis[J - (I - 3)];
        X = static_cast<float>(X + B * ControlPoints[J].X);
        Y = static_cast<float>(Y + B * ControlPoints[J].Y);
        Z = static_cast<float>(Z + B * ControlPoints[J].Z);
      }
      Out.push_back(TPoint3F{X, Y, Z});
      ++Samples;
      if (T + Step == T) break;  // knots beyond the step's precision: the parameter would not move
    }
  }
  Out.push_back(ControlPoints[N - 1]);
}

void TvdDXFSpline::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 10: {
      TPoint3F P;
      P.X = static_cast<float>(Converter.ValueFloat());
      FControlPoints.push_back(P);
      break;
    }
    case 20:
      if (FControlPoints.empty()) NoItem();
      FControlPoints.back().Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 30:
      if (FControlPoints.empty()) NoItem();
      FControlPoints.back().Z = static_cast<float>(Converter.ValueFloat());
      break;
    case 11: {
      auto Fit = std::make_unique_for_overwrite<TvdDXFVertex>();
      Fit->FPoint.X = static_cast<float>(Converter.ValueFloat());
      Fit->FPoint.Z = FElevation;
      FFitPoints.push_back(std::move(Fit));
      // While fit points outnumber control points they are the vertices too.
      if (FControlPoints.size() < FFitPoints.size()) Converter.FCode = 10;
      break;
    }
    case 21:
      if (FFitPoints.empty()) NoItem();
      FFitPoints.back()->FPoint.Y = static_cast<float>(Converter.ValueFloat());
      if (FControlPoints.size() < FFitPoints.size()) Converter.FCode = 20;
      break;
    case 40:
      FKnots.push_back(static_cast<float>(Converter.ValueFloat()));
      Converter.FCode = 48;  // a code nobody handles
      break;
    case 42:
      Converter.FCode = 48;
      break;
    default:
      break;
  }
  TvdDXFLWPolyline::ReadProperty(Converter);
}

void TvdDXFSpline::Loaded(TvdDXFConverter& Converter) {
  // Spline coordinates are world coordinates.
  FPenLine->FExtrusion = TPoint3F{0, 0, 1};
  TvdDXFLWPolyline::Loaded(Converter);
  if (FControlPoints.size() < FFitPoints.size()) return;  // drawn through its vertices

  FPoints.clear();
  if (FControlPoints.empty() || FKnots.empty()) return;
  TvdLines* Lines = FPenLine->FLines ? FPenLine->FLines : DefaultLines();
  const bool Solid = Lines->IsSolid();
  std::vector<TPoint3F> Temp;
  EvaluateSpline(FControlPoints, FKnots, SplineParameterStep(FControlPoints, FFitPoints.size()),
                 Solid ? FPoints : Temp);
  Lines->FScale = Converter.GetLTScale();
  if (!Solid) Lines->Curve(Temp, FPoints, FClosed);
}

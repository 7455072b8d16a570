// Splines: their codes, the curve of their degree, knots and weights, and fit-point interpolation.
#include "entities/Spline.h"

#include <algorithm>
#include <array>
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
    case 41:
      FWeights.push_back(static_cast<float>(Converter.ValueFloat()));
      Converter.FCode = 48;
      break;
    case 70:
      FSplineFlags = Converter.ValueInt();
      break;
    case 71:
      FDegree = Converter.ValueInt();
      Converter.FCode = 48;
      break;
    case 72:
    case 73:
    case 74:
    case 42:  // tolerances
    case 43:
    case 44:
      Converter.FCode = 48;
      break;
    case 12:
    case 22:
    case 32:
    case 13:
    case 23:
    case 33: {
      if (!FTangents) FTangents = std::make_unique<TPoint3F[]>(2);
      TPoint3F& T = FTangents[Converter.FCode % 10 - 2];
      const float V = static_cast<float>(Converter.ValueFloat());
      (Converter.FCode < 20 ? T.X : Converter.FCode < 30 ? T.Y : T.Z) = V;
      Converter.FCode = 48;
      break;
    }
    default:
      break;
  }
  TvdDXFLWPolyline::ReadProperty(Converter);
}

void TvdDXFSpline::Loaded(TvdDXFConverter& Converter) {
  // Spline coordinates are world coordinates.
  FPenLine->FExtrusion = TPoint3F{0, 0, 1};
  TvdDXFLWPolyline::Loaded(Converter);

  // The control points with their knots and weights; else the cubic through the fit points; else
  // the polyline through the vertices stays.
  std::vector<TPoint3F> Curve;
  bool Drawn = false;
  if (!FControlPoints.empty() && FControlPoints.size() >= FFitPoints.size())
    Drawn = EvaluateNurbs(FDegree, FControlPoints, FKnots, FWeights, Curve);
  if (!Drawn && FFitPoints.size() >= 2) {
    std::vector<TPoint3F> Fit, Control;
    Fit.reserve(FFitPoints.size());
    for (const auto& V : FFitPoints) Fit.push_back(V->FPoint);
    std::vector<float> Knots;
    const TPoint3F* Start = FTangents ? &FTangents[0] : nullptr;
    const TPoint3F* End = FTangents ? &FTangents[1] : nullptr;
    // A tangent of length 0 stands for none.
    if (Start && Start->X == 0 && Start->Y == 0 && Start->Z == 0) Start = nullptr;
    if (End && End->X == 0 && End->Y == 0 && End->Z == 0) End = nullptr;
    Drawn =
        InterpolateFitPoints(Fit, Start, End, Control, Knots) && EvaluateNurbs(3, Control, Knots, {}, Curve);
  }
  if (!Drawn) return;
  for (const TPoint3F& P : Curve)
    if (P.X >= P.X && P.Y >= P.Y) ExtendBox(FBox, P);
  TvdLines* Lines = FPenLine->FLines ? FPenLine->FLines : DefaultLines();
  FPoints.clear();
  if (Lines->IsSolid()) {
    FPoints = std::move(Curve);
  } else {
    Lines->FScale = Converter.GetLTScale();
    Lines->Curve(Curve, FPoints, false);
  }
}

// ---------------------------------------------------------------------------------------------
// General splines: any degree, knot vector and weights

namespace {

constexpr int MaxDegree = 11;

struct THomPoint {
  double X = 0, Y = 0, Z = 0, W = 1;
};

// The point at T of the span [K[Span], K[Span + 1]) by de Boor's construction over homogeneous points.
THomPoint DeBoor(int P, std::size_t Span, double T, const std::vector<THomPoint>& C,
                 const std::vector<double>& K) {
  THomPoint D[MaxDegree + 1];
  for (int J = 0; J <= P; ++J) D[J] = C[Span - static_cast<std::size_t>(P) + static_cast<std::size_t>(J)];
  for (int R = 1; R <= P; ++R)
    for (int J = P; J >= R; --J) {
      const std::size_t I = Span - static_cast<std::size_t>(P) + static_cast<std::size_t>(J);
      const double Den = K[I + static_cast<std::size_t>(P - R) + 1] - K[I];
      const double A = Den != 0 ? (T - K[I]) / Den : 0;
      D[J].X = (1 - A) * D[J - 1].X + A * D[J].X;
      D[J].Y = (1 - A) * D[J - 1].Y + A * D[J].Y;
      D[J].Z = (1 - A) * D[J - 1].Z + A * D[J].Z;
      D[J].W = (1 - A) * D[J - 1].W + A * D[J].W;
    }
  return D[P];
}

double Distance(const TPoint3F& A, const TPoint3F& B) {
  return std::sqrt(double(A.X - B.X) * (A.X - B.X) + double(A.Y - B.Y) * (A.Y - B.Y) +
                   double(A.Z - B.Z) * (A.Z - B.Z));
}

}  // namespace

bool EvaluateNurbs(int Degree, const std::vector<TPoint3F>& Control, const std::vector<float>& Knots,
                   const std::vector<float>& Weights, std::vector<TPoint3F>& Out, std::size_t MaxSamples) {
  const std::size_t N = Control.size();
  if (Degree < 1 || Degree > MaxDegree || N < static_cast<std::size_t>(Degree) + 1) return false;
  const std::size_t P = static_cast<std::size_t>(Degree);
  std::vector<double> K;
  if (Knots.size() == N + P + 1) {
    K.assign(Knots.begin(), Knots.end());
    for (std::size_t I = 0; I < K.size(); ++I)
      if (!std::isfinite(K[I]) || (I > 0 && K[I] < K[I - 1])) return false;
  } else {
    // No usable knots: clamped and evenly spaced.
    K.resize(N + P + 1);
    for (std::size_t I = 0; I < K.size(); ++I) K[I] = static_cast<double>(std::clamp(I, P, N) - P);
  }
  if (!(K[N] > K[P])) return false;
  std::vector<THomPoint> C(N);
  const bool Rational = Weights.size() == N;
  for (std::size_t I = 0; I < N; ++I) {
    double W = Rational ? Weights[I] : 1.0;
    if (!(W > 0) || !std::isfinite(W)) W = 1.0;
    C[I] = THomPoint{Control[I].X * W, Control[I].Y * W, Control[I].Z * W, W};
  }
  // The size of the whole control polygon sets how finely each span is cut.
  TBox3F Box = EmptyBox3F;
  for (const TPoint3F& Q : Control) ExtendBox(Box, Q);
  const double Size = Distance(Box.TopLeft, Box.BottomRight);
  const double Tolerance = Size > 0 ? Size * 2e-4 : 1;
  const auto Emit = [&Out](const THomPoint& H) {
    Out.push_back(MakePoint3F(H.X / H.W, H.Y / H.W, H.Z / H.W));
  };
  std::size_t Samples = 0;
  Emit(DeBoor(Degree, P, K[P], C, K));
  for (std::size_t Span = P; Span < N && Samples < MaxSamples; ++Span) {
    const double T0 = K[Span], T1 = K[Span + 1];
    if (!(T1 > T0)) continue;
    // The span's control points' distance from their chord bounds the curve's; the segments grow
    // with its square root so the chords stay within the tolerance.
    const TPoint3F& A = Control[Span - P];
    const TPoint3F& B = Control[Span];
    const double L = Distance(A, B);
    double Bend = 0;
    for (std::size_t J = Span - P + 1; J < Span; ++J) {
      const TPoint3F& Q = Control[J];
      double D;
      if (L > 0) {
        const double UX = (B.X - A.X) / L, UY = (B.Y - A.Y) / L, UZ = (B.Z - A.Z) / L;
        const double VX = Q.X - A.X, VY = Q.Y - A.Y, VZ = Q.Z - A.Z;
        const double Along = VX * UX + VY * UY + VZ * UZ;
        D = std::sqrt(std::max(0.0, VX * VX + VY * VY + VZ * VZ - Along * Along));
      } else {
        D = Distance(A, Q);
      }
      Bend = std::max(Bend, D);
    }
    if (Rational) Bend *= 2;  // weights pull harder than the polygon shows
    int Segments = static_cast<int>(std::ceil(std::sqrt(Bend / Tolerance)));
    Segments = std::clamp(Segments, 1, 64);
    if (Bend > 0) Segments = std::max(Segments, 4);
    for (int S = 1; S <= Segments && Samples < MaxSamples; ++S, ++Samples) {
      const double T = S == Segments ? T1 : T0 + (T1 - T0) * S / Segments;
      // The span's end belongs to the next span except at the very end of the curve.
      std::size_t At = Span;
      if (S == Segments) {
        while (At > P && !(K[At] < T)) --At;
      }
      Emit(DeBoor(Degree, At, T, C, K));
    }
  }
  return true;
}

namespace {

// Solves the banded system of the interpolation: row R has its values in columns Base[R] ..
// Base[R] + Width - 1. Gaussian elimination with row exchanges; false when singular.
constexpr int BandWidth = 12;
struct TBandRow {
  std::size_t Base = 0;
  double A[BandWidth] = {};
  double B[3] = {};
};

double& At(TBandRow& R, std::size_t Column, bool& Fits) {
  static double Dummy;
  if (Column < R.Base || Column >= R.Base + BandWidth) {
    Fits = false;
    Dummy = 0;
    return Dummy;
  }
  return R.A[Column - R.Base];
}

double Get(const TBandRow& R, std::size_t Column) {
  return (Column < R.Base || Column >= R.Base + BandWidth) ? 0.0 : R.A[Column - R.Base];
}

bool SolveBand(std::vector<TBandRow>& Rows, std::vector<TPoint3F>& X) {
  const std::size_t N = Rows.size();
  for (std::size_t J = 0; J < N; ++J) {
    std::size_t Pivot = J;
    for (std::size_t I = J + 1; I < N && I <= J + 4; ++I)
      if (std::fabs(Get(Rows[I], J)) > std::fabs(Get(Rows[Pivot], J))) Pivot = I;
    if (Get(Rows[Pivot], J) == 0) return false;
    std::swap(Rows[J], Rows[Pivot]);
    // Keep the pivot row's window starting at its diagonal, so the rows below can take it.
    TBandRow& PR = Rows[J];
    if (PR.Base != J) {
      TBandRow Moved;
      Moved.Base = J;
      bool Fits = true;
      for (std::size_t C = J; C < J + BandWidth; ++C) At(Moved, C, Fits) = Get(PR, C);
      for (std::size_t C = PR.Base; C < J; ++C)
        if (Get(PR, C) != 0) return false;
      std::copy(std::begin(PR.B), std::end(PR.B), Moved.B);
      PR = Moved;
    }
    const double D = PR.A[0];
    for (std::size_t I = J + 1; I < N && I <= J + 4; ++I) {
      TBandRow& R = Rows[I];
      const double F = Get(R, J) / D;
      if (F == 0) continue;
      if (R.Base > J) return false;
      bool Fits = true;
      for (std::size_t C = J; C < J + BandWidth; ++C) {
        const double V = Get(PR, C);
        if (V != 0) At(R, C, Fits) -= F * V;
      }
      if (!Fits) return false;
      for (int K = 0; K < 3; ++K) R.B[K] -= F * PR.B[K];
    }
  }
  X.assign(N, TPoint3F{});
  std::vector<double> S(3 * N);
  for (std::size_t J = N; J-- > 0;) {
    const TBandRow& R = Rows[J];
    for (int K = 0; K < 3; ++K) {
      double V = R.B[K];
      for (std::size_t C = J + 1; C < J + BandWidth && C < N; ++C) V -= Get(R, C) * S[3 * C + K];
      S[3 * J + K] = V / R.A[0];
      if (!std::isfinite(S[3 * J + K])) return false;
    }
    X[J] = MakePoint3F(S[3 * J], S[3 * J + 1], S[3 * J + 2]);
  }
  return true;
}

// The cubic basis values at T on the span starting at knot Span (which holds T).
void Basis3(const std::vector<double>& K, std::size_t Span, double T, double (&N)[4]) {
  double Left[4], Right[4];
  N[0] = 1;
  for (int J = 1; J <= 3; ++J) {
    Left[J] = T - K[Span + 1 - static_cast<std::size_t>(J)];
    Right[J] = K[Span + static_cast<std::size_t>(J)] - T;
    double Saved = 0;
    for (int R = 0; R < J; ++R) {
      const double Den = Right[R + 1] + Left[J - R];
      const double Temp = Den != 0 ? N[R] / Den : 0;
      N[R] = Saved + Right[R + 1] * Temp;
      Saved = Left[J - R] * Temp;
    }
    N[J] = Saved;
  }
}

}  // namespace

bool InterpolateFitPoints(const std::vector<TPoint3F>& FitIn, const TPoint3F* StartTangent,
                          const TPoint3F* EndTangent, std::vector<TPoint3F>& Control,
                          std::vector<float>& Knots) {
  // Repeated points give no direction and no parameter step.
  std::vector<TPoint3F> Q;
  for (const TPoint3F& P : FitIn) {
    if (!std::isfinite(P.X) || !std::isfinite(P.Y) || !std::isfinite(P.Z)) return false;
    if (Q.empty() || Distance(Q.back(), P) > 0) Q.push_back(P);
  }
  if (Q.size() < 2) return false;
  const std::size_t N = Q.size() - 1;
  // Chord-length parameters in [0, 1].
  std::vector<double> U(N + 1, 0.0);
  for (std::size_t I = 1; I <= N; ++I) U[I] = U[I - 1] + Distance(Q[I - 1], Q[I]);
  const double Total = U[N];
  if (!(Total > 0) || !std::isfinite(Total)) return false;
  for (double& V : U) V /= Total;
  U[N] = 1;

  // End derivatives: the given tangents, else estimated from five neighbouring chords; both as
  // long as the whole chord polygon.
  const auto Chord = [&Q, N](long I) -> std::array<double, 3> {
    // Chords q[1..N] are Q[I] - Q[I-1]; beyond the ends they are extended linearly.
    const auto Raw = [&Q](std::size_t J) {
      return std::array<double, 3>{double(Q[J].X) - Q[J - 1].X, double(Q[J].Y) - Q[J - 1].Y,
                                   double(Q[J].Z) - Q[J - 1].Z};
    };
    if (N == 1) return Raw(1);
    if (I >= 1 && I <= static_cast<long>(N)) return Raw(static_cast<std::size_t>(I));
    std::array<double, 3> R{};
    if (I == 0) {
      const auto A = Raw(1), B = Raw(2);
      for (int K = 0; K < 3; ++K) R[K] = 2 * A[K] - B[K];
    } else if (I == static_cast<long>(N) + 1) {
      const auto A = Raw(N), B = Raw(N - 1);
      for (int K = 0; K < 3; ++K) R[K] = 2 * A[K] - B[K];
    } else if (I < 0) {
      const auto A = Raw(1), B = Raw(2);
      for (int K = 0; K < 3; ++K) R[K] = 2 * (2 * A[K] - B[K]) - A[K];
    } else {
      const auto A = Raw(N), B = Raw(N - 1);
      for (int K = 0; K < 3; ++K) R[K] = 2 * (2 * A[K] - B[K]) - A[K];
    }
    return R;
  };
  const auto Cross = [](const std::array<double, 3>& A, const std::array<double, 3>& B) {
    const double X = A[1] * B[2] - A[2] * B[1], Y = A[2] * B[0] - A[0] * B[2], Z = A[0] * B[1] - A[1] * B[0];
    return std::sqrt(X * X + Y * Y + Z * Z);
  };
  const auto Estimate = [&](long K) {
    // Tangent at fit point K from chords K-1 .. K+2 (chord K ends at point K).
    const auto A = Chord(K - 1), B = Chord(K), C = Chord(K + 1), D = Chord(K + 2);
    const double V1 = Cross(A, B), V2 = Cross(C, D);
    const double Alpha = (V1 + V2) > 0 ? V1 / (V1 + V2) : 0.5;
    return std::array<double, 3>{(1 - Alpha) * B[0] + Alpha * C[0], (1 - Alpha) * B[1] + Alpha * C[1],
                                 (1 - Alpha) * B[2] + Alpha * C[2]};
  };
  const auto Scaled = [Total](std::array<double, 3> V, const TPoint3F* Given) {
    if (Given && std::isfinite(Given->X) && std::isfinite(Given->Y) && std::isfinite(Given->Z))
      V = {Given->X, Given->Y, Given->Z};
    const double L = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    if (!(L > 0)) return std::array<double, 3>{0, 0, 0};
    return std::array<double, 3>{V[0] / L * Total, V[1] / L * Total, V[2] / L * Total};
  };
  const auto D0 = Scaled(Estimate(0), StartTangent);
  const auto DN = Scaled(Estimate(static_cast<long>(N)), EndTangent);

  // N + 3 control points; the inner knots are the inner parameters.
  const std::size_t M = N + 3;
  std::vector<double> K(M + 4);
  for (std::size_t I = 0; I < 4; ++I) {
    K[I] = 0;
    K[M + I] = 1;
  }
  for (std::size_t I = 1; I < N; ++I) K[I + 3] = U[I];
  std::vector<TBandRow> Rows(M);
  const auto Row = [&Rows](std::size_t R, std::size_t Base) -> TBandRow& {
    Rows[R].Base = Base;
    return Rows[R];
  };
  {
    TBandRow& R = Row(0, 0);
    R.A[0] = 1;
    R.B[0] = Q[0].X, R.B[1] = Q[0].Y, R.B[2] = Q[0].Z;
  }
  {
    TBandRow& R = Row(1, 0);
    R.A[0] = -1, R.A[1] = 1;
    const double F = K[4] / 3;
    for (int C = 0; C < 3; ++C) R.B[C] = D0[static_cast<std::size_t>(C)] * F;
  }
  for (std::size_t I = 1; I < N; ++I) {
    // U[I] starts the span of knot I + 3.
    const std::size_t Span = I + 3;
    double B[4];
    Basis3(K, Span, U[I], B);
    TBandRow& R = Row(I + 1, Span - 3);
    for (int C = 0; C < 4; ++C) R.A[C] = B[C];
    R.B[0] = Q[I].X, R.B[1] = Q[I].Y, R.B[2] = Q[I].Z;
  }
  {
    TBandRow& R = Row(M - 2, M - 2);
    R.A[0] = -1, R.A[1] = 1;
    const double F = (1 - K[M - 1]) / 3;
    for (int C = 0; C < 3; ++C) R.B[C] = DN[static_cast<std::size_t>(C)] * F;
  }
  {
    TBandRow& R = Row(M - 1, M - 1);
    R.A[0] = 1;
    R.B[0] = Q[N].X, R.B[1] = Q[N].Y, R.B[2] = Q[N].Z;
  }
  if (!SolveBand(Rows, Control)) return false;
  Knots.assign(K.begin(), K.end());
  return true;
}

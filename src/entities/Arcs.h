#pragma once
// Arcs as points, shared by the curves, the polylines and the hatch boundaries: the sines and
// cosines of a sweep in equal steps, and the arc of a bulged segment.
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

// The sine and cosine of N angles from Start on by Step, each angle the one before plus Step.
inline void SweepSinCos(long double Start, long double Step, int N,
                        std::vector<std::pair<long double, long double>>& Out) {
  long double Angle = Start;
  for (int K = 0; K < N; ++K) {
    Out.emplace_back(std::sin(Angle), std::cos(Angle));
    Angle += Step;
  }
}

// The arc of a bulged segment: the segment from P to S bends by the bulge B (the tangent of a quarter
// of its sweep, counter-clockwise when positive) and is split into 16 equal sub-arcs.
struct TBulgeArc {
  double CX, CY, R, A1 = 0, A2 = 0;

  TBulgeArc(double PX, double PY, double SX, double SY, double B) : TBulgeArc(PX, PY, SX, SY, B, Deferred) {
    FindAngles(PX, PY, SX, SY, B);
  }
  // The centre and radius only; FindAngles gives the angles when they are needed.
  static constexpr struct TDeferred {
  } Deferred{};
  TBulgeArc(double PX, double PY, double SX, double SY, double B, TDeferred) {
    const double MX = (PX + SX) / 2;
    const double MY = (PY + SY) / 2;
    const double DX = PX - MX;
    const double DY = PY - MY;
    // The arc's middle point, and the centre at distance h·|D| from the chord's midpoint.
    const double AX = MX - B * DY;
    const double AY = MY + B * DX;
    const double H = (1 - B * B) / 2 / B;
    CX = MX + H * DY;
    CY = MY - H * DX;
    R = std::hypot(AX - CX, AY - CY);
  }
  void FindAngles(double PX, double PY, double SX, double SY, double B) {
    A1 = FullAngle(PY - CY, PX - CX);
    A2 = FullAngle(SY - CY, SX - CX);
    if (B > 0 && A1 > A2) A1 -= 2 * std::numbers::pi;
    if (B < 0 && A1 < A2) A2 -= 2 * std::numbers::pi;
  }
  // The angle of point K (1 to 15), K sixteenths of the way from S back to P.
  double Angle(int K) const { return A2 + K * (A1 - A2) / 16; }
  double X(double Angle) const { return CX + R * std::cos(Angle); }
  double Y(double Angle) const { return CY + R * std::sin(Angle); }

 private:
  // Angle of (DX, DY) in [0, 2π).
  static double FullAngle(double DY, double DX) {
    double A = std::atan2(DY, DX);
    if (A < 0) A += 2 * std::numbers::pi;
    return A;
  }
};

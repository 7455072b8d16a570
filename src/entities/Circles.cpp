// Circles, arcs and ellipses.
#include "entities/Circles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr long double PiL = 3.1415926535897932385L;

// Angle − 360 × (Angle / 360 to the nearest integer, halves to even).
double NormalizeAngle(double Angle) {
  return Angle - 360.0 * std::nearbyint(Angle / 360.0);
}

// Sines and cosines of the vertex angles of the last few sweeps tessellated on this thread. Whole
// circles all share one sweep (0 to 360 degrees in 32 steps), and extended-precision sine and cosine
// cost far more than the rest of a vertex; the same sweep gives the same angles, so the values are
// those the calls would return.
struct TSweepTable {
  std::uint64_t StartBits = 0;
  std::uint64_t EndBits = 0;
  int N = 0;
  std::vector<std::pair<long double, long double>> SinCos;
};

const std::vector<std::pair<long double, long double>>& SweepSinCos(double StartDeg, double EndDeg, int N,
                                                                    long double Start, long double Step) {
  thread_local TSweepTable Tables[4];
  thread_local std::size_t Next = 0;
  const std::uint64_t StartBits = std::bit_cast<std::uint64_t>(StartDeg);
  const std::uint64_t EndBits = std::bit_cast<std::uint64_t>(EndDeg);
  for (const TSweepTable& T : Tables)
    if (T.N == N && T.StartBits == StartBits && T.EndBits == EndBits) return T.SinCos;
  TSweepTable& Table = Tables[Next];
  Next = (Next + 1) % std::size(Tables);
  Table.N = 0;
  Table.SinCos.clear();
  Table.SinCos.reserve(static_cast<std::size_t>(N));
  long double Angle = Start;
  for (int K = 0; K < N; ++K) {
    Table.SinCos.emplace_back(std::sin(Angle), std::cos(Angle));
    Angle += Step;
  }
  Table.StartBits = StartBits;
  Table.EndBits = EndBits;
  Table.N = N;
  return Table.SinCos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TvdDXFCircle

VD_DEFINE_ENTITY_CLASS(TvdDXFCircle, TvdDXFPolyline)

void TvdDXFCircle::GetCurveParams(double& RX, double& RY, double& StartAngle, double& EndAngle, double& SinA,
                                  double& CosA) const {
  RX = FRadius;
  RY = FRadius;
  StartAngle = 0;
  EndAngle = 360;
  SinA = 0;
  CosA = 1;
}

void TvdDXFCircle::Tessellate(std::vector<TvdVertexData>& Out) const {
  double RX, RY, StartDeg, EndDeg, SinA, CosA;
  GetCurveParams(RX, RY, StartDeg, EndDeg, SinA, CosA);
  const long double Start = StartDeg * PiL / 180;
  const long double End = EndDeg * PiL / 180;
  // 16 vertices per half turn, halves to even, at least 4. Counted from the degrees, where the
  // halves are exact; the same value as from the radians.
  const long double Steps = std::nearbyint((static_cast<long double>(EndDeg) - StartDeg) * 16 / 180);
  int N = 4;
  // A sweep that is not a number (a damaged angle) still gets its four vertices.
  if (Steps > 4) N = static_cast<int>(std::min<long double>(Steps, 1 << 16));
  const long double Step = (End - Start) / (N - 1);
  const TPoint3F C = FPenLine->FPoint1;
  const auto& SinCos = SweepSinCos(StartDeg, EndDeg, N, Start, Step);
  const std::size_t First = Out.size();
  Out.resize(First + static_cast<std::size_t>(N));
  for (int K = 0; K < N; ++K) {
    const long double S = SinCos[static_cast<std::size_t>(K)].first;
    const long double Co = SinCos[static_cast<std::size_t>(K)].second;
    const long double A = Co * RX;
    const long double B = S * RY;
    Out[First + static_cast<std::size_t>(K)].FPoint =
        MakePoint3F(C.X + A * CosA - B * SinA, C.Y + A * SinA + B * CosA, C.Z);
  }
}

bool TvdDXFCircle::SourceVertices(std::vector<TvdVertexData>& Out) {
  Tessellate(Out);
  return true;
}

void TvdDXFCircle::KeepVertices(const std::vector<TvdVertexData>& /*Prepared*/) {}

void TvdDXFCircle::VertexValues(std::vector<TvdVertexData>& Out) const {
  Out.clear();
  if (!FPrepared) return;
  Tessellate(Out);
  // Only the thickness step makes a curve a mesh.
  RaiseAndExtrude(Out, FMeshM == 2);
}

void TvdDXFCircle::Loaded(TvdDXFConverter& Converter) {
  if (!Is(TvdDXFArc::Class())) FClosed = true;
  TvdDXFPolyline::Loaded(Converter);
}

void TvdDXFCircle::ReadProperty(TvdDXFConverter& Converter) {
  if (Converter.FCode == 40)
    FRadius = static_cast<float>(Converter.ValueFloat());
  else
    FPenLine->ReadProperty(Converter);
}

// ---------------------------------------------------------------------------------------------
// TvdDXFArc

VD_DEFINE_ENTITY_CLASS(TvdDXFArc, TvdDXFCircle)

void TvdDXFArc::GetCurveParams(double& RX, double& RY, double& StartAngle, double& EndAngle, double& SinA,
                               double& CosA) const {
  TvdDXFCircle::GetCurveParams(RX, RY, StartAngle, EndAngle, SinA, CosA);
  StartAngle = NormalizeAngle(FStartAngle);
  EndAngle = NormalizeAngle(FEndAngle);
  // Equal angles are a full turn.
  if (!(EndAngle > StartAngle)) EndAngle += 360;
}

void TvdDXFArc::Loaded(TvdDXFConverter& Converter) {
  FClosed = false;
  TvdDXFCircle::Loaded(Converter);
}

void TvdDXFArc::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFCircle::ReadProperty(Converter);
  if (Converter.FCode == 50)
    FStartAngle = static_cast<float>(Converter.ValueFloat());
  else if (Converter.FCode == 51)
    FEndAngle = static_cast<float>(Converter.ValueFloat());
}

// ---------------------------------------------------------------------------------------------
// TvdDXFEllipse

VD_DEFINE_ENTITY_CLASS(TvdDXFEllipse, TvdDXFArc)

void TvdDXFEllipse::GetCurveParams(double& RX, double& RY, double& StartAngle, double& EndAngle, double& SinA,
                                   double& CosA) const {
  TvdDXFArc::GetCurveParams(RX, RY, StartAngle, EndAngle, SinA, CosA);
  RY = RX * FRatio;
  if (FRadius != 0) {
    SinA = FMajorAxis.Y / double(FRadius);
    CosA = FMajorAxis.X / double(FRadius);
  } else {
    // No axis direction: keep the tessellation defined.
    SinA = 0;
    CosA = 1;
  }
}

void TvdDXFEllipse::Loaded(TvdDXFConverter& Converter) {
  TPoint3F& N = FPenLine->FExtrusion;
  if (N.Z < 0) {
    // Seen from -Z: mirror the parameters so that the ellipse keeps its place seen from +Z.
    std::swap(FStartAngle, FEndAngle);
    FStartAngle = -FStartAngle;
    FEndAngle = -FEndAngle;
    N.Z = -N.Z;
  }
  FRadius = static_cast<float>(
      std::sqrt(double(FMajorAxis.X) * FMajorAxis.X + double(FMajorAxis.Y) * FMajorAxis.Y));
  TvdDXFArc::Loaded(Converter);
}

void TvdDXFEllipse::ReadProperty(TvdDXFConverter& Converter) {
  constexpr double ToDegrees = 180 / std::numbers::pi;
  switch (Converter.FCode) {
    case 11:
      FMajorAxis.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 21:
      FMajorAxis.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 31:
      Converter.ReadZ(FMajorAxis);
      break;
    case 40:
      FRatio = static_cast<float>(Converter.ValueFloat());
      break;
    case 41:
      FStartAngle = static_cast<float>(Converter.ValueFloat() * ToDegrees);
      break;
    case 42:
      FEndAngle = static_cast<float>(Converter.ValueFloat() * ToDegrees);
      break;
    case 50:
    case 51:
      break;
    default:
      TvdDXFArc::ReadProperty(Converter);
      break;
  }
}

// Circles, arcs and ellipses.
#include "entities/Circles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "database/VDLines.h"
#include "entities/Arcs.h"

namespace {

constexpr long double PiL = 3.1415926535897932385L;

// Angle − 360 × (Angle / 360 to the nearest integer, halves to even).
double NormalizeAngle(double Angle) {
  return Angle - 360.0 * std::nearbyint(Angle / 360.0);
}

// Sines and cosines of the vertex angles of the last few sweeps tessellated on this thread. Whole
// circles all share one sweep (0 to 360 degrees in 32 steps), and extended-precision sine and cosine
// cost far more than the rest of a vertex; the same sweep gives the same angles, so the values are
// those the calls would return. The table also knows where its sines and cosines are largest and
// smallest: there a circle's vertices reach their box.
struct TSweepTable {
  std::uint64_t StartBits = 0;
  std::uint64_t EndBits = 0;
  int N = 0;
  std::vector<std::pair<long double, long double>> SinCos;
  std::size_t MinSin = 0, MaxSin = 0, MinCos = 0, MaxCos = 0;
};

const TSweepTable& Sweep(double StartDeg, double EndDeg, int N, long double Start, long double Step) {
  thread_local TSweepTable Tables[4];
  thread_local std::size_t Next = 0;
  const std::uint64_t StartBits = std::bit_cast<std::uint64_t>(StartDeg);
  const std::uint64_t EndBits = std::bit_cast<std::uint64_t>(EndDeg);
  for (const TSweepTable& T : Tables)
    if (T.N == N && T.StartBits == StartBits && T.EndBits == EndBits) return T;
  TSweepTable& Table = Tables[Next];
  Next = (Next + 1) % std::size(Tables);
  Table.N = 0;
  Table.SinCos.clear();
  Table.SinCos.reserve(static_cast<std::size_t>(N));
  SweepSinCos(Start, Step, N, Table.SinCos);
  Table.MinSin = Table.MaxSin = Table.MinCos = Table.MaxCos = 0;
  for (std::size_t K = 1; K < Table.SinCos.size(); ++K) {
    const auto [S, C] = Table.SinCos[K];
    if (S < Table.SinCos[Table.MinSin].first) Table.MinSin = K;
    if (S > Table.SinCos[Table.MaxSin].first) Table.MaxSin = K;
    if (C < Table.SinCos[Table.MinCos].second) Table.MinCos = K;
    if (C > Table.SinCos[Table.MaxCos].second) Table.MaxCos = K;
  }
  Table.StartBits = StartBits;
  Table.EndBits = EndBits;
  Table.N = N;
  return Table;
}

// The parameters of one tessellation and its vertex formula.
struct TCurve {
  double RX, RY, StartDeg, EndDeg, SinA, CosA;
  TPoint3F C;
  int N;
  long double Start, Step;

  TPoint3F Vertex(const std::pair<long double, long double>& SinCos) const {
    const long double A = SinCos.second * RX;
    const long double B = SinCos.first * RY;
    return MakePoint3F(C.X + A * CosA - B * SinA, C.Y + A * SinA + B * CosA, C.Z);
  }
};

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

namespace {

TCurve CurveOf(const TvdDXFCircle& Circle, const TPoint3F& Centre) {
  TCurve K;
  Circle.GetCurveParams(K.RX, K.RY, K.StartDeg, K.EndDeg, K.SinA, K.CosA);
  K.C = Centre;
  K.Start = K.StartDeg * PiL / 180;
  const long double End = K.EndDeg * PiL / 180;
  // 16 vertices per half turn, halves to even, at least 4. Counted from the degrees, where the
  // halves are exact; the same value as from the radians.
  const long double Steps = std::nearbyint((static_cast<long double>(K.EndDeg) - K.StartDeg) * 16 / 180);
  K.N = 4;
  // A sweep that is not a number (a damaged angle) still gets its four vertices.
  if (Steps > 4) K.N = static_cast<int>(std::min<long double>(Steps, 1 << 16));
  K.Step = (End - K.Start) / (K.N - 1);
  return K;
}

}  // namespace

void TvdDXFCircle::Tessellate(std::vector<TvdVertexData>& Out) const {
  const TCurve K = CurveOf(*this, FPenLine->FPoint1);
  const TSweepTable& T = Sweep(K.StartDeg, K.EndDeg, K.N, K.Start, K.Step);
  const std::size_t First = Out.size();
  Out.resize(First + static_cast<std::size_t>(K.N));
  for (std::size_t I = 0; I < static_cast<std::size_t>(K.N); ++I)
    Out[First + I].FPoint = K.Vertex(T.SinCos[I]);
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

bool TvdDXFCircle::BoxFromExtremes(TBox3F& Box, int& Count) const {
  const TCurve K = CurveOf(*this, FPenLine->FPoint1);
  Count = K.N;
  // An upright curve in the plane, its axis along X, all finite and not flat: every coordinate of a
  // vertex grows with one sine or cosine of the table (rounding keeps that order), so the box is
  // reached at the table's extremes. Zeros are left to the full pass, which keeps the sign of the
  // first one it meets.
  if (K.SinA != 0 || K.CosA != 1 || FMeshM != 0 || IsExtruded(FPenLine->FExtrusion)) return false;
  if (!std::isfinite(K.RX) || !std::isfinite(K.RY) || K.RX == 0 || K.RY == 0 || !std::isfinite(K.C.X) ||
      !std::isfinite(K.C.Y) || !std::isfinite(K.C.Z))
    return false;
  const TSweepTable& T = Sweep(K.StartDeg, K.EndDeg, K.N, K.Start, K.Step);
  const bool XUp = K.RX > 0, YUp = K.RY > 0;
  const float MinX = K.Vertex(T.SinCos[XUp ? T.MinCos : T.MaxCos]).X;
  const float MaxX = K.Vertex(T.SinCos[XUp ? T.MaxCos : T.MinCos]).X;
  const float MinY = K.Vertex(T.SinCos[YUp ? T.MinSin : T.MaxSin]).Y;
  const float MaxY = K.Vertex(T.SinCos[YUp ? T.MaxSin : T.MinSin]).Y;
  if (MinX == 0 || MaxX == 0 || MinY == 0 || MaxY == 0) return false;
  Box = TBox3F{{MinX, MaxY, K.C.Z}, {MaxX, MinY, K.C.Z}};
  return true;
}

void TvdDXFCircle::Loaded(TvdDXFConverter& Converter) {
  if (!Is(TvdDXFArc::Class())) FClosed = true;
  TBox3F Box;
  int Count = 0;
  if (FPrepared || RaisesThickness(Converter) || !BoxFromExtremes(Box, Count)) {
    // The whole tessellation: thick curves seen obliquely, extruded ones and the unusual.
    TvdDXFPolyline::Loaded(Converter);
    return;
  }
  // The box from the curve's extremes; the drawn points when first asked for.
  FPenLine->PrepareLines();
  FPenLine->FLines->FScale = Converter.GetLTScale();
  FLayer = FPenLine->FLayer;
  FBox = Box;
  FPenLine->InflateByLineWeight(FBox);
  FPoints.clear();
  FPointsPending = true;
  ResetVertexRecords();
  FVertexCount = Count;
  FPrepared = FHeld = true;
}

void TvdDXFCircle::MakeDrawnPoints() const {
  std::vector<TvdVertexData> Vertices;
  VertexValues(Vertices);
  DrawPointsOf(Vertices);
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

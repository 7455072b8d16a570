// Polylines and light-weight polylines.
#include "entities/Polylines.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "database/VDLines.h"
#include "entities/Arcs.h"
#include "entities/Circles.h"
#include "entities/Spline.h"
#include "platform/Exceptions.h"

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;

// The bulged segment P → S split into 16 equal sub-arcs, with the heights of its ends. Made with its
// centre and radius only: the angles, which Point needs, come when FindAngles first runs.
struct TBulgeSegment : TBulgeArc {
  TPoint3F P, S;
  float B;
  bool AnglesFound = false;

  TBulgeSegment(const TvdVertexData& P, const TvdVertexData& S)
      : TBulgeArc(P.FPoint.X, P.FPoint.Y, S.FPoint.X, S.FPoint.Y, P.FBulge, Deferred),
        P(P.FPoint),
        S(S.FPoint),
        B(P.FBulge) {}
  void FindAngles() {
    if (!AnglesFound) TBulgeArc::FindAngles(P.X, P.Y, S.X, S.Y, B);
    AnglesFound = true;
  }

  TPoint3F Point(int K) const {
    const double A = Angle(K);
    // Z moves evenly from P's to S's when the two differ.
    const double Z = P.Z == S.Z ? P.Z : S.Z + (double(P.Z) - S.Z) * K / 16;
    return MakePoint3F(X(A), Y(A), Z);
  }

  // Marks the points that can reach the box of P, S and all 15: every point whose X or Y, estimated
  // by turning S's direction about the centre one step at a time, lies within a tolerance of the
  // estimated extreme. The tolerance is far above the rounding of both the estimate and Point, and
  // rounding keeps the order of values further apart than that, so no other point can reach an edge.
  // Z lies between the ends' heights. The step comes from the bulge itself (a quarter of its
  // arctangent, by halving twice), except where the sweep is so near none or a whole turn that the
  // angles Point uses might round to the other; then the angles are worked out first. False when
  // every point must be looked at: values that are not finite, or no circle to turn about.
  bool Extremes(bool (&Marked)[16]) {
    if (!std::isfinite(CX) || !std::isfinite(CY) || !std::isfinite(R) || !(R > 0)) return false;
    const double Size = std::abs(CX) + std::abs(CY) + R;
    const double Tolerance = 1e-11 * Size;
    if (!(Tolerance > 0) || !std::isfinite(Tolerance)) return false;
    double StepCos, StepSin;
    const double Bulge = std::abs(double(B));
    if (std::min(Bulge, 1 / Bulge) > 1e-9 * Size / R) {
      const double C1 = 1 / std::sqrt(1 + Bulge * Bulge);
      const double C2 = std::sqrt((1 + C1) / 2);
      StepCos = std::sqrt((1 + C2) / 2);
      const double S2 = Bulge * C1 / (2 * C2);
      // Angle(K) runs from S back to P: against the bulge's turn.
      StepSin = (B > 0 ? -1 : 1) * S2 / (2 * StepCos);
    } else {
      FindAngles();
      if (!std::isfinite(A1) || !std::isfinite(A2)) return false;
      const double Step = (A1 - A2) / 16;
      StepCos = std::cos(Step);
      StepSin = std::sin(Step);
    }
    double UX = (S.X - CX) / R, UY = (S.Y - CY) / R;
    double EX[16], EY[16];
    double MinX = std::min<double>(P.X, S.X), MaxX = std::max<double>(P.X, S.X);
    double MinY = std::min<double>(P.Y, S.Y), MaxY = std::max<double>(P.Y, S.Y);
    for (int K = 1; K <= 15; ++K) {
      const double TX = UX * StepCos - UY * StepSin;
      UY = UX * StepSin + UY * StepCos;
      UX = TX;
      EX[K] = CX + R * UX;
      EY[K] = CY + R * UY;
      MinX = std::min(MinX, EX[K]);
      MaxX = std::max(MaxX, EX[K]);
      MinY = std::min(MinY, EY[K]);
      MaxY = std::max(MaxY, EY[K]);
    }
    if (!std::isfinite(MinX + MaxX + MinY + MaxY)) return false;
    MinX += Tolerance;
    MaxX -= Tolerance;
    MinY += Tolerance;
    MaxY -= Tolerance;
    Marked[0] = false;
    for (int K = 1; K <= 15; ++K)
      Marked[K] = (EX[K] <= MinX) | (EX[K] >= MaxX) | (EY[K] <= MinY) | (EY[K] >= MaxY);
    return true;
  }
};

// Appends the 15 points that split the bulged segment P → S into 16 equal sub-arcs, in order from P
// to S (counter-clockwise for a positive bulge).
void AppendBulgeArc(const TvdVertexData& P, const TvdVertexData& S, std::vector<TvdVertexData>& Out) {
  TBulgeSegment Arc(P, S);
  Arc.FindAngles();
  // Each point was inserted directly after P from k = 1 up, so the list runs from k = 15 down to 1.
  for (int K = 15; K >= 1; --K) Out.emplace_back().FPoint = Arc.Point(K);
}

// Every vertex followed by the arc of its bulged segment; a closed polyline also bends back to
// vertex 0.
void AppendWithArcs(const std::vector<TvdVertexData>& Vertices, bool Closed,
                    std::vector<TvdVertexData>& Out) {
  const std::size_t N = Vertices.size();
  const std::size_t Segments = Closed ? N : N - 1;
  for (std::size_t I = 0; I < N; ++I) {
    Out.push_back(Vertices[I]);
    if (I >= Segments || Vertices[I].FBulge == 0) continue;
    AppendBulgeArc(Vertices[I], Vertices[I + 1 < N ? I + 1 : 0], Out);
  }
}

// The vertices' points, with room for a closing point.
std::vector<TPoint3F> PointsOf(const std::vector<TvdVertexData>& Vertices) {
  std::vector<TPoint3F> Points;
  Points.reserve(Vertices.size() + 1);
  for (const TvdVertexData& V : Vertices) Points.push_back(V.FPoint);
  return Points;
}

// Loaded's working list of vertices: one per thread, reused, since every polyline of a drawing
// passes through it.
std::vector<TvdVertexData>& WorkList(int Which) {
  thread_local std::vector<TvdVertexData> Lists[2];
  Lists[Which].clear();
  return Lists[Which];
}

[[noreturn]] void NoVertex() {
  throw ListIndexError(-1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TvdDXFPolyline

VD_DEFINE_ENTITY_CLASS(TvdDXFPolyline, TvdDXFGroup)

TvdDXFPolyline::TvdDXFPolyline() : FPenLine(std::make_unique<TvdDXFPenLine>()) {}

TvdDXFPolyline::~TvdDXFPolyline() = default;

TvdDXFVertex* TvdDXFPolyline::Vertex(int I) const {
  return EntityAs<TvdDXFVertex>(GetEntity(I));
}

int TvdDXFPolyline::Count() const {
  return FHeld ? FVertexCount : TvdDXFGroup::Count();
}

int TvdDXFPolyline::ChildrenToLoad() const {
  return FHeld ? 0 : TvdDXFGroup::Count();
}

TvdDXFEntity* TvdDXFPolyline::GetEntity(int Index) const {
  if (!FHeld) return TvdDXFGroup::GetEntity(Index);
  if (!FVertexRecords) {
    std::vector<TvdVertexData> Values;
    VertexValues(Values);
    auto Records = std::make_unique<std::vector<std::unique_ptr<TvdDXFVertex>>>();
    Records->reserve(Values.size());
    for (const TvdVertexData& D : Values) {
      auto V = std::make_unique<TvdDXFVertex>();
      V->FPoint = D.FPoint;
      V->FBulge = D.FBulge;
      V->FStartWidth = D.FStartWidth;
      V->FEndWidth = D.FEndWidth;
      V->FFlags = D.FFlags;
      V->FLayer = FLayer;
      Records->push_back(std::move(V));
    }
    FVertexRecords = std::move(Records);
  }
  if (Index < 0 || static_cast<std::size_t>(Index) >= FVertexRecords->size()) throw ListIndexError(Index);
  return (*FVertexRecords)[static_cast<std::size_t>(Index)].get();
}

void TvdDXFPolyline::VertexValues(std::vector<TvdVertexData>& Out) const {
  Out.clear();
  if (FHeld) ValuesOfArrays(Out);
}

void TvdDXFPolyline::ValuesOfArrays(std::vector<TvdVertexData>& Out) const {
  if (FArcsPending) {
    // The kept vertices are the bulged ones as read: their arcs come in between.
    std::vector<TvdVertexData> Kept;
    Kept.reserve(FVertexPoints.size());
    for (std::size_t I = 0; I < FVertexPoints.size(); ++I) {
      const TvdVertexExtra& X = (*FVertexExtra)[I];
      Kept.push_back(TvdVertexData{FVertexPoints[I], X.FBulge, X.FStartWidth, X.FEndWidth, X.FFlags});
    }
    Out.reserve(static_cast<std::size_t>(FVertexCount));
    AppendWithArcs(Kept, FClosed, Out);
    return;
  }
  Out.resize(FVertexPoints.size());
  for (std::size_t I = 0; I < Out.size(); ++I) {
    Out[I].FPoint = FVertexPoints[I];
    if (FVertexExtra) {
      const TvdVertexExtra& X = (*FVertexExtra)[I];
      Out[I].FBulge = X.FBulge;
      Out[I].FStartWidth = X.FStartWidth;
      Out[I].FEndWidth = X.FEndWidth;
      Out[I].FFlags = X.FFlags;
    }
  }
}

bool TvdDXFPolyline::AddEntity(std::unique_ptr<TvdDXFEntity>& Child) {
  if (!Child || &Child->ClassType() != &TvdDXFVertex::Class()) return false;
  // A polyface mesh face record carries no point of its own, only the numbers of its corners.
  const auto& V = static_cast<TvdDXFVertex&>(*Child);
  if ((V.FFlags & 192) == 128) {
    if (!FFaces) FFaces = std::make_unique<std::vector<std::int16_t>>();
    for (int I = 0; I < 4; ++I) FFaces->push_back(V.FaceCorner(I));
    return false;
  }
  FEntities.push_back(std::move(Child));
  return true;
}

void TvdDXFPolyline::SetColor(TColor Color) {
  FPenLine->SetColor(Color);
}

void TvdDXFPolyline::SetLineWeight(int Hundredths) {
  FPenLine->SetLineWeight(Hundredths);
}

void TvdDXFPolyline::SetLineType(TvdDXFEntity* LineType) {
  FPenLine->SetLineType(LineType);
}

void TvdDXFPolyline::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 40:
    case 41:
      // A polyline's default widths; a light-weight polyline's codes are its vertices' widths.
      if (&ClassType() == &TvdDXFPolyline::Class())
        (Converter.FCode == 40 ? FStartWidth : FEndWidth) = static_cast<float>(Converter.ValueFloat());
      break;
    case 70: {
      const std::int32_t Flags = Converter.ValueInt();
      FClosed = (Flags & 1) != 0;
      // The bits of a polyline record proper (other classes share the code for flags of their own).
      if (&ClassType() == &TvdDXFPolyline::Class()) {
        if ((Flags & 64) && !FFaces) FFaces = std::make_unique<std::vector<std::int16_t>>();
        FFitKind = static_cast<std::uint8_t>(Flags & 6);
      }
      break;
    }
    case 75:
      FCurveType = static_cast<std::uint8_t>(Converter.ValueInt());
      break;
    case 71:
      if (FMeshM == 0) FMeshM = Converter.ValueInt();
      break;
    case 72:
      if (FMeshN == 0) FMeshN = Converter.ValueInt();
      break;
    case 73:
      FMeshM = Converter.ValueInt();
      break;
    case 74:
      FMeshN = Converter.ValueInt();
      break;
    default:
      FPenLine->ReadProperty(Converter);
      break;
  }
}

void TvdDXFPolyline::ReserveVertices(std::size_t N) {
  FVertexPoints.reserve(N);
}

void TvdDXFPolyline::AddVertexPoint(const TPoint3F& P) {
  FHeld = true;
  FVertexPoints.push_back(P);
  if (FVertexExtra) FVertexExtra->emplace_back();
  FVertexCount = static_cast<std::int32_t>(FVertexPoints.size());
  FVertexRecords.reset();
}

std::size_t TvdDXFPolyline::LastVertex() const {
  if (FVertexPoints.empty()) NoVertex();
  return FVertexPoints.size() - 1;
}

TvdDXFPolyline::TvdVertexExtra& TvdDXFPolyline::ExtraOf(std::size_t I) {
  if (!FVertexExtra) FVertexExtra = std::make_unique<std::vector<TvdVertexExtra>>(FVertexPoints.size());
  FVertexRecords.reset();
  return (*FVertexExtra)[I];
}

// Zeros need no extra values while there are none.
void TvdDXFPolyline::SetVertexBulge(std::size_t I, float Bulge) {
  if (I < FVertexPoints.size() && (Bulge != 0 || FVertexExtra)) ExtraOf(I).FBulge = Bulge;
}

void TvdDXFPolyline::SetVertexWidths(std::size_t I, float Start, float End) {
  if (I >= FVertexPoints.size() || (Start == 0 && End == 0 && !FVertexExtra)) return;
  TvdVertexExtra& X = ExtraOf(I);
  X.FStartWidth = Start;
  X.FEndWidth = End;
}

bool TvdDXFPolyline::SourceVertices(std::vector<TvdVertexData>& Out) {
  if (FHeld) {
    ValuesOfArrays(Out);
    return false;
  }
  Out.reserve(FEntities.size());
  for (const auto& E : FEntities) {
    // Only vertices are taken as children; anything else has no point to give.
    const TvdDXFVertex* V = EntityAs<TvdDXFVertex>(E.get());
    if (!V) continue;
    Out.push_back(TvdVertexData{V->FPoint, V->FBulge, V->FStartWidth, V->FEndWidth, V->FFlags});
  }
  // From here on the arrays hold the vertices.
  std::vector<std::unique_ptr<TvdDXFEntity>>().swap(FEntities);
  return false;
}

void TvdDXFPolyline::KeepVertices(const std::vector<TvdVertexData>& Prepared) {
  FVertexPoints.resize(Prepared.size());
  bool Extra = false;
  for (std::size_t I = 0; I < Prepared.size(); ++I) {
    const TvdVertexData& V = Prepared[I];
    FVertexPoints[I] = V.FPoint;
    Extra = Extra || V.FBulge != 0 || V.FStartWidth != 0 || V.FEndWidth != 0 || V.FFlags != 0;
  }
  FVertexExtra.reset();
  if (Extra) {
    FVertexExtra = std::make_unique<std::vector<TvdVertexExtra>>(Prepared.size());
    for (std::size_t I = 0; I < Prepared.size(); ++I) {
      const TvdVertexData& V = Prepared[I];
      (*FVertexExtra)[I] = TvdVertexExtra{V.FBulge, V.FStartWidth, V.FEndWidth, V.FFlags};
    }
  }
}

void TvdDXFPolyline::RaiseAndExtrude(std::vector<TvdVertexData>& Vertices, bool Raise) const {
  if (Raise) {
    const std::size_t Count = Vertices.size();
    for (std::size_t I = 0; I < Count; ++I) {
      const TPoint3F P = Vertices[I].FPoint;
      Vertices.emplace_back().FPoint = MakePoint3F(P.X, P.Y, double(P.Z) + FPenLine->FThickness);
    }
  }
  if (IsExtruded(FPenLine->FExtrusion) && !Vertices.empty()) {
    const TOCSAxes Axes(FPenLine->FExtrusion);
    for (TvdVertexData& V : Vertices) Axes.ToWCS(V.FPoint);
  }
}

void TvdDXFPolyline::PrepareVertices(TvdDXFConverter& Converter, std::vector<TvdVertexData>& Vertices,
                                     bool Plain) {
  // Widened segments, from the vertices as read. The closing segment is not widened.
  for (std::size_t I = 0; !Plain && I + 1 < Vertices.size(); ++I) {
    const TvdVertexData& P = Vertices[I];
    const TvdVertexData& S = Vertices[I + 1];
    if (P.FStartWidth == 0 && P.FEndWidth == 0) continue;
    if (!FWidthQuads) FWidthQuads = std::make_unique<std::vector<float>>();
    const double DX = double(S.FPoint.X) - P.FPoint.X;
    const double DY = double(S.FPoint.Y) - P.FPoint.Y;
    const double L = std::hypot(DX, DY);
    if (L == 0) continue;
    const double NX = -DY / L;
    const double NY = DX / L;
    const double HS = P.FStartWidth / 2.0;
    const double HE = P.FEndWidth / 2.0;
    const auto Push = [this](double X, double Y, float Z) {
      FWidthQuads->push_back(static_cast<float>(X));
      FWidthQuads->push_back(static_cast<float>(Y));
      FWidthQuads->push_back(Z);
    };
    Push(P.FPoint.X + HS * NX, P.FPoint.Y + HS * NY, P.FPoint.Z);
    Push(P.FPoint.X - HS * NX, P.FPoint.Y - HS * NY, P.FPoint.Z);
    Push(S.FPoint.X - HE * NX, S.FPoint.Y - HE * NY, S.FPoint.Z);
    Push(S.FPoint.X + HE * NX, S.FPoint.Y + HE * NY, S.FPoint.Z);
  }

  // Bulged segments become 16 sub-arcs. Every arc depends only on its two original vertices, so
  // the list is rebuilt in one pass in the order that inserting from the highest index down gives.
  // A plain polyline in the plane leaves them for later (ArcsPending): its box needs only the
  // arcs' points that can reach its edges, and its drawn points wait until first asked for.
  const std::size_t N = Vertices.size();
  std::size_t Bulges = 0;
  if (!Plain)
    for (const TvdVertexData& V : Vertices)
      if (V.FBulge != 0) ++Bulges;
  const bool Raise = RaisesThickness(Converter);
  FArcsPending = false;
  if (Bulges > 0 && N >= 1) {
    FArcsPending = !Raise && !IsExtruded(FPenLine->FExtrusion) && FFitKind == 0 && !FFaces && FMeshM == 0 &&
                   FMeshN == 0 &&
                   (&ClassType() == &TvdDXFPolyline::Class() || &ClassType() == &TvdDXFLWPolyline::Class());
    if (!FArcsPending) {
      std::vector<TvdVertexData>& Result = WorkList(1);
      Result.reserve(N + 15 * Bulges);  // at most 15 points per bulged vertex
      AppendWithArcs(Vertices, FClosed, Result);
      Vertices.swap(Result);
    }
  }

  // A thick polyline seen from an oblique direction: a second row of vertices raised by the
  // thickness, drawn as a two-row mesh.
  if (Raise) {
    FMeshN = static_cast<std::int32_t>(Vertices.size());
    FMeshM = 2;
  }

  FLayer = FPenLine->FLayer;

  RaiseAndExtrude(Vertices, Raise);

  // The box over the vertices, leaving out those with an X or Y that is not a number; a Z that is
  // not a number changes no edge. Kept in locals, as ExtendBox would grow it.
  TBox3F Box = EmptyBox3F;
  float MinX = Box.TopLeft.X, MaxY = Box.TopLeft.Y, MinZ = Box.TopLeft.Z;
  float MaxX = Box.BottomRight.X, MinY = Box.BottomRight.Y, MaxZ = Box.BottomRight.Z;
  const auto Extend = [&](const TPoint3F& P) {
    if (!(P.X >= P.X && P.Y <= P.Y)) return;
    MinX = MinX > P.X ? P.X : MinX;
    MaxY = MaxY < P.Y ? P.Y : MaxY;
    MinZ = MinZ > P.Z ? P.Z : MinZ;
    MaxX = MaxX < P.X ? P.X : MaxX;
    MinY = MinY > P.Y ? P.Y : MinY;
    MaxZ = MaxZ < P.Z ? P.Z : MaxZ;
  };
  if (!FArcsPending) {
    for (const TvdVertexData& V : Vertices) Extend(V.FPoint);
  } else {
    // In the order of the arcs' points among the vertices, so that equal edges come out the same.
    const std::size_t Segments = FClosed ? N : N - 1;
    std::int32_t Count = 0;
    for (std::size_t I = 0; I < N; ++I) {
      Extend(Vertices[I].FPoint);
      ++Count;
      if (I >= Segments || Vertices[I].FBulge == 0) continue;
      TBulgeSegment Arc(Vertices[I], Vertices[I + 1 < N ? I + 1 : 0]);
      bool Marked[16];
      const bool Some = Arc.Extremes(Marked);
      for (int K = 15; K >= 1; --K) {
        if (Some && !Marked[K]) continue;
        Arc.FindAngles();
        Extend(Arc.Point(K));
      }
      Count += 15;
    }
    FVertexCount = Count;
  }
  FBox = TBox3F{{MinX, MaxY, MinZ}, {MaxX, MinY, MaxZ}};
  FPenLine->InflateByLineWeight(FBox);
  // A widened polyline's bands reach half their width beyond the vertices.
  float Widest = std::max(FStartWidth, FEndWidth);
  if (FWidthQuads)
    for (const TvdVertexData& V : Vertices) Widest = std::max({Widest, V.FStartWidth, V.FEndWidth});
  if (Widest > 0 && IsValidBox(FBox)) {
    const float H = Widest / 2;
    FBox.TopLeft.X -= H;
    FBox.TopLeft.Y += H;
    FBox.BottomRight.X += H;
    FBox.BottomRight.Y -= H;
  }
}

bool TvdDXFPolyline::RaisesThickness(const TvdDXFConverter& Converter) const {
  const TPoint3F& View = Converter.FViewDirection;
  return (View.X != 0 || View.Y != 0) && FPenLine->FThickness != 0 && FMeshM == 0 && FMeshN == 0;
}

void TvdDXFPolyline::DrawPointsOf(std::vector<TPoint3F> Chain, bool Fitted) const {
  TvdLines& Lines = *FPenLine->FLines;
  const bool Closed = FClosed && !Fitted;
  FPoints.clear();
  if (FFaces) {
    // A polyface mesh: the vertex table, which the painter joins face by face.
    FPoints = std::move(Chain);
  } else if (Lines.IsSolid()) {
    FPoints = std::move(Chain);
    if (Closed && !FPoints.empty()) FPoints.push_back(FPoints.front());
  } else if (Fitted || Is(TvdDXFCircle::Class())) {
    // Curves: the pattern runs on across the vertices.
    Lines.Curve(Chain, FPoints, Closed);
  } else {
    // The pattern restarts at every vertex.
    Lines.Poly(Chain, FPoints, Closed);
  }
}

void TvdDXFPolyline::DrawPointsOf(const std::vector<TvdVertexData>& Vertices) const {
  DrawPointsOf(PointsOf(Vertices), false);
}

void TvdDXFPolyline::Loaded(TvdDXFConverter& Converter) {
  FPenLine->PrepareLines();

  std::vector<TvdVertexData>& Vertices = WorkList(0);
  const bool Plain = SourceVertices(Vertices);
  PrepareVertices(Converter, Vertices, Plain);

  FPenLine->FLines->FScale = Converter.GetLTScale();
  FVertexRecords.reset();
  FPoints.clear();
  FPointsPending = FArcsPending;
  if (!FArcsPending) {
    std::vector<TPoint3F> Chain = PointsOf(Vertices);
    // A fitted curve closes by itself and takes its pattern along as a curve does.
    const bool Fitted = FFitKind != 0 && !FFaces && FitCurve(Converter, Vertices, Chain);
    if (FFaces) {
      // A polyface mesh's counts are its table's sizes, not a mesh's rows and columns.
      FMeshM = 0;
      FMeshN = 0;
    }
    DrawPointsOf(std::move(Chain), Fitted);
    FVertexCount = static_cast<std::int32_t>(Vertices.size());
  }
  KeepVertices(Vertices);
  FPrepared = FHeld = true;
}

void TvdDXFPolyline::MakeDrawnPoints() const {
  std::vector<TvdVertexData> Vertices;
  VertexValues(Vertices);
  DrawPointsOf(Vertices);
}

bool TvdDXFPolyline::FitCurve(TvdDXFConverter& Converter, const std::vector<TvdVertexData>& Vertices,
                              std::vector<TPoint3F>& Chain) {
  // The curve's own vertices when the file holds them: those a spline fit made (flag 8) without
  // the frame's control points (flag 16); a curve fit's added vertices (flag 1) already carry
  // the bulges of its arcs.
  const auto Any = [&Vertices](std::uint8_t Flag) {
    return std::any_of(Vertices.begin(), Vertices.end(),
                       [Flag](const TvdVertexData& V) { return (V.FFlags & Flag) != 0; });
  };
  if (FFitKind & 4) {
    if (Any(8)) {
      Chain.clear();
      for (const TvdVertexData& V : Vertices)
        if (!(V.FFlags & 16)) Chain.push_back(V.FPoint);
      return false;
    }
  } else if (Any(1)) {
    return false;
  }
  if (Chain.size() < 2) return false;
  std::vector<TPoint3F> Curve;
  if (FFitKind & 4) {
    // A B-spline over the frame: quadratic or cubic as the record or the drawing says; a closed
    // frame repeats its first points and runs over even knots all round.
    int Type = FCurveType;
    if (Type == 0) {
      const std::string Header = Converter.GetHeaderValue("$SPLINETYPE", 70);
      Type = Header.find('5') != std::string::npos ? 5 : 6;
    }
    const int Degree = Type == 5 ? 2 : 3;
    std::vector<TPoint3F> Control = Chain;
    std::vector<float> Knots;
    if (FClosed && Control.size() > static_cast<std::size_t>(Degree)) {
      for (int I = 0; I < Degree; ++I) Control.push_back(Chain[static_cast<std::size_t>(I)]);
      for (std::size_t I = 0; I < Control.size() + Degree + 1; ++I) Knots.push_back(static_cast<float>(I));
    }
    if (!EvaluateNurbs(std::min<int>(Degree, static_cast<int>(Control.size()) - 1), Control, Knots, {},
                       Curve))
      return false;
  } else {
    // Through every vertex, smoothly.
    std::vector<TPoint3F> Fit = Chain;
    if (FClosed) Fit.push_back(Chain.front());
    std::vector<TPoint3F> Control;
    std::vector<float> Knots;
    if (!InterpolateFitPoints(Fit, nullptr, nullptr, Control, Knots) ||
        !EvaluateNurbs(3, Control, Knots, {}, Curve))
      return false;
  }
  for (const TPoint3F& P : Curve)
    if (P.X >= P.X && P.Y >= P.Y) ExtendBox(FBox, P);
  Chain = std::move(Curve);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TvdDXFLWPolyline

VD_DEFINE_ENTITY_CLASS(TvdDXFLWPolyline, TvdDXFPolyline)

void TvdDXFLWPolyline::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPolyline::ReadProperty(Converter);
  const auto Last = [this] { return LastVertex(); };
  switch (Converter.FCode) {
    case 10:
      AddVertexPoint(TPoint3F{static_cast<float>(Converter.ValueFloat()), 0, FElevation});
      break;
    case 20:
      VertexPoint(Last()).Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 38:
      FElevation = static_cast<float>(Converter.ValueFloat());
      break;
    case 40:
      ExtraOf(Last()).FStartWidth = static_cast<float>(Converter.ValueFloat());
      break;
    case 41:
      ExtraOf(Last()).FEndWidth = static_cast<float>(Converter.ValueFloat());
      break;
    case 42:
      ExtraOf(Last()).FBulge = static_cast<float>(Converter.ValueFloat());
      break;
    case 43:
      FStartWidth = FEndWidth = static_cast<float>(Converter.ValueFloat());
      break;
    default:
      break;
  }
}

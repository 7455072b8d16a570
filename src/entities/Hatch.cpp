#include "entities/Hatch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "entities/vdHatch.h"
#include "platform/Exceptions.h"

VD_DEFINE_ENTITY_CLASS(TvdDXFHatch, TvdDXFPenEntity)

TvdDXFHatch::TvdDXFHatch() = default;

bool TvdDXFHatch::GetBox(TBox3F& Box) {
  Box = FBox;
  return false;
}

void TvdDXFHatch::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPenEntity::ReadProperty(Converter);
  TvdHatchEdge* Last = (!FPaths.empty() && !FPaths.back().empty()) ? &FPaths.back().back() : nullptr;
  switch (Converter.FCode) {
    case 2:
      FPatternName = Converter.FValue;
      break;
    case 70:
      FSolid = (Converter.ValueInt() & 1) != 0;
      break;
    case 92: {
      const std::int32_t V = Converter.ValueInt();
      FPathFlags = V;
      if (V & 2) FEdgeType = hetVertex;  // a polyline path
      FOutermost = (V & 16) != 0;
      FCurrentPath = nullptr;
      break;
    }
    case 93:
      FRemaining = Converter.ValueInt();
      break;
    case 72: {
      const std::int32_t V = Converter.ValueInt();
      if (V == 4) {  // spline edges are not drawn: the whole hatch is dropped
        FEdgeType = hetSpline;
        FDrawable = false;
        break;
      }
      if (V >= 1 && V <= 3) FEdgeType = static_cast<std::uint8_t>(V);
      if (FCurrentPath == nullptr) {
        FPaths.emplace_back();
        FCurrentPath = &FPaths.back();
      }
      break;
    }
    case 10:
      if (FRemaining > 0 && !FPaths.empty()) {
        TvdHatchEdge E;
        E.Type = FEdgeType;
        E.Outermost = FOutermost ? 1 : 0;
        E.X = static_cast<float>(Converter.ValueFloat());
        FPaths.back().push_back(E);
      }
      break;
    case 20:
      if (Last) {
        if (FRemaining > 0) Last->Y = static_cast<float>(Converter.ValueFloat());
        --FRemaining;
      }
      break;
    case 42:
      if (!Last) {
        // The weights of a rational spline edge come without a record to carry them; the hatch is
        // dropped anyway, and the rest of the drawing must not fail with it.
        if (!FDrawable) break;
        throw ListIndexError(-1);
      }
      Last->Bulge = static_cast<float>(Converter.ValueFloat());
      break;
    case 40:
      if (Last) Last->Radius = static_cast<float>(Converter.ValueFloat());
      break;
    case 50:
      if (Last) Last->StartAngle = static_cast<float>(Converter.ValueFloat());
      break;
    case 51:
      if (Last) Last->EndAngle = static_cast<float>(Converter.ValueFloat());
      break;
    case 73:
      if (Last) Last->CounterClockwise = Converter.ValueInt() == 1 ? 1 : 0;
      break;
    case 78:
      FPatternLineCount = Converter.ValueInt();
      break;
    case 53:
      FPatternAngle = static_cast<float>(Converter.ValueFloat());
      break;
    case 43:
      FPatternBase.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 44:
      FPatternBase.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 45:
      FPatternOffset.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 46:
      FPatternOffset.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 79:
      FDashCount = Converter.ValueInt();
      break;
    case 49:
      FDashLength = static_cast<float>(Converter.ValueFloat());
      break;
    default:
      break;
  }
}

namespace {

TvdHatchEdge VertexRecord(double X, double Y, std::uint8_t Outermost) {
  TvdHatchEdge E;
  E.X = static_cast<float>(X);
  E.Y = static_cast<float>(Y);
  E.Type = hetVertex;
  E.Outermost = Outermost;
  return E;
}

// The points of an arc record, from its start to its end angle, tessellated as an arc entity is:
// angles normalised about 0, a point every 1/16 of a half turn (at least four), both ends included.
std::vector<TvdHatchEdge> ArcPoints(const TvdHatchEdge& Arc) {
  long double S = Arc.StartAngle, E = Arc.EndAngle;
  if (!Arc.CounterClockwise) {  // a clockwise arc is traced over the mirrored angles
    const long double OldS = S;
    S = -E;
    E = -OldS;
  }
  S -= 360.0L * std::nearbyint(S / 360.0L);
  E -= 360.0L * std::nearbyint(E / 360.0L);
  if (!(E > S)) E += 360.0L;
  S = S * std::numbers::pi_v<long double> / 180.0L;
  E = E * std::numbers::pi_v<long double> / 180.0L;
  const long double Turns = std::nearbyint((E - S) / std::numbers::pi_v<long double> * 16.0L);
  // Sane angles give at most 48 points; damaged ones (NaN, beyond float precision) still end.
  const int N = (Turns >= 4 && Turns <= 1024) ? static_cast<int>(Turns) : 4;
  const long double Step = (E - S) / (N - 1);
  std::vector<TvdHatchEdge> Points;
  Points.reserve(static_cast<std::size_t>(N));
  long double A = S;
  for (int K = 0; K < N; ++K, A += Step)
    Points.push_back(VertexRecord(static_cast<long double>(Arc.X) + Arc.Radius * std::cos(A),
                                  static_cast<long double>(Arc.Y) + Arc.Radius * std::sin(A), Arc.Outermost));
  return Points;
}

// The 15 points of a bulged segment from P to S, in order from P to S: 16 equal sub-arcs,
// counter-clockwise for a positive bulge.
std::vector<TvdHatchEdge> BulgePoints(const TvdHatchEdge& P, const TvdHatchEdge& S) {
  const double B = P.Bulge;
  const double MX = (static_cast<double>(P.X) + S.X) / 2, MY = (static_cast<double>(P.Y) + S.Y) / 2;
  const double DX = P.X - MX, DY = P.Y - MY;
  const double AX = MX - B * DY, AY = MY + B * DX;  // the arc's middle point
  const double H = (1 - B * B) / 2 / B;
  const double CX = MX + H * DY, CY = MY - H * DX;
  const double R = std::hypot(AX - CX, AY - CY);
  const auto Angle = [&](double X, double Y) {
    double A = std::atan2(Y - CY, X - CX);
    if (A < 0) A += 2 * std::numbers::pi;
    return A;
  };
  double A1 = Angle(P.X, P.Y), A2 = Angle(S.X, S.Y);
  if (B > 0 && A1 > A2) A1 -= 2 * std::numbers::pi;
  if (B < 0 && A1 < A2) A2 -= 2 * std::numbers::pi;
  std::vector<TvdHatchEdge> Points;
  Points.reserve(15);
  for (int K = 15; K >= 1; --K) {
    const double A = A2 + K * (A1 - A2) / 16;
    Points.push_back(VertexRecord(CX + R * std::cos(A), CY + R * std::sin(A), P.Outermost));
  }
  return Points;
}

// Turns one path into a polygon of vertex records: arcs become their points, bulged vertices gain
// the points of their arc towards the next record.
void FlattenPath(TvdHatchPath& Path) {
  const auto IsArc = [](const TvdHatchEdge& E) { return E.Type == hetArc || E.Type == hetEllipticArc; };
  // Two plain vertices with different X: a single segment, closed back to its start.
  if (!IsArc(Path.back()) && Path.size() == 2 && Path[0].X != Path[1].X)
    Path.push_back(VertexRecord(Path[0].X, Path[0].Y, 0));

  // Built back to front, so a bulge meets its next record as already flattened.
  TvdHatchPath Reversed;
  Reversed.reserve(Path.size() * 2);
  for (std::size_t I = Path.size(); I-- > 0;) {
    const TvdHatchEdge& E = Path[I];
    if (IsArc(E)) {
      auto Points = ArcPoints(E);
      // A clockwise arc runs over the mirrored sweep backwards: from its start angle downwards.
      if (!E.CounterClockwise) std::reverse(Points.begin(), Points.end());
      Reversed.insert(Reversed.end(), Points.rbegin(), Points.rend());
      continue;
    }
    if (E.Bulge != 0 && I + 1 < Path.size() && !Reversed.empty()) {
      const auto Points = BulgePoints(E, Reversed.back());
      Reversed.insert(Reversed.end(), Points.rbegin(), Points.rend());
    }
    Reversed.push_back(E);
  }
  Path.assign(Reversed.rbegin(), Reversed.rend());
}

}  // namespace

void TvdDXFHatch::Loaded(TvdDXFConverter& /*Converter*/) {
  FCurrentPath = nullptr;
  if (!FDrawable) {
    FPaths.clear();
    FBox = EmptyBox3F;
    return;
  }
  std::size_t Edges = 0;
  for (TvdHatchPath& Path : FPaths) {
    if (Path.empty()) continue;
    FlattenPath(Path);
    Edges += Path.size();
  }

  FBox = EmptyBox3F;
  bool Any = false;
  for (const TvdHatchPath& Path : FPaths)
    for (const TvdHatchEdge& E : Path) {
      ExtendBox(FBox, TPoint3F{E.X, E.Y, 0});
      Any = true;
    }
  if (!Any) return;

  FDirection = hdNone;
  std::vector<float> Lines;
  if (!FSolid) {
    // Keep both the line count and the clipping work (lines × edges) bounded.
    std::size_t MaxLines = HatchLineBudget;
    if (Edges > 0)
      MaxLines = std::min<std::size_t>(
          MaxLines,
          std::max<std::size_t>(1, static_cast<std::size_t>(HatchWorkBudget / static_cast<double>(Edges))));
    FDirection = GenerateHatchLines(FBox.Left(), FBox.Top(), FBox.Right(), FBox.Bottom(), FPatternOffset,
                                    Lines, MaxLines);
  }

  std::vector<THatchBoundEntry> Bounds;
  Bounds.reserve(Edges + 2 * FPaths.size());
  for (const TvdHatchPath& Path : FPaths) {
    if (Path.empty()) continue;
    Bounds.push_back(HatchBoundHeader(static_cast<std::int32_t>(Path.size() + 1)));
    for (const TvdHatchEdge& E : Path) Bounds.push_back({E.X, E.Y, 0});
    Bounds.push_back({Path[0].X, Path[0].Y, 0});
  }
  FLines.clear();
  ParseLinesHatch(Bounds.data(), Bounds.size(), Lines, FLines);
}

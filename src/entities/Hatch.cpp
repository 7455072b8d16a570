#include "entities/Hatch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>

#include "entities/Spline.h"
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
  const int Code = Converter.FCode;
  // A spline edge ends where the next edge, path or the pattern's data begins.
  if (FSplineEdge && (Code == 72 || Code == 92 || Code == 97 || Code == 75 || Code == 78 || Code == 98))
    FinishSplineEdge();
  if (FSplineEdge) {
    TvdHatchSplineEdge& S = *FSplineEdge;
    // Bounded by what a sane edge holds; the rest of a damaged one is skipped.
    constexpr std::size_t MaxItems = 1 << 20;
    switch (Code) {
      case 94:
        S.Degree = Converter.ValueInt();
        return;
      case 40:
        if (S.Knots.size() < MaxItems) S.Knots.push_back(static_cast<float>(Converter.ValueFloat()));
        return;
      case 10:
        if (S.Control.size() < MaxItems)
          S.Control.push_back(TPoint3F{static_cast<float>(Converter.ValueFloat()), 0, 0});
        return;
      case 20:
        if (!S.Control.empty()) S.Control.back().Y = static_cast<float>(Converter.ValueFloat());
        return;
      case 42:
        if (S.Weights.size() < MaxItems) S.Weights.push_back(static_cast<float>(Converter.ValueFloat()));
        return;
      default:
        return;  // rational, periodic, counts, fit data: the curve does not need them
    }
  }
  TvdHatchEdge* Last = (!FPaths.empty() && !FPaths.back().empty()) ? &FPaths.back().back() : nullptr;
  switch (Code) {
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
      if (V >= 1 && V <= 4) FEdgeType = static_cast<std::uint8_t>(V);
      if (FCurrentPath == nullptr) {
        FPaths.emplace_back();
        FCurrentPath = &FPaths.back();
      }
      if (V == 4 && (FPathFlags & 2) == 0) {
        // Its points come as control points; the edge counts once.
        FSplineEdge = std::make_unique<TvdHatchSplineEdge>();
        if (FRemaining > 0) --FRemaining;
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
    case 11:
      if (Last && Last->Type == hetEllipticArc) Last->MajorX = static_cast<float>(Converter.ValueFloat());
      break;
    case 21:
      if (Last && Last->Type == hetEllipticArc) Last->MajorY = static_cast<float>(Converter.ValueFloat());
      break;
    case 42:
      if (!Last) throw ListIndexError(-1);
      Last->Bulge = static_cast<float>(Converter.ValueFloat());
      break;
    case 40:
      if (Last) Last->Radius = static_cast<float>(Converter.ValueFloat());
      break;
    case 41:
      FPatternScale = static_cast<float>(Converter.ValueFloat());
      break;
    case 52:
      FPatternRotation = static_cast<float>(Converter.ValueFloat());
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
      if (FPatternLines.size() < MaxPatternLines) {
        FPatternLines.emplace_back();
        FPatternLines.back().Angle = FPatternAngle;
      }
      break;
    case 43:
      FPatternBase.X = static_cast<float>(Converter.ValueFloat());
      if (!FPatternLines.empty()) FPatternLines.back().Base.X = FPatternBase.X;
      break;
    case 44:
      FPatternBase.Y = static_cast<float>(Converter.ValueFloat());
      if (!FPatternLines.empty()) FPatternLines.back().Base.Y = FPatternBase.Y;
      break;
    case 45:
      FPatternOffset.X = static_cast<float>(Converter.ValueFloat());
      if (!FPatternLines.empty()) FPatternLines.back().Offset.X = FPatternOffset.X;
      break;
    case 46:
      FPatternOffset.Y = static_cast<float>(Converter.ValueFloat());
      if (!FPatternLines.empty()) FPatternLines.back().Offset.Y = FPatternOffset.Y;
      break;
    case 79:
      FDashCount = Converter.ValueInt();
      break;
    case 49:
      FDashLength = static_cast<float>(Converter.ValueFloat());
      if (!FPatternLines.empty() && FPatternLines.back().Dashes.size() < 1024)
        FPatternLines.back().Dashes.push_back(FDashLength);
      break;
    default:
      break;
  }
}

void TvdDXFHatch::FinishSplineEdge() {
  std::unique_ptr<TvdHatchSplineEdge> S = std::move(FSplineEdge);
  if (!S || S->Control.empty() || FPaths.empty()) return;
  std::vector<TPoint3F> Curve;
  if (!EvaluateNurbs(S->Degree, S->Control, S->Knots, S->Weights, Curve)) Curve = S->Control;
  TvdHatchPath& Path = FPaths.back();
  for (const TPoint3F& P : Curve) {
    TvdHatchEdge E;
    E.X = P.X;
    E.Y = P.Y;
    E.Type = hetSpline;
    E.Outermost = FOutermost ? 1 : 0;
    Path.push_back(E);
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
  if (Arc.Type == hetEllipticArc) {
    // The angles are directions from the centre, relative to the major axis; a point is found by
    // the ellipse's own parameter for that direction.
    const long double MX = Arc.MajorX, MY = Arc.MajorY, Ratio = Arc.Radius;
    for (int K = 0; K < N; ++K, A += Step) {
      long double T = A;
      if (Ratio != 0) {
        T = std::atan2(std::sin(A) / Ratio, std::cos(A));
        T += 2 * std::numbers::pi_v<long double> *
             std::nearbyint((A - T) / (2 * std::numbers::pi_v<long double>));
      }
      const long double C = std::cos(T), Sn = std::sin(T);
      Points.push_back(
          VertexRecord(Arc.X + MX * C - Ratio * MY * Sn, Arc.Y + MY * C + Ratio * MX * Sn, Arc.Outermost));
    }
    return Points;
  }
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

namespace {

struct TStandardLine {
  double Angle, X, Y, DX, DY;
  std::vector<double> Dashes;
};

// The standard patterns' line families (imperial units): angle, origin, the step to the next line
// along and across the line, dashes.
const std::vector<std::pair<const char*, std::vector<TStandardLine>>>& StandardPatterns() {
  static const std::vector<std::pair<const char*, std::vector<TStandardLine>>> Table = {
      {"ANSI31", {{45, 0, 0, 0, 0.125, {}}}},
      {"ANSI32", {{45, 0, 0, 0, 0.375, {}}, {45, 0.176776695, 0, 0, 0.375, {}}}},
      {"ANSI37", {{45, 0, 0, 0, 0.125, {}}, {135, 0, 0, 0, 0.125, {}}}},
      {"LINE", {{0, 0, 0, 0, 0.125, {}}}},
      {"NET", {{0, 0, 0, 0, 0.125, {}}, {90, 0, 0, 0, 0.125, {}}}},
      {"NET3", {{0, 0, 0, 0, 0.125, {}}, {60, 0, 0, 0, 0.125, {}}, {120, 0, 0, 0, 0.125, {}}}},
      {"ANGLE", {{0, 0, 0, 0, 0.275, {0.2, -0.075}}, {90, 0, 0, 0, 0.275, {0.2, -0.075}}}},
      {"SQUARE", {{0, 0, 0, 0, 0.125, {0.125, -0.125}}, {90, 0, 0, 0, 0.125, {0.125, -0.125}}}},
      {"DOTS", {{0, 0, 0, 0.03125, 0.0625, {0, -0.0625}}}},
  };
  return Table;
}

TPoint3F Turned(double X, double Y, double Degrees, double Scale) {
  const double A = Degrees * std::numbers::pi / 180;
  return MakePoint3F((X * std::cos(A) - Y * std::sin(A)) * Scale, (X * std::sin(A) + Y * std::cos(A)) * Scale,
                     0.0);
}

}  // namespace

std::vector<TvdHatchPatternLine> StandardHatchPattern(const std::string& Name, double Angle, double Scale) {
  std::vector<TvdHatchPatternLine> Lines;
  if (!std::isfinite(Angle) || !std::isfinite(Scale) || Scale == 0) return Lines;
  for (const auto& [Key, Family] : StandardPatterns()) {
    if (Name.size() != std::strlen(Key) || !std::equal(Name.begin(), Name.end(), Key, [](char A, char B) {
          return std::toupper(static_cast<unsigned char>(A)) == B;
        }))
      continue;
    for (const TStandardLine& L : Family) {
      TvdHatchPatternLine P;
      P.Angle = static_cast<float>(L.Angle + Angle);
      P.Base = Turned(L.X, L.Y, Angle, Scale);
      const TPoint3F Step = Turned(L.DX, L.DY, L.Angle, 1);
      P.Offset = Turned(Step.X, Step.Y, Angle, Scale);
      for (const double D : L.Dashes) P.Dashes.push_back(static_cast<float>(D * Scale));
      Lines.push_back(std::move(P));
    }
  }
  return Lines;
}

void GeneratePatternFamilies(const std::vector<TvdHatchPatternLine>& Families, double Left, double Top,
                             double Right, double Bottom, const std::vector<THatchBoundEntry>& Bounds,
                             std::vector<TPoint3F>& Out, std::size_t MaxLines, std::size_t MaxPieces) {
  if (Families.empty() || MaxLines == 0) return;
  const double Corners[4][2] = {{Left, Top}, {Right, Top}, {Right, Bottom}, {Left, Bottom}};
  const std::size_t PerFamily = std::max<std::size_t>(1, MaxLines / Families.size());
  std::vector<float> Lines;
  std::vector<double> Steps;
  std::vector<TPoint3F> Cross;
  std::vector<std::size_t> Ends;
  std::size_t Pieces = 0;
  std::size_t Spent = 0;  // steps through dash lists
  for (const TvdHatchPatternLine& F : Families) {
    const double A = F.Angle * std::numbers::pi / 180;
    const double DX = std::cos(A), DY = std::sin(A);
    const double NX = -DY, NY = DX;
    const double Spacing = F.Offset.X * NX + F.Offset.Y * NY;
    const double Shift = F.Offset.X * DX + F.Offset.Y * DY;
    if (!std::isfinite(Spacing) || !std::isfinite(Shift) || !(std::fabs(Spacing) > 0)) continue;
    double Lo = 1e300, Hi = -1e300, TLo = 1e300, THi = -1e300;
    for (const auto& C : Corners) {
      const double RX = C[0] - F.Base.X, RY = C[1] - F.Base.Y;
      Lo = std::min(Lo, (RX * NX + RY * NY) / Spacing);
      Hi = std::max(Hi, (RX * NX + RY * NY) / Spacing);
      TLo = std::min(TLo, RX * DX + RY * DY);
      THi = std::max(THi, RX * DX + RY * DY);
    }
    if (!std::isfinite(Lo) || !std::isfinite(Hi) || std::fabs(Lo) > 1e15 || std::fabs(Hi) > 1e15) continue;
    const double K0 = std::ceil(Lo), K1 = std::floor(Hi);
    if (K1 < K0) continue;
    // Too many lines for the budget: every so many of them, evenly over the box.
    const double Total = K1 - K0 + 1;
    const double Every =
        Total > static_cast<double>(PerFamily) ? std::ceil(Total / static_cast<double>(PerFamily)) : 1;
    double Period = 0;
    for (const float D : F.Dashes) Period += std::fabs(D);
    const bool Dashed = Period > 0 && std::isfinite(Period);
    const double Margin = (THi - TLo) * 1e-3 + 1e-6;
    // Every line of the family across the box, clipped in one pass.
    Lines.clear();
    Steps.clear();
    for (double K = K0; K <= K1; K += Every) {
      const double PX = F.Base.X + K * F.Offset.X, PY = F.Base.Y + K * F.Offset.Y;
      const double T0 = TLo - K * Shift - Margin, T1 = THi - K * Shift + Margin;
      for (const double V : {PX + T0 * DX, PY + T0 * DY, PX + T1 * DX, PY + T1 * DY})
        Lines.push_back(static_cast<float>(V));
      Steps.push_back(K);
    }
    Cross.clear();
    Ends.clear();
    ParseParallelLinesHatch(Bounds.data(), Bounds.size(), Lines, NX, NY, Cross, &Ends);
    std::size_t Begin = 0;
    for (std::size_t L = 0; L < Steps.size() && L < Ends.size(); Begin = Ends[L++]) {
      const double PX = F.Base.X + Steps[L] * F.Offset.X, PY = F.Base.Y + Steps[L] * F.Offset.Y;
      for (std::size_t I = Begin; I + 1 < Ends[L]; I += 2) {
        double TA = (Cross[I].X - PX) * DX + (Cross[I].Y - PY) * DY;
        double TB = (Cross[I + 1].X - PX) * DX + (Cross[I + 1].Y - PY) * DY;
        if (TA > TB) std::swap(TA, TB);
        const auto Emit = [&](double U, double V) {
          Out.push_back(MakePoint3F(PX + U * DX, PY + U * DY, 0.0));
          Out.push_back(MakePoint3F(PX + V * DX, PY + V * DY, 0.0));
          ++Pieces;
        };
        // Dashes finer than the budget allows give the whole piece; the budget bounds the walk over
        // the dash list too, whether or not a dash lands inside.
        const double Walk = Dashed ? ((TB - TA) / Period + 2) * static_cast<double>(F.Dashes.size()) : 0;
        if (!Dashed || !(Walk <= static_cast<double>(MaxPieces) - static_cast<double>(Spent))) {
          if (Pieces >= MaxPieces) return;
          Emit(TA, TB);
          continue;
        }
        Spent += static_cast<std::size_t>(Walk);
        for (double Start = std::floor(TA / Period) * Period; Start < TB; Start += Period) {
          double Pos = Start;
          for (const float D : F.Dashes) {
            if (Pieces >= MaxPieces) return;
            const double Len = std::fabs(D);
            if (D > 0) {
              const double U = std::max(Pos, TA), V = std::min(Pos + Len, TB);
              if (V > U) Emit(U, V);
            } else if (D == 0 && Pos >= TA && Pos <= TB) {
              Emit(Pos, Pos);
            }
            Pos += Len;
          }
        }
      }
    }
  }
}

void TvdDXFHatch::Loaded(TvdDXFConverter& /*Converter*/) {
  FinishSplineEdge();
  FCurrentPath = nullptr;
  for (TvdHatchPath& Path : FPaths)
    if (!Path.empty()) FlattenPath(Path);

  FBox = EmptyBox3F;
  bool Any = false;
  for (const TvdHatchPath& Path : FPaths)
    for (const TvdHatchEdge& E : Path) {
      ExtendBox(FBox, TPoint3F{E.X, E.Y, 0});
      Any = true;
    }
  // The pattern's pieces wait for the first drawing that needs them.
  FLinesReady = !Any;
  if (!Any) return;
  FLines.clear();
  FDirection = hdNone;
  if (FSolid) {
    FLinesReady = true;
    return;
  }
  // The families the record stores; else those of a standard pattern of that name; else one family
  // across the offset as the old generator lays it.
  const std::vector<TvdHatchPatternLine> Standard =
      FPatternLines.empty() ? StandardHatchPattern(FPatternName, FPatternRotation, FPatternScale)
                            : std::vector<TvdHatchPatternLine>();
  const std::vector<TvdHatchPatternLine>& Use = FPatternLines.empty() ? Standard : FPatternLines;
  if (!Use.empty()) {
    const float A = std::fmod(std::fabs(Use.front().Angle), 180.0f);
    FDirection = A == 0 ? hdHorizontal : A == 90 ? hdVertical : A < 90 ? hdRising : hdFalling;
  } else {
    std::vector<float> None;
    FDirection =
        GenerateHatchLines(FBox.Left(), FBox.Top(), FBox.Right(), FBox.Bottom(), FPatternOffset, None, 0);
  }
}

const std::vector<TPoint3F>& TvdDXFHatch::PatternLines() {
  if (!FLinesReady) {
    FLinesReady = true;
    MakePatternLines();
  }
  return FLines;
}

void TvdDXFHatch::MakePatternLines() {
  FLines.clear();
  std::size_t Edges = 0, Paths = 0;
  for (const TvdHatchPath& Path : FPaths)
    if (!Path.empty()) {
      Edges += Path.size();
      ++Paths;
    }
  std::vector<THatchBoundEntry> Bounds;
  Bounds.reserve(Edges + 2 * Paths);
  for (const TvdHatchPath& Path : FPaths) {
    if (Path.empty()) continue;
    Bounds.push_back(HatchBoundHeader(static_cast<std::int32_t>(Path.size() + 1)));
    for (const TvdHatchEdge& E : Path) Bounds.push_back({E.X, E.Y, 0});
    Bounds.push_back({Path[0].X, Path[0].Y, 0});
  }

  // Keep both the line count and the clipping work (lines × edges) bounded.
  std::size_t MaxLines = HatchLineBudget;
  if (Edges > 0)
    MaxLines = std::min<std::size_t>(
        MaxLines,
        std::max<std::size_t>(1, static_cast<std::size_t>(HatchWorkBudget / static_cast<double>(Edges))));

  const std::vector<TvdHatchPatternLine> Standard =
      FPatternLines.empty() ? StandardHatchPattern(FPatternName, FPatternRotation, FPatternScale)
                            : std::vector<TvdHatchPatternLine>();
  const std::vector<TvdHatchPatternLine>& Use = FPatternLines.empty() ? Standard : FPatternLines;
  if (!Use.empty()) {
    GeneratePatternFamilies(Use, FBox.Left(), FBox.Top(), FBox.Right(), FBox.Bottom(), Bounds, FLines,
                            MaxLines, 2 * HatchLineBudget);
    return;
  }
  std::vector<float> Lines;
  GenerateHatchLines(FBox.Left(), FBox.Top(), FBox.Right(), FBox.Bottom(), FPatternOffset, Lines, MaxLines);
  // The lines run across the offset.
  const double Len = std::hypot(static_cast<double>(FPatternOffset.X), static_cast<double>(FPatternOffset.Y));
  if (Len > 0 && std::isfinite(Len))
    ParseParallelLinesHatch(Bounds.data(), Bounds.size(), Lines, FPatternOffset.X / Len,
                            FPatternOffset.Y / Len, FLines);
  else
    ParseLinesHatch(Bounds.data(), Bounds.size(), Lines, FLines);
}

// Hatches: reading their boundary paths and patterns, flattening the paths, the box, the standard
// pattern table and the pattern pieces made when first drawn.
#include "entities/Hatch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <sstream>

#include "database/DXFReader.h"
#include "entities/Arcs.h"
#include "entities/Spline.h"
#include "entities/vdHatch.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

// Reads a hatch entity's group codes into boundary paths and pattern line families, turns the
// paths into polygons once loading ends, and builds the pattern's clipped line pieces only when
// they are first asked for. ReadProperty fills FPaths edge by edge and collects a spline edge's
// data apart until a later code closes it through FinishSplineEdge. Loaded then finishes any open
// spline, flattens arcs and bulges into vertex records, and computes FBox and the hatch direction.
// PatternLines runs MakePatternLines on first use, which packs the paths into counted polygons and
// clips the stored families, a named standard pattern or a single offset family against them.
// GeneratePatternFamilies steps each family's lines over the box, clips them, rebuilds lines that
// pass through vertices with TLinesOnVertices and cuts the pieces into dashes within fixed
// budgets.
VD_DEFINE_ENTITY_CLASS(TvdDXFHatch, TvdDXFPenEntity)

TvdDXFHatch::TvdDXFHatch() = default;

// Hands back the box that Loaded computed over the flattened path points; while no path has a
// point it stays EmptyBox3F.
bool TvdDXFHatch::GetBox(TBox3F& Box) {
  Box = FBox;
  return false;
}

// Called once for each group code while the entity is read, and the base class sees every code
// first. Edge fields such as 20, 40, 50, 51 and 73 go to the last edge of the last path, so they
// take effect only after a 10 has started that edge.
void TvdDXFHatch::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPenEntity::ReadProperty(Converter);
  const int Code = Converter.FCode;
  // A spline edge ends where the next edge, path or the pattern's data begins.
  if (FSplineEdge && (Code == 72 || Code == 92 || Code == 97 || Code == 75 || Code == 78 || Code == 98))
    FinishSplineEdge();
  // While a spline edge is open, this block consumes every code and none reaches the path switch
  // below. Here 94, 40, 10, 20 and 42 are the degree, a knot, a control X, a control Y and a
  // weight, not their edge meanings.
  if (FSplineEdge) {
    TvdHatchSplineEdge& S = *FSplineEdge;
    // Bounded by what a sane edge holds; the rest of a damaged one is skipped.
    constexpr std::size_t MaxItems = 1 << 20;
    switch (Code) {
      case 94:
        S.Degree = Converter.ValueInt();
        return;
      case 40:
        // MaxItems is 1 << 20, which is 1,048,576 entries for each list; further values are read
        // and dropped.
        if (S.Knots.size() < MaxItems) S.Knots.push_back(static_cast<float>(Converter.ValueFloat()));
        return;
      case 10:
        if (S.Control.size() < MaxItems)
          S.Control.push_back(TPoint3F{static_cast<float>(Converter.ValueFloat()), 0, 0});
        return;
      case 20:
        // A Y with no control point before it is dropped, so it cannot shift the pairing of later
        // points.
        if (!S.Control.empty()) S.Control.back().Y = static_cast<float>(Converter.ValueFloat());
        return;
      case 42:
        if (S.Weights.size() < MaxItems) S.Weights.push_back(static_cast<float>(Converter.ValueFloat()));
        return;
      default:
        return;  // rational, periodic, counts, fit data: the curve does not need them
    }
  }
  // Null until the last path holds a record; the handlers below that need an edge then ignore
  // their value, except 42, which throws.
  TvdHatchEdge* Last = (!FPaths.empty() && !FPaths.back().empty()) ? &FPaths.back().back() : nullptr;
  switch (Code) {
    case 2:
      FPatternName = Converter.FValue;
      break;
    case 70:
      // Only bit 1 is read, so the values 1 and 3 mean solid fill and 0 and 2 mean a pattern.
      FSolid = (Converter.ValueInt() & 1) != 0;
      break;
    // Starts a new boundary path. Bit 2 switches to vertex records, and bit 16 marks the following
    // edges as outermost. Clearing FCurrentPath makes the next 72 open a fresh path, and
    // FPathFlags is kept for the spline test in case 72.
    case 92: {
      const std::int32_t V = Converter.ValueInt();
      FPathFlags = V;
      if (V & 2) FEdgeType = hetVertex;  // a polyline path
      FOutermost = (V & 16) != 0;
      FCurrentPath = nullptr;
      break;
    }
    // The number of records the current path still expects. Every Y on an existing edge lowers it,
    // and an X that arrives after it reaches zero adds no edge.
    case 93:
      FRemaining = Converter.ValueInt();
      break;
    // Values 1 to 4 replace FEdgeType; any other value keeps the previous type. The first 72 after
    // a 92 opens the path that the following points join.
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
    // Each X starts a new edge record with the current type and outermost flag. It is appended to
    // the last path in FPaths, not through FCurrentPath.
    case 10:
      if (FRemaining > 0 && !FPaths.empty()) {
        TvdHatchEdge E;
        E.Type = FEdgeType;
        E.Outermost = FOutermost ? 1 : 0;
        E.X = static_cast<float>(Converter.ValueFloat());
        FPaths.back().push_back(E);
      }
      break;
    // With FRemaining at 3, three X/Y pairs are stored and count it down to 0. A fourth X is
    // skipped, and a Y past the count leaves its edge as it was.
    case 20:
      if (Last) {
        if (FRemaining > 0) Last->Y = static_cast<float>(Converter.ValueFloat());
        --FRemaining;
      }
      break;
    case 11:
      // The end of the major axis, used as a vector from the centre by ArcPoints. For any other
      // edge type the value is dropped.
      if (Last && Last->Type == hetEllipticArc) Last->MajorX = static_cast<float>(Converter.ValueFloat());
      break;
    case 21:
      if (Last && Last->Type == hetEllipticArc) Last->MajorY = static_cast<float>(Converter.ValueFloat());
      break;
    case 42:
      // A bulge that arrives before any edge raises ListIndexError(-1) instead of being dropped.
      if (!Last) throw ListIndexError(-1);
      Last->Bulge = static_cast<float>(Converter.ValueFloat());
      break;
    // A circular arc's radius. For an elliptic arc, ArcPoints reads this same field as the ratio
    // of the minor axis to the major axis.
    case 40:
      if (Last) Last->Radius = static_cast<float>(Converter.ValueFloat());
      break;
    // The scale and the rotation (52) are applied only when a standard pattern is looked up by
    // name.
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
      // Only the value 1 marks counter-clockwise; any other value makes ArcPoints and FlattenPath
      // treat the arc as clockwise.
      if (Last) Last->CounterClockwise = Converter.ValueInt() == 1 ? 1 : 0;
      break;
    case 78:
      FPatternLineCount = Converter.ValueInt();
      break;
    // Each angle opens a new family, capped at MaxPatternLines, and the 43 to 46 and 49 codes that
    // follow fill the newest one. Past the cap these codes only update the scratch fields
    // FPatternAngle, FPatternBase and FPatternOffset.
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
    // Each family keeps at most 1024 dash entries.
    case 49:
      FDashLength = static_cast<float>(Converter.ValueFloat());
      if (!FPatternLines.empty() && FPatternLines.back().Dashes.size() < 1024)
        FPatternLines.back().Dashes.push_back(FDashLength);
      break;
    default:
      break;
  }
}

// Takes the open spline edge out of FSplineEdge, so a second call, such as the one in Loaded,
// finds nothing to do. It evaluates the NURBS into points, falling back to the control points when
// evaluation fails, and appends them to the last path as spline records carrying the current
// outermost flag.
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

// Builds a plain vertex record; every other field keeps the default that TvdHatchEdge gives it.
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
  // Each angle is brought near zero, then the end is placed after the start. For example, 350 to
  // 10 becomes -10 to 10, a 20-degree sweep. Equal angles become a full turn of 360 degrees.
  S -= 360.0L * std::nearbyint(S / 360.0L);
  E -= 360.0L * std::nearbyint(E / 360.0L);
  if (!(E > S)) E += 360.0L;
  S = S * std::numbers::pi_v<long double> / 180.0L;
  E = E * std::numbers::pi_v<long double> / 180.0L;
  // There are 16 points for each half turn: a 90-degree sweep gives (pi/2)/pi*16 = 8 points. A
  // 20-degree sweep rounds to 2 and is raised to 4 points.
  const long double Turns = std::nearbyint((E - S) / std::numbers::pi_v<long double> * 16.0L);
  // Sane angles give at most 48 points; damaged ones (NaN, beyond float precision) still end.
  const int N = (Turns >= 4 && Turns <= 1024) ? static_cast<int>(Turns) : 4;
  // The step divides the sweep into N - 1 gaps, so the first point lies at S and the last at E.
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
      // With ratio r, the parameter T is chosen so that (cos T, r sin T) points along the
      // direction A. Adding whole turns keeps T in the same turn as A, so the points advance
      // steadily. A zero ratio uses A itself as the parameter.
      if (Ratio != 0) {
        T = std::atan2(std::sin(A) / Ratio, std::cos(A));
        T += 2 * std::numbers::pi_v<long double> *
             std::nearbyint((A - T) / (2 * std::numbers::pi_v<long double>));
      }
      const long double C = std::cos(T), Sn = std::sin(T);
      // The minor axis is the major axis turned 90 degrees counter-clockwise and scaled by the
      // ratio, giving (-MY, MX) * Ratio.
      Points.push_back(
          VertexRecord(Arc.X + MX * C - Ratio * MY * Sn, Arc.Y + MY * C + Ratio * MX * Sn, Arc.Outermost));
    }
    return Points;
  }
  std::vector<std::pair<long double, long double>> SinCos;
  SinCos.reserve(static_cast<std::size_t>(N));
  // SinCos receives one (sine, cosine) pair for each of the N points, which then lie on a circle
  // of the record's radius about its centre.
  SweepSinCos(S, Step, N, SinCos);
  for (const auto& [Sin, Cos] : SinCos)
    Points.push_back(VertexRecord(static_cast<long double>(Arc.X) + Arc.Radius * Cos,
                                  static_cast<long double>(Arc.Y) + Arc.Radius * Sin, Arc.Outermost));
  return Points;
}

// The 15 points of a bulged segment from P to S, in order from P to S: 16 equal sub-arcs,
// counter-clockwise for a positive bulge.
std::vector<TvdHatchEdge> BulgePoints(const TvdHatchEdge& P, const TvdHatchEdge& S) {
  // Only the 15 interior points are made here; FlattenPath pushes P itself, and S is the next
  // record that is already in place.
  const TBulgeArc Arc(P.X, P.Y, S.X, S.Y, P.Bulge);
  std::vector<TvdHatchEdge> Points;
  Points.reserve(15);
  for (int K = 15; K >= 1; --K) {
    const double A = Arc.Angle(K);
    Points.push_back(VertexRecord(Arc.X(A), Arc.Y(A), P.Outermost));
  }
  return Points;
}

// Turns one path into a polygon of vertex records: arcs become their points, bulged vertices gain
// the points of their arc towards the next record.
void FlattenPath(TvdHatchPath& Path) {
  // A two-record path whose records have different X gets a third record at its start, so it reads
  // as a segment out and back. That added record always carries outermost 0.
  const auto IsArc = [](const TvdHatchEdge& E) { return E.Type == hetArc || E.Type == hetEllipticArc; };
  // Two plain vertices with different X: a single segment, closed back to its start.
  if (!IsArc(Path.back()) && Path.size() == 2 && Path[0].X != Path[1].X)
    Path.push_back(VertexRecord(Path[0].X, Path[0].Y, 0));

  // Built back to front, so a bulge meets its next record as already flattened.
  TvdHatchPath Reversed;
  // The reserve only sizes the buffer; arcs and bulges can make the result larger.
  Reversed.reserve(Path.size() * 2);
  for (std::size_t I = Path.size(); I-- > 0;) {
    const TvdHatchEdge& E = Path[I];
    // An arc record is replaced by its points, and the record itself is not kept. They go in
    // reversed because Reversed is read back to front at the end.
    if (IsArc(E)) {
      auto Points = ArcPoints(E);
      // A clockwise arc runs over the mirrored sweep backwards: from its start angle downwards.
      if (!E.CounterClockwise) std::reverse(Points.begin(), Points.end());
      Reversed.insert(Reversed.end(), Points.rbegin(), Points.rend());
      continue;
    }
    // A bulge needs a record after it, so the last record of a path gets no arc back to the first.
    // Reversed.back() is the record that follows, which is the first point of an arc when an arc
    // comes next.
    if (E.Bulge != 0 && I + 1 < Path.size() && !Reversed.empty()) {
      const auto Points = BulgePoints(E, Reversed.back());
      Reversed.insert(Reversed.end(), Points.rbegin(), Points.rend());
    }
    Reversed.push_back(E);
  }
  // Reversing once more restores the path's order.
  Path.assign(Reversed.rbegin(), Reversed.rend());
}

}  // namespace

namespace {

// One parsed family from the table: its angle in degrees, its base point, its step to the next
// line, and its dashes, all still unscaled.
struct TStandardLine {
  double Angle, X, Y, DX, DY;
  std::vector<double> Dashes;
};

// The standard patterns in the units of an imperial drawing (inches). Each entry lists its line
// families, separated by ';', as "angle x y dx dy dash...": the family's direction in degrees, the
// point its first line passes through, the step to the next line along (dx) and across (dy) the
// line, and the dashes (positive), gaps (negative) and dots (0) that repeat along it from that
// point. A metric drawing takes them 25.4 times larger, except the ISO line patterns, which are
// given in millimetres for either.
struct TStandardEntry {
  const char* Name;
  const char* Families;
};
// Names are matched through StandardPatterns after UpperCaseAscii, so the names here are all upper
// case.
constexpr TStandardEntry StandardTable[] = {
    {"ACAD_ISO02W100", "0 0 0 0 5 12 -3"},
    {"ACAD_ISO03W100", "0 0 0 0 5 12 -18"},
    {"ACAD_ISO04W100", "0 0 0 0 5 24 -3 0.5 -3"},
    {"ACAD_ISO05W100", "0 0 0 0 5 24 -3 0.5 -3 0.5 -3"},
    {"ACAD_ISO06W100", "0 0 0 0 5 24 -3 0.5 -3 0.5 -6.5; 0 0 0 0 5 -34 0.5 -3"},
    {"ACAD_ISO07W100", "0 0 0 0 5 0.5 -3"},
    {"ACAD_ISO08W100", "0 0 0 0 5 24 -3 6 -3"},
    {"ACAD_ISO09W100", "0 0 0 0 5 24 -3 6 -3 6 -3"},
    {"ACAD_ISO10W100", "0 0 0 0 5 12 -3 0.5 -3"},
    {"ACAD_ISO11W100", "0 0 0 0 5 12 -3 12 -3 0.5 -3"},
    {"ACAD_ISO12W100", "0 0 0 0 5 12 -3 0.5 -3 0.5 -3"},
    {"ACAD_ISO13W100", "0 0 0 0 5 12 -3 12 -3 0.5 -6.5; 0 0 0 0 5 -33.5 0.5 -3"},
    {"ACAD_ISO14W100", "0 0 0 0 5 12 -3 0.5 -3 0.5 -6.5; 0 0 0 0 5 -22 0.5 -3"},
    {"ACAD_ISO15W100", "0 0 0 0 5 12 -3 12 -3 0.5 -10; 0 0 0 0 5 -33.5 0.5 -3 0.5 -3"},
    {"ANGLE", "0 0 0 0 0.275 0.2 -0.075; 90 0 0 0 0.275 0.2 -0.075"},
    {"ANSI31", "45 0 0 0 0.125"},
    {"ANSI32", "45 0 0 0 0.375; 45 0.176776695 0 0 0.375"},
    {"ANSI33", "45 0 0 0 0.25; 45 0.176776695 0 0 0.25 0.125 -0.0625"},
    {"ANSI34", "45 0 0 0 0.75; 45 0.176776695 0 0 0.75; 45 0.353553391 0 0 0.75; 45 0.530330086 0 0 0.75"},
    {"ANSI35", "45 0 0 0 0.25; 45 0.176776695 0 0 0.25 0.3125 -0.0625 0 -0.0625"},
    {"ANSI36", "45 0 0 0.21875 0.125 0.3125 -0.0625 0 -0.0625"},
    {"ANSI37", "45 0 0 0 0.125; 135 0 0 0 0.125"},
    {"ANSI38", "45 0 0 0 0.125; 135 0 0 0.25 0.125 0.3125 -0.1875"},
    {"AR-B816", "0 0 0 0 8; 90 0 0 8 8 8 -8"},
    {"AR-B816C",
     "0 0 0 8 8 15.625 -0.375; 0 -8 0.375 8 8 15.625 -0.375; 90 0 0 8 8 -8.375 7.625; 90 -0.375 0 8 8 -8.375 "
     "7.625"},
    {"AR-B88", "0 0 0 0 8; 90 0 0 8 4 8 -8"},
    {"AR-BRELM",
     "0 0 0 0 5.334 7.625 -0.375; 0 0 2.25 0 5.334 7.625 -0.375; 0 2 2.667 0 5.334 3.625 -0.375; 0 2 4.917 0 "
     "5.334 3.625 -0.375; 90 0 0 0 8 2.25 -3.084; 90 -0.375 0 0 8 2.25 -3.084; 90 2 2.667 0 4 2.25 -3.084; "
     "90 1.625 2.667 0 4 2.25 -3.084"},
    {"AR-BRSTD", "0 0 0 0 2.667; 90 0 0 2.667 4 2.667 -2.667"},
    {"AR-CONC",
     "50 0 0 4.12975034 -5.89789472 0.75 -8.25; 355 0 0 -2.03781207 7.3723684 0.6 -6.6; 100.4514445 "
     "0.59771681 -0.05229344 5.7305871 -6.9397673 0.63740192 -7.01142112; 46.1842 0 2 6.19462554 -8.84684596 "
     "1.125 -12.375; 96.63563549 0.88936745 1.86206693 8.59588239 -10.40964966 0.95610342 -10.5171376; "
     "351.184164 0 2 7.74327494 11.05855746 0.9 -9.90000001; 21 1 1.5 4.12975034 -5.89789472 0.75 -8.25; 326 "
     "1 1.5 -2.03781207 7.3723684 0.6 -6.6; 71.45144474 1.49742254 1.16448426 5.7305871 -6.9397673 0.6374019 "
     "-7.01142112; 37.5 0 0 2.123 2.567 0 -6.52 0 -6.7 0 -6.625; 7.5 0 0 3.123 3.567 0 -3.82 0 -6.37 0 "
     "-2.525; -32.5 -2.23 0 4.6234 2.678 0 -2.5 0 -7.8 0 -10.35; -42.5 -3.23 0 3.6234 4.678 0 -3.25 0 -5.18 "
     "0 -7.35"},
    {"AR-HBONE", "45 0 0 4 4 12 -4; 135 2.828427125 2.828427125 4 -4 12 -4"},
    {"AR-PARQ1",
     "90 0 0 12 12 12 -12; 90 2 0 12 12 12 -12; 90 4 0 12 12 12 -12; 90 6 0 12 12 12 -12; 90 8 0 12 12 12 "
     "-12; 90 10 0 12 12 12 -12; 90 12 0 12 12 12 -12; 0 0 12 12 -12 12 -12; 0 0 14 12 -12 12 -12; 0 0 16 12 "
     "-12 12 -12; 0 0 18 12 -12 12 -12; 0 0 20 12 -12 12 -12; 0 0 22 12 -12 12 -12; 0 0 24 12 -12 12 -12"},
    {"AR-RROOF",
     "0 0 0 2.2 1 15 -2 5 -1; 0 1.33 0.5 -1 1.33 3 -0.33 6 -0.75; 0 0.5 0.85 5.2 0.67 8 -1.4 4 -1"},
    {"AR-RSHKE",
     "0 0 0 25.5 12 6 -5 7 -3 9 -4; 0 6 0.5 25.5 12 5 -19 4 -6; 0 18 -0.75 25.5 12 3 -31; 90 0 0 12 8.5 11.5 "
     "-36.5; 90 6 0 12 8.5 11.25 -36.75; 90 11 0 12 8.5 10.5 -37.5; 90 18 -0.75 12 8.5 11.5 -36.5; 90 21 "
     "-0.75 12 8.5 11.5 -36.5; 90 30 0 12 8.5 11 -37"},
    {"AR-SAND",
     "37.5 0 0 1.123 1.567 0 -1.52 0 -1.7 0 -1.625; 7.5 0 0 2.123 2.567 0 -0.82 0 -1.37 0 -0.525; -32.5 "
     "-1.23 0 2.6234 1.678 0 -0.5 0 -1.8 0 -2.35; -42.5 -1.23 0 1.6234 2.678 0 -0.25 0 -1.18 0 -1.35"},
    {"BOX",
     "90 0 0 0 1; 90 0.25 0 0 1; 0 0 0 0 1 -0.25 0.25; 0 0 0.25 0 1 -0.25 0.25; 0 0 0.5 0 1 0.25 -0.25; 0 0 "
     "0.75 0 1 0.25 -0.25; 90 0.5 0 0 1 0.25 -0.25; 90 0.75 0 0 1 0.25 -0.25"},
    {"BRASS", "0 0 0 0 0.25; 0 0 0.125 0 0.25 0.125 -0.0625"},
    {"BRICK", "0 0 0 0 0.25; 90 0 0 0 0.5 0.25 -0.25; 90 0.25 0 0 0.5 -0.25 0.25"},
    {"BRSTONE",
     "0 0 0 0 0.33; 90 0.9 0 0.33 0.5 0.33 -0.33; 90 0.8 0 0.33 0.5 0.33 -0.33; 0 0.9 0.055 0.5 0.33 -0.9 "
     "0.1; 0 0.9 0.11 0.5 0.33 -0.9 0.1; 0 0.9 0.165 0.5 0.33 -0.9 0.1; 0 0.9 0.22 0.5 0.33 -0.9 0.1; 0 0.9 "
     "0.275 0.5 0.33 -0.9 0.1"},
    {"CLAY", "0 0 0 0 0.1875; 0 0 0.03125 0 0.1875; 0 0 0.0625 0 0.1875; 0 0 0.125 0 0.1875 0.1875 -0.125"},
    {"CORK",
     "0 0 0 0 0.125; 135 0.0625 -0.0625 0 0.35355339 0.176776696 -0.176776696; 135 0.09375 -0.0625 0 "
     "0.35355339 0.176776696 -0.176776696; 135 0.125 -0.0625 0 0.35355339 0.176776696 -0.176776696"},
    {"CROSS", "0 0 0 0.25 0.25 0.125 -0.375; 90 0.0625 -0.0625 0.25 0.25 0.125 -0.375"},
    {"DASH", "0 0 0 0.125 0.125 0.125 -0.125"},
    {"DOLMIT", "0 0 0 0 0.25; 45 0 0 0 0.70710678 0.35355339 -0.70710678"},
    {"DOTS", "0 0 0 0.03125 0.0625 0 -0.0625"},
    {"EARTH",
     "0 0 0 0.25 0.25 0.25 -0.25; 0 0 0.09375 0.25 0.25 0.25 -0.25; 0 0 0.1875 0.25 0.25 0.25 -0.25; 90 "
     "0.03125 0.21875 0.25 0.25 0.25 -0.25; 90 0.125 0.21875 0.25 0.25 0.25 -0.25; 90 0.21875 0.21875 0.25 "
     "0.25 0.25 -0.25"},
    {"ESCHER",
     "60 0 0 -0.6 1.039230484 1.1 -0.1; 180 0 0 -0.6 1.039230484 1.1 -0.1; 300 0 0 0.6 1.039230484 1.1 -0.1; "
     "60 0.1 0 -0.6 1.039230484 0.2 -1; 300 0.1 0 0.6 1.039230484 0.2 -1; 60 -0.05 0.08660254 -0.6 "
     "1.039230484 0.2 -1; 180 -0.05 0.08660254 -0.6 1.039230484 0.2 -1; 300 -0.05 -0.08660254 0.6 "
     "1.039230484 0.2 -1; 180 -0.05 -0.08660254 -0.6 1.039230484 0.2 -1; 60 -0.4 0 -0.6 1.039230484 0.2 -1; "
     "300 -0.4 0 0.6 1.039230484 0.2 -1; 60 0.2 -0.346410161 -0.6 1.039230484 0.2 -1; 180 0.2 -0.346410161 "
     "-0.6 1.039230484 0.2 -1; 300 0.2 0.346410161 0.6 1.039230484 0.2 -1; 180 0.2 0.346410161 -0.6 "
     "1.039230484 0.2 -1; 0 0.2 0.173205081 -0.6 1.039230484 0.7 -0.5; 0 0.2 -0.173205081 -0.6 1.039230484 "
     "0.7 -0.5; 120 0.05 0.259807621 0.6 1.039230484 0.7 -0.5; 120 -0.25 0.08660254 0.6 1.039230484 0.7 "
     "-0.5; 240 -0.25 -0.08660254 0.6 1.039230484 0.7 -0.5; 240 0.05 -0.259807621 0.6 1.039230484 0.7 -0.5"},
    {"FLEX",
     "0 0 0 0 0.25 0.25 -0.25; 45 0.25 0 0.1767766953 0.1767766953 0.0625 -0.2285533906 0.0625 "
     "-0.3535533906"},
    {"GRASS",
     "90 0 0 0.707106781 0.707106781 0.1875 -1.226713563; 45 0 0 0 1 0.1875 -0.8125; 135 0 0 0 1 0.1875 "
     "-0.8125"},
    {"GRATE", "0 0 0 0 0.03125; 90 0 0 0 0.125"},
    {"GRAVEL",
     "228.0127875 0.72 1 12.04136517 0.07432941466 0.134536 -13.31908805; 184.9697407 0.63 0.9 -12.04151667 "
     "0.04331480816 0.230868 -22.85592476; 132.5104471 0.4 0.88 -14.86594183 0.06142951168 0.162788 "
     "-16.1160326; 267.273689 0.01 0.63 -20.0249279 0.04756514938 0.210238 -20.81355804; 292.8336542 0 0.42 "
     "-12.9999095 0.04850712503 0.206155 -20.40937313; 357.273689 0.08 0.23 -20.0249279 0.04756514938 "
     "0.210238 -20.81355804; 37.69424047 0.29 0.22 -16.40118003 0.03596750007 0.278029 -27.52484855; "
     "72.25532837 0.51 0.39 23.08676133 0.03809696591 0.262488 -25.9863215; 121.4295656 0.59 0.64 "
     "15.26426391 0.04740454627 0.21095 -20.88407311; 175.2363583 0.48 0.82 -11.04504882 0.0830454798 "
     "0.240832 -11.80076258; 222.3974378 0.24 0.84 16.27878893 0.03210806481 0.311448 -30.833375; "
     "138.8140748 1 0.62 9.21906451 0.09407208689 0.106301 -10.52384481; 171.4692344 0.92 0.69 -13.15285349 "
     "0.04944681763 0.202237 -20.02151142; 225 0.72 0.72 0.7071067812 0.7071067812 0.141421 -1.272792562; "
     "203.1985905 0.65 0.84 -5.383563747 0.1313064329 0.076158 -7.539615106; 291.8014095 0.58 0.81 "
     "-3.156820749 0.1856953382 0.107703 -5.277461807; 30.96375653 0.62 0.71 3.601470288 0.1714985851 "
     "0.174929 -5.656022895; 161.5650512 0.77 0.8 -2.213594362 0.316227766 0.126491 -3.03578666; 16.38954033 "
     "0 0.81 10.44015399 0.0564332648 0.1772 -17.54284515; 70.34617594 0.17 0.86 -11.70450662 0.06726727939 "
     "0.148661 -14.71740775; 293.1985905 0.77 1 -5.383563747 0.1313064329 0.152315 -7.463458106; 343.6104597 "
     "0.83 0.86 -10.44015399 0.0564332648 0.1772 -17.54284515; 339.4439548 0 0.19 -5.383892771 0.1170411472 "
     "0.17088 -8.373123745; 294.7751406 0.16 0.13 -12.08284412 0.06984302961 0.143178 -14.17464306; "
     "66.80140949 0.78 0 5.383563747 0.1313064329 0.152315 -7.463458106; 17.35402464 0.84 0.14 -13.60133969 "
     "0.05965499864 0.167631 -16.59542361; 69.44395478 0.29 0 -5.383892771 0.1170411472 0.08544 "
     "-8.458563745; 101.3099325 0.72 0 4.118438838 0.1961161351 0.05099 -5.048029514; 165.9637565 0.71 0.05 "
     "-3.152963125 0.242535625 0.206155 -3.916950626; 186.009006 0.51 0.1 -10.04973931 0.05234239217 0.19105 "
     "-18.91392317; 303.6900675 0.62 0.62 -2.218800785 0.2773500981 0.144222 -3.461329275; 353.1572266 0.7 "
     "0.5 17.1171967 0.03971507365 0.251794 -24.92756262; 60.9453959 0.95 0.47 -8.061672658 0.09712858623 "
     "0.102956 -10.19267414; 90 1 0.56 1 1 0.06 -0.94; 120.2564372 0.49 0.13 -8.061936408 0.07198157514 "
     "0.138924 -13.75351999; 48.0127875 0.42 0.25 12.04136517 0.07432941462 0.269072 -13.18455205; 0 0.6 "
     "0.45 1 1 0.26 -0.74; 325.3048465 0.86 0.45 12.20639177 -0.06324555325 0.158114 -15.6532743; "
     "254.0546041 0.99 0.36 4.120816918 0.137360564 0.145602 -7.134507889; 207.6459754 0.95 0.22 21.47086912 "
     "0.04218245396 0.237065 -23.46947418; 175.4260787 0.74 0.11 13.03834384 0.03987261116 0.250799 "
     "-24.82907341"},
    {"HEX",
     "0 0 0 0 0.21650635 0.125 -0.25; 120 0 0 0 0.21650635 0.125 -0.25; 60 0.125 0 0 0.21650635 0.125 -0.25"},
    {"HONEY",
     "0 0 0 0.1875 0.10825318 0.125 -0.25; 120 0 0 0.1875 0.10825318 0.125 -0.25; 60 0 0 0.1875 0.10825318 "
     "-0.25 0.125"},
    {"HOUND", "0 0 0 0.25 0.0625 1 -0.5; 90 0 0 -0.25 0.0625 1 -0.5"},
    {"INSUL", "0 0 0 0 0.375; 0 0 0.125 0 0.375 0.125 -0.125; 0 0 0.25 0 0.375 0.125 -0.125"},
    {"LINE", "0 0 0 0 0.125"},
    {"MUDST", "0 0 0 0.5 0.25 0.25 -0.25 0 -0.25 0 -0.25"},
    {"NET", "0 0 0 0 0.125; 90 0 0 0 0.125"},
    {"NET3", "0 0 0 0 0.125; 60 0 0 0 0.125; 120 0 0 0 0.125"},
    {"PLAST", "0 0 0 0 0.25; 0 0 0.03125 0 0.25; 0 0 0.0625 0 0.25"},
    {"PLASTI", "0 0 0 0 0.25; 0 0 0.03125 0 0.25; 0 0 0.0625 0 0.25; 0 0 0.15625 0 0.25"},
    {"SACNCR", "45 0 0 0 0.09375; 45 0.066291261 0 0 0.09375 0 -0.09375"},
    {"SQUARE", "0 0 0 0 0.125 0.125 -0.125; 90 0 0 0 0.125 0.125 -0.125"},
    {"STARS",
     "0 0 0 0 0.216506351 0.125 -0.125; 60 0 0 0 0.216506351 0.125 -0.125; 120 0.0625 0.108253176 0 "
     "0.216506351 0.125 -0.125"},
    {"STEEL", "45 0 0 0 0.125; 45 0 0.0625 0 0.125"},
    {"SWAMP",
     "0 0 0 0.5 0.866025403 0.125 -0.875; 90 0.0625 0 0.866025403 0.5 0.0625 -1.669550806; 90 0.078125 0 "
     "0.866025403 0.5 0.05 -1.682050806; 90 0.046875 0 0.866025403 0.5 0.05 -1.682050806; 60 0.09375 0 0.5 "
     "0.866025403 0.04 -0.96; 120 0.03125 0 0.5 0.866025403 0.04 -0.96"},
    {"TRANS", "0 0 0 0 0.25; 0 0 0.125 0 0.25 0.125 -0.125"},
    {"TRIANG",
     "60 0 0 0.1875 0.324759526 0.1875 -0.1875; 120 0 0 0.1875 0.324759526 0.1875 -0.1875; 0 -0.09375 "
     "0.162379763 0.1875 0.324759526 0.1875 -0.1875"},
    {"ZIGZAG", "0 0 0 0.125 0.125 0.125 -0.125; 90 0.125 0 0.125 0.125 0.125 -0.125"},
};

// Parses the table into a map on first use; the function-local static ensures this happens once.
// std::less<> lets callers look up without building a std::string. A name that appears twice adds
// its families to the same entry. Fields missing from a family stay zero, and reading the dashes
// stops at the first token that is not a number.
const std::map<std::string, std::vector<TStandardLine>, std::less<>>& StandardPatterns() {
  static const auto Table = [] {
    std::map<std::string, std::vector<TStandardLine>, std::less<>> T;
    for (const TStandardEntry& E : StandardTable) {
      std::vector<TStandardLine>& Lines = T[E.Name];
      std::istringstream Families(E.Families);
      std::string Family;
      while (std::getline(Families, Family, ';')) {
        std::istringstream In(Family);
        TStandardLine L{};
        In >> L.Angle >> L.X >> L.Y >> L.DX >> L.DY;
        for (double D; In >> D;) L.Dashes.push_back(D);
        Lines.push_back(std::move(L));
      }
    }
    return T;
  }();
  return Table;
}

// Rotates (X, Y) counter-clockwise about the origin and then scales it. For example, (1, 0) at 90
// degrees and scale 2 gives about (0, 2).
TPoint3F Turned(double X, double Y, double Degrees, double Scale) {
  const double A = Degrees * std::numbers::pi / 180;
  return MakePoint3F((X * std::cos(A) - Y * std::sin(A)) * Scale, (X * std::sin(A) + Y * std::cos(A)) * Scale,
                     0.0);
}

// A family's lines that meet a boundary vertex: there the crossing test of single edges drops the
// vertex, and an edge along the line crosses nothing, so such a line lost pieces that lie inside the
// area or on its edge. For these lines the pieces are worked out again from the closed area: the
// line is inside wherever the area reaches it from one side or the other, that is, the union of the
// inside pieces of the line moved a hair to either side. A piece that shrinks to a point (a line
// that only touches a corner) is left out.
class TLinesOnVertices {
 public:
  // Lines K = K0, K0 + Every, ... of the family through Base with direction (DX, DY), normal
  // (NX, NY), Spacing between lines along the normal and Shift along the direction.
  TLinesOnVertices(const std::vector<THatchBoundEntry>& Bounds, double BaseX, double BaseY, double DX,
                   double DY, double NX, double NY, double Spacing, double Shift, double K0, double K1,
                   double Every)
      : FBounds(Bounds),
        FBaseX(BaseX),
        FBaseY(BaseY),
        FDX(DX),
        FDY(DY),
        FNX(NX),
        FNY(NY),
        FSpacing(Spacing),
        FShift(Shift) {
    // Vertices are 32-bit floats: a vertex within a few of their steps of a line is on it.
    double Mag = std::fabs(BaseX) + std::fabs(BaseY);
    // Mag is the largest coordinate magnitude among the base and the finite points. FEps is
    // measured in line spacings: coordinates up to 1000 with spacing 0.125 give 1000e-6/0.125 =
    // 0.008, which is capped to 1e-3.
    ForEachPoint([&](const THatchBoundEntry& P) {
      if (std::isfinite(P.X) && std::isfinite(P.Y))
        Mag = std::max({Mag, static_cast<double>(std::fabs(P.X)), static_cast<double>(std::fabs(P.Y))});
    });
    FEps = std::min(Mag * 1e-6 / std::fabs(Spacing), 1e-3);
    // A vertex whose across value W lies within FEps of a whole number K lies on line K. The line
    // is kept only when it is in K0..K1 and the Every stepping visits it. For example, with K0 =
    // -3 and Every = 2, K = 1 is kept and K = 0 is not.
    ForEachPoint([&](const THatchBoundEntry& P) {
      const double W = Across(P);
      const double K = std::nearbyint(W);
      if (!std::isfinite(W) || std::fabs(W - K) > FEps || K < K0 || K > K1) return;
      const double Step = (K - K0) / Every;
      if (Step == std::floor(Step)) FLines.push_back(K);
    });
    // Sorting and removing duplicates leaves each line once, in ascending order, as the binary
    // searches in Has and Pieces require.
    std::sort(FLines.begin(), FLines.end());
    FLines.erase(std::unique(FLines.begin(), FLines.end()), FLines.end());
  }

  bool Empty() const { return FLines.empty(); }
  bool Has(double K) const { return std::binary_search(FLines.begin(), FLines.end(), K); }

  // The inside pieces of every such line, as positions along it from its point Base + K * Offset.
  std::vector<std::vector<std::pair<double, double>>> Pieces() const {
    std::vector<std::vector<double>> Above(FLines.size()), Below(FLines.size());
    // Side is 0 within FEps of line K, 1 above it and -1 below it.
    const auto Side = [&](double W, double K) { return std::fabs(W - K) <= FEps ? 0 : W > K ? 1 : -1; };
    ForEachEdge([&](const THatchBoundEntry& A, const THatchBoundEntry& B) {
      const double WA = Across(A), WB = Across(B);
      if (!std::isfinite(WA) || !std::isfinite(WB)) return;
      // Only the lines that lie between the edge's two ends, widened by FEps, are tested against
      // the edge.
      const auto First = std::lower_bound(FLines.begin(), FLines.end(), std::min(WA, WB) - FEps);
      const auto Last = std::upper_bound(FLines.begin(), FLines.end(), std::max(WA, WB) + FEps);
      for (auto It = First; It < Last; ++It) {
        const double K = *It;
        const int SA = Side(WA, K), SB = Side(WB, K);
        const double TA = Along(A) - K * FShift, TB = Along(B) - K * FShift;
        // T is the crossing's position along line K. An end that lies on the line gives its own
        // position; otherwise the position is interpolated between the two ends. K * FShift is
        // subtracted because line K starts at Base + K * Offset, which is that far along.
        const double T = SA == 0 ? TA : SB == 0 ? TB : TA + (TB - TA) * (WA - K) / (WA - WB);
        const std::size_t I = static_cast<std::size_t>(It - FLines.begin());
        // Moved up, a vertex on the line lies below it; moved down, above it.
        if ((SA > 0) != (SB > 0)) Above[I].push_back(T);
        if ((SA < 0) != (SB < 0)) Below[I].push_back(T);
      }
    });
    std::vector<std::vector<std::pair<double, double>>> Result(FLines.size());
    for (std::size_t I = 0; I < FLines.size(); ++I) {
      std::vector<std::pair<double, double>> Inside;
      // Each line's sorted crossings pair up into inside intervals, first with second, third with
      // fourth, and so on. An odd crossing left over is dropped.
      for (std::vector<double>* Ts : {&Above[I], &Below[I]}) {
        std::sort(Ts->begin(), Ts->end());
        for (std::size_t J = 0; J + 1 < Ts->size(); J += 2) Inside.emplace_back((*Ts)[J], (*Ts)[J + 1]);
      }
      std::sort(Inside.begin(), Inside.end());
      // Overlapping or touching intervals are merged, so [0, 2] and [1, 3] become [0, 3].
      for (const auto& [U, V] : Inside) {
        if (!Result[I].empty() && U <= Result[I].back().second)
          Result[I].back().second = std::max(Result[I].back().second, V);
        else
          Result[I].emplace_back(U, V);
      }
      // Tiny is FEps expressed in drawing units. A piece no longer than Tiny, such as a line that
      // only touches a corner, is removed.
      const double Tiny = FEps * std::fabs(FSpacing);
      std::erase_if(Result[I], [Tiny](const auto& P) { return P.second - P.first <= Tiny; });
    }
    return Result;
  }
  // The lines, in the order of Pieces.
  const std::vector<double>& Lines() const { return FLines; }

 private:
  // The signed distance from Base along the normal, counted in line spacings, so line K lies where
  // Across equals K.
  double Across(const THatchBoundEntry& P) const {
    return ((P.X - FBaseX) * FNX + (P.Y - FBaseY) * FNY) / FSpacing;
  }
  // The position along the direction from Base, in drawing units when the direction passed in has
  // unit length, as GeneratePatternFamilies gives.
  double Along(const THatchBoundEntry& P) const { return (P.X - FBaseX) * FDX + (P.Y - FBaseY) * FDY; }
  template <class F>
  void ForEachPolygon(F&& Visit) const {
    // Bounds holds polygons one after another, each led by a header whose HatchBoundCount gives
    // how many points follow it. A negative count or one that runs past the end stops the walk.
    for (std::size_t I = 0; I < FBounds.size();) {
      const std::int32_t N = HatchBoundCount(FBounds[I]);
      if (N < 0 || static_cast<std::size_t>(N) > FBounds.size() - I - 1) break;
      Visit(I + 1, static_cast<std::size_t>(N));
      I += static_cast<std::size_t>(N) + 1;
    }
  }
  template <class F>
  void ForEachPoint(F&& Visit) const {
    ForEachPolygon([&](std::size_t First, std::size_t N) {
      for (std::size_t J = 0; J < N; ++J) Visit(FBounds[First + J]);
    });
  }
  template <class F>
  void ForEachEdge(F&& Visit) const {
    ForEachPolygon([&](std::size_t First, std::size_t N) {
      // Visits consecutive point pairs only. The polygons are closed because MakePatternLines
      // repeats each path's first point at its end.
      for (std::size_t J = 0; J + 1 < N; ++J) Visit(FBounds[First + J], FBounds[First + J + 1]);
    });
  }

  // Held by reference, so the bounds vector must outlive this object, as it does inside
  // GeneratePatternFamilies.
  const std::vector<THatchBoundEntry>& FBounds;
  double FBaseX, FBaseY, FDX, FDY, FNX, FNY, FSpacing, FShift;
  double FEps = 0;
  std::vector<double> FLines;
};

}  // namespace

// The name is matched without regard to ASCII case.
bool IsStandardHatchPattern(const std::string& Name) {
  return StandardPatterns().contains(UpperCaseAscii(Name));
}

// Returns an empty list when the angle or scale is not finite, when the scale is zero, or when the
// name is unknown. Otherwise each family is turned by Angle and scaled. For example, a family "0 0
// 0 0 0.125" with Angle 30 and Scale 2 gets angle 30, base (0, 0) and offset (-0.125, 0.2165).
std::vector<TvdHatchPatternLine> StandardHatchPattern(const std::string& Name, double Angle, double Scale,
                                                      bool Metric) {
  std::vector<TvdHatchPatternLine> Lines;
  if (!std::isfinite(Angle) || !std::isfinite(Scale) || Scale == 0) return Lines;
  const std::string Key = UpperCaseAscii(Name);
  const auto Found = StandardPatterns().find(Key);
  if (Found == StandardPatterns().end()) return Lines;
  // Only names without the ACAD_ISO prefix are scaled by 25.4 for metric drawings.
  if (Metric && !Key.starts_with("ACAD_ISO")) Scale *= 25.4;
  for (const TStandardLine& L : Found->second) {
    TvdHatchPatternLine P;
    P.Angle = static_cast<float>(L.Angle + Angle);
    P.Base = Turned(L.X, L.Y, Angle, Scale);
    // The step is given along and across the family's own direction, so it is first turned by the
    // family angle into table axes, then by the hatch angle and scale.
    const TPoint3F Step = Turned(L.DX, L.DY, L.Angle, 1);
    P.Offset = Turned(Step.X, Step.Y, Angle, Scale);
    for (const double D : L.Dashes) P.Dashes.push_back(static_cast<float>(D * Scale));
    Lines.push_back(std::move(P));
  }
  return Lines;
}

// For each family, finds the lines that can cross the box and builds each as a segment spanning
// it. All of them are clipped against Bounds at once, and the pieces go into Out as point pairs,
// cut into dashes when the family has any. MaxLines is shared evenly among the families. MaxPieces
// bounds both the pieces emitted and the steps spent walking dash lists, and reaching it ends the
// whole call.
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
    // D is the unit direction of the lines and N is its left normal. Spacing is the part of the
    // offset across the lines, and Shift is the part along them.
    const double A = F.Angle * std::numbers::pi / 180;
    const double DX = std::cos(A), DY = std::sin(A);
    const double NX = -DY, NY = DX;
    const double Spacing = F.Offset.X * NX + F.Offset.Y * NY;
    const double Shift = F.Offset.X * DX + F.Offset.Y * DY;
    // A zero or non-finite spacing would stack every line on the first, so such a family is
    // skipped.
    if (!std::isfinite(Spacing) || !std::isfinite(Shift) || !(std::fabs(Spacing) > 0)) continue;
    double Lo = 1e300, Hi = -1e300, TLo = 1e300, THi = -1e300;
    // Projecting the four corners gives Lo..Hi, the line indices that can meet the box, and
    // TLo..THi, the box's extent along the lines.
    for (const auto& C : Corners) {
      const double RX = C[0] - F.Base.X, RY = C[1] - F.Base.Y;
      Lo = std::min(Lo, (RX * NX + RY * NY) / Spacing);
      Hi = std::max(Hi, (RX * NX + RY * NY) / Spacing);
      TLo = std::min(TLo, RX * DX + RY * DY);
      THi = std::max(THi, RX * DX + RY * DY);
    }
    // Indices beyond 1e15 would lose whole-number precision and could make the K loop never end.
    if (!std::isfinite(Lo) || !std::isfinite(Hi) || std::fabs(Lo) > 1e15 || std::fabs(Hi) > 1e15) continue;
    // For example, a horizontal family with base (0, 0.5), spacing 1 and a box spanning y from 0
    // to 3 has Lo = -0.5 and Hi = 2.5. That gives K0 = 0 and K1 = 2: the lines y = 0.5, 1.5 and
    // 2.5.
    const double K0 = std::ceil(Lo), K1 = std::floor(Hi);
    if (K1 < K0) continue;
    // Too many lines for the budget: every so many of them, evenly over the box.
    const double Total = K1 - K0 + 1;
    // For example, 1000 lines with PerFamily 300 give Every = ceil(3.33) = 4, which draws 250 of
    // them.
    const double Every =
        Total > static_cast<double>(PerFamily) ? std::ceil(Total / static_cast<double>(PerFamily)) : 1;
    double Period = 0;
    // Period is the summed length of one repeat of the dash list, with gaps counted by their
    // absolute value.
    for (const float D : F.Dashes) Period += std::fabs(D);
    const bool Dashed = Period > 0 && std::isfinite(Period);
    // Each segment reaches a little past the box (0.1% of its extent plus 1e-6), so its ends lie
    // outside the area when it is clipped.
    const double Margin = (THi - TLo) * 1e-3 + 1e-6;
    // Every line of the family across the box, clipped in one pass.
    Lines.clear();
    Steps.clear();
    for (double K = K0; K <= K1; K += Every) {
      const double PX = F.Base.X + K * F.Offset.X, PY = F.Base.Y + K * F.Offset.Y;
      // Line K's own origin lies K * Shift along the direction, so the box extent is shifted back
      // by that amount.
      const double T0 = TLo - K * Shift - Margin, T1 = THi - K * Shift + Margin;
      for (const double V : {PX + T0 * DX, PY + T0 * DY, PX + T1 * DX, PY + T1 * DY})
        Lines.push_back(static_cast<float>(V));
      Steps.push_back(K);
    }
    Cross.clear();
    Ends.clear();
    // As read below, Cross receives the clipped points of all the lines, and Ends[L] is the index
    // where line L's points end.
    ParseParallelLinesHatch(Bounds.data(), Bounds.size(), Lines, NX, NY, Cross, &Ends);
    const TLinesOnVertices OnVertices(Bounds, F.Base.X, F.Base.Y, DX, DY, NX, NY, Spacing, Shift, K0, K1,
                                      Every);
    if (!OnVertices.Empty()) {
      // Those lines take their pieces from the closed area instead.
      const auto Pieces = OnVertices.Pieces();
      std::vector<TPoint3F> Fixed;
      std::vector<std::size_t> FixedEnds;
      std::size_t From = 0, Next = 0;
      // Steps and OnVertices.Lines() both ascend, so a single forward walk pairs each rebuilt line
      // with its slot. Every other line keeps its clipped points unchanged.
      for (std::size_t L = 0; L < Steps.size() && L < Ends.size(); From = Ends[L++]) {
        if (Next < OnVertices.Lines().size() && OnVertices.Lines()[Next] == Steps[L]) {
          const double PX = F.Base.X + Steps[L] * F.Offset.X, PY = F.Base.Y + Steps[L] * F.Offset.Y;
          for (const auto& [U, V] : Pieces[Next]) {
            Fixed.push_back(MakePoint3F(PX + U * DX, PY + U * DY, 0.0));
            Fixed.push_back(MakePoint3F(PX + V * DX, PY + V * DY, 0.0));
          }
          ++Next;
        } else {
          Fixed.insert(Fixed.end(), Cross.begin() + static_cast<std::ptrdiff_t>(From),
                       Cross.begin() + static_cast<std::ptrdiff_t>(Ends[L]));
        }
        FixedEnds.push_back(Fixed.size());
      }
      Cross.swap(Fixed);
      Ends.swap(FixedEnds);
    }
    std::size_t Begin = 0;
    // Each line's points are taken two at a time as pieces and turned into positions along the
    // line from its own point.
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
        // For example, a piece 10 long with period 1 and two dash entries costs (10 + 2) * 2 = 24
        // steps. A piece whose cost no longer fits in what remains of MaxPieces is emitted whole.
        if (!Dashed || !(Walk <= static_cast<double>(MaxPieces) - static_cast<double>(Spent))) {
          if (Pieces >= MaxPieces) return;
          Emit(TA, TB);
          continue;
        }
        Spent += static_cast<std::size_t>(Walk);
        // Cycles start at whole multiples of Period from the line's point, so the dashes stay in
        // phase across pieces; with TA = 2.3 and period 1 the walk starts at 2.
        for (double Start = std::floor(TA / Period) * Period; Start < TB; Start += Period) {
          double Pos = Start;
          for (const float D : F.Dashes) {
            if (Pieces >= MaxPieces) return;
            const double Len = std::fabs(D);
            // A positive entry is a dash clipped to the piece. A zero entry is a dot, emitted as a
            // zero-length piece when it falls inside. Negative entries only advance the position.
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

// Runs once the entity's codes have been read, and the order matters: the open spline must join
// its path before flattening, and the box needs the flattened points. FCurrentPath is cleared so
// that nothing keeps pointing into FPaths.
void TvdDXFHatch::Loaded(TvdDXFConverter& Converter) {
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
  // A hatch with no points has nothing to clip, so it is marked ready and PatternLines will not
  // build anything.
  if (!Any) return;
  FLines.clear();
  FDirection = hdNone;
  // A solid fill draws no pattern lines, so its empty FLines is final.
  if (FSolid) {
    FLinesReady = true;
    return;
  }
  // The families the record stores; else those of a standard pattern of that name; else one family
  // across the offset as the old generator lays it.
  // A standard pattern the record names without spelling it out takes the drawing's units.
  FMetric = FPatternLines.empty() && IsStandardHatchPattern(FPatternName) && Converter.IsMetric();
  const std::vector<TvdHatchPatternLine> Standard =
      FPatternLines.empty() ? StandardHatchPattern(FPatternName, FPatternRotation, FPatternScale, FMetric)
                            : std::vector<TvdHatchPatternLine>();
  const std::vector<TvdHatchPatternLine>& Use = FPatternLines.empty() ? Standard : FPatternLines;
  if (!Use.empty()) {
    // The direction comes from the first family's angle, folded into 0..180 after taking its
    // absolute value. So 45 is rising, 135 is falling, 270 is vertical and -45 counts as rising.
    const float A = std::fmod(std::fabs(Use.front().Angle), 180.0f);
    FDirection = A == 0 ? hdHorizontal : A == 90 ? hdVertical : A < 90 ? hdRising : hdFalling;
  } else {
    // With no families, GenerateHatchLines gets an empty list and a zero budget, and only the
    // direction it returns is kept here.
    std::vector<float> None;
    FDirection =
        GenerateHatchLines(FBox.Left(), FBox.Top(), FBox.Right(), FBox.Bottom(), FPatternOffset, None, 0);
  }
}

// The flag is set before building, so later calls return FLines as it is, even when nothing was
// made.
const std::vector<TPoint3F>& TvdDXFHatch::PatternLines() {
  if (!FLinesReady) {
    FLinesReady = true;
    MakePatternLines();
  }
  return FLines;
}

// Each non-empty path becomes a header whose count is its size plus 1, followed by its points and
// then its first point again, which closes the polygon.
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
  // The clipping cost grows with lines times edges. With 5000 edges, MaxLines is at most
  // HatchWorkBudget / 5000 and never below 1.
  if (Edges > 0)
    MaxLines = std::min<std::size_t>(
        MaxLines,
        std::max<std::size_t>(1, static_cast<std::size_t>(HatchWorkBudget / static_cast<double>(Edges))));

  // The same choice as in Loaded: stored families first, then the named standard pattern, using
  // the FMetric that Loaded decided.
  const std::vector<TvdHatchPatternLine> Standard =
      FPatternLines.empty() ? StandardHatchPattern(FPatternName, FPatternRotation, FPatternScale, FMetric)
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
  // A zero or non-finite offset has no direction to pass, so the general clipper is used instead.
  if (Len > 0 && std::isfinite(Len))
    ParseParallelLinesHatch(Bounds.data(), Bounds.size(), Lines, FPatternOffset.X / Len,
                            FPatternOffset.Y / Len, FLines);
  else
    ParseLinesHatch(Bounds.data(), Bounds.size(), Lines, FLines);
}

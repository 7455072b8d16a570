// Painters of the plain entities: lines, points, solids, faces, polylines with their widths and
// faces, circles, inserts and blocks; the painter table that binds them, and the pens they share.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "database/Insert.h"
#include "database/VDLines.h"
#include "entities/Circles.h"
#include "entities/Composite.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/MText.h"
#include "entities/Polylines.h"
#include "entities/Spline.h"
#include "entities/Text.h"
#include "entities/XLines.h"
#include "render/DXFImage.h"
#include "render/DevicePoints.h"

namespace {

// Painters run on the graphic that draws, whichever graphic bound them: a hook holds no graphic.
using TPainter = void (TvdDXFImage::*)(TvdDXFEntity*);
void RunPainter(const void* Data, TvdDXFEntity* E) {
  if (TvdDXFImage* Image = DrawingImage(); Image && Image->FCanvas)
    (Image->*(*static_cast<const TPainter*>(Data)))(E);
}
// *Painter must outlive every hook bound to it.
TvdEntityHook Hook(const TPainter* Painter) {
  return TvdEntityHook(&RunPainter, Painter);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Painter table

void TvdDXFImage::AssignPainter(TvdDXFEntity* E) {
  BindPainter(E);
}

// The painter table. A hook holds no graphic, so binding needs none either.
void BindPainter(TvdDXFEntity* E) {
  if (!E) return;
  const TvdEntityClass* C = &E->ClassType();
  // One record of painters for the program: hooks refer to its members.
  static const struct {
    TPainter Line = &TvdDXFImage::PaintLine;
    TPainter Point = &TvdDXFImage::PaintPoint;
    TPainter Solid = &TvdDXFImage::PaintSolid;
    TPainter Face3d = &TvdDXFImage::Paint3dFace;
    TPainter Polyline = &TvdDXFImage::PaintPolyline;
    TPainter Spline = &TvdDXFImage::PaintSpline;
    TPainter Hatch = &TvdDXFImage::PaintHatch;
    TPainter Insert = &TvdDXFImage::PaintInsert;
    TPainter Text = &TvdDXFImage::PaintText;
    TPainter Block = &TvdDXFImage::PaintBlock;
    TPainter XLine = &TvdDXFImage::PaintXLine;
    TPainter MLine = &TvdDXFImage::PaintMLine;
  } Painters;
  const TPainter* P = nullptr;
  if (C == &TvdDXFLine::Class())
    P = &Painters.Line;
  else if (C == &TvdDXFPoint::Class())
    P = &Painters.Point;
  else if (C == &TvdDXFSolid::Class())
    P = &Painters.Solid;
  else if (C == &TvdDXF3dFace::Class())
    P = &Painters.Face3d;
  else if (C == &TvdDXFPolyline::Class() || C == &TvdDXFLWPolyline::Class() || C == &TvdDXFCircle::Class() ||
           C == &TvdDXFArc::Class() || C == &TvdDXFEllipse::Class())
    P = &Painters.Polyline;
  else if (C == &TvdDXFSpline::Class())
    P = &Painters.Spline;
  else if (C == &TvdDXFHatch::Class())
    P = &Painters.Hatch;
  else if (C == &TvdDXFInsert::Class() || C == &TvdDXFDimension::Class() || C == &TvdDXFMText::Class())
    P = &Painters.Insert;
  else if (C == &TvdDXFText::Class() || C == &TvdDXFAttdef::Class() || C == &TvdDXFAttrib::Class())
    P = &Painters.Text;
  else if (C == &TvdDXFXLine::Class() || C == &TvdDXFRay::Class())
    P = &Painters.XLine;
  else if (C == &TvdDXFMLine::Class())
    P = &Painters.MLine;
  else if (E->Is(TvdDXFInsert::Class()))  // leaders, multilines, tables...: their blocks
    P = &Painters.Insert;
  else if (E->Is(TvdDXFBlock::Class()))
    P = &Painters.Block;
  if (P) E->FOnNotify = Hook(P);
}

// ---------------------------------------------------------------------------------------------
// Shared steps

void TvdDXFImage::ApplyPen(TvdDXFPenEntity& E, float LineWeight) {
  TCanvas& C = *FCanvas;
  TPen Pen = E.FPen ? *E.FPen : TPen{clNone, psSolid, 0, pmCopy};
  int Width = 0;
  if (Pen.Style == psSolid && LineWeight > 0) {
    const int Size = C.GetDeviceCaps(HORZSIZE), Res = C.GetDeviceCaps(HORZRES);
    if (Size > 0 && Res > 0) Width = Nearest(LineWeight / (double(Size) / Res));
    if (Width < 1) Width = 0;
  }
  Pen.Width = Width;
  Pen.Color = ResolveColor(Pen.Color);
  if (Pen.Color != clWhite) {
    if (FColorMode == 1)
      Pen.Color = FDefaultColor;
    else if (FColorMode == 2)
      Pen.Color = clGray;
  }
  C.SetPen(Pen);
}

void TvdDXFImage::ApplyBrushMode() {
  TBrush B = FCanvas->GetBrush();
  if (FColorMode == 1)
    B.Color = FDefaultColor;
  else if (FColorMode == 2)
    B.Color = clGray;
  else
    return;
  FCanvas->SetBrush(B);
}

void TvdDXFImage::ApplyTextMode() {
  TColor Color;
  if (FColorMode == 1)
    Color = FDefaultColor;
  else if (FColorMode == 2)
    Color = clGray;
  else
    return;
  FCanvas->SetTextColor(Color);
  TPen Pen = FCanvas->GetPen();
  Pen.Color = Color;
  FCanvas->SetPen(Pen);
}

void TvdDXFImage::PaintEdge(TvdLines* Pattern, const TPoint3F& P, const TPoint3F& Q) {
  if (IsSolidPattern(Pattern)) {
    ClearDevicePoints();
    FDevicePoints.push_back(GetPoint(P));
    FDevicePoints.push_back(GetPoint(Q));
  } else {
    std::vector<TPoint3F> List;
    Pattern->Line(P, Q, List);
    BuildDevicePoints(List);
  }
  DrawDashes(FCanvas, FDevicePoints);
}

// ---------------------------------------------------------------------------------------------
// Painters

void TvdDXFImage::PaintLine(TvdDXFEntity* E) {
  auto& L = static_cast<TvdDXFLine&>(*E);
  ApplyPen(L, L.FLineWeight);
  BuildDevicePoints(L.FPoints);
  if (IsSolidPattern(L.FLines))
    DrawDevicePolyline();
  else
    DrawDashes(FCanvas, FDevicePoints);
}

void TvdDXFImage::PaintPoint(TvdDXFEntity* E) {
  auto& L = static_cast<TvdDXFLine&>(*E);
  ApplyPen(L, L.FLineWeight);
  const TPoint P = GetPoint(L.FPoint1);
  // The definition points of a dimension stay dots whatever the point mode.
  const bool InDimension = FCurrentInsert && FCurrentInsert->Is(TvdDXFDimension::Class());
  if (const int Mode = FConverter->PointMode(); Mode != 0 && !InDimension) {
    PaintPointSymbol(P, Mode);
    return;
  }
  FCanvas->SetPixel(P.X, P.Y, FCanvas->GetPen().Color);
}

void TvdDXFImage::PaintSolid(TvdDXFEntity* E) {
  auto& S = static_cast<TvdDXFSolid&>(*E);
  ApplyPen(S, S.FLineWeight);
  TPen Pen = FCanvas->GetPen();
  Pen.Width = 0;
  FCanvas->SetPen(Pen);
  SetSolidBrush(*FCanvas, Pen.Color);
  const TPoint Corners[4] = {GetPoint(S.FPoint1), GetPoint(S.FPoint2), GetPoint(S.FPoint4),
                             GetPoint(S.FPoint3)};
  FCanvas->Polygon(Corners);
  SetBrushStyle(*FCanvas, bsClear);
}

void TvdDXFImage::Paint3dFace(TvdDXFEntity* E) {
  auto& F = static_cast<TvdDXF3dFace&>(*E);
  ApplyPen(F, F.FLineWeight);
  const TPoint3F* Corners[4] = {&F.FPoint1, &F.FPoint2, &F.FPoint3, &F.FPoint4};
  for (int I = 0; I < 4; ++I)
    if (!(F.FInvisibleEdges & (1 << I))) PaintEdge(F.FLines, *Corners[I], *Corners[(I + 1) % 4]);
}

namespace {

// The number of chords for a sweep of Radians on a curve that reaches at most Pixels from its centre
// on the device: none more than half a pixel off the curve, at least 4, and a bound for the absurdly
// large.
int ChordCount(double Radians, double Pixels) {
  constexpr int Fewest = 4, Most = 1 << 14;
  if (!(Pixels > 0.5) || !std::isfinite(Radians)) return Fewest;
  // A chord over the angle d is off its arc by R(1 - cos(d / 2)) at most, half a pixel when
  // d = 2 acos(1 - 0.5 / R).
  const double Step = 2 * std::acos(1 - 0.5 / Pixels);
  const double N = std::ceil(std::abs(Radians) / Step - 1e-9);
  return N < Fewest ? Fewest : N > Most ? Most : static_cast<int>(N);
}

// The longest of the semi-axes of the ellipse that the unit circle becomes under the columns U and V:
// the larger singular value of the matrix [U V].
double LongestSemiAxis(double UX, double UY, double VX, double VY) {
  const double Sum = UX * UX + UY * UY + VX * VX + VY * VY;
  const double Det = UX * VY - UY * VX;
  return std::sqrt((Sum + std::sqrt(std::max(0.0, Sum * Sum - 4 * Det * Det))) / 2);
}

// OCSToWCS through the axes of normals met before: curves of a drawing share a few normals (often
// +Z up to noise in the last bits, in turns), and working the axes out is the dear part. The same
// arithmetic, so the same points.
class TObjectAxes {
 public:
  void ToWorld(TPoint3F& P, const TPoint3F& Normal) {
    TEntry& E = FEntries[Slot(Normal)];
    if (!E.Valid || !(Normal == E.Normal)) {
      E.Valid = false;
      E.Axes = TOCSAxes(Normal);
      E.Normal = Normal;
      E.Valid = true;
    }
    E.Axes.ToWCS(P);
  }

 private:
  struct TEntry {
    bool Valid = false;
    TPoint3F Normal;
    TOCSAxes Axes;
  };
  static constexpr int Bits = 7;
  static std::size_t Slot(const TPoint3F& N) {
    const auto Word = [](float F) { return std::bit_cast<std::uint32_t>(F); };
    const std::uint32_t H = Word(N.X) * 0x9E3779B1u ^ Word(N.Y) * 0x85EBCA77u ^ Word(N.Z) * 0xC2B2AE3Du;
    return H >> (32 - Bits);
  }
  TEntry FEntries[1 << Bits];
};

}  // namespace

void TvdDXFImage::PaintCurve(const TvdDXFCircle& K) {
  double RX, RY, StartDeg, EndDeg, SinA, CosA;
  K.GetCurveParams(RX, RY, StartDeg, EndDeg, SinA, CosA);
  const TPoint3F C = K.FPenLine->FPoint1;
  const TPoint3F& Normal = K.FPenLine->FExtrusion;
  const bool Extruded = IsExtruded(Normal);
  // The semi-axes in the curve's own plane.
  const double AX = RX * CosA, AY = RX * SinA, BX = -RY * SinA, BY = RY * CosA;
  // Every step from the curve to the device (extrusion, references, the view) is affine, so the
  // device point at an angle is the centre's plus its cosine and sine times the images of the
  // semi-axes: worked out once per curve, not for every point.
  double OX, OY, UX, UY, VX, VY;
  if (!FCurrentInsert && !FConverter->FIs3D && !Extruded) {
    const double SX = FViewScale.X, SY = FViewScale.Y;
    OX = C.X * SX + FOffset.X, OY = FOffset.Y - C.Y * SY;
    UX = AX * SX, UY = -AY * SY, VX = BX * SX, VY = -BY * SY;
  } else {
    thread_local TObjectAxes Axes;
    const auto Device = [&](double X, double Y, double& DX, double& DY) {
      TPoint3F P = MakePoint3F(C.X + X, C.Y + Y, C.Z);
      if (Extruded) Axes.ToWorld(P, Normal);
      DevicePoint(P, DX, DY);
    };
    double EX, EY, FX, FY;
    Device(0, 0, OX, OY);
    Device(AX, AY, EX, EY);
    Device(BX, BY, FX, FY);
    UX = EX - OX, UY = EY - OY, VX = FX - OX, VY = FY - OY;
  }
  const double Start = StartDeg * std::numbers::pi / 180, End = EndDeg * std::numbers::pi / 180;
  const int N = ChordCount(End - Start, LongestSemiAxis(UX, UY, VX, VY));
  // Equal steps by turning the last point's angle, two sines and cosines for the whole curve.
  const double Step = (End - Start) / N;
  // Most curves of a drawing share their step (whole circles of one size on the device).
  thread_local double LastStep = 0, LastCos = 1, LastSin = 0;
  if (Step != LastStep) {
    LastStep = Step;
    LastCos = std::cos(Step);
    LastSin = std::sin(Step);
  }
  const double StepCos = LastCos, StepSin = LastSin;
  double Cos = Start == 0 ? 1 : std::cos(Start), Sin = Start == 0 ? 0 : std::sin(Start);
  FDevicePoints.resize(static_cast<std::size_t>(N) + 1);
  TPoint* Out = FDevicePoints.data();
  for (int I = 0; I <= N; ++I) {
    *Out++ = TPoint{Nearest(OX + Cos * UX + Sin * VX), Nearest(OY + Cos * UY + Sin * VY)};
    const double Next = Cos * StepCos - Sin * StepSin;
    Sin = Sin * StepCos + Cos * StepSin;
    Cos = Next;
  }
  if (K.FClosed) FDevicePoints.back() = FDevicePoints.front();
  DrawDevicePolyline();
}

void TvdDXFImage::PaintPolyline(TvdDXFEntity* E) {
  auto& P = static_cast<TvdDXFPolyline&>(*E);
  FPolyPoints.clear();
  FPolyCounts.clear();
  TvdDXFPenLine& Pen = *P.FPenLine;
  ApplyPen(Pen, Pen.FLineWeight);
  if (P.FFaces) {
    PaintFaces(P);
    return;
  }
  const int M = P.FMeshM, N = P.FMeshN;
  // Curves look round at every zoom: their chords follow their size on the device. A dashed or
  // thick one keeps its prepared points.
  if (const auto* Curve = EntityAs<TvdDXFCircle>(E); Curve && M == 0 && IsSolidPattern(Pen.FLines)) {
    PaintCurve(*Curve);
    return;
  }
  if (M > 1 && N > 1 && static_cast<long long>(P.Count()) == static_cast<long long>(M) * N) {
    const std::vector<TPoint3F>& Points = P.DrawnPoints();
    const std::size_t Total = std::min(Points.size(), static_cast<std::size_t>(M) * N);
    for (std::size_t I = 0; I < Total; ++I) FPolyPoints.push_back(GetPoint(Points[I]));
    const int C = P.FClosed ? 1 : 0;
    for (int J = 0; J < N; ++J) {
      for (std::size_t I = J; I < Total; I += N) FPolyPoints.push_back(FPolyPoints[I]);
      if (C && static_cast<std::size_t>(J) < Total) FPolyPoints.push_back(FPolyPoints[J]);
    }
    FPolyCounts.assign(M, N);
    FPolyCounts.insert(FPolyCounts.end(), N, M + C);
    if (IsSolidPattern(Pen.FLines)) FCanvas->PolyPolyline(FPolyPoints, FPolyCounts);
    return;
  }
  BuildDevicePoints(P.DrawnPoints());
  if (IsSolidPattern(Pen.FLines))
    DrawDevicePolyline();
  else
    DrawDashes(FCanvas, FDevicePoints);
  PaintWidths(P);
}

void TvdDXFImage::PaintWidths(TvdDXFPolyline& P) {
  if (!P.FWidthQuads && P.FStartWidth == 0 && P.FEndWidth == 0) return;
  if (P.FMeshM != 0 || P.FMeshN != 0 || P.FFaces) return;
  // The vertices after loading: each original vertex with a bulge is followed by the 15 points of
  // its arc. A segment runs from an original vertex through its arc points to the next original
  // vertex (round to the first on a closed polyline), widening evenly from its start width to its
  // end width; each becomes one filled band.
  std::vector<TvdVertexData> V;
  P.VertexValues(V);
  const std::size_t Count = V.size();
  std::vector<TPoint3F> Chain;
  std::vector<TPoint> Left, Right;
  FPolyPoints.clear();
  FPolyCounts.clear();
  // A band wholly to one side of what the canvas shows is left out.
  TRect Visible;
  const bool Cull = ReachableBox(*FCanvas, Visible);
  for (std::size_t I = 0; I < Count;) {
    const TvdVertexData& A = V[I];
    const std::size_t Next = I + 1 + (A.FBulge != 0 ? 15 : 0);
    if (Next > Count || (Next == Count && !P.FClosed)) break;
    double S = A.FStartWidth, E = A.FEndWidth;
    if (S == 0 && E == 0) S = P.FStartWidth, E = P.FEndWidth;
    if (S != 0 || E != 0) {
      Chain.clear();
      for (std::size_t K = I; K < Next; ++K) Chain.push_back(V[K].FPoint);
      Chain.push_back(V[Next == Count ? 0 : Next].FPoint);
      const std::size_t M = Chain.size() - 1;
      Left.clear();
      Right.clear();
      for (std::size_t K = 0; K <= M; ++K) {
        // The side direction at a point: across the mean of its neighbouring chords; at the ends of
        // an arc, across its first or last chord turned on by half the bend to the next.
        const auto Unit = [&Chain](std::size_t J, double& X, double& Y) {
          X = double(Chain[J + 1].X) - Chain[J].X, Y = double(Chain[J + 1].Y) - Chain[J].Y;
          const double L = std::hypot(X, Y);
          if (L > 0) X /= L, Y /= L;
        };
        double DX = 0, DY = 0, AX, AY, BX, BY;
        if (K > 0 && K < M) {
          Unit(K - 1, AX, AY), Unit(K, BX, BY);
          DX = AX + BX, DY = AY + BY;
        } else if (M == 1) {
          Unit(0, DX, DY);
        } else {
          const std::size_t J = K == 0 ? 0 : M - 1, Other = K == 0 ? 1 : M - 2;
          Unit(J, AX, AY), Unit(Other, BX, BY);
          DX = 1.5 * AX - 0.5 * BX, DY = 1.5 * AY - 0.5 * BY;
        }
        const double L = std::hypot(DX, DY);
        if (!(L > 0)) continue;
        const double W = (S + (E - S) * static_cast<double>(K) / static_cast<double>(M)) / 2;
        const double NX = -DY / L * W, NY = DX / L * W;
        const TPoint3F& Q = Chain[K];
        Left.push_back(GetPoint(MakePoint3F(Q.X + NX, Q.Y + NY, Q.Z)));
        Right.push_back(GetPoint(MakePoint3F(Q.X - NX, Q.Y - NY, Q.Z)));
      }
      if (Left.size() >= 2) {
        FPolyPoints.insert(FPolyPoints.end(), Left.begin(), Left.end());
        FPolyPoints.insert(FPolyPoints.end(), Right.rbegin(), Right.rend());
        if (Cull && WhollyOutside(std::span<const TPoint>(FPolyPoints).last(2 * Left.size()), Visible))
          FPolyPoints.resize(FPolyPoints.size() - 2 * Left.size());
        else
          FPolyCounts.push_back(static_cast<int>(2 * Left.size()));
      }
    }
    I = Next;
  }
  if (FPolyCounts.empty()) return;
  TPen Pen = FCanvas->GetPen();
  const int OldWidth = Pen.Width;
  Pen.Width = 0;
  FCanvas->SetPen(Pen);
  SetSolidBrush(*FCanvas, Pen.Color);
  ApplyBrushMode();
  FCanvas->PolyPolygon(FPolyPoints, FPolyCounts);
  SetBrushStyle(*FCanvas, bsClear);
  Pen.Width = OldWidth;
  FCanvas->SetPen(Pen);
}

void TvdDXFImage::PaintFaces(TvdDXFPolyline& P) {
  const std::vector<std::int16_t>& F = *P.FFaces;
  const std::size_t Count = P.FPoints.size();
  TvdLines* Pattern = P.FPenLine->FLines;
  const bool Solid = IsSolidPattern(Pattern);
  if (Solid) BuildDevicePoints(P.FPoints);
  FPolyPoints.clear();
  for (std::size_t I = 0; I + 4 <= F.size(); I += 4) {
    int Corners[4];
    int M = 0;
    for (std::size_t K = 0; K < 4; ++K)
      if (F[I + K] != 0) Corners[M++] = F[I + K];
    // A face of two corners is one edge; each edge runs from a corner to the next, shown unless
    // the corner it starts from is negative.
    const int Edges = M == 2 ? 1 : (M > 2 ? M : 0);
    for (int K = 0; K < Edges; ++K) {
      const int A = Corners[K], B = std::abs(Corners[(K + 1) % M]);
      if (A < 0 || static_cast<std::size_t>(A) > Count || static_cast<std::size_t>(B) > Count) continue;
      if (Solid) {
        FPolyPoints.push_back(FDevicePoints[static_cast<std::size_t>(A - 1)]);
        FPolyPoints.push_back(FDevicePoints[static_cast<std::size_t>(B - 1)]);
      } else {
        PaintEdge(Pattern, P.FPoints[static_cast<std::size_t>(A - 1)],
                  P.FPoints[static_cast<std::size_t>(B - 1)]);
      }
    }
  }
  if (!FPolyPoints.empty()) {
    FPolyCounts.assign(FPolyPoints.size() / 2, 2);
    FCanvas->PolyPolyline(FPolyPoints, FPolyCounts);
  }
}

void TvdDXFImage::PaintInsert(TvdDXFEntity* E) {
  auto& I = static_cast<TvdDXFInsert&>(*E);
  PaintAttribs(I);
  if (!I.FBlock) return;
  // A block that inserts itself, directly or through other blocks, is not entered again.
  if (FInsertDepth >= MaxInsertDepth || (FPlacement && Nests(*FPlacement, I.FBlock))) return;
  if (!I.IsArray()) {
    PaintCopy(I);
    return;
  }
  // Each copy is tested against the device like a reference of its own, a row first as a whole,
  // while the enclosing reference is still the current one: the boxes are in its coordinates.
  const bool Cull = !FConverter->FIs3D && FCanvas && !FCanvas->IsMetafile();
  const int Columns = I.ArrayColumns();
  const auto CopyBox = [&I](int Column, int Row) {
    TBox3F Box = I.FCopyBox;
    const TPoint3F D = I.CopyOffset(Column, Row);
    OffsetBox(Box, D.X, D.Y, D.Z);
    return Box;
  };
  for (int Row = 0; Row < I.ArrayRows(); ++Row) {
    if (FArrayWork >= MaxArrayWork) return;
    ++FArrayWork;
    if (Cull) {
      TBox3F RowBox = CopyBox(0, Row);
      UnionBox(RowBox, CopyBox(Columns - 1, Row));
      if (!BoxOnCanvas(*FCanvas, RowBox)) continue;
    }
    for (int Column = 0; Column < Columns; ++Column) {
      if (FArrayWork >= MaxArrayWork) return;
      ++FArrayWork;
      if (Cull && !BoxOnCanvas(*FCanvas, CopyBox(Column, Row))) continue;
      PaintCopy(I, I.CopyOffset(Column, Row));
    }
  }
}

// An insert's attributes lie where the file put them, in the coordinates the insert itself is placed
// in; by block they take the insert's colour.
void TvdDXFImage::PaintAttribs(TvdDXFInsert& I) {
  if (I.FAttribs.empty() || !FCanvas) return;
  const TColor OldBlockColor = FBlockColor;
  FBlockColor = InsertColor(I);
  for (const auto& A : I.FAttribs) DrawEntity(*FCanvas, A.get());
  FBlockColor = OldBlockColor;
}

// The colour by-block entities of the insert take: its own; by layer on layer "0" that of the layer
// of the insert around it; by block that of the insert around it.
TColor TvdDXFImage::InsertColor(const TvdDXFInsert& I) const {
  TColor C = I.FColor;
  if (C == clNone && FCurrentInsert) C = FBlockLayerColor;
  if (C == clNone || C == clByBlock) C = FBlockColor;
  return C;
}

TColor TvdDXFImage::ResolveColor(TColor C) const {
  if (C == clByBlock)
    C = FBlockColor;
  else if (C == clNone && FCurrentInsert)
    C = FBlockLayerColor;
  if (C == clNone || C == clForeground || C == clByBlock) C = FDefaultColor;
  return C;
}

void TvdDXFImage::PaintCopy(TvdDXFInsert& I, const TPoint3F& Offset) {
  TViewRecord View;
  SaveView(View);
  const TColor OldBlockColor = FBlockColor, OldLayerColor = FBlockLayerColor;
  FBlockColor = InsertColor(I);
  // The way down lives here, on the stack of this Draw; the reference itself is left as it is.
  const TvdPlacement Here{&I, Offset, FPlacement};
  FPlacement = &Here;
  FCurrentInsert = &I;
  // By layer on layer "0" inside the block: the innermost enclosing insert's layer that is not "0".
  if (const TvdDXFLayer* L = EffectiveLayer(Here); L && L->FName != "0") {
    const TColor C = L->EntityColor();
    FBlockLayerColor = C == clNone ? clForeground : C;
  }
  ++FInsertDepth;
  struct Unwind {
    TvdDXFImage& G;
    const TViewRecord& V;
    TColor C;
    TColor L;
    ~Unwind() {
      --G.FInsertDepth;
      G.RestoreView(V);
      G.FBlockColor = C;
      G.FBlockLayerColor = L;
    }
  } Back{*this, View, OldBlockColor, OldLayerColor};
  PaintBlock(I.FBlock);
}

void TvdDXFImage::PaintBlock(TvdDXFEntity* E) {
  if (!E || !FCanvas) return;
  for (int I = 0; I < E->Count(); ++I) DrawEntity(*FCanvas, E->GetEntity(I));
}

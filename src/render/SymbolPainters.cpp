// Painters of point symbols and of construction lines, which depend on the view rather than on a
// box of their own, and of multilines.
#include <algorithm>
#include <cmath>
#include <limits>

#include "database/Insert.h"
#include "entities/Composite.h"
#include "entities/XLines.h"
#include "platform/Canvas.h"
#include "platform/Region.h"
#include "render/DXFImage.h"

namespace {

int Pixels(double V) {
  return static_cast<int>(std::lround(std::clamp(V, 0.0, 32767.0)));
}

}  // namespace

TRect TvdDXFImage::ReachableRect() const {
  TRect R = FDrawRect;
  if (FCanvas)
    if (const auto& Clip = FCanvas->GetClipRegion()) {
      const TRect B = Clip->BoundingBox();
      R = TRect{std::max(R.Left, B.Left), std::max(R.Top, B.Top), std::min(R.Right, B.Right),
                std::min(R.Bottom, B.Bottom)};
      if (R.Right < R.Left || R.Bottom < R.Top) R = TRect{R.Left, R.Top, R.Left, R.Top};
    }
  return R;
}

double TvdDXFImage::PointSymbolPixels() const {
  const double Size = FConverter->PointSize();
  double Result = 0;
  if (Size > 0) {
    // Drawing units, scaled with the references the point is drawn through.
    const long double H = FPlacement ? ScaleHeight(*FPlacement, Size) : Size;
    Result = static_cast<double>(H * std::fabs(FViewScale.Y));
  } else {
    // 0: five percent of the height shown; negative: that percentage of it.
    const TRect R = ReachableRect();
    Result = double(R.Bottom - R.Top) * (Size < 0 ? -Size : 5.0) / 100.0;
  }
  return std::isfinite(Result) ? std::clamp(Result, 0.0, 65534.0) : 0.0;
}

void TvdDXFImage::PaintPointSymbol(TPoint P, int Mode) {
  TCanvas& C = *FCanvas;
  const int Shape = Mode & 7;
  const bool Circle = (Mode & 32) != 0, Square = (Mode & 64) != 0;
  const int H = Pixels(PointSymbolPixels() / 2);
  const TColor Color = C.GetPen().Color;
  // A dot (and any shape too small to show) is one pixel; shape 1 is nothing but its frame.
  if (Shape == 0 || Shape > 4 || (H < 1 && (Shape != 1 || Circle || Square))) C.SetPixel(P.X, P.Y, Color);
  if (H < 1) return;
  const auto Segment = [&C](int X1, int Y1, int X2, int Y2) {
    const TPoint S[2] = {{X1, Y1}, {X2, Y2}};
    C.Polyline(S);
  };
  switch (Shape) {
    case 2:
      Segment(P.X - H, P.Y, P.X + H, P.Y);
      Segment(P.X, P.Y - H, P.X, P.Y + H);
      break;
    case 3:
      Segment(P.X - H, P.Y - H, P.X + H, P.Y + H);
      Segment(P.X - H, P.Y + H, P.X + H, P.Y - H);
      break;
    case 4:
      Segment(P.X, P.Y, P.X, P.Y - H);
      break;
    default:
      break;
  }
  if (Circle) {
    TBrush B = C.GetBrush();
    B.Style = bsClear;
    C.SetBrush(B);
    C.Ellipse(TRect{P.X - H, P.Y - H, P.X + H, P.Y + H});
  }
  if (Square) {
    const TPoint S[5] = {
        {P.X - H, P.Y - H}, {P.X + H, P.Y - H}, {P.X + H, P.Y + H}, {P.X - H, P.Y + H}, {P.X - H, P.Y - H}};
    C.Polyline(S);
  }
}

void TvdDXFImage::PaintXLine(TvdDXFEntity* E) {
  auto& L = static_cast<TvdDXFXLine&>(*E);
  if (!L.HasDirection() || !FCanvas) return;
  ApplyPen(L, L.FLineWeight);
  // The point and one further along by the drawing's size, on the device without rounding: the
  // line's direction there.
  double Span = std::hypot(FRight - FLeft, FTop - FBottom);
  if (!std::isfinite(Span) || Span <= 0) Span = 1;
  const TPoint3F A = L.FPoint1, D = L.FDirection;
  const auto Along = [&](double T) {
    return MakePoint3F(A.X + D.X * Span * T, A.Y + D.Y * Span * T, A.Z + D.Z * Span * T);
  };
  double AX = 0, AY = 0, BX = 0, BY = 0;
  DevicePoint(A, AX, AY);
  DevicePoint(Along(1), BX, BY);
  const double DX = BX - AX, DY = BY - AY;
  if (!std::isfinite(DX) || !std::isfinite(DY) || (DX == 0 && DY == 0)) return;
  // The part inside the reachable rectangle (a pixel beyond it), by the sides in turn.
  const TRect R = ReachableRect();
  double T0 = L.OneWay() ? 0.0 : -std::numeric_limits<double>::infinity();
  double T1 = std::numeric_limits<double>::infinity();
  const double Sides[4][2] = {
      {-DX, AX - (R.Left - 1)}, {DX, (R.Right + 1) - AX}, {-DY, AY - (R.Top - 1)}, {DY, (R.Bottom + 1) - AY}};
  for (const auto& [Pv, Qv] : Sides) {
    if (Pv == 0) {
      if (Qv < 0) return;
      continue;
    }
    const double T = Qv / Pv;
    if (Pv < 0)
      T0 = std::max(T0, T);
    else
      T1 = std::min(T1, T);
  }
  if (!(T0 <= T1) || !std::isfinite(T0) || !std::isfinite(T1)) return;
  PaintEdge(L.FLines, Along(T0), Along(T1));
}

void TvdDXFImage::PaintMLine(TvdDXFEntity* E) {
  auto& M = static_cast<TvdDXFMLine&>(*E);
  if (M.FStyleConverter) {
    TBox3F Box = EmptyBox3F;
    M.GetBox(Box);
  }
  PaintInsert(E);
}

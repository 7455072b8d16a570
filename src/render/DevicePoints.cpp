// Device points: pens, brushes and the device points of a frame, and regions cut to what every
// device can carry.
#include "render/DevicePoints.h"

#include <algorithm>
#include <cmath>

#include "render/DXFImage.h"

// Only the style changes: the brush is read back first so that its colour stays as it was.
void SetBrushStyle(TCanvas& C, TBrushStyle Style) {
  TBrush B = C.GetBrush();
  B.Style = Style;
  C.SetBrush(B);
}

void SetSolidBrush(TCanvas& C, TColor Color) {
  C.SetBrush(TBrush{Color, bsSolid});
}

namespace {

// Region points are kept within plus or minus this many pixels on each axis.
constexpr int RegionWindow = 0x10000;

}  // namespace

// Cuts a closed polygon to the window, so that it may come back with more points, fewer, or none
// when it lies wholly outside; points are rounded back to whole pixels.
void ClipToWindow(std::vector<TPoint>& Points) {
  bool Outside = false;
  for (const TPoint& P : Points)
    if (P.X < -RegionWindow || P.X > RegionWindow || P.Y < -RegionWindow || P.Y > RegionWindow) {
      Outside = true;
      break;
    }
  // Fewer than three points make no area to cut, so they are left as they are even when outside.
  if (!Outside || Points.size() < 3) return;
  struct D {
    double X, Y;
  };
  std::vector<D> Poly;
  for (const TPoint& P : Points) Poly.push_back({double(P.X), double(P.Y)});
  // Sutherland-Hodgman against the four sides in turn.
  for (int Side = 0; Side < 4 && !Poly.empty(); ++Side) {
    auto Inside = [Side](const D& P) {
      switch (Side) {
        case 0:
          return P.X >= -RegionWindow;
        case 1:
          return P.X <= RegionWindow;
        case 2:
          return P.Y >= -RegionWindow;
        default:
          return P.Y <= RegionWindow;
      }
    };
    auto Cross = [Side](const D& A, const D& B) {
      const double Edge = (Side == 0 || Side == 2) ? -RegionWindow : RegionWindow;
      // Cross is only called for an edge with one end inside and one outside, so the divisor is
      // never zero.
      if (Side < 2) {
        const double T = (Edge - A.X) / (B.X - A.X);
        return D{Edge, A.Y + T * (B.Y - A.Y)};
      }
      const double T = (Edge - A.Y) / (B.Y - A.Y);
      return D{A.X + T * (B.X - A.X), Edge};
    };
    std::vector<D> Out;
    for (std::size_t I = 0; I < Poly.size(); ++I) {
      const D& Cur = Poly[I];
      // The first point's predecessor is the last one, which closes the polygon.
      const D& Prev = Poly[(I + Poly.size() - 1) % Poly.size()];
      const bool CurIn = Inside(Cur), PrevIn = Inside(Prev);
      if (CurIn) {
        if (!PrevIn) Out.push_back(Cross(Prev, Cur));
        Out.push_back(Cur);
      } else if (PrevIn) {
        Out.push_back(Cross(Prev, Cur));
      }
    }
    Poly = std::move(Out);
  }
  Points.clear();
  for (const D& P : Poly)
    Points.push_back(TPoint{static_cast<int>(std::nearbyint(P.X)), static_cast<int>(std::nearbyint(P.Y))});
}

// False for a metafile, which has no device size; otherwise the device's size cut to the clip's
// bounding box, which may come out empty.
bool ReachableBox(const TCanvas& C, TRect& Box) {
  if (C.IsMetafile()) return false;
  Box = TRect{0, 0, C.GetDeviceCaps(HORZRES), C.GetDeviceCaps(VERTRES)};
  if (const std::optional<TRegion>& Clip = C.GetClipRegion()) {
    const TRect B = Clip->BoundingBox();
    Box = TRect{std::max(Box.Left, B.Left), std::max(Box.Top, B.Top), std::min(Box.Right, B.Right),
                std::min(Box.Bottom, B.Bottom)};
  }
  return true;
}

// True only when every point lies beyond the same side; Right and Bottom are exclusive. Points
// (-5,10) and (10,-5) against (0,0,100,100) give false, as neither side holds both. An empty span
// gives true.
bool WhollyOutside(std::span<const TPoint> Points, const TRect& Box) {
  bool Left = true, Right = true, Above = true, Below = true;
  for (const TPoint& P : Points) {
    Left = Left && P.X < Box.Left;
    Right = Right && P.X >= Box.Right;
    Above = Above && P.Y < Box.Top;
    Below = Below && P.Y >= Box.Bottom;
  }
  return Left || Right || Above || Below;
}

// The plain path must give exactly what GetPoint gives: with scale 4 and offset X 20, X 2.5 maps
// to 30 either way.
void TvdDXFImage::BuildDevicePoints(const std::vector<TPoint3F>& L) {
  ClearDevicePoints();
  FDevicePoints.reserve(L.size());
  if (FCurrentInsert || FConverter->FIs3D) {
    for (const TPoint3F& P : L) FDevicePoints.push_back(GetPoint(P));
    return;
  }
  // The plain view: GetPoint without an insert or a view direction, for the many points of a frame.
  // The points of one entity are asked from memory all at once rather than line after line.
  const char* Bytes = reinterpret_cast<const char*>(L.data());
  // At most 8 KB ahead, one request per 64-byte line; the loop reaches the first line at once.
  const std::size_t Size = std::min<std::size_t>(L.size() * sizeof(TPoint3F), 8192);
  for (std::size_t K = 64; K < Size; K += 64) __builtin_prefetch(Bytes + K);
  const double SX = FViewScale.X, SY = FViewScale.Y;
  const int OX = FOffset.X, OY = FOffset.Y;
  FDevicePoints.resize(L.size());
  TPoint* Out = FDevicePoints.data();
  for (const TPoint3F& P : L) {
    // The products are kept in float, as the TPoint3F of GetPoint's path keeps them, so both paths
    // round alike.
    const float X = static_cast<float>(P.X * SX), Y = static_cast<float>(P.Y * SY);
    *Out++ = TPoint{Nearest(X) + OX, OY - Nearest(Y)};
  }
}

// DrawPolyline of the device points: repeated points dropped, one polyline.
void TvdDXFImage::DrawDevicePolyline() {
  // Only neighbouring repeats go; a point met again later stays.
  auto End = std::unique(FDevicePoints.begin(), FDevicePoints.end());
  FDevicePoints.erase(End, FDevicePoints.end());
  if (!FDevicePoints.empty()) FCanvas->Polyline(FDevicePoints);
}

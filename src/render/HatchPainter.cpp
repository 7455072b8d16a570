// The hatch painter: the boundary paths as one region, filled solid or clipping the pattern lines.
#include <algorithm>
#include <cmath>

#include "entities/Hatch.h"
#include "platform/Region.h"
#include "render/DXFImage.h"
#include "render/DevicePoints.h"

void TvdDXFImage::PaintHatch(TvdDXFEntity* E) {
  auto& H = static_cast<TvdDXFHatch&>(*E);
  TCanvas& C = *FCanvas;
  ApplyPen(H, 0);
  {
    TRegion Region;
    TCanvasStateGuard Guard(C);
    for (const TvdHatchPath& Path : H.FPaths) {
      FPolyPoints.clear();
      for (const TvdHatchEdge& R : Path) FPolyPoints.push_back(GetPoint(TPoint3F{R.X, R.Y, 0}));
      ClipToWindow(FPolyPoints);
      Region = TRegion::FromPolygon(FPolyPoints, WINDING) ^ Region;
    }
    const std::optional<TRegion>& Clip = C.GetClipRegion();
    if (C.IsMetafile() && Clip) {
      const TRect Box = Clip->BoundingBox();
      if (Box.Right != Box.Left) Region = Region & *Clip;
    }
    if (H.FSolid) {
      SetSolidBrush(C, C.GetPen().Color);
      ApplyBrushMode();
      C.FillRegion(Region, C.GetBrush());
    } else {
      // Logical and device coordinates coincide here, so the region needs no offset. The pattern
      // lines stay inside whatever the caller clipped to as well.
      if (Clip) Region = Region & *Clip;
      C.SelectClipRegion(Region);
      // A piece wholly to one side of the clip (now the region) has no pixel to draw: a hatch partly
      // in view leaves the rest of its pieces out.
      TRect Visible;
      const bool Cull = ReachableBox(C, Visible);
      FPolyPoints.clear();
      const std::vector<TPoint3F>& Lines = H.PatternLines();
      BuildDevicePoints(Lines);
      for (std::size_t I = 0; I + 1 < Lines.size(); I += 2) {
        FPolyPoints.push_back(FDevicePoints[I]);
        FPolyPoints.push_back(FDevicePoints[I + 1]);
        // A dot of the pattern is one pixel, as a line type's dot is; a two-point line of no length
        // would draw nothing.
        if (Lines[I] == Lines[I + 1]) FPolyPoints.back().Y += 1;
        if (Cull && WhollyOutside(std::span<const TPoint>(FPolyPoints).last(2), Visible))
          FPolyPoints.resize(FPolyPoints.size() - 2);
      }
      const std::size_t Q = FPolyPoints.size() / 2;
      FPolyCounts.assign(Q, 2);
      if (Q > 0) C.PolyPolyline(std::span<const TPoint>(FPolyPoints.data(), Q * 2), FPolyCounts);
    }
  }
  // The guard has restored the clip; the brush ends clear as after every painter.
  SetBrushStyle(C, bsClear);
}

// The spline painter: the curve through its prepared points; fit-point splines as polylines.
#include <algorithm>
#include <cmath>

#include "entities/Spline.h"
#include "render/DXFImage.h"
#include "render/DevicePoints.h"

void TvdDXFImage::PaintSpline(TvdDXFEntity* E) {
  auto& S = static_cast<TvdDXFSpline&>(*E);
  FPolyPoints.clear();
  FPolyCounts.clear();
  ApplyPen(*S.FPenLine, S.FPenLine->FLineWeight);
  if (S.FFitPoints.size() > S.FControlPoints.size()) {
    PaintPolyline(E);
    return;
  }
  BuildDevicePoints(S.FPoints);
  if (IsSolidPattern(S.FPenLine->FLines))
    DrawDevicePolyline();
  else
    DrawDashes(FCanvas, FDevicePoints);
}

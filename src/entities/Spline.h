#pragma once
// Splines: a light-weight polyline whose vertices are the control points (joined by fit points while
// those outnumber the control points). Loaded draws a spline with at least as many control points as
// fit points as a sampled cubic B-spline; any other spline as the polyline through its vertices.
#include <cstddef>
#include <memory>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "entities/Polylines.h"

class TvdDXFSpline : public TvdDXFLWPolyline {
  VD_ENTITY_CLASS(TvdDXFSpline)
  // The spline's own codes first, then the light-weight polyline's handler with the code the spline
  // may have changed (a fit point becomes a vertex while fit points outnumber control points).
  void ReadProperty(TvdDXFConverter& Converter) override;
  void Loaded(TvdDXFConverter& Converter) override;

  std::vector<TPoint3F> FControlPoints;  // DXF 10/20/30
  std::vector<float> FKnots;             // DXF 40; Loaded pads it to n + 4 values
  // Fit points (DXF 11/21; Z is the elevation).
  std::vector<std::unique_ptr<TvdDXFVertex>> FFitPoints;
};

// Most curve samples one spline may produce; knot spans far longer than the step would otherwise ask
// for billions of points.
inline constexpr std::size_t SplineSampleBudget = 1000000;

// The parameter step: 0.01 with at most one fit point, at least five control points and P3, P4 equal
// in X and Y; 0.1 otherwise.
double SplineParameterStep(const std::vector<TPoint3F>& ControlPoints, std::size_t FitCount);

// Appends to Out the first control point, the cubic B-spline sampled span by span (t from each span's
// start knot by repeated addition of Step while below its end knot), and the last control point.
// Knots shorter than n + 4 are padded with their last value. Nothing without control points or knots.
void EvaluateSpline(const std::vector<TPoint3F>& ControlPoints, std::vector<float>& Knots, double Step,
                    std::vector<TPoint3F>& Out, std::size_t MaxSamples = SplineSampleBudget);

#pragma once
// Splines: a light-weight polyline whose vertices are the control points (joined by fit points while
// those outnumber the control points). Loaded draws the curve of the spline's own degree, knots and
// weights; a spline given by fit points alone is the cubic that passes through them.
#include <cstddef>
#include <cstdint>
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
  std::vector<float> FKnots;             // DXF 40
  std::vector<float> FWeights;           // DXF 41, one per control point when rational
  std::int32_t FDegree = 3;              // DXF 71
  std::int32_t FSplineFlags = 0;         // DXF 70: 1 closed, 2 periodic, 4 rational
  // End tangents of the fit points (DXF 12/22/32, 13/23/33), when given.
  std::unique_ptr<TPoint3F[]> FTangents;
  // Fit points (DXF 11/21; Z is the elevation).
  std::vector<std::unique_ptr<TvdDXFVertex>> FFitPoints;
};

// Most curve samples one spline may produce; knot spans far longer than the step would otherwise ask
// for billions of points.
inline constexpr std::size_t SplineSampleBudget = 1000000;

// The parameter step: 0.01 with at most one fit point, at least five control points and P3, P4 equal
// in X and Y; 0.1 otherwise.
double SplineParameterStep(const std::vector<TPoint3F>& ControlPoints, std::size_t FitCount);

// Appends to Out the curve of the given degree over the control points with their knots (n + degree
// + 1 of them, never decreasing; any other count: clamped and evenly spaced) and weights (one per
// point, else none), from the first to the last knot of its domain, each knot span cut into enough
// chords to follow the curve closely. False, with nothing added, for a spline that has no curve.
bool EvaluateNurbs(int Degree, const std::vector<TPoint3F>& Control, const std::vector<float>& Knots,
                   const std::vector<float>& Weights, std::vector<TPoint3F>& Out,
                   std::size_t MaxSamples = SplineSampleBudget);

// The cubic through the fit points: chord-length parameters, the inner parameters as knots and the
// end tangents given (else estimated from the neighbouring chords), each as long as the chord
// polygon. False when the points give no curve.
bool InterpolateFitPoints(const std::vector<TPoint3F>& Fit, const TPoint3F* StartTangent,
                          const TPoint3F* EndTangent, std::vector<TPoint3F>& Control,
                          std::vector<float>& Knots);

// Appends to Out the first control point, the cubic B-spline sampled span by span (t from each span's
// start knot by repeated addition of Step while below its end knot), and the last control point.
// Knots shorter than n + 4 are padded with their last value. Nothing without control points or knots.
void EvaluateSpline(const std::vector<TPoint3F>& ControlPoints, std::vector<float>& Knots, double Step,
                    std::vector<TPoint3F>& Out, std::size_t MaxSamples = SplineSampleBudget);

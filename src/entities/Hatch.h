#pragma once
// Hatches: areas bounded by closed paths, filled solid or with the line families of a pattern.
//
// While a hatch is read, each boundary path is a list of edge records (vertices, bulged vertices,
// circular and elliptic arcs; a spline edge is turned into vertices of its curve as soon as it is
// complete). Loaded turns every path into a closed polygon of vertex records and computes the box;
// the first drawing lays every line family of the pattern across it and clips the lines (and their
// dashes) against all paths, leaving the visible pieces in FLines.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "entities/vdHatch.h"

// Edge record kinds (TvdHatchEdge::Type).
enum : std::uint8_t {
  hetVertex = 1,       // a line or polyline vertex
  hetArc = 2,          // a circular arc: centre, radius, angles
  hetEllipticArc = 3,  // an elliptic arc: centre, major axis end (MajorX, MajorY), ratio (Radius), angles
  hetSpline = 4,       // a point of a spline edge's curve, used as a vertex
};

// One vertex or edge of a boundary path. Every field is 0 when a record is made.
struct TvdHatchEdge {
  float X = 0;  // the vertex, or the centre of an arc
  float Y = 0;
  std::uint8_t Type = 0;
  float Bulge = 0;
  float Radius = 0;
  float StartAngle = 0;  // degrees
  float EndAngle = 0;
  std::uint8_t CounterClockwise = 0;
  std::uint8_t Outermost = 0;
  float MajorX = 0;  // an elliptic arc's major axis end, from its centre
  float MajorY = 0;
};

// Most line families a hatch keeps; the standard patterns have a few dozen at most.
inline constexpr std::size_t MaxPatternLines = 1024;

// One line family of a pattern, as the hatch record stores it: already turned and scaled.
struct TvdHatchPatternLine {
  float Angle = 0;  // degrees
  TPoint3F Base;
  TPoint3F Offset;            // from one line of the family to the next
  std::vector<float> Dashes;  // dash (positive), gap (negative), dot (0) lengths; none: continuous
};

// A spline edge while it is read.
struct TvdHatchSplineEdge {
  std::int32_t Degree = 3;
  std::vector<float> Knots;
  std::vector<TPoint3F> Control;
  std::vector<float> Weights;
};

// The line families of a standard pattern by name (any case), turned by Angle degrees and scaled by
// Scale, in the units of an imperial drawing or, with Metric, of a metric one; none for a name the
// table does not hold.
std::vector<TvdHatchPatternLine> StandardHatchPattern(const std::string& Name, double Angle, double Scale,
                                                      bool Metric = false);
bool IsStandardHatchPattern(const std::string& Name);

// Appends to Out the visible pieces (pairs of end points) of every line of the families that crosses
// the polygons of Bounds (entries as ParseLinesHatch takes them), over the box Left..Right,
// Bottom..Top; dashes cut each piece. At most MaxLines lines and MaxPieces pieces in all.
void GeneratePatternFamilies(const std::vector<TvdHatchPatternLine>& Families, double Left, double Top,
                             double Right, double Bottom, const std::vector<THatchBoundEntry>& Bounds,
                             std::vector<TPoint3F>& Out, std::size_t MaxLines, std::size_t MaxPieces);

using TvdHatchPath = std::vector<TvdHatchEdge>;

class TvdDXFHatch : public TvdDXFPenEntity {
  VD_ENTITY_CLASS(TvdDXFHatch)
  TvdDXFHatch();
  // FBox, without a hidden test; the result is false.
  bool GetBox(TBox3F& Box) override;
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  TBox3F FBox = EmptyBox3F;  // box of all boundary points, Z 0
  std::int32_t FPathFlags = 0;
  // The path being filled; none when the next edge type (72) opens a new path. Only ever the last
  // element of FPaths.
  TvdHatchPath* FCurrentPath = nullptr;
  std::string FPatternName;
  std::uint8_t FEdgeType = 0;   // type given to new edge records
  std::uint8_t FDirection = 0;  // the pattern line generator used (hdNone ... hdFalling)
  bool FOutermost = false;
  std::int32_t FPatternLineCount = 0;
  float FPatternAngle = 0;
  TPoint3F FPatternBase;
  TPoint3F FPatternOffset;  // between successive pattern lines, drawing units
  std::int32_t FDashCount = 0;
  float FDashLength = 0;
  // Every line family the record stores (DXF 53 starts one), and the pattern's angle and scale
  // (DXF 52, 41) for a standard pattern the record does not spell out.
  std::vector<TvdHatchPatternLine> FPatternLines;
  float FPatternRotation = 0;
  float FPatternScale = 1;
  bool FMetric = false;                             // a standard pattern by name takes the metric table
  std::unique_ptr<TvdHatchSplineEdge> FSplineEdge;  // the spline edge being read
  std::int32_t FRemaining = -1;                     // edges or vertices still expected in the current path
  std::vector<TvdHatchPath> FPaths;
  // The clipped pattern line end points; consecutive pairs are the visible pieces. Made when first
  // asked for (PatternLines), so loading a drawing does not pay for hatches nobody draws.
  std::vector<TPoint3F> FLines;
  bool FLinesReady = true;
  bool FSolid = false;

  // FLines, made on the first call after Loaded.
  const std::vector<TPoint3F>& PatternLines();

  // Ends the spline edge being read: its curve's points join the current path.
  void FinishSplineEdge();

 private:
  void MakePatternLines();
};

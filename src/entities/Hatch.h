#pragma once
// Hatches: areas bounded by closed paths, filled solid or with parallel pattern lines.
//
// While a hatch is read, each boundary path is a list of edge records (vertices, bulged vertices,
// circular and elliptic arcs, spline control points). Loaded turns every path into a closed polygon
// of vertex records, computes the box, generates the pattern lines across it and clips them against
// all paths, leaving the visible pieces in FLines.
#include <cstdint>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"

// Edge record kinds (TvdHatchEdge::Type).
enum : std::uint8_t {
  hetVertex = 1,       // a line or polyline vertex
  hetArc = 2,          // a circular arc: centre, radius, angles
  hetEllipticArc = 3,  // drawn as a circular arc of radius Radius
  hetSpline = 4,       // a control point of a spline edge, used as a vertex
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
};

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
  std::int32_t FRemaining = -1;  // edges or vertices still expected in the current path
  std::vector<TvdHatchPath> FPaths;
  // The clipped pattern line end points; consecutive pairs are the visible pieces.
  std::vector<TPoint3F> FLines;
  bool FSolid = false;
  bool FDrawable = true;  // false once a spline edge came from DXF
};

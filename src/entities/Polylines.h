#pragma once
// Polylines: a group of vertices that Loaded turns into arcs for bulged segments, filled
// quadrilaterals for widened segments, a thickness mesh, world coordinates, a box and the drawn
// points. Light-weight polylines create their vertices while their codes are read. Circles, arcs,
// ellipses and splines derive from these and reuse the same Loaded.
#include <cstdint>
#include <memory>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"

class TvdDXFPolyline : public TvdDXFGroup {
  VD_ENTITY_CLASS(TvdDXFPolyline)
  TvdDXFPolyline();
  ~TvdDXFPolyline() override;

  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // Takes only objects of exactly TvdDXFVertex; a polyface face record (flags 128 without 64) gives
  // its corners to FFaces and is not kept.
  bool AddEntity(std::unique_ptr<TvdDXFEntity>& Child) override;
  void SetColor(TColor Color) override;               // passed to FPenLine
  void SetLineWeight(int Hundredths) override;        // passed to FPenLine
  void SetLineType(TvdDXFEntity* LineType) override;  // passed to FPenLine

  // A curve-fit or spline-fit polyline's drawn chain: the fitted curve instead of its frame. True
  // when the chain became a curve computed here (closed by itself when the polyline is closed).
  bool FitCurve(TvdDXFConverter& Converter, const std::vector<TvdDXFVertex*>& Vertices,
                std::vector<TPoint3F>& Chain);

  // Vertex I of the children (always a TvdDXFVertex).
  TvdDXFVertex* Vertex(int I) const;

  // Colour, pattern, line weight (also the constant width), thickness, extrusion, layer and the
  // first point (the elevation; the centre of circles and arcs).
  std::unique_ptr<TvdDXFPenLine> FPenLine;
  // Twelve values per widened segment: four corners (X, Y, Z) in drawing order. Created on first
  // use; none when no vertex has a width.
  std::unique_ptr<std::vector<float>> FWidthQuads;
  // A polyface mesh's faces: four corners each, as its face records give them (1-based vertex
  // numbers, negative before an invisible edge, 0 for none). None for other polylines.
  std::unique_ptr<std::vector<std::int16_t>> FFaces;
  std::int32_t FMeshM = 0;  // rows of a polygon mesh
  std::int32_t FMeshN = 0;  // vertices per row
  bool FClosed = false;
  // Widths in drawing units for the vertices that give none of their own: a polyline's default
  // start and end widths (DXF 40, 41), a light-weight polyline's constant width (DXF 43).
  float FStartWidth = 0;
  float FEndWidth = 0;
  std::uint8_t FFitKind = 0;    // DXF 70 bits 2 (curve fit) and 4 (spline fit)
  std::uint8_t FCurveType = 0;  // DXF 75: 5 quadratic, 6 cubic (0: the drawing's own)
  // The drawn points: a polyline when the pattern is continuous, pairs of dash ends otherwise.
  std::vector<TPoint3F> FPoints;
};

class TvdDXFLWPolyline : public TvdDXFPolyline {
  VD_ENTITY_CLASS(TvdDXFLWPolyline)
  // A width, bulge or Y before the first vertex raises EListError.
  void ReadProperty(TvdDXFConverter& Converter) override;

  float FElevation = 0;  // the Z of the vertices that follow
};

#pragma once
// Polylines: a group of vertices that Loaded turns into arcs for bulged segments, filled
// quadrilaterals for widened segments, a thickness mesh, world coordinates, a box and the drawn
// points. Light-weight polylines create their vertices while their codes are read. Circles, arcs,
// ellipses and splines derive from these and reuse the same Loaded.
//
// Vertices arrive as vertex records (children), but a drawing has far more vertices than anything
// else: once prepared, a polyline keeps their values in flat arrays and frees the records, and a
// curve keeps none at all, since its parameters give them again. Count, GetEntity and Vertex still
// answer with vertex records, made when first asked for.
#include <cstdint>
#include <memory>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"

// A vertex's values without a record around them.
struct TvdVertexData {
  TPoint3F FPoint;
  float FBulge = 0;
  float FStartWidth = 0;
  float FEndWidth = 0;
  std::uint8_t FFlags = 0;
};

class TvdDXFPolyline : public TvdDXFGroup {
  VD_ENTITY_CLASS(TvdDXFPolyline)
  TvdDXFPolyline();
  ~TvdDXFPolyline() override;

  // The vertices: the children as read until Loaded, then the prepared vertices. After Loaded a
  // vertex record shows the vertex's values as prepared; changing it changes nothing.
  int Count() const override;
  TvdDXFEntity* GetEntity(int Index) const override;
  // Vertices held in the arrays are values, with nothing to load.
  int ChildrenToLoad() const override;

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
  bool FitCurve(TvdDXFConverter& Converter, const std::vector<TvdVertexData>& Vertices,
                std::vector<TPoint3F>& Chain);

  // Vertex I of the children (always a TvdDXFVertex).
  TvdDXFVertex* Vertex(int I) const;

  // Vertices read straight into the arrays, without a record each (light-weight polylines): a
  // vertex at P, then the bulge and widths of vertex I. Before Loaded only.
  void ReserveVertices(std::size_t N);
  void AddVertexPoint(const TPoint3F& P);
  void SetVertexBulge(std::size_t I, float Bulge);
  void SetVertexWidths(std::size_t I, float Start, float End);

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
  // The drawn points: a polyline when the pattern is continuous, pairs of dash ends otherwise. A
  // curve works them out when first asked for: read them through DrawnPoints.
  mutable std::vector<TPoint3F> FPoints;
  const std::vector<TPoint3F>& DrawnPoints() const {
    if (FPointsPending) {
      FPointsPending = false;
      MakeDrawnPoints();
    }
    return FPoints;
  }

  // The vertices' values, in order: as read when held in the arrays, else prepared; empty while
  // they are children.
  virtual void VertexValues(std::vector<TvdVertexData>& Out) const;

 protected:
  // The vertices Loaded starts from: the children as read (freed here), or after a first Loaded
  // the prepared ones. Curves generate theirs. True when no vertex has a bulge or a width.
  virtual bool SourceVertices(std::vector<TvdVertexData>& Out);
  // Keeps the prepared vertices; curves keep only their count.
  virtual void KeepVertices(const std::vector<TvdVertexData>& Prepared);
  // Loaded's steps after the vertices are there: widths, bulges, thickness, layer, extrusion, box.
  // Bulge arcs and thickness rows are added to Vertices. Plain: no vertex has a bulge or a width.
  void PrepareVertices(TvdDXFConverter& Converter, std::vector<TvdVertexData>& Vertices, bool Plain);
  // FPoints from the prepared vertices (Loaded's last step), or from the chain of points to draw
  // (a fitted curve, closed by itself).
  void DrawPointsOf(const std::vector<TvdVertexData>& Vertices) const;
  void DrawPointsOf(std::vector<TPoint3F> Chain, bool Fitted) const;
  // Works out FPoints that Loaded left for later.
  virtual void MakeDrawnPoints() const;
  // True when Loaded adds a thickness row: a thick polyline seen from an oblique direction.
  bool RaisesThickness(const TvdDXFConverter& Converter) const;
  void ResetVertexRecords() { FVertexRecords.reset(); }
  // The arrays' vertices, with the arcs of bulges left for later.
  void ValuesOfArrays(std::vector<TvdVertexData>& Out) const;
  // The thickness row (when Raise) and the extrusion, as PrepareVertices applies them: what a curve
  // needs to give its vertices again.
  void RaiseAndExtrude(std::vector<TvdVertexData>& Vertices, bool Raise) const;

  // Bulges, widths and flags, only when some vertex has one.
  struct TvdVertexExtra {
    float FBulge, FStartWidth, FEndWidth;
    std::uint8_t FFlags;
  };
  // The last vertex held in the arrays (EListError when there is none), its point and its extra
  // values, made on first use.
  std::size_t LastVertex() const;
  TPoint3F& VertexPoint(std::size_t I) { return FVertexPoints[I]; }
  TvdVertexExtra& ExtraOf(std::size_t I);

  std::int32_t FVertexCount = 0;        // once the arrays hold the vertices
  bool FPrepared = false;               // Loaded has run
  bool FHeld = false;                   // the vertices live in the arrays below, not in children
  mutable bool FPointsPending = false;  // FPoints are still to be worked out
  // The kept vertices are those as read, with bulges whose arcs are made when asked for.
  bool FArcsPending = false;

 private:
  std::vector<TPoint3F> FVertexPoints;
  std::unique_ptr<std::vector<TvdVertexExtra>> FVertexExtra;
  // Records made for Count/GetEntity callers after Loaded.
  mutable std::unique_ptr<std::vector<std::unique_ptr<TvdDXFVertex>>> FVertexRecords;
};

class TvdDXFLWPolyline : public TvdDXFPolyline {
  VD_ENTITY_CLASS(TvdDXFLWPolyline)
  // A width, bulge or Y before the first vertex raises EListError.
  void ReadProperty(TvdDXFConverter& Converter) override;

  float FElevation = 0;  // the Z of the vertices that follow
};

#pragma once
// Lines, points, solids and 3D faces: pen lines with up to four corners. Loaded turns the first edge
// into the drawn points, cut into dashes by the line type pattern.
#include <cstdint>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"

class TvdDXFLine : public TvdDXFPenLine {
  VD_ENTITY_CLASS(TvdDXFLine)
  // Hidden (negative pen colour or hidden layer): true with the box marked invalid. Otherwise the
  // box of both end points widened by the line weight, false.
  bool GetBox(TBox3F& Box) override;
  // The end points as world coordinates, dashed by the pattern; no extrusion is applied.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  TPoint3F FPoint2;
  // The drawn points: both end points for a continuous pattern, dash ends in pairs otherwise.
  std::vector<TPoint3F> FPoints;
};

class TvdDXFPoint : public TvdDXFLine {
  VD_ENTITY_CLASS(TvdDXFPoint)
  // The second point becomes the first, then as a line: FPoints holds the point twice.
  void Loaded(TvdDXFConverter& Converter) override;
};

class TvdDXFSolid : public TvdDXFLine {
  VD_ENTITY_CLASS(TvdDXFSolid)
  bool GetBox(TBox3F& Box) override;
  // The line's Loaded over the first edge, then the corners to world coordinates when extruded.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  // Outline of a solid: 1, 2, 4, 3; edges of a face: 1, 2, 3, 4, 1.
  TPoint3F FPoint3;
  TPoint3F FPoint4;
};

class TvdDXF3dFace : public TvdDXFSolid {
  VD_ENTITY_CLASS(TvdDXF3dFace)
  void ReadProperty(TvdDXFConverter& Converter) override;

  // Bit 1 hides edge 1-2, 2 edge 2-3, 4 edge 3-4, 8 edge 4-1.
  std::int32_t FInvisibleEdges = 0;
};

// Lines, points, solids and 3D faces.
#include "entities/Lines.h"

#include "database/VDLines.h"

// ---------------------------------------------------------------------------------------------
// TvdDXFLine

VD_DEFINE_ENTITY_CLASS(TvdDXFLine, TvdDXFPenLine)

bool TvdDXFLine::GetBox(TBox3F& Box) {
  // A line without a pen is tested with colour 0, so only the layer can hide it.
  if (IsHidden(FPen ? FPen->Color : 0, Box)) return true;
  // The pen line's box is the start; the second end point is added, then the whole box is widened
  // by the line weight.
  TvdDXFPenLine::GetBox(Box);
  ExtendBox(Box, FPoint2);
  InflateByLineWeight(Box);
  return false;
}

void TvdDXFLine::Loaded(TvdDXFConverter& Converter) {
  // The pen line's own Loaded is not run: a line's points are already world coordinates.
  PrepareLines();
  // The line's dashes are cut at the drawing's line type scale, so it is set before Line runs.
  FLines->FScale = Converter.GetLTScale();
  FPoints.clear();
  if (FLines->IsSolid()) {
    FPoints.assign({FPoint1, FPoint2});  // one allocation, not two
  } else {
    // With a dashed pattern, Line writes the dash ends into FPoints in pairs.
    FLines->Line(FPoint1, FPoint2, FPoints);
  }
}

void TvdDXFLine::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPenLine::ReadProperty(Converter);
  // Codes 11, 21 and 31 are the second end point; every other code has already gone to the pen
  // line's reader above.
  switch (Converter.FCode) {
    case 11:
      FPoint2.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 21:
      FPoint2.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 31:
      Converter.ReadZ(FPoint2);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TvdDXFPoint

VD_DEFINE_ENTITY_CLASS(TvdDXFPoint, TvdDXFLine)

void TvdDXFPoint::Loaded(TvdDXFConverter& Converter) {
  // A point is drawn as a line of zero length from the point to itself.
  FPoint2 = FPoint1;
  TvdDXFLine::Loaded(Converter);
}

// ---------------------------------------------------------------------------------------------
// TvdDXFSolid

VD_DEFINE_ENTITY_CLASS(TvdDXFSolid, TvdDXFLine)

bool TvdDXFSolid::GetBox(TBox3F& Box) {
  if (IsHidden(FPen ? FPen->Color : 0, Box)) return true;
  TvdDXFLine::GetBox(Box);
  ExtendBox(Box, FPoint3);
  ExtendBox(Box, FPoint4);
  InflateByLineWeight(Box);
  return false;
}

void TvdDXFSolid::Loaded(TvdDXFConverter& Converter) {
  // The first edge is dashed from the corners as read; the corners then go to world coordinates.
  TvdDXFLine::Loaded(Converter);
  if (IsExtruded(FExtrusion)) {
    // The axes are built once from the extrusion and used for all four corners; FPoints, already
    // made from the corners as read, is not moved.
    const TOCSAxes Axes(FExtrusion);
    for (TPoint3F* P : {&FPoint1, &FPoint2, &FPoint3, &FPoint4}) Axes.ToWCS(*P);
  }
}

void TvdDXFSolid::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFLine::ReadProperty(Converter);
  // Codes 12, 22 and 32 are the third corner and 13, 23 and 33 the fourth; the line's reader has
  // taken the first two corners.
  switch (Converter.FCode) {
    case 12:
      FPoint3.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 22:
      FPoint3.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 32:
      Converter.ReadZ(FPoint3);
      break;
    case 13:
      FPoint4.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 23:
      FPoint4.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 33:
      Converter.ReadZ(FPoint4);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TvdDXF3dFace

VD_DEFINE_ENTITY_CLASS(TvdDXF3dFace, TvdDXFSolid)

void TvdDXF3dFace::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFSolid::ReadProperty(Converter);
  // Group 70 carries the edge visibility bits; all other codes go through the solid's reader
  // first.
  if (Converter.FCode == 70) FInvisibleEdges = Converter.ValueInt();
}

#pragma once
// The entity decoders of the DWG reader: one class per object type of the type table, each
// reading the type-specific data that lies between the common entity data and the handles straight
// into the database entity it was created with (TdwgObject::FEntity).
//
// Curves, points, solids, faces and polylines are in DWGCurves.cpp; texts, block references,
// dimensions, multiline texts, hatches, splines and viewports in DWGTexts.cpp.
//
// Counts read from the file (vertices, knots, control points, paths, edges, pattern lines) are
// checked against the bits that remain before anything is allocated for them: a count that cannot
// fit raises EdwgError.
#include <cstdint>
#include <string>

#include "database/Viewport.h"
#include "dwg/DWGBits.h"
#include "dwg/DWGObjects.h"

namespace dwgdecode {

// The default of a DD field: the previous value as the entity stores it (32 bits), widened again.
inline double Stored(float Value) {
  return Value;
}

// Raises EdwgError when Count items of at least MinBits bits each cannot lie in the bits that
// remain after Pos (or when Count is negative), so that no list is sized by a count the data
// cannot hold.
inline void CheckCount(const TdwgBits& Bits, TdwgCursor Pos, std::int64_t Count, std::uint64_t MinBits,
                       const char* What) {
  if (Count < 0 || static_cast<std::uint64_t>(Count) * MinBits > Bits.BitsLeft(Pos))
    throw EdwgError("DWG object data damaged: " + std::to_string(Count) + " " + What + " at bit " +
                    std::to_string(Pos));
}

}  // namespace dwgdecode

// ---- curves, points, solids, faces and polylines -------------------------------------------------

// LINE (19) into a TvdDXFLine.
class TdwgLine : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// POINT (27) into a TvdDXFPoint.
class TdwgPoint : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// CIRCLE (18) into a TvdDXFCircle.
class TdwgCircle : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// ARC (17) into a TvdDXFArc: the circle's fields and two angles.
class TdwgArc : public TdwgCircle {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// ELLIPSE (35) into a TvdDXFEllipse.
class TdwgEllipse : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// SOLID (31) and TRACE (32) into a TvdDXFSolid.
class TdwgSolid : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// 3DFACE (28) into a TvdDXF3dFace.
class Tdwg3DFace : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// POLYLINE (MESH) (30) into a TvdDXFPolyline.
class TdwgMesh : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// VERTEX (3D, MESH, PFACE) (11, 12, 13) into a TvdDXFVertex. Only a polyline takes a vertex.
class TdwgVertex : public TdwgEntity {
 public:
  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// VERTEX (PFACE FACE) (14): the four corner numbers of a polyface mesh's face.
class TdwgVertexPFaceFace : public TdwgVertex {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// POLYLINE (PFACE) (29): the vertex and face counts; its vertices and faces come as children.
class TdwgPolylinePFace : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// VERTEX (2D) (10): the vertex fields, then widths and bulge.
class TdwgVertex2D : public TdwgVertex {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// POLYLINE (2D) (15) into a TvdDXFPolyline; its vertices come through their own owner handles.
class TdwgPolyline : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// POLYLINE (3D) (16) into a TvdDXFPolyline.
class TdwgPolyline3D : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// Light-weight polyline (77 in R2000, a custom class before) into a TvdDXFPolyline with vertex
// children.
class TdwgLWPline : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// ---- construction lines, leaders, multilines (DWGAnnotations.cpp) -------------------------------

// RAY (40) into a TvdDXFRay and XLINE (41) into a TvdDXFXLine: a point and a direction.
class TdwgXLine : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// LEADER (45) into a TvdDXFLeader: its vertices, the curve flag, the arrowhead flag and the arrow
// size: in R13 and R14 the record's own, in R2000 its dimension style's.
class TdwgLeader : public TdwgEntity {
 public:
  std::uint32_t FDimStyleHandle = 0;

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// Dimension style (type 69) into a TvdDXFDimStyle, kept under the TABLES section: R2000 records
// give the arrow size and the dimension scale; earlier ones only their name.
class TdwgDimStyle : public TdwgTableRecord {
 public:
  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// MLINE (47) into a TvdDXFMLine: its vertices with their element offsets, and its style.
class TdwgMLine : public TdwgEntity {
 public:
  std::uint32_t FStyleHandle = 0;

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// Multiline style (type 73) into a TvdDXFMLineStyle, kept under the TABLES section: its flags and
// each line's offset and colour (the lines' patterns are not read: they follow the multiline's).
class TdwgMLineStyle : public TdwgObject {
 public:
  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// ---- texts, block references, dimensions, multiline texts, hatches, splines, viewports ----------

// TEXT (1) into a TvdDXFText; its style's handle follows the common handles.
class TdwgText : public TdwgEntity {
 public:
  std::uint32_t FStyleHandle = 0;

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// Text style (type 53) into a TvdDXFTextStyle, kept under the TABLES section.
class TdwgTextStyle : public TdwgTableRecord {
 public:
  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// ATTDEF (3) into a TvdDXFAttdef: the text's fields, then the tag.
class TdwgAttdef : public TdwgText {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// ATTRIB (2) into a TvdDXFAttrib: the text's fields, the tag and the flags. Its owner is the insert.
class TdwgAttrib : public TdwgText {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// INSERT (7) into a TvdDXFInsert; the block header handle follows the common handles.
class TdwgInsert : public TdwgEntity {
 public:
  std::uint32_t FBlockHandle = 0;  // the referenced block header; 0 when absent

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// MINSERT (8): an insert followed by its array: columns, rows and their spacings.
class TdwgMInsert : public TdwgInsert {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// The common part of the seven dimensions into a TvdDXFDimension: a reference to the anonymous
// block that holds the dimension's graphics, placed at the 12 point.
class TdwgDimension : public TdwgInsert {
 public:
  // The dimension style handle, then the anonymous block handle, which replaces it.
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// DIMENSION (ORDINATE) (20).
class TdwgDimOrdinate : public TdwgDimension {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// DIMENSION (LINEAR) (21).
class TdwgDimLinear : public TdwgDimension {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// DIMENSION (ALIGNED) (22).
class TdwgDimAligned : public TdwgDimension {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// DIMENSION (ANG 3-Pt) (23).
class TdwgDimAngular3P : public TdwgDimension {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// DIMENSION (ANG 2-Ln) (24).
class TdwgDimAngular2L : public TdwgDimension {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// DIMENSION (RADIUS) (25) and DIMENSION (DIAMETER) (26).
class TdwgDimRadius : public TdwgDimension {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// ARC_DIMENSION (a custom class) into a TvdDXFArcDimension.
class TdwgDimArc : public TdwgDimension {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// MTEXT (44) into a TvdDXFMText; its style's handle follows the common handles.
class TdwgMText : public TdwgEntity {
 public:
  std::uint32_t FStyleHandle = 0;

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// HATCH (78 in R2000, a custom class before) into a TvdDXFHatch.
class TdwgHatch : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// SPLINE (36) into a TvdDXFSpline.
class TdwgSpline : public TdwgEntity {
 public:
  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// VIEWPORT (34) into a TvdDWGViewport. R13 and R14 keep the view in the record's extended data.
class TdwgViewport : public TdwgEntity {
 public:
  std::int32_t FRealCount = 0;  // reals (extended data code 40) met so far

  void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  void ReadExtendedData(const TdwgBits& Bits, TdwgCursor First, TdwgCursor End) override;
};

// The paper-space viewport of a DWG drawing. The reader runs its Loaded when it moves the
// paper-space entities and the post-load pass runs it again: only the first call acts.
class TvdDWGViewport : public TvdDXFViewport {
  VD_ENTITY_CLASS(TvdDWGViewport)
  void Loaded(TvdDXFConverter& Converter) override;

  bool FLoadedOnce = false;
};

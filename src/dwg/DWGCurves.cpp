// DWG decoders for lines, points, circles, arcs, ellipses, solids and traces, 3D faces, meshes, the
// three kinds of polyline and their vertices.
#include <cmath>
#include <memory>
#include <string>

#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGDecoders.h"
#include "entities/Circles.h"
#include "entities/Lines.h"
#include "entities/Polylines.h"

using dwgdecode::CheckCount;
using dwgdecode::Stored;

// ---- LINE ----------------------------------------------------------------------------------------

void TdwgLine::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& line = Target<TvdDXFLine>();
  if (FVersion == dwgR2000) {
    // The end point is written as differences from the start point's bytes.
    const bool zIsZero = Bits.ReadB(Pos) != 0;
    line.FPoint1.X = static_cast<float>(Bits.ReadRD(Pos));
    line.FPoint2.X = static_cast<float>(Bits.ReadDD(Pos, Stored(line.FPoint1.X)));
    line.FPoint1.Y = static_cast<float>(Bits.ReadRD(Pos));
    line.FPoint2.Y = static_cast<float>(Bits.ReadDD(Pos, Stored(line.FPoint1.Y)));
    line.FPoint1.Z = 0;
    line.FPoint2.Z = 0;
    if (!zIsZero) {
      line.FPoint1.Z = static_cast<float>(Bits.ReadRD(Pos));
      line.FPoint2.Z = static_cast<float>(Bits.ReadDD(Pos, Stored(line.FPoint1.Z)));
    }
  } else {
    line.FPoint1 = Bits.Read3BD(Pos);
    line.FPoint2 = Bits.Read3BD(Pos);
  }
  line.FThickness = static_cast<float>(Bits.ReadBT(Pos, FVersion));
  line.FExtrusion = Bits.ReadBE(Pos, FVersion);
}

// ---- POINT ---------------------------------------------------------------------------------------

void TdwgPoint::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& point = Target<TvdDXFPoint>();
  point.FPoint1 = Bits.Read3BD(Pos);
  point.FThickness = static_cast<float>(Bits.ReadBT(Pos, FVersion));
  point.FExtrusion = Bits.ReadBE(Pos, FVersion);
  Bits.ReadBD(Pos);  // angle of the X axis
}

// ---- CIRCLE, ARC ---------------------------------------------------------------------------------

void TdwgCircle::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& circle = Target<TvdDXFCircle>();
  TvdDXFPenLine& pen = *circle.FPenLine;
  pen.FPoint1 = Bits.Read3BD(Pos);  // centre
  circle.FRadius = static_cast<float>(Bits.ReadBD(Pos));
  pen.FThickness = static_cast<float>(Bits.ReadBT(Pos, FVersion));
  pen.FExtrusion = Bits.ReadBE(Pos, FVersion);
}

void TdwgArc::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgCircle::ReadEntityData(Bits, Pos);
  auto& arc = Target<TvdDXFArc>();
  arc.FStartAngle = DwgDegrees(Bits.ReadBD(Pos));
  arc.FEndAngle = DwgDegrees(Bits.ReadBD(Pos));
}

// ---- ELLIPSE -------------------------------------------------------------------------------------

void TdwgEllipse::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& ellipse = Target<TvdDXFEllipse>();
  TvdDXFPenLine& pen = *ellipse.FPenLine;
  pen.FPoint1 = Bits.Read3BD(Pos);  // centre
  ellipse.FMajorAxis = Bits.Read3BD(Pos);
  pen.FExtrusion = Bits.Read3BD(Pos);  // a plain 3BD, no shortcut bit
  ellipse.FRatio = static_cast<float>(Bits.ReadBD(Pos));
  // The start and end parameters, kept in degrees like an arc's angles.
  ellipse.FStartAngle = DwgDegrees(Bits.ReadBD(Pos));
  ellipse.FEndAngle = DwgDegrees(Bits.ReadBD(Pos));
}

// ---- SOLID, TRACE --------------------------------------------------------------------------------

void TdwgSolid::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& solid = Target<TvdDXFSolid>();
  solid.FThickness = static_cast<float>(Bits.ReadBT(Pos, FVersion));
  Bits.ReadBD(Pos);  // elevation: the corners keep Z = 0
  solid.FPoint1 = Bits.Read2RD(Pos);
  solid.FPoint2 = Bits.Read2RD(Pos);
  solid.FPoint3 = Bits.Read2RD(Pos);
  solid.FPoint4 = Bits.Read2RD(Pos);
  solid.FExtrusion = Bits.ReadBE(Pos, FVersion);
}

// ---- 3DFACE --------------------------------------------------------------------------------------

namespace {

// A corner written as three DD whose defaults are the previous corner as stored.
TPoint3F ReadCornerDD(const TdwgBits& Bits, TdwgCursor& Pos, const TPoint3F& Previous) {
  TPoint3F p;
  p.X = static_cast<float>(Bits.ReadDD(Pos, Stored(Previous.X)));
  p.Y = static_cast<float>(Bits.ReadDD(Pos, Stored(Previous.Y)));
  p.Z = static_cast<float>(Bits.ReadDD(Pos, Stored(Previous.Z)));
  return p;
}

}  // namespace

void Tdwg3DFace::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& face = Target<TvdDXF3dFace>();
  if (FVersion == dwgR2000) {
    const bool hasNoFlags = Bits.ReadB(Pos) != 0;
    const bool zIsZero = Bits.ReadB(Pos) != 0;
    face.FPoint1 = Bits.Read2RD(Pos);
    if (!zIsZero) face.FPoint1.Z = static_cast<float>(Bits.ReadRD(Pos));
    // The Z values of the other corners are DD even when the first Z was left out.
    face.FPoint2 = ReadCornerDD(Bits, Pos, face.FPoint1);
    face.FPoint3 = ReadCornerDD(Bits, Pos, face.FPoint2);
    face.FPoint4 = ReadCornerDD(Bits, Pos, face.FPoint3);
    if (!hasNoFlags) face.FInvisibleEdges = Bits.ReadBS(Pos);
  } else {
    face.FPoint1 = Bits.Read3BD(Pos);
    face.FPoint2 = Bits.Read3BD(Pos);
    face.FPoint3 = Bits.Read3BD(Pos);
    face.FPoint4 = Bits.Read3BD(Pos);
    face.FInvisibleEdges = Bits.ReadBS(Pos);
  }
}

// ---- POLYLINE (MESH) -----------------------------------------------------------------------------

void TdwgMesh::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& mesh = Target<TvdDXFPolyline>();
  mesh.FClosed = (Bits.ReadBS(Pos) & 1) != 0;
  Bits.ReadBS(Pos);  // curve type
  mesh.FMeshM = Bits.ReadBS(Pos);
  mesh.FMeshN = Bits.ReadBS(Pos);
  // A surface density, when given, replaces the vertex count.
  if (const std::int32_t m = Bits.ReadBS(Pos); m != 0) mesh.FMeshM = m;
  if (const std::int32_t n = Bits.ReadBS(Pos); n != 0) mesh.FMeshN = n;
}

// ---- VERTEX --------------------------------------------------------------------------------------

void TdwgVertex::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& vertex = Target<TvdDXFVertex>();
  vertex.FFlags = Bits.ReadRC(Pos);
  vertex.FPoint = Bits.Read3BD(Pos);
}

void TdwgVertexPFaceFace::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& vertex = Target<TvdDXFVertex>();
  vertex.FFlags = 128;
  for (int i = 0; i < 4; ++i) vertex.SetFaceCorner(i, static_cast<std::int16_t>(Bits.ReadBS(Pos)));
}

void TdwgPolylinePFace::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& polyline = Target<TvdDXFPolyline>();
  polyline.FMeshM = Bits.ReadBS(Pos);  // vertices
  polyline.FMeshN = Bits.ReadBS(Pos);  // faces
  // Marks the polyline as a polyface mesh even before its first face arrives.
  if (!polyline.FFaces) polyline.FFaces = std::make_unique<std::vector<std::int16_t>>();
}

void TdwgVertex2D::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgVertex::ReadEntityData(Bits, Pos);
  auto& vertex = Target<TvdDXFVertex>();
  const double startWidth = Bits.ReadBD(Pos);
  vertex.FStartWidth = static_cast<float>(std::fabs(startWidth));
  // A negative start width stands for equal widths at both ends.
  if (startWidth < 0)
    vertex.FEndWidth = static_cast<float>(-startWidth);
  else
    vertex.FEndWidth = static_cast<float>(Bits.ReadBD(Pos));
  vertex.FBulge = static_cast<float>(Bits.ReadBD(Pos));
  Bits.ReadBD(Pos);  // tangent direction
}

TvdDXFEntity* TdwgVertex::ResolveOwner(TdwgReader& Reader) {
  TvdDXFEntity* owner = TdwgEntity::ResolveOwner(Reader);
  // Vertices of owners that are not read are discarded.
  auto* polyline = EntityAs<TvdDXFPolyline>(owner);
  if (!polyline) return nullptr;
  auto& vertex = Target<TvdDXFVertex>();
  // A vertex without a Z of its own lies at the polyline's elevation.
  if (vertex.FPoint.Z == 0 && polyline->FPenLine) vertex.FPoint.Z = polyline->FPenLine->FPoint1.Z;
  return polyline;
}

// ---- POLYLINE (2D), POLYLINE (3D) ----------------------------------------------------------------

void TdwgPolyline::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& polyline = Target<TvdDXFPolyline>();
  TvdDXFPenLine& pen = *polyline.FPenLine;
  const std::int32_t flags = Bits.ReadBS(Pos);
  polyline.FClosed = (flags & 1) != 0;
  polyline.FFitKind = static_cast<std::uint8_t>(flags & 6);
  polyline.FCurveType = static_cast<std::uint8_t>(Bits.ReadBS(Pos));
  polyline.FStartWidth = static_cast<float>(Bits.ReadBD(Pos));
  polyline.FEndWidth = static_cast<float>(Bits.ReadBD(Pos));
  pen.FThickness = static_cast<float>(Bits.ReadBT(Pos, FVersion));
  pen.FPoint1 = TPoint3F{0, 0, static_cast<float>(Bits.ReadBD(Pos))};  // elevation
  pen.FExtrusion = Bits.ReadBE(Pos, FVersion);
}

void TdwgPolyline3D::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& polyline = Target<TvdDXFPolyline>();
  Bits.ReadRC(Pos);  // curve flags
  polyline.FClosed = (Bits.ReadRC(Pos) & 1) != 0;
}

// ---- light-weight polyline -----------------------------------------------------------------------

void TdwgLWPline::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& polyline = Target<TvdDXFPolyline>();
  TvdDXFPenLine& pen = *polyline.FPenLine;
  const std::int32_t flags = Bits.ReadBS(Pos);
  polyline.FClosed = (flags & 512) != 0;
  if (flags & 4) {
    polyline.FStartWidth = polyline.FEndWidth = static_cast<float>(Bits.ReadBD(Pos));  // constant width
  }
  float elevation = 0;
  if (flags & 8) elevation = static_cast<float>(Bits.ReadBD(Pos));
  if (flags & 2) pen.FThickness = static_cast<float>(Bits.ReadBD(Pos));
  if (flags & 1) pen.FExtrusion = Bits.Read3BD(Pos);

  const std::int32_t pointCount = Bits.ReadBL(Pos);
  const std::int32_t bulgeCount = (flags & 16) ? Bits.ReadBL(Pos) : 0;
  const std::int32_t widthCount = (flags & 32) ? Bits.ReadBL(Pos) : 0;

  // Every point after the first takes at least two DD codes (R2000) or two RD (R13/R14); bulges
  // take at least one BD code, width pairs two.
  const bool r2000 = FVersion == dwgR2000;
  CheckCount(Bits, Pos, pointCount, r2000 ? 4 : 128, "light-weight polyline points");
  CheckCount(Bits, Pos, bulgeCount, 2, "light-weight polyline bulges");
  CheckCount(Bits, Pos, widthCount, 4, "light-weight polyline widths");

  // The vertices go straight into the polyline's arrays: a dense drawing has far more of them than
  // of anything else.
  polyline.ReserveVertices(static_cast<std::size_t>(pointCount));
  double x = 0, y = 0;
  for (std::int32_t i = 0; i < pointCount; ++i) {
    if (r2000 && i > 0) {
      x = Bits.ReadDD(Pos, x);
      y = Bits.ReadDD(Pos, y);
    } else {
      x = Bits.ReadRD(Pos);
      y = Bits.ReadRD(Pos);
    }
    const TPoint3F point{static_cast<float>(x), static_cast<float>(y), elevation};
    polyline.AddVertexPoint(point);
    // The next point's defaults are this one as stored.
    x = point.X;
    y = point.Y;
  }
  for (std::int32_t j = 0; j < bulgeCount; ++j)
    polyline.SetVertexBulge(static_cast<std::size_t>(j), static_cast<float>(Bits.ReadBD(Pos)));
  for (std::int32_t j = 0; j < widthCount; ++j) {
    const double startWidth = Bits.ReadBD(Pos);
    const double endWidth = Bits.ReadBD(Pos);
    polyline.SetVertexWidths(static_cast<std::size_t>(j), static_cast<float>(startWidth),
                             static_cast<float>(endWidth));
  }
}

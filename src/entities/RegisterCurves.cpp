// Registers the curve, reference and viewport classes with the database's factory.
#include "entities/RegisterCurves.h"

#include "database/Insert.h"
#include "database/Viewport.h"
#include "entities/Circles.h"
#include "entities/Composite.h"
#include "entities/Lines.h"
#include "entities/Polylines.h"
#include "entities/Text.h"
#include "entities/XLines.h"

void RegisterCurveClasses() {
  RegisterEntityClass("LINE", TvdDXFLine::Class());
  RegisterEntityClass("POINT", TvdDXFPoint::Class());
  RegisterEntityClass("SOLID", TvdDXFSolid::Class());
  // A trace is stored like a solid: four corners, filled.
  RegisterEntityClass("TRACE", TvdDXFSolid::Class());
  RegisterEntityClass("3DFACE", TvdDXF3dFace::Class());
  RegisterEntityClass("POLYLINE", TvdDXFPolyline::Class());
  RegisterEntityClass("LWPOLYLINE", TvdDXFLWPolyline::Class());
  RegisterEntityClass("CIRCLE", TvdDXFCircle::Class());
  RegisterEntityClass("ARC", TvdDXFArc::Class());
  RegisterEntityClass("ELLIPSE", TvdDXFEllipse::Class());
  RegisterEntityClass("INSERT", TvdDXFInsert::Class());
  // An array of references written under its own record name reads the same codes.
  RegisterEntityClass("MINSERT", TvdDXFInsert::Class());
  RegisterEntityClass("DIMENSION", TvdDXFDimension::Class());
  RegisterEntityClass("VIEWPORT", TvdDXFViewport::Class());
  RegisterEntityClass("VPORT", TvdDXFVport::Class());
  RegisterEntityClass("RAY", TvdDXFRay::Class());
  RegisterEntityClass("XLINE", TvdDXFXLine::Class());
  RegisterEntityClass("LEADER", TvdDXFLeader::Class());
  RegisterEntityClass("MULTILEADER", TvdDXFMLeader::Class());
  RegisterEntityClass("MLEADER", TvdDXFMLeader::Class());
  RegisterEntityClass("MLINE", TvdDXFMLine::Class());
  RegisterEntityClass("MLINESTYLE", TvdDXFMLineStyle::Class());
  RegisterEntityClass("MESH", TvdDXFMesh::Class());
  RegisterEntityClass("ACAD_TABLE", TvdDXFAcadTable::Class());
  RegisterEntityClass("DIMSTYLE", TvdDXFDimStyle::Class());
  // Dimension kinds written under their own record names draw their block like any dimension.
  RegisterEntityClass("ARC_DIMENSION", TvdDXFArcDimension::Class());
  RegisterEntityClass("LARGE_RADIAL_DIMENSION", TvdDXFDimension::Class());

  // References take attributes and read their tags and texts through these.
  TvdAttribAccess Access;
  Access.Class = &TvdDXFAttrib::Class();
  Access.Tag = [](const TvdDXFEntity& E) -> const std::string* {
    const auto& A = static_cast<const TvdDXFAttrib&>(E);
    return &A.FTag;
  };
  Access.Text = [](const TvdDXFEntity& E) -> const std::string* {
    const auto& A = static_cast<const TvdDXFAttrib&>(E);
    return &A.FText;
  };
  SetAttribAccess(Access);
}

// Registration of every entity class under its DXF record names, and of the attribute access of
// block references, done once for the process.
#include "entities/Register.h"

#include <mutex>

#include "database/Insert.h"
#include "database/Viewport.h"
#include "entities/Circles.h"
#include "entities/Composite.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/MText.h"
#include "entities/Polylines.h"
#include "entities/Spline.h"
#include "entities/Text.h"
#include "entities/XLines.h"

namespace {

struct TRecordClass {
  const char* Name;
  const TvdEntityClass& Class;
};

void RegisterAll() {
  const TRecordClass Table[] = {
      // The framework's records: end markers, tables and their entries, sections, blocks, vertices.
      {"SEQEND", TvdDXFSeqend::Class()},
      {"ENDSEC", TvdDXFSeqend::Class()},
      {"ENDTAB", TvdDXFSeqend::Class()},
      {"ENDBLK", TvdDXFSeqend::Class()},
      {"EOF", TvdDXFSeqend::Class()},
      {"SECTION", TvdDXFSection::Class()},
      {"TABLE", TvdDXFTable::Class()},
      {"LTYPE", TvdDXFLineType::Class()},
      {"LAYER", TvdDXFLayer::Class()},
      {"BLOCK", TvdDXFBlock::Class()},
      {"VERTEX", TvdDXFVertex::Class()},
      // Block references and viewports.
      {"INSERT", TvdDXFInsert::Class()},
      // An array of references written under its own record name reads the same codes.
      {"MINSERT", TvdDXFInsert::Class()},
      {"DIMENSION", TvdDXFDimension::Class()},
      // Dimension kinds written under their own record names draw their block like any dimension.
      {"ARC_DIMENSION", TvdDXFArcDimension::Class()},
      {"LARGE_RADIAL_DIMENSION", TvdDXFDimension::Class()},
      {"VIEWPORT", TvdDXFViewport::Class()},
      {"VPORT", TvdDXFVport::Class()},
      // Lines, points, solids and faces.
      {"LINE", TvdDXFLine::Class()},
      {"POINT", TvdDXFPoint::Class()},
      {"SOLID", TvdDXFSolid::Class()},
      // A trace is stored like a solid: four corners, filled.
      {"TRACE", TvdDXFSolid::Class()},
      {"3DFACE", TvdDXF3dFace::Class()},
      {"RAY", TvdDXFRay::Class()},
      {"XLINE", TvdDXFXLine::Class()},
      // Polylines and curves.
      {"POLYLINE", TvdDXFPolyline::Class()},
      {"LWPOLYLINE", TvdDXFLWPolyline::Class()},
      {"CIRCLE", TvdDXFCircle::Class()},
      {"ARC", TvdDXFArc::Class()},
      {"ELLIPSE", TvdDXFEllipse::Class()},
      {"SPLINE", TvdDXFSpline::Class()},
      // Texts, attributes, hatches.
      {"TEXT", TvdDXFText::Class()},
      {"MTEXT", TvdDXFMText::Class()},
      {"ATTDEF", TvdDXFAttdef::Class()},
      {"ATTRIB", TvdDXFAttrib::Class()},
      {"STYLE", TvdDXFTextStyle::Class()},
      {"HATCH", TvdDXFHatch::Class()},
      // Annotations, multilines, meshes and tables, and the styles they refer to.
      {"LEADER", TvdDXFLeader::Class()},
      {"MULTILEADER", TvdDXFMLeader::Class()},
      {"MLEADER", TvdDXFMLeader::Class()},
      {"MLINE", TvdDXFMLine::Class()},
      {"MLINESTYLE", TvdDXFMLineStyle::Class()},
      {"MESH", TvdDXFMesh::Class()},
      {"ACAD_TABLE", TvdDXFAcadTable::Class()},
      {"DIMSTYLE", TvdDXFDimStyle::Class()},
  };
  for (const TRecordClass& R : Table) RegisterEntityClass(R.Name, R.Class);

  // A reference takes attributes (exactly the ATTRIB class) and reads the tag of an attribute
  // definition and the text of a text from them.
  TvdAttribAccess Access;
  Access.Class = &TvdDXFAttrib::Class();
  Access.Tag = [](const TvdDXFEntity& Attrib) -> const std::string* {
    const auto* A = EntityAs<TvdDXFAttdef>(const_cast<TvdDXFEntity*>(&Attrib));
    return A ? &A->FTag : nullptr;
  };
  Access.Text = [](const TvdDXFEntity& Attrib) -> const std::string* {
    const auto* T = EntityAs<TvdDXFText>(const_cast<TvdDXFEntity*>(&Attrib));
    return T ? &T->FText : nullptr;
  };
  SetAttribAccess(Access);

  MarkEntityClassesRegistered();
}

}  // namespace

void RegisterEntityClasses() {
  static std::once_flag Once;
  std::call_once(Once, RegisterAll);
}

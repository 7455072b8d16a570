// DWG decoders for texts and attributes, block references, dimensions, multiline texts, hatches,
// splines and paper-space viewports.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "database/Viewport.h"
#include "dwg/DWG.h"
#include "dwg/DWGDecoders.h"
#include "entities/Hatch.h"
#include "entities/MText.h"
#include "entities/Spline.h"
#include "entities/Text.h"

using dwgdecode::CheckCount;
using dwgdecode::Stored;

// ---- TEXT, ATTDEF, ATTRIB ------------------------------------------------------------------------

void TdwgText::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& text = Target<TvdDXFText>();
  if (FVersion != dwgR2000) {
    Bits.ReadBD(Pos);  // elevation: the insertion point keeps Z = 0
    text.FPoint = Bits.Read2RD(Pos);
    text.FPoint2 = Bits.Read2RD(Pos);
    Bits.Read3BD(Pos);  // extrusion
    Bits.ReadBD(Pos);   // thickness
    text.SetObliqueAngle(DwgDegrees(Bits.ReadBD(Pos)));
    text.FRotation = DwgDegrees(Bits.ReadBD(Pos));
    text.FHeight = static_cast<float>(Bits.ReadBD(Pos));
    text.FWidthFactor = static_cast<float>(Bits.ReadBD(Pos));
    text.SetText(Bits.ReadTV(Pos));
    text.FGeneration = static_cast<std::uint8_t>(Bits.ReadBS(Pos) & 6);
    text.FHJustify = static_cast<std::uint8_t>(Bits.ReadBS(Pos));
    text.FVJustify = static_cast<std::uint8_t>(Bits.ReadBS(Pos));
    return;
  }
  // R2000: a set bit of the data flags leaves its field out (the entity's default stays).
  const std::uint8_t d = Bits.ReadRC(Pos);
  if (!(d & 1)) Bits.ReadRD(Pos);  // elevation
  text.FPoint = Bits.Read2RD(Pos);
  TPoint3F alignment = text.FPoint;
  if (!(d & 2)) {
    alignment.X = static_cast<float>(Bits.ReadDD(Pos, Stored(text.FPoint.X)));
    alignment.Y = static_cast<float>(Bits.ReadDD(Pos, Stored(text.FPoint.Y)));
  }
  text.FPoint2 = alignment;
  Bits.ReadBE(Pos, FVersion);  // extrusion
  Bits.ReadBT(Pos, FVersion);  // thickness
  if (!(d & 4)) text.SetObliqueAngle(DwgDegrees(Bits.ReadRD(Pos)));
  if (!(d & 8)) text.FRotation = DwgDegrees(Bits.ReadRD(Pos));
  text.FHeight = static_cast<float>(Bits.ReadRD(Pos));
  if (!(d & 16)) text.FWidthFactor = static_cast<float>(Bits.ReadRD(Pos));
  text.SetText(Bits.ReadTV(Pos));
  if (!(d & 32)) text.FGeneration = static_cast<std::uint8_t>(Bits.ReadBS(Pos) & 6);
  if (!(d & 64)) text.FHJustify = static_cast<std::uint8_t>(Bits.ReadBS(Pos));
  if (!(d & 128)) text.FVJustify = static_cast<std::uint8_t>(Bits.ReadBS(Pos));
  // A DWG text always has its own width, slant and generation: its style gives the font only.
  text.FOwnValues = TvdDXFText::OwnWidth | TvdDXFText::OwnOblique | TvdDXFText::OwnGeneration;
}

namespace {

// The style handle after the common handles; a record that ends before it has none.
std::uint32_t ReadStyleHandle(const TdwgBits& Bits, TdwgCursor& Pos, std::uint32_t Handle) {
  try {
    return Bits.ReadH(Pos, Handle).Handle;
  } catch (const EdwgError&) {
    return 0;
  }
}

// The style a text's handle names; none when it is 0 or damaged (the text keeps its own values and
// the default font).
TvdDXFTextStyle* StyleOf(TdwgReader& Reader, std::uint32_t Handle) {
  if (Handle == 0) return nullptr;
  try {
    return EntityAs<TvdDXFTextStyle>(Reader.ResolveHandle(Handle));
  } catch (const EdwgError&) {
    return nullptr;
  }
}

}  // namespace

void TdwgText::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgEntity::ReadObjectData(Bits, Pos);
  FStyleHandle = ReadStyleHandle(Bits, Pos, FHandle);
}

TvdDXFEntity* TdwgText::ResolveOwner(TdwgReader& Reader) {
  if (TvdDXFTextStyle* Style = StyleOf(Reader, FStyleHandle)) Target<TvdDXFText>().FStyle = Style;
  return TdwgEntity::ResolveOwner(Reader);
}

void TdwgTextStyle::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& style = Target<TvdDXFTextStyle>();
  // Texts only borrow from a style: a damaged record keeps what it gave so far and the defaults.
  try {
    ReadTableHeader(Bits, Pos, style.FName);
    Bits.ReadB(Pos);   // vertical
    Bits.ReadB(Pos);   // a shape file
    Bits.ReadBD(Pos);  // fixed height
    const double width = Bits.ReadBD(Pos);
    const double oblique = Bits.ReadBD(Pos);
    style.FWidthFactor = std::isfinite(width) && width > 0 && width < 1e6 ? static_cast<float>(width) : 1.0f;
    style.FObliqueAngle =
        std::isfinite(oblique) ? DwgDegrees(std::remainder(oblique, 2 * std::numbers::pi)) : 0.0f;
    style.FGeneration = static_cast<std::uint8_t>(Bits.ReadRC(Pos) & 6);
    Bits.ReadBD(Pos);  // last height
    style.FFontFile = Bits.ReadTV(Pos);
  } catch (const EdwgError&) {
  }
}

TvdDXFEntity* TdwgTextStyle::ResolveOwner(TdwgReader& Reader) {
  return Reader.FConverter->FTablesSection;
}

void TdwgAttdef::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgText::ReadEntityData(Bits, Pos);
  auto& attdef = Target<TvdDXFAttdef>();
  attdef.FTag = Bits.ReadTV(Pos);
  Bits.ReadBS(Pos);  // field length
  Bits.ReadRC(Pos);  // flags
  Bits.ReadTV(Pos);  // prompt
}

void TdwgAttrib::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgText::ReadEntityData(Bits, Pos);
  auto& attrib = Target<TvdDXFAttrib>();
  attrib.FTag = Bits.ReadTV(Pos);
  Bits.ReadBS(Pos);  // field length
  attrib.FFlags = Bits.ReadRC(Pos);
}

// ---- INSERT, MINSERT -----------------------------------------------------------------------------

void TdwgInsert::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& insert = Target<TvdDXFInsert>();
  insert.FPoint = Bits.Read3BD(Pos);
  if (FVersion == dwgR2000) {
    // 00: RD X, DD Y, DD Z; 01: X = 1, DD Y, DD Z; 10: one RD for all three; 11: (1, 1, 1).
    const std::uint8_t code = Bits.ReadBB(Pos);
    const float x = (code & 1) ? 1.0f : static_cast<float>(Bits.ReadRD(Pos));
    TPoint3F scale{x, x, x};
    if (code <= 1) {
      scale.Y = static_cast<float>(Bits.ReadDD(Pos, Stored(x)));
      scale.Z = static_cast<float>(Bits.ReadDD(Pos, Stored(x)));
    }
    insert.FScale = scale;
  } else {
    insert.FScale = Bits.Read3BD(Pos);
  }
  insert.SetAngle(DwgDegrees(Bits.ReadBD(Pos)));
  insert.FExtrusion = Bits.Read3BD(Pos);
  insert.FHasChildren = Bits.ReadB(Pos) != 0;  // has attributes
}

void TdwgInsert::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgEntity::ReadObjectData(Bits, Pos);
  // The block header; the attribute and end-of-sequence handles that may follow are not needed.
  FBlockHandle = Bits.ReadH(Pos, FHandle).Handle;
}

TvdDXFEntity* TdwgInsert::ResolveOwner(TdwgReader& Reader) {
  if (FBlockHandle != 0) {
    auto& insert = Target<TvdDXFInsert>();
    insert.FBlock = EntityAs<TvdDXFBlock>(Reader.ResolveHandle(FBlockHandle));
  }
  return TdwgEntity::ResolveOwner(Reader);
}

void TdwgMInsert::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgInsert::ReadEntityData(Bits, Pos);
  auto& insert = Target<TvdDXFInsert>();
  // Counts below 1 mean a single copy, as in DXF; a spacing that is not a number, none.
  insert.FColumns = std::clamp<std::int32_t>(Bits.ReadBS(Pos), 1, 32767);
  insert.FRows = std::clamp<std::int32_t>(Bits.ReadBS(Pos), 1, 32767);
  const double columnSpacing = Bits.ReadBD(Pos);
  const double rowSpacing = Bits.ReadBD(Pos);
  insert.FColumnSpacing = std::isfinite(columnSpacing) ? columnSpacing : 0.0;
  insert.FRowSpacing = std::isfinite(rowSpacing) ? rowSpacing : 0.0;
}

// ---- DIMENSION -----------------------------------------------------------------------------------

void TdwgDimension::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& dimension = Target<TvdDXFDimension>();
  dimension.FExtrusion = Bits.Read3BD(Pos);
  Bits.Read2RD(Pos);  // text midpoint
  Bits.ReadBD(Pos);   // elevation
  Bits.ReadRC(Pos);   // flags
  Bits.ReadTV(Pos);   // user text
  Bits.ReadBD(Pos);   // text rotation
  Bits.ReadBD(Pos);   // horizontal direction
  dimension.FScale = Bits.Read3BD(Pos);
  Bits.ReadBD(Pos);  // insertion rotation: the dimension's angle stays 0
  if (FVersion == dwgR2000) {
    Bits.ReadBS(Pos);  // attachment point
    Bits.ReadBS(Pos);  // line spacing style
    Bits.ReadBD(Pos);  // line spacing factor
    Bits.ReadBD(Pos);  // actual measurement
  }
  dimension.FPoint = Bits.Read2RD(Pos);  // insertion point of the dimension block (12)
}

void TdwgDimension::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgInsert::ReadObjectData(Bits, Pos);  // ends with the dimension style handle
  // The anonymous block that holds the dimension's graphics is what the reference places.
  FBlockHandle = Bits.ReadH(Pos, FHandle).Handle;
}

// The definition points of the subtypes are read and dropped.

void TdwgDimOrdinate::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgDimension::ReadEntityData(Bits, Pos);
  Bits.Read3BD(Pos);  // 10
  Bits.Read3BD(Pos);  // 13
  Bits.Read3BD(Pos);  // 14
  Bits.ReadRC(Pos);   // flags
}

void TdwgDimLinear::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgDimension::ReadEntityData(Bits, Pos);
  Bits.Read3BD(Pos);  // 13
  Bits.Read3BD(Pos);  // 14
  Bits.Read3BD(Pos);  // 10
  Bits.ReadBD(Pos);   // extension line rotation
  Bits.ReadBD(Pos);   // dimension rotation
}

void TdwgDimAligned::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgDimension::ReadEntityData(Bits, Pos);
  Bits.Read3BD(Pos);  // 13
  Bits.Read3BD(Pos);  // 14
  Bits.Read3BD(Pos);  // 10
  Bits.ReadBD(Pos);   // extension line rotation
}

void TdwgDimAngular3P::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgDimension::ReadEntityData(Bits, Pos);
  Bits.Read3BD(Pos);  // 10
  Bits.Read3BD(Pos);  // 13
  Bits.Read3BD(Pos);  // 14
  Bits.Read3BD(Pos);  // 15
}

void TdwgDimAngular2L::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgDimension::ReadEntityData(Bits, Pos);
  Bits.Read2RD(Pos);  // 16
  Bits.Read3BD(Pos);  // 13
  Bits.Read3BD(Pos);  // 14
  Bits.Read3BD(Pos);  // 15
  Bits.Read3BD(Pos);  // 10
}

void TdwgDimRadius::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgDimension::ReadEntityData(Bits, Pos);
  Bits.Read3BD(Pos);  // 10
  Bits.Read3BD(Pos);  // 15
  Bits.ReadBD(Pos);   // leader length
}

// ---- MTEXT ---------------------------------------------------------------------------------------

void TdwgMText::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& mtext = Target<TvdDXFMText>();
  mtext.FPoint = Bits.Read3BD(Pos);
  mtext.FExtrusion = Bits.Read3BD(Pos);
  mtext.FXAxis = Bits.Read3BD(Pos);
  mtext.FRectWidth = static_cast<float>(Bits.ReadBD(Pos));
  mtext.FHeight = static_cast<float>(Bits.ReadBD(Pos));
  mtext.FAttachment = static_cast<std::uint8_t>(Bits.ReadBS(Pos));
  Bits.ReadBS(Pos);                // drawing direction
  Bits.ReadBD(Pos);                // extents height
  Bits.ReadBD(Pos);                // extents width
  mtext.FText = Bits.ReadTV(Pos);  // as it stands: no single-line substitutions
  if (FVersion == dwgR2000) {
    Bits.ReadBS(Pos);  // line spacing style
    mtext.FLineSpacing = static_cast<float>(Bits.ReadBD(Pos));
    Bits.ReadB(Pos);
  }
}

void TdwgMText::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgEntity::ReadObjectData(Bits, Pos);
  FStyleHandle = ReadStyleHandle(Bits, Pos, FHandle);
}

TvdDXFEntity* TdwgMText::ResolveOwner(TdwgReader& Reader) {
  if (TvdDXFTextStyle* Style = StyleOf(Reader, FStyleHandle)) Target<TvdDXFMText>().FStyle = Style;
  return TdwgEntity::ResolveOwner(Reader);
}

// ---- HATCH ---------------------------------------------------------------------------------------

namespace {

// Edge kinds of a boundary path as the file writes them; polyline paths use kind 5 throughout.
enum : std::uint8_t { edgeLine = 1, edgeArc = 2, edgeEllipse = 3, edgeSpline = 4, edgePolyline = 5 };

// Smallest number of bits of one segment of a path: a polyline vertex is at least a 2RD, any
// other segment at least its kind byte.
constexpr std::uint64_t MinSegmentBits(bool Polyline) {
  return Polyline ? 128 : 8;
}

}  // namespace

void TdwgHatch::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& hatch = Target<TvdDXFHatch>();
  hatch.FPatternAngle = 45;
  Bits.ReadBD(Pos);   // elevation
  Bits.Read3BD(Pos);  // extrusion
  hatch.FPatternName = Bits.ReadTV(Pos);
  hatch.FSolid = Bits.ReadB(Pos) != 0;
  Bits.ReadB(Pos);  // associative

  const std::int32_t pathCount = Bits.ReadBL(Pos);
  // A path is at least its flags, its segment count and its boundary object count.
  CheckCount(Bits, Pos, pathCount, 6, "hatch paths");
  bool anyDerived = false;
  for (std::int32_t p = 0; p < pathCount; ++p) {
    hatch.FPaths.emplace_back();
    const std::int32_t pathFlags = Bits.ReadBL(Pos);
    if (pathFlags & 4) anyDerived = true;
    const bool polyline = (pathFlags & 2) != 0;
    bool hasBulges = false;
    if (polyline) {
      hasBulges = Bits.ReadB(Pos) != 0;
      Bits.ReadB(Pos);  // closed
    }
    const std::int32_t segmentCount = Bits.ReadBL(Pos);
    CheckCount(Bits, Pos, segmentCount, MinSegmentBits(polyline), "hatch path segments");

    auto record = [&](std::uint8_t Type, const TPoint3F& P) -> TvdHatchEdge& {
      TvdHatchEdge edge;
      edge.Type = Type;
      edge.X = P.X;
      edge.Y = P.Y;
      edge.Outermost = static_cast<std::uint8_t>(pathFlags & 16);
      TvdHatchPath& path = hatch.FPaths.back();
      path.push_back(edge);
      return path.back();
    };

    for (std::int32_t s = 0; s < segmentCount; ++s) {
      const std::uint8_t kind = polyline ? std::uint8_t{edgePolyline} : Bits.ReadRC(Pos);
      switch (kind) {
        case edgeLine: {
          record(hetVertex, Bits.Read2RD(Pos));
          Bits.Read2RD(Pos);  // end point: the next edge's start
          break;
        }
        case edgeArc: {
          TvdHatchEdge& edge = record(hetArc, Bits.Read2RD(Pos));
          edge.Radius = static_cast<float>(Bits.ReadBD(Pos));
          edge.StartAngle = DwgDegrees(Bits.ReadBD(Pos));
          edge.EndAngle = DwgDegrees(Bits.ReadBD(Pos));
          edge.CounterClockwise = Bits.ReadB(Pos);
          break;
        }
        case edgeEllipse: {
          TvdHatchEdge& edge = record(hetEllipticArc, Bits.Read2RD(Pos));
          const TPoint3F major = Bits.Read2RD(Pos);
          edge.MajorX = major.X;
          edge.MajorY = major.Y;
          edge.Radius = static_cast<float>(Bits.ReadBD(Pos));  // minor to major ratio
          edge.StartAngle = DwgDegrees(Bits.ReadBD(Pos));
          edge.EndAngle = DwgDegrees(Bits.ReadBD(Pos));
          edge.CounterClockwise = Bits.ReadB(Pos);
          break;
        }
        case edgeSpline: {
          hatch.FSplineEdge = std::make_unique<TvdHatchSplineEdge>();
          TvdHatchSplineEdge& spline = *hatch.FSplineEdge;
          spline.Degree = Bits.ReadBL(Pos);
          const bool rational = Bits.ReadB(Pos) != 0;
          Bits.ReadB(Pos);  // periodic
          const std::int32_t knotCount = Bits.ReadBL(Pos);
          const std::int32_t controlCount = Bits.ReadBL(Pos);
          CheckCount(Bits, Pos, knotCount, 2, "hatch spline knots");
          for (std::int32_t k = 0; k < knotCount; ++k)
            spline.Knots.push_back(static_cast<float>(Bits.ReadBD(Pos)));
          CheckCount(Bits, Pos, controlCount, rational ? 130 : 128, "hatch spline control points");
          for (std::int32_t c = 0; c < controlCount; ++c) {
            spline.Control.push_back(Bits.Read2RD(Pos));
            if (rational) spline.Weights.push_back(static_cast<float>(Bits.ReadBD(Pos)));
          }
          // The curve's points join the path.
          hatch.FOutermost = (pathFlags & 16) != 0;
          hatch.FinishSplineEdge();
          break;
        }
        case edgePolyline: {
          TvdHatchEdge& edge = record(hetVertex, Bits.Read2RD(Pos));
          if (hasBulges) edge.Bulge = static_cast<float>(Bits.ReadBD(Pos));
          break;
        }
        default:
          break;  // an unknown kind carries nothing we read
      }
    }
    Bits.ReadBL(Pos);  // source boundary objects: their handles are not read
  }

  Bits.ReadBS(Pos);  // hatch style
  Bits.ReadBS(Pos);  // pattern type
  if (!hatch.FSolid) {
    hatch.FPatternRotation = DwgDegrees(Bits.ReadBD(Pos));
    hatch.FPatternScale = static_cast<float>(Bits.ReadBD(Pos));  // scale or spacing
    Bits.ReadB(Pos);                                             // double
    const std::int32_t lineCount = Bits.ReadBS(Pos);
    hatch.FPatternLineCount = lineCount;
    // A pattern line is at least five BD codes and a BS.
    CheckCount(Bits, Pos, lineCount, 12, "hatch pattern lines");
    // Every line is kept; the single fields keep the last line's values.
    for (std::int32_t l = 0; l < lineCount; ++l) {
      hatch.FPatternAngle = DwgDegrees(Bits.ReadBD(Pos));
      hatch.FPatternBase = Bits.Read2BD(Pos);
      hatch.FPatternOffset = Bits.Read2BD(Pos);
      TvdHatchPatternLine line;
      line.Angle = hatch.FPatternAngle;
      line.Base = hatch.FPatternBase;
      line.Offset = hatch.FPatternOffset;
      const std::int32_t dashCount = Bits.ReadBS(Pos);
      CheckCount(Bits, Pos, dashCount, 2, "hatch pattern dashes");
      for (std::int32_t d = 0; d < dashCount; ++d)
        line.Dashes.push_back(static_cast<float>(Bits.ReadBD(Pos)));
      if (hatch.FPatternLines.size() < MaxPatternLines) hatch.FPatternLines.push_back(std::move(line));
    }
  }
  if (anyDerived) Bits.ReadBD(Pos);  // pixel size
  const std::int32_t seedCount = Bits.ReadBL(Pos);
  CheckCount(Bits, Pos, seedCount, 128, "hatch seed points");
  for (std::int32_t s = 0; s < seedCount; ++s) Bits.Read2RD(Pos);
}

// ---- SPLINE --------------------------------------------------------------------------------------

void TdwgSpline::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& spline = Target<TvdDXFSpline>();
  const std::int32_t scenario = Bits.ReadBS(Pos);
  spline.FDegree = Bits.ReadBS(Pos);
  std::int32_t fitCount = 0;
  std::int32_t knotCount = 0;
  std::int32_t controlCount = 0;
  bool weights = false;
  if (scenario & 2) {
    Bits.ReadBD(Pos);  // fit tolerance
    spline.FTangents = std::make_unique<TPoint3F[]>(2);
    spline.FTangents[0] = Bits.Read3BD(Pos);
    spline.FTangents[1] = Bits.Read3BD(Pos);
    fitCount = Bits.ReadBS(Pos);
  }
  if (scenario & 1) {
    if (Bits.ReadB(Pos) != 0) spline.FSplineFlags |= 4;  // rational
    spline.FClosed = Bits.ReadB(Pos) != 0;
    if (spline.FClosed) spline.FSplineFlags |= 1;
    if (Bits.ReadB(Pos) != 0) spline.FSplineFlags |= 2;  // periodic
    Bits.ReadBD(Pos);                                    // knot tolerance
    Bits.ReadBD(Pos);                                    // control point tolerance
    knotCount = Bits.ReadBL(Pos);
    controlCount = Bits.ReadBL(Pos);
    weights = Bits.ReadB(Pos) != 0;
  }
  CheckCount(Bits, Pos, knotCount, 2, "spline knots");
  CheckCount(Bits, Pos, controlCount, weights ? 8 : 6, "spline control points");
  CheckCount(Bits, Pos, fitCount, 6, "spline fit points");

  for (std::int32_t k = 0; k < knotCount; ++k) spline.FKnots.push_back(static_cast<float>(Bits.ReadBD(Pos)));
  // The children are the control points followed by the fit points, appended directly.
  for (std::int32_t c = 0; c < controlCount; ++c) {
    const TPoint3F p = Bits.Read3BD(Pos);
    spline.FControlPoints.push_back(p);
    auto vertex = std::make_unique_for_overwrite<TvdDXFVertex>();
    vertex->FPoint = p;
    spline.FEntities.push_back(std::move(vertex));
    if (weights) spline.FWeights.push_back(static_cast<float>(Bits.ReadBD(Pos)));
  }
  for (std::int32_t f = 0; f < fitCount; ++f) {
    const TPoint3F p = Bits.Read3BD(Pos);
    auto fit = std::make_unique_for_overwrite<TvdDXFVertex>();
    fit->FPoint = p;
    spline.FFitPoints.push_back(std::move(fit));
    auto vertex = std::make_unique_for_overwrite<TvdDXFVertex>();
    vertex->FPoint = p;
    spline.FEntities.push_back(std::move(vertex));
  }
}

// ---- VIEWPORT ------------------------------------------------------------------------------------

void TdwgViewport::ReadExtendedData(const TdwgBits& Bits, TdwgCursor First, TdwgCursor End) {
  // R13 and R14 keep the view here: target point, view direction, then twist, view height and the
  // view centre's X and Y as reals.
  auto& viewport = Target<TvdDWGViewport>();
  TdwgCursor pos = First;
  while (pos < End) {
    const std::uint8_t code = Bits.ReadRC(pos);
    switch (code) {
      case 0: {  // string: code page and characters
        const std::uint8_t length = Bits.ReadRC(pos);
        Bits.Skip(pos, 16 + 8 * std::uint64_t{length});
        break;
      }
      case 2:  // control string
        Bits.Skip(pos, 8);
        break;
      case 3:  // layer reference
      case 5:  // entity handle
        Bits.Skip(pos, 64);
        break;
      case 4: {  // byte chunk
        const std::uint8_t length = Bits.ReadRC(pos);
        Bits.Skip(pos, 8 * std::uint64_t{length});
        break;
      }
      case 10: {  // a point: its X and Y move the view centre
        const TPoint3F p = Bits.Read2RD(pos);
        Bits.Skip(pos, 64);  // Z
        viewport.OffsetViewCenter(p);
        break;
      }
      case 11:
      case 12:
      case 13:
        Bits.Skip(pos, 192);
        break;
      case 40: {  // real
        const double v = Bits.ReadRD(pos);
        ++FRealCount;
        switch (FRealCount) {
          case 1:
            viewport.FViewTwist = static_cast<float>(v);
            break;
          case 2:
            viewport.FViewHeight = static_cast<float>(v);
            break;
          case 3:
            viewport.OffsetViewCenter(TPoint3F{static_cast<float>(v), 0, 0});
            break;
          case 4:
            viewport.OffsetViewCenter(TPoint3F{0, static_cast<float>(v), 0});
            break;
          default:
            break;
        }
        break;
      }
      case 41:
      case 42:
        Bits.Skip(pos, 64);
        break;
      case 70:
        Bits.Skip(pos, 16);
        break;
      case 71:
        Bits.Skip(pos, 32);
        break;
      default:  // 1 and the rest: nothing after the code byte
        break;
    }
  }
}

void TdwgViewport::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& viewport = Target<TvdDWGViewport>();
  viewport.FPoint = Bits.Read3BD(Pos);  // centre on the sheet
  Bits.ReadBD(Pos);                     // width
  viewport.FPaperHeight = static_cast<float>(Bits.ReadBD(Pos));
  if (FVersion != dwgR2000) return;          // the view came with the extended data
  viewport.FViewCenter = Bits.Read3BD(Pos);  // view target
  Bits.Read3BD(Pos);                         // view direction
  Bits.ReadBD(Pos);                          // view twist
  viewport.FViewHeight = static_cast<float>(Bits.ReadBD(Pos));
  Bits.ReadBD(Pos);  // lens length
  Bits.ReadBD(Pos);  // front clip
  Bits.ReadBD(Pos);  // back clip
  Bits.ReadBD(Pos);  // snap angle
  viewport.OffsetViewCenter(Bits.Read2RD(Pos));
  Bits.Read2RD(Pos);  // snap base
  Bits.Read2RD(Pos);  // snap spacing
  Bits.Read2RD(Pos);  // grid spacing
  Bits.ReadBS(Pos);   // circle zoom
  Bits.ReadBL(Pos);   // frozen layer count
  Bits.ReadBL(Pos);   // status flags
  Bits.ReadTV(Pos);   // style sheet
  Bits.ReadRC(Pos);   // render mode
  Bits.ReadB(Pos);    // UCS at origin
  Bits.ReadB(Pos);    // UCS per viewport
  Bits.Read3BD(Pos);  // UCS origin
  Bits.Read3BD(Pos);  // UCS X axis
  Bits.Read3BD(Pos);  // UCS Y axis
  Bits.ReadBD(Pos);   // UCS elevation
  Bits.ReadBS(Pos);   // UCS orthographic type
}

VD_DEFINE_ENTITY_CLASS(TvdDWGViewport, TvdDXFViewport)

void TvdDWGViewport::Loaded(TvdDXFConverter& Converter) {
  if (FLoadedOnce) return;
  FLoadedOnce = true;
  TvdDXFViewport::Loaded(Converter);
}

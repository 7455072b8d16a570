// DWG decoders for rays and construction lines, leaders and multilines.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dwg/DWG.h"
#include "dwg/DWGDecoders.h"
#include "entities/Composite.h"
#include "entities/XLines.h"

using dwgdecode::CheckCount;

// The fewest bits a 3BD point can take: three doubles of two bits each.
constexpr std::uint64_t Min3BD = 6;

// Rows 40 and 41 of the type table both use this decoder, each with its own database entity; both
// read a base point and then a direction.
void TdwgXLine::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& line = Target<TvdDXFXLine>();
  line.FPoint1 = Bits.Read3BD(Pos);
  line.FDirection = Bits.Read3BD(Pos);
}

void TdwgLeader::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& leader = Target<TvdDXFLeader>();
  Bits.ReadB(Pos);
  Bits.ReadBS(Pos);  // annotation type
  leader.FSpline = Bits.ReadBS(Pos) == 1;
  const std::int32_t count = Bits.ReadBL(Pos);
  // The count is weighed with six bits per vertex, the least a 3BD can take, before it sizes the
  // reserve below, so a damaged count is caught before memory is taken for it.
  CheckCount(Bits, Pos, count, Min3BD, "leader vertices");
  leader.FVertices.clear();
  leader.FVertices.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) leader.FVertices.push_back(Bits.Read3BD(Pos));
  Bits.Read3BD(Pos);  // end point
  Bits.Read3BD(Pos);  // extrusion
  Bits.Read3BD(Pos);  // X direction
  Bits.Read3BD(Pos);  // offset to the block's insertion point
  // The version checks rely on dwgR13 < dwgR14 < dwgR2000: R13 reads only the gap, R14 reads this
  // point and the gap, and R2000 reads only this point.
  if (FVersion >= dwgR14) Bits.Read3BD(Pos);
  if (FVersion <= dwgR14) Bits.ReadBD(Pos);  // gap
  Bits.ReadBD(Pos);                          // box height
  Bits.ReadBD(Pos);                          // box width
  Bits.ReadB(Pos);                           // hook line direction
  leader.FArrowOn = Bits.ReadB(Pos) != 0;
  Bits.ReadBS(Pos);  // arrowhead type
  // Only R13 and R14 carry an arrow size here; a non-finite or non-positive size is stored as 0,
  // which ResolveOwner may later replace from the dimension style.
  if (FVersion <= dwgR14) {
    const double size = Bits.ReadBD(Pos);
    leader.FArrowSize = std::isfinite(size) && size > 0 ? size : 0.0;
    Bits.ReadB(Pos);
    Bits.ReadB(Pos);
    Bits.ReadBS(Pos);
    Bits.ReadBS(Pos);  // colour by block
  }
  // The handles follow the last field: every field is read.
  Bits.ReadB(Pos);  // hook line
  Bits.ReadB(Pos);
}

void TdwgLeader::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgEntity::ReadObjectData(Bits, Pos);
  Bits.ReadH(Pos, FHandle);  // the annotation
  // Handles are read relative to the object's own handle, so codes 6, 8, 0xA and 0xC give offsets
  // from FHandle.
  FDimStyleHandle = Bits.ReadH(Pos, FHandle).Handle;
}

TvdDXFEntity* TdwgLeader::ResolveOwner(TdwgReader& Reader) {
  auto& leader = Target<TvdDXFLeader>();
  // A leader without a positive arrow size takes the size from its dimension style, decoding that
  // style now if it has not been read yet; a scale of 0 or below counts as 1. For example, size
  // 0.18 with scale 2 gives 0.36, and with scale 0 it gives 0.18.
  if (FDimStyleHandle != 0 && !(leader.FArrowSize > 0))
    if (const auto* style = EntityAs<TvdDXFDimStyle>(Reader.ResolveHandle(FDimStyleHandle)))
      if (style->FArrowSize > 0)
        leader.FArrowSize = style->FArrowSize * (style->FScale > 0 ? style->FScale : 1.0);
  return TdwgEntity::ResolveOwner(Reader);
}

void TdwgDimStyle::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& style = Target<TvdDXFDimStyle>();
  ReadTableHeader(Bits, Pos, style.FName);
  // R13 and R14 styles keep only the name; FScale and FArrowSize stay as the new entity has them.
  if (FVersion != dwgR2000) return;
  Bits.ReadTV(Pos);  // DIMPOST
  Bits.ReadTV(Pos);  // DIMAPOST
  const double scale = Bits.ReadBD(Pos);
  const double size = Bits.ReadBD(Pos);
  style.FScale = std::isfinite(scale) ? scale : 0.0;
  style.FArrowSize = std::isfinite(size) ? size : 0.0;
}

// Dimension and multiline styles are always added to the tables section rather than to an owner
// read from the file.
TvdDXFEntity* TdwgDimStyle::ResolveOwner(TdwgReader& Reader) {
  return Reader.FConverter->FTablesSection;
}

void TdwgMLine::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgEntity::ReadObjectData(Bits, Pos);
  FStyleHandle = Bits.ReadH(Pos, FHandle).Handle;
}

TvdDXFEntity* TdwgMLine::ResolveOwner(TdwgReader& Reader) {
  // EntityAs gives none when the handle is unknown, the style produced nothing, or the handle
  // leads to another kind of entity.
  if (FStyleHandle != 0)
    Target<TvdDXFMLine>().FStyle = EntityAs<TvdDXFMLineStyle>(Reader.ResolveHandle(FStyleHandle));
  return TdwgEntity::ResolveOwner(Reader);
}

void TdwgMLineStyle::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& style = Target<TvdDXFMLineStyle>();
  // R2000's bit size was already read by ReadObject; for the older versions it is read here.
  if (FVersion != dwgR2000) Bits.ReadRL(Pos);  // object size in bits
  Bits.ReadBL(Pos);                            // reactor count
  style.FName = Bits.ReadTV(Pos);
  Bits.ReadTV(Pos);  // description
  style.FFlags = static_cast<std::uint32_t>(Bits.ReadBS(Pos));
  Bits.ReadBS(Pos);  // fill colour
  Bits.ReadBD(Pos);  // start angle
  Bits.ReadBD(Pos);  // end angle
  // One byte, so at most 255 elements; FDeclared keeps the count as read.
  const std::int32_t lines = Bits.ReadRC(Pos);
  style.FDeclared = lines;
  style.FElements.clear();
  for (std::int32_t i = 0; i < lines; ++i) {
    TvdDXFMLineStyle::TElement element;
    element.Offset = Bits.ReadBD(Pos);
    const std::int32_t color = Bits.ReadBS(Pos) & 0xFFFF;
    // Colours 0 and 256 give clNone; any other value keeps only its low byte. For example, 257
    // gives ACI colour 1.
    element.Color = color == 0 || color == 256 ? clNone : TvdDXFConverter::ACIColor(color & 0xFF);
    Bits.ReadBS(Pos);  // line type index
    if (!std::isfinite(element.Offset)) element.Offset = 0;
    style.FElements.push_back(element);
  }
}

TvdDXFEntity* TdwgMLineStyle::ResolveOwner(TdwgReader& Reader) {
  return Reader.FConverter->FTablesSection;
}

void TdwgMLine::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& mline = Target<TvdDXFMLine>();
  mline.FScale = Bits.ReadBD(Pos);
  mline.FJustification = Bits.ReadRC(Pos);
  Bits.Read3BD(Pos);  // base point
  Bits.Read3BD(Pos);  // extrusion
  mline.FFlags = Bits.ReadBS(Pos);
  const std::int32_t lines = Bits.ReadRC(Pos);
  const std::int32_t count = Bits.ReadBS(Pos);
  // Each vertex holds three points and, for every line, two counts of at least two bits each.
  CheckCount(Bits, Pos, count, 3 * Min3BD + std::uint64_t(lines) * 4, "multiline vertices");
  mline.FVertices.clear();
  mline.FVertices.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    TvdDXFMLine::TVertex v;
    v.Point = Bits.Read3BD(Pos);
    v.Direction = Bits.Read3BD(Pos);
    v.Miter = Bits.Read3BD(Pos);
    // Only the first parameter of each line is kept; a line with no segments keeps NaN.
    v.Offsets.assign(static_cast<std::size_t>(lines), std::numeric_limits<float>::quiet_NaN());
    for (std::int32_t l = 0; l < lines; ++l) {
      const std::int32_t segments = Bits.ReadBS(Pos);
      CheckCount(Bits, Pos, segments, 2, "multiline parameters");
      for (std::int32_t k = 0; k < segments; ++k) {
        const double p = Bits.ReadBD(Pos);
        if (k == 0) v.Offsets[static_cast<std::size_t>(l)] = static_cast<float>(p);
      }
      const std::int32_t fills = Bits.ReadBS(Pos);
      CheckCount(Bits, Pos, fills, 2, "multiline fill parameters");
      for (std::int32_t k = 0; k < fills; ++k) Bits.ReadBD(Pos);
    }
    mline.FVertices.push_back(std::move(v));
  }
}

void TdwgDimArc::ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos) {
  TdwgDimension::ReadEntityData(Bits, Pos);
  // Every arc-dimension field is read and dropped, so the cursor ends where the handles begin.
  for (int i = 0; i < 4; ++i) Bits.Read3BD(Pos);  // 10, 13, 14, 15
  Bits.ReadB(Pos);                                // partial
  Bits.ReadBD(Pos);                               // arc start
  Bits.ReadBD(Pos);                               // arc end
  Bits.ReadB(Pos);                                // leader
  Bits.Read3BD(Pos);                              // 16
  Bits.Read3BD(Pos);                              // 17
}

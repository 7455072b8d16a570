// Decoding of the common entity data and of the table records the reader keeps (block headers, layers,
// line types, the viewport record), and handing each decoded record to its owner.
#include "dwg/DWGObjects.h"

#include <cmath>
#include <numbers>

#include "database/DXFConv.h"
#include "database/VDLines.h"
#include "dwg/DWG.h"
#include "entities/Polylines.h"
#include "platform/SysUtils.h"

std::uint8_t DwgLineWeight(std::uint32_t Index) {
  static constexpr std::uint8_t table[24] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                             53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  return Index < 24 ? table[Index] : 0;
}

float DwgDegrees(double Radians) {
  return static_cast<float>(static_cast<long double>(Radians) * 180.0L / std::numbers::pi_v<long double>);
}

// ---- entities ----------------------------------------------------------------------------------

void TdwgEntity::ReadEntityData(const TdwgBits&, TdwgCursor&) {}

void TdwgEntity::ReadExtendedData(const TdwgBits&, TdwgCursor, TdwgCursor) {}

void TdwgEntity::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  const bool r2000 = FVersion == dwgR2000;
  // Graphic image, stepped over.
  if (Bits.ReadB(Pos)) {
    const auto size = static_cast<std::uint32_t>(Bits.ReadRL(Pos));
    Bits.Skip(Pos, std::uint64_t{size} * 8);
  }
  if (!r2000) Bits.ReadRL(Pos);  // object size in bits
  FEntityMode = Bits.ReadBB(Pos);
  Bits.ReadBL(Pos);  // reactor count; the reactors go with the handles
  if (!r2000) FNoLineType = Bits.ReadB(Pos) != 0;
  const bool noLinks = Bits.ReadB(Pos) != 0;
  {
    // 256 is by layer, 0 by block; other high bits are flags.
    const int Index = Bits.ReadBS(Pos) & 0x1FF;
    FColorIndex = Index == 256 ? 256 : Index & 0xFF;
  }
  Bits.ReadBD(Pos);  // line type scale
  std::uint8_t plotStyleFlags = 0;
  if (r2000) {
    const std::uint8_t lineTypeFlags = Bits.ReadBB(Pos);
    FNoLineType = lineTypeFlags != 3;
    if (lineTypeFlags == 2) FEntity->SetLineType(nullptr);  // continuous
    plotStyleFlags = Bits.ReadBB(Pos);
  }
  Bits.ReadBS(Pos);  // invisibility: invisible entities load like visible ones
  if (r2000) FWeight = DwgLineWeight(Bits.ReadRC(Pos));

  ReadEntityData(Bits, Pos);

  // Handles.
  if (FEntityMode == 0) FOwnerHandle = Bits.ReadH(Pos, FHandle).Handle;
  while (Bits.ReadH(Pos, FHandle).Code != 3) {
    // reactors, up to the extension dictionary
  }
  if (!r2000) {
    FLayerHandle = Bits.ReadH(Pos, FHandle).Handle;
    if (!FNoLineType) FLineTypeHandle = Bits.ReadH(Pos, FHandle).Handle;
    if (!noLinks) {
      Bits.ReadH(Pos, FHandle);
      Bits.ReadH(Pos, FHandle);
    }
  } else {
    if (!noLinks) {
      Bits.ReadH(Pos, FHandle);
      Bits.ReadH(Pos, FHandle);
    }
    FLayerHandle = Bits.ReadH(Pos, FHandle).Handle;
    if (!FNoLineType) FLineTypeHandle = Bits.ReadH(Pos, FHandle).Handle;
    if (plotStyleFlags == 3) Bits.ReadH(Pos, FHandle);
  }
}

TvdDXFEntity* TdwgEntity::ResolveOwner(TdwgReader& Reader) {
  if (FLineTypeHandle != 0) {
    // A line type that is not there leaves the entity's pattern as it was.
    if (TvdDXFEntity* lineType = Reader.ResolveHandle(FLineTypeHandle)) FEntity->SetLineType(lineType);
  }
  if (FLayerHandle != 0) {
    if (TvdDXFEntity* found = Reader.ResolveHandle(FLayerHandle)) {
      auto* layer = EntityAs<TvdDXFLayer>(found);
      if (!layer) throw EInvalidCast("Invalid class typecast");
      FEntity->FLayer = layer;
      const TColor Color = layer->EntityColor();
      FEntity->SetColor(Color == clNone && layer->FName != "0" ? clForeground : Color);
      if (auto* polyline = EntityAs<TvdDXFPolyline>(FEntity); polyline && polyline->FPenLine)
        polyline->FPenLine->FLayer = layer;
    }
  }
  // 256 is by layer (the layer's colour stays), 0 by block.
  if (FColorIndex != 256) FEntity->SetColor(TvdDXFConverter::EntityACIColor(FColorIndex, clNone));
  FEntity->SetLineWeight(FWeight);
  if (FOwnerHandle != 0) return Reader.ResolveHandle(FOwnerHandle);
  if (FEntityMode == 1) return Reader.FPaperEntities.get();
  return Reader.FConverter->FEntitiesSection;
}

// ---- table records -----------------------------------------------------------------------------

std::uint32_t TdwgTableRecord::ReadTableHeader(const TdwgBits& Bits, TdwgCursor& Pos,
                                               std::string& Name) const {
  if (FVersion != dwgR2000) Bits.ReadRL(Pos);  // object size in bits
  Bits.ReadBL(Pos);                            // reactor count
  Name = Bits.ReadTV(Pos);
  std::uint32_t flags = Bits.ReadB(Pos) ? 64 : 0;
  Bits.ReadBS(Pos);  // external reference index
  if (Bits.ReadB(Pos)) flags += 16;
  return flags;
}

void TdwgBlock::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& block = Target<TvdDXFBlock>();
  std::uint32_t flags = ReadTableHeader(Bits, Pos, block.FName);
  if (Bits.ReadB(Pos)) flags += 1;  // anonymous
  if (Bits.ReadB(Pos)) flags += 2;  // has attributes
  if (Bits.ReadB(Pos)) flags += 4;  // external reference
  if (Bits.ReadB(Pos)) flags += 8;  // overlaid
  block.FFlags = static_cast<std::uint8_t>(flags);
  if (FVersion == dwgR2000) Bits.ReadB(Pos);  // loaded
  block.FBasePoint = Bits.Read3BD(Pos);
}

TvdDXFEntity* TdwgBlock::ResolveOwner(TdwgReader& Reader) {
  return Reader.FConverter->FBlocksSection;
}

void TdwgLayer::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& layer = Target<TvdDXFLayer>();
  std::uint32_t flags = ReadTableHeader(Bits, Pos, layer.FName);
  if (FVersion == dwgR2000) {
    // The high bits hold the plot flag and the line weight.
    flags = static_cast<std::uint32_t>(Bits.ReadBS(Pos)) & 0x1F;
  } else {
    if (Bits.ReadB(Pos)) flags += 1;  // frozen
    if (Bits.ReadB(Pos)) flags += 2;  // off
    if (Bits.ReadB(Pos)) flags += 4;  // frozen in new viewports
    if (Bits.ReadB(Pos)) flags += 8;  // locked
  }
  FColorIndex = Bits.ReadBS(Pos);
  if (flags & 2) FColorIndex = -FColorIndex;
  layer.FFlags = static_cast<std::uint8_t>(flags & ~2u);

  Bits.ReadH(Pos, FHandle);  // layer control
  while (Bits.ReadH(Pos, FHandle).Code != 3) {
    // reactors, up to the extension dictionary
  }
  Bits.ReadH(Pos, FHandle);                            // external reference block
  if (FVersion == dwgR2000) Bits.ReadH(Pos, FHandle);  // plot style
  FLineTypeHandle = Bits.ReadH(Pos, FHandle).Handle;
}

TvdDXFEntity* TdwgLayer::ResolveOwner(TdwgReader& Reader) {
  auto& layer = Target<TvdDXFLayer>();
  layer.FPen->Color =
      layer.FName == "0" && FColorIndex == 0 ? clNone : TvdDXFConverter::ACIColor(FColorIndex);
  // The pattern is shared with the line type; a line type that is not there leaves none.
  if (FLineTypeHandle != 0) {
    if (auto* lineType = EntityAs<TvdDXFLineType>(Reader.ResolveHandle(FLineTypeHandle)))
      layer.FLines = lineType->FLines.get();
  }
  return Reader.FConverter->FLayerTable;
}

void TdwgLType::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  auto& lineType = Target<TvdDXFLineType>();
  ReadTableHeader(Bits, Pos, lineType.FName);
  Bits.ReadTV(Pos);  // description
  Bits.ReadBD(Pos);  // pattern length
  Bits.ReadRC(Pos);  // alignment
  const unsigned dashes = Bits.ReadRC(Pos);
  for (unsigned i = 0; i < dashes; ++i) {
    lineType.FLines->AddTick(static_cast<float>(Bits.ReadBD(Pos)));
    Bits.ReadBS(Pos);   // complex shape code
    Bits.Read2RD(Pos);  // offset
    Bits.ReadBD(Pos);   // scale
    Bits.ReadBD(Pos);   // rotation
    Bits.ReadBS(Pos);   // shape flag
  }
}

TvdDXFEntity* TdwgLType::ResolveOwner(TdwgReader& Reader) {
  return Reader.FConverter->FLTypeTable;
}

void TdwgVPort::ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) {
  ReadTableHeader(Bits, Pos, FName);
  FName = UpperCase1251(FName);
  if (FName != "*ACTIVE") return;
  Bits.ReadBD(Pos);   // view height
  Bits.ReadBD(Pos);   // aspect ratio
  Bits.Read2RD(Pos);  // view centre
  Bits.Read3BD(Pos);  // view target
  FViewDirection = Bits.Read3BD(Pos);
  FTwist = DwgDegrees(Bits.ReadBD(Pos));
}

TvdDXFEntity* TdwgVPort::ResolveOwner(TdwgReader& Reader) {
  if (FName == "*ACTIVE") {
    Reader.FConverter->FViewDirection = FViewDirection;
    Reader.FConverter->FViewTwist = FTwist;
  }
  return nullptr;
}

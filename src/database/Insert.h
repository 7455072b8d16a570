#pragma once
// Block references: an insert places a block at a point, scaled, rotated about Z and tilted by an
// extrusion direction, and maps any block point into drawing coordinates, also through a chain of
// nested references. A dimension is a reference to its anonymous block that reads fewer codes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "platform/Types.h"

class TvdDXFInsert;

// Where a block's entities are drawn from: the reference, the copy of its array, and the placement
// of the reference it lies in. A painter builds these on its way down the blocks, so that drawing
// never writes into the references (FOwnerInsert, FCopyOffset) and two drawings of one database
// cannot disturb each other.
struct TvdPlacement {
  const TvdDXFInsert* Insert = nullptr;
  TPoint3F CopyOffset{};
  const TvdPlacement* Outer = nullptr;
};

class TvdDXFInsert : public TvdDXFCustomVertex {
  VD_ENTITY_CLASS(TvdDXFInsert)
  TvdDXFInsert();
  ~TvdDXFInsert() override;

  // Resolves a pending reference first, then Box = FBox. The result is false.
  bool GetBox(TBox3F& Box) override;
  int Count() const override;                         // number of attributes
  TvdDXFEntity* GetEntity(int Index) const override;  // attribute Index; outside: EListError
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // The base name, then a blank and the block's name when the block is known.
  std::string GetName() const override;
  // Takes only objects of exactly the attribute class (ATTRIB); end markers and the rest are refused.
  bool AddEntity(std::unique_ptr<TvdDXFEntity>& Child) override;
  // Unconditional, also a negative colour.
  void SetColor(TColor Color) override;

  // The only way the angle is set: keeps FSin and FCos.
  void SetAngle(float Angle);
  // The block of BLOCKS named Name exactly, or none with the name remembered for later.
  TvdDXFBlock* FindBlock(TvdDXFConverter& Converter, const std::string& Name);
  // Late resolution of a reference read before its block, then Loaded. Resolutions nest along
  // chains of blocks defined late; at most MaxResolveDepth of them run inside each other.
  void ResolveBlock(TvdDXFConverter& Converter);
  static constexpr int MaxResolveDepth = 256;
  // Rewrites P from block coordinates to drawing coordinates (through FOwnerInsert as well).
  void TransformPoint(TPoint3F& P) const;
  // Replaces FBox by the box of its eight transformed corners.
  void TransformBox();
  // Copies drawn along each axis of an array: 1 along an axis whose spacing is 0, where every copy
  // would fall on the first.
  int ArrayColumns() const;
  int ArrayRows() const;
  bool IsArray() const { return ArrayColumns() > 1 || ArrayRows() > 1; }
  // How far copy (Column, Row) lies from the first, in the coordinates the reference is placed in:
  // the spacings taken along the reference's turned (and tilted) X and Y axes, not scaled.
  TPoint3F CopyOffset(int Column, int Row) const;
  // The layer that decides whether the block's entities are shown: the innermost reference of the
  // chain that is not on layer "0"; the reference's own layer otherwise.
  TvdDXFLayer* EffectiveLayer() const;
  // The text of the first attribute whose tag is Tag; Tag itself when there is none.
  std::string GetAttribValue(const std::string& Tag) const;
  // |H × Y scale|, through every enclosing reference.
  long double ScaleHeight(long double H) const;
  // True when this reference or one enclosing it (FOwnerInsert) places Block: drawing Block again
  // from here would never end.
  bool Nests(const TvdDXFBlock* Block) const;

  std::vector<std::unique_ptr<TvdDXFEntity>> FAttribs;  // owned attributes
  TvdDXFBlock* FBlock = nullptr;                        // not owned
  TvdDXFInsert* FOwnerInsert = nullptr;                 // set by the painter while drawing nested blocks
  TvdDXFConverter* FConverter = nullptr;                // set while the reference waits for its block
  float FAngle = 0;                                     // degrees
  TColor FColor = clNone;
  std::string FBlockName;  // a block name not found yet
  double FSin = 0;
  double FCos = 0;
  TPoint3F FScale{1, 1, 1};
  TPoint3F FExtrusion{0, 0, 1};
  TBox3F FBox{};  // every copy of an array
  // An array of copies (MINSERT): counts of at least 1, spacings in drawing units.
  std::int32_t FColumns = 1;
  std::int32_t FRows = 1;
  double FColumnSpacing = 0;
  double FRowSpacing = 0;
  TBox3F FCopyBox{};       // the first copy alone
  TPoint3F FCopyOffset{};  // added by TransformPoint: set by the painter while it draws one copy

 private:
  // The single reference's box into FBox, and FPoint moved by the base point.
  void PlaceFirstCopy();
  // The unit X and Y axes of the array in placed coordinates, kept by Loaded.
  TPoint3F FColumnAxis{};
  TPoint3F FRowAxis{};
};

// TransformPoint, EffectiveLayer, ScaleHeight and Nests of the innermost reference of a placement,
// along the placement's chain instead of FOwnerInsert and FCopyOffset.
void TransformPoint(const TvdPlacement& At, TPoint3F& P);
TvdDXFLayer* EffectiveLayer(const TvdPlacement& At);
long double ScaleHeight(const TvdPlacement& At, long double H);
bool Nests(const TvdPlacement& At, const TvdDXFBlock* Block);

class TvdDXFDimension : public TvdDXFInsert {
  VD_ENTITY_CLASS(TvdDXFDimension)
  // Placed at the clone insertion point (12/22/32); only the block name and the layer are read
  // besides it.
  void ReadProperty(TvdDXFConverter& Converter) override;
};

// The attribute class lives above this library. It makes its tag and text known here so that
// references can answer GetAttribValue; until then attributes have neither.
struct TvdAttribAccess {
  const TvdEntityClass* Class = nullptr;  // the only class AddEntity takes
  const std::string* (*Tag)(const TvdDXFEntity& Attrib) = nullptr;
  const std::string* (*Text)(const TvdDXFEntity& Attrib) = nullptr;
};
void SetAttribAccess(const TvdAttribAccess& Access);

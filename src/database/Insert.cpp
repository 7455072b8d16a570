// Block references and dimensions.
#include "database/Insert.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Exceptions.h"

namespace {

TvdAttribAccess& AttribAccess() {
  static TvdAttribAccess Access;
  return Access;
}

// A chain of references, innermost first: a reference's own (FOwnerInsert, FCopyOffset), or one a
// painter builds on its way down (TvdPlacement).
const TvdDXFInsert& InsertOf(const TvdDXFInsert* I) {
  return *I;
}
const TvdDXFInsert& InsertOf(const TvdPlacement* P) {
  return *P->Insert;
}
TPoint3F OffsetOf(const TvdDXFInsert* I) {
  return I->FCopyOffset;
}
TPoint3F OffsetOf(const TvdPlacement* P) {
  return P->CopyOffset;
}
const TvdDXFInsert* NextOf(const TvdDXFInsert* I) {
  return I->FOwnerInsert;
}
const TvdPlacement* NextOf(const TvdPlacement* P) {
  return P->Outer;
}

// Walks a chain, calling Visit on each link until it returns false. Should a chain ever loop, the
// walk stops once a link comes round again instead of running for ever.
template <class Node, class F>
void WalkChain(const Node* Start, F Visit) {
  const Node* Slow = Start;
  bool MoveSlow = false;
  for (const Node* I = Start; I; I = NextOf(I)) {
    if (!Visit(I)) return;
    if (MoveSlow) Slow = NextOf(Slow);
    MoveSlow = !MoveSlow;
    if (NextOf(I) && NextOf(I) == Slow) return;
  }
}

// One reference's own step of TransformPoint; every intermediate point is stored in 32 bits.
void TransformOne(const TvdDXFInsert& I, const TPoint3F& D, TPoint3F& P) {
  const TPoint3F B = I.FBlock ? I.FBlock->FBasePoint : TPoint3F{};
  const TPoint3F S = I.FScale;
  const bool BaseSet = B.X != 0 || B.Y != 0 || B.Z != 0;
  if (!BaseSet) P = MakePoint3F(double(P.X) * S.X, double(P.Y) * S.Y, double(P.Z) * S.Z);
  P = MakePoint3F(double(P.X) - B.X, double(P.Y) - B.Y, double(P.Z) - B.Z);
  if (I.FAngle != 0) {
    const double X = double(P.X) * I.FCos - double(P.Y) * I.FSin;
    const double Y = double(P.X) * I.FSin + double(P.Y) * I.FCos;
    P.X = static_cast<float>(X);
    P.Y = static_cast<float>(Y);
  }
  if (IsExtruded(I.FExtrusion)) OCSToWCS(P, I.FExtrusion);
  P = MakePoint3F(double(P.X) + B.X, double(P.Y) + B.Y, double(P.Z) + B.Z);
  if (BaseSet) P = MakePoint3F(double(P.X) * S.X, double(P.Y) * S.Y, double(P.Z) * S.Z);
  P = MakePoint3F(double(P.X) + I.FPoint.X, double(P.Y) + I.FPoint.Y, double(P.Z) + I.FPoint.Z);
  if (D.X != 0 || D.Y != 0 || D.Z != 0)
    P = MakePoint3F(double(P.X) + D.X, double(P.Y) + D.Y, double(P.Z) + D.Z);
}

// An array count as read: below 1 means one copy; DXF and DWG store 16 bits.
std::int32_t ArrayCount(long long N) {
  return static_cast<std::int32_t>(std::clamp<long long>(N, 1, 32767));
}

// A spacing as read; a value that is not a number counts as none.
double ArraySpacing(double V) {
  return std::isfinite(V) ? V : 0.0;
}

// Far beyond any drawing, and still well inside a 32-bit float.
constexpr double OffsetLimit = 1.0e30;

float LimitedOffset(double V) {
  return static_cast<float>(std::clamp(V, -OffsetLimit, OffsetLimit));
}

template <class Node>
void TransformThrough(const Node* Start, TPoint3F& P) {
  WalkChain(Start, [&P](const Node* N) {
    TransformOne(InsertOf(N), OffsetOf(N), P);
    return true;
  });
}

template <class Node>
TvdDXFLayer* EffectiveLayerOf(const Node* Start) {
  TvdDXFLayer* Result = InsertOf(Start).FLayer;
  WalkChain(Start, [&Result](const Node* N) {
    const TvdDXFInsert& I = InsertOf(N);
    if (I.FLayer && I.FLayer->FName != "0") {
      Result = I.FLayer;
      return false;
    }
    // No layer or layer "0": the enclosing reference decides; the last one its own layer.
    if (!NextOf(N)) Result = I.FLayer;
    return true;
  });
  return Result;
}

template <class Node>
long double ScaleHeightOf(const Node* Start, long double H) {
  WalkChain(Start, [&H](const Node* N) {
    H = std::fabs(H * InsertOf(N).FScale.Y);
    return true;
  });
  return H;
}

template <class Node>
bool NestsIn(const Node* Start, const TvdDXFBlock* Block) {
  bool Found = false;
  WalkChain(Start, [&](const Node* N) {
    Found = Block && InsertOf(N).FBlock == Block;
    return !Found;
  });
  return Found;
}

}  // namespace

void SetAttribAccess(const TvdAttribAccess& Access) {
  AttribAccess() = Access;
}

// ---------------------------------------------------------------------------------------------
// TvdDXFInsert

VD_DEFINE_ENTITY_CLASS(TvdDXFInsert, TvdDXFCustomVertex)

TvdDXFInsert::TvdDXFInsert() = default;

TvdDXFInsert::~TvdDXFInsert() = default;

bool TvdDXFInsert::GetBox(TBox3F& Box) {
  if (FConverter) ResolveBlock(*FConverter);
  Box = FBox;
  return false;
}

int TvdDXFInsert::Count() const {
  return static_cast<int>(FAttribs.size());
}

TvdDXFEntity* TvdDXFInsert::GetEntity(int Index) const {
  return EntityAtIndex(FAttribs, Index);
}

bool TvdDXFInsert::AddEntity(std::unique_ptr<TvdDXFEntity>& Child) {
  if (!Child) return false;
  const TvdEntityClass* Attrib = AttribAccess().Class;
  if (!Attrib) Attrib = FindEntityClass("ATTRIB");
  // Exactly the attribute class: neither a definition (its ancestor) nor anything derived.
  if (!Attrib || &Child->ClassType() != Attrib) return false;
  FAttribs.push_back(std::move(Child));
  return true;
}

void TvdDXFInsert::SetColor(TColor Color) {
  FColor = Color;
}

std::string TvdDXFInsert::GetName() const {
  std::string Name = TvdDXFEntity::GetName();
  if (FBlock) Name += " " + FBlock->FName;
  return Name;
}

void TvdDXFInsert::SetAngle(float Angle) {
  FAngle = Angle;
  const long double A = DegToRad(Angle);
  FSin = static_cast<double>(std::sin(A));
  FCos = static_cast<double>(std::cos(A));
}

void TvdDXFInsert::ReadProperty(TvdDXFConverter& Converter) {
  FConverter = &Converter;
  TvdDXFCustomVertex::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 2:
      FBlock = FindBlock(Converter, Converter.FValue);
      break;
    case 8:
      if (FColor == clNone) FColor = Converter.LayerColor(0);
      break;
    case 41:
      FScale.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 42:
      FScale.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 43:
      FScale.Z = static_cast<float>(Converter.ValueFloat());
      break;
    case 44:
      FColumnSpacing = ArraySpacing(Converter.ValueFloat());
      break;
    case 45:
      FRowSpacing = ArraySpacing(Converter.ValueFloat());
      break;
    case 50:
      SetAngle(static_cast<float>(Converter.ValueFloat()));
      break;
    case 62:
      FColor = TvdDXFConverter::EntityACIColor(Converter.ValueInt(), FColor);
      break;
    case 70:
      FColumns = ArrayCount(Converter.ValueInt());
      break;
    case 71:
      FRows = ArrayCount(Converter.ValueInt());
      break;
    case 210:
      FExtrusion.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 220:
      FExtrusion.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 230:
      Converter.ReadZ(FExtrusion);
      break;
    default:
      break;
  }
}

TvdDXFBlock* TvdDXFInsert::FindBlock(TvdDXFConverter& Converter, const std::string& Name) {
  if (TvdDXFSection* Blocks = Converter.FBlocksSection) {
    for (const auto& Child : Blocks->FEntities) {
      TvdDXFBlock* Block = EntityAs<TvdDXFBlock>(Child.get());
      if (!Block || Block->FName != Name) continue;
      // Its box still waits: so does ours, and a block being read around us must wait too.
      if (Block->FPending > 0) ++Converter.FPendingRefs;
      return Block;
    }
  }
  if (FBlockName.empty()) {
    FBlockName = Name;
    ++Converter.FPendingRefs;
  }
  return nullptr;
}

void TvdDXFInsert::ResolveBlock(TvdDXFConverter& Converter) {
  // Each resolution may resolve the references of the block it finds, and so on down a chain of
  // blocks each defined after the one inserting it. A damaged or hostile file can make that chain
  // deeper than the stack; beyond MaxResolveDepth the reference stays pending and a later GetBox
  // tries again from a shallower place.
  static thread_local int Depth = 0;
  if (Depth >= MaxResolveDepth) return;
  struct TDepth {
    TDepth() { ++Depth; }
    ~TDepth() { --Depth; }
  } Nested;
  // Cleared first: a block that inserts itself asks this reference for its box again while its own
  // box is computed, and then gets the stored box instead of another resolution.
  FConverter = nullptr;
  if (!FBlockName.empty()) {
    const std::string Name = FBlockName;
    FBlock = FindBlock(Converter, Name);
    // A section may ask for its box before a later section of the file defines the block (ENTITIES
    // before BLOCKS): the name is dropped only once the whole text is read.
    if (!FBlock && Converter.Reading()) {
      FConverter = &Converter;
      return;
    }
    FBlockName.clear();
  }
  if (FBlock) FBlock->FinishBox(Converter);
  Loaded(Converter);
}

void TvdDXFInsert::Loaded(TvdDXFConverter& /*Converter*/) {
  FCopyOffset = TPoint3F{};
  PlaceFirstCopy();
  FCopyBox = FBox;
  // The attributes are drawn where they lie, so they count for the box.
  if (!FAttribs.empty() && !(FColor < 0 || (FLayer && (FLayer->FFlags & 1))))
    for (const auto& A : FAttribs) {
      TBox3F Box = EmptyBox3F;
      A->GetBox(Box);
      if (IsValidBox(Box)) UnionBox(FBox, Box);
    }
  if (!IsArray() || !IsValidBox(FCopyBox)) return;
  // The axes turn with the reference and tilt with its extrusion, like its block.
  FColumnAxis = TPoint3F{1, 0, 0};
  FRowAxis = TPoint3F{0, 1, 0};
  if (FAngle != 0) {
    FColumnAxis = MakePoint3F(FCos, FSin, 0.0);
    FRowAxis = MakePoint3F(-FSin, FCos, 0.0);
  }
  if (IsExtruded(FExtrusion)) {
    OCSToWCS(FColumnAxis, FExtrusion);
    OCSToWCS(FRowAxis, FExtrusion);
  }
  // Each offset is linear in the column and the row: the four corner copies bound them all.
  for (const int C : {0, ArrayColumns() - 1})
    for (const int R : {0, ArrayRows() - 1}) {
      const TPoint3F D = CopyOffset(C, R);
      TBox3F Copy = FCopyBox;
      OffsetBox(Copy, D.X, D.Y, D.Z);
      UnionBox(FBox, Copy);
    }
}

int TvdDXFInsert::ArrayColumns() const {
  return FColumnSpacing != 0 ? std::clamp<std::int32_t>(FColumns, 1, 32767) : 1;
}

int TvdDXFInsert::ArrayRows() const {
  return FRowSpacing != 0 ? std::clamp<std::int32_t>(FRows, 1, 32767) : 1;
}

TPoint3F TvdDXFInsert::CopyOffset(int Column, int Row) const {
  const double C = double(Column) * FColumnSpacing;
  const double R = double(Row) * FRowSpacing;
  return TPoint3F{LimitedOffset(C * FColumnAxis.X + R * FRowAxis.X),
                  LimitedOffset(C * FColumnAxis.Y + R * FRowAxis.Y),
                  LimitedOffset(C * FColumnAxis.Z + R * FRowAxis.Z)};
}

void TvdDXFInsert::PlaceFirstCopy() {
  FBox = EmptyBox3F;
  // A block whose box is being computed right now encloses this reference: its box is not final.
  if (!FBlock || FBlock->Count() == 0 || FBlock->FPending > 0 || FBlock->FBusy) return;
  FConverter = nullptr;
  FBox = FBlock->FBox;
  if (IsHidden(FColor, FBox)) return;
  if (!IsValidBox(FBox)) return;
  TransformBox();
  const TPoint3F B = FBlock->FBasePoint;
  const TPoint3F S = FScale;
  const double DX = double(B.X) * S.X;
  const double DY = double(B.Y) * S.Y;
  const double DZ = double(B.Z) * S.Z;
  OffsetBox(FBox, -DX, -DY, -DZ);
  FPoint = MakePoint3F(FPoint.X - DX, FPoint.Y - DY, FPoint.Z - DZ);
}

void TvdDXFInsert::TransformBox() {
  if (IsExtruded(FExtrusion)) OCSToWCS(FPoint, FExtrusion);
  TBox3F Result = EmptyBox3F;
  for (const float X : {FBox.Left(), FBox.Right()})
    for (const float Y : {FBox.Top(), FBox.Bottom()})
      for (const float Z : {FBox.MinZ(), FBox.MaxZ()}) {
        TPoint3F P{X, Y, Z};
        TransformPoint(P);
        ExtendBox(Result, P);
      }
  FBox = Result;
}

void TvdDXFInsert::TransformPoint(TPoint3F& P) const {
  TransformThrough(this, P);
}

TvdDXFLayer* TvdDXFInsert::EffectiveLayer() const {
  return EffectiveLayerOf(this);
}

std::string TvdDXFInsert::GetAttribValue(const std::string& Tag) const {
  const TvdAttribAccess& Access = AttribAccess();
  if (Access.Tag && Access.Text)
    for (const auto& Attrib : FAttribs) {
      if (!Attrib || (Access.Class && !Attrib->Is(*Access.Class))) continue;
      const std::string* AttribTag = Access.Tag(*Attrib);
      if (AttribTag && *AttribTag == Tag) {
        const std::string* Text = Access.Text(*Attrib);
        return Text ? *Text : std::string();
      }
    }
  return Tag;
}

long double TvdDXFInsert::ScaleHeight(long double H) const {
  return ScaleHeightOf(this, H);
}

bool TvdDXFInsert::Nests(const TvdDXFBlock* Block) const {
  return NestsIn(this, Block);
}

void TransformPoint(const TvdPlacement& At, TPoint3F& P) {
  TransformThrough(&At, P);
}

TvdDXFLayer* EffectiveLayer(const TvdPlacement& At) {
  return EffectiveLayerOf(&At);
}

long double ScaleHeight(const TvdPlacement& At, long double H) {
  return ScaleHeightOf(&At, H);
}

bool Nests(const TvdPlacement& At, const TvdDXFBlock* Block) {
  return NestsIn(&At, Block);
}

// ---------------------------------------------------------------------------------------------
// TvdDXFDimension

VD_DEFINE_ENTITY_CLASS(TvdDXFDimension, TvdDXFInsert)

void TvdDXFDimension::ReadProperty(TvdDXFConverter& Converter) {
  // The clone insertion point (12/22/32) becomes the reference's point; the definition point is
  // moved out of the way.
  switch (Converter.FCode) {
    case 10:
      Converter.FCode = 18;
      break;
    case 12:
      Converter.FCode = 10;
      break;
    case 20:
      Converter.FCode = 28;
      break;
    case 22:
      Converter.FCode = 20;
      break;
    case 30:
      Converter.FCode = 36;
      break;
    case 32:
      Converter.FCode = 30;
      break;
    default:
      break;
  }
  switch (Converter.FCode) {
    case 2:
    case 8:
    case 10:
    case 20:
    case 30:
      TvdDXFInsert::ReadProperty(Converter);
      break;
    default:
      break;
  }
}

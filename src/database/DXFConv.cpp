// The entity framework: class records, the record-name registry, and the framework classes from the
// plain entity down to sections, blocks, vertices and pen lines.
#include "database/DXFConv.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/Insert.h"
#include "database/VDLines.h"
#include "database/Viewport.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

// ---------------------------------------------------------------------------------------------
// Class records and the factory registry

bool TvdEntityClass::InheritsFrom(const TvdEntityClass& Other) const {
  // The walk starts at this class itself, so every class inherits from itself; a class record with
  // no Parent ends the chain.
  for (const TvdEntityClass* C = this; C; C = C->Parent)
    if (C == &Other) return true;
  return false;
}

// A record name's position here is its registry slot; only names listed here can be registered or
// looked up, and the match is exact and case-sensitive.
const char* const EntityNames[EntityNameCount] = {
    "SEQEND", "VERTEX", "LINE", "SOLID", "CIRCLE", "ARC", "ELLIPSE", "DIMENSION", "LTYPE", "LAYER",
    "POLYLINE", "LWPOLYLINE", "SPLINE", "HATCH", "INSERT", "TEXT", "MTEXT", "ATTDEF", "VIEWPORT", "TABLE",
    "BLOCK", "VPORT", "3DFACE", "POINT", "ATTRIB", "SECTION", "ENDSEC", "ENDTAB", "ENDBLK", "EOF", "TRACE",
    "MINSERT",
    // Construction lines, annotations, multilines, meshes and tables, and what they refer to.
    "RAY", "XLINE", "LEADER", "MULTILEADER", "MLEADER", "MLINE", "MLINESTYLE", "MESH", "ACAD_TABLE",
    "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION", "DIMSTYLE", "STYLE"};

namespace {

struct TClassRegistry {
  const TvdEntityClass* Classes[EntityNameCount] = {};

  // A linear scan over the name list; -1 when the name is not listed.
  int IndexOf(std::string_view Name) const {
    for (int I = 0; I < EntityNameCount; ++I)
      if (Name == EntityNames[I]) return I;
    return -1;
  }
};

// Empty until RegisterEntityClasses() of the entities library fills it, all names in one place.
TClassRegistry& Registry() {
  // A function-local static is built on its first call, so a registration made while another
  // source's statics are initialised still finds the table constructed.
  static TClassRegistry Table;
  return Table;
}

// The release store in MarkEntityClassesRegistered pairs with the acquire load in
// EntityClassesRegistered: a thread that sees true also sees the registrations made before the
// mark.
std::atomic<bool>& Registered() {
  static std::atomic<bool> Done{false};
  return Done;
}

}  // namespace

// False for a null or unlisted name. Registering a name again replaces its class. Only the address
// of Cls is kept, so the record must outlive every lookup; the class records here are function
// statics.
bool RegisterEntityClass(const char* RecordName, const TvdEntityClass& Cls) {
  if (!RecordName) return false;
  TClassRegistry& R = Registry();
  const int I = R.IndexOf(RecordName);
  if (I < 0) return false;
  R.Classes[I] = &Cls;
  return true;
}

void MarkEntityClassesRegistered() {
  Registered().store(true, std::memory_order_release);
}

bool EntityClassesRegistered() {
  return Registered().load(std::memory_order_acquire);
}

// Returns none both for a name that is not listed and for a listed name whose class has not been
// registered yet.
const TvdEntityClass* FindEntityClass(const std::string& RecordName) {
  const TClassRegistry& R = Registry();
  const int I = R.IndexOf(RecordName);
  return I < 0 ? nullptr : R.Classes[I];
}

// One line set shared by every entity that finds no line type of its own (PrepareLines); it lives
// until the process ends.
TvdLines* DefaultLines() {
  static TvdLines Lines;
  return &Lines;
}

// ---------------------------------------------------------------------------------------------
// TvdDXFEntity

const TvdEntityClass& TvdDXFEntity::Class() {
  // No parent: this record ends every InheritsFrom chain, and its factory makes a plain entity.
  static const TvdEntityClass Record{"TvdDXFEntity", nullptr, []() -> std::unique_ptr<TvdDXFEntity> {
                                       return std::make_unique<TvdDXFEntity>();
                                     }};
  return Record;
}

const TvdEntityClass& TvdDXFEntity::ClassType() const {
  return Class();
}

TvdDXFEntity::~TvdDXFEntity() = default;

// The return value tells whether the entity is hidden (the group's GetBox returns true when its
// layer hides it); a plain entity has no extent and is not hidden.
bool TvdDXFEntity::GetBox(TBox3F& Box) {
  Box = EmptyBox3F;
  return false;
}

int TvdDXFEntity::Count() const {
  return 0;
}

TvdDXFEntity* TvdDXFEntity::GetEntity(int /*Index*/) const {
  return nullptr;
}

void TvdDXFEntity::Loaded(TvdDXFConverter& /*Converter*/) {}

// Code 8 names the entity's layer, looked up while the record is read. Descendants run this step
// first; tables, sections and blocks skip it.
void TvdDXFEntity::ReadProperty(TvdDXFConverter& Converter) {
  if (Converter.FCode == 8) FLayer = Converter.FindLayer(Converter.FValue);
}

void TvdDXFEntity::DoNotify() {
  if (FOnNotify) FOnNotify(this);
}

namespace {

// Blanks and control characters are cut from both ends.
std::string TrimControls(const std::string& S) {
  // The unsigned cast keeps bytes above 127 (code-page letters, UTF-8): as signed chars they would
  // compare below ' ' and be cut.
  std::size_t B = 0;
  std::size_t E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return S.substr(B, E - B);
}

}  // namespace

// The name comes from the record's own text when its span is known; a blank or missing name falls
// back to the class name, upper-cased with its first six characters dropped when it starts with
// TVD: "TvdDXFLine" gives "TVDDXFLINE", then "LINE".
std::string TvdDXFEntity::GetName() const {
  if (FTextStart && FTextEnd && FTextStart <= FTextEnd) {
    // The record's "0" line, then its name line.
    const char* Pos = FTextStart;
    std::string Line;
    ReadLine(Line, Pos, FTextEnd);
    ReadLine(Line, Pos, FTextEnd);
    std::string Name = TrimControls(Line);
    if (!Name.empty()) return Name;
  }
  std::string Name = UpperCaseAscii(ClassType().Name);
  if (Name.compare(0, 3, "TVD") == 0) Name.erase(0, 6);
  return Name;
}

// Refusing leaves Child untouched, so the caller still owns it.
bool TvdDXFEntity::AddEntity(std::unique_ptr<TvdDXFEntity>& /*Child*/) {
  return false;
}

void TvdDXFEntity::SetColor(TColor /*Color*/) {}

void TvdDXFEntity::SetLineWeight(int /*Hundredths*/) {}

void TvdDXFEntity::SetLineType(TvdDXFEntity* /*LineType*/) {}

// Hidden when the colour is negative or bit 1 of the layer's flags is set, which
// TvdDXFLayer::Loaded also sets for a layer read with a negative colour. Setting TopLeft.X above
// BottomRight.X marks the box empty; the other coordinates keep what they had.
bool TvdDXFEntity::IsHidden(TColor Color, TBox3F& Box) const {
  if (Color < 0 || (FLayer && (FLayer->FFlags & 1))) {
    Box.TopLeft.X = 1;
    Box.BottomRight.X = 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// End markers, pen entities, table records

VD_DEFINE_ENTITY_CLASS(TvdDXFSeqend, TvdDXFEntity)

VD_DEFINE_ENTITY_CLASS(TvdDXFPenEntity, TvdDXFEntity)

TvdDXFPenEntity::TvdDXFPenEntity() : FPen(std::make_unique<TPen>()) {
  // The pen starts with clNone until a layer (code 8) or a colour (code 62) assigns one.
  FPen->Color = clNone;
}

TvdDXFPenEntity::~TvdDXFPenEntity() = default;

// The base step runs first, so FLayer is found before the layer's pen is copied. Once the pen
// colour is negative, code 62 no longer changes it. For an entity, 62 = 256 keeps the colour taken
// from the layer and 62 = 1 gives ACIColor(1).
void TvdDXFPenEntity::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFEntity::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 8:
      Converter.AssignLayerPen(*FPen);
      break;
    case 62:
      // Table records (layers, line types) keep the plain index colour.
      if (FPen->Color >= 0)
        FPen->Color = Is(TvdDXFPenTableItem::Class())
                          ? Converter.ValueColor()
                          : TvdDXFConverter::EntityACIColor(Converter.ValueInt(), FPen->Color);
      break;
    default:
      break;
  }
}

// The same rule as code 62: a negative pen colour is kept.
void TvdDXFPenEntity::SetColor(TColor Color) {
  if (FPen->Color >= 0) FPen->Color = Color;
}

VD_DEFINE_ENTITY_CLASS(TvdDXFPenTableItem, TvdDXFPenEntity)

void TvdDXFPenTableItem::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPenEntity::ReadProperty(Converter);
  // The record's name is kept as read, without the case folding tables apply.
  if (Converter.FCode == 2) FName = Converter.FValue;
}

std::string TvdDXFPenTableItem::GetName() const {
  return FName.empty() ? TvdDXFEntity::GetName() : FName;
}

VD_DEFINE_ENTITY_CLASS(TvdDXFLineType, TvdDXFPenTableItem)

TvdDXFLineType::TvdDXFLineType() : FLines(std::make_unique<TvdLines>()) {}

TvdDXFLineType::~TvdDXFLineType() = default;

void TvdDXFLineType::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPenTableItem::ReadProperty(Converter);
  // Each code 49 appends one length to the pattern, in the order the file lists them.
  if (Converter.FCode == 49) FLines->AddTick(static_cast<float>(Converter.ValueFloat()));
}

VD_DEFINE_ENTITY_CLASS(TvdDXFLayer, TvdDXFPenTableItem)

void TvdDXFLayer::Loaded(TvdDXFConverter& /*Converter*/) {
  // A layer read with a negative colour is turned into a hidden layer: its displayable colour is
  // saved in FOffColor, the pen becomes black and flag bit 1 is set. Because the colour is no
  // longer negative afterwards, a second Loaded does nothing. Example: colour -3 saves
  // ACIColor(3).
  if (FPen->Color < 0) {
    FOffColor = EntityColor();
    FPen->Color = clBlack;
    FFlags |= 1;
  }
}

TColor TvdDXFLayer::EntityColor() const {
  // Widened before negation so that -Color cannot overflow; magnitudes above 255 are capped, so
  // -300 gives ACIColor(255).
  const long long Color = FPen->Color;
  if (Color < 0) return TvdDXFConverter::ACIColor(static_cast<int>(std::min(-Color, 255LL)));
  return FOffColor != clNone ? FOffColor : FPen->Color;
}

void TvdDXFLayer::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPenTableItem::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 6:
      // The line type is looked up by name while the layer is read, so it is found only if its
      // LTYPE record was read before.
      FLines = Converter.LineTypeLines(Converter.FValue);
      break;
    case 70:
      // Only the low byte of the flags is kept; bit 1 is the one IsHidden tests.
      FFlags = static_cast<std::uint8_t>(Converter.ValueInt() & 0xFF);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Containers

TvdDXFEntity* EntityAtIndex(const std::vector<std::unique_ptr<TvdDXFEntity>>& List, int Index) {
  // Negative and past-the-end indexes both raise ListIndexError instead of reading outside the
  // list.
  if (Index < 0 || Index >= static_cast<int>(List.size())) throw ListIndexError(Index);
  return List[static_cast<std::size_t>(Index)].get();
}

VD_DEFINE_ENTITY_CLASS(TvdDXFGroup, TvdDXFEntity)

bool TvdDXFGroup::GetBox(TBox3F& Box) {
  // Only the layer can hide a group.
  if (IsHidden(0, Box)) return true;
  // FBox is whatever Loaded last computed; children added afterwards are not in it until Loaded
  // runs again.
  Box = FBox;
  return false;
}

int TvdDXFGroup::Count() const {
  return static_cast<int>(FEntities.size());
}

TvdDXFEntity* TvdDXFGroup::GetEntity(int Index) const {
  return EntityAtIndex(FEntities, Index);
}

// Children without an entity are skipped; each child's box joins the union whatever its GetBox
// returns.
TBox3F TvdDXFGroup::ChildrenBox() {
  TBox3F Result = EmptyBox3F;
  // The virtual Count and GetEntity, so that descendants' own children are used.
  const int N = Count();
  for (int I = 0; I < N; ++I) {
    TvdDXFEntity* Child = GetEntity(I);
    if (!Child) continue;
    TBox3F B = EmptyBox3F;
    Child->GetBox(B);
    UnionBox(Result, B);
  }
  return Result;
}

void TvdDXFGroup::Loaded(TvdDXFConverter& /*Converter*/) {
  FBox = ChildrenBox();
}

VD_DEFINE_ENTITY_CLASS(TvdDXFTable, TvdDXFGroup)

TvdDXFTable::TvdDXFTable() {
  FHasChildren = true;
}

// Tells the converter, which set FSlotOwner, so no slot keeps pointing at a freed table.
TvdDXFTable::~TvdDXFTable() {
  if (FSlotOwner) FSlotOwner->SlotDestroyed(this);
}

bool TvdDXFTable::AddEntity(std::unique_ptr<TvdDXFEntity>& Child) {
  // SEQEND end markers are refused and stay with the caller, so a table holds only its records; a
  // block does the same.
  if (!Child || Child->Is(TvdDXFSeqend::Class())) return false;
  FEntities.push_back(std::move(Child));
  return true;
}

void TvdDXFTable::ReadProperty(TvdDXFConverter& Converter) {
  // Tables keep no layer: the base step does not run.
  if (Converter.FCode != 2) return;
  // Names are folded to upper case, so "ltype" also claims slot 3. A later table with the same
  // name takes the slot again.
  FName = UpperCaseAscii(Converter.FValue);
  if (FName == "LTYPE")
    Converter.SetSection(3, this);
  else if (FName == "LAYER")
    Converter.SetSection(4, this);
}

std::string TvdDXFTable::GetName() const {
  return FName.empty() ? TvdDXFEntity::GetName() : FName;
}

VD_DEFINE_ENTITY_CLASS(TvdDXFSection, TvdDXFTable)

void TvdDXFSection::ReadProperty(TvdDXFConverter& Converter) {
  // Only the first name counts; the table's step does not run.
  if (!FName.empty() || Converter.FCode != 2) return;
  // Because the table's step is skipped, a section named LTYPE or LAYER claims no table slot;
  // sections other than TABLES, BLOCKS and ENTITIES keep only their name.
  FName = UpperCaseAscii(Converter.FValue);
  int Index = -1;
  if (FName == "TABLES")
    Index = 0;
  else if (FName == "BLOCKS")
    Index = 1;
  else if (FName == "ENTITIES")
    Index = 2;
  if (Index < 0) return;
  Converter.ReplaceSection(Index, this);
}

VD_DEFINE_ENTITY_CLASS(TvdDXFBlock, TvdDXFGroup)

TvdDXFBlock::TvdDXFBlock() {
  FHasChildren = true;
}

bool TvdDXFBlock::AddEntity(std::unique_ptr<TvdDXFEntity>& Child) {
  if (!Child || Child->Is(TvdDXFSeqend::Class())) return false;
  FEntities.push_back(std::move(Child));
  return true;
}

namespace {

// Computes a block's box unless it is being computed already: a block that inserts itself,
// directly or through other blocks, would otherwise ask for its own box without end. Boxes that
// wait for other blocks nest one computation in another; a chain deeper than any real drawing's
// is left waiting (its block finishes on its own turn) instead of exhausting the stack.
constexpr int MaxNestedBoxes = 256;
// Per thread, so loads on different threads count their nesting separately.
thread_local int NestedBoxes = 0;

// Returns false without computing when the block's box is already being computed further up the
// stack or the nesting limit is reached. Mark's destructor clears the busy flag and the depth even
// if ChildrenBox throws.
bool ComputeBlockBox(TvdDXFBlock& Block) {
  if (Block.FBusy || NestedBoxes >= MaxNestedBoxes) return false;
  struct Mark {
    TvdDXFBlock& B;
    explicit Mark(TvdDXFBlock& Block) : B(Block) {
      B.FBusy = true;
      ++NestedBoxes;
    }
    ~Mark() {
      B.FBusy = false;
      --NestedBoxes;
    }
  } Busy(Block);
  Block.FBox = Block.ChildrenBox();
  return true;
}

}  // namespace

void TvdDXFBlock::Loaded(TvdDXFConverter& Converter) {
  // A finished block, or one whose box is being computed up the stack (a block inserting itself),
  // is skipped.
  if (FBoxReady || FBusy) return;
  if (FPending < 0) FPending = 0;
  // The references that became pending while the block was read.
  FPending = Converter.FPendingRefs - FPending;
  // If the computation is refused, FBoxReady stays false and a later Loaded tries again.
  if (FPending == 0 && ComputeBlockBox(*this)) FBoxReady = true;
}

void TvdDXFBlock::FinishBox(TvdDXFConverter& /*Converter*/) {
  // Only a block left waiting computes here; FPending drops to 0 once it succeeds, so a repeated
  // call does nothing, while a refused computation stays pending.
  if (FPending > 0 && ComputeBlockBox(*this)) FPending = 0;
}

void TvdDXFBlock::ReadProperty(TvdDXFConverter& Converter) {
  // A block keeps no layer: the base step does not run.
  if (FPending < 0) FPending = Converter.FPendingRefs;
  switch (Converter.FCode) {
    case 2:
      FName = Converter.FValue;
      break;
    case 10:
      FBasePoint.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 20:
      FBasePoint.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 30:
      FBasePoint.Z = static_cast<float>(Converter.ValueFloat());
      break;
    case 70:
      FFlags = static_cast<std::uint8_t>(Converter.ValueInt() & 0xFF);
      break;
    case 330:
      // The owner handle is kept as text, unparsed.
      FRecordHandle = Converter.FValue;
      break;
    default:
      break;
  }
}

std::string TvdDXFBlock::GetName() const {
  return FName.empty() ? TvdDXFEntity::GetName() : FName;
}

// ---------------------------------------------------------------------------------------------
// Vertices

VD_DEFINE_ENTITY_CLASS(TvdDXFCustomVertex, TvdDXFEntity)

bool TvdDXFCustomVertex::GetBox(TBox3F& Box) {
  // A vertex's box is its single point.
  Box.TopLeft = FPoint;
  Box.BottomRight = FPoint;
  return false;
}

void TvdDXFCustomVertex::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFEntity::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 10:
      FPoint.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 20:
      FPoint.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 30:
      // Unlike X and Y, Z goes through the converter's ReadZ.
      Converter.ReadZ(FPoint);
      break;
    default:
      break;
  }
}

VD_DEFINE_ENTITY_CLASS(TvdDXFVertex, TvdDXFCustomVertex)

void TvdDXFVertex::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFCustomVertex::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 40:
      FStartWidth = static_cast<float>(Converter.ValueFloat());
      break;
    case 41:
      FEndWidth = static_cast<float>(Converter.ValueFloat());
      break;
    case 42:
      FBulge = static_cast<float>(Converter.ValueFloat());
      break;
    case 70:
      // Only the low byte is kept; bits 64 and 128 decide below whether corner codes apply.
      FFlags = static_cast<std::uint8_t>(Converter.ValueInt() & 0xFF);
      break;
    case 71:
    case 72:
    case 73:
    case 74: {
      // Only a face record has corners; numbers beyond 16 bits name no vertex of the table.
      const std::int32_t V = Converter.ValueInt();
      // Corners apply only when bit 128 is set and bit 64 clear, so code 70 must come before codes
      // 71 to 74 or the corners are dropped. The corners reuse the bulge, width and Z fields: 71 =
      // 5 stores 5 in FBulge, and 72 = 40000 stores 0 in FStartWidth.
      if ((FFlags & 192) == 128)
        SetFaceCorner(Converter.FCode - 71, static_cast<std::int16_t>(V >= -32767 && V <= 32767 ? V : 0));
      break;
    }
    default:
      break;
  }
}

std::int16_t TvdDXFVertex::FaceCorner(int I) const {
  // Corner 0 reads the bulge, 1 the start width, 2 the end width, any other Z; the value is
  // truncated toward zero and anything beyond 16 bits reads as 0.
  const float V = I == 0 ? FBulge : I == 1 ? FStartWidth : I == 2 ? FEndWidth : FPoint.Z;
  return V >= -32767 && V <= 32767 ? static_cast<std::int16_t>(V) : 0;
}

void TvdDXFVertex::SetFaceCorner(int I, std::int16_t Corner) {
  (I == 0 ? FBulge : I == 1 ? FStartWidth : I == 2 ? FEndWidth : FPoint.Z) = Corner;
}

// ---------------------------------------------------------------------------------------------
// Pen lines

VD_DEFINE_ENTITY_CLASS(TvdDXFPenLine, TvdDXFPenEntity)

TvdDXFPenLine::TvdDXFPenLine() = default;

// Only the first point: a plain pen line has no other extent.
bool TvdDXFPenLine::GetBox(TBox3F& Box) {
  Box.TopLeft = FPoint1;
  Box.BottomRight = FPoint1;
  return false;
}

void TvdDXFPenLine::Loaded(TvdDXFConverter& /*Converter*/) {
  // The point is mapped from the object's coordinate system to world coordinates only when the
  // extrusion differs from the default.
  if (IsExtruded(FExtrusion)) OCSToWCS(FPoint1, FExtrusion);
}

void TvdDXFPenLine::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFPenEntity::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 6:
      FLines = Converter.LineTypeLines(Converter.FValue);
      break;
    case 10:
      FPoint1.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 20:
      FPoint1.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 30:
      Converter.ReadZ(FPoint1);
      break;
    case 39:
      FThickness = static_cast<float>(Converter.ValueFloat());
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
    case 370:
      // The value is divided by 100: 35 gives a weight of 0.35.
      FLineWeight = static_cast<float>(Converter.ValueInt() / 100.0);
      break;
    default:
      break;
  }
}

void TvdDXFPenLine::SetLineWeight(int Hundredths) {
  FLineWeight = static_cast<float>(Hundredths / 100.0);
}

// No line type gives the shared default; a line type gives its own pattern; any other entity
// leaves Current as it was.
TvdLines* LinesOfLineType(TvdDXFEntity* LineType, TvdLines* Current) {
  if (!LineType) return DefaultLines();
  if (auto* LT = EntityAs<TvdDXFLineType>(LineType)) return LT->FLines.get();
  return Current;
}

void TvdDXFPenLine::SetLineType(TvdDXFEntity* LineType) {
  FLines = LinesOfLineType(LineType, FLines);
}

void TvdDXFPenLine::InflateByLineWeight(TBox3F& Box) const {
  if (FLineWeight <= 0) return;
  // Half the weight goes on each side in X and Y; TopLeft.Y grows, so Y points up with TopLeft at
  // the top. Example: weight 0.5 moves each edge by 0.25. Z is untouched, and a weight of 0 or
  // less leaves the box.
  const double H = FLineWeight / 2.0;
  Box.TopLeft.X = static_cast<float>(Box.TopLeft.X - H);
  Box.TopLeft.Y = static_cast<float>(Box.TopLeft.Y + H);
  Box.BottomRight.X = static_cast<float>(Box.BottomRight.X + H);
  Box.BottomRight.Y = static_cast<float>(Box.BottomRight.Y - H);
}

void TvdDXFPenLine::PrepareLines() {
  // The pattern falls back from the entity's own to its layer's, then to the shared default.
  // Normalize works on that object itself, which a line type or the default shares with every
  // entity using it.
  if (!FLines && FLayer) FLines = FLayer->FLines;
  if (!FLines) FLines = DefaultLines();
  FLines->Normalize();
}

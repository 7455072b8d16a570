// The DWG writer: handles given out to every object first, then the table records, the standard
// objects, each block with its entities, the header variables and the class list, framed as R2000.
#include "dwgwriter/DwgWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

#include "dwgwriter/DwgBitWriter.h"

namespace {

using namespace dwgw;

// Object type numbers of the format.
enum : std::int32_t {
  // Each value is written as the first BS of a record by BeginObject or BeginEntity, so a reader
  // picks the record's field layout from this number.
  otText = 1,
  otAttrib = 2,
  otAttdef = 3,
  otBlock = 4,
  otEndBlk = 5,
  otSeqEnd = 6,
  otInsert = 7,
  otMInsert = 8,
  otVertex2D = 10,
  otVertex3D = 11,
  otVertexMesh = 12,
  otPolyline2D = 15,
  otPolyline3D = 16,
  otMesh = 30,
  otArc = 17,
  otCircle = 18,
  otLine = 19,
  otDimLinear = 21,
  otPoint = 27,
  otFace = 28,
  otSolid = 31,
  otTrace = 32,
  otViewport = 34,
  otEllipse = 35,
  otSpline = 36,
  otMText = 44,
  otDictionary = 42,
  otBlockControl = 48,
  otBlockHeader = 49,
  otLayerControl = 50,
  otLayer = 51,
  otStyleControl = 52,
  otStyle = 53,
  otLTypeControl = 56,
  otLType = 57,
  otViewControl = 60,
  otUcsControl = 62,
  otVPortControl = 64,
  otVPort = 65,
  otAppIdControl = 66,
  otAppId = 67,
  otDimStyleControl = 68,
  otDimStyle = 69,
  otVxControl = 70,
  otVx = 71,
  otMLineStyle = 73,
  otLwPolyline = 77,
  otHatch = 78,
  otXRecord = 79,
  // Classes of this file.
  otDictionaryWithDefault = 500,
  // Values 500 and up are resolved through the class section, so these three must equal the Number
  // fields of the TdwgClassRecord entries that Run puts into L.Classes.
  otPlaceholder = 501,
  otLayout = 502,
};

// Used as the start and end angle of the STANDARD multiline style in WriteObjects.
constexpr double HalfPi = std::numbers::pi / 2;

// The R2000 line weight index of a weight in hundredths of a millimetre; -1 by layer, -2 by block,
// -3 default.
std::uint8_t LineWeightIndex(std::int32_t Weight) {
  // Standard weights in ascending order; the index of an entry is the value written, so a weight
  // rounds up to the next standard one.
  static constexpr std::int32_t table[24] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                             53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  // The special codes sit above the 24 table indices: -1 gives 29, -2 gives 30, and any other
  // negative weight gives 31.
  if (Weight == -1) return 29;
  if (Weight == -2) return 30;
  if (Weight < 0) return 31;
  // First entry not below Weight: 22 skips 0 to 20 and stops at 25, returning index 7, while an
  // exact 25 also returns 7.
  for (std::uint8_t i = 0; i < 24; ++i)
    if (table[i] >= Weight) return i;
  // Any weight above 211 is clamped to the largest index.
  return 23;
}

// A DD against Default that any reader gets right, also one that keeps the previous value as a
// 32-bit float: the short codes are used only when the bytes they keep are the same in both.
void SafeDD(TdwgBitWriter& W, double Value, double Default) {
  // Bit patterns are compared rather than doubles, so -0.0 and 0.0 differ here, and n is the
  // default rounded through float.
  const auto v = std::bit_cast<std::uint64_t>(Value);
  const auto d = std::bit_cast<std::uint64_t>(Default);
  const auto n = std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(Default)));
  // Example: Value and Default both 0.1 have equal bits, but float(0.1) widened back differs in
  // its low bits, so code 0 is refused; the upper 32 bits 0x3FB99999 agree in all three, so code 1
  // is chosen.
  if (v == d && d == n)
    W.DDCode(0, Value);
  else if ((v >> 32) == (d >> 32) && (d >> 32) == (n >> 32))
    W.DDCode(1, Value);
  else if ((v >> 48) == (d >> 48) && (d >> 48) == (n >> 48))
    W.DDCode(2, Value);
  else
    W.DDCode(3, Value);
}

// One record being written: the data stream, then (after EndData) the handle stream.
struct Record {
  // The record's single stream: data fields first, then the handle stream after EndData.
  TdwgBitWriter W;
  // Bit position of the RL placeholder that EndData overwrites with the data stream's end.
  std::size_t SizeAt = 0;
  // Key under which Store files the finished bytes in L.Objects.
  std::uint32_t Handle = 0;
};

// One entity of a block with every handle it needs, allocated before any record is written so that
// links can point forward.
struct Slot {
  const Entity* E = nullptr;
  std::uint32_t Handle = 0;
  // Filled only for inserts with attributes, polylines and meshes, one handle per attribute or
  // point, in order.
  std::vector<std::uint32_t> Subs;  // attributes or vertices
  // 0 when the entity has no sequence; otherwise the handle of the SEQEND that closes Subs.
  std::uint32_t SeqEnd = 0;
};

// Per-block state gathered by Allocate and read by WriteTables, WriteObjects and WriteBlock.
struct BlockInfo {
  std::string Name;
  Vec3 Base;
  bool Anonymous = false;
  bool HasAttdefs = false;
  // Exactly one of these is set for the two space blocks; both stay false for the drawing's own
  // blocks.
  bool Paper = false, Model = false;
  // Points into the Drawing, so the Drawing must outlive the writer.
  const std::vector<Entity>* Entities = nullptr;
  // Layout is set only for the model and paper blocks; the others keep 0.
  std::uint32_t Header = 0, BlockEnt = 0, EndBlk = 0, Layout = 0;
  std::vector<Slot> Slots;
};

// A one-shot writer: Run allocates every handle first, then writes all records into L, and finally
// moves L out.
class TWriter {
 public:
  explicit TWriter(const Drawing& D) : D(D) {}
  TdwgFileLayout Run();

 private:
  const Drawing& D;
  TdwgFileLayout L;
  // Starts at 1 because handle 0 is written wherever a reference is empty; after Allocate it is
  // one above the highest handle in use.
  std::uint32_t FNext = 1;
  std::uint32_t Alloc() { return FNext++; }

  std::uint32_t hBlockCtl = 0, hLayerCtl = 0, hStyleCtl = 0, hLTypeCtl = 0, hViewCtl = 0, hUcsCtl = 0,
                hVPortCtl = 0, hAppIdCtl = 0, hDimStyleCtl = 0, hVxCtl = 0;
  std::uint32_t hNamed = 0, hGroups = 0, hMLines = 0, hLayouts = 0, hPlotSettings = 0, hPlotStyles = 0,
                hNormal = 0, hMLineStd = 0;
  std::uint32_t hByLayer = 0, hByBlock = 0, hContinuous = 0, hStandard = 0, hDimStandard = 0, hAcad = 0,
                hActive = 0, hVx = 0;
  // Name to handle maps used to resolve the names an entity or table record refers to.
  std::map<std::string, std::uint32_t> FLTypes, FLayers, FStyles, FBlocks;
  // Indices 0 and 1 are relied on elsewhere as the model and paper spaces.
  std::vector<BlockInfo> FBlockInfos;  // model, paper, then the drawing's blocks
  // Handle of the first Viewport entity met in block order, or 0 when there is none; it also
  // decides whether hVx exists.
  std::uint32_t FFirstViewport = 0;
  std::uint32_t hRecords = 0;
  // Parallel to D.Records; filled only when D.RecordsName is non-empty.
  std::vector<std::uint32_t> FRecordHandles;

  // Throws std::invalid_argument for a name not in FLTypes, which aborts the whole Run.
  std::uint32_t LTypeHandle(const std::string& Name) const {
    auto it = FLTypes.find(Name);
    if (it == FLTypes.end()) throw std::invalid_argument("no line type " + Name);
    return it->second;
  }
  // Same as LTypeHandle for any map; What names the kind of table in the exception text.
  std::uint32_t Lookup(const std::map<std::string, std::uint32_t>& M, const std::string& Name,
                       const char* What) const {
    auto it = M.find(Name);
    if (it == M.end()) throw std::invalid_argument(std::string("no ") + What + " " + Name);
    return it->second;
  }

  void Allocate();
  void AllocateBlock(BlockInfo& B);

  // Records.
  Record BeginObject(std::int32_t Type, std::uint32_t Handle);
  Record BeginEntity(std::int32_t Type, std::uint32_t Handle, const Props& P, std::uint8_t Mode, bool Links);
  // BitSize counts everything written so far, type and placeholder included, so this must run
  // after the last data field and before the first handle.
  static void EndData(Record& R) { R.W.PatchRL(R.SizeAt, static_cast<std::uint32_t>(R.W.BitSize())); }
  // Owner is written as a soft pointer; control objects pass 0.
  void ObjectHandles(Record& R, std::uint32_t Owner) {
    // Control objects reach this with Owner 0, giving an empty owner reference.
    R.W.H(4, Owner);
    R.W.H(3, 0);  // no extension dictionary
  }
  // The common entity handles: owner when Mode is 0, links, layer and line type.
  void EntityHandles(Record& R, const Props& P, std::uint8_t Mode, std::uint32_t Owner, bool Links,
                     std::uint32_t Prev, std::uint32_t Next);
  // Keyed by handle, so storing a second record under the same handle replaces the first.
  void Store(Record& R) { L.Objects[R.Handle] = R.W.Data(); }

  // The fields every table record carries after its name; all are written as zero, meaning a
  // local, non-referenced entry.
  void TableEntry(TdwgBitWriter& W, const std::string& Name) {
    W.TV(Name);
    W.B(0);   // 64-flag
    W.BS(0);  // external reference index
    W.B(0);   // externally dependent
  }
  void Control(std::int32_t Type, std::uint32_t Handle, const std::vector<std::uint32_t>& Entries,
               const std::vector<std::uint32_t>& Extra = {});
  void Dictionary(std::uint32_t Handle, std::uint32_t Owner,
                  const std::vector<std::pair<std::string, std::uint32_t>>& Items, bool HardOwner,
                  std::uint32_t Default = 0);

  void WriteTables();
  void WriteObjects();
  void WriteBlock(const BlockInfo& B);
  void WriteEntity(const Slot& S, std::uint8_t Mode, std::uint32_t Owner, std::uint32_t Prev,
                   std::uint32_t Next);
  void WriteTextData(TdwgBitWriter& W, const Text& T);
  std::string HeaderVariables();
};

// The field order is fixed: type, size placeholder, own handle, extended data, reactor count;
// subclasses append their data after this.
Record TWriter::BeginObject(std::int32_t Type, std::uint32_t Handle) {
  Record r;
  r.Handle = Handle;
  r.W.BS(Type);
  // Remembers where the RL goes so EndData can patch it once the data length is known.
  r.SizeAt = r.W.BitSize();
  r.W.RL(0);
  r.W.H(0, Handle);
  r.W.BS(0);  // no extended data
  r.W.BL(0);  // no reactors
  return r;
}

// Mode is the entity mode: WriteBlock passes 2 for model space, 1 for paper space and 0 for other
// blocks, and sub-entities always get 0, which makes EntityHandles write an explicit owner.
Record TWriter::BeginEntity(std::int32_t Type, std::uint32_t Handle, const Props& P, std::uint8_t Mode,
                            bool Links) {
  Record r;
  r.Handle = Handle;
  r.W.BS(Type);
  r.SizeAt = r.W.BitSize();
  r.W.RL(0);
  r.W.H(0, Handle);
  r.W.BS(0);  // no extended data
  r.W.B(0);   // no graphic image
  r.W.BB(Mode);
  r.W.BL(0);      // no reactors
  // Every call site passes Links as true, so the bit is 0 and previous and next entity handles
  // follow in the handle stream.
  r.W.B(!Links);  // links follow as handles
  r.W.CMC(P.Color);
  r.W.BD(1.0);  // line type scale
  // 0 means by layer (empty name), 1 BYBLOCK, 2 CONTINUOUS, and 3 a named type whose handle
  // EntityHandles must append; the two functions must agree on these names.
  std::uint8_t lt = 3;
  if (P.LineType.empty())
    lt = 0;
  else if (P.LineType == "BYBLOCK")
    lt = 1;
  else if (P.LineType == "CONTINUOUS")
    lt = 2;
  r.W.BB(lt);
  r.W.BB(0);  // plot style by layer
  r.W.BS(0);  // visible
  // The R2000 index from LineWeightIndex, stored in one byte.
  r.W.RC(LineWeightIndex(P.LineWeight));
  return r;
}

void TWriter::EntityHandles(Record& R, const Props& P, std::uint8_t Mode, std::uint32_t Owner, bool Links,
                            std::uint32_t Prev, std::uint32_t Next) {
  // Only block entities and sub-entities name their owner; for model and paper space the mode
  // implies it.
  if (Mode == 0) R.W.H(4, Owner);
  R.W.H(3, 0);  // no extension dictionary
  // Prev and Next are 0 at the ends of a chain, giving empty references.
  if (Links) {
    R.W.H(4, Prev);
    R.W.H(4, Next);
  }
  // Throws if the entity's layer is not in FLayers.
  R.W.H(5, Lookup(FLayers, P.Layer, "layer"));
  // Mirrors the line type code chosen in BeginEntity: a handle follows only for code 3.
  if (!P.LineType.empty() && P.LineType != "BYBLOCK" && P.LineType != "CONTINUOUS")
    R.W.H(5, LTypeHandle(P.LineType));
}

// Entries are counted in the data stream and written as soft owners; Extra handles follow as hard
// owners and are not counted, which is how the space blocks and BYBLOCK and BYLAYER line types are
// attached.
void TWriter::Control(std::int32_t Type, std::uint32_t Handle, const std::vector<std::uint32_t>& Entries,
                      const std::vector<std::uint32_t>& Extra) {
  Record r = BeginObject(Type, Handle);
  r.W.BS(static_cast<std::int32_t>(Entries.size()));
  // The dimension style control alone carries one more byte in its data.
  if (Type == otDimStyleControl) r.W.RC(0);  // no further handles
  EndData(r);
  ObjectHandles(r, 0);
  for (std::uint32_t h : Entries) r.W.H(2, h);
  for (std::uint32_t h : Extra) r.W.H(3, h);
  Store(r);
}

// Names go into the data stream and handles into the handle stream in the same order, so Items
// pairs stay aligned.
void TWriter::Dictionary(std::uint32_t Handle, std::uint32_t Owner,
                         const std::vector<std::pair<std::string, std::uint32_t>>& Items, bool HardOwner,
                         std::uint32_t Default) {
  // A non-zero Default switches the record to the custom class 500 and appends the default entry's
  // handle at the end.
  Record r = BeginObject(Default ? otDictionaryWithDefault : otDictionary, Handle);
  r.W.BL(static_cast<std::int32_t>(Items.size()));
  r.W.BS(1);  // cloning: keep existing
  // Run's records dictionary passes true, so it hard-owns its entries; every other dictionary
  // passes false.
  r.W.RC(HardOwner ? 1 : 0);
  for (const auto& item : Items) r.W.TV(item.first);
  EndData(r);
  ObjectHandles(r, Owner);
  for (const auto& item : Items) r.W.H(2, item.second);
  if (Default) r.W.H(5, Default);
  Store(r);
}

void TWriter::AllocateBlock(BlockInfo& B) {
  B.Header = Alloc();
  B.BlockEnt = Alloc();
  for (const Entity& e : *B.Entities) {
    Slot s;
    s.E = &e;
    s.Handle = Alloc();
    // An insert without attributes gets neither sub-handles nor a SEQEND.
    if (const auto* insert = std::get_if<Insert>(&e); insert && !insert->Attribs.empty()) {
      for (std::size_t i = 0; i < insert->Attribs.size(); ++i) s.Subs.push_back(Alloc());
      s.SeqEnd = Alloc();
    } else if (const auto* poly = std::get_if<Polyline>(&e)) {
      for (std::size_t i = 0; i < poly->Points.size(); ++i) s.Subs.push_back(Alloc());
      s.SeqEnd = Alloc();
    } else if (const auto* mesh = std::get_if<Mesh>(&e)) {
      for (std::size_t i = 0; i < mesh->Points.size(); ++i) s.Subs.push_back(Alloc());
      s.SeqEnd = Alloc();
    }
    if (std::holds_alternative<Attdef>(e)) B.HasAttdefs = true;
    // Only the first viewport across model space, paper space and then the blocks is kept.
    if (std::holds_alternative<Viewport>(e) && !FFirstViewport) FFirstViewport = s.Handle;
    B.Slots.push_back(std::move(s));
  }
  B.EndBlk = Alloc();
}

// Allocation order fixes every handle number: starting from 1, the ten controls get 1 to 10 in the
// order the second header lists them, and hContinuous gets 21.
void TWriter::Allocate() {
  hBlockCtl = Alloc();
  hLayerCtl = Alloc();
  hStyleCtl = Alloc();
  hLTypeCtl = Alloc();
  hViewCtl = Alloc();
  hUcsCtl = Alloc();
  hVPortCtl = Alloc();
  hAppIdCtl = Alloc();
  hDimStyleCtl = Alloc();
  hVxCtl = Alloc();
  hNamed = Alloc();
  hGroups = Alloc();
  hMLines = Alloc();
  hMLineStd = Alloc();
  hLayouts = Alloc();
  hPlotSettings = Alloc();
  hPlotStyles = Alloc();
  hNormal = Alloc();
  hByLayer = Alloc();
  hByBlock = Alloc();
  hContinuous = Alloc();
  // The three built-in line types get their handles before the drawing's own types are allocated.
  FLTypes["BYLAYER"] = hByLayer;
  FLTypes["BYBLOCK"] = hByBlock;
  FLTypes["CONTINUOUS"] = hContinuous;
  for (const LineType& lt : D.LineTypes) FLTypes[lt.Name] = Alloc();
  // Layer 0 always exists and takes the first layer handle.
  FLayers["0"] = Alloc();
  for (const Layer& l : D.Layers) FLayers[l.Name] = Alloc();
  hStandard = Alloc();
  FStyles["STANDARD"] = hStandard;
  for (const TextStyle& s : D.Styles) FStyles[s.Name] = Alloc();
  hDimStandard = Alloc();
  hAcad = Alloc();
  hActive = Alloc();

  BlockInfo model;
  model.Name = "*MODEL_SPACE";
  model.Model = true;
  model.Entities = &D.Model;
  BlockInfo paper;
  paper.Name = "*PAPER_SPACE";
  paper.Paper = true;
  paper.Entities = &D.Paper;
  // The space blocks are put first so the rest of the writer can reach them at indices 0 and 1.
  FBlockInfos.push_back(std::move(model));
  FBlockInfos.push_back(std::move(paper));
  for (const Block& b : D.Blocks) {
    BlockInfo info;
    info.Name = b.Name;
    info.Base = b.Base;
    info.Anonymous = b.Anonymous;
    info.Entities = &b.Entities;
    FBlockInfos.push_back(std::move(info));
  }
  for (BlockInfo& b : FBlockInfos) {
    AllocateBlock(b);
    // Space blocks are entered under their star names too, so inserts and dimensions can name
    // them.
    FBlocks[b.Name] = b.Header;
  }
  // Allocated after all block contents; WriteTables writes b.Layout into every block header, so
  // these two must exist before it runs.
  FBlockInfos[0].Layout = Alloc();
  FBlockInfos[1].Layout = Alloc();
  // The viewport entity record and its handle exist only when some Viewport entity was found.
  if (FFirstViewport) hVx = Alloc();
  // An empty RecordsName means no records dictionary at all, while a non-empty name with no
  // records still gives an empty dictionary.
  if (!D.RecordsName.empty()) {
    hRecords = Alloc();
    for (std::size_t i = 0; i < D.Records.size(); ++i) FRecordHandles.push_back(Alloc());
  }
}

// Writes each symbol table: its control object first, then one record per entry, each owned by
// that control.
void TWriter::WriteTables() {
  // Block records.
  {
    std::vector<std::uint32_t> entries;
    // Only the drawing's blocks are counted entries; the two spaces are passed as extra hard-owned
    // handles.
    for (std::size_t i = 2; i < FBlockInfos.size(); ++i) entries.push_back(FBlockInfos[i].Header);
    Control(otBlockControl, hBlockCtl, entries, {FBlockInfos[0].Header, FBlockInfos[1].Header});
    for (const BlockInfo& b : FBlockInfos) {
      Record r = BeginObject(otBlockHeader, b.Header);
      TableEntry(r.W, b.Name);
      r.W.B(b.Anonymous);
      r.W.B(b.HasAttdefs);
      r.W.B(0);  // not an external reference
      r.W.B(0);  // not overlaid
      r.W.B(0);  // loaded (of a reference)
      r.W.BD3(b.Base.X, b.Base.Y, b.Base.Z);
      r.W.TV("");  // reference path
      r.W.RC(0);   // no insert handles follow
      r.W.TV("");  // description
      r.W.BL(0);   // no preview
      EndData(r);
      ObjectHandles(r, hBlockCtl);
      r.W.H(5, 0);  // reference block
      r.W.H(3, b.BlockEnt);
      // First and last entity of the block, or 0 for an empty block.
      r.W.H(4, b.Slots.empty() ? 0 : b.Slots.front().Handle);
      r.W.H(4, b.Slots.empty() ? 0 : b.Slots.back().Handle);
      r.W.H(3, b.EndBlk);
      r.W.H(5, b.Layout);
      Store(r);
    }
  }
  // Layers.
  {
    std::vector<std::uint32_t> entries;
    entries.push_back(FLayers["0"]);
    for (const Layer& l : D.Layers) entries.push_back(FLayers[l.Name]);
    Control(otLayerControl, hLayerCtl, entries);
    // The built-in layer 0 is written first, matching its position at the head of the control's
    // entry list.
    std::vector<Layer> all{Layer{"0", 7, "CONTINUOUS"}};
    all.insert(all.end(), D.Layers.begin(), D.Layers.end());
    for (const Layer& l : all) {
      Record r = BeginObject(otLayer, FLayers[l.Name]);
      TableEntry(r.W, l.Name);
      // Frozen is 1, off 2, locked 8, 16 is always set, and the weight index goes in from bit 5.
      // Example: a locked layer of weight 35 (index 9) gives 8 + 16 + 288 = 312.
      const std::int32_t flags = (l.Frozen ? 1 : 0) | (l.Off ? 2 : 0) | (l.Locked ? 8 : 0) | 16 |
                                 (LineWeightIndex(l.LineWeight) << 5);
      r.W.BS(flags);
      r.W.CMC(std::abs(l.Color));  // an R2000 layer is off by its flag, not by a negative colour
      EndData(r);
      ObjectHandles(r, hLayerCtl);
      r.W.H(5, 0);  // reference block
      r.W.H(5, hNormal);
      // Throws if a layer names a line type that was never allocated.
      r.W.H(5, LTypeHandle(l.LineType));
      Store(r);
    }
  }
  // Text styles.
  {
    // STANDARD is written first with the font and width shown, ahead of the drawing's styles.
    std::vector<TextStyle> all{TextStyle{"STANDARD", "txt", 1}};
    all.insert(all.end(), D.Styles.begin(), D.Styles.end());
    std::vector<std::uint32_t> entries;
    for (const TextStyle& s : all) entries.push_back(FStyles[s.Name]);
    Control(otStyleControl, hStyleCtl, entries);
    for (const TextStyle& s : all) {
      Record r = BeginObject(otStyle, FStyles[s.Name]);
      TableEntry(r.W, s.Name);
      r.W.B(0);   // not a shape file
      r.W.B(0);   // not vertical
      r.W.BD(0);  // no fixed height
      r.W.BD(s.WidthFactor);
      r.W.BD(0);    // oblique angle
      r.W.RC(0);    // generation
      r.W.BD(2.5);  // last height used
      r.W.TV(s.Font);
      r.W.TV("");
      EndData(r);
      ObjectHandles(r, hStyleCtl);
      r.W.H(5, 0);
      Store(r);
    }
  }
  // Line types.
  {
    std::vector<LineType> all{LineType{"BYBLOCK", "", {}}, LineType{"BYLAYER", "", {}},
                              LineType{"CONTINUOUS", "Solid line", {}}};
    all.insert(all.end(), D.LineTypes.begin(), D.LineTypes.end());
    std::vector<std::uint32_t> entries{hContinuous};
    for (const LineType& lt : D.LineTypes) entries.push_back(FLTypes[lt.Name]);
    Control(otLTypeControl, hLTypeCtl, entries, {hByBlock, hByLayer});
    for (const LineType& lt : all) {
      Record r = BeginObject(otLType, FLTypes[lt.Name]);
      TableEntry(r.W, lt.Name);
      r.W.TV(lt.Description);
      // The pattern length is the sum of the absolute dash lengths, so dashes 5 and -2.5 give 7.5.
      double length = 0;
      for (double d : lt.Dashes) length += std::fabs(d);
      r.W.BD(length);
      r.W.RC('A');
      // The dash count is stored in one byte.
      r.W.RC(static_cast<std::uint8_t>(lt.Dashes.size()));
      for (double d : lt.Dashes) {
        r.W.BD(d);
        r.W.BS(0);  // no shape
        r.W.RD2(0, 0);
        r.W.BD(1.0);
        r.W.BD(0.0);
        r.W.BS(0);
      }
      r.W.Bytes(std::string(256, '\0'));  // the text area of complex line types, unused
      EndData(r);
      ObjectHandles(r, hLTypeCtl);
      r.W.H(5, 0);
      // One empty handle per dash keeps the handle stream aligned with the dash count in the data.
      for (std::size_t i = 0; i < lt.Dashes.size(); ++i) r.W.H(5, 0);  // no shape style
      Store(r);
    }
  }
  Control(otViewControl, hViewCtl, {});
  Control(otUcsControl, hUcsCtl, {});
  // The *ACTIVE viewport record, showing the extents.
  {
    Control(otVPortControl, hVPortCtl, {hActive});
    Record r = BeginObject(otVPort, hActive);
    TableEntry(r.W, "*ACTIVE");
    // Each extent is at least 1, so an empty or degenerate drawing still gets a usable view.
    const double w = std::max(D.ExtMax.X - D.ExtMin.X, 1.0), h = std::max(D.ExtMax.Y - D.ExtMin.Y, 1.0);
    // Keeps a 3:2 view with 5% margin. Example: extents 300 by 100 give w/1.5 = 200, height 210,
    // width 315, centred at the middle of the extents.
    const double height = std::max(h, w / 1.5) * 1.05;
    r.W.BD(height);
    r.W.BD(height * 1.5);
    r.W.RD2((D.ExtMin.X + D.ExtMax.X) / 2, (D.ExtMin.Y + D.ExtMax.Y) / 2);
    r.W.BD3(0, 0, 0);  // target
    r.W.BD3(0, 0, 1);  // direction
    r.W.BD(0);         // twist
    r.W.BD(50);        // lens length
    r.W.BD(0);
    r.W.BD(0);
    r.W.Bits(0, 4);  // view mode
    r.W.RC(0);       // render mode
    r.W.RD2(0, 0);
    r.W.RD2(1, 1);
    r.W.B(0);     // UCS follow
    r.W.BS(100);  // circle zoom
    r.W.B(1);     // fast zoom
    r.W.BB(3);    // UCS icon on, at origin
    r.W.B(0);     // grid
    r.W.RD2(10, 10);
    r.W.B(0);  // snap
    r.W.B(0);
    r.W.BS(0);
    r.W.BD(0);
    r.W.RD2(0, 0);
    r.W.RD2(10, 10);
    r.W.B(0);
    r.W.B(1);
    r.W.BD3(0, 0, 0);
    r.W.BD3(1, 0, 0);
    r.W.BD3(0, 1, 0);
    r.W.BD(0);
    r.W.BS(0);
    EndData(r);
    ObjectHandles(r, hVPortCtl);
    r.W.H(5, 0);
    r.W.H(5, 0);  // named UCS
    r.W.H(5, 0);  // base UCS
    Store(r);
  }
  {
    Control(otAppIdControl, hAppIdCtl, {hAcad});
    Record r = BeginObject(otAppId, hAcad);
    TableEntry(r.W, "ACAD");
    r.W.RC(0);
    EndData(r);
    ObjectHandles(r, hAppIdCtl);
    r.W.H(5, 0);
    Store(r);
  }
  // The STANDARD dimension style.
  {
    Control(otDimStyleControl, hDimStyleCtl, {hDimStandard});
    Record r = BeginObject(otDimStyle, hDimStandard);
    TableEntry(r.W, "STANDARD");
    r.W.TV("");                                                                    // DIMPOST
    r.W.TV("");                                                                    // DIMAPOST
    // These dimension values mirror the header variables written in HeaderVariables; a change to
    // one should be repeated in the other.
    for (double v : {1.0, 2.5, 0.625, 3.75, 1.25, 0.0, 0.0, 0.0, 0.0}) r.W.BD(v);  // DIMSCALE .. DIMTM
    // Only the third and fourth flags are set, the ones the header comment names DIMTIH and
    // DIMTOH.
    for (int i = 0; i < 6; ++i) r.W.B(i == 2 || i == 3);                           // DIMTOL .. DIMSE2
    r.W.BS(1);                                                                     // DIMTAD
    r.W.BS(8);                                                                     // DIMZIN
    r.W.BS(0);                                                                     // DIMAZIN
    for (double v : {2.5, 2.5, 0.0, 25.4, 1.0, 0.0, 1.0, 0.625, 0.0}) r.W.BD(v);   // DIMTXT .. DIMALTRND
    r.W.B(0);                                                                      // DIMALT
    r.W.BS(2);                                                                     // DIMALTD
    r.W.B(1);                                                                      // DIMTOFL
    r.W.B(0);                                                                      // DIMSAH
    r.W.B(0);                                                                      // DIMTIX
    r.W.B(0);                                                                      // DIMSOXD
    r.W.CMC(0);
    r.W.CMC(0);
    r.W.CMC(0);
    for (int v : {0, 2, 2, 2, 2, 0, 0, 2, 46, 0, 0}) r.W.BS(v);  // DIMADEC .. DIMJUST
    r.W.B(0);
    r.W.B(0);
    for (int v : {0, 8, 0, 0}) r.W.BS(v);  // DIMTOLJ .. DIMALTTZ
    r.W.B(0);                              // DIMUPT
    r.W.BS(3);                             // DIMATFIT
    r.W.BS(-2);                            // DIMLWD by block
    r.W.BS(-2);                            // DIMLWE
    r.W.B(0);
    EndData(r);
    ObjectHandles(r, hDimStyleCtl);
    r.W.H(5, 0);
    r.W.H(5, hStandard);  // DIMTXSTY
    for (int i = 0; i < 4; ++i) r.W.H(5, 0);
    Store(r);
  }
  // The viewport entity records (one per paper-space viewport drawn here).
  {
    // The control is always written; it has its one entry only when a Viewport entity exists.
    Control(otVxControl, hVxCtl, hVx ? std::vector<std::uint32_t>{hVx} : std::vector<std::uint32_t>{});
    if (hVx) {
      Record r = BeginObject(otVx, hVx);
      TableEntry(r.W, "*ACTIVE");
      r.W.B(1);
      EndData(r);
      ObjectHandles(r, hVxCtl);
      r.W.H(5, 0);
      // Links the record to the first viewport entity found by AllocateBlock.
      r.W.H(4, FFirstViewport);
      r.W.H(5, 0);
      Store(r);
    }
  }
}

// Writes the non-graphical objects: the named object dictionary and its sub-dictionaries, the
// optional records, the default plot style, the STANDARD multiline style and the two layouts.
void TWriter::WriteObjects() {
  std::vector<std::pair<std::string, std::uint32_t>> named{{"ACAD_GROUP", hGroups},
                                                           {"ACAD_LAYOUT", hLayouts},
                                                           {"ACAD_MLINESTYLE", hMLines},
                                                           {"ACAD_PLOTSETTINGS", hPlotSettings},
                                                           {"ACAD_PLOTSTYLENAME", hPlotStyles}};
  // The records dictionary is listed in the named object dictionary under the drawing's own name.
  if (hRecords) named.emplace_back(D.RecordsName, hRecords);
  Dictionary(hNamed, 0, named, false);
  if (hRecords) {
    std::vector<std::pair<std::string, std::uint32_t>> items;
    for (std::size_t i = 0; i < D.Records.size(); ++i)
      items.emplace_back(D.Records[i].Name, FRecordHandles[i]);
    // Owned by the named object dictionary and hard-owning its records.
    Dictionary(hRecords, hNamed, items, true);
    for (std::size_t i = 0; i < D.Records.size(); ++i) {
      // The values as the format keeps them: RS group code, then a string (RS length, RC code
      // page, bytes), an RD, an RS or an RL by the code's range.
      TdwgBitWriter data;
      // Each value is encoded as the comment above describes, with strings tagged 29, the same
      // code page Run sets for the file.
      for (const XValue& v : D.Records[i].Values) {
        data.RS(v.Code);
        if (const auto* text = std::get_if<std::string>(&v.Value)) {
          data.RS(static_cast<std::int32_t>(text->size()));
          data.RC(29);
          data.Bytes(*text);
        } else if (const auto* real = std::get_if<double>(&v.Value)) {
          data.RD(*real);
        } else if (v.Code >= 90 && v.Code <= 99) {
          data.RL(std::get<std::int32_t>(v.Value));
        } else {
          data.RS(std::get<std::int32_t>(v.Value));
        }
      }
      Record r = BeginObject(otXRecord, FRecordHandles[i]);
      // The byte length of the encoded values comes first so a reader can skip them as one block.
      r.W.BL(static_cast<std::int32_t>(data.Data().size()));
      r.W.Bytes(data.Data());
      r.W.BS(1);  // cloning: keep existing
      EndData(r);
      ObjectHandles(r, hRecords);
      Store(r);
    }
  }
  Dictionary(hGroups, hNamed, {}, false);
  Dictionary(hMLines, hNamed, {{"STANDARD", hMLineStd}}, false);
  // Ties the two layout objects to their names, paper first.
  Dictionary(hLayouts, hNamed, {{"Layout1", FBlockInfos[1].Layout}, {"Model", FBlockInfos[0].Layout}}, false);
  Dictionary(hPlotSettings, hNamed, {}, false);
  // The only dictionary with a default, so it is written as class 500 and its default is the
  // Normal placeholder.
  Dictionary(hPlotStyles, hNamed, {{"Normal", hNormal}}, false, hNormal);
  {
    // The Normal plot style object has no data of its own; only its owner link is written.
    Record r = BeginObject(otPlaceholder, hNormal);
    EndData(r);
    ObjectHandles(r, hPlotStyles);
    Store(r);
  }
  {
    Record r = BeginObject(otMLineStyle, hMLineStd);
    r.W.TV("STANDARD");
    r.W.TV("");
    r.W.BS(0);
    r.W.CMC(256);
    r.W.BD(HalfPi);
    r.W.BD(HalfPi);
    r.W.RC(2);
    // Two elements, half a unit on either side of the centre line, both with colour 256 and line
    // type 32767 by layer.
    for (double offset : {0.5, -0.5}) {
      r.W.BD(offset);
      r.W.CMC(256);
      r.W.BS(32767);  // by layer
    }
    EndData(r);
    ObjectHandles(r, hMLines);
    Store(r);
  }
  // i is 0 for the model layout and 1 for the paper layout; the block at each index is the space
  // it belongs to.
  for (int i = 0; i < 2; ++i) {
    const BlockInfo& b = FBlockInfos[static_cast<std::size_t>(i)];
    const bool paper = i == 1;
    Record r = BeginObject(otLayout, b.Layout);
    r.W.TV("");  // page setup
    r.W.TV("none_device");
    r.W.BS(paper ? 0x2A0 : 0x5B0);  // plot flags
    for (int m = 0; m < 4; ++m) r.W.BD(0);
    r.W.BD(D.PaperSize.X);
    r.W.BD(D.PaperSize.Y);
    r.W.TV("ISO_A3_(420.00_x_297.00_MM)");
    r.W.BD2(0, 0);
    r.W.BS(1);  // millimetres
    r.W.BS(0);
    r.W.BS(paper ? 5 : 0);  // layout / display
    r.W.BD2(0, 0);
    r.W.BD2(0, 0);
    r.W.TV("");
    r.W.BD(1);
    r.W.BD(1);
    r.W.TV("");
    r.W.BS(0);
    r.W.BD(1);
    r.W.BD2(0, 0);
    r.W.TV(paper ? "Layout1" : "Model");
    r.W.BS(paper ? 1 : 0);  // tab order
    r.W.BS(paper ? 0 : 1);  // flags
    r.W.BD3(0, 0, 0);
    r.W.RD2(0, 0);
    // The paper layout's limits follow the drawing's paper size; the model layout keeps fixed 420
    // by 297 limits.
    r.W.RD2(paper ? D.PaperSize.X : 420, paper ? D.PaperSize.Y : 297);
    r.W.BD3(0, 0, 0);
    r.W.BD3(1, 0, 0);
    r.W.BD3(0, 1, 0);
    r.W.BD(0);
    r.W.BS(0);
    // The paper layout's extents are its sheet and the model layout's extents are the drawing's.
    if (paper) {
      r.W.BD3(0, 0, 0);
      r.W.BD3(D.PaperSize.X, D.PaperSize.Y, 0);
    } else {
      r.W.BD3(D.ExtMin.X, D.ExtMin.Y, D.ExtMin.Z);
      r.W.BD3(D.ExtMax.X, D.ExtMax.Y, D.ExtMax.Z);
    }
    EndData(r);
    ObjectHandles(r, hLayouts);
    // Each layout points back to its space block header, and the paper one also to the first
    // viewport, or 0 when there is none.
    r.W.H(4, b.Header);
    r.W.H(4, paper ? FFirstViewport : 0);
    r.W.H(5, 0);
    r.W.H(5, 0);
    Store(r);
  }
}

// Each set flag bit marks a field left out. Example: unaligned text with rotation 0 and width
// factor 1 sets all eight bits (0xFF), so only the insertion point, height and value follow.
void TWriter::WriteTextData(TdwgBitWriter& W, const Text& T) {
  const bool aligned = T.HAlign != 0 || T.VAlign != 0;
  std::uint8_t flags = 0x01;  // elevation 0
  if (!aligned) flags |= 0x02;
  flags |= 0x04;  // no oblique angle
  if (T.Rotation == 0) flags |= 0x08;
  if (T.WidthFactor == 1) flags |= 0x10;
  flags |= 0x20;  // generation 0
  if (T.HAlign == 0) flags |= 0x40;
  if (T.VAlign == 0) flags |= 0x80;
  W.RC(flags);
  W.RD2(T.At.X, T.At.Y);
  if (aligned) {
    // The alignment point is stored as a delta against the insertion point, which SafeDD shortens
    // when they agree.
    SafeDD(W, T.AlignAt.X, T.At.X);
    SafeDD(W, T.AlignAt.Y, T.At.Y);
  }
  // Thickness 0 and extrusion along +Z for every text and attribute.
  W.BE(0, 0, 1);
  W.BT(0);
  if (T.Rotation != 0) W.RD(T.Rotation);
  W.RD(T.Height);
  if (T.WidthFactor != 1) W.RD(T.WidthFactor);
  W.TV(T.Value);
  // Alignment codes are written only when non-zero, matching flag bits 0x40 and 0x80.
  if (T.HAlign != 0) W.BS(T.HAlign);
  if (T.VAlign != 0) W.BS(T.VAlign);
}

// Writes one entity and any sub-entities it owns, dispatching on the variant type; Owner, Prev and
// Next come from the block's slot order.
void TWriter::WriteEntity(const Slot& S, std::uint8_t Mode, std::uint32_t Owner, std::uint32_t Prev,
                          std::uint32_t Next) {
  const std::uint32_t h = S.Handle;
  // Covers entities whose handle stream ends with the common handles; the others are written in
  // full below because they append handles or follow with sub-entity records.
  auto simple = [&](std::int32_t Type, const Props& P, auto&& Data) {
    Record r = BeginEntity(Type, h, P, Mode, true);
    Data(r.W);
    EndData(r);
    EntityHandles(r, P, Mode, Owner, true, Prev, Next);
    Store(r);
  };
  // std::visit needs an operator() for every alternative of the entity variant, or this does not
  // compile.
  struct Visitor {
    TWriter& T;
    const Slot& S;
    std::uint8_t Mode;
    std::uint32_t Owner, Prev, Next, h;
    decltype(simple)& Simple;

    void operator()(const Line& e) {
      Simple(otLine, e.P, [&](TdwgBitWriter& W) {
        // When both ends lie at Z 0 the Z values are left out.
        const bool flat = e.A.Z == 0 && e.B.Z == 0;
        W.B(flat);
        W.RD(e.A.X);
        // Each coordinate of B is written as a DD against the same coordinate of A, so short codes
        // apply when the line is nearly axis-aligned.
        SafeDD(W, e.B.X, e.A.X);
        W.RD(e.A.Y);
        SafeDD(W, e.B.Y, e.A.Y);
        if (!flat) {
          W.RD(e.A.Z);
          SafeDD(W, e.B.Z, e.A.Z);
        }
        W.BT(0);
        W.BE(0, 0, 1);
      });
    }
    void operator()(const Circle& e) {
      Simple(otCircle, e.P, [&](TdwgBitWriter& W) {
        W.BD3(e.Center.X, e.Center.Y, e.Center.Z);
        W.BD(e.Radius);
        W.BT(0);
        W.BE(0, 0, 1);
      });
    }
    void operator()(const Arc& e) {
      Simple(otArc, e.P, [&](TdwgBitWriter& W) {
        W.BD3(e.Center.X, e.Center.Y, e.Center.Z);
        W.BD(e.Radius);
        W.BT(0);
        W.BE(0, 0, 1);
        W.BD(e.Start);
        W.BD(e.End);
      });
    }
    void operator()(const Ellipse& e) {
      Simple(otEllipse, e.P, [&](TdwgBitWriter& W) {
        W.BD3(e.Center.X, e.Center.Y, e.Center.Z);
        W.BD3(e.MajorAxis.X, e.MajorAxis.Y, e.MajorAxis.Z);
        W.BD3(0, 0, 1);
        W.BD(e.Ratio);
        W.BD(e.Start);
        W.BD(e.End);
      });
    }
    void operator()(const Point& e) {
      Simple(otPoint, e.P, [&](TdwgBitWriter& W) {
        W.BD3(e.At.X, e.At.Y, e.At.Z);
        W.BT(0);
        W.BE(0, 0, 1);
        W.BD(0);
      });
    }
    void operator()(const Solid& e) {
      Simple(e.Trace ? otTrace : otSolid, e.P, [&](TdwgBitWriter& W) {
        W.BT(0);
        W.BD(0);
        // Every corner is written as a 2D point; the elevation is fixed at 0 just above.
        for (const Vec2& c : e.Corner) W.RD2(c.X, c.Y);
        W.BE(0, 0, 1);
      });
    }
    void operator()(const Face& e) {
      Simple(otFace, e.P, [&](TdwgBitWriter& W) {
        // A set bit means no edge flags, and the BS at the end is written only when InvisibleEdges
        // is non-zero.
        W.B(e.InvisibleEdges == 0);
        // Only the first corner's Z decides flatness; the other corners always carry Z as DDs
        // against the corner before them.
        const bool flat = e.Corner[0].Z == 0;
        W.B(flat);
        W.RD2(e.Corner[0].X, e.Corner[0].Y);
        if (!flat) W.RD(e.Corner[0].Z);
        for (int i = 1; i < 4; ++i) {
          SafeDD(W, e.Corner[i].X, e.Corner[i - 1].X);
          SafeDD(W, e.Corner[i].Y, e.Corner[i - 1].Y);
          SafeDD(W, e.Corner[i].Z, e.Corner[i - 1].Z);
        }
        if (e.InvisibleEdges != 0) W.BS(e.InvisibleEdges);
      });
    }
    void operator()(const Text& e) {
      Record r = T.BeginEntity(otText, h, e.P, Mode, true);
      T.WriteTextData(r.W, e);
      EndData(r);
      T.EntityHandles(r, e.P, Mode, Owner, true, Prev, Next);
      // The text style handle follows the common handles and throws if the style is unknown.
      r.W.H(5, T.Lookup(T.FStyles, e.Style, "text style"));
      T.Store(r);
    }
    void operator()(const Attdef& e) {
      Record r = T.BeginEntity(otAttdef, h, e.T.P, Mode, true);
      T.WriteTextData(r.W, e.T);
      r.W.TV(e.Tag);
      r.W.BS(0);
      r.W.RC(static_cast<std::uint8_t>(e.Flags));
      r.W.TV(e.Prompt);
      EndData(r);
      T.EntityHandles(r, e.T.P, Mode, Owner, true, Prev, Next);
      r.W.H(5, T.Lookup(T.FStyles, e.T.Style, "text style"));
      T.Store(r);
    }
    void operator()(const MText& e) {
      Record r = T.BeginEntity(otMText, h, e.P, Mode, true);
      r.W.BD3(e.At.X, e.At.Y, e.At.Z);
      r.W.BD3(0, 0, 1);
      // The x-axis direction comes from the rotation in radians, so 0 gives (1, 0, 0).
      r.W.BD3(std::cos(e.Rotation), std::sin(e.Rotation), 0);
      r.W.BD(e.Width);
      r.W.BD(e.Height);
      r.W.BS(e.Attachment);
      r.W.BS(1);  // left to right
      r.W.BD(e.Height);
      r.W.BD(e.Width);
      r.W.TV(e.Value);
      r.W.BS(1);  // at least
      r.W.BD(1.0);
      r.W.B(0);
      EndData(r);
      T.EntityHandles(r, e.P, Mode, Owner, true, Prev, Next);
      r.W.H(5, T.Lookup(T.FStyles, e.Style, "text style"));
      T.Store(r);
    }
    void operator()(const LwPolyline& e) {
      Simple(otLwPolyline, e.P, [&](TdwgBitWriter& W) {
        // Bulges and widths are written for every vertex if any one vertex needs them.
        const bool bulges =
            std::any_of(e.Points.begin(), e.Points.end(), [](const LwVertex& v) { return v.Bulge != 0; });
        const bool widths = std::any_of(e.Points.begin(), e.Points.end(), [](const LwVertex& v) {
          return v.StartWidth != 0 || v.EndWidth != 0;
        });
        // Width is 4, elevation 8, bulges 16, vertex widths 32 and closed 512. Example: a closed
        // polyline with one arc segment gives 16 + 512 = 528.
        std::int32_t flags = 0;
        if (e.Width != 0) flags |= 4;
        if (e.Elevation != 0) flags |= 8;
        if (bulges) flags |= 16;
        if (widths) flags |= 32;
        if (e.Closed) flags |= 512;
        W.BS(flags);
        if (flags & 4) W.BD(e.Width);
        if (flags & 8) W.BD(e.Elevation);
        W.BL(static_cast<std::int32_t>(e.Points.size()));
        // The bulge and width counts repeat the point count because every vertex gets a value.
        if (bulges) W.BL(static_cast<std::int32_t>(e.Points.size()));
        if (widths) W.BL(static_cast<std::int32_t>(e.Points.size()));
        for (std::size_t i = 0; i < e.Points.size(); ++i) {
          // The first point is stored raw and each later one as a DD against its predecessor.
          if (i == 0) {
            W.RD2(e.Points[i].X, e.Points[i].Y);
          } else {
            SafeDD(W, e.Points[i].X, e.Points[i - 1].X);
            SafeDD(W, e.Points[i].Y, e.Points[i - 1].Y);
          }
        }
        if (bulges)
          for (const LwVertex& v : e.Points) W.BD(v.Bulge);
        if (widths)
          for (const LwVertex& v : e.Points) {
            W.BD(v.StartWidth);
            W.BD(v.EndWidth);
          }
      });
    }
    // The polyline header is stored first, then one vertex record per point, then the SEQEND, each
    // as its own record.
    void operator()(const Polyline& e) {
      Record r = T.BeginEntity(e.Is3D ? otPolyline3D : otPolyline2D, h, e.P, Mode, true);
      if (e.Is3D) {
        r.W.RC(0);
        r.W.RC(e.Closed ? 1 : 0);
      } else {
        r.W.BS(e.Closed ? 1 : 0);
        r.W.BS(0);
        r.W.BD(0);
        r.W.BD(0);
        r.W.BT(0);
        // A 2D polyline's elevation is taken from its first point's Z, or 0 when it has no points.
        r.W.BD(e.Points.empty() ? 0 : e.Points.front().Z);
        r.W.BE(0, 0, 1);
      }
      EndData(r);
      T.EntityHandles(r, e.P, Mode, Owner, true, Prev, Next);
      // First and last vertex handles, or 0 for a polyline with no points.
      r.W.H(4, S.Subs.empty() ? 0 : S.Subs.front());
      r.W.H(4, S.Subs.empty() ? 0 : S.Subs.back());
      r.W.H(3, S.SeqEnd);
      T.Store(r);
      for (std::size_t i = 0; i < e.Points.size(); ++i) {
        // Subs was sized from Points in AllocateBlock, so S.Subs[i] exists for each point.
        Record v = T.BeginEntity(e.Is3D ? otVertex3D : otVertex2D, S.Subs[i], e.P, 0, true);
        v.W.RC(e.Is3D ? 32 : 0);
        v.W.BD3(e.Points[i].X, e.Points[i].Y, e.Points[i].Z);
        if (!e.Is3D) {
          v.W.BD(0);  // start width
          v.W.BD(0);  // end width
          // A missing bulge counts as a straight segment.
          v.W.BD(i < e.Bulges.size() ? e.Bulges[i] : 0);
          v.W.BD(0);  // tangent direction
        }
        EndData(v);
        // Vertices use mode 0, so their owner, the polyline, is written explicitly, and they link
        // only to each other.
        T.EntityHandles(v, e.P, 0, h, true, i ? S.Subs[i - 1] : 0, i + 1 < S.Subs.size() ? S.Subs[i + 1] : 0);
        T.Store(v);
      }
      Record end = T.BeginEntity(otSeqEnd, S.SeqEnd, e.P, 0, true);
      EndData(end);
      T.EntityHandles(end, e.P, 0, h, true, 0, 0);
      T.Store(end);
    }
    void operator()(const Mesh& e) {
      Record r = T.BeginEntity(otMesh, h, e.P, Mode, true);
      // Flags 16 marks a polygon mesh; M and N are its vertex counts in the two directions.
      r.W.BS(16);  // polygon mesh
      r.W.BS(0);   // no smoothing
      r.W.BS(e.M);
      r.W.BS(e.N);
      r.W.BS(0);
      r.W.BS(0);
      EndData(r);
      T.EntityHandles(r, e.P, Mode, Owner, true, Prev, Next);
      r.W.H(4, S.Subs.empty() ? 0 : S.Subs.front());
      r.W.H(4, S.Subs.empty() ? 0 : S.Subs.back());
      r.W.H(3, S.SeqEnd);
      T.Store(r);
      for (std::size_t i = 0; i < e.Points.size(); ++i) {
        Record v = T.BeginEntity(otVertexMesh, S.Subs[i], e.P, 0, true);
        v.W.RC(64);
        v.W.BD3(e.Points[i].X, e.Points[i].Y, e.Points[i].Z);
        EndData(v);
        T.EntityHandles(v, e.P, 0, h, true, i ? S.Subs[i - 1] : 0, i + 1 < S.Subs.size() ? S.Subs[i + 1] : 0);
        T.Store(v);
      }
      Record end = T.BeginEntity(otSeqEnd, S.SeqEnd, e.P, 0, true);
      EndData(end);
      T.EntityHandles(end, e.P, 0, h, true, 0, 0);
      T.Store(end);
    }
    void operator()(const Spline& e) {
      Simple(otSpline, e.P, [&](TdwgBitWriter& W) {
        // Scenario 1 means the spline is given by control points and knots rather than fit points.
        W.BL(1);  // control points
        W.BL(e.Degree);
        W.B(0);  // not rational
        W.B(e.Closed);
        W.B(0);  // not periodic
        // Knot and control point tolerances.
        W.BD(1e-10);
        W.BD(1e-10);
        W.BL(static_cast<std::int32_t>(e.Knots.size()));
        W.BL(static_cast<std::int32_t>(e.Control.size()));
        W.B(0);  // no weights
        for (double k : e.Knots) W.BD(k);
        for (const Vec3& c : e.Control) W.BD3(c.X, c.Y, c.Z);
      });
    }
    void operator()(const Hatch& e) {
      Simple(otHatch, e.P, [&](TdwgBitWriter& W) {
        W.BD(0);
        W.BD3(0, 0, 1);
        W.TV(e.Pattern);
        W.B(e.SolidFill);
        W.B(0);  // not associative
        W.BL(static_cast<std::int32_t>(e.Paths.size()));
        for (const HatchPath& p : e.Paths) {
          // Every path is a closed polyline path (2); an outer one adds 1 and 16, so outer paths
          // get 19 and inner ones 2.
          W.BL(2 | (p.Outer ? 1 | 16 : 0));  // polyline path; external and outermost
          W.B(0);                            // no bulges
          W.B(1);                            // closed
          W.BL(static_cast<std::int32_t>(p.Points.size()));
          for (const Vec2& v : p.Points) W.RD2(v.X, v.Y);
          W.BL(0);  // no boundary objects
        }
        W.BS(0);  // normal style
        W.BS(1);  // predefined pattern
        // Pattern angle, scale and lines are written only for a pattern fill.
        if (!e.SolidFill) {
          W.BD(e.PatternAngle);
          W.BD(e.PatternScale);
          W.B(0);
          W.BS(static_cast<std::int32_t>(e.Lines.size()));
          for (const HatchLine& l : e.Lines) {
            W.BD(l.Angle);
            W.BD2(l.Base.X, l.Base.Y);
            W.BD2(l.Offset.X, l.Offset.Y);
            W.BS(static_cast<std::int32_t>(l.Dashes.size()));
            for (double d : l.Dashes) W.BD(d);
          }
        }
        W.BL(0);  // no seed points
      });
    }
    void operator()(const Insert& e) {
      const bool array = e.Columns > 1 || e.Rows > 1;
      Record r = T.BeginEntity(array ? otMInsert : otInsert, h, e.P, Mode, true);
      r.W.BD3(e.At.X, e.At.Y, e.At.Z);
      const Vec3& s = e.Scale;
      // BB 3 stores no scale, 2 one uniform factor, 1 keeps X at 1 with Y and Z as DDs against 1,
      // and 0 stores X raw with Y and Z as DDs against X. Example: scale (2, 2, 2) gives BB 2 and
      // one RD of 2.
      if (s.X == 1 && s.Y == 1 && s.Z == 1) {
        r.W.BB(3);
      } else if (s.X == s.Y && s.Y == s.Z) {
        r.W.BB(2);
        r.W.RD(s.X);
      } else if (s.X == 1) {
        r.W.BB(1);
        SafeDD(r.W, s.Y, 1.0);
        SafeDD(r.W, s.Z, 1.0);
      } else {
        r.W.BB(0);
        r.W.RD(s.X);
        SafeDD(r.W, s.Y, s.X);
        SafeDD(r.W, s.Z, s.X);
      }
      r.W.BD(e.Rotation);
      r.W.BD3(0, 0, 1);
      r.W.B(!e.Attribs.empty());
      if (array) {
        r.W.BS(e.Columns);
        r.W.BS(e.Rows);
        r.W.BD(e.ColumnSpacing);
        r.W.BD(e.RowSpacing);
      }
      EndData(r);
      T.EntityHandles(r, e.P, Mode, Owner, true, Prev, Next);
      // Throws if the insert names a block that was not allocated.
      r.W.H(5, T.Lookup(T.FBlocks, e.Block, "block"));
      if (!e.Attribs.empty()) {
        // Subs is non-empty here because AllocateBlock gave handles to every attribute of an
        // insert that has them.
        r.W.H(4, S.Subs.front());
        r.W.H(4, S.Subs.back());
        r.W.H(3, S.SeqEnd);
      }
      T.Store(r);
      for (std::size_t i = 0; i < e.Attribs.size(); ++i) {
        const Attrib& a = e.Attribs[i];
        // Attributes are sub-entities with mode 0 and the insert as owner, linked only to each
        // other.
        Record v = T.BeginEntity(otAttrib, S.Subs[i], a.T.P, 0, true);
        T.WriteTextData(v.W, a.T);
        v.W.TV(a.Tag);
        v.W.BS(0);
        v.W.RC(static_cast<std::uint8_t>(a.Flags));
        EndData(v);
        T.EntityHandles(v, a.T.P, 0, h, true, i ? S.Subs[i - 1] : 0,
                        i + 1 < S.Subs.size() ? S.Subs[i + 1] : 0);
        v.W.H(5, T.Lookup(T.FStyles, a.T.Style, "text style"));
        T.Store(v);
      }
      if (!e.Attribs.empty()) {
        Record end = T.BeginEntity(otSeqEnd, S.SeqEnd, e.P, 0, true);
        EndData(end);
        T.EntityHandles(end, e.P, 0, h, true, 0, 0);
        T.Store(end);
      }
    }
    void operator()(const Dimension& e) {
      // Every dimension is written with the linear type, whatever its geometry.
      Record r = T.BeginEntity(otDimLinear, h, e.P, Mode, true);
      r.W.BD3(0, 0, 1);
      r.W.RD2(e.TextMid.X, e.TextMid.Y);
      r.W.BD(0);
      r.W.RC(1);  // text at its default place
      r.W.TV(e.UserText);
      r.W.BD(0);
      r.W.BD(0);
      r.W.BD3(1, 1, 1);
      r.W.BD(0);
      r.W.BS(5);  // middle centre
      r.W.BS(1);
      r.W.BD(1.0);
      r.W.BD(e.Measurement);
      // Pairs with the dimension block, whose geometry must therefore already be in place.
      r.W.RD2(0, 0);  // the block is placed at the origin
      r.W.BD3(e.Ext1.X, e.Ext1.Y, e.Ext1.Z);
      r.W.BD3(e.Ext2.X, e.Ext2.Y, e.Ext2.Z);
      r.W.BD3(e.DefPoint.X, e.DefPoint.Y, e.DefPoint.Z);
      r.W.BD(0);
      r.W.BD(e.Rotation);
      EndData(r);
      T.EntityHandles(r, e.P, Mode, Owner, true, Prev, Next);
      // Dimensions always use the STANDARD dimension style, followed by their block handle, which
      // throws if unknown.
      r.W.H(5, T.hDimStandard);  // the only dimension style
      r.W.H(5, T.Lookup(T.FBlocks, e.Block, "block"));
      T.Store(r);
    }
    void operator()(const Viewport& e) {
      Record r = T.BeginEntity(otViewport, h, e.P, Mode, true);
      {
        TdwgBitWriter& W = r.W;
        W.BD3(e.Center.X, e.Center.Y, e.Center.Z);
        W.BD(e.Width);
        W.BD(e.Height);
        W.BD3(e.ViewCenter.X, e.ViewCenter.Y, 0);  // target
        W.BD3(0, 0, 1);
        W.BD(0);  // twist
        W.BD(e.ViewHeight);
        W.BD(50);
        W.BD(0);
        W.BD(0);
        W.BD(0);
        W.RD2(0, 0);  // view centre, from the target
        W.RD2(0, 0);
        W.RD2(10, 10);
        W.RD2(10, 10);
        W.BS(100);
        W.BL(0);       // no frozen layers
        // The status flags are fixed; only position, size and view come from the entity.
        W.BL(0x8060);  // on, fast zoom, UCS icon
        W.TV("");
        W.RC(0);
        W.B(1);
        W.B(1);
        W.BD3(0, 0, 0);
        W.BD3(1, 0, 0);
        W.BD3(0, 1, 0);
        W.BD(0);
        W.BS(0);
      }
      EndData(r);
      T.EntityHandles(r, e.P, Mode, Owner, true, Prev, Next);
      r.W.H(5, 0);      // clip boundary
      // Non-zero here because any Viewport entity makes Allocate create hVx.
      r.W.H(5, T.hVx);  // its viewport entity record
      r.W.H(5, 0);      // named UCS
      r.W.H(5, 0);      // base UCS
      T.Store(r);
    }
  };
  Visitor v{*this, S, Mode, Owner, Prev, Next, h, simple};
  std::visit(v, *S.E);
}

// Writes BLOCK, the block's entities chained in slot order, then ENDBLK, all of which must follow
// Allocate so every handle is known.
void TWriter::WriteBlock(const BlockInfo& B) {
  // Model space entities get mode 2 and paper space ones mode 1; entities of other blocks get 0
  // and name the header as owner.
  const std::uint8_t mode = B.Model ? 2 : B.Paper ? 1 : 0;
  // Default-constructed, so BLOCK and ENDBLK resolve their layer through EntityHandles like any
  // entity.
  Props p;
  {
    Record r = BeginEntity(otBlock, B.BlockEnt, p, 0, true);
    r.W.TV(B.Name);
    EndData(r);
    EntityHandles(r, p, 0, B.Header, true, 0, 0);
    Store(r);
  }
  // The first entity has Prev 0 and the last has Next 0, matching the first and last handles in
  // the block header.
  for (std::size_t i = 0; i < B.Slots.size(); ++i)
    WriteEntity(B.Slots[i], mode, B.Header, i ? B.Slots[i - 1].Handle : 0,
                i + 1 < B.Slots.size() ? B.Slots[i + 1].Handle : 0);
  {
    Record r = BeginEntity(otEndBlk, B.EndBlk, p, 0, true);
    EndData(r);
    EntityHandles(r, p, 0, B.Header, true, 0, 0);
    Store(r);
  }
}

// Fields are positional with no names in the stream, so adding or dropping one shifts every field
// after it; the order must stay as written.
std::string TWriter::HeaderVariables() {
  TdwgBitWriter w;
  w.BD(412148564080.0);
  w.BD(1.0);
  w.BD(1.0);
  w.BD(1.0);
  // Four empty strings, then two BLs and the viewport handle, before the flag run below.
  for (int i = 0; i < 4; ++i) w.TV("");
  w.BL(24);
  w.BL(0);
  w.H(5, 0);  // current viewport entity header
  // DIMASO DIMSHO PLINEGEN ORTHOMODE REGENMODE FILLMODE QTEXTMODE PSLTSCALE LIMCHECK USRTIMER SKPOLY
  // ANGDIR SPLFRAME MIRRTEXT WORLDVIEW TILEMODE PLIMCHECK VISRETAIN DISPSILH PELLIPSE
  for (int b : {1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}) w.B(b);
  w.BS(1);                              // PROXYGRAPHICS
  w.BS(3020);                           // TREEDEPTH
  w.BS(2);                              // LUNITS
  w.BS(2);                              // LUPREC
  w.BS(0);                              // AUNITS
  w.BS(0);                              // AUPREC
  w.BS(1);                              // ATTMODE
  w.BS(0);                              // PDMODE
  for (int i = 0; i < 5; ++i) w.BS(0);  // USERI1-5
  w.BS(8);                              // SPLINESEGS
  w.BS(6);                              // SURFU
  w.BS(6);                              // SURFV
  w.BS(6);                              // SURFTYPE
  w.BS(6);                              // SURFTAB1
  w.BS(6);                              // SURFTAB2
  w.BS(6);                              // SPLINETYPE
  w.BS(3);                              // SHADEDGE
  w.BS(70);                             // SHADEDIF
  w.BS(0);                              // UNITMODE
  w.BS(64);                             // MAXACTVP
  w.BS(4);                              // ISOLINES
  w.BS(0);                              // CMLJUST
  w.BS(50);                             // TEXTQLTY
  // LTSCALE is the one scale in this block taken from the drawing.
  w.BD(D.LTScale);
  w.BD(2.5);                            // TEXTSIZE
  w.BD(0);                              // TRACEWID
  w.BD(1);                              // SKETCHINC
  w.BD(0);                              // FILLETRAD
  w.BD(0);                              // THICKNESS
  w.BD(0);                              // ANGBASE
  w.BD(0);                              // PDSIZE
  w.BD(0);                              // PLINEWID
  for (int i = 0; i < 5; ++i) w.BD(0);  // USERR1-5
  for (int i = 0; i < 4; ++i) w.BD(0);  // CHAMFERA-D
  w.BD(0.5);                            // FACETRES
  w.BD(20);                             // CMLSCALE
  w.BD(1);                              // CELTSCALE
  w.TV("acad");                         // MENUNAME
  w.BL(2461388);                        // TDCREATE
  w.BL(0);
  w.BL(2461388);  // TDUPDATE
  w.BL(0);
  w.BL(0);  // TDINDWG
  w.BL(0);
  w.BL(0);  // TDUSRTIMER
  w.BL(0);
  w.CMC(256);     // CECOLOR
  // HANDSEED: by the time this runs Allocate has given out every handle, so it is one above the
  // highest in use.
  w.H(0, FNext);  // HANDSEED
  // The current layer, text style, line type, dimension style and multiline style, in that order.
  w.H(5, FLayers["0"]);
  w.H(5, hStandard);
  w.H(5, hByLayer);
  w.H(5, hDimStandard);
  w.H(5, hMLineStd);
  w.BD(0);  // PSVPSCALE
  auto zero3 = [&] { w.BD3(0, 0, 0); };
  // The UCS block written twice, once for paper space and once for model space, with world axes
  // and null references.
  auto ucs = [&] {
    w.BD3(0, 0, 0);
    w.BD3(1, 0, 0);
    w.BD3(0, 1, 0);
    w.H(5, 0);  // UCS name
    w.H(5, 0);  // orthographic reference
    w.BS(0);    // orthographic view
    w.H(5, 0);  // base
    for (int i = 0; i < 6; ++i) zero3();
  };
  zero3();                                 // PINSBASE
  w.BD3(0, 0, 0);                          // PEXTMIN
  // Paper space extents and limits follow the drawing's paper size.
  w.BD3(D.PaperSize.X, D.PaperSize.Y, 0);  // PEXTMAX
  w.RD2(0, 0);
  w.RD2(D.PaperSize.X, D.PaperSize.Y);
  w.BD(0);  // PELEVATION
  ucs();
  zero3();  // INSBASE
  // Model space extents and limits use the drawing's extents.
  w.BD3(D.ExtMin.X, D.ExtMin.Y, D.ExtMin.Z);
  w.BD3(D.ExtMax.X, D.ExtMax.Y, D.ExtMax.Z);
  w.RD2(D.ExtMin.X, D.ExtMin.Y);
  w.RD2(D.ExtMax.X, D.ExtMax.Y);
  w.BD(0);  // ELEVATION
  ucs();
  w.TV("");                                                                    // DIMPOST
  w.TV("");                                                                    // DIMAPOST
  // Same values as the STANDARD dimension style record in WriteTables.
  for (double v : {1.0, 2.5, 0.625, 3.75, 1.25, 0.0, 0.0, 0.0, 0.0}) w.BD(v);  // DIMSCALE .. DIMTM
  for (int i = 0; i < 6; ++i) w.B(i == 2 || i == 3);  // DIMTOL DIMLIM DIMTIH DIMTOH DIMSE1 DIMSE2
  w.BS(1);                                            // DIMTAD
  w.BS(8);                                            // DIMZIN
  w.BS(0);                                            // DIMAZIN
  for (double v : {2.5, 2.5, 0.0, 25.4, 1.0, 0.0, 1.0, 0.625, 0.0}) w.BD(v);  // DIMTXT .. DIMALTRND
  w.B(0);                                                                     // DIMALT
  w.BS(2);                                                                    // DIMALTD
  w.B(1);                                                                     // DIMTOFL
  w.B(0);                                                                     // DIMSAH
  w.B(0);                                                                     // DIMTIX
  w.B(0);                                                                     // DIMSOXD
  w.CMC(0);                                                                   // DIMCLRD
  w.CMC(0);                                                                   // DIMCLRE
  w.CMC(0);                                                                   // DIMCLRT
  for (int v : {0, 2, 2, 2, 2, 0, 0, 2, 46, 0, 0}) w.BS(v);                   // DIMADEC .. DIMJUST
  w.B(0);                                                                     // DIMSD1
  w.B(0);                                                                     // DIMSD2
  for (int v : {0, 8, 0, 0}) w.BS(v);     // DIMTOLJ DIMTZIN DIMALTZ DIMALTTZ
  w.B(0);                                 // DIMUPT
  w.BS(3);                                // DIMATFIT
  w.H(5, hStandard);                      // DIMTXSTY
  for (int i = 0; i < 4; ++i) w.H(5, 0);  // DIMLDRBLK DIMBLK DIMBLK1 DIMBLK2
  w.BS(-2);                               // DIMLWD
  w.BS(-2);                               // DIMLWE
  // The control handles in the order a reader expects them, as hard owners.
  w.H(3, hBlockCtl);
  w.H(3, hLayerCtl);
  w.H(3, hStyleCtl);
  w.H(3, hLTypeCtl);
  w.H(3, hViewCtl);
  w.H(3, hUcsCtl);
  w.H(3, hVPortCtl);
  w.H(3, hAppIdCtl);
  w.H(3, hDimStyleCtl);
  w.H(3, hVxCtl);
  w.H(5, hGroups);
  w.H(5, hMLines);
  w.H(3, hNamed);
  w.BS(1);   // TSTACKALIGN
  w.BS(70);  // TSTACKSIZE
  w.TV("");  // HYPERLINKBASE
  w.TV("");  // STYLESHEET
  w.H(5, hLayouts);
  w.H(5, hPlotSettings);
  w.H(5, hPlotStyles);
  // CELWEIGHT by layer, line weights not shown, extended names, colour-dependent plot styles.
  w.BL(0x1D | 0x200 | 0x800 | 0x2000);
  w.BS(4);  // INSUNITS: millimetres
  w.BS(0);  // CEPSNTYPE by layer
  w.TV("{5E2D3C5A-7B41-4C2E-9A51-0D6E4B9C1F20}");
  w.TV("{0B7A6C12-3E9D-4F58-8C47-2A1B5D6E7F30}");
  // The paper space block header comes before the model space one.
  w.H(5, FBlockInfos[1].Header);
  w.H(5, FBlockInfos[0].Header);
  w.H(5, hByLayer);
  w.H(5, hByBlock);
  w.H(5, hContinuous);
  // Four trailing zero shorts close the section.
  for (int i = 0; i < 4; ++i) w.BS(0);
  return w.Data();
}

// Allocate must come first so every record can refer forward to handles not yet written; the
// header variables come last because they read FNext after all allocation.
TdwgFileLayout TWriter::Run() {
  Allocate();
  WriteTables();
  WriteObjects();
  for (const BlockInfo& b : FBlockInfos) WriteBlock(b);
  // Matches the code page byte written before each record string in WriteObjects.
  L.CodePage = 29;
  L.HeaderData = HeaderVariables();
  // Declares the three custom classes with the numbers used by the enum, all as non-entity objects
  // (0x1F3).
  L.Classes = {
      TdwgClassRecord{otDictionaryWithDefault, 0, "ObjectDBX Classes", "AcDbDictionaryWithDefault",
                      "ACDBDICTIONARYWDFLT", false, 0x1F3},
      TdwgClassRecord{otPlaceholder, 0, "ObjectDBX Classes", "AcDbPlaceHolder", "ACDBPLACEHOLDER", false,
                      0x1F3},
      TdwgClassRecord{otLayout, 0, "ObjectDBX Classes", "AcDbLayout", "LAYOUT", false, 0x1F3},
  };
  L.SecondHeader = true;
  // In the order of TdwgSecondHeaderHandle, with HANDSEED first, so index i holds the handle that
  // shCount names for i.
  L.SecondHeaderHandles = {FNext,     hBlockCtl, hLayerCtl,    hStyleCtl, hLTypeCtl, hViewCtl, hUcsCtl,
                           hVPortCtl, hAppIdCtl, hDimStyleCtl, hVxCtl,    hNamed,    hMLines,  hGroups};
  // Moves the layout out, which leaves this writer unusable for a second Run.
  return std::move(L);
}

}  // namespace

// A temporary writer builds the layout, so the caller can call Build and read Offsets afterwards;
// name lookups may throw std::invalid_argument.
TdwgFileLayout DwgLayout(const dwgw::Drawing& D) {
  return TWriter(D).Run();
}

// The complete file as bytes, built from a fresh layout on every call.
std::string WriteDwg(const dwgw::Drawing& D) {
  return DwgLayout(D).Build();
}

// The DWG reader's passes: the object type table, the file header and section locators, header
// variables, classes, the object map, and decoding each object once, on first reference or in order.
#include "dwg/DWG.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "database/Viewport.h"
#include "dwg/DWGDecoders.h"
#include "entities/Circles.h"
#include "entities/Composite.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/MText.h"
#include "entities/Polylines.h"
#include "entities/Spline.h"
#include "entities/Text.h"
#include "entities/XLines.h"
#include "platform/SlabPool.h"
#include "platform/Stream.h"

namespace {

const std::uint8_t HeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                         0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const std::uint8_t ClassSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                        0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

constexpr std::size_t FileHeaderSize = 25;
constexpr std::size_t LocatorSize = 9;

std::uint32_t LE32(const std::uint8_t* P) {
  return std::uint32_t{P[0]} | (std::uint32_t{P[1]} << 8) | (std::uint32_t{P[2]} << 16) |
         (std::uint32_t{P[3]} << 24);
}

// One row of the type table: the decoder and the database entity it fills.
struct TdwgTypeEntry {
  std::unique_ptr<TdwgObject> (*Decoder)() = nullptr;
  const TvdEntityClass& (*Entity)() = nullptr;
};

template <class D>
std::unique_ptr<TdwgObject> MakeDecoder() {
  return std::make_unique<D>();
}

template <class D, class E>
constexpr TdwgTypeEntry Row() {
  return TdwgTypeEntry{&MakeDecoder<D>, &E::Class};
}

// Object types 0 to 65, the dimension style (69) and the multiline style (73); an empty row means
// the type is not read. 58 and 59, which the published numbering leaves free, hold the light-weight
// polyline and the hatch. Row 74 is no object type of the file: the custom classes of arc dimensions
// are mapped to it (native types above 65 other than the two styles never reach the table).
constexpr std::int32_t DimStyleType = 69;
constexpr std::int32_t MLineStyleType = 73;
constexpr std::int32_t ArcDimensionRow = 74;

const std::array<TdwgTypeEntry, 75>& TypeTable() {
  static const std::array<TdwgTypeEntry, 75> table = [] {
    std::array<TdwgTypeEntry, 75> t{};
    t[1] = Row<TdwgText, TvdDXFText>();
    t[2] = Row<TdwgAttrib, TvdDXFAttrib>();
    t[3] = Row<TdwgAttdef, TvdDXFAttdef>();
    t[7] = Row<TdwgInsert, TvdDXFInsert>();
    t[8] = Row<TdwgMInsert, TvdDXFInsert>();
    t[10] = Row<TdwgVertex2D, TvdDXFVertex>();
    t[11] = Row<TdwgVertex, TvdDXFVertex>();
    t[12] = Row<TdwgVertex, TvdDXFVertex>();
    t[13] = Row<TdwgVertex, TvdDXFVertex>();
    t[14] = Row<TdwgVertexPFaceFace, TvdDXFVertex>();
    t[15] = Row<TdwgPolyline, TvdDXFPolyline>();
    t[16] = Row<TdwgPolyline3D, TvdDXFPolyline>();
    t[17] = Row<TdwgArc, TvdDXFArc>();
    t[18] = Row<TdwgCircle, TvdDXFCircle>();
    t[19] = Row<TdwgLine, TvdDXFLine>();
    t[20] = Row<TdwgDimOrdinate, TvdDXFDimension>();
    t[21] = Row<TdwgDimLinear, TvdDXFDimension>();
    t[22] = Row<TdwgDimAligned, TvdDXFDimension>();
    t[23] = Row<TdwgDimAngular3P, TvdDXFDimension>();
    t[24] = Row<TdwgDimAngular2L, TvdDXFDimension>();
    t[25] = Row<TdwgDimRadius, TvdDXFDimension>();
    t[26] = Row<TdwgDimRadius, TvdDXFDimension>();
    t[27] = Row<TdwgPoint, TvdDXFPoint>();
    t[28] = Row<Tdwg3DFace, TvdDXF3dFace>();
    t[29] = Row<TdwgPolylinePFace, TvdDXFPolyline>();
    t[30] = Row<TdwgMesh, TvdDXFPolyline>();
    t[31] = Row<TdwgSolid, TvdDXFSolid>();
    t[32] = Row<TdwgSolid, TvdDXFSolid>();
    t[34] = Row<TdwgViewport, TvdDWGViewport>();
    t[35] = Row<TdwgEllipse, TvdDXFEllipse>();
    t[36] = Row<TdwgSpline, TvdDXFSpline>();
    t[40] = Row<TdwgXLine, TvdDXFRay>();
    t[41] = Row<TdwgXLine, TvdDXFXLine>();
    t[44] = Row<TdwgMText, TvdDXFMText>();
    t[45] = Row<TdwgLeader, TvdDXFLeader>();
    t[47] = Row<TdwgMLine, TvdDXFMLine>();
    t[49] = Row<TdwgBlock, TvdDXFBlock>();
    t[51] = Row<TdwgLayer, TvdDXFLayer>();
    t[53] = Row<TdwgTextStyle, TvdDXFTextStyle>();
    t[57] = Row<TdwgLType, TvdDXFLineType>();
    t[58] = Row<TdwgLWPline, TvdDXFPolyline>();
    t[59] = Row<TdwgHatch, TvdDXFHatch>();
    t[65] = Row<TdwgVPort, TvdDXFVport>();
    t[DimStyleType] = Row<TdwgDimStyle, TvdDXFDimStyle>();
    t[MLineStyleType] = Row<TdwgMLineStyle, TvdDXFMLineStyle>();
    t[ArcDimensionRow] = Row<TdwgDimArc, TvdDXFArcDimension>();
    return t;
  }();
  return table;
}

// Marks a read in progress on the nesting counter for as long as it lives.
class TNestingGuard {
 public:
  explicit TNestingGuard(int& Counter) : FCounter(Counter) {
    if (++FCounter > TdwgReader::MaxNesting) {
      --FCounter;
      throw EdwgError("DWG objects refer to each other too deeply (more than " +
                      std::to_string(TdwgReader::MaxNesting) + " levels)");
    }
  }
  ~TNestingGuard() { --FCounter; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  int& FCounter;
};

}  // namespace

TdwgReader::TdwgReader(TvdDXFConverter& Converter, TStream& Stream)
    : FConverter(&Converter), FPaperEntities(std::make_unique<TvdDXFSection>()), FStream(&Stream) {}

TdwgReader::~TdwgReader() = default;

void TdwgReader::ReadDrawing() {
  ReadFileHeader();
  ReadObjects();
  const TPoint3F& dir = FConverter->FViewDirection;
  FConverter->FIs3D = dir.X != 0 || dir.Y != 0;
  FConverter->LoadAll();
  FConverter->FSource = std::move(FData);
}

TdwgBits TdwgReader::ReadBlock(std::int64_t Offset, std::int64_t Size) {
  if (FLoaded) {
    if (Offset < 0 || static_cast<std::uint64_t>(Offset) > FData.size())
      throw EdwgError("DWG block at offset " + std::to_string(Offset) + " lies outside the file");
    return TdwgBits(reinterpret_cast<const std::uint8_t*>(FData.data()) + Offset,
                    FData.size() - static_cast<std::size_t>(Offset));
  }
  if (Size < 0) throw EStreamError("Stream read error");
  if (Offset >= 0) FStream->SetPosition(Offset);
  FScratch.resize(static_cast<std::size_t>(Size));
  FStream->ReadBuffer(FScratch.data(), FScratch.size());
  return TdwgBits(FScratch.data(), FScratch.size());
}

void TdwgReader::ReadFileHeader() {
  TdwgBits head = ReadBlock(0, FileHeaderSize);
  const std::uint8_t* h = head.Data();

  std::string version(reinterpret_cast<const char*>(h), 6);
  version = version.substr(0, version.find('\0'));
  const auto badVersion = [&] { return EdwgError("Invalid DWG version ID: \"" + version + "\""); };
  if (version.compare(0, 5, "AC101") != 0 || version.size() < 5) throw badVersion();
  switch (h[5]) {
    case '2':
      FVersion = dwgR13;
      break;
    case '4':
      FVersion = dwgR14;
      break;
    case '5':
      FVersion = dwgR2000;
      break;
    default:
      throw badVersion();
  }

  // The code page of the drawing's texts, by its number in the file header; 0 (by the texts' own
  // characters, as before) for a number not known here and for 29, the program's own page 1251.
  switch (h[0x13] | (h[0x14] << 8)) {
    case 11:
      FConverter->SetTextCodePage(437);
      break;
    case 12:
      FConverter->SetTextCodePage(850);
      break;
    case 13:
      FConverter->SetTextCodePage(852);
      break;
    case 14:
      FConverter->SetTextCodePage(855);
      break;
    case 15:
      FConverter->SetTextCodePage(857);
      break;
    case 16:
      FConverter->SetTextCodePage(860);
      break;
    case 17:
      FConverter->SetTextCodePage(861);
      break;
    case 18:
      FConverter->SetTextCodePage(863);
      break;
    case 19:
      FConverter->SetTextCodePage(864);
      break;
    case 20:
      FConverter->SetTextCodePage(865);
      break;
    case 21:
      FConverter->SetTextCodePage(869);
      break;
    case 27:
      FConverter->SetTextCodePage(866);
      break;
    case 28:
      FConverter->SetTextCodePage(1250);
      break;
    case 30:
      FConverter->SetTextCodePage(1252);
      break;
    default:
      FConverter->SetTextCodePage(0);
      break;
  }

  // The locator records; their count is checked against the stream before anything is read.
  const std::uint32_t count = LE32(h + 0x15);
  const std::int64_t streamSize = FStream->Size();
  if (static_cast<std::uint64_t>(count) * LocatorSize >
      static_cast<std::uint64_t>(std::max<std::int64_t>(streamSize - FileHeaderSize, 0)))
    throw EStreamError("Stream read error");
  struct TLocator {
    std::uint8_t Number;
    std::uint32_t Offset;
    std::uint32_t Size;
  };
  std::vector<TLocator> locators(count);
  {
    TdwgBits raw = ReadBlock(FileHeaderSize, std::int64_t{count} * LocatorSize);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* p = raw.Data() + i * LocatorSize;
      locators[i] = TLocator{p[0], LE32(p + 1), LE32(p + 5)};
    }
  }

  // The whole file, once; every later block is addressed inside this copy.
  FStream->SetPosition(0);
  FData.assign(static_cast<std::size_t>(std::max<std::int64_t>(streamSize, 0)), '\0');
  if (!FData.empty()) FStream->ReadBuffer(FData.data(), FData.size());
  FLoaded = true;
  FScratch.clear();
  FScratch.shrink_to_fit();

  for (const TLocator& l : locators) {
    switch (l.Number) {
      case 0:
        ReadHeaderVariables(l.Offset, l.Size);
        break;
      case 1:
        ReadClasses(l.Offset, l.Size);
        break;
      case 2:
        ReadObjectMap(l.Offset, l.Size);
        break;
      default:
        break;
    }
  }
}

void TdwgReader::ReadHeaderVariables(std::int64_t Offset, std::int64_t Size) {
  if (Offset < 0 || static_cast<std::uint64_t>(Offset) >= FData.size()) return;
  const TdwgBits b = ReadBlock(Offset, Size);
  if (b.Size() < 16 || std::memcmp(b.Data(), HeaderSentinel, 16) != 0) return;
  const bool early = FVersion != dwgR2000;
  TdwgCursor pos = 20 * 8;  // after the sentinel and the section size
  try {
    b.Read3BD(pos);
    b.ReadBD(pos);
    for (int i = 0; i < 4; ++i) b.ReadTV(pos);
    b.ReadBL(pos);
    b.ReadBL(pos);
    if (early) b.ReadBS(pos);
    b.ReadH(pos, 0);  // current viewport entity header
    // DIMASO .. PELLIPSE; R13/R14 also DIMSAV, BLIPMODE, ATTREQ, ATTDIA, WIREFRAME, DELOBJ.
    b.Skip(pos, early ? 26 : 20);
    b.ReadBS(pos);                              // PROXYGRAPHICS
    if (early) b.ReadBS(pos);                   // DRAGMODE
    for (int i = 0; i < 4; ++i) b.ReadBS(pos);  // TREEDEPTH, LUNITS, LUPREC, AUNITS
    std::int32_t pdmode = 0;
    for (int i = 0; i < 3; ++i) {
      pdmode = b.ReadBS(pos);    // AUPREC, ATTMODE, PDMODE
      if (early) b.ReadBS(pos);  // OSMODE, COORDS, PICKSTYLE
    }
    for (int i = 0; i < 16; ++i) b.ReadBS(pos);  // USERI1 .. MAXACTVP
    for (int i = 0; i < 3; ++i) b.ReadBS(pos);   // ISOLINES, CMLJUST, TEXTQLTY
    const double ltscale = b.ReadBD(pos);
    FConverter->FLTScale = ltscale;
    // TEXTSIZE, TRACEWID, SKETCHINC, FILLETRAD, THICKNESS, ANGBASE, then PDSIZE.
    for (int i = 0; i < 6; ++i) b.ReadBD(pos);
    const double pdsize = b.ReadBD(pos);
    FConverter->SetPointStyle(pdmode, std::isfinite(pdsize) ? pdsize : 0.0);
  } catch (const EdwgError&) {
    // A section cut short is skipped like one with a damaged sentinel.
  }
}

void TdwgReader::ReadClasses(std::int64_t Offset, std::int64_t Size) {
  if (Offset < 0 || static_cast<std::uint64_t>(Offset) >= FData.size()) return;
  const TdwgBits b = ReadBlock(Offset, Size);
  if (b.Size() < 20 || std::memcmp(b.Data(), ClassSentinel, 16) != 0) return;
  TdwgCursor pos = 16 * 8;
  const std::int32_t dataSize = b.ReadRL(pos);
  if (Size - 20 < dataSize) return;
  // Records are read while the cursor is below the end of the class data less 20 bits.
  const std::int64_t end = std::int64_t{pos} + std::int64_t{dataSize} * 8 - 20;
  try {
    while (pos < end) {
      const std::int32_t number = b.ReadBS(pos);
      b.ReadBS(pos);  // version
      b.ReadTV(pos);  // application name
      b.ReadTV(pos);  // class name
      std::string dxfName = b.ReadTV(pos);
      b.ReadB(pos);   // was a zombie
      b.ReadBS(pos);  // item class id
      if (number < 500) continue;
      for (char& c : dxfName)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      std::int32_t mapped = 0;
      if (dxfName == "LWPOLYLINE")
        mapped = 58;
      else if (dxfName == "HATCH")
        mapped = 59;
      else if (dxfName == "ARC_DIMENSION")
        mapped = ArcDimensionRow;
      if (!mapped) continue;
      const std::size_t index = static_cast<std::size_t>(number - 500);
      if (FClassMap.size() < index + 1) FClassMap.resize(index + 1, 0);
      FClassMap[index] = mapped;
    }
  } catch (const EdwgError&) {
    // A class list cut short keeps the classes read so far.
  }
}

void TdwgReader::ReadObjectMap(std::int64_t Offset, std::int64_t) {
  if (Offset < 0 || static_cast<std::uint64_t>(Offset) >= FData.size()) return;
  const TdwgBits all(FData);
  const std::size_t total = FData.size();
  const auto* d = reinterpret_cast<const std::uint8_t*>(FData.data());
  std::size_t p = static_cast<std::size_t>(Offset);
  bool sorted = true;
  try {
    for (;;) {
      if (p + 2 > total) break;
      const std::size_t s = (std::size_t{d[p]} << 8) | d[p + 1];
      if (s <= 2) break;
      const std::size_t end = p + s;
      if (end > total) break;  // a piece that runs past the file: the map ends here
      std::size_t q = p + 2;
      std::uint32_t handle = 0;
      std::uint32_t offset = 0;
      while (q < end) {
        handle += all.ReadMC(q);
        offset += static_cast<std::uint32_t>(all.ReadMCS(q));
        TdwgMapPair pair;
        pair.Handle = static_cast<std::int32_t>(handle);
        pair.State = -std::int64_t{static_cast<std::int32_t>(offset)};
        if (!FObjectMap.empty() && FObjectMap.back().Handle >= pair.Handle) sorted = false;
        FObjectMap.push_back(pair);
      }
      p = end + 2;  // the piece's check value, not verified
    }
  } catch (const EdwgError&) {
    // A map cut short keeps the pairs read so far.
  }
  // Pieces normally come in ascending order; a file whose pieces do not is sorted once here
  // instead of inserting each pair in the middle of the list.
  if (!sorted)
    std::stable_sort(FObjectMap.begin(), FObjectMap.end(),
                     [](const TdwgMapPair& a, const TdwgMapPair& b) { return a.Handle < b.Handle; });
}

TdwgMapPair* TdwgReader::FindHandle(std::uint32_t Handle, std::size_t& Index) {
  const auto key = static_cast<std::int32_t>(Handle);
  std::size_t lo = 0;
  std::size_t hi = FObjectMap.size();
  Index = 0;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    Index = mid;
    const std::int32_t h = FObjectMap[mid].Handle;
    if (h == key) return &FObjectMap[mid];
    if (h > key) {
      hi = mid;
    } else {
      lo = mid + 1;
      Index = lo;
    }
  }
  return nullptr;
}

std::int32_t TdwgReader::MapClass(std::int32_t Number) const {
  const std::int64_t index = std::int64_t{Number} - 500;
  if (index >= 0 && static_cast<std::uint64_t>(index) < FClassMap.size() &&
      FClassMap[static_cast<std::size_t>(index)] != 0)
    return FClassMap[static_cast<std::size_t>(index)];
  return Number;
}

TdwgDecoder TdwgReader::CreateDecoder(std::int32_t Type) {
  if (FVersion == dwgR2000 && Type == 77)
    Type = 58;
  else if (FVersion == dwgR2000 && Type == 78)
    Type = 59;
  else {
    if (Type < 0 || (Type > 65 && Type < 500 && Type != DimStyleType && Type != MLineStyleType)) return {};
    if (Type >= 500) Type = MapClass(Type);
    if (Type > ArcDimensionRow) return {};
  }
  const TdwgTypeEntry& entry = TypeTable()[static_cast<std::size_t>(Type)];
  if (!entry.Decoder) return {};
  TdwgDecoder decoder;
  decoder.Object = entry.Decoder();
  decoder.Entity = entry.Entity().Create();
  decoder.Object->FEntity = decoder.Entity.get();
  if (FConverter->OnCreateEntity) FConverter->OnCreateEntity(decoder.Entity.get());
  return decoder;
}

void TdwgReader::DoProgress(std::uint8_t Stage) {
  if (OnProgress) OnProgress(Stage, FProgressCount, MapValueCount());
}

TvdDXFEntity* TdwgReader::ResolveHandle(std::uint32_t Handle) {
  std::size_t index = 0;
  TdwgMapPair* pair = FindHandle(Handle, index);
  if (!pair) return nullptr;
  if (pair->State >= 0) return pair->Entity;
  const std::int64_t offset = -pair->State;
  pair->State = 0;  // being read: a reference back to it resolves to none
  TvdDXFEntity* entity = ReadObject(offset, Handle);
  FObjectMap[index].Entity = entity;
  return entity;
}

TvdDXFEntity* TdwgReader::ReadObject(std::int64_t Offset, std::uint32_t Handle) {
  // An offset outside the file (a damaged map) produces nothing.
  if (Offset <= 0 || static_cast<std::uint64_t>(Offset) >= FData.size()) return nullptr;
  TNestingGuard nesting(FNesting);
  const TdwgBits whole = ReadBlock(Offset, 0);

  // The modular size: 16-bit words of 15 bits each, low word first; a word above 0x7FFF is
  // followed by another. It bounds every read of the record, so that a damaged record cannot read
  // into the records after it.
  TdwgCursor pos = 0;
  std::uint64_t size = 0;
  for (unsigned shift = 0;; shift += 15) {
    const auto word = static_cast<std::uint32_t>(whole.ReadRS(pos)) & 0xFFFFu;
    if (shift < 64) size |= std::uint64_t{word & 0x7FFFu} << shift;
    if (!(word & 0x8000u)) break;
  }
  const TdwgBits bits(whole.Data(),
                      static_cast<std::size_t>(std::min<std::uint64_t>(pos / 8 + size, whole.Size())));
  const std::int32_t type = bits.ReadBS(pos);
  TdwgDecoder decoder = CreateDecoder(type);
  FProgressCount += 2;
  DoProgress(1);
  if (!decoder) return nullptr;

  TdwgObject& object = *decoder.Object;
  object.FHandle = Handle;
  object.FVersion = FVersion;
  auto* entityDecoder = dynamic_cast<TdwgEntity*>(&object);

  TvdDXFEntity* owner = nullptr;
  try {
    if (FVersion == dwgR2000) bits.ReadRL(pos);  // object size in bits
    bits.ReadH(pos, Handle);                     // own handle; the map's handle is used
    for (;;) {
      // Extended data: BS size in bytes (taken unsigned, so the cursor only moves forward).
      const auto size = static_cast<std::uint16_t>(bits.ReadBS(pos));
      if (size == 0) break;
      bits.ReadH(pos, Handle);  // application
      bits.Need(pos, std::uint64_t{size} * 8);
      if (entityDecoder) entityDecoder->ReadExtendedData(bits, pos, pos + size * 8u);
      bits.Skip(pos, std::uint64_t{size} * 8);
    }
    object.ReadObjectData(bits, pos);
    owner = object.ResolveOwner(*this);
  } catch (const EdwgError& e) {
    // Name the object, so that a damaged record can be found again.
    char where[64];
    std::snprintf(where, sizeof where, "DWG object %X (type %d, offset %lld): ", Handle, type,
                  static_cast<long long>(Offset));
    throw EdwgError(where + e.Message());
  }
  TvdDXFEntity* entity = decoder.Entity.get();
  if (owner && owner->AddEntity(decoder.Entity)) return entity;
  return nullptr;
}

void TdwgReader::ReadObjects() {
  if (FObjectMap.empty()) return;
  slabs::StartAfresh();
  FProgressCount = 0;
  DoProgress(0);
  for (std::size_t i = 0; i < FObjectMap.size(); ++i) {
    if (FObjectMap[i].State >= 0) continue;
    const std::int64_t offset = -FObjectMap[i].State;
    FObjectMap[i].State = 0;  // being read
    TvdDXFEntity* entity = ReadObject(offset, static_cast<std::uint32_t>(FObjectMap[i].Handle));
    FObjectMap[i].Entity = entity;
  }
  // Paper-space entities go to the end of the ENTITIES section, in the order they were read.
  for (std::unique_ptr<TvdDXFEntity>& child : FPaperEntities->FEntities) {
    TvdDXFEntity* entity = child.get();
    if (!FConverter->FEntitiesSection->AddEntity(child)) continue;
    if (auto* viewport = EntityAs<TvdDWGViewport>(entity)) viewport->Loaded(*FConverter);
  }
  FPaperEntities->FEntities.clear();
  DoProgress(2);
}

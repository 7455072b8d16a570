#include "DwgWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "dwg/DWGConverter.h"
#include "entities/Register.h"

namespace dwgtest {

void BitWriter::B(unsigned Bit) {
  if (FBits % 8 == 0) FData.push_back('\0');
  if (Bit) FData.back() = static_cast<char>(FData.back() | (0x80 >> (FBits % 8)));
  ++FBits;
}

void BitWriter::Bits(std::uint64_t Value, unsigned Count) {
  for (unsigned i = Count; i-- > 0;) B((Value >> i) & 1);
}

void BitWriter::BB(unsigned Code) {
  Bits(Code & 3, 2);
}
void BitWriter::RC(std::uint8_t Value) {
  Bits(Value, 8);
}

void BitWriter::RS(std::int32_t Value) {
  const auto v = static_cast<std::uint16_t>(Value);
  RC(v & 0xFF);
  RC(v >> 8);
}

void BitWriter::RL(std::int32_t Value) {
  const auto v = static_cast<std::uint32_t>(Value);
  for (int i = 0; i < 4; ++i) RC(static_cast<std::uint8_t>(v >> (8 * i)));
}

void BitWriter::RD(double Value) {
  const auto v = std::bit_cast<std::uint64_t>(Value);
  for (int i = 0; i < 8; ++i) RC(static_cast<std::uint8_t>(v >> (8 * i)));
}

void BitWriter::Bytes(const std::string& Raw) {
  for (char c : Raw) RC(static_cast<std::uint8_t>(c));
}

void BitWriter::BSCode(unsigned Code, std::int32_t Value) {
  BB(Code);
  if (Code == 0) RS(Value);
  if (Code == 1) RC(static_cast<std::uint8_t>(Value));
}

void BitWriter::BS(std::int32_t Value) {
  if (Value == 0)
    BSCode(2, 0);
  else if (Value == 256)
    BSCode(3, 0);
  else if (Value > 0 && Value < 256)
    BSCode(1, Value);
  else
    BSCode(0, Value);
}

void BitWriter::BLCode(unsigned Code, std::int32_t Value) {
  BB(Code);
  if (Code == 0) RL(Value);
  if (Code == 1) RC(static_cast<std::uint8_t>(Value));
}

void BitWriter::BL(std::int32_t Value) {
  if (Value == 0)
    BLCode(2, 0);
  else if (Value > 0 && Value < 256)
    BLCode(1, Value);
  else
    BLCode(0, Value);
}

void BitWriter::BDCode(unsigned Code, double Value) {
  BB(Code);
  if (Code == 0) RD(Value);
}

void BitWriter::BD(double Value) {
  if (Value == 1.0)
    BDCode(1, Value);
  else if (Value == 0.0 && !std::signbit(Value))
    BDCode(2, Value);
  else
    BDCode(0, Value);
}

void BitWriter::DDCode(unsigned Code, double Value) {
  BB(Code);
  const auto v = std::bit_cast<std::uint64_t>(Value);
  auto byte = [&](int i) { return static_cast<std::uint8_t>(v >> (8 * i)); };
  switch (Code & 3) {
    case 0:
      break;
    case 1:
      for (int i = 0; i < 4; ++i) RC(byte(i));
      break;
    case 2:
      RC(byte(4));
      RC(byte(5));
      for (int i = 0; i < 4; ++i) RC(byte(i));
      break;
    default:
      RD(Value);
  }
}

void BitWriter::DD(double Value, double Default) {
  const auto v = std::bit_cast<std::uint64_t>(Value);
  const auto d = std::bit_cast<std::uint64_t>(Default);
  if (v == d)
    DDCode(0, Value);
  else if ((v >> 32) == (d >> 32))
    DDCode(1, Value);
  else if ((v >> 48) == (d >> 48))
    DDCode(2, Value);
  else
    DDCode(3, Value);
}

void BitWriter::RD2(double X, double Y) {
  RD(X);
  RD(Y);
}

void BitWriter::BD2(double X, double Y) {
  BD(X);
  BD(Y);
}

void BitWriter::BD3(double X, double Y, double Z) {
  BD(X);
  BD(Y);
  BD(Z);
}

void BitWriter::BT(double Value, std::uint8_t Version) {
  if (Version == dwgR2000) {
    if (Value == 0.0) {
      B(1);
      return;
    }
    B(0);
  }
  BD(Value);
}

void BitWriter::BE(double X, double Y, double Z, std::uint8_t Version) {
  if (Version == dwgR2000) {
    if (X == 0.0 && Y == 0.0 && Z == 1.0) {
      B(1);
      return;
    }
    B(0);
  }
  BD3(X, Y, Z);
}

void BitWriter::TV(const std::string& Text) {
  BS(static_cast<std::int32_t>(Text.size()));
  Bytes(Text);
}

void BitWriter::HCounter(unsigned Code, unsigned Counter, std::uint32_t Value) {
  RC(static_cast<std::uint8_t>(((Code & 0xF) << 4) | (Counter & 0xF)));
  for (unsigned i = Counter; i-- > 0;) RC(i < 4 ? static_cast<std::uint8_t>(Value >> (8 * i)) : 0);
}

void BitWriter::H(unsigned Code, std::uint32_t Value) {
  unsigned counter = 0;
  for (std::uint32_t v = Value; v; v >>= 8) ++counter;
  HCounter(Code, counter, Value);
}

void BitWriter::HRef(unsigned Code, std::uint32_t Target, std::uint32_t Reference) {
  switch (Code) {
    case 6:
    case 8:
      HCounter(Code, 0, 0);
      break;
    case 0xA:
      H(Code, Target - Reference);
      break;
    case 0xC:
      H(Code, Reference - Target);
      break;
    default:
      H(Code, Target);
  }
}

std::string MC(std::uint32_t Value) {
  std::string out;
  do {
    std::uint8_t b = Value & 0x7F;
    Value >>= 7;
    if (Value) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (Value);
  return out;
}

std::string MCS(std::int32_t Value) {
  const bool negative = Value < 0;
  std::uint32_t mag = negative ? 0u - static_cast<std::uint32_t>(Value) : Value;
  std::string out;
  // 7 bits per continuation byte; the last carries 6 bits and the sign.
  while (mag >= 0x40) {
    out.push_back(static_cast<char>(0x80 | (mag & 0x7F)));
    mag >>= 7;
  }
  out.push_back(static_cast<char>(mag | (negative ? 0x40 : 0)));
  return out;
}

// ---- objects -----------------------------------------------------------------------------------

DwgFile::DwgFile(std::uint8_t Version) : FVersion(Version) {
  VersionString = Version == dwgR13 ? "AC1012" : Version == dwgR14 ? "AC1014" : "AC1015";
}

BitWriter DwgFile::BeginObject(std::int32_t Type, std::uint32_t Handle,
                               const std::vector<std::string>& ExtendedData) const {
  BitWriter w;
  w.BS(Type);
  if (FVersion == dwgR2000) w.RL(0);  // object size in bits; the reader drops it
  w.H(0, Handle);
  for (const std::string& block : ExtendedData) {
    w.BS(static_cast<std::int32_t>(block.size()));
    w.H(5, 0x12);  // application handle
    w.Bytes(block);
  }
  w.BS(0);
  return w;
}

BitWriter DwgFile::BeginEntity(std::int32_t Type, std::uint32_t Handle, const EntityCommon& C) const {
  BitWriter w = BeginObject(Type, Handle, C.ExtendedData);
  w.B(!C.Image.empty());
  if (!C.Image.empty()) {
    w.RL(static_cast<std::int32_t>(C.Image.size()));
    w.Bytes(C.Image);
  }
  if (FVersion != dwgR2000) w.RL(0);
  w.BB(C.Mode);
  w.BL(static_cast<std::int32_t>(C.Reactors.size()));
  if (FVersion != dwgR2000) w.B(C.LineTypeByLayer);
  w.B(C.NoLinks);
  w.BS(C.Color);
  w.BD(1.0);  // line type scale
  if (FVersion == dwgR2000) {
    w.BB(C.LineTypeFlags);
    w.BB(C.PlotStyleFlags);
  }
  w.BS(0);  // invisibility
  if (FVersion == dwgR2000) w.RC(C.LineWeight);
  return w;
}

void DwgFile::EndEntity(BitWriter& W, std::uint32_t Handle, const EntityCommon& C) {
  if (C.Mode == 0) W.H(4, C.Owner);
  for (std::uint32_t r : C.Reactors) W.H(4, r);
  W.H(3, 0);  // extension dictionary
  const bool lineType = FVersion == dwgR2000 ? C.LineTypeFlags == 3 : !C.LineTypeByLayer;
  if (FVersion != dwgR2000) {
    W.HRef(C.LayerCode, C.Layer, Handle);
    if (lineType) W.H(5, C.LineType);
    if (!C.NoLinks) {
      W.H(4, C.Prev);
      W.H(4, C.Next);
    }
  } else {
    if (!C.NoLinks) {
      W.H(4, C.Prev);
      W.H(4, C.Next);
    }
    W.HRef(C.LayerCode, C.Layer, Handle);
    if (lineType) W.H(5, C.LineType);
    if (C.PlotStyleFlags == 3) W.H(5, C.PlotStyle);
  }
  for (std::uint32_t h : C.TypeHandles) W.H(5, h);
  AddObject(Handle, W);
}

void DwgFile::TableHeader(BitWriter& W, const std::string& Name, bool Flag64, bool Flag16) const {
  if (FVersion != dwgR2000) W.RL(0);
  W.BL(0);  // reactors
  W.TV(Name);
  W.B(Flag64);
  W.BS(0);  // external reference index
  W.B(Flag16);
}

void DwgFile::AddObject(std::uint32_t Handle, const BitWriter& W) {
  FObjects[Handle] = W.Data();
}

void DwgFile::AddRawObject(std::uint32_t Handle, const std::string& Bytes) {
  FObjects[Handle] = Bytes;
}

void DwgFile::AddMapEntry(std::uint32_t Handle, std::int32_t Offset) {
  FFixedOffsets[Handle] = Offset;
}

void DwgFile::AddLayer(std::uint32_t Handle, const std::string& Name, std::int32_t Color,
                       std::uint32_t LineType, std::int32_t Flags) {
  BitWriter w = BeginObject(51, Handle);
  TableHeader(w, Name);
  if (FVersion == dwgR2000) {
    w.BS(Flags);
  } else {
    w.B(Flags & 1);
    w.B(Flags & 2);
    w.B(Flags & 4);
    w.B(Flags & 8);
  }
  w.BS(Color);
  w.H(4, 0x2);                             // layer control
  w.H(3, 0);                               // extension dictionary
  w.H(5, 0);                               // external reference block
  if (FVersion == dwgR2000) w.H(5, 0x0F);  // plot style
  w.H(5, LineType);
  AddObject(Handle, w);
}

void DwgFile::AddLineType(std::uint32_t Handle, const std::string& Name, const std::vector<double>& Dashes) {
  BitWriter w = BeginObject(57, Handle);
  TableHeader(w, Name);
  w.TV("description " + Name);
  double length = 0;
  for (double d : Dashes) length += std::fabs(d);
  w.BD(length);
  w.RC('A');
  w.RC(static_cast<std::uint8_t>(Dashes.size()));
  for (double d : Dashes) {
    w.BD(d);
    w.BS(0);  // complex shape code
    w.RD2(0, 0);
    w.BD(1.0);
    w.BD(0.0);
    w.BS(0);
  }
  AddObject(Handle, w);
}

void DwgFile::AddBlockHeader(std::uint32_t Handle, const std::string& Name, double X, double Y, double Z,
                             unsigned Flags) {
  BitWriter w = BeginObject(49, Handle);
  TableHeader(w, Name, Flags & 64, Flags & 16);
  w.B(Flags & 1);
  w.B(Flags & 2);
  w.B(Flags & 4);
  w.B(Flags & 8);
  if (FVersion == dwgR2000) w.B(1);  // loaded
  w.BD3(X, Y, Z);
  AddObject(Handle, w);
}

void DwgFile::AddVPort(std::uint32_t Handle, const std::string& Name, double DirX, double DirY, double DirZ,
                       double TwistRadians) {
  BitWriter w = BeginObject(65, Handle);
  TableHeader(w, Name);
  w.BD(100.0);    // view height
  w.BD(1.5);      // aspect ratio
  w.RD2(10, 20);  // view centre
  w.BD3(0, 0, 0);
  w.BD3(DirX, DirY, DirZ);
  w.BD(TwistRadians);
  AddObject(Handle, w);
}

BitWriter HeaderVariables(std::uint8_t Version, double LTScale) {
  const bool early = Version != dwgR2000;
  BitWriter w;
  w.BD3(412148564080.0, 1.0, 1.0);
  w.BD(1.0);
  w.TV("m");
  w.TV("");
  w.TV("");
  w.TV("");
  w.BL(24);
  w.BL(0);
  if (early) w.BS(0);
  w.H(5, 0x12);  // current viewport entity header
  w.Bits(early ? 0x2AAAAAA : 0xAAAAA, early ? 26 : 20);
  w.BS(1);  // PROXYGRAPHICS
  if (early) w.BS(2);
  w.BS(3000);
  w.BS(2);
  w.BS(4);
  w.BS(0);
  for (int i = 0; i < 3; ++i) {
    w.BS(i);
    if (early) w.BS(i + 1);
  }
  for (int i = 0; i < 16; ++i) w.BS(i * 3);
  w.BS(4);   // ISOLINES
  w.BS(0);   // CMLJUST
  w.BS(50);  // TEXTQLTY
  w.BD(LTScale);
  // Variables after LTSCALE, as a writer would continue.
  w.BD(2.5);
  w.BD(0.2);
  return w;
}

namespace {
const unsigned char HeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                          0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const unsigned char HeaderEndSentinel[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                             0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
const unsigned char ClassSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                         0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
const unsigned char ClassEndSentinel[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                            0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};

void PutLE(std::string& S, std::size_t At, std::uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S[At + i] = static_cast<char>(V >> (8 * i));
}
void AppendLE(std::string& S, std::uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S.push_back(static_cast<char>(V >> (8 * i)));
}
std::string Raw(const unsigned char* P, std::size_t N) {
  return std::string(reinterpret_cast<const char*>(P), N);
}
// The modular size of a record: 15 bits per little-endian word, high bit = another word follows.
std::string MS(std::uint32_t Size) {
  std::string out;
  do {
    std::uint16_t w = Size & 0x7FFF;
    Size >>= 15;
    if (Size) w |= 0x8000;
    AppendLE(out, w, 2);
  } while (Size);
  return out;
}
}  // namespace

std::string DwgFile::Build() const {
  const std::size_t locatorCount = 3 + ExtraLocators.size();
  std::string f(0x19 + 9 * locatorCount, '\0');
  for (std::size_t i = 0; i < 6 && i < VersionString.size(); ++i) f[i] = VersionString[i];
  f[0x0B] = 1;            // maintenance release and other bytes, not read
  PutLE(f, 0x13, 30, 2);  // code page
  PutLE(f, 0x15, static_cast<std::uint32_t>(locatorCount), 4);
  f += std::string(2, '\0');                                                // header CRC
  f += "\x95\xA0\x4E\x28\x99\x82\x1A\xE5\x5E\x41\xE0\x5F\x9D\x3A\x4D\x00";  // end of header

  struct Loc {
    std::uint32_t Offset = 0, Size = 0;
  } loc[3];

  if (WriteHeader) {
    loc[0].Offset = static_cast<std::uint32_t>(f.size());
    const BitWriter vars = HeaderVariables(FVersion, LTScale);
    f += Raw(HeaderSentinel, 16);
    AppendLE(f, static_cast<std::uint32_t>(vars.Data().size()), 4);
    f += vars.Data();
    f += std::string(2, '\0');
    f += Raw(HeaderEndSentinel, 16);
    loc[0].Size = static_cast<std::uint32_t>(f.size()) - loc[0].Offset;
  }

  {
    loc[1].Offset = static_cast<std::uint32_t>(f.size());
    BitWriter cw;
    for (const DwgClass& c : Classes) {
      cw.BS(c.Number);
      cw.BS(c.Version);
      cw.TV(c.AppName);
      cw.TV(c.CppName);
      cw.TV(c.DxfName);
      cw.B(c.Zombie);
      cw.BS(c.ItemClassId);
    }
    f += Raw(ClassSentinel, 16);
    AppendLE(f, static_cast<std::uint32_t>(cw.Data().size()), 4);
    f += cw.Data();
    f += std::string(2, '\0');
    f += Raw(ClassEndSentinel, 16);
    loc[1].Size = static_cast<std::uint32_t>(f.size()) - loc[1].Offset;
  }

  FOffsets.clear();
  for (const auto& [handle, bytes] : FObjects) {
    FOffsets[handle] = static_cast<std::int64_t>(f.size());
    f += MS(static_cast<std::uint32_t>(bytes.size()));
    f += bytes;
    f += std::string(2, '\0');  // CRC
  }

  // Object map: handles ascending, in pieces; handle and offset restart in each piece.
  std::map<std::uint32_t, std::int64_t> entries(FOffsets.begin(), FOffsets.end());
  for (const auto& [handle, offset] : FFixedOffsets) entries[handle] = offset;
  loc[2].Offset = static_cast<std::uint32_t>(f.size());
  std::vector<std::pair<std::uint32_t, std::int64_t>> list(entries.begin(), entries.end());
  const std::size_t per = PieceSize ? PieceSize : std::max<std::size_t>(list.size(), 1);
  for (std::size_t start = 0; start < list.size(); start += per) {
    std::string piece;
    std::uint32_t lastHandle = 0;
    std::int64_t lastOffset = 0;
    for (std::size_t i = start; i < std::min(list.size(), start + per); ++i) {
      piece += MC(list[i].first - lastHandle);
      piece += MCS(static_cast<std::int32_t>(list[i].second - lastOffset));
      lastHandle = list[i].first;
      lastOffset = list[i].second;
    }
    const std::size_t s = piece.size() + 2;
    f.push_back(static_cast<char>(s >> 8));
    f.push_back(static_cast<char>(s & 0xFF));
    f += piece;
    f += std::string(2, '\0');  // CRC
  }
  f += std::string("\x00\x02\x00\x00", 4);  // the last piece: size 2
  loc[2].Size = static_cast<std::uint32_t>(f.size()) - loc[2].Offset;

  for (int i = 0; i < 3; ++i) {
    const std::size_t at = 0x19 + 9 * i;
    f[at] = static_cast<char>(i);
    PutLE(f, at + 1, loc[i].Offset, 4);
    PutLE(f, at + 5, loc[i].Size, 4);
  }
  for (std::size_t i = 0; i < ExtraLocators.size(); ++i) {
    const std::size_t at = 0x19 + 9 * (3 + i);
    f[at] = static_cast<char>(ExtraLocators[i].Number);
    PutLE(f, at + 1, static_cast<std::uint32_t>(ExtraLocators[i].Offset), 4);
    PutLE(f, at + 5, static_cast<std::uint32_t>(ExtraLocators[i].Size), 4);
  }
  return f;
}

DwgLoad::DwgLoad(const std::string& Bytes) {
  RegisterEntityClasses();
  Converter.reset(TvdDXFConverter::NewConverter<TvdDWGConverter>());
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), Bytes.size());
  Stream.SetPosition(0);
  Reader = std::make_unique<TdwgReader>(*Converter, Stream);
  Reader->OnProgress = [this](std::uint8_t Stage, std::int32_t Current, std::int32_t Total) {
    Reports.push_back({Stage, Current, Total});
  };
}

DwgLoad::~DwgLoad() = default;

void DwgLoad::Open() {
  Reader->ReadFileHeader();
}
void DwgLoad::Load() {
  Reader->ReadDrawing();
}

std::int64_t DwgFile::OffsetOf(std::uint32_t Handle) const {
  auto it = FOffsets.find(Handle);
  return it == FOffsets.end() ? -1 : it->second;
}

}  // namespace dwgtest

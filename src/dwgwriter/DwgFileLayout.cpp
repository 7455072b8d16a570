// The format's sentinels and locator CRC masks, and the assembly of a file from its parts with every
// offset, size and CRC filled in.
#include "dwgwriter/DwgFileLayout.h"

#include <algorithm>
#include <string_view>

#include "dwgwriter/DwgBitWriter.h"

const unsigned char DwgHeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                             0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const unsigned char DwgHeaderEndSentinel[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                                0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
const unsigned char DwgClassSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                            0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
const unsigned char DwgClassEndSentinel[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                               0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
const unsigned char DwgFileHeaderEndSentinel[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                                    0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
const unsigned char DwgSecondHeaderSentinel[16] = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                                   0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
const unsigned char DwgSecondHeaderEndSentinel[16] = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                                      0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};

// The mask depends only on the locator count and is XORed into the file header's CRC; counts other
// than 3-6 give 0, leaving the CRC unmasked.
std::uint16_t DwgLocatorCrcMask(std::size_t Count) {
  switch (Count) {
    case 3:
      return 0xA598;
    case 4:
      return 0x8101;
    case 5:
      return 0x3CC4;
    case 6:
      return 0x8461;
    default:
      return 0;
  }
}

namespace {

// PutLE overwrites bytes already reserved, while AppendLE grows the string; both write
// little-endian.
void PutLE(std::string& S, std::size_t At, std::uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S[At + i] = static_cast<char>(V >> (8 * i));
}
void AppendLE(std::string& S, std::uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S.push_back(static_cast<char>(V >> (8 * i)));
}
std::string_view Raw(const unsigned char* P) {
  return std::string_view(reinterpret_cast<const char*>(P), 16);
}

// A section framed by sentinels: RL size, data, CRC over both (seed 0xC0C1).
void AppendSection(std::string& F, const unsigned char* Begin, const std::string& Data,
                   const unsigned char* End) {
  // The CRC starts at the size field, not at the sentinel, so it covers the RL size and the data
  // together, seed 0xC0C1.
  F += Raw(Begin);
  const std::size_t sized = F.size();
  AppendLE(F, static_cast<std::uint32_t>(Data.size()), 4);
  F += Data;
  AppendLE(F, DwgCrc16(0xC0C1, std::string_view(F).substr(sized)), 2);
  F += Raw(End);
}

}  // namespace

std::string TdwgFileLayout::Build() {
  // The three fixed locators (header, classes, object map) come first and the extra ones follow;
  // each takes 9 bytes after the 0x19-byte fixed part.
  const std::size_t locatorCount = 3 + ExtraLocators.size();
  // The header is reserved as zeros first. Locator offsets and sizes are known only after the
  // sections are appended, so they are patched in further down.
  std::string f(0x19 + 9 * locatorCount, '\0');
  // Only the first 6 bytes of the version string are used; a shorter string leaves the rest zero.
  for (std::size_t i = 0; i < 6 && i < VersionString.size(); ++i) f[i] = VersionString[i];
  f[0x0B] = static_cast<char>(MaintenanceRelease);
  f[0x0C] = 1;
  f[0x11] = static_cast<char>(WriterVersion);
  f[0x12] = static_cast<char>(MaintenanceRelease);
  PutLE(f, 0x13, CodePage, 2);
  PutLE(f, 0x15, static_cast<std::uint32_t>(locatorCount), 4);
  // The CRC slot sits right after the last locator, and its value is computed once the locators
  // are filled in.
  const std::size_t crcAt = f.size();
  f += std::string(2, '\0');
  f += Raw(DwgFileHeaderEndSentinel);

  struct Loc {
    std::uint32_t Offset = 0, Size = 0;
  } loc[3];

  // Without a header section, locator 0 keeps offset and size 0.
  if (WriteHeader) {
    loc[0].Offset = static_cast<std::uint32_t>(f.size());
    AppendSection(f, DwgHeaderSentinel, HeaderData, DwgHeaderEndSentinel);
    loc[0].Size = static_cast<std::uint32_t>(f.size()) - loc[0].Offset;
  }

  {
    loc[1].Offset = static_cast<std::uint32_t>(f.size());
    TdwgBitWriter cw;
    // Each class record is bit-packed, and the whole stream is framed once; the zero padding of
    // the last byte belongs to the data and its size.
    for (const TdwgClassRecord& c : Classes) {
      cw.BS(c.Number);
      cw.BS(c.ProxyFlags);
      cw.TV(c.AppName);
      cw.TV(c.CppName);
      cw.TV(c.DxfName);
      cw.B(c.Zombie);
      cw.BS(c.ItemClassId);
    }
    AppendSection(f, DwgClassSentinel, cw.Data(), DwgClassEndSentinel);
    loc[1].Size = static_cast<std::uint32_t>(f.size()) - loc[1].Offset;
  }

  FOffsets.clear();
  // Each record is its MS size, the object bytes and a little-endian CRC over both. FOffsets keeps
  // the file offset of the MS, which is what the object map points at.
  for (const auto& [handle, bytes] : Objects) {
    FOffsets[handle] = static_cast<std::int64_t>(f.size());
    const std::size_t start = f.size();
    f += DwgMS(static_cast<std::uint32_t>(bytes.size()));
    f += bytes;
    AppendLE(f, DwgCrc16(0xC0C1, std::string_view(f).substr(start)), 2);
  }

  // Object map: handles ascending, in pieces; handle and offset deltas restart in each piece.
  std::map<std::uint32_t, std::int64_t> entries(FOffsets.begin(), FOffsets.end());
  // FixedOffsets override or add entries, so the map can point at offsets not produced by Objects.
  for (const auto& [handle, offset] : FixedOffsets) entries[handle] = offset;
  loc[2].Offset = static_cast<std::uint32_t>(f.size());
  auto appendPiece = [&f](const std::string& Piece) {
    const std::size_t start = f.size();
    // The size counts the piece plus its own two bytes, but not the CRC; the closing empty piece
    // therefore has size 2.
    const std::size_t s = Piece.size() + 2;
    f.push_back(static_cast<char>(s >> 8));
    f.push_back(static_cast<char>(s & 0xFF));
    f += Piece;
    const std::uint16_t crc = DwgCrc16(0xC0C1, std::string_view(f).substr(start));
    f.push_back(static_cast<char>(crc >> 8));  // big-endian, unlike every other CRC
    f.push_back(static_cast<char>(crc & 0xFF));
  };
  std::string piece;
  std::size_t inPiece = 0;
  std::uint32_t lastHandle = 0;
  std::int64_t lastOffset = 0;
  // Entries are deltas from the previous one. For example, handle 0x10 at offset 100 followed by
  // 0x12 at 250 gives MC(2) and MCS(150), so an offset below the previous one gives a negative
  // MCS.
  for (const auto& [handle, offset] : entries) {
    const std::string entry =
        DwgMC(handle - lastHandle) + DwgMCS(static_cast<std::int32_t>(offset - lastOffset));
    // A HandlesPerPiece of zero disables the count limit. The +2 counts the piece's size field
    // against PieceLimit.
    const bool full =
        (HandlesPerPiece && inPiece == HandlesPerPiece) || piece.size() + entry.size() + 2 > PieceLimit;
    // The first entry never closes a piece because the piece is still empty, so an entry longer
    // than PieceLimit still lands in a piece of its own.
    if (full && !piece.empty()) {
      appendPiece(piece);
      piece.clear();
      inPiece = 0;
      lastHandle = 0;
      lastOffset = 0;
      // After a restart, the first entry of the new piece is relative to zero, so it is the
      // absolute handle and offset.
      piece = DwgMC(handle) + DwgMCS(static_cast<std::int32_t>(offset));
    } else {
      piece += entry;
    }
    ++inPiece;
    lastHandle = handle;
    lastOffset = offset;
  }
  if (!piece.empty()) appendPiece(piece);
  appendPiece(std::string());  // the closing piece holds only its size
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
  // The CRC uses seed 0 over every byte before the slot, locators included, and is then XORed with
  // the mask for the locator count.
  PutLE(f, crcAt, DwgCrc16(0, std::string_view(f).substr(0, crcAt)) ^ DwgLocatorCrcMask(locatorCount), 2);

  if (SecondHeader) {
    // The second header records its own file offset, the position of its start sentinel.
    const std::size_t address = f.size();
    f += Raw(DwgSecondHeaderSentinel);
    const std::size_t sizeAt = f.size();
    TdwgBitWriter w;
    // The writer starts byte-aligned, so this RL occupies bytes 0-3 of data and PutLE can
    // overwrite it once the length is known.
    w.RL(0);  // size, set below
    w.BL(static_cast<std::int32_t>(address));
    w.Bytes(VersionString.substr(0, 6));
    w.Bytes(std::string(5, '\0'));
    w.RC(MaintenanceRelease);
    w.RC(1);
    w.BS(static_cast<std::int32_t>((MaintenanceRelease << 8) | WriterVersion));
    w.RS(CodePage);
    w.BS(3);
    for (int i = 0; i < 3; ++i) {
      w.RC(static_cast<std::uint8_t>(i));
      w.BL(static_cast<std::int32_t>(loc[i].Offset));
      w.BL(static_cast<std::int32_t>(loc[i].Size));
    }
    w.BS(shCount);
    for (int i = 0; i < shCount; ++i) {
      std::string bytes;
      // Handle bytes are collected most significant first; handle 0 still gets one zero byte so
      // the length is never 0.
      for (std::uint32_t v = SecondHeaderHandles[i]; v; v >>= 8)
        bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
      if (bytes.empty()) bytes.push_back('\0');
      w.RC(static_cast<std::uint8_t>(bytes.size()));
      w.RC(static_cast<std::uint8_t>(i));
      w.Bytes(bytes);
    }
    std::string data = w.Data();
    // The size excludes its own 4 bytes but includes the padding of the last byte.
    PutLE(data, 0, static_cast<std::uint32_t>(data.size() - 4), 4);
    f += data;
    // As in the framed sections, the CRC starts after the sentinel, covering the size and the
    // data.
    AppendLE(f, DwgCrc16(0xC0C1, std::string_view(f).substr(sizeAt)), 2);
    f += std::string(8, '\0');  // eight bytes the R14 and R2000 layouts keep here
    f += Raw(DwgSecondHeaderEndSentinel);
  }
  return f;
}

#pragma once
// Lays out a DWG file of the R13-R2000 family from its parts: the file header with its section
// locators and CRC, the header variables section, the class section, the object records (each
// with its modular size and CRC), the object map in pieces with big-endian CRCs, and the second
// header. The parts' contents are the caller's; this class only frames them.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One class of the class section.
struct TdwgClassRecord {
  std::int32_t Number = 500;
  std::int32_t ProxyFlags = 0;
  std::string AppName = "ObjectDBX Classes";
  std::string CppName;
  std::string DxfName;
  bool Zombie = false;
  std::int32_t ItemClassId = 0x1F3;  // 0x1F2 for entities, 0x1F3 for other objects
};

// The handles the second header repeats, in its order.
enum TdwgSecondHeaderHandle {
  shHandSeed,
  shBlockControl,
  shLayerControl,
  shStyleControl,
  shLineTypeControl,
  shViewControl,
  shUcsControl,
  shVPortControl,
  shAppIdControl,
  shDimStyleControl,
  shVxControl,
  shNamedObjects,
  shMLineStyles,
  shGroups,
  shCount
};

class TdwgFileLayout {
 public:
  // The largest object map piece the format allows, its two size bytes included.
  static constexpr std::size_t MaxMapPiece = 2032;

  std::string VersionString = "AC1015";
  std::uint8_t MaintenanceRelease = 0;
  std::uint8_t WriterVersion = 0x17;  // the release of the program that wrote the file
  std::uint16_t CodePage = 30;        // 29 is code page 1251, 30 is 1252
  // The header variables as a bit stream; no header section at all when WriteHeader is false.
  bool WriteHeader = true;
  std::string HeaderData;
  std::vector<TdwgClassRecord> Classes;
  // Object records by handle: the bytes that follow the modular size (the CRC is added here).
  std::map<std::uint32_t, std::string> Objects;
  // Map entries whose offsets are given as they stand (not backed by a record).
  std::map<std::uint32_t, std::int32_t> FixedOffsets;
  // Object map pieces: at most this many bytes (size bytes included), and when HandlesPerPiece is
  // not 0 at most that many entries.
  std::size_t PieceLimit = MaxMapPiece;
  std::size_t HandlesPerPiece = 0;
  // Extra locator records written after the three standard ones.
  struct TLocator {
    std::uint8_t Number;
    std::int32_t Offset;
    std::int32_t Size;
  };
  std::vector<TLocator> ExtraLocators;
  // The second header after the object map, with these handles.
  bool SecondHeader = false;
  std::array<std::uint32_t, shCount> SecondHeaderHandles{};

  // The whole file.
  std::string Build();
  // File offset of each object record (its modular size) in the last Build.
  const std::map<std::uint32_t, std::int64_t>& Offsets() const { return FOffsets; }

 private:
  std::map<std::uint32_t, std::int64_t> FOffsets;
};

// The section sentinels.
extern const unsigned char DwgHeaderSentinel[16];
extern const unsigned char DwgHeaderEndSentinel[16];
extern const unsigned char DwgClassSentinel[16];
extern const unsigned char DwgClassEndSentinel[16];
extern const unsigned char DwgFileHeaderEndSentinel[16];
extern const unsigned char DwgSecondHeaderSentinel[16];
extern const unsigned char DwgSecondHeaderEndSentinel[16];

// The value the file header CRC is XORed with for a number of locator records (3 to 6), else 0.
std::uint16_t DwgLocatorCrcMask(std::size_t Count);

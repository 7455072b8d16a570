#pragma once
// DWG fixtures for the reader's tests, built on the DWG writer library: helpers for the record
// framing and the common entity data of all three releases, and a file whose layout the library
// frames (file header, locators, header variables, classes, objects, object map), with the knobs
// a hostile fixture needs (no header, extra locators, map entries without records).
//
// Building an entity fixture (R2000 LINE, handle 0x40, on layer 0x10):
//
//   dwgtest::DwgFile file(dwgR2000);
//   file.AddLayer(0x10, "WALLS", 3);                // a layer record with its line type 0 (none)
//   dwgtest::EntityCommon c;                          // model space, by-layer colour, no links
//   c.Layer = 0x10;
//   dwgtest::BitWriter w = file.BeginEntity(19, 0x40, c);   // type, handle, common data
//   w.B(1); w.RD(1.0); w.DD(4.0, 1.0); w.RD(2.0); w.DD(2.0, 2.0);  // the type's own fields
//   w.BT(0.0, dwgR2000); w.BE(0, 0, 1, dwgR2000);
//   file.EndEntity(w, 0x40, c);                       // the common handles; stores the record
//   std::string bytes = file.Build();                 // a complete DWG file
//
// The plain writers (BS, BL, BD, DD, BT, BE, H) choose the shortest encoding, as the format's
// writers do; the ...Code variants force a given prefix code so that every encoding can be made.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGBits.h"
#include "dwgwriter/DwgBitWriter.h"
#include "platform/Stream.h"

namespace dwgtest {

// The bit writer of the DWG writer library, with the version-taking BT and BE the fixtures use
// (R13 and R14 have no shortcut bit).
class BitWriter : public TdwgBitWriter {
 public:
  using TdwgBitWriter::BE;
  using TdwgBitWriter::BT;
  void BT(double Value, std::uint8_t Version) { TdwgBitWriter::BT(Value, Version == dwgR2000); }
  void BE(double X, double Y, double Z, std::uint8_t Version) {
    TdwgBitWriter::BE(X, Y, Z, Version == dwgR2000);
  }
};

// Byte-aligned modular numbers.
inline std::string MC(std::uint32_t Value) {
  return DwgMC(Value);
}
inline std::string MCS(std::int32_t Value) {
  return DwgMCS(Value);
}

// The common entity data a fixture writes (record framing and handles included).
struct EntityCommon {
  std::uint8_t Mode = 2;           // 0 owner handle follows, 1 paper space, 2 model space
  std::int32_t Color = 256;        // BS colour index
  bool NoLinks = true;             // when false, Prev and Next handles are written
  bool LineTypeByLayer = true;     // R13/R14: no line type handle
  std::uint8_t LineTypeFlags = 0;  // R2000: 0 by layer, 1 by block, 2 continuous, 3 handle
  std::uint8_t PlotStyleFlags = 0;
  std::uint8_t LineWeight = 29;  // R2000 index; 29 is by layer
  std::uint32_t Owner = 0;       // written when Mode is 0 (code 4)
  std::uint32_t Layer = 0;       // code LayerCode (relative codes resolve against the handle)
  unsigned LayerCode = 5;
  std::uint32_t LineType = 0;  // code 5, when a line type handle is due
  std::uint32_t Prev = 0, Next = 0;
  std::uint32_t PlotStyle = 0;
  std::vector<std::uint32_t> Reactors;  // code 4 each, before the extension dictionary
  // Extended-data blocks: each is written as BS size, H application (code 5) and the bytes.
  std::vector<std::string> ExtendedData;
  std::string Image;  // graphic image bytes; written when not empty
  // Type-specific handles written after the common ones (code 5 each): an insert's block header,
  // a dimension's style and block.
  std::vector<std::uint32_t> TypeHandles;
};

// One class of the class section.
struct DwgClass {
  std::int32_t Number = 500;
  std::int32_t Version = 0;
  std::string AppName = "ObjectDBX Classes";
  std::string CppName;
  std::string DxfName;
  bool Zombie = false;
  std::int32_t ItemClassId = 0x1F2;
};

// Assembles a DWG file.
class DwgFile {
 public:
  explicit DwgFile(std::uint8_t Version);

  std::uint8_t Version() const { return FVersion; }
  // Six characters written at the start of the file ("AC1015" by default for R2000).
  std::string VersionString;
  // Header variables: written when true, with this LTSCALE.
  bool WriteHeader = true;
  double LTScale = 1.0;
  std::vector<DwgClass> Classes;
  // Handles per object map piece; 0 puts every object into one piece.
  std::size_t PieceSize = 0;
  // Extra locator records written after the three standard ones (number, offset, size).
  struct Locator {
    std::uint8_t Number;
    std::int32_t Offset;
    std::int32_t Size;
  };
  std::vector<Locator> ExtraLocators;

  // Writes the record head: BS type, R2000 RL size, H own handle and the extended-data blocks
  // (none for tables), and returns the writer positioned after them.
  BitWriter BeginObject(std::int32_t Type, std::uint32_t Handle,
                        const std::vector<std::string>& ExtendedData = {}) const;
  // The record head and the common entity data up to the line weight.
  BitWriter BeginEntity(std::int32_t Type, std::uint32_t Handle, const EntityCommon& C) const;
  // The common entity handles and C.TypeHandles; then stores the record under Handle.
  void EndEntity(BitWriter& W, std::uint32_t Handle, const EntityCommon& C);
  // The shared table record header (R13/R14 size, reactors, name, 64 flag, xref index, 16 flag).
  void TableHeader(BitWriter& W, const std::string& Name, bool Flag64 = false, bool Flag16 = false) const;
  // Stores a finished record's bits under Handle (replacing any earlier one).
  void AddObject(std::uint32_t Handle, const BitWriter& W);
  // Stores raw record bytes (what follows the modular size) under Handle.
  void AddRawObject(std::uint32_t Handle, const std::string& Bytes);
  // A map entry for Handle whose offset is given as is (not backed by a record).
  void AddMapEntry(std::uint32_t Handle, std::int32_t Offset);

  // Table records.
  void AddLayer(std::uint32_t Handle, const std::string& Name, std::int32_t Color, std::uint32_t LineType = 0,
                std::int32_t Flags = 0);
  void AddLineType(std::uint32_t Handle, const std::string& Name, const std::vector<double>& Dashes);
  void AddBlockHeader(std::uint32_t Handle, const std::string& Name, double X = 0, double Y = 0, double Z = 0,
                      unsigned Flags = 0);
  void AddVPort(std::uint32_t Handle, const std::string& Name, double DirX, double DirY, double DirZ,
                double TwistRadians);

  // The whole file.
  std::string Build() const;
  // File offset of an object's record (its modular size) in the last Build, or -1.
  std::int64_t OffsetOf(std::uint32_t Handle) const;

 private:
  std::uint8_t FVersion;
  std::map<std::uint32_t, std::string> FObjects;  // handle -> record bytes after the size
  std::map<std::uint32_t, std::int32_t> FFixedOffsets;
  mutable std::map<std::uint32_t, std::int64_t> FOffsets;
};

// A DWG converter and a reader over a file's bytes:
//   dwgtest::DwgLoad load(file.Build());
//   load.Load();                          // the whole drawing, as the picture class reads it
//   TvdDXFConverter& db = *load.Converter;
// Open() reads only the file header, the sections and the object map, so that a test can resolve
// single handles (load.Reader->ResolveHandle(h)) before the post-load pass changes anything.
struct DwgLoad {
  explicit DwgLoad(const std::string& Bytes);
  ~DwgLoad();
  void Open();
  void Load();

  TvdConverterPtr Converter;
  TMemoryStream Stream;
  std::unique_ptr<TdwgReader> Reader;
  // Progress reports (stage, current, total) in the order they came.
  struct Report {
    int Stage, Current, Total;
  };
  std::vector<Report> Reports;
};

// The header variables section data (after the sentinel and size) up to LTSCALE.
BitWriter HeaderVariables(std::uint8_t Version, double LTScale);

}  // namespace dwgtest

// The DWG fixture builder: record framing, common entity data, table records, header variables and the
// file layout for the reader's tests, and the load of a built file.
#include "DwgWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "dwg/DWGConverter.h"
#include "dwgwriter/DwgFileLayout.h"
#include "entities/Register.h"

namespace dwgtest {

// ---- objects -----------------------------------------------------------------------------------

DwgFile::DwgFile(std::uint8_t Version) : FVersion(Version) {
  // Builds DWG byte images for the reader's tests and loads them back. DwgFile stores one record
  // per handle: a BitWriter is opened with BeginObject or BeginEntity, the caller appends the
  // type's own fields, and EndEntity or AddObject stores it. Build hands the records, classes,
  // fixed map entries and header variables to the library's file layout, and keeps the record
  // offsets it reports for OffsetOf. DwgLoad puts the bytes into a memory stream read by a
  // TdwgReader over a DWG converter. R13 maps to "AC1012", R14 to "AC1014" and any other version
  // to "AC1015".
  VersionString = Version == dwgR13 ? "AC1012" : Version == dwgR14 ? "AC1014" : "AC1015";
}

// The R2000 bit size is written as 0 and never patched. Each extended-data block is its BS length,
// application handle 0x12 (code 5) and its bytes. A closing BS 0 ends the list, so an empty vector
// writes only that terminator.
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
  // The graphic flag is written even when there is no image; the RL image size and bytes follow
  // only when Image is not empty.
  w.B(!C.Image.empty());
  if (!C.Image.empty()) {
    w.RL(static_cast<std::int32_t>(C.Image.size()));
    w.Bytes(C.Image);
  }
  // R13/R14 carry their RL 0 here, after the image, while R2000 carries it after the type in
  // BeginObject.
  if (FVersion != dwgR2000) w.RL(0);
  w.BB(C.Mode);
  w.BL(static_cast<std::int32_t>(C.Reactors.size()));
  // R13/R14 have only this by-layer bit. R2000 instead takes the two-bit line type and plot style
  // flags below.
  if (FVersion != dwgR2000) w.B(C.LineTypeByLayer);
  w.B(C.NoLinks);
  w.BS(C.Color);
  w.BD(1.0);  // line type scale
  if (FVersion == dwgR2000) {
    w.BB(C.LineTypeFlags);
    w.BB(C.PlotStyleFlags);
  }
  w.BS(0);  // invisibility
  // Only R2000 ends the common data with the RC line weight index, leaving the writer at the
  // type's own fields.
  if (FVersion == dwgR2000) w.RC(C.LineWeight);
  return w;
}

// Writes handles in release order: R13/R14 layer, line type, links; R2000 links, layer, line type,
// plot style. The owner is written only for Mode 0. Storing under Handle replaces any earlier
// record there.
void DwgFile::EndEntity(BitWriter& W, std::uint32_t Handle, const EntityCommon& C) {
  if (C.Mode == 0) W.H(4, C.Owner);
  for (std::uint32_t r : C.Reactors) W.H(4, r);
  W.H(3, 0);  // extension dictionary
  // A line type handle is due when the R2000 flags are 3, or when the R13/R14 by-layer bit is
  // false.
  const bool lineType = FVersion == dwgR2000 ? C.LineTypeFlags == 3 : !C.LineTypeByLayer;
  if (FVersion != dwgR2000) {
    // HRef takes LayerCode, so a relative code is resolved against this entity's own handle.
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

// R2000 writes Flags as one BS. R13/R14 split bits 1, 2, 4 and 8 into four B fields, so Flags 5
// gives 1, 0, 1, 0.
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
  // R2000 layers carry a fixed plot style handle before the line type handle.
  if (FVersion == dwgR2000) w.H(5, 0x0F);  // plot style
  w.H(5, LineType);
  AddObject(Handle, w);
}

void DwgFile::AddLineType(std::uint32_t Handle, const std::string& Name, const std::vector<double>& Dashes) {
  BitWriter w = BeginObject(57, Handle);
  TableHeader(w, Name);
  w.TV("description " + Name);
  double length = 0;
  // The pattern length is the sum of absolute dash values: {0.5, -0.25} gives 0.75.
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
  // Flags bits 64 and 16 go to the table header; bits 1 to 8 follow as four B fields.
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

// early marks R13/R14, which carry extra BS fields in several places. The values before LTSCALE
// are fixed filler, and only LTSCALE comes from the caller.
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

std::string DwgFile::Build() const {
  TdwgFileLayout layout;
  layout.VersionString = VersionString;
  layout.WriteHeader = WriteHeader;
  // Header variables are generated only when WriteHeader is true; the layout is told either way.
  if (WriteHeader) layout.HeaderData = HeaderVariables(FVersion, LTScale).Data();
  for (const DwgClass& c : Classes)
    layout.Classes.push_back(
        TdwgClassRecord{c.Number, c.Version, c.AppName, c.CppName, c.DxfName, c.Zombie, c.ItemClassId});
  layout.Objects = FObjects;
  layout.FixedOffsets = FFixedOffsets;
  layout.HandlesPerPiece = PieceSize;
  // Fixtures put every object into one piece unless they ask for more.
  if (!PieceSize) layout.PieceLimit = std::size_t{1} << 30;
  for (const Locator& l : ExtraLocators) layout.ExtraLocators.push_back({l.Number, l.Offset, l.Size});
  std::string bytes = layout.Build();
  // FOffsets is mutable so the const Build can record offsets; each Build replaces those of the
  // previous one.
  FOffsets = layout.Offsets();
  return bytes;
}

DwgLoad::DwgLoad(const std::string& Bytes) {
  // Entity classes are registered before the converter is made.
  RegisterEntityClasses();
  Converter.reset(TvdDXFConverter::NewConverter<TvdDWGConverter>());
  // Empty input skips the write, leaving an empty stream. The stream is rewound either way, so the
  // reader starts at offset 0.
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), Bytes.size());
  Stream.SetPosition(0);
  // The reader keeps the converter and stream it is given; Reader is declared after both, so it is
  // destroyed first.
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
  // Returns -1 for a handle with no offset in the last Build, and before any Build has run.
  return it == FOffsets.end() ? -1 : it->second;
}

}  // namespace dwgtest

// Damaged and hostile input: records that refer to themselves or back along a chain, nesting
// without end, offsets outside the file, the hostile corpus; and the real corpus checked against
// the independent reader's findings for everything up to the table records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DwgWriter.h"
#include "database/DXFConv.h"
#include "database/Insert.h"
#include "dwg/DWG.h"
#include "support/Json.h"
#include "support/TestData.h"

namespace {

using dwgtest::BitWriter;
using dwgtest::DwgFile;
using dwgtest::DwgLoad;
using dwgtest::EntityCommon;

void AddPoint(DwgFile& F, std::uint32_t Handle, const EntityCommon& C) {
  BitWriter w = F.BeginEntity(27, Handle, C);
  w.BD3(1, 2, 3);
  w.BT(0, F.Version());
  w.BE(0, 0, 1, F.Version());
  w.BD(0);
  F.EndEntity(w, Handle, C);
}

void AddInsert(DwgFile& F, std::uint32_t Handle, EntityCommon C, std::uint32_t Block) {
  C.TypeHandles = {Block};
  BitWriter w = F.BeginEntity(7, Handle, C);
  w.BD3(0, 0, 0);
  w.BB(3);  // scale 1, 1, 1
  w.BD(0);
  w.BD3(0, 0, 1);
  w.B(0);
  F.EndEntity(w, Handle, C);
}

// A file whose only map entry points at Tail, appended after everything else.
std::string FileWithTrailingRecord(std::uint8_t Version, const std::string& Tail) {
  DwgFile file(Version);
  file.AddMapEntry(0x10, 1000);  // a placeholder of the same encoded length
  const std::size_t size = file.Build().size();
  file.AddMapEntry(0x10, static_cast<std::int32_t>(size));
  std::string bytes = file.Build();
  EXPECT_EQ(bytes.size(), size);
  return bytes + Tail;
}

TEST(DwgHostile, RecordsReferringToThemselvesOrBack) {
  DwgFile file(dwgR2000);
  // A layer whose line type is itself.
  file.AddLayer(0x10, "SELF", 1, 0x10);
  // A point owned by itself, on a layer that is itself, with itself as line type.
  EntityCommon self;
  self.Mode = 0;
  self.Owner = 0x40;
  self.Layer = 0x40;
  self.LineTypeFlags = 3;
  self.LineType = 0x40;
  AddPoint(file, 0x40, self);
  // Two points owning each other.
  EntityCommon a, b;
  a.Mode = b.Mode = 0;
  a.Owner = 0x42;
  b.Owner = 0x41;
  a.Layer = b.Layer = 0x10;
  AddPoint(file, 0x41, a);
  AddPoint(file, 0x42, b);
  // An insert whose block is itself, and one whose block header's entity is the insert.
  EntityCommon ins;
  ins.Layer = 0x10;
  AddInsert(file, 0x50, ins, 0x50);
  file.AddBlockHeader(0x60, "LOOP");
  EntityCommon inBlock;
  inBlock.Mode = 0;
  inBlock.Owner = 0x60;
  inBlock.Layer = 0x10;
  AddInsert(file, 0x61, inBlock, 0x60);  // a block that inserts itself
  DwgLoad load(file.Build());
  ASSERT_NO_THROW(load.Load());
  TvdDXFConverter& db = *load.Converter;
  ASSERT_EQ(db.SectionCount(4), 1);
  auto* layer = EntityAs<TvdDXFLayer>(db.LayerAt(0));
  EXPECT_EQ(layer->FLines, nullptr);
  // The self-owned point and the pair without a reachable owner are dropped; the inserts stay.
  ASSERT_EQ(db.SectionCount(2), 1);
  EXPECT_NE(EntityAs<TvdDXFInsert>(db.EntityAt(0)), nullptr);
  EXPECT_EQ(db.BlockAt(0)->Count(), 1);
}

TEST(DwgHostile, NestingWithoutEndStopsWithAnError) {
  DwgFile file(dwgR14);
  // Each point is owned by the next one: reading the first reads all the others inside it.
  const std::uint32_t count = TdwgReader::MaxNesting + 10;
  for (std::uint32_t i = 0; i < count; ++i) {
    EntityCommon c;
    c.Mode = 0;
    c.Owner = 0x100 + i + 1;
    AddPoint(file, 0x100 + i, c);
  }
  DwgLoad load(file.Build());
  EXPECT_THROW(load.Load(), EdwgError);

  // A chain that fits is read through.
  DwgFile shallow(dwgR14);
  for (std::uint32_t i = 0; i < 20; ++i) {
    EntityCommon c;
    c.Mode = 0;
    c.Owner = i == 19 ? 0 : 0x100 + i + 1;
    AddPoint(shallow, 0x100 + i, c);
  }
  DwgLoad ok(shallow.Build());
  EXPECT_NO_THROW(ok.Load());
}

TEST(DwgHostile, RecordsRunningPastTheFileEndEndTheLoadWithAnError) {
  DwgFile whole(dwgR2000);
  whole.AddLayer(0x10, "A LAYER NAME", 1);
  whole.AddLineType(0x11, "DASHED", {1, -1});
  const std::string wholeBytes = whole.Build();
  const auto layerAt = static_cast<std::size_t>(whole.OffsetOf(0x10));
  const auto lineTypeAt = static_cast<std::size_t>(whole.OffsetOf(0x11));
  const std::string tails[] = {
      wholeBytes.substr(layerAt, 12),     // a layer cut inside its name
      wholeBytes.substr(lineTypeAt, 30),  // a line type cut inside its dashes
      std::string(9, '\xFF'),             // modular size words that never end
      std::string("\x10\x00", 2),         // the size and nothing else
  };
  for (const std::string& tail : tails) {
    DwgLoad load(FileWithTrailingRecord(dwgR2000, tail));
    EXPECT_THROW(load.Load(), EdwgError);
  }
  // The same records whole load.
  DwgLoad load(wholeBytes);
  EXPECT_NO_THROW(load.Load());
}

TEST(DwgHostile, HostileCorpusLoadsOrFailsWithinTheFamily) {
  REQUIRE_CORPUS();
  int failed = 0;
  for (const std::string& path : testdata::CorpusFiles("hostile")) {
    DwgLoad load(testdata::ReadFile(path));
    try {
      load.Load();
    } catch (const Exception&) {
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
}

// ---- the real corpus against the independent reader -----------------------------------------

using testdata::Json;

TColor FColorOf(const TvdDXFLayer* Layer) {
  return Layer->FPen->Color;
}

std::string BaseName(const std::string& Path) {
  return Path.substr(Path.find_last_of('/') + 1);
}

// Everything up to the table records: the header, the classes, the map, and each block header,
// layer, line type and viewport record resolved on its own, compared with the oracle.
TEST(DwgFramework, CorpusTableRecordsMatchTheIndependentReader) {
  REQUIRE_CORPUS();
  const auto files = testdata::CorpusFiles("dwg");
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(BaseName(path));
    const std::string oraclePath = testdata::CorpusDir() + "/oracle/dwg/" + BaseName(path) + ".json";
    const Json oracle = testdata::ReadJson(oraclePath);

    DwgLoad load(testdata::ReadFile(path));
    ASSERT_NO_THROW(load.Open());
    TdwgReader& r = *load.Reader;
    TvdDXFConverter& db = *load.Converter;
    EXPECT_DOUBLE_EQ(db.FLTScale, oracle["header"]["LTSCALE"].Num());
    EXPECT_GT(r.FObjectMap.size(), 0u);

    // Resolve every table record of the map.
    const TdwgBits all(r.FData);
    for (const TdwgMapPair& pair : std::vector<TdwgMapPair>(r.FObjectMap)) {
      if (pair.State >= 0) continue;
      TdwgCursor pos = static_cast<TdwgCursor>(-pair.State) * 8;
      while (static_cast<std::uint32_t>(all.ReadRS(pos)) & 0x8000u) {
      }
      const std::int32_t type = all.ReadBS(pos);
      if (type == 49 || type == 51 || type == 57 || type == 65) {
        ASSERT_NO_THROW(r.ResolveHandle(static_cast<std::uint32_t>(pair.Handle)))
            << "handle " << std::hex << pair.Handle;
      }
    }

    EXPECT_EQ(db.SectionCount(1), oracle["block_headers"]["count"].Num());
    const auto& layers = oracle["layers"].Items();
    ASSERT_EQ(db.SectionCount(4), static_cast<int>(layers.size()));
    std::map<std::string, const Json*> byName;
    for (const Json& l : layers) byName[l["name"].Str()] = &l;
    for (int i = 0; i < db.SectionCount(4); ++i) {
      auto* layer = EntityAs<TvdDXFLayer>(db.LayerAt(i));
      ASSERT_NE(layer, nullptr);
      const bool ascii = std::all_of(layer->FName.begin(), layer->FName.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (!ascii) continue;
      auto it = byName.find(layer->FName);
      ASSERT_NE(it, byName.end()) << layer->FName;
      const Json& l = *it->second;
      // The independent reader tells R13/R14 layers that are off only by a negative colour, which
      // these files do not store (they set the off bit); for them only the colour's size counts.
      const int color = static_cast<int>(l["color"].Num());
      const bool off = r.FVersion == dwgR2000 ? !l["on"].IsTrue() : FColorOf(layer) < 0;
      const TColor expect =
          layer->FName == "0" && color == 0 ? clNone : TvdDXFConverter::ACIColor(off ? -color : color);
      EXPECT_EQ(layer->FPen->Color, expect) << layer->FName;
      EXPECT_EQ((layer->FFlags & 1) != 0, l["frozen"].IsTrue()) << layer->FName;
      EXPECT_EQ((layer->FFlags & 8) != 0, l["locked"].IsTrue()) << layer->FName;
    }
  }
}

}  // namespace

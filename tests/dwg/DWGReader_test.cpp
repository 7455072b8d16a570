// The file structure: version check, locators, header variables, classes, object map, the search,
// the read order, the paper-space move and the progress protocol. Files come from our own writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DwgWriter.h"
#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGDecoders.h"

namespace {

using dwgtest::BitWriter;
using dwgtest::DwgFile;
using dwgtest::DwgLoad;
using dwgtest::EntityCommon;

const std::uint8_t Versions[] = {dwgR13, dwgR14, dwgR2000};

// A record of a type the reader skips (DICTIONARY, 42), so that tests can fill the map.
void AddSkipped(DwgFile& F, std::uint32_t Handle) {
  BitWriter w = F.BeginObject(42, Handle);
  w.BL(0);
  F.AddObject(Handle, w);
}

// A POINT entity: the smallest entity record, decoded by the point decoder.
void AddPoint(DwgFile& F, std::uint32_t Handle, const EntityCommon& C, double X = 1) {
  BitWriter w = F.BeginEntity(27, Handle, C);
  w.BD3(X, 2, 3);
  w.BT(0, F.Version());
  w.BE(0, 0, 1, F.Version());
  w.BD(0);
  F.EndEntity(w, Handle, C);
}

TEST(DwgReader, VersionCheck) {
  struct Case {
    std::string Head;
    const char* Message;  // none: accepted
  };
  const Case cases[] = {
      {"AC1013", "Invalid DWG version ID: \"AC1013\""},
      {"AC1018", "Invalid DWG version ID: \"AC1018\""},
      {"AC1009", "Invalid DWG version ID: \"AC1009\""},
      {std::string("AC1\0\0\0", 6), "Invalid DWG version ID: \"AC1\""},
      {"MC0.0x", "Invalid DWG version ID: \"MC0.0x\""},
      {"AC1012", nullptr},
      {"AC1014", nullptr},
      {"AC1015", nullptr},
  };
  for (const Case& c : cases) {
    DwgFile file(dwgR2000);
    file.VersionString = c.Head;
    DwgLoad load(file.Build());
    if (!c.Message) {
      EXPECT_NO_THROW(load.Load()) << c.Head;
      continue;
    }
    try {
      load.Load();
      ADD_FAILURE() << "accepted " << c.Head;
    } catch (const EdwgError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST(DwgReader, StreamShorterThanTheHeaderOrItsLocators) {
  DwgFile file(dwgR2000);
  const std::string bytes = file.Build();
  for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{24}, std::size_t{30}}) {
    DwgLoad load(bytes.substr(0, size));
    EXPECT_THROW(load.Load(), EStreamError) << size;
  }
  // A locator count far beyond the file allocates nothing and fails as a short stream.
  std::string huge = bytes;
  huge[0x15] = huge[0x16] = huge[0x17] = huge[0x18] = '\xFF';
  DwgLoad load(huge);
  EXPECT_THROW(load.Load(), EStreamError);
}

TEST(DwgReader, LineTypeScaleOfBothVersionFamilies) {
  for (std::uint8_t v : Versions) {
    DwgFile file(v);
    file.LTScale = 2.5;
    DwgLoad load(file.Build());
    load.Open();
    EXPECT_EQ(load.Converter->FLTScale, 2.5) << int(v);
  }
}

TEST(DwgReader, DamagedHeaderSectionsAreSkipped) {
  DwgFile file(dwgR2000);
  file.LTScale = 3.0;
  std::string bytes = file.Build();
  // First byte of the header variables' sentinel.
  const std::uint32_t at =
      static_cast<std::uint8_t>(bytes[0x1A]) | (static_cast<std::uint8_t>(bytes[0x1B]) << 8);
  bytes[at] ^= 0x01;
  DwgLoad load(bytes);
  load.Converter->FLTScale = 7.0;
  load.Open();
  EXPECT_EQ(load.Converter->FLTScale, 7.0);
}

TEST(DwgReader, LocatorsOtherThanTheFirstThreeAreIgnored) {
  DwgFile file(dwgR14);
  file.LTScale = 4.0;
  file.ExtraLocators = {{3, 0x7FFFFFF0, 100}, {4, -5, -5}, {9, 0, 0}};
  AddSkipped(file, 0x20);
  DwgLoad load(file.Build());
  EXPECT_NO_THROW(load.Load());
  EXPECT_EQ(load.Converter->FLTScale, 4.0);
}

TEST(DwgReader, ClassesMapTheLightPolylineAndHatchOnly) {
  DwgFile file(dwgR14);
  file.Classes = {{500, 0, "app", "AcDbPolyline", "lwpolyline"},
                  {501, 0, "app", "AcDbRasterImage", "IMAGE"},
                  {504, 0, "app", "AcDbHatch", "Hatch"}};
  DwgLoad load(file.Build());
  load.Open();
  TdwgReader& r = *load.Reader;
  EXPECT_EQ(r.MapClass(500), 58);
  EXPECT_EQ(r.MapClass(501), 501);
  EXPECT_EQ(r.MapClass(504), 59);
  EXPECT_EQ(r.MapClass(505), 505);
  EXPECT_EQ(r.MapClass(499), 499);
  EXPECT_THAT(r.FClassMap, ::testing::ElementsAre(58, 0, 0, 0, 59));
  EXPECT_NE(dynamic_cast<TdwgLWPline*>(r.CreateDecoder(500).Object.get()), nullptr);
  EXPECT_FALSE(r.CreateDecoder(501));
}

TEST(DwgReader, ClassDataLargerThanItsLocatorIsSkipped) {
  DwgFile file(dwgR2000);
  file.Classes = {{500, 0, "app", "AcDbPolyline", "LWPOLYLINE"}};
  std::string bytes = file.Build();
  // Locator 1's size: shrink it below the class data size + 20.
  bytes[0x19 + 9 + 5] = 21;
  bytes[0x19 + 9 + 6] = bytes[0x19 + 9 + 7] = bytes[0x19 + 9 + 8] = 0;
  DwgLoad load(bytes);
  load.Open();
  EXPECT_TRUE(load.Reader->FClassMap.empty());
}

TEST(DwgReader, TypesChosenByVersion) {
  struct Case {
    std::uint8_t Version;
    std::int32_t Type;
    bool Read;
  };
  const Case cases[] = {
      {dwgR14, 77, false},    {dwgR2000, 77, true},   {dwgR2000, 78, true},  {dwgR13, 78, false},
      {dwgR2000, 58, true},   {dwgR2000, 4, false},   {dwgR2000, 66, false}, {dwgR2000, -1, false},
      {dwgR2000, 499, false}, {dwgR2000, 500, false}, {dwgR2000, 19, true},  {dwgR2000, 65, true},
  };
  for (const Case& c : cases) {
    DwgLoad load(DwgFile(c.Version).Build());
    load.Open();
    EXPECT_EQ(bool(load.Reader->CreateDecoder(c.Type)), c.Read)
        << "version " << int(c.Version) << " type " << c.Type;
  }
  DwgLoad load(DwgFile(dwgR2000).Build());
  load.Open();
  EXPECT_NE(dynamic_cast<TdwgLWPline*>(load.Reader->CreateDecoder(77).Object.get()), nullptr);
  EXPECT_NE(dynamic_cast<TdwgHatch*>(load.Reader->CreateDecoder(78).Object.get()), nullptr);
}

TEST(DwgReader, ObjectMapInPiecesAndSearchByHalving) {
  DwgFile file(dwgR2000);
  file.PieceSize = 3;  // pieces of three handles: handle and offset restart in each
  const std::vector<std::uint32_t> handles = {0x10, 0x11, 0x15, 0x200, 0x201, 0x1000, 0x1002};
  for (std::uint32_t h : handles) AddSkipped(file, h);
  const std::string bytes = file.Build();
  DwgLoad load(bytes);
  load.Open();
  TdwgReader& r = *load.Reader;
  ASSERT_EQ(r.FObjectMap.size(), handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    std::size_t index = 99;
    const TdwgMapPair* pair = r.FindHandle(handles[i], index);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(index, i);
    EXPECT_EQ(-pair->State, file.OffsetOf(handles[i]));
  }
  // Absent handles give none and their insertion place.
  const std::pair<std::uint32_t, std::size_t> absent[] = {{0x1, 0}, {0x12, 2}, {0x1001, 6}, {0x5000, 7}};
  for (auto [h, where] : absent) {
    std::size_t index = 99;
    EXPECT_EQ(r.FindHandle(h, index), nullptr);
    EXPECT_EQ(index, where) << h;
  }
}

TEST(DwgReader, ObjectMapEndsAtAPieceOfSizeTwo) {
  // A map given as raw bytes: one piece, the end piece, then a piece that must not be read.
  DwgLoad load(DwgFile(dwgR2000).Build());
  load.Open();
  TdwgReader& r = *load.Reader;
  r.FObjectMap.clear();
  std::string map = std::string("\x00\x06", 2) + dwgtest::MC(5) + dwgtest::MCS(100) + dwgtest::MC(1) +
                    dwgtest::MCS(20) + std::string("\0\0", 2);
  map += std::string("\x00\x02\x00\x00", 4);
  map += std::string("\x00\x04", 2) + dwgtest::MC(9) + dwgtest::MCS(9) + std::string("\0\0", 2);
  r.FData = std::string(8, 'x') + map;
  r.ReadObjectMap(8, static_cast<std::int64_t>(map.size()));
  ASSERT_EQ(r.FObjectMap.size(), 2u);
  EXPECT_EQ(r.FObjectMap[0].Handle, 5);
  EXPECT_EQ(r.FObjectMap[0].State, -100);
  EXPECT_EQ(r.FObjectMap[1].Handle, 6);
  EXPECT_EQ(r.FObjectMap[1].State, -120);
}

TEST(DwgReader, DamagedMapEntriesProduceNothing) {
  DwgFile file(dwgR2000);
  EntityCommon c;
  c.Owner = 0x30;  // a map entry without a record, at offset 0
  c.Mode = 0;
  file.AddMapEntry(0x30, 0);
  file.AddMapEntry(0x31, 0x7FFFFF00);  // beyond the file
  AddPoint(file, 0x40, c);
  DwgLoad load(file.Build());
  load.Open();
  EXPECT_EQ(load.Reader->ResolveHandle(0x30), nullptr);
  EXPECT_EQ(load.Reader->ResolveHandle(0x31), nullptr);
  EXPECT_EQ(load.Reader->ResolveHandle(0x99), nullptr);  // not in the map
  load.Reader->ReadObjects();
  EXPECT_EQ(load.Converter->SectionCount(2), 0);  // the point had no owner and was freed
}

TEST(DwgReader, ReferencedObjectsAreReadOnceAtTheFirstReference) {
  for (std::uint8_t v : Versions) {
    DwgFile file(v);
    EntityCommon c;
    c.Layer = 0x90;  // the layer's handle is higher than the entities'
    for (std::uint32_t h = 0x20; h < 0x25; ++h) AddPoint(file, h, c);
    file.AddLayer(0x90, "LATE", 3);
    DwgLoad load(file.Build());
    load.Load();
    TvdDXFConverter& db = *load.Converter;
    ASSERT_EQ(db.SectionCount(4), 1) << int(v);
    ASSERT_EQ(db.SectionCount(2), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(db.EntityAt(i)->FLayer, db.LayerAt(0));
    // Each object is counted once: 6 objects, 12 values.
    ASSERT_GE(load.Reports.size(), 2u);
    EXPECT_EQ(load.Reports.back().Current, 12);
  }
}

TEST(DwgReader, ProgressStagesAndCounts) {
  DwgFile file(dwgR2000);
  EntityCommon c;
  c.Layer = 0x200;  // read at the first entity's reference, not at its turn
  for (std::uint32_t h = 0x100; h < 0x100 + 99; ++h) AddPoint(file, h, c, h);
  file.AddLayer(0x200, "L", 1);
  DwgLoad load(file.Build());
  load.Load();
  const auto& r = load.Reports;
  ASSERT_EQ(r.size(), 102u);
  EXPECT_EQ(r.front().Stage, 0);
  EXPECT_EQ(r.front().Current, 0);
  for (std::size_t i = 1; i <= 100; ++i) {
    EXPECT_EQ(r[i].Stage, 1);
    EXPECT_EQ(r[i].Current, static_cast<int>(2 * i));
  }
  EXPECT_EQ(r.back().Stage, 2);
  EXPECT_EQ(r.back().Current, 200);
  for (const auto& rep : r) EXPECT_EQ(rep.Total, 200);
}

TEST(DwgReader, EmptyMapReportsNothing) {
  DwgLoad load(DwgFile(dwgR2000).Build());
  load.Load();
  EXPECT_TRUE(load.Reports.empty());
}

TEST(DwgReader, PaperSpaceEntitiesFollowTheModelSpaceOnes) {
  DwgFile file(dwgR2000);
  EntityCommon model, paper;
  paper.Mode = 1;
  AddPoint(file, 0x20, paper, 1);
  AddPoint(file, 0x21, model, 2);
  AddPoint(file, 0x22, paper, 3);
  AddPoint(file, 0x23, model, 4);
  DwgLoad load(file.Build());
  load.Load();
  TvdDXFConverter& db = *load.Converter;
  ASSERT_EQ(db.SectionCount(2), 4);
  const float expected[] = {2, 4, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<TvdDXFPenLine*>(db.EntityAt(i))->FPoint1.X, expected[i]);
  EXPECT_TRUE(load.Reader->FPaperEntities->FEntities.empty());
}

TEST(DwgReader, SourceKeepsTheFileAndViewDirectionSetsThreeD) {
  for (bool tilted : {false, true}) {
    DwgFile file(dwgR14);
    file.AddVPort(0x30, "*ACTIVE", tilted ? 1 : 0, 0, 1, 0);
    const std::string bytes = file.Build();
    DwgLoad load(bytes);
    load.Load();
    EXPECT_EQ(load.Converter->FSource, bytes);
    EXPECT_EQ(load.Converter->FIs3D, tilted);
  }
}

}  // namespace

// The file header names the code page of the texts by number (28 ANSI_1250, 30 ANSI_1252, as the
// DXF twins of the corpus files say); 29, the program's own 1251, and numbers not known here leave
// the choice to the texts' characters.
TEST(DwgReader, CodePageOfTheFileHeader) {
  const std::pair<int, int> Cases[] = {{30, 1252}, {28, 1250}, {27, 866}, {12, 850},
                                       {29, 0},    {0, 0},     {999, 0}};
  for (const auto& [Number, Page] : Cases) {
    DwgFile file(dwgR2000);
    std::string Bytes = file.Build();
    Bytes[0x13] = static_cast<char>(Number & 0xFF);
    Bytes[0x14] = static_cast<char>(Number >> 8);
    DwgLoad load(Bytes);
    load.Open();
    EXPECT_EQ(load.Converter->TextCodePage(), Page) << Number;
  }
}

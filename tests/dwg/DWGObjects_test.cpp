// Record framing, the common entity data and handles, the resolve step and the table records, on
// files written by our own writer for every version family.
#include "dwg/DWGObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "DwgWriter.h"
#include "database/DXFConv.h"
#include "database/VDLines.h"
#include "dwg/DWG.h"
#include "entities/Lines.h"
#include "entities/Polylines.h"

namespace {

using dwgtest::BitWriter;
using dwgtest::DwgFile;
using dwgtest::DwgLoad;
using dwgtest::EntityCommon;

// The three version families that most tests below repeat over, so each case is checked against
// both the R13/R14 and the R2000 layout of the common entity data.
const std::uint8_t Versions[] = {dwgR13, dwgR14, dwgR2000};

// Writes a POINT record (type 27) at position 1, 2, 3; the fields after the position take the
// file's version, so the same call yields a valid record for every family.
void AddPoint(DwgFile& F, std::uint32_t Handle, const EntityCommon& C) {
  BitWriter w = F.BeginEntity(27, Handle, C);
  w.BD3(1, 2, 3);
  w.BT(0, F.Version());
  w.BE(0, 0, 1, F.Version());
  w.BD(0);
  F.EndEntity(w, Handle, C);
}

// Callers assert the result is not null before using it.
TvdDXFPenLine* PenLine(TvdDXFEntity* E) {
  return EntityAs<TvdDXFPenLine>(E);
}

// Line type handles, flags and the continuous shortcut.
TEST(DwgObjects, LineTypeOfAnEntity) {
  // One line type case: R2000 files carry a two-bit flag, R13/R14 files a single by-layer bit, so
  // each case sets only the field its version reads.
  struct Case {
    std::uint8_t Version;
    std::uint8_t Flags;  // R2000 line type flags
    bool ByLayer;        // R13/R14 bit
    const char* Expect;  // "none", "default" or "dashed"
  };
  // For R2000, flags 0 and 1 leave the point without a pattern, 2 gives the shared default pattern
  // and 3 takes the record named by the handle; for R13/R14 the by-layer bit set gives none and
  // cleared takes the handle.
  const Case cases[] = {
      {dwgR2000, 0, true, "none"},   {dwgR2000, 1, true, "none"}, {dwgR2000, 2, true, "default"},
      {dwgR2000, 3, true, "dashed"}, {dwgR14, 0, true, "none"},   {dwgR14, 0, false, "dashed"},
      {dwgR13, 0, false, "dashed"},
  };
  for (const Case& c : cases) {
    DwgFile file(c.Version);
    file.AddLineType(0x14, "DASHED", {0.5, -0.25});
    file.AddLayer(0x10, "L", 7);
    EntityCommon e;
    e.Layer = 0x10;
    e.LineTypeFlags = c.Flags;
    e.LineTypeByLayer = c.ByLayer;
    e.LineType = 0x14;
    AddPoint(file, 0x40, e);
    DwgLoad load(file.Build());
    // Only opening the file, then resolving by handle, tests the entity's own decoding without the
    // full read order.
    load.Open();
    TvdDXFPenLine* point = PenLine(load.Reader->ResolveHandle(0x40));
    ASSERT_NE(point, nullptr);
    const std::string expect = c.Expect;
    if (expect == "none") {
      EXPECT_EQ(point->FLines, nullptr);
    }
    if (expect == "default") {
      EXPECT_EQ(point->FLines, DefaultLines());
    }
    if (expect == "dashed") {
      auto* lt = EntityAs<TvdDXFLineType>(load.Reader->ResolveHandle(0x14));
      ASSERT_NE(lt, nullptr);
      // Compared by pointer: the entity shares the line type's pattern object instead of holding
      // its own.
      EXPECT_EQ(point->FLines, lt->FLines.get());
    }
  }
}

TEST(DwgObjects, ColourAndLineWeightResolution) {
  struct Case {
    std::int32_t Color;
    std::uint8_t Weight;
    TColor ExpectColor;
    float ExpectWeight;
  };
  // Line weight codes map to hundredths: code 23 gives 211 (see below), stored as 2.11; code 7
  // gives 0.25; codes 24 and 29 give 0. Colour 0x101 keeps only its low 8 bits, which is 1.
  const Case cases[] = {
      {256, 29, TvdDXFConverter::ACIColor(3), 0},    // by layer: the layer's colour
      {0, 29, clByBlock, 0},                         // by block: the insert's, when painted
      {1, 23, TvdDXFConverter::ACIColor(1), 2.11f},  // own colour after the layer's
      {0x101, 0, TvdDXFConverter::ACIColor(1), 0},   // low 8 bits of the BS
      {5, 7, TvdDXFConverter::ACIColor(5), 0.25f},
      {5, 24, TvdDXFConverter::ACIColor(5), 0},
  };
  for (const Case& c : cases) {
    DwgFile file(dwgR2000);
    file.AddLayer(0x10, "GREEN", 3);
    EntityCommon e;
    e.Layer = 0x10;
    e.Color = c.Color;
    e.LineWeight = c.Weight;
    AddPoint(file, 0x40, e);
    DwgLoad load(file.Build());
    load.Open();
    TvdDXFPenLine* point = PenLine(load.Reader->ResolveHandle(0x40));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->FPen->Color, c.ExpectColor) << c.Color;
    EXPECT_FLOAT_EQ(point->FLineWeight, c.ExpectWeight) << int(c.Weight);
    // The layer pointer is the same object that resolving 0x10 returns, so a record is built once
    // and reused.
    EXPECT_EQ(point->FLayer, load.Reader->ResolveHandle(0x10));
  }
  EXPECT_EQ(DwgLineWeight(0), 0);
  EXPECT_EQ(DwgLineWeight(23), 211);
  EXPECT_EQ(DwgLineWeight(29), 0);
  EXPECT_EQ(DwgLineWeight(0xFFFFFFFF), 0);
}

// The link handles and the reactors sit between the owner and the layer; a reader that takes
// them in the wrong order finds the wrong layer.
TEST(DwgObjects, HandleOrderOfBothVersionFamilies) {
  // Every handle slot other than the layer and owner points at a wrong layer, so taking one slot
  // too early or too late shows up as the name WRONG1 or WRONG2.
  for (std::uint8_t v : Versions) {
    for (bool links : {false, true}) {
      DwgFile file(v);
      file.AddLayer(0x10, "RIGHT", 1);
      file.AddLayer(0x11, "WRONG1", 2);
      file.AddLayer(0x12, "WRONG2", 3);
      file.AddBlockHeader(0x1F, "B");
      EntityCommon e;
      e.Mode = 0;
      e.Owner = 0x1F;
      e.Reactors = {0x11, 0x12};
      e.NoLinks = !links;
      e.Prev = 0x11;
      e.Next = 0x12;
      e.Layer = 0x10;
      e.LineTypeFlags = 3;
      e.LineTypeByLayer = false;
      e.LineType = 0x11;  // a layer given as line type: the pattern stays unchanged
      e.PlotStyleFlags = 3;
      e.PlotStyle = 0x12;
      AddPoint(file, 0x40, e);
      DwgLoad load(file.Build());
      load.Open();
      TvdDXFEntity* point = load.Reader->ResolveHandle(0x40);
      ASSERT_NE(point, nullptr) << int(v) << links;
      ASSERT_NE(point->FLayer, nullptr);
      EXPECT_EQ(point->FLayer->FName, "RIGHT") << int(v) << links;
      auto* block = EntityAs<TvdDXFBlock>(load.Reader->ResolveHandle(0x1F));
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(block->Count(), 1);
      // The point sits in the block, which proves the owner slot was also read from the right
      // place.
      EXPECT_EQ(block->GetEntity(0), point);
    }
  }
}

// Handles written relative to the object's own handle resolve against the map handle.
TEST(DwgObjects, RelativeHandleCodes) {
  struct Case {
    unsigned Code;
    std::uint32_t Layer;
  };
  // Relative to the point's own handle 0x40: code 6 adds one (0x41), 8 subtracts one (0x3F), 0xA
  // and 0xC add or subtract an offset following the code (reaching 0x1234 and 0x10); codes 5 and 2
  // hold the handle itself.
  const Case cases[] = {{6, 0x41}, {8, 0x3F}, {0xA, 0x1234}, {0xC, 0x10}, {5, 0x10}, {2, 0x10}};
  for (std::uint8_t v : Versions) {
    for (const Case& c : cases) {
      DwgFile file(v);
      file.AddLayer(c.Layer, "TARGET", 1);
      // A second layer, so resolving to any layer other than the target fails on the name.
      file.AddLayer(0x77, "OTHER", 2);
      EntityCommon e;
      e.Layer = c.Layer;
      e.LayerCode = c.Code;
      AddPoint(file, 0x40, e);
      DwgLoad load(file.Build());
      load.Open();
      TvdDXFEntity* point = load.Reader->ResolveHandle(0x40);
      ASSERT_NE(point, nullptr);
      ASSERT_NE(point->FLayer, nullptr) << c.Code;
      EXPECT_EQ(point->FLayer->FName, "TARGET") << c.Code;
    }
  }
}

TEST(DwgObjects, GraphicImageAndExtendedDataAreSteppedOver) {
  for (std::uint8_t v : Versions) {
    DwgFile file(v);
    file.AddLayer(0x10, "L", 4);
    EntityCommon e;
    e.Layer = 0x10;
    // Odd sizes for the image and the extended data chunks; the point's position and layer must
    // still come out right, which only happens when each is skipped by exactly its length.
    e.Image = std::string(37, '\x55');
    e.ExtendedData = {std::string(5, '\x01'), std::string(300, '\x02')};
    AddPoint(file, 0x40, e);
    DwgLoad load(file.Build());
    load.Load();
    ASSERT_EQ(load.Converter->SectionCount(2), 1) << int(v);
    auto* point = PenLine(load.Converter->EntityAt(0));
    EXPECT_EQ(point->FPoint1, (TPoint3F{1, 2, 3}));
    EXPECT_EQ(point->FLayer, load.Converter->LayerAt(0));
  }
}

// Mode 0 with an owner puts the point in that block, mode 1 in paper space, and the default mode
// in model space.
TEST(DwgObjects, EntityModesChooseTheOwner) {
  DwgFile file(dwgR14);
  file.AddBlockHeader(0x1F, "BLK");
  EntityCommon inBlock, paper, model;
  inBlock.Mode = 0;
  inBlock.Owner = 0x1F;
  paper.Mode = 1;
  AddPoint(file, 0x40, paper);
  AddPoint(file, 0x41, inBlock);
  AddPoint(file, 0x42, model);
  DwgLoad load(file.Build());
  load.Load();
  TvdDXFConverter& db = *load.Converter;
  ASSERT_EQ(db.SectionCount(1), 1);
  ASSERT_EQ(db.SectionCount(2), 2);
  EXPECT_EQ(db.BlockAt(0)->Count(), 1);
  // model first, then the paper-space entity
  EXPECT_EQ(db.EntityAt(0), load.Reader->ResolveHandle(0x42));
  EXPECT_EQ(db.EntityAt(1), load.Reader->ResolveHandle(0x40));
}

TEST(DwgObjects, LayerRecords) {
  struct Case {
    std::uint8_t Version;
    const char* Name;
    std::int32_t Color;
    std::int32_t Flags;  // R2000: the BS; R13/R14: frozen 1, off 2, new-vp 4, locked 8
    TColor ExpectPen;
    std::uint8_t ExpectFlags;
  };
  // The layer named 0 with colour 0 has no pen colour, while any other name gets ACI 0. The off
  // bit 2 becomes a negative colour and is cleared from the flags: R14 flags 15 give colour -6 and
  // flags 13. For R2000 the high bits of 0x3E5 are dropped, leaving 5.
  const Case cases[] = {
      {dwgR2000, "0", 0, 0, clNone, 0},
      {dwgR2000, "OTHER", 0, 0, TvdDXFConverter::ACIColor(0), 0},
      {dwgR2000, "0", 7, 0, TvdDXFConverter::ACIColor(7), 0},
      {dwgR2000, "OFF", 5, 2, -5, 0},
      {dwgR2000, "WEIGHT", 5, 0x3E5, TvdDXFConverter::ACIColor(5), 5},
      {dwgR2000, "FROZEN", 1, 1 | 4 | 8 | 16, TvdDXFConverter::ACIColor(1), 29},
      {dwgR14, "OFF", 5, 2, -5, 0},
      {dwgR14, "ALL", 6, 15, -6, 13},
      {dwgR13, "FROZEN", 2, 1, TvdDXFConverter::ACIColor(2), 1},
  };
  for (const Case& c : cases) {
    DwgFile file(c.Version);
    file.AddLayer(0x10, c.Name, c.Color, 0, c.Flags);
    DwgLoad load(file.Build());
    load.Open();
    auto* layer = EntityAs<TvdDXFLayer>(load.Reader->ResolveHandle(0x10));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->FName, c.Name);
    EXPECT_EQ(layer->FPen->Color, c.ExpectPen) << c.Name;
    EXPECT_EQ(layer->FFlags, c.ExpectFlags) << c.Name;
    // Resolving the layer by handle also adds it to the converter's layer list.
    EXPECT_EQ(load.Converter->LayerAt(0), layer);
  }
}

TEST(DwgObjects, LayerSharesItsLineTypePattern) {
  for (std::uint8_t v : Versions) {
    DwgFile file(v);
    file.AddLineType(0x30, "DASHDOT", {1.0, -0.5, 0.0, -0.5});
    file.AddLayer(0x10, "A", 1, 0x30);
    // A layer whose line type handle is absent from the map gets no pattern rather than an error.
    file.AddLayer(0x11, "B", 1, 0x77);  // a line type that is not there
    DwgLoad load(file.Build());
    load.Open();
    auto* a = EntityAs<TvdDXFLayer>(load.Reader->ResolveHandle(0x10));
    auto* b = EntityAs<TvdDXFLayer>(load.Reader->ResolveHandle(0x11));
    auto* lt = EntityAs<TvdDXFLineType>(load.Reader->ResolveHandle(0x30));
    ASSERT_TRUE(a && b && lt);
    EXPECT_EQ(lt->FName, "DASHDOT");
    // Dash lengths are kept as magnitudes: the gaps written as -0.5 become 0.5.
    EXPECT_EQ(lt->FLines->FTicks, (std::vector<float>{1.0f, 0.5f, 0.0f, 0.5f}));
    EXPECT_EQ(a->FLines, lt->FLines.get());
    EXPECT_EQ(b->FLines, nullptr);
    EXPECT_EQ(load.Converter->SectionCount(3), 1);
  }
}

TEST(DwgObjects, BlockHeaders) {
  for (std::uint8_t v : Versions) {
    DwgFile file(v);
    // Flags 1|2|64 come back as 67 and 4|8|16 as 28, so these bits are kept unchanged.
    file.AddBlockHeader(0x20, "*U7", 1.5, -2, 3, 1 | 2 | 64);
    file.AddBlockHeader(0x21, "Door", 0, 0, 0, 4 | 8 | 16);
    DwgLoad load(file.Build());
    load.Load();
    TvdDXFConverter& db = *load.Converter;
    ASSERT_EQ(db.SectionCount(1), 2);
    auto* a = EntityAs<TvdDXFBlock>(db.BlockAt(0));
    auto* b = EntityAs<TvdDXFBlock>(db.BlockAt(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->FName, "*U7");
    EXPECT_EQ(a->FFlags, 67);
    EXPECT_EQ(a->FBasePoint, (TPoint3F{1.5f, -2, 3}));
    EXPECT_EQ(b->FName, "Door");
    EXPECT_EQ(b->FFlags, 28);
  }
}

TEST(DwgObjects, ActiveViewportRecord) {
  struct Case {
    const char* Name;
    bool Counts;
  };
  // The name is matched without regard to case but in full, so *ACTIVE2 and VIEW1 leave the view
  // at its default.
  const Case cases[] = {
      {"*Active", true}, {"*ACTIVE", true}, {"*active", true}, {"*ACTIVE2", false}, {"VIEW1", false}};
  for (const Case& c : cases) {
    DwgFile file(dwgR2000);
    // Twist is given in radians: pi/2 is read back as 90 degrees, and a direction off the Z axis
    // sets the 3D flag.
    file.AddVPort(0x20, c.Name, 0.6, 0, 0.8, std::numbers::pi / 2);
    DwgLoad load(file.Build());
    load.Load();
    TvdDXFConverter& db = *load.Converter;
    if (c.Counts) {
      EXPECT_EQ(db.FViewDirection, (TPoint3F{0.6f, 0, 0.8f})) << c.Name;
      EXPECT_FLOAT_EQ(db.FViewTwist, 90.0f);
      EXPECT_TRUE(db.FIs3D);
    } else {
      EXPECT_EQ(db.FViewDirection, (TPoint3F{0, 0, 1})) << c.Name;
      EXPECT_EQ(db.FViewTwist, 0.0f);
    }
    EXPECT_EQ(db.SectionCount(2), 0);  // the record itself is discarded
  }
  // Several *ACTIVE records: the last one read wins.
  DwgFile file(dwgR14);
  file.AddVPort(0x20, "*ACTIVE", 0, 0, 1, 0);
  // Both records are read and the second overwrites the first: direction 0, 1, 0 and pi radians as
  // 180 degrees.
  file.AddVPort(0x21, "*ACTIVE", 0, 1, 0, std::numbers::pi);
  DwgLoad load(file.Build());
  load.Load();
  EXPECT_EQ(load.Converter->FViewDirection, (TPoint3F{0, 1, 0}));
  EXPECT_FLOAT_EQ(load.Converter->FViewTwist, 180.0f);
}

// Unlike a wrong line type, which leaves the pattern unchanged, a record of another class in the
// layer slot aborts the whole load.
TEST(DwgObjects, LayerOfAnotherClassIsACastError) {
  DwgFile file(dwgR2000);
  file.AddLineType(0x10, "NOTALAYER", {});
  EntityCommon e;
  e.Layer = 0x10;
  AddPoint(file, 0x40, e);
  DwgLoad load(file.Build());
  EXPECT_THROW(load.Load(), EInvalidCast);
}

TEST(DwgObjects, PolylinePenLineTakesTheLayer) {
  DwgFile file(dwgR2000);
  file.AddLayer(0x10, "P", 2);
  EntityCommon e;
  e.Layer = 0x10;
  // Type 16 gets two RC bytes after the common data and nothing more.
  BitWriter w = file.BeginEntity(16, 0x40, e);  // POLYLINE (3D)
  w.RC(0);
  w.RC(1);
  file.EndEntity(w, 0x40, e);
  DwgLoad load(file.Build());
  load.Open();
  auto* poly = EntityAs<TvdDXFPolyline>(load.Reader->ResolveHandle(0x40));
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->FLayer, load.Reader->ResolveHandle(0x10));
  // The polyline's inner pen line carries the same layer as the polyline itself.
  EXPECT_EQ(poly->FPenLine->FLayer, poly->FLayer);
}

}  // namespace

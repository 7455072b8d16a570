// The drawing database and the entity framework through their public surface, on trees built by
// hand and on small DXF texts: colours, the factory, slots and ownership, the post-load passes,
// header values, lookups and boxes.
#include "database/DXFConv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/Insert.h"
#include "database/KXFont.h"
#include "database/VDLines.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"
#include "platform/TextMetrics.h"
#include "support/TestData.h"

namespace {

std::string Lines(std::initializer_list<const char*> L) {
  std::string S;
  for (const char* Line : L) S.append(Line).append("\n");
  return S;
}

TvdConverterPtr NewConverter() {
  RegisterEntityClasses();
  return TvdConverterPtr(TvdDXFConverter::NewConverter());
}

TvdConverterPtr Load(const std::string& Text) {
  TvdConverterPtr C = NewConverter();
  C->FSource = Text;
  C->LoadDXF();
  return C;
}

// Reads the property pairs of Pairs into E, as the reader does for one record.
void ReadPairs(TvdDXFConverter& C, TvdDXFEntity& E, const std::string& Pairs) {
  C.FSource = Pairs + "0\nEOF\n";
  C.StartReading();
  E.ReadProperties(C);
}

// A converter with the named sections and tables the DWG and HPGL readers fill.
class TStandardConverter : public TvdDXFConverter {
 public:
  void InitSections() override {
    TvdDXFConverter::InitSections();
    BuildStandardSections();
  }
  ~TStandardConverter() override {
    if (Destroyed) *Destroyed = true;
  }
  bool* Destroyed = nullptr;
};

using TStandardPtr = std::unique_ptr<TStandardConverter, TvdConverterRelease>;

TStandardPtr NewStandard() {
  RegisterEntityClasses();
  return TStandardPtr(TvdDXFConverter::NewConverter<TStandardConverter>());
}

// Every Loaded call of the probe classes lands here, in call order.
std::vector<const TvdDXFEntity*>& LoadLog() {
  static std::vector<const TvdDXFEntity*> Log;
  return Log;
}

class TProbe : public TvdDXFCustomVertex {
  VD_ENTITY_CLASS(TProbe)
  void Loaded(TvdDXFConverter& C) override {
    LoadLog().push_back(this);
    TvdDXFCustomVertex::Loaded(C);
  }
};
VD_DEFINE_ENTITY_CLASS(TProbe, TvdDXFCustomVertex)

class TProbeBlock : public TvdDXFBlock {
  VD_ENTITY_CLASS(TProbeBlock)
  void Loaded(TvdDXFConverter& C) override {
    LoadLog().push_back(this);
    TvdDXFBlock::Loaded(C);
  }
};
VD_DEFINE_ENTITY_CLASS(TProbeBlock, TvdDXFBlock)

class TProbeInsert : public TvdDXFInsert {
  VD_ENTITY_CLASS(TProbeInsert)
  void Loaded(TvdDXFConverter& C) override {
    LoadLog().push_back(this);
    TvdDXFInsert::Loaded(C);
  }
};
VD_DEFINE_ENTITY_CLASS(TProbeInsert, TvdDXFInsert)

template <class T>
T* Add(TvdDXFConverter& C, TvdDXFEntity* Parent) {
  return static_cast<T*>(C.AddChild(Parent, T::Class()));
}

TProbe* AddPoint(TvdDXFConverter& C, TvdDXFEntity* Parent, float X, float Y) {
  TProbe* P = Add<TProbe>(C, Parent);
  P->FPoint = {X, Y, 0};
  return P;
}

TProbeBlock* AddBlock(TvdDXFConverter& C, const char* Name) {
  TProbeBlock* B = Add<TProbeBlock>(C, C.FBlocksSection);
  B->FName = Name;
  return B;
}

TProbeInsert* AddInsert(TvdDXFConverter& C, TvdDXFEntity* Parent, TvdDXFBlock* Block, float X, float Y) {
  TProbeInsert* I = Add<TProbeInsert>(C, Parent);
  I->FBlock = Block;
  I->FPoint = {X, Y, 0};
  return I;
}

std::ptrdiff_t Position(const TvdDXFEntity* E) {
  const auto& Log = LoadLog();
  return std::find(Log.begin(), Log.end(), E) - Log.begin();
}

// ---------------------------------------------------------------------------------------------
// Colours

TEST(DXFConvColor, ACIColorTableAndHues) {
  struct Case {
    int Index;
    std::uint32_t Color;
  };
  const Case Cases[] = {// fixed entries, no palette flag
                        {0, 0x1FFFFFFF},
                        {1, 0x000000FF},
                        {2, 0x0000FFFF},
                        {3, 0x0000FF00},
                        {4, 0x00FFFF00},
                        {5, 0x00FF0000},
                        {6, 0x00FF00FF},
                        {7, 0x1FFFFFFF},
                        {8, 0x00808080},
                        {9, 0x00C0C0C0},
                        {250, 0x00000000},
                        {251, 0x00282828},
                        {252, 0x00505050},
                        {253, 0x00787878},
                        {254, 0x00A0A0A0},
                        {255, 0x00FFFFFF},
                        // hues: pale odd indexes, darker steps, halves rounded away from zero
                        {10, 0x020000FF},
                        {11, 0x026666FF},
                        {18, 0x02000033},
                        {19, 0x02141433},
                        {30, 0x020066FF},
                        {130, 0x02FFFF00},
                        {249, 0x021F1433},
                        // by layer (256) wraps to 0; indexes wrap every 256; negative values mark "off"
                        {256, 0x1FFFFFFF},
                        {266, 0x020000FF},
                        {-5, 0xFFFFFFFB},
                        {-256, 0xFFFFFF00}};
  for (const Case& K : Cases)
    EXPECT_EQ(static_cast<std::uint32_t>(TvdDXFConverter::ACIColor(K.Index)), K.Color) << K.Index;

  // Every hue index carries the palette flag unless it is black, and uses only its hue's bytes.
  for (int I = 10; I < 250; ++I) {
    const TColor C = TvdDXFConverter::ACIColor(I);
    EXPECT_TRUE((C & 0x00FFFFFF) == 0 ? C == 0 : (C & 0xFF000000) == 0x02000000) << I;
  }
}

// ---------------------------------------------------------------------------------------------
// The factory

TEST(DXFConvFactory, RecordNamesAreExactAndFallBackToThePlainEntity) {
  TvdConverterPtr C = NewConverter();
  int Created = 0;
  C->OnCreateEntity = [&](TvdDXFEntity*) { ++Created; };
  struct Case {
    const char* Name;
    const char* Class;
  };
  const Case Cases[] = {
      {"SEQEND", "TvdDXFSeqend"},       {"ENDSEC", "TvdDXFSeqend"},     {"ENDTAB", "TvdDXFSeqend"},
      {"ENDBLK", "TvdDXFSeqend"},       {"EOF", "TvdDXFSeqend"},        {"VERTEX", "TvdDXFVertex"},
      {"LTYPE", "TvdDXFLineType"},      {"LAYER", "TvdDXFLayer"},       {"TABLE", "TvdDXFTable"},
      {"BLOCK", "TvdDXFBlock"},         {"SECTION", "TvdDXFSection"},   {"INSERT", "TvdDXFInsert"},
      {"DIMENSION", "TvdDXFDimension"}, {"VIEWPORT", "TvdDXFViewport"}, {"VPORT", "TvdDXFVport"},
      {"LINE", "TvdDXFLine"},           {"3DFACE", "TvdDXF3dFace"},     {"LWPOLYLINE", "TvdDXFLWPolyline"},
      {"line", "TvdDXFEntity"},         {"LINE ", "TvdDXFEntity"},      {" LINE", "TvdDXFEntity"},
      {"Layer", "TvdDXFEntity"},        {"WIDGET", "TvdDXFEntity"},     {"", "TvdDXFEntity"}};
  for (const Case& K : Cases) {
    std::unique_ptr<TvdDXFEntity> E = C->CreateEntity(K.Name);
    ASSERT_NE(E, nullptr);
    EXPECT_STREQ(E->ClassType().Name, K.Class) << "'" << K.Name << "'";
  }
  EXPECT_EQ(Created, static_cast<int>(std::size(Cases)));

  // Every name of the table has a class once the entity classes are registered.
  for (const char* Name : EntityNames) EXPECT_NE(FindEntityClass(Name), nullptr) << Name;
  EXPECT_FALSE(RegisterEntityClass("WIDGET", TvdDXFVertex::Class()));
  EXPECT_FALSE(RegisterEntityClass("vertex", TvdDXFLayer::Class()));
  EXPECT_STREQ(FindEntityClass("VERTEX")->Name, "TvdDXFVertex");
}

TEST(DXFConvFactory, ClassRecordsKnowTheirAncestors) {
  EXPECT_TRUE(TvdDXFSection::Class().InheritsFrom(TvdDXFTable::Class()));
  EXPECT_TRUE(TvdDXFSection::Class().InheritsFrom(TvdDXFGroup::Class()));
  EXPECT_TRUE(TvdDXFLayer::Class().InheritsFrom(TvdDXFPenEntity::Class()));
  EXPECT_FALSE(TvdDXFTable::Class().InheritsFrom(TvdDXFSection::Class()));
  EXPECT_FALSE(TvdDXFBlock::Class().InheritsFrom(TvdDXFTable::Class()));
  // The virtual constructor gives an object of the record's class with its constructor values.
  std::unique_ptr<TvdDXFEntity> B = TvdDXFBlock::Class().Create();
  EXPECT_EQ(&B->ClassType(), &TvdDXFBlock::Class());
  EXPECT_EQ(static_cast<TvdDXFBlock&>(*B).FPending, -1);
  EXPECT_TRUE(B->FHasChildren);
  std::unique_ptr<TvdDXFEntity> L = TvdDXFPenLine::Class().Create();
  EXPECT_EQ(static_cast<TvdDXFPenLine&>(*L).FExtrusion, (TPoint3F{0, 0, 1}));
  EXPECT_EQ(static_cast<TvdDXFPenLine&>(*L).FPen->Color, clNone);
  EXPECT_EQ(EntityAs<TvdDXFTable>(L.get()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(DXFConvNames, RecordTextThenOwnNameThenClassName) {
  TvdConverterPtr C = NewConverter();
  // Read from text: the record's name line, blanks and control characters cut.
  TvdDXFEntity Plain;
  C->FSource = "  0\r\n\t LINE  \r\n  8\r\nA\r\n  0\r\nEOF\r\n";
  C->StartReading();
  C->ReadPair();
  Plain.Read(*C);
  EXPECT_EQ(Plain.GetName(), "LINE");

  struct Case {
    std::unique_ptr<TvdDXFEntity> E;
    const char* Name;
  };
  std::vector<Case> Cases;
  Cases.push_back({TvdDXFEntity::Class().Create(), "ENTITY"});
  Cases.push_back({TvdDXFVertex::Class().Create(), "VERTEX"});
  Cases.push_back({TvdDXFCustomVertex::Class().Create(), "CUSTOMVERTEX"});
  Cases.push_back({TvdDXFLayer::Class().Create(), "LAYER"});
  Cases.push_back({TvdDXFLineType::Class().Create(), "LINETYPE"});
  Cases.push_back({TvdDXFSection::Class().Create(), "SECTION"});
  Cases.push_back({TvdDXFInsert::Class().Create(), "INSERT"});
  auto Named = TvdDXFLayer::Class().Create();
  static_cast<TvdDXFLayer&>(*Named).FName = "Walls";
  Cases.push_back({std::move(Named), "Walls"});
  auto Block = TvdDXFBlock::Class().Create();
  static_cast<TvdDXFBlock&>(*Block).FName = "Door";
  Cases.push_back({std::move(Block), "Door"});
  for (const Case& K : Cases) EXPECT_EQ(K.E->GetName(), K.Name);
}

// ---------------------------------------------------------------------------------------------
// Slots and ownership

TEST(DXFConvSlots, SectionsAndTablesByIndex) {
  TvdConverterPtr C = NewConverter();
  for (int I = 0; I < 3; ++I) {
    ASSERT_NE(C->GetSection(I), nullptr);
    EXPECT_EQ(C->SectionCount(I), 0);
  }
  EXPECT_EQ(C->GetSection(3), nullptr);
  EXPECT_EQ(C->SectionCount(4), 0);
  EXPECT_EQ(C->GetSection(128 + 1), C->FBlocksSection);  // only the low 7 bits count
  EXPECT_EQ(C->GetSection(5), nullptr);
  EXPECT_THROW(C->LayerAt(0), EListError);
  EXPECT_THROW(C->EntityAt(0), EListError);

  // Slots 0 to 2 take sections only, slots 3 and 4 tables (sections included).
  auto Table = std::make_unique<TvdDXFTable>();
  auto Layer = std::make_unique<TvdDXFLayer>();
  EXPECT_THROW(C->SetSection(0, Table.get()), EInvalidCast);
  EXPECT_THROW(C->SetSection(2, nullptr), EInvalidCast);
  EXPECT_THROW(C->SetSection(3, Layer.get()), EInvalidCast);
  C->SetSection(4, Table.get());
  EXPECT_EQ(C->FLayerTable, Table.get());
  C->SetSection(7, Layer.get());  // nothing
  // A table destroyed while a slot refers to it leaves the slot.
  Table.reset();
  EXPECT_EQ(C->FLayerTable, nullptr);

  // AddChild returns the child only when the parent takes it.
  EXPECT_EQ(C->AddChild(C->FEntitiesSection, TvdDXFSeqend::Class()), nullptr);
  EXPECT_EQ(C->AddChild(nullptr, TvdDXFVertex::Class()), nullptr);
  TvdDXFEntity* V = C->AddChild(C->FEntitiesSection, TvdDXFVertex::Class());
  EXPECT_EQ(C->EntityAt(0), V);
}

TEST(DXFConvSlots, StandardSectionsAreNamedAndSurviveClear) {
  TStandardPtr C = NewStandard();
  ASSERT_EQ(C->FMain->Count(), 3);
  const char* Names[] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE", "LAYERS"};
  for (int I = 0; I < 5; ++I) {
    ASSERT_NE(C->GetSection(I), nullptr);
    EXPECT_EQ(C->GetSection(I)->GetName(), Names[I]);
  }
  EXPECT_EQ(C->FMain->GetEntity(2), C->FEntitiesSection);
  EXPECT_EQ(C->FTablesSection->GetEntity(1), C->FLayerTable);
  AddPoint(*C, C->FEntitiesSection, 1, 1);
  C->Clear();
  // The sections stay (now held by the converter), empty; the tables are gone with their section.
  EXPECT_EQ(C->FMain->Count(), 0);
  EXPECT_EQ(C->SectionCount(2), 0);
  EXPECT_EQ(C->FEntitiesSection->GetName(), "ENTITIES");
  EXPECT_EQ(C->FLTypeTable, nullptr);
  EXPECT_EQ(C->FLayerTable, nullptr);
}

// Files that place sections and tables where they do not belong must not leave slots pointing to
// destroyed objects, nor free anything twice (the sanitizer build checks the latter).
TEST(DXFConvSlots, MisplacedSectionsAndTablesKeepTheTreeSound) {
  const std::string Layers =
      Lines({"0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "A", "62", "1", "0", "ENDTAB"});
  struct Case {
    const char* Name;
    std::string Text;
    bool HasLayerTable;
    int Entities;
  };
  const Case Cases[] = {
      // The root reads a section name before any SECTION record: it does not become a slot.
      {"root named",
       Lines({"2", "ENTITIES", "0", "SECTION", "2", "ENTITIES", "0", "POINT", "0", "ENDSEC", "0", "EOF"}),
       false, 1},
      // An ENTITIES section nested in the BLOCKS section is the slot; a reload must take it out.
      {"nested section",
       Lines({"0", "SECTION", "2", "BLOCKS", "0", "SECTION", "2", "ENTITIES", "0", "POINT", "0", "POINT", "0",
              "ENDSEC", "0", "ENDSEC", "0", "EOF"}),
       false, 2},
      // A LAYER table inside a record that keeps no children is destroyed after it registered.
      {"refused table",
       Lines({"0", "SECTION", "2", "TABLES", "0", "WIDGET", "66", "1"}) + Layers +
           Lines({"0", "SEQEND", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "POINT", "8", "A", "0",
                  "ENDSEC", "0", "EOF"}),
       false, 1},
      // An ENTITIES section refused the same way: its slot gets a fresh empty section.
      {"refused section",
       Lines({"0", "SECTION", "2", "TABLES"}) + Layers +
           Lines({"0", "ENDSEC", "0", "POLYLINE", "66", "1", "0", "SECTION", "2", "ENTITIES", "0", "POINT",
                  "0", "ENDSEC", "0", "SEQEND", "0", "EOF"}),
       true, 0},
      // Two sections of one name: the second is the slot, the first stays in the root.
      {"twice", Lines({"0", "SECTION",  "2", "ENTITIES", "0", "POINT", "0", "ENDSEC", "0", "SECTION",
                       "2", "ENTITIES", "0", "POINT",    "0", "POINT", "0", "ENDSEC", "0", "EOF"}),
       false, 2},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = Load(K.Text);
    EXPECT_EQ(C->FLayerTable != nullptr, K.HasLayerTable) << K.Name;
    EXPECT_EQ(C->FindLayer("a") != nullptr, K.HasLayerTable) << K.Name;
    ASSERT_NE(C->FEntitiesSection, nullptr) << K.Name;
    EXPECT_EQ(C->SectionCount(2), K.Entities) << K.Name;
    EXPECT_NE(C->FEntitiesSection, C->FMain.get()) << K.Name;
    // Loading again empties everything the first load built.
    C->LoadDXF();
    EXPECT_EQ(C->SectionCount(2), K.Entities) << K.Name;
  }
}

TEST(DXFConvSlots, ErrorInsideASectionLeavesUsableSlots) {
  TvdConverterPtr C = NewConverter();
  C->FSource = Lines({"0", "SECTION", "2",  "TABLES", "0", "TABLE",  "2", "LAYER",  "0", "LAYER",
                      "2", "A",       "0",  "ENDTAB", "0", "TABLE",  "2", "LAYER",  "0", "LAYER",
                      "2", "B",       "70", "bad",    "0", "ENDTAB", "0", "ENDSEC", "0", "EOF"});
  EXPECT_THROW(C->LoadDXF(), EConvertError);
  EXPECT_FALSE(C->Loading());
  EXPECT_THROW(C->LoadDXF(), EConvertError);  // a failed load can be repeated on the same database
  // The slots refer to objects of the tree that stayed: the second LAYER table, kept with what was
  // read of it, is the layer table.
  ASSERT_EQ(C->FMain->Count(), 1);
  EXPECT_EQ(C->FMain->GetEntity(0), C->FTablesSection);
  ASSERT_EQ(C->SectionCount(0), 2);
  EXPECT_EQ(C->FTablesSection->GetEntity(1), C->FLayerTable);
  EXPECT_EQ(C->FindLayer("A"), nullptr);
  EXPECT_EQ(C->SectionCount(2), 0);
}

// ---------------------------------------------------------------------------------------------
// Lookups, layers and pens

TEST(DXFConvLookups, LayersAndLineTypesIgnoreCase) {
  TvdConverterPtr C = Load(
      Lines({"0",  "SECTION", "2",  "TABLES", "0",  "TABLE",  "2",  "LTYPE",  "0",  "LTYPE",
             "2",  "Dashed",  "49", "0.5",    "49", "-0.25",  "0",  "ENDTAB", "0",  "TABLE",
             "2",  "LAYER",   "0",  "LAYER",  "2",  "0",      "62", "250",    "0",  "LAYER",
             "2",  "Walls",   "62", "250",    "6",  "DASHED", "0",  "LAYER",  "2",  "\xD1\xF2\xE5\xED\xFB",
             "62", "-3",      "0",  "LAYER",  "2",  "Frozen", "70", "65",     "62", "5",
             "0",  "ENDTAB",  "0",  "ENDSEC", "0",  "EOF"}));
  TvdDXFLineType* Dashed = C->FindLineType("dASHED");
  ASSERT_NE(Dashed, nullptr);
  EXPECT_THAT(Dashed->FLines->FTicks, ::testing::ElementsAre(0.5f, 0.25f));
  EXPECT_EQ(C->LineTypeLines("dashed"), Dashed->FLines.get());
  EXPECT_EQ(C->LineTypeLines("Continuous"), nullptr);

  TvdDXFLayer* Walls = C->FindLayer("WALLS");
  ASSERT_NE(Walls, nullptr);
  EXPECT_EQ(Walls->FLines, Dashed->FLines.get());
  // Cyrillic names of code page 1251 fold too ("Стены" / "СТЕНЫ").
  TvdDXFLayer* Off = C->FindLayer("\xD1\xD2\xC5\xCD\xDB");
  ASSERT_NE(Off, nullptr);
  EXPECT_EQ(Off->FPen->Color, clBlack);  // off: black and hidden after Loaded
  EXPECT_EQ(Off->FFlags, 1);
  EXPECT_EQ(C->FindLayer("Frozen")->FFlags, 65);
  EXPECT_EQ(C->FindLayer("Wall"), nullptr);

  struct ColorCase {
    const char* Layer;
    TColor Color;
  };
  // Layer "0" in black means "by block"; any other black layer stays black; no layer: the default.
  const ColorCase Colors[] = {{"0", clNone}, {"walls", 0}, {"Frozen", 0xFF0000}, {"none", 12345}};
  for (const ColorCase& K : Colors) {
    C->FValue = K.Layer;
    EXPECT_EQ(C->LayerColor(12345), K.Color) << K.Layer;
    TPen Pen;
    Pen.Color = 12345;
    C->AssignLayerPen(Pen);
    EXPECT_EQ(Pen.Color, K.Color) << K.Layer;
  }

  // Without tables every lookup finds nothing.
  TvdConverterPtr Empty = NewConverter();
  Empty->FValue = "0";
  EXPECT_EQ(Empty->FindLayer("0"), nullptr);
  EXPECT_EQ(Empty->FindLineType("Dashed"), nullptr);
  EXPECT_EQ(Empty->LayerColor(77), 77);
  TPen Pen;
  Pen.Width = 9;
  Empty->AssignLayerPen(Pen);
  EXPECT_EQ(Pen.Width, 9);
}

TEST(DXFConvPens, PenLinesTakeLayerPensColoursAndPatterns) {
  TvdConverterPtr C = Load(
      Lines({"0",  "SECTION", "2",  "TABLES", "0",  "TABLE",  "2", "LTYPE",  "0",  "LTYPE",  "2", "Zero",
             "49", "0",       "49", "0",      "0",  "ENDTAB", "0", "TABLE",  "2",  "LAYER",  "0", "LAYER",
             "2",  "0",       "62", "250",    "0",  "LAYER",  "2", "Walls",  "62", "250",    "6", "Zero",
             "0",  "LAYER",   "2",  "Off",    "62", "-1",     "0", "ENDTAB", "0",  "ENDSEC", "0", "EOF"}));
  struct Case {
    const char* Pairs;
    TColor Color;
  };
  const Case Cases[] = {
      {"8\n0\n", clNone},
      {"8\nWalls\n", 0},
      {"8\nwalls\n62\n1\n", 0x0000FF},
      // A layer that is off gives its own colour: its hidden bit keeps the entity out of sight.
      {"62\n3\n8\nOff\n", 0x0000FF},
      {"8\nNowhere\n", clNone},
      {"62\n256\n", clNone}};
  for (const Case& K : Cases) {
    TvdDXFPenLine L;
    ReadPairs(*C, L, K.Pairs);
    EXPECT_EQ(L.FPen->Color, K.Color) << K.Pairs;
  }

  // A layer that is off passes its negative colour on before Loaded; then later colours are ignored.
  TvdDXFLayer Layer;
  ReadPairs(*C, Layer, "2\nX\n62\n-7\n");
  TvdDXFPenEntity OnOff;
  *OnOff.FPen = *Layer.FPen;
  OnOff.SetColor(0x00FF00);
  EXPECT_EQ(OnOff.FPen->Color, -7);

  TvdDXFPenLine L;
  ReadPairs(*C, L, "8\nWalls\n10\n1\n20\n2\n30\n3\n39\n4\n370\n-1\n210\n0\n220\n0\n230\n-1\n");
  EXPECT_EQ(L.FPoint1, (TPoint3F{1, 2, 3}));
  EXPECT_EQ(L.FThickness, 4.0f);
  EXPECT_EQ(L.FLineWeight, -0.01f);
  L.Loaded(*C);
  // Extrusion (0, 0, -1) mirrors X and Z (the arbitrary axis of such an extrusion is -X).
  EXPECT_EQ(L.FPoint1, (TPoint3F{-1, 2, -3}));

  // The pattern: own, else the layer's, else the continuous default; all-zero becomes continuous.
  EXPECT_EQ(L.FLines, nullptr);
  L.PrepareLines();
  EXPECT_EQ(L.FLines, C->LineTypeLines("Zero"));
  EXPECT_TRUE(L.FLines->FTicks.empty());
  TvdDXFPenLine Bare;
  Bare.PrepareLines();
  EXPECT_EQ(Bare.FLines, DefaultLines());

  // Line types by object: a layer changes nothing, none gives the default.
  Bare.SetLineType(C->FindLineType("Zero"));
  EXPECT_EQ(Bare.FLines, C->LineTypeLines("Zero"));
  Bare.SetLineType(C->FindLayer("Walls"));
  EXPECT_EQ(Bare.FLines, C->LineTypeLines("Zero"));
  Bare.SetLineType(nullptr);
  EXPECT_EQ(Bare.FLines, DefaultLines());

  // Line weight in hundredths; only a positive weight widens a box.
  TBox3F Box{{0, 10, 0}, {10, 0, 0}};
  Bare.SetLineWeight(-1);
  Bare.InflateByLineWeight(Box);
  EXPECT_EQ(Box, (TBox3F{{0, 10, 0}, {10, 0, 0}}));
  Bare.SetLineWeight(50);
  EXPECT_EQ(Bare.FLineWeight, 0.5f);
  Bare.InflateByLineWeight(Box);
  EXPECT_EQ(Box, (TBox3F{{-0.25f, 10.25f, 0}, {10.25f, -0.25f, 0}}));
}

TEST(DXFConvBoxes, HiddenLayersAndColoursMakeBoxesInvalid) {
  TStandardPtr C = NewStandard();
  auto* Layer = Add<TvdDXFLayer>(*C, C->FLayerTable);
  Layer->FName = "Off";
  Layer->FPen->Color = -3;
  Layer->Loaded(*C);
  ASSERT_EQ(Layer->FFlags & 1, 1);

  TProbe* P = AddPoint(*C, C->FEntitiesSection, 5, 6);
  TBox3F Box{{7, 8, 9}, {10, 11, 12}};
  EXPECT_FALSE(P->IsHidden(0, Box));
  EXPECT_EQ(Box, (TBox3F{{7, 8, 9}, {10, 11, 12}}));
  EXPECT_TRUE(P->IsHidden(-1, Box));
  EXPECT_EQ(Box, (TBox3F{{1, 8, 9}, {0, 11, 12}}));  // only Left and Right change
  P->FLayer = Layer;
  Box = EmptyBox3F;
  EXPECT_TRUE(P->IsHidden(0, Box));
  EXPECT_FALSE(IsValidBox(Box));

  // A group on a hidden layer has no extent; otherwise it unites its visible children.
  auto* Block = AddBlock(*C, "B");
  AddPoint(*C, Block, 1, 2);
  AddPoint(*C, Block, 3, -1);
  Block->Loaded(*C);
  Box = EmptyBox3F;
  EXPECT_FALSE(Block->GetBox(Box));
  EXPECT_EQ(Box, (TBox3F{{1, 2, 0}, {3, -1, 0}}));
  Block->FLayer = Layer;
  EXPECT_TRUE(Block->GetBox(Box));
  EXPECT_FALSE(IsValidBox(Box));
  EXPECT_THROW(Block->GetEntity(3), EListError);
}

// ---------------------------------------------------------------------------------------------
// Post-load passes

TEST(DXFConvLoadAll, ChildrenFirstAndBlocksBeforeTheirInserts) {
  TStandardPtr C = NewStandard();
  // B1 uses B2, which is defined after it.
  TProbeBlock* B1 = AddBlock(*C, "B1");
  TProbeBlock* B2 = AddBlock(*C, "B2");
  TProbe* P1 = AddPoint(*C, B1, 0, 0);
  TProbeInsert* I12 = AddInsert(*C, B1, B2, 10, 0);
  TProbe* P2 = AddPoint(*C, B2, 1, 1);
  TProbe* P3 = AddPoint(*C, C->FEntitiesSection, -5, 0);
  TProbeInsert* I1 = AddInsert(*C, C->FEntitiesSection, B1, 0, 100);
  TProbeInsert* I2 = AddInsert(*C, C->FEntitiesSection, B2, 0, 200);

  LoadLog().clear();
  C->LoadAll();
  const std::vector<const TvdDXFEntity*> Want = {P1, P2, B2, I12, B1, P3, I1, I2};
  EXPECT_EQ(LoadLog(), Want);
  // Every object once: 8 probes, two tables, three sections.
  EXPECT_EQ(C->LoadedCount(), 13);
  EXPECT_TRUE(B1->FBoxReady);
  EXPECT_EQ(B1->FBox, (TBox3F{{0, 1, 0}, {11, 0, 0}}));
  TBox3F Box;
  I1->GetBox(Box);
  EXPECT_EQ(Box, (TBox3F{{0, 101, 0}, {11, 100, 0}}));
  EXPECT_LT(Position(B1), Position(I1));
}

// A block that inserts itself, directly or through another block, must neither recurse without
// end nor be prepared twice.
TEST(DXFConvLoadAll, SelfInsertingBlocksEnd) {
  TStandardPtr C = NewStandard();
  TProbeBlock* A = AddBlock(*C, "A");
  TProbeBlock* B = AddBlock(*C, "B");
  TProbeBlock* D = AddBlock(*C, "D");
  AddPoint(*C, A, 1, 1);
  TProbeInsert* AA = AddInsert(*C, A, A, 5, 5);
  AddPoint(*C, B, 2, 2);
  AddInsert(*C, B, D, 0, 0);
  AddPoint(*C, D, 3, 3);
  AddInsert(*C, D, B, 0, 0);
  TProbeInsert* EA = AddInsert(*C, C->FEntitiesSection, A, 0, 0);
  TProbeInsert* ED = AddInsert(*C, C->FEntitiesSection, D, 0, 0);

  LoadLog().clear();
  C->LoadAll();
  EXPECT_EQ(LoadLog().size(), 11u);
  std::map<const TvdDXFEntity*, int> Calls;
  for (const TvdDXFEntity* E : LoadLog()) ++Calls[E];
  for (const auto& [E, N] : Calls) EXPECT_EQ(N, 1) << E->GetName();
  EXPECT_LT(Position(AA), Position(A));
  for (TvdDXFBlock* Block :
       {static_cast<TvdDXFBlock*>(A), static_cast<TvdDXFBlock*>(B), static_cast<TvdDXFBlock*>(D)})
    EXPECT_TRUE(Block->FBoxReady && !Block->FBusy) << Block->FName;
  TBox3F Box;
  EA->GetBox(Box);
  ED->GetBox(Box);

  // Deferred boxes end as well: a waiting block whose reference resolves to itself.
  TProbeBlock* W = AddBlock(*C, "W");
  AddPoint(*C, W, 4, 4);
  TProbeInsert* WW = AddInsert(*C, W, nullptr, 0, 0);
  WW->FBlockName = "W";
  WW->FConverter = C.get();
  W->FPending = 1;
  W->FinishBox(*C);
  EXPECT_EQ(W->FPending, 0);
  EXPECT_FALSE(W->FBusy);
  EXPECT_TRUE(IsValidBox(W->FBox));
}

TEST(DXFConvLoadDXF, DeferredBlockBoxesAndSelfInsertsFromText) {
  TvdConverterPtr C = Load(Lines(
      {"0", "SECTION", "2", "BLOCKS",
       // Outer uses Inner, defined later: its box waits for the end of the load.
       "0", "BLOCK", "2", "Outer", "0", "INSERT", "2", "Inner", "10", "10", "0", "VERTEX", "10", "0", "20",
       "0", "0", "ENDBLK", "0", "BLOCK", "2", "Inner", "0", "VERTEX", "10", "5", "20", "5", "0", "ENDBLK",
       // Self inserts itself.
       "0", "BLOCK", "2", "Self", "0", "INSERT", "2", "Self", "10", "1", "0", "VERTEX", "10", "2", "20", "2",
       "0", "ENDBLK", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "INSERT", "2", "Self", "0",
       "INSERT", "2", "Outer", "0", "ENDSEC", "0", "EOF"}));
  auto* Outer = EntityAs<TvdDXFBlock>(C->BlockAt(0));
  ASSERT_NE(Outer, nullptr);
  EXPECT_GT(C->FPendingRefs, 0);
  EXPECT_EQ(Outer->FPending, 0);
  EXPECT_FALSE(Outer->FBoxReady);  // finished, not prepared
  EXPECT_EQ(Outer->FBox, (TBox3F{{0, 5, 0}, {15, 0, 0}}));
  EXPECT_TRUE(EntityAs<TvdDXFBlock>(C->BlockAt(1))->FBoxReady);
  TBox3F Box;
  for (int I = 0; I < C->SectionCount(2); ++I) C->EntityAt(I)->GetBox(Box);
  EXPECT_EQ(Box, (TBox3F{{0, 5, 0}, {15, 0, 0}}));
}

// A long chain of blocks, each inserting the next one defined after it, finishes every deferred box
// without exhausting the stack.
TEST(DXFConvLoadDXF, LongChainsOfDeferredBlocksFinish) {
  constexpr int N = 3000;
  std::string Text = Lines({"0", "SECTION", "2", "BLOCKS"});
  for (int I = 0; I < N; ++I) {
    const std::string Name = "B" + std::to_string(I), Next = "B" + std::to_string(I + 1);
    Text += "0\nBLOCK\n2\n" + Name + "\n0\nVERTEX\n10\n" + std::to_string(I) + "\n";
    if (I + 1 < N) Text += "0\nINSERT\n2\n" + Next + "\n";
    Text += "0\nENDBLK\n";
  }
  Text += Lines({"0", "ENDSEC", "0", "EOF"});
  TvdConverterPtr C = Load(Text);
  ASSERT_EQ(C->SectionCount(1), N);
  for (int I = 0; I < N; ++I) {
    auto* B = EntityAs<TvdDXFBlock>(C->BlockAt(I));
    ASSERT_EQ(B->FPending, 0) << I;
    ASSERT_FALSE(B->FBusy) << I;
    ASSERT_TRUE(IsValidBox(B->FBox)) << I;
  }
  EXPECT_EQ(EntityAs<TvdDXFBlock>(C->BlockAt(N - 2))->FBox, (TBox3F{{N - 2, 0, 0}, {N - 1, 0, 0}}));
}

TEST(DXFConvLoadDXF, MinoritySpaceGoesAtOneTo1024) {
  struct Case {
    int Model;
    int Paper;
    int Left;
    bool FirstIsPaper;
  };
  // The end markers ENDSEC and EOF count as model entities as well: 3000 + 2 against 2 or 3, and
  // 1 + 2 against 4096.
  const Case Cases[] = {
      {3000, 2, 3000, false}, {3000, 3, 3003, true}, {1, 4096, 4096, true}, {50, 0, 50, false}};
  for (const Case& K : Cases) {
    std::string Text = Lines({"0", "SECTION", "2", "ENTITIES"});
    for (int I = 0; I < K.Paper; ++I) Text += Lines({"0", "WIDGET", "67", "1"});
    for (int I = 0; I < K.Model; ++I) Text += Lines({"0", "WIDGET"});
    Text += Lines({"0", "ENDSEC", "0", "EOF"});
    TvdConverterPtr C = Load(Text);
    ASSERT_EQ(C->SectionCount(2), K.Left) << K.Model << "/" << K.Paper;
    EXPECT_EQ(C->EntityAt(0)->FPaperSpace, K.FirstIsPaper) << K.Model << "/" << K.Paper;
  }

  // The counters stay exchanged when paper space wins, and a dropped last viewport is forgotten:
  // the collection at the end of the load finds no viewport to map through.
  std::string Text = Lines({"0", "SECTION", "2", "ENTITIES", "0", "VIEWPORT", "0", "VIEWPORT"});
  for (int I = 0; I < 8192; ++I) Text += Lines({"0", "WIDGET", "67", "1"});
  Text += Lines({"0", "ENDSEC", "0", "EOF"});
  TvdConverterPtr C = Load(Text);
  EXPECT_EQ(C->SectionCount(2), 8192);
  EXPECT_EQ(C->LastViewport(), nullptr);
  EXPECT_EQ(C->ModelCount(), 8192);
  EXPECT_EQ(C->PaperCount(), 4);
}

// ---------------------------------------------------------------------------------------------
// Header values

TEST(DXFConvHeader, ValuesEndAtTheNextVariableOrRecord) {
  TvdConverterPtr C = NewConverter();
  C->FSource = Lines({"  0", "SECTION",  "  2", "HEADER", "  9", "$LTSCALE", " 40", " 2.5 ",
                      "  9", "$ANGBASE", " 50", "90",     " 70", "1",        "  9", "$CELTSCALE",
                      " 40", "3",        "  0", "ENDSEC", "  9", "$LATE",    " 70", "4"}) +
               "  9\n$LAST\n 40\n7";
  struct Case {
    const char* Name;
    int Code;
    const char* Value;
  };
  const Case Cases[] = {{"$LTSCALE", 40, " 2.5 "}, {"$ANGBASE", 70, "1"},    {"$LTSCALE", 70, ""},
                        {"$CELTSCALE", 70, ""},    {"$MISSING", 40, ""},     {"$LATE", 70, "4"},
                        {"$LAST", 40, "7"},        {"LTSCALE", 40, " 2.5 "}, {"$LAST", 41, ""}};
  for (const Case& K : Cases)
    EXPECT_EQ(C->GetHeaderValue(K.Name, K.Code), K.Value) << K.Name << " " << K.Code;
}

TEST(DXFConvHeader, LineTypeScaleIsReadOncePerLoad) {
  struct Case {
    const char* Value;
    double Scale;
  };
  const Case Cases[] = {{nullptr, 1.0}, {"0", 1.0}, {"0.0", 1.0}, {"0.5", 0.5}, {"-2", -2.0}, {"1e2", 100.0}};
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    C->FSource = K.Value ? Lines({"9", "$LTSCALE", "40", K.Value, "0", "EOF"}) : Lines({"0", "EOF"});
    C->LoadDXF();
    EXPECT_DOUBLE_EQ(C->GetLTScale(), K.Scale) << (K.Value ? K.Value : "none");
    // Cached: a changed text is not searched again until the next load.
    C->FSource = Lines({"9", "$LTSCALE", "40", "9", "0", "EOF"});
    EXPECT_DOUBLE_EQ(C->GetLTScale(), K.Scale);
    C->LoadDXF();
    EXPECT_DOUBLE_EQ(C->GetLTScale(), 9.0);
  }
  TvdConverterPtr C = NewConverter();
  C->FSource = Lines({"9", "$LTSCALE", "40", "1,5"});
  EXPECT_THROW(C->GetLTScale(), EConvertError);
  EXPECT_EQ(C->FLTScale, 0.0);
}

// The line type scale of every corpus drawing, against what an independent reader found in the
// header (a drawing without the variable has scale 1).
TEST(DXFConvHeader, LineTypeScaleMatchesTheCorpus) {
  REQUIRE_CORPUS();
  int Checked = 0, NotOne = 0;
  for (const std::string& Path : testdata::CorpusFiles("dxf")) {
    const std::string Name = Path.substr(Path.find_last_of('/') + 1);
    const std::string Oracle = testdata::ReadFile(testdata::CorpusDir() + "/oracle/dxf/" + Name + ".json");
    const std::size_t Header = Oracle.find("\"header\": {");
    ASSERT_NE(Header, std::string::npos) << Name;
    const std::size_t Key = Oracle.find("\"LTSCALE\": ", Header);
    const std::size_t HeaderEnd = Oracle.find('}', Header);
    double Want = 1.0;
    if (Key != std::string::npos && Key < HeaderEnd) Want = std::stod(Oracle.substr(Key + 11, 40));
    TvdConverterPtr C = NewConverter();
    C->FSource = testdata::ReadFile(Path);
    EXPECT_DOUBLE_EQ(C->GetLTScale(), Want == 0 ? 1.0 : Want) << Name;
    ++Checked;
    NotOne += Want != 1.0;
  }
  EXPECT_GT(Checked, 0);
  EXPECT_GT(NotOne, 0);  // the corpus holds scales other than 1
}

// ---------------------------------------------------------------------------------------------
// Progress, code pages, measuring, notifications, references

TEST(DXFConvProgress, PositionWithinTextAndTotalNeverZero) {
  TvdConverterPtr C = NewConverter();
  EXPECT_EQ(C->ProgressPosition(), 0);
  EXPECT_EQ(C->ProgressTotal(), 1);
  std::string Text = Lines({"0", "SECTION", "2", "ENTITIES"});
  for (int I = 0; I < 20; ++I) Text += Lines({"0", "WIDGET", "8", "0"});
  Text += Lines({"0", "ENDSEC", "0", "EOF"});
  C->FSource = Text;
  std::vector<int> Positions;
  int Starts = 0, Ends = 0;
  C->OnStart = [&](TvdDXFConverter* Conv) {
    ++Starts;
    EXPECT_EQ(Conv->ProgressPosition(), 0);
  };
  C->OnProgress = [&](TvdDXFConverter* Conv) {
    Positions.push_back(Conv->ProgressPosition());
    EXPECT_EQ(Conv->ProgressTotal(), static_cast<int>(Text.size()));
  };
  C->OnEnd = [&](TvdDXFConverter*) { ++Ends; };
  C->LoadDXF();
  EXPECT_EQ(Starts, 1);
  EXPECT_EQ(Ends, 1);
  ASSERT_FALSE(Positions.empty());
  EXPECT_TRUE(std::is_sorted(Positions.begin(), Positions.end()));
  EXPECT_LE(Positions.back(), static_cast<int>(Text.size()));
  // After the load the total is the number of prepared objects.
  EXPECT_EQ(C->ProgressTotal(), C->LoadedCount());
  EXPECT_GT(C->LoadedCount(), 20);
}

TEST(DXFConvText, CodePageCountsDecideDosText) {
  TvdConverterPtr C = NewConverter();
  C->CountCodePageChars("\xC0\xDF\xF0\xFF");         // 1251 capitals and late small letters
  C->CountCodePageChars("\x80\xAF\xB0\xE0\xBF AZ");  // 866 letters count, 176..191 and 224..239 neither
  EXPECT_EQ(C->WinChars(), 4);
  EXPECT_EQ(C->DosChars(), 2);
  EXPECT_FALSE(C->IsDosText());
  C->CountCodePageChars("\x81\x82\x83");
  EXPECT_TRUE(C->IsDosText());
  C->FSource = Lines({"0", "EOF"});
  C->LoadDXF();  // a load starts the counts again
  EXPECT_EQ(C->WinChars() + C->DosChars(), 0);
}

TEST(DXFConvText, MeasureTextSetsTheMeasuringFont) {
  TScopedTextMetrics Metrics(std::make_shared<TFixedTextMetrics>(7, 11));
  TvdConverterPtr C = NewConverter();
  TkxExtFont Font;
  Font.SetCharset(RUSSIAN_CHARSET);
  TSize Size;
  C->MeasureText(Font, false, "\xCF\xF0\xE8\xE2\xE5\xF2", Size);  // six letters of code page 1251
  EXPECT_EQ(Size, (TSize{42, 11}));
  EXPECT_EQ(Font.Height(), 160);
  EXPECT_EQ(Font.Width(), 64);
  C->MeasureText(Font, true, "", Size);
  EXPECT_EQ(Size.cx, 0);
  EXPECT_EQ(Font.Width(), 0);
}

// The database measures through the process's text metrics, asking them with the font it set up
// and the text as Unicode.
TEST(DXFConvText, MeasureTextAsksTheTextMetrics) {
  struct TAskedMetrics : TFixedTextMetrics {
    TAskedMetrics() : TFixedTextMetrics(5, 9) {}
    TSize TextExtent(const TLogFont& Font, std::string_view Text) const override {
      Asked.emplace_back(Font, std::string(Text));
      return TFixedTextMetrics::TextExtent(Font, Text);
    }
    mutable std::vector<std::pair<TLogFont, std::string>> Asked;
  };
  auto Metrics = std::make_shared<TAskedMetrics>();
  TScopedTextMetrics Installed(Metrics);
  TvdConverterPtr C = NewConverter();
  TkxExtFont Font;
  Font.SetCharset(RUSSIAN_CHARSET);
  TSize Size;
  C->MeasureText(Font, false, "\xC4\xE0", Size);
  C->MeasureText(Font, true, "ab", Size, true);
  ASSERT_EQ(Metrics->Asked.size(), 2u);
  EXPECT_EQ(Metrics->Asked[0].first.Height, 160);
  EXPECT_EQ(Metrics->Asked[0].first.Width, 64);
  EXPECT_EQ(Metrics->Asked[0].second, "\xD0\x94\xD0\xB0");  // "Да" in UTF-8
  EXPECT_EQ(Metrics->Asked[1].first.Width, 0);
  EXPECT_EQ(Metrics->Asked[1].second, "ab");
  EXPECT_EQ(Size, (TSize{10, 9}));
}

// A load that starts before the entity classes are registered would read every record as a plain
// entity; a debug build stops it at once. (The check runs in a fresh process, where nothing is
// registered yet.)
TEST(DXFConvRegistrationDeathTest, LoadBeforeRegistrationStopsInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(
      {
        TvdConverterPtr C(TvdDXFConverter::NewConverter());
        C->FSource = Lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "0", "ENDSEC", "0", "EOF"});
        C->LoadDXF();
      },
      "RegisterEntityClasses");
}

TEST(DXFConvLifetime, ReferencesAndNotifications) {
  RegisterEntityClasses();
  bool Destroyed = false;
  TStandardConverter* C = TvdDXFConverter::NewConverter<TStandardConverter>();
  C->Destroyed = &Destroyed;
  EXPECT_EQ(C->FRefCount, 1);
  EXPECT_EQ(C->FViewDirection, (TPoint3F{0, 0, 1}));
  int Notified = 0;
  C->OnStart = [&](TvdDXFConverter*) { ++Notified; };
  C->AddRef();
  C->Release();
  EXPECT_FALSE(Destroyed);
  C->Notify(C->OnStart);
  EXPECT_EQ(Notified, 1);
  C->Release();
  EXPECT_TRUE(Destroyed);

  // The last reference released inside a load: the load ends at once, sends nothing more and
  // frees the converter when it returns.
  Destroyed = false;
  C = TvdDXFConverter::NewConverter<TStandardConverter>();
  C->Destroyed = &Destroyed;
  std::string Text = Lines({"0", "SECTION", "2", "ENTITIES"});
  for (int I = 0; I < 20; ++I) Text += Lines({"0", "WIDGET"});
  C->FSource = Text + Lines({"0", "ENDSEC", "0", "EOF"});
  int Progress = 0, Ends = 0;
  C->OnProgress = [&](TvdDXFConverter* Conv) {
    if (++Progress == 3) Conv->Release();
  };
  C->OnEnd = [&](TvdDXFConverter*) { ++Ends; };
  C->LoadDXF();
  EXPECT_TRUE(Destroyed);
  EXPECT_EQ(Progress, 3);
  EXPECT_EQ(Ends, 0);
}

// A second load of the same database from inside a running one is refused; the running load goes on.
TEST(DXFConvLifetime, NestedLoadOfTheSameDatabaseIsRefused) {
  TvdConverterPtr C = NewConverter();
  std::string Text = Lines({"0", "SECTION", "2", "ENTITIES"});
  for (int I = 0; I < 5; ++I) Text += Lines({"0", "WIDGET"});
  C->FSource = Text + Lines({"0", "ENDSEC", "0", "EOF"});
  int Refused = 0;
  C->OnProgress = [&](TvdDXFConverter* Conv) {
    try {
      Conv->LoadDXF();
    } catch (const Exception&) {
      ++Refused;
    }
  };
  C->LoadDXF();
  EXPECT_GT(Refused, 0);
  EXPECT_EQ(C->SectionCount(2), 5);
}

TEST(DXFConvLifetime, AbortKeepsNamesOfRecordsAlreadyRead) {
  TvdConverterPtr C = NewConverter();
  std::string Text = Lines({"0", "SECTION", "2", "ENTITIES"});
  for (int I = 0; I < 10; ++I) Text += Lines({"0", "GADGETRECORDWITHALONGNAME", "8", "0"});
  C->FSource = Text + Lines({"0", "ENDSEC", "0", "EOF"});
  int Progress = 0;
  C->OnProgress = [&](TvdDXFConverter* Conv) {
    if (++Progress == 5) Conv->AbortLoad();
  };
  C->LoadDXF();
  EXPECT_EQ(C->FSource, " ");
  ASSERT_GE(C->SectionCount(2), 3);
  EXPECT_EQ(C->EntityAt(0)->GetName(), "GADGETRECORDWITHALONGNAME");
}

}  // namespace

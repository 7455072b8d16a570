// Layer and line type lookups go through an index by case-folded name; it must give what a scan of
// the table in order gives, also after the table changed between lookups.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/DXFConv.h"
#include "entities/Register.h"

namespace {

std::string Lines(std::initializer_list<const char*> L) {
  std::string S;
  for (const char* Line : L) S.append(Line).append("\n");
  return S;
}

TvdDXFLayer* AddLayer(TvdDXFTable& Table, const std::string& Name) {
  std::unique_ptr<TvdDXFEntity> Child = TvdDXFLayer::Class().Create();
  auto* Layer = static_cast<TvdDXFLayer*>(Child.get());
  Layer->FName = Name;
  EXPECT_TRUE(Table.AddEntity(Child));
  return Layer;
}

TEST(NameIndex, FirstMatchInTableOrderAndKeptUpToDate) {
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  // Two layers that differ only in case (one Cyrillic pair of code page 1251), and a line type
  // named like a layer.
  C->FSource = Lines({"0", "SECTION",
                      "2", "TABLES",
                      "0", "TABLE",
                      "2", "LTYPE",
                      "0", "LTYPE",
                      "2", "Walls",
                      "0", "ENDTAB",
                      "0", "TABLE",
                      "2", "LAYER",
                      "0", "LAYER",
                      "2", "Walls",
                      "0", "LAYER",
                      "2", "WALLS",
                      "0", "LAYER",
                      "2", "\xF1\xF2\xE5\xED\xFB",
                      "0", "LAYER",
                      "2", "\xD1\xD2\xC5\xCD\xDB",
                      "0", "ENDTAB",
                      "0", "ENDSEC",
                      "0", "EOF"});
  C->LoadDXF();
  TvdDXFTable* Table = C->FLayerTable;
  ASSERT_NE(Table, nullptr);
  ASSERT_EQ(Table->FEntities.size(), 4u);
  auto At = [&](std::size_t I) { return static_cast<TvdDXFLayer*>(Table->FEntities[I].get()); };

  struct Case {
    const char* Name;
    int Index;  // -1: none
  };
  const Case Cases[] = {
      {"walls", 0}, {"WALLS", 0}, {"Walls", 0},  {"\xD1\xD2\xC5\xCD\xDB", 2}, {"\xF1\xF2\xE5\xED\xFB", 2},
      {"Wall", -1}, {"", -1},     {"walls ", -1}};
  for (const Case& K : Cases)
    EXPECT_EQ(C->FindLayer(K.Name), K.Index < 0 ? nullptr : At(static_cast<std::size_t>(K.Index))) << K.Name;
  ASSERT_NE(C->FindLineType("WALLS"), nullptr);
  EXPECT_EQ(C->FindLineType("Doors"), nullptr);

  // Layers added after a lookup are found; a later layer under a name already there is not.
  EXPECT_EQ(C->FindLayer("doors"), nullptr);
  TvdDXFLayer* Doors = AddLayer(*Table, "Doors");
  AddLayer(*Table, "wAlLs");
  EXPECT_EQ(C->FindLayer("DOORS"), Doors);
  EXPECT_EQ(C->FindLayer("walls"), At(0));

  // The first layer leaves the table: the next of that name is the first now.
  TvdDXFLayer* Second = At(1);
  Table->FEntities.erase(Table->FEntities.begin());
  EXPECT_EQ(C->FindLayer("walls"), Second);
  EXPECT_EQ(C->FindLayer("doors"), Doors);

  // A layer renamed after it was indexed is no longer found by its old name.
  Doors->FName = "Windows";
  EXPECT_EQ(C->FindLayer("doors"), nullptr);
  EXPECT_EQ(C->FindLayer("windows"), Doors);

  // A new load starts from the new table.
  C->FSource = Lines({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "Roads",
                      "0", "ENDTAB", "0", "ENDSEC", "0", "EOF"});
  C->LoadDXF();
  EXPECT_EQ(C->FindLayer("walls"), nullptr);
  ASSERT_NE(C->FindLayer("ROADS"), nullptr);
  EXPECT_EQ(C->FindLayer("ROADS")->FName, "Roads");
}

}  // namespace

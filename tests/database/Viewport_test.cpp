// Viewports built by hand: the collection of paper-space entities into model space, the mapping a
// viewport gives, and the active view record.
#include "database/Viewport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "entities/Register.h"

namespace {

using TPairs = std::vector<std::pair<int, std::string>>;

TvdConverterPtr NewConverter() {
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  // As during a DXF load: a new mapping is prepared at once.
  C->FSource = "0\nEOF\n";
  return C;
}

void Feed(TvdDXFConverter& C, TvdDXFEntity& E, const TPairs& Pairs) {
  for (const auto& [Code, Value] : Pairs) {
    C.FCode = Code;
    C.FValue = Value;
    E.ReadProperty(C);
  }
}

// Appends E to the ENTITIES section and prepares it, as the reader does with each record.
template <class T>
T* Append(TvdDXFConverter& C, std::unique_ptr<T> E) {
  T* Result = E.get();
  C.FEntitiesSection->FEntities.push_back(std::move(E));
  C.EntityLoaded(Result);
  return Result;
}

TvdDXFCustomVertex* AppendPoint(TvdDXFConverter& C, TPoint3F P) {
  auto V = std::make_unique<TvdDXFCustomVertex>();
  V->FPoint = P;
  return Append(C, std::move(V));
}

TvdDXFViewport* AppendViewport(TvdDXFConverter& C, const TPairs& Pairs = {}) {
  auto V = std::make_unique<TvdDXFViewport>();
  Feed(C, *V, Pairs);
  return Append(C, std::move(V));
}

std::vector<TvdDXFEntity*> Children(const TvdDXFGroup& G) {
  std::vector<TvdDXFEntity*> Result;
  for (const auto& E : G.FEntities) Result.push_back(E.get());
  return Result;
}

}  // namespace

// Model entity M, viewport V1, paper entities p1 and p2, viewport V2, paper entity p3.
TEST(CollectViewport, WorkedSequence) {
  TvdConverterPtr C = NewConverter();
  TvdDXFSection& E = *C->FEntitiesSection;
  TvdDXFEntity* M = AppendPoint(*C, {0, 0, 0});
  TvdDXFViewport* V1 = AppendViewport(*C);
  EXPECT_EQ(Children(E), (std::vector<TvdDXFEntity*>{M, V1}));  // no earlier viewport: no change

  TvdDXFEntity* P1 = AppendPoint(*C, {1, 1, 0});
  TvdDXFEntity* P2 = AppendPoint(*C, {2, 2, 0});
  TvdDXFViewport* V2 = AppendViewport(*C);
  ASSERT_EQ(E.Count(), 3);
  auto* I1 = EntityAs<TvdDXFInsert>(E.GetEntity(1));
  ASSERT_NE(I1, nullptr);
  EXPECT_EQ(Children(E), (std::vector<TvdDXFEntity*>{M, I1, V2}));
  EXPECT_EQ(C->LastViewport(), V2);
  ASSERT_NE(I1->FBlock, nullptr);
  EXPECT_EQ(Children(*I1->FBlock), (std::vector<TvdDXFEntity*>{P1, P2}));
  EXPECT_EQ(C->FBlocksSection->GetEntity(0), I1->FBlock);

  TvdDXFEntity* P3 = AppendPoint(*C, {3, 3, 0});
  C->CollectViewport();  // the end of the load
  ASSERT_EQ(E.Count(), 3);
  auto* I2 = EntityAs<TvdDXFInsert>(E.GetEntity(2));
  ASSERT_NE(I2, nullptr);
  EXPECT_EQ(Children(E), (std::vector<TvdDXFEntity*>{M, I1, I2}));
  ASSERT_NE(I2->FBlock, nullptr);
  EXPECT_EQ(Children(*I2->FBlock), (std::vector<TvdDXFEntity*>{P3}));
  EXPECT_EQ(C->SectionCount(1), 2);
  for (const auto& Child : E.FEntities) EXPECT_EQ(EntityAs<TvdDXFViewport>(Child.get()), nullptr);

  // The mapped paper entities take part in the extents; the viewports never did.
  TBox3F Box;
  I2->GetBox(Box);
  EXPECT_EQ(Box, (TBox3F{{3, 3, 0}, {3, 3, 0}}));
  V2->GetBox(Box);
  EXPECT_EQ(Box, EmptyBox3F);
}

// The paper points of a run are placed through the viewport that closes it.
TEST(CollectViewport, MappingOfPaperPoints) {
  struct Case {
    const char* Name;
    TPairs Viewport;
    std::vector<std::pair<TPoint3F, TPoint3F>> Map;  // paper point → model point
  };
  const Case Cases[] = {
      {"scale 10 about the centres",
       {{10, "50"}, {20, "40"}, {41, "100"}, {45, "1000"}, {12, "500"}, {22, "400"}},
       {{{50, 40, 0}, {500, 400, 0}}, {{60, 40, 0}, {600, 400, 0}}}},
      {"no heights: scale 1", {{10, "5"}, {12, "5"}}, {{{60, 40, 0}, {60, 40, 0}}}},
      {"twist 90 turns the sheet", {{41, "2"}, {45, "2"}, {1040, "90"}}, {{{1, 0, 0}, {0, 1, 0}}}},
      {"extended data: twist, view height, centre",
       {{41, "100"}, {1040, "0"}, {1040, "1000"}, {1040, "500"}, {1040, "400"}, {10, "50"}, {20, "40"}},
       {{{50, 40, 0}, {500, 400, 0}}, {{60, 40, 0}, {600, 400, 0}}}},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    AppendViewport(*C);
    for (const auto& [Paper, Model] : K.Map) AppendPoint(*C, Paper);
    AppendViewport(*C, K.Viewport);
    auto* I = EntityAs<TvdDXFInsert>(C->EntityAt(0));
    ASSERT_NE(I, nullptr) << K.Name;
    for (const auto& [Paper, Model] : K.Map) {
      TPoint3F P = Paper;
      I->TransformPoint(P);
      EXPECT_NEAR(P.X, Model.X, 1e-4) << K.Name;
      EXPECT_NEAR(P.Y, Model.Y, 1e-4) << K.Name;
    }
  }
}

TEST(ViewportRead, CodesAndExtendedData) {
  TvdConverterPtr C = NewConverter();
  TvdDXFViewport V;
  Feed(*C, V,
       {{12, "5"},
        {22, "6"},
        {1010, "1"},
        {1020, "2"},
        {40, "99"},
        {41, "7"},
        {1040, "30"},
        {1040, "200"},
        {1040, "10"},
        {1040, "20"},
        {1040, "77"}});
  EXPECT_EQ(V.FViewCenter.X, 16);
  EXPECT_EQ(V.FViewCenter.Y, 28);
  EXPECT_EQ(V.FViewTwist, 30);
  EXPECT_EQ(V.FViewHeight, 200);
  EXPECT_EQ(V.FPaperHeight, 7);
  EXPECT_EQ(V.FDataCount, 5);
  V.OffsetViewCenter({-16, 2, 9});
  EXPECT_EQ(V.FViewCenter, (TPoint3F{0, 30, 0}));
}

TEST(VportRead, OnlyTheActiveRecordSetsTheView) {
  struct Case {
    const char* Name;
    std::vector<TPairs> Records;
    TPoint3F Direction;
    float Twist;
  };
  const Case Cases[] = {
      {"mixed case name",
       {{{2, "*Active"}, {16, "1"}, {26, "0"}, {36, "0.5"}, {51, "30"}}},
       {1, 0, 0.5f},
       30},
      {"name after the values", {{{16, "1"}, {51, "30"}, {2, "*ACTIVE"}}}, {0, 0, 1}, 0},
      {"another record", {{{2, "OTHER"}, {16, "1"}}}, {0, 0, 1}, 0},
      {"the last active record wins",
       {{{2, "*ACTIVE"}, {16, "1"}, {51, "10"}}, {{2, "*ACTIVE"}, {16, "0"}, {26, "2"}}},
       {0, 2, 1},
       10},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    for (const TPairs& Record : K.Records) {
      TvdDXFVport Vport;
      Feed(*C, Vport, Record);
    }
    EXPECT_EQ(C->FViewDirection, K.Direction) << K.Name;
    EXPECT_EQ(C->FViewTwist, K.Twist) << K.Name;
  }

  // Upper case in the drawing's code page: Cyrillic letters of 1251 too.
  TvdConverterPtr C = NewConverter();
  TvdDXFVport Vport;
  Feed(*C, Vport, {{2, "\xe0\xff\xb8z"}});
  EXPECT_EQ(Vport.FName, "\xc0\xdf\xa8Z");
}

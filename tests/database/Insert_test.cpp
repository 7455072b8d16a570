// Block references built by hand: placement in both base-point cases, late resolution, colours,
// attributes, nested chains, and blocks that insert themselves.
#include "database/Insert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/DXFConv.h"
#include "entities/Register.h"
#include "entities/Text.h"
#include "platform/Exceptions.h"

namespace {

TvdConverterPtr NewConverter() {
  RegisterEntityClasses();
  return TvdConverterPtr(TvdDXFConverter::NewConverter());
}

// Hands one code/value pair to E as the reader would.
void Feed(TvdDXFConverter& C, TvdDXFEntity& E, int Code, const std::string& Value) {
  C.FCode = Code;
  C.FValue = Value;
  E.ReadProperty(C);
}

TvdDXFBlock* AddBlock(TvdDXFConverter& C, const std::string& Name, TPoint3F Base = {}) {
  auto Block = std::make_unique<TvdDXFBlock>();
  Block->FName = Name;
  Block->FBasePoint = Base;
  TvdDXFBlock* Result = Block.get();
  C.FBlocksSection->FEntities.push_back(std::move(Block));
  return Result;
}

// A block child whose box is its one point.
void AddPoint(TvdDXFGroup& Parent, TPoint3F P) {
  auto V = std::make_unique<TvdDXFCustomVertex>();
  V->FPoint = P;
  Parent.FEntities.push_back(std::move(V));
}

template <class T = TvdDXFInsert>
T* AddInsert(TvdDXFGroup& Parent) {
  auto I = std::make_unique<T>();
  T* Result = I.get();
  Parent.FEntities.push_back(std::move(I));
  return Result;
}

TvdDXFLayer* AddLayer(TvdDXFConverter& C, const std::string& Name, TColor Color, std::uint8_t Flags = 0) {
  if (!C.FLayerTable) {
    auto Table = std::make_unique<TvdDXFTable>();
    Table->FName = "LAYER";
    TvdDXFTable* T = Table.get();
    C.FTablesSection->FEntities.push_back(std::move(Table));
    C.SetSection(4, T);
  }
  auto Layer = std::make_unique<TvdDXFLayer>();
  Layer->FName = Name;
  Layer->FPen->Color = Color;
  Layer->FFlags = Flags;
  TvdDXFLayer* Result = Layer.get();
  C.FLayerTable->FEntities.push_back(std::move(Layer));
  return Result;
}

void ExpectPoint(const TPoint3F& Actual, const TPoint3F& Expected, const std::string& Where) {
  EXPECT_NEAR(Actual.X, Expected.X, 1e-5) << Where;
  EXPECT_NEAR(Actual.Y, Expected.Y, 1e-5) << Where;
  EXPECT_NEAR(Actual.Z, Expected.Z, 1e-5) << Where;
}

}  // namespace

// Scaling comes before the rotation when the block's base point is 0 and after it otherwise; the
// base point lands on the insertion point; the box is the box of the placed block.
TEST(InsertPlacement, BothBasePointCasesAndExtrusion) {
  struct Case {
    const char* Name;
    TPoint3F Scale, Base, Point, Extrusion;
    float Angle;
    std::vector<TPoint3F> BlockPoints;  // children of the block
    TPoint3F PreparedPoint;             // FPoint after Loaded
    TPoint3F In, Out;                   // one block point and where it lands
    TBox3F Box;
  };
  const Case Cases[] = {
      {"base 0",
       {2, 2, 1},
       {0, 0, 0},
       {10, 0, 0},
       {0, 0, 1},
       90,
       {{0, 0, 0}, {1, 0, 0}},
       {10, 0, 0},
       {1, 0, 0},
       {10, 2, 0},
       {{10, 2, 0}, {10, 0, 0}}},
      {"base 1,0,0",
       {2, 2, 1},
       {1, 0, 0},
       {10, 0, 0},
       {0, 0, 1},
       90,
       {{1, 0, 0}, {2, 0, 0}},
       {8, 0, 0},
       {1, 0, 0},
       {10, 0, 0},
       {{10, 2, 0}, {10, 0, 0}}},
      {"base 1,0,0 second point",
       {2, 2, 1},
       {1, 0, 0},
       {10, 0, 0},
       {0, 0, 1},
       90,
       {{1, 0, 0}, {2, 0, 0}},
       {8, 0, 0},
       {2, 0, 0},
       {10, 2, 0},
       {{10, 2, 0}, {10, 0, 0}}},
      // Unequal scales tell the two orders apart: scale then turn, or turn then scale.
      {"base 0, scale 2,1",
       {2, 1, 1},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 1},
       90,
       {{1, 0, 0}},
       {0, 0, 0},
       {1, 0, 0},
       {0, 2, 0},
       {{0, 2, 0}, {0, 2, 0}}},
      {"base 1,0,0, scale 2,1",
       {2, 1, 1},
       {1, 0, 0},
       {0, 0, 0},
       {0, 0, 1},
       90,
       {{2, 0, 0}},
       {-2, 0, 0},
       {2, 0, 0},
       {0, 1, 0},
       {{0, 1, 0}, {0, 1, 0}}},
      // Seen from below: X and Z change sign, the insertion point included.
      {"extrusion 0,0,-1",
       {1, 1, 1},
       {0, 0, 0},
       {5, 0, 0},
       {0, 0, -1},
       0,
       {{1, 2, 3}},
       {-5, 0, 0},
       {1, 2, 3},
       {-6, 2, -3},
       {{-6, 2, -3}, {-6, 2, -3}}},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    TvdDXFBlock* Block = AddBlock(*C, "B", K.Base);
    for (const TPoint3F& P : K.BlockPoints) AddPoint(*Block, P);
    Block->Loaded(*C);
    TvdDXFInsert I;
    I.FBlock = Block;
    I.FScale = K.Scale;
    I.FPoint = K.Point;
    I.FExtrusion = K.Extrusion;
    I.SetAngle(K.Angle);
    I.Loaded(*C);
    ExpectPoint(I.FPoint, K.PreparedPoint, std::string(K.Name) + ": prepared point");
    TPoint3F P = K.In;
    I.TransformPoint(P);
    ExpectPoint(P, K.Out, std::string(K.Name) + ": block point");
    ExpectPoint(I.FBox.TopLeft, K.Box.TopLeft, std::string(K.Name) + ": box top left");
    ExpectPoint(I.FBox.BottomRight, K.Box.BottomRight, std::string(K.Name) + ": box bottom right");
    EXPECT_EQ(I.FConverter, nullptr) << K.Name;
  }
}

// Arrays of copies (MINSERT, INSERT with codes 70, 71, 44, 45): the box covers every copy, copies
// are spaced along the reference's turned and tilted axes in drawing units, counts are bounded, and
// a single copy is placed exactly as a plain reference.
TEST(InsertArray, BoxAndPlacementOfCopies) {
  struct Case {
    const char* Name;
    std::vector<std::pair<int, const char*>> Codes;
    int Columns, Rows;
    TBox3F Box;
    TPoint3F LastCopy;  // block point (2, 1) in the last column of the last row
  };
  const Case Cases[] = {
      {"single", {}, 1, 1, {{10, 21, 0}, {12, 20, 0}}, {12, 21, 0}},
      {"1 x 1 with spacings",
       {{70, "1"}, {71, "1"}, {44, "5"}, {45, "4"}},
       1,
       1,
       {{10, 21, 0}, {12, 20, 0}},
       {12, 21, 0}},
      {"3 x 2", {{70, "3"}, {71, "2"}, {44, "5"}, {45, "4"}}, 3, 2, {{10, 25, 0}, {22, 20, 0}}, {22, 25, 0}},
      // Columns go up, rows to the left.
      {"3 x 2 turned 90",
       {{50, "90"}, {70, "3"}, {71, "2"}, {44, "5"}, {45, "4"}},
       3,
       2,
       {{5, 32, 0}, {10, 20, 0}},
       {5, 32, 0}},
      // Every column would fall on the first.
      {"zero column spacing",
       {{70, "3"}, {71, "2"}, {45, "4"}},
       1,
       2,
       {{10, 25, 0}, {12, 20, 0}},
       {12, 25, 0}},
      {"counts below one",
       {{70, "-4"}, {71, "0"}, {44, "5"}, {45, "4"}},
       1,
       1,
       {{10, 21, 0}, {12, 20, 0}},
       {12, 21, 0}},
      {"count beyond 16 bits",
       {{70, "100000"}, {44, "1"}},
       32767,
       1,
       {{10, 21, 0}, {32778, 20, 0}},
       {32778, 21, 0}},
      {"negative spacing", {{70, "3"}, {44, "-5"}}, 3, 1, {{0, 21, 0}, {12, 20, 0}}, {2, 21, 0}},
      // Seen from below: the column axis points to -X like the block's own X axis.
      {"extrusion 0,0,-1",
       {{210, "0"}, {220, "0"}, {230, "-1"}, {70, "2"}, {44, "5"}},
       2,
       1,
       {{-17, 21, 0}, {-10, 20, 0}},
       {-17, 21, 0}},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    TvdDXFBlock* Block = AddBlock(*C, "B");
    AddPoint(*Block, {0, 0, 0});
    AddPoint(*Block, {2, 1, 0});
    Block->Loaded(*C);
    TvdDXFInsert I;
    Feed(*C, I, 2, "B");
    Feed(*C, I, 10, "10");
    Feed(*C, I, 20, "20");
    for (const auto& [Code, Value] : K.Codes) Feed(*C, I, Code, Value);
    I.Loaded(*C);
    EXPECT_EQ(I.ArrayColumns(), K.Columns) << K.Name;
    EXPECT_EQ(I.ArrayRows(), K.Rows) << K.Name;
    EXPECT_EQ(I.IsArray(), K.Columns * K.Rows > 1) << K.Name;
    TBox3F Box;
    I.GetBox(Box);
    ExpectPoint(Box.TopLeft, K.Box.TopLeft, std::string(K.Name) + ": box top left");
    ExpectPoint(Box.BottomRight, K.Box.BottomRight, std::string(K.Name) + ": box bottom right");
    TPoint3F First{2, 1, 0};
    I.TransformPoint(First);
    I.FCopyOffset = I.CopyOffset(K.Columns - 1, K.Rows - 1);
    TPoint3F Last{2, 1, 0};
    I.TransformPoint(Last);
    ExpectPoint(Last, K.LastCopy, std::string(K.Name) + ": last copy");
    // The first copy alone is what a plain reference would give.
    EXPECT_TRUE(IsValidBox(I.FCopyBox)) << K.Name;
    EXPECT_LE(I.FCopyBox.Left(), First.X) << K.Name;
    EXPECT_GE(I.FCopyBox.Right(), First.X) << K.Name;
  }
}

// A reference hidden when it is prepared gets the marked box and keeps its point as read.
TEST(InsertPlacement, HiddenReferenceKeepsItsPoint) {
  for (const bool ByLayer : {true, false}) {
    TvdConverterPtr C = NewConverter();
    TvdDXFBlock* Block = AddBlock(*C, "B", {1, 0, 0});
    AddPoint(*Block, {0, 0, 0});
    AddPoint(*Block, {4, 3, 0});
    Block->Loaded(*C);
    TvdDXFInsert I;
    I.FBlock = Block;
    I.FPoint = {10, 0, 0};
    I.FScale = {2, 2, 1};
    if (ByLayer)
      I.FLayer = AddLayer(*C, "Off", clRed, 1);
    else
      I.SetColor(-5);
    I.Loaded(*C);
    TBox3F Box;
    I.GetBox(Box);
    EXPECT_EQ(Box.Left(), 1) << ByLayer;
    EXPECT_EQ(Box.Right(), 0) << ByLayer;
    EXPECT_EQ(I.FPoint, (TPoint3F{10, 0, 0})) << ByLayer;
  }
}

// A reference read before its block records the name, counts as pending, and completes on its
// first GetBox once the block exists.
TEST(InsertRead, BlockDefinedLaterResolvesOnFirstGetBox) {
  TvdConverterPtr C = NewConverter();
  TvdDXFInsert First, Second;
  for (TvdDXFInsert* I : {&First, &Second}) {
    Feed(*C, *I, 10, "5");
    Feed(*C, *I, 2, "Late");
    I->Loaded(*C);
  }
  EXPECT_EQ(First.FBlockName, "Late");
  EXPECT_EQ(Second.FBlockName, "Late");
  EXPECT_EQ(C->FPendingRefs, 2);
  EXPECT_EQ(First.FBlock, nullptr);
  EXPECT_EQ(First.FConverter, C.get());

  TvdDXFBlock* Block = AddBlock(*C, "Late");
  Block->FPending = C->FPendingRefs;  // as the block's first pair sets it
  AddPoint(*Block, {1, 1, 0});
  AddPoint(*Block, {2, 3, 0});
  Block->Loaded(*C);
  TBox3F Box;
  First.GetBox(Box);
  EXPECT_EQ(First.FBlock, Block);
  EXPECT_TRUE(First.FBlockName.empty());
  EXPECT_EQ(First.FConverter, nullptr);
  EXPECT_EQ(Box, (TBox3F{{6, 3, 0}, {7, 1, 0}}));
  EXPECT_EQ(First.GetName(), "INSERT Late");

  // A name that never gets a block is dropped; the box stays empty.
  TvdDXFInsert Missing;
  Feed(*C, Missing, 2, "Nowhere");
  Missing.GetBox(Box);
  EXPECT_EQ(Box, EmptyBox3F);
  EXPECT_TRUE(Missing.FBlockName.empty());
  EXPECT_EQ(Missing.GetName(), "INSERT");
}

TEST(InsertRead, ColourScaleAndDimensionCodes) {
  struct Case {
    const char* Name;
    bool Dimension;
    std::vector<std::pair<int, std::string>> Pairs;
    TColor Color;
    TPoint3F Point;
  };
  const Case Cases[] = {
      {"layer colour", false, {{8, "Green"}}, 0x0000FF00, {}},
      {"62 after 8 wins", false, {{8, "Green"}, {62, "1"}}, 0x000000FF, {}},
      {"8 after 62 keeps 62", false, {{62, "5"}, {8, "Green"}}, 0x00FF0000, {}},
      {"unknown layer gives 0", false, {{8, "Nowhere"}}, 0, {}},
      {"insertion point", false, {{10, "1"}, {20, "2"}, {30, "3"}}, clNone, {1, 2, 3}},
      // A dimension sits at its clone insertion point and ignores its own colour.
      {"dimension definition point", true, {{10, "1"}, {20, "2"}, {30, "3"}}, clNone, {0, 0, 0}},
      {"dimension clone point", true, {{12, "4"}, {22, "5"}, {32, "6"}}, clNone, {4, 5, 6}},
      {"dimension colour ignored", true, {{8, "Green"}, {62, "1"}}, 0x0000FF00, {}},
  };
  for (const Case& K : Cases) {
    TvdConverterPtr C = NewConverter();
    AddLayer(*C, "Green", 0x0000FF00);
    std::unique_ptr<TvdDXFInsert> I;
    if (K.Dimension)
      I = std::make_unique<TvdDXFDimension>();
    else
      I = std::make_unique<TvdDXFInsert>();
    for (const auto& [Code, Value] : K.Pairs) Feed(*C, *I, Code, Value);
    EXPECT_EQ(I->FColor, K.Color) << K.Name;
    EXPECT_EQ(I->FPoint, K.Point) << K.Name;
  }

  TvdConverterPtr C = NewConverter();
  TvdDXFInsert I;
  for (const auto& [Code, Value] : std::vector<std::pair<int, std::string>>{
           {41, "2"}, {42, "3"}, {43, "4"}, {50, "30"}, {210, "0"}, {220, "1"}, {230, "0"}, {44, "9"}})
    Feed(*C, I, Code, Value);
  EXPECT_EQ(I.FScale, (TPoint3F{2, 3, 4}));
  EXPECT_EQ(I.FExtrusion, (TPoint3F{0, 1, 0}));
  EXPECT_FLOAT_EQ(I.FAngle, 30);
  EXPECT_NEAR(I.FSin, 0.5, 1e-12);
  EXPECT_THROW(Feed(*C, I, 41, "two"), EConvertError);
}

TEST(InsertAttributes, TakesOnlyAttributesAndAnswersByTag) {
  RegisterEntityClasses();
  TvdDXFInsert I;
  std::unique_ptr<TvdDXFEntity> Def = std::make_unique<TvdDXFAttdef>();
  std::unique_ptr<TvdDXFEntity> End = std::make_unique<TvdDXFSeqend>();
  EXPECT_FALSE(I.AddEntity(Def));
  EXPECT_FALSE(I.AddEntity(End));
  EXPECT_NE(Def, nullptr);  // a refused child stays with the caller
  for (const auto& [Tag, Text] : std::vector<std::pair<std::string, std::string>>{
           {"NAME", "first"}, {"ROOM", "12"}, {"NAME", "second"}}) {
    auto A = std::make_unique<TvdDXFAttrib>();
    A->FTag = Tag;
    A->FText = Text;
    std::unique_ptr<TvdDXFEntity> Child = std::move(A);
    EXPECT_TRUE(I.AddEntity(Child));
  }
  EXPECT_EQ(I.Count(), 3);
  EXPECT_EQ(I.GetAttribValue("NAME"), "first");
  EXPECT_EQ(I.GetAttribValue("ROOM"), "12");
  EXPECT_EQ(I.GetAttribValue("name"), "name");  // exact comparison; no match shows the tag
  EXPECT_THROW(I.GetEntity(3), EListError);
}

// Inner reference → enclosing references, as the painter links them while drawing nested blocks.
TEST(InsertChain, EffectiveLayerAndScaleHeightThroughNestedReferences) {
  TvdConverterPtr C = NewConverter();
  TvdDXFLayer* Zero = AddLayer(*C, "0", clNone);
  TvdDXFLayer* A = AddLayer(*C, "A", clRed);
  TvdDXFLayer* B = AddLayer(*C, "B", clBlue);
  struct Case {
    const char* Name;
    std::vector<TvdDXFLayer*> Layers;  // innermost first
    TvdDXFLayer* Expected;
  };
  const Case Cases[] = {
      {"own layer", {B, A}, B},
      {"layer 0 follows the enclosing reference", {Zero, A}, A},
      {"no layer follows the enclosing reference", {nullptr, A}, A},
      {"two levels of layer 0", {Zero, Zero, B}, B},
      {"layer 0 all the way keeps the outermost's own", {Zero, Zero}, Zero},
      {"nothing anywhere", {nullptr, nullptr}, nullptr},
      {"single reference on 0", {Zero}, Zero},
  };
  for (const Case& K : Cases) {
    std::vector<TvdDXFInsert> Chain(K.Layers.size());
    for (std::size_t I = 0; I < Chain.size(); ++I) {
      Chain[I].FLayer = K.Layers[I];
      if (I + 1 < Chain.size()) Chain[I].FOwnerInsert = &Chain[I + 1];
    }
    EXPECT_EQ(Chain[0].EffectiveLayer(), K.Expected) << K.Name;
  }

  TvdDXFInsert Inner, Outer;
  Inner.FScale.Y = -2;
  Outer.FScale.Y = 0.25f;
  Inner.FOwnerInsert = &Outer;
  EXPECT_DOUBLE_EQ(static_cast<double>(Inner.ScaleHeight(3)), 1.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(Outer.ScaleHeight(-3)), 0.75);
}

// A block that inserts itself, directly or through another block, must neither recurse without
// end while boxes are computed and references resolved, nor get a box from itself.
TEST(InsertRecursion, SelfInsertingBlocksEnd) {
  // Read order of a file: a block joins BLOCKS only when it is complete, so references inside it
  // to itself (or to a block that refers back) are pending while it is read.
  for (const bool ThroughOther : {false, true}) {
    TvdConverterPtr C = NewConverter();
    const auto ReadBlock = [&C](const std::string& Name, TPoint3F P, const std::string& Target) {
      auto Block = std::make_unique<TvdDXFBlock>();
      Block->FName = Name;
      Block->FPending = C->FPendingRefs;
      AddPoint(*Block, P);
      TvdDXFInsert* Ref = AddInsert(*Block);
      Feed(*C, *Ref, 2, Target);
      Ref->Loaded(*C);
      TvdDXFBlock* Result = Block.get();
      C->FBlocksSection->FEntities.push_back(std::move(Block));
      Result->Loaded(*C);
      return Result;
    };
    TvdDXFBlock* A = ReadBlock("A", {1, 1, 0}, ThroughOther ? "B" : "A");
    if (ThroughOther) ReadBlock("B", {2, 2, 0}, "A");
    EXPECT_GT(A->FPending, 0);
    for (const auto& Block : C->FBlocksSection->FEntities)
      static_cast<TvdDXFBlock*>(Block.get())->FinishBox(*C);
    TBox3F Box;
    A->GetEntity(1)->GetBox(Box);
    A->GetBox(Box);
    EXPECT_TRUE(IsValidBox(Box)) << ThroughOther;
    EXPECT_EQ(Box.Left(), 1) << ThroughOther;
    EXPECT_EQ(Box.Right(), ThroughOther ? 2 : 1) << ThroughOther;
  }

  // Filled the way the binary reader fills them: blocks set directly, then the post-load pass.
  {
    TvdConverterPtr C = NewConverter();
    TvdDXFBlock* A = AddBlock(*C, "A");
    TvdDXFBlock* B = AddBlock(*C, "B");
    AddPoint(*A, {1, 1, 0});
    AddPoint(*B, {5, 5, 0});
    AddInsert(*A)->FBlock = A;
    AddInsert(*A)->FBlock = B;
    AddInsert(*B)->FBlock = A;
    TvdDXFInsert* Top = AddInsert(*C->FEntitiesSection);
    Top->FBlock = A;
    C->LoadAll();
    TBox3F Box;
    Top->GetBox(Box);
    EXPECT_TRUE(IsValidBox(Box));
    EXPECT_EQ(Box.Left(), 1);
    EXPECT_EQ(Box.Right(), 5);
  }

  // A painter chain that comes round again (a reference enclosing itself) ends as well.
  TvdDXFBlock Block;
  TvdDXFInsert I, J;
  I.FBlock = &Block;
  I.FPoint = {1, 0, 0};
  J.FPoint = {10, 0, 0};
  I.FOwnerInsert = &J;
  J.FOwnerInsert = &I;
  TPoint3F P{};
  I.TransformPoint(P);
  EXPECT_TRUE(std::isfinite(P.X));
  EXPECT_EQ(I.EffectiveLayer(), nullptr);
  EXPECT_TRUE(J.Nests(&Block));
  EXPECT_FALSE(J.Nests(nullptr));
  J.FOwnerInsert = nullptr;
  EXPECT_TRUE(I.Nests(&Block));
  EXPECT_FALSE(J.Nests(&Block));
  P = {};
  I.TransformPoint(P);
  EXPECT_EQ(P, (TPoint3F{11, 0, 0}));
}

// Each block inserts the next one, which the file defines later: resolving the first resolves the
// whole chain inside itself. A short chain carries the deepest point up to the top; a chain far
// deeper than real drawings nest ends without exhausting the stack.
TEST(InsertRecursion, ChainsOfLateBlocks) {
  for (const int Length : {10, 3000}) {
    TvdConverterPtr C = NewConverter();
    std::vector<TvdDXFBlock*> Blocks;
    for (int I = 0; I < Length; ++I) {
      auto Block = std::make_unique<TvdDXFBlock>();
      Block->FName = "B" + std::to_string(I);
      Block->FPending = C->FPendingRefs;
      if (I + 1 < Length) {
        TvdDXFInsert* Next = AddInsert(*Block);
        Feed(*C, *Next, 10, "1");
        Feed(*C, *Next, 2, "B" + std::to_string(I + 1));
        Next->Loaded(*C);
      } else {
        AddPoint(*Block, {0, 5, 0});
      }
      Blocks.push_back(Block.get());
      C->FBlocksSection->FEntities.push_back(std::move(Block));
      Blocks.back()->Loaded(*C);
    }
    for (TvdDXFBlock* Block : Blocks) Block->FinishBox(*C);
    TBox3F Box;
    Blocks.front()->GetBox(Box);
    if (Length < TvdDXFInsert::MaxResolveDepth) {
      EXPECT_EQ(Box, (TBox3F{{Length - 1.0f, 5, 0}, {Length - 1.0f, 5, 0}}));
    }
    // Every reference ends up resolved, the deep ones by later requests.
    for (TvdDXFBlock* Block : Blocks)
      if (Block->Count() > 0) {
        auto* Ref = EntityAs<TvdDXFInsert>(Block->GetEntity(0));
        if (!Ref) continue;
        Ref->GetBox(Box);
        EXPECT_NE(Ref->FBlock, nullptr);
      }
  }
}

// Single-line texts, attribute definitions and attributes: text codes, measuring, justification,
// the rotated box, the attribute rules and the DXF group codes.
#include "entities/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "database/DXFConv.h"
#include "database/KXFont.h"
#include "entities/Hatch.h"
#include "entities/MText.h"
#include "entities/Register.h"
#include "entities/Spline.h"
#include "platform/Exceptions.h"
#include "platform/TextMetrics.h"
#include "support/TestData.h"

namespace {

TvdConverterPtr NewConverter() {
  RegisterEntityClasses();
  return TvdConverterPtr(TvdDXFConverter::NewConverter());
}

// Every character measures 160 × 160 pixels, so a three-letter text at height 1 is 4.8 × 1.6.
class TextGeometry : public ::testing::Test {
 protected:
  TScopedTextMetrics Metrics{std::make_shared<TFixedTextMetrics>(160, 160)};
  TvdConverterPtr C = NewConverter();
};

void ExpectBox(const TBox3F& B, double L, double T, double R, double Bo) {
  EXPECT_NEAR(B.Left(), L, 1e-5);
  EXPECT_NEAR(B.Top(), T, 1e-5);
  EXPECT_NEAR(B.Right(), R, 1e-5);
  EXPECT_NEAR(B.Bottom(), Bo, 1e-5);
}

}  // namespace

TEST(TextCodes, DegreeAndPlusMinusInEitherCase) {
  struct Case {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"12%%d", "12\xB0"},
      {"%%p0.5",
       "\xB1"
       "0.5"},
      {"%%D %%P", "\xB0 \xB1"},
      {"%%d%%d", "\xB0\xB0"},
      {"%%%dd",
       "%\xB0"
       "d"},
      {"", ""},
  };
  for (const Case& K : Cases) {
    TvdDXFText T;
    T.SetText(K.In);
    EXPECT_EQ(T.FText, K.Out) << K.In;
  }
}

TEST(TextCodes, ObliqueAngleOfTenDegreesOrMoreIsItalic) {
  TvdDXFText T;
  for (auto [Angle, Italic] : {std::pair{10.f, true}, {9.99f, false}, {-15.f, true}, {0.f, false}}) {
    T.SetObliqueAngle(Angle);
    EXPECT_EQ(T.FFont->Style().Contains(fmItalic), Italic) << Angle;
    EXPECT_EQ(T.FObliqueAngle, Angle);
  }
}

TEST_F(TextGeometry, JustificationsGiveTheirBoxes) {
  struct Case {
    int HJ, VJ;
    bool Point2;
    float Rotation;
    double L, T, R, B;
  } Cases[] = {
      {0, 0, false, 0, 0, 1.2, 4.8, -0.4},      // left baseline at the insertion point
      {1, 0, true, 0, 7.6, 1.2, 12.4, -0.4},    // centre on the second point (10, 0)
      {2, 0, true, 0, 5.2, 1.2, 10, -0.4},      // right
      {4, 0, true, 0, 7.6, 0.8, 12.4, -0.8},    // middle: centred both ways
      {4, 3, true, 0, 7.6, 0.8, 12.4, -0.8},    // middle ignores the vertical justification
      {0, 1, true, 0, 0, 1.6, 4.8, 0},          // bottom
      {0, 2, true, 0, 0, 0.8, 4.8, -0.8},       // middle vertically
      {0, 3, true, 0, 0, 0, 4.8, -1.6},         // top
      {1, 5, true, 0, 7.6, 0, 12.4, -1.6},      // multiline piece values box as top
      {2, 1, false, 0, 0, 1.2, 4.8, -0.4},      // no second point: left baseline
      {0, 0, false, 90, -1.2, 4.8, 0.4, 0},     // rotated about the insertion point
      {1, 0, true, 180, 7.6, 0.4, 12.4, -1.2},  // rotated about the second point
  };
  for (const Case& K : Cases) {
    TvdDXFText T;
    T.SetText("ABC");
    T.FHeight = 1;
    T.FHJustify = static_cast<std::uint8_t>(K.HJ);
    T.FVJustify = static_cast<std::uint8_t>(K.VJ);
    T.FRotation = K.Rotation;
    if (K.Point2) T.FPoint2 = {10, 0, 0};
    T.Loaded(*C);
    SCOPED_TRACE(testing::Message() << "h" << K.HJ << " v" << K.VJ << " rot " << K.Rotation);
    ExpectBox(T.FBox, K.L, K.T, K.R, K.B);
    EXPECT_EQ(T.FFont->Height(), 160);
    EXPECT_EQ(T.FFont->Width(), 64);
  }
}

TEST_F(TextGeometry, AlignedAndFitStretchTheFontBetweenTheirPoints) {
  // Two points 9.6 apart, text 4.8 wide: k = 2.
  TvdDXFText Aligned;
  Aligned.SetText("ABC");
  Aligned.FHeight = 1;
  Aligned.FHJustify = 3;
  Aligned.FPoint2 = {0, 9.6f, 0};
  Aligned.Loaded(*C);
  EXPECT_EQ(Aligned.FFont->Width(), 128);
  EXPECT_EQ(Aligned.FFont->Height(), 320);
  ExpectBox(Aligned.FBox, 0, 2.4, 4.8, -0.8);  // the height doubles with the font

  TvdDXFText Fit;
  Fit.SetText("ABC");
  Fit.FHeight = 1;
  Fit.FHJustify = 5;
  Fit.FPoint = {1, 1, 0};
  Fit.FPoint2 = {8.2f, 1, 0};  // 7.2 apart: k = 1.5
  Fit.Loaded(*C);
  EXPECT_EQ(Fit.FFont->Width(), 96);
  EXPECT_EQ(Fit.FFont->Height(), 160);
  ExpectBox(Fit.FBox, 1, 2.2, 5.8, 0.6);

  // An empty text has no width: no scaling, a box of zero width.
  TvdDXFText Empty;
  Empty.FHeight = 1;
  Empty.FHJustify = 3;
  Empty.FPoint2 = {5, 0, 0};
  Empty.Loaded(*C);
  EXPECT_EQ(Empty.FFont->Width(), 64);
  EXPECT_EQ(Empty.FBox.Left(), Empty.FBox.Right());
}

TEST_F(TextGeometry, AttributesAreJustifiedLikeTextsAndInvisibleOnesKeepTheirBox) {
  TvdDXFAttrib A;
  A.SetText("ABC");
  A.FHeight = 1;
  A.FHJustify = 1;
  A.FVJustify = 2;
  A.FPoint = {1, 2, 0};
  A.FPoint2 = {10, 0, 0};
  A.FFlags = 1;
  A.Loaded(*C);
  EXPECT_EQ(A.FHJustify, 1);
  EXPECT_EQ(A.FVJustify, 2);
  EXPECT_TRUE(A.FText.empty());
  ExpectBox(A.FBox, 7.6, 0.8, 12.4, -0.8);  // centred and middle at the alignment point

  // A second point equal to the insertion point keeps the justification.
  TvdDXFAttdef D;
  D.SetText("ABC");
  D.FHeight = 1;
  D.FHJustify = 2;
  D.FPoint2 = D.FPoint;
  D.Loaded(*C);
  EXPECT_EQ(D.FHJustify, 2);
  ExpectBox(D.FBox, -4.8, 1.2, 0, -0.4);
}

TEST_F(TextGeometry, HiddenAndZeroWidthTextsReportNoExtent) {
  TvdDXFText Off;
  Off.SetText("ABC");
  Off.SetColor(-5);
  Off.Loaded(*C);
  EXPECT_FALSE(IsValidBox(Off.FBox));
  EXPECT_EQ(Off.FBox.Left(), 1);
  EXPECT_EQ(Off.FBox.Right(), 0);

  TvdDXFText Flat;
  Flat.SetText("ABC");
  Flat.FHeight = 1;
  Flat.FWidthFactor = 0;
  Flat.Loaded(*C);
  TBox3F Box;
  EXPECT_FALSE(Flat.GetBox(Box));
  EXPECT_EQ(Box, EmptyBox3F);
}

// Special characters need not be in the drawing's code page: a text holding codes for them becomes
// UTF-8 with the characters in place, and keeps its own justification.
TEST_F(TextGeometry, SpecialCharacterCodesBecomeCharacters) {
  struct Case {
    const char* In;
    const char* Utf8;
    bool Underline;
  } Cases[] = {
      {"%%c50",
       "\xE2\x88\x85"
       "50",
       false},
      {"%%C50",
       "\xE2\x88\x85"
       "50",
       false},
      {"\\U+2205\\u+00B1x", "\xE2\x88\x85\xC2\xB1x", false},
      {"12%%D %%%", "12\xC2\xB0 %", false},
      {"%%uAB%%u", "AB", true},
      {"%%OAB", "AB", false},
      {"%%176", "\xC2\xB0", false},
      {"\xC4\xE0 %%c", "\xD0\x94\xD0\xB0 \xE2\x88\x85", false},  // 1251 bytes around the code
  };
  for (const Case& K : Cases) {
    TvdDXFText T;
    T.SetText(K.In);
    T.FHeight = 1;
    T.Loaded(*C);
    EXPECT_EQ(T.FText, K.Utf8) << K.In;
    EXPECT_TRUE(T.FUtf8);
    EXPECT_EQ(T.FMText, nullptr);
    EXPECT_EQ(T.FFont->Style().Contains(fmUnderline), K.Underline) << K.In;
  }
  TvdDXFText T;
  T.SetText("%%c50");
  T.FHeight = 1;
  T.FPoint = {3, 4, 0};
  T.FPoint2 = {10, 0, 0};
  T.FHJustify = 2;
  T.Loaded(*C);
  ExpectBox(T.FBox, 10 - 4.8, 1.2, 10, -0.4);  // right-aligned at the second point

  // Plain texts stay bytes of the drawing's code page.
  TvdDXFText P;
  P.SetText("\xC4\xE0");
  P.Loaded(*C);
  EXPECT_FALSE(P.FUtf8);
  EXPECT_EQ(P.FText, "\xC4\xE0");
}

TEST(TextMeasuring, RealFontsMeasureAtHeight160) {
  auto C = NewConverter();
  TvdDXFText T;
  T.SetText("Hello");
  T.FHeight = 2.5f;
  T.Loaded(*C);
  const double Width = T.FBox.Right() - T.FBox.Left();
  const double Height = T.FBox.Top() - T.FBox.Bottom();
  // A cell of 160 pixels at height 2.5 is 4 units; five characters 64 pixels wide about 8.
  EXPECT_NEAR(Height, 4.0, 0.4);
  EXPECT_GT(Width, 4.0);
  EXPECT_LT(Width, 14.0);

  // The font's own proportions (multiline font codes) measure differently from the fixed width.
  TvdDXFText Own;
  Own.SetText("Hello");
  Own.FHeight = 2.5f;
  Own.FTrueType = true;
  Own.Loaded(*C);
  EXPECT_EQ(Own.FFont->Width(), 0);
  EXPECT_NE(Own.FBox.Right() - Own.FBox.Left(), Width);
}

TEST(TextReading, GroupCodesOfTextAttdefAndAttrib) {
  TScopedTextMetrics Metrics{std::make_shared<TFixedTextMetrics>(160, 160)};
  auto C = NewConverter();
  C->FSource =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nWALLS\n62\n3\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n"
      "0\nTEXT\n8\nWALLS\n10\n1\n20\n2\n30\n0\n40\n2\n1\nA%%"
      "dB\n50\n30\n51\n12\n72\n1\n73\n2\n11\n5\n21\n6\n31\n0\n"
      "0\nTEXT\n62\n1\n8\nWALLS\n1\nX\n41\n0.5\n"
      "0\nATTDEF\n10\n0\n20\n0\n11\n0\n21\n0\n1\nV\n2\nTAG1\n73\n2\n74\n3\n"
      "0\nINSERT\n66\n1\n2\nNOBLOCK\n"
      "0\nATTRIB\n1\nSECRET\n2\nTAG2\n70\n1\n"
      "0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
  C->LoadDXF();
  ASSERT_EQ(C->SectionCount(2), 4);
  auto* T = EntityAs<TvdDXFText>(C->EntityAt(0));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->FText,
            "A\xB0"
            "B");
  EXPECT_EQ(T->FPoint, (TPoint3F{1, 2, 0}));
  EXPECT_EQ(T->FPoint2, (TPoint3F{5, 6, 0}));
  EXPECT_EQ(T->FHeight, 2);
  EXPECT_EQ(T->FRotation, 30);
  EXPECT_EQ(T->FObliqueAngle, 12);
  EXPECT_TRUE(T->FFont->Style().Contains(fmItalic));
  EXPECT_EQ(T->FHJustify, 1);
  EXPECT_EQ(T->FVJustify, 2);
  EXPECT_EQ(T->FFont->Color(), 0x00FF00);  // the layer's colour
  EXPECT_EQ(T->GetName(),
            "TEXT A\xB0"
            "B");

  auto* T2 = EntityAs<TvdDXFText>(C->EntityAt(1));
  EXPECT_EQ(T2->FFont->Color(), 0x00FF00);  // 62 first, then the layer colour replaces it
  EXPECT_EQ(T2->FWidthFactor, 0.5f);

  auto* D = EntityAs<TvdDXFAttdef>(C->EntityAt(2));
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->FTag, "TAG1");
  EXPECT_EQ(D->FVJustify, 3);  // 74, not the field length of 73

  auto* I = EntityAs<TvdDXFInsert>(C->EntityAt(3));
  ASSERT_NE(I, nullptr);
  ASSERT_EQ(I->Count(), 1);
  auto* A = EntityAs<TvdDXFAttrib>(I->GetEntity(0));
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->FFlags, 1);
  EXPECT_EQ(A->FTag, "TAG2");
  EXPECT_TRUE(A->FText.empty());
  EXPECT_EQ(I->GetAttribValue("TAG2"), "");
  EXPECT_EQ(I->GetAttribValue("OTHER"), "OTHER");
}

namespace {

// The counts of a flat JSON object {"NAME": n, ...} that follows Key in Json.
std::map<std::string, int> OracleCounts(const std::string& Json, const std::string& Key) {
  std::map<std::string, int> Counts;
  const std::size_t At = Json.find("\"" + Key + "\"");
  if (At == std::string::npos) return Counts;
  const std::size_t Open = Json.find('{', At), Close = Json.find('}', At);
  if (Open == std::string::npos || Close == std::string::npos) return Counts;
  static const std::regex Pair("\"([^\"]+)\"\\s*:\\s*(\\d+)");
  const std::string Body = Json.substr(Open, Close - Open);
  for (std::sregex_iterator I(Body.begin(), Body.end(), Pair), E; I != E; ++I)
    Counts[(*I)[1]] = std::stoi((*I)[2]);
  return Counts;
}

}  // namespace

TEST(TextCorpus, RecordsBecomeTheirClassesAndMeasureFinitely) {
  REQUIRE_CORPUS();
  RegisterEntityClasses();
  int Files = 0, Texts = 0;
  for (const std::string& Path : testdata::CorpusFiles("dxf")) {
    const std::string Name = Path.substr(Path.find_last_of('/') + 1);
    std::string Json;
    try {
      Json = testdata::ReadFile(testdata::CorpusDir() + "/oracle/dxf/" + Name + ".json");
    } catch (const std::exception&) {
      continue;
    }
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    C->FSource = testdata::ReadFile(Path);
    try {
      C->LoadDXF();
    } catch (const Exception&) {
      continue;  // the reader's own tests cover files it refuses
    }
    ++Files;
    // Model-space children of ENTITIES by exact class, against the independent reader's record scan.
    std::map<std::string, int> Ours;
    for (int I = 0; I < C->SectionCount(2); ++I) {
      TvdDXFEntity* E = C->EntityAt(I);
      if (E->FPaperSpace) continue;
      const TvdEntityClass& K = E->ClassType();
      if (&K == &TvdDXFText::Class()) ++Ours["TEXT"];
      if (&K == &TvdDXFMText::Class()) ++Ours["MTEXT"];
      if (&K == &TvdDXFSpline::Class()) ++Ours["SPLINE"];
      if (&K == &TvdDXFHatch::Class()) ++Ours["HATCH"];
      if (auto* T = EntityAs<TvdDXFText>(E); T && !T->FText.empty() && IsValidBox(T->FBox)) {
        ++Texts;
        EXPECT_TRUE(std::isfinite(T->FBox.Left()) && std::isfinite(T->FBox.Top())) << Name;
        EXPECT_GT(T->FBox.Right() - T->FBox.Left() + (T->FBox.Top() - T->FBox.Bottom()), 0) << Name;
      }
    }
    // Paper-space entities may be gathered into viewports; model space stays as read.
    auto Model = OracleCounts(Json, "entities_section_model_by_type");
    for (const char* K : {"TEXT", "MTEXT", "SPLINE", "HATCH"})
      EXPECT_EQ(Ours[K], Model[K]) << Name << " " << K;
  }
  EXPECT_GT(Files, 20);
  EXPECT_GT(Texts, 1000);
}

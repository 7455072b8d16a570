// Multiline texts: the formatting codes, the flow of pieces, the attachment point and the private
// block, with fixed metrics (every character 160 × 160 pixels, so 1.6 × 1.6 units at height 1).
#include "entities/MText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "database/KXFont.h"
#include "entities/Register.h"
#include "entities/Text.h"
#include "platform/TextMetrics.h"

namespace {

class MTextTest : public ::testing::Test {
 protected:
  MTextTest() { RegisterEntityClasses(); }

  // A loaded multiline text of height 1 at the origin, wrapped at Width when that is not 0.
  std::unique_ptr<TvdDXFMText> Load(const std::string& Text, int Attachment = 1, float Width = 0) {
    auto M = std::make_unique<TvdDXFMText>();
    M->FText = Text;
    M->FHeight = 1;
    M->FAttachment = static_cast<std::uint8_t>(Attachment);
    M->FRectWidth = Width;
    M->Loaded(*C);
    return M;
  }
  static TvdDXFText& Piece(const TvdDXFMText& M, int I) {
    return *static_cast<TvdDXFText*>(M.FBlock->GetEntity(I));
  }

  TScopedTextMetrics Metrics{std::make_shared<TFixedTextMetrics>(160, 160)};
  TvdConverterPtr C{TvdDXFConverter::NewConverter()};
};

}  // namespace

TEST_F(MTextTest, PiecesFlowRightAndDownFromTheTopLeft) {
  auto M = Load("Hello");
  ASSERT_EQ(M->FBlock->Count(), 1);
  EXPECT_EQ(Piece(*M, 0).FText, "Hello");
  EXPECT_EQ(Piece(*M, 0).FPoint, (TPoint3F{0, 0, 0}));
  EXPECT_EQ(Piece(*M, 0).FBox.Top(), 0);
  EXPECT_EQ(Piece(*M, 0).FVJustify, 3);
  EXPECT_EQ(M->FBlock->FBasePoint, (TPoint3F{0, 0, 0}));

  M = Load("AB\\PCD");
  ASSERT_EQ(M->FBlock->Count(), 2);
  EXPECT_EQ(Piece(*M, 0).FText, "AB");
  EXPECT_EQ(Piece(*M, 1).FText, "CD");
  EXPECT_NEAR(Piece(*M, 1).FPoint.X, 0, 1e-6);
  EXPECT_NEAR(Piece(*M, 1).FPoint.Y, -1.6, 1e-6);

  // Text after a code continues on the same line, at the previous piece's right edge.
  M = Load("AB\\LCD");
  EXPECT_NEAR(Piece(*M, 1).FPoint.X, 3.2, 1e-6);
  EXPECT_TRUE(Piece(*M, 1).FFont->Style().Contains(fmUnderline));
  EXPECT_FALSE(Piece(*M, 0).FFont->Style().Contains(fmUnderline));
}

TEST_F(MTextTest, HeightCodesAndStackedFractions) {
  // A group's codes end with the group; codes outside groups hold on to the end of the text,
  // across paragraphs.
  auto M = Load("x{\\H2;bigger}y");
  ASSERT_EQ(M->FBlock->Count(), 3);
  EXPECT_EQ(Piece(*M, 0).FText, "x");
  EXPECT_EQ(Piece(*M, 1).FText, "bigger");
  EXPECT_EQ(Piece(*M, 1).FHeight, 2);
  EXPECT_NEAR(Piece(*M, 1).FPoint.Y, 1, 1e-6);  // raised by the height difference
  EXPECT_EQ(Piece(*M, 2).FText, "y");
  EXPECT_EQ(Piece(*M, 2).FHeight, 1);
  EXPECT_NEAR(Piece(*M, 2).FPoint.Y, 0, 1e-6);
  EXPECT_NEAR(Piece(*M, 2).FPoint.X, Piece(*M, 1).FBox.Right(), 1e-6);

  M = Load("{\\H2x;\\C1;\\O\\L\\Q15;\\T2;\\W0.5;\\Farial|b1;a{\\H0.5x;b}c}d\\H3;e\\Pf");
  ASSERT_EQ(M->FBlock->Count(), 6);
  const float Heights[] = {2, 1, 2, 1, 3, 3};
  for (int I = 0; I < 6; ++I) EXPECT_FLOAT_EQ(Piece(*M, I).FHeight, Heights[I]) << I;
  for (int I = 0; I < 3; ++I) {
    const TvdDXFText& P = Piece(*M, I);
    EXPECT_EQ(P.FFont->Color(), 0x0000FF) << I;
    EXPECT_TRUE(P.FOverline && P.FFont->Style().Contains(fmUnderline) && P.FFont->Style().Contains(fmBold))
        << I;
    EXPECT_TRUE(P.FTrueType) << I;
    EXPECT_EQ(P.FObliqueAngle, 15) << I;
    EXPECT_EQ(P.FTracking, 2) << I;
    EXPECT_EQ(P.FWidthFactor, 0.5f) << I;
  }
  const TvdDXFText& D = Piece(*M, 3);
  EXPECT_FALSE(D.FOverline || D.FFont->Style().Contains(fmUnderline) || D.FFont->Style().Contains(fmBold) ||
               D.FTrueType || D.FObliqueAngle != 0 || D.FTracking != 1 || D.FWidthFactor != 1);
  EXPECT_EQ(D.FFont->Name(), "Arial");
  EXPECT_NEAR(Piece(*M, 5).FPoint.X, 0, 1e-6);  // a new paragraph keeps the height
  // The width factor and the tracking widen the box: "a" at 2 × 1.6 × 0.5 × 2.
  EXPECT_NEAR(Piece(*M, 0).FBox.Right() - Piece(*M, 0).FBox.Left(), 3.2, 1e-5);

  struct Case {
    const char* Text;
    float Height;
    float Y;
  } Cases[] = {
      {"a\\H0.5x;b", 0.5f, -0.5f},  // relative to the previous piece's height
      {"a\\A1;\\H3;b", 3, 1},       // middle: half the difference
      {"a\\A2;\\H3;b", 3, 0},       // bottom: none of it
      {"a\\Habc;b", 1, 0},          // not a number: unchanged
      {"a\\H;b", 1, 0},             // empty parameter
      {"a\\Hnan;b", 1, 0},
  };
  for (const Case& K : Cases) {
    M = Load(K.Text);
    ASSERT_EQ(M->FBlock->Count(), 2) << K.Text;
    EXPECT_FLOAT_EQ(Piece(*M, 1).FHeight, K.Height) << K.Text;
    EXPECT_NEAR(Piece(*M, 1).FPoint.Y, K.Y, 1e-6) << K.Text;
    EXPECT_EQ(Piece(*M, 1).FText, "b") << K.Text;
  }

  // Stacked fractions: the upper part at half height on the line's top, the lower part under it,
  // a bar (underline) for "/" only; the line goes on after the wider part.
  struct Stack {
    const char* Text;
    bool Bar;
  } Stacks[] = {{"\\S1^2;x", false}, {"\\S1/2;x", true}, {"\\S1#2;x", false}};
  for (const Stack& K : Stacks) {
    M = Load(K.Text);
    ASSERT_EQ(M->FBlock->Count(), 3) << K.Text;
    EXPECT_EQ(Piece(*M, 0).FText, "1");
    EXPECT_EQ(Piece(*M, 1).FText, "2");
    EXPECT_FLOAT_EQ(Piece(*M, 0).FHeight, 0.5f);
    EXPECT_FLOAT_EQ(Piece(*M, 1).FHeight, 0.5f);
    EXPECT_NEAR(Piece(*M, 0).FPoint.Y, 0, 1e-6);
    EXPECT_NEAR(Piece(*M, 1).FPoint.X, 0, 1e-6);
    EXPECT_NEAR(Piece(*M, 1).FPoint.Y, -0.8, 1e-6);
    EXPECT_EQ(Piece(*M, 0).FFont->Style().Contains(fmUnderline), K.Bar) << K.Text;
    EXPECT_FALSE(Piece(*M, 1).FFont->Style().Contains(fmUnderline));
    EXPECT_EQ(Piece(*M, 2).FText, "x");
    EXPECT_NEAR(Piece(*M, 2).FPoint.X, Piece(*M, 0).FBox.Right(), 1e-6);
    EXPECT_NEAR(Piece(*M, 2).FPoint.Y, 0, 1e-6);
  }
}

TEST_F(MTextTest, CharacterCodesAndFonts) {
  struct Case {
    const char* Text;
    std::vector<std::string> Pieces;
  } Cases[] = {
      // Pieces hold UTF-8: the diameter sign and characters by number are characters of their own.
      {"%%c50",
       {"\xE2\x88\x85"
        "50"}},
      {"%%C50",
       {"\xE2\x88\x85"
        "50"}},
      {"\\U+2205\\U+00b0x", {"\xE2\x88\x85\xC2\xB0x"}},
      {"\\U+1234abc",
       {"\xE1\x88\xB4"
        "abc"}},
      {"\\U+12", {"?"}},
      {"\\M+2C4E3", {"\xC4\xE3"}},
      {"\\M+2ZZ", {"  "}},
      {"\\M+2", {"  "}},
      {"a\\\\b\\~c\\O\\Q\\T\\K", {"a", "\\b", " c", ""}},
      {"%%d%%p%%D%%P", {"\xC2\xB0\xC2\xB1\xC2\xB0\xC2\xB1"}},
      {"\\W0.8;wide", {"wide"}},
      {"\\C1;red", {"red"}},
      {"tail\\P", {"tail", ""}},
      {"\\", {""}},
  };
  for (const Case& K : Cases) {
    auto M = Load(K.Text);
    ASSERT_EQ(M->FBlock->Count(), static_cast<int>(K.Pieces.size())) << K.Text;
    for (std::size_t I = 0; I < K.Pieces.size(); ++I) EXPECT_EQ(Piece(*M, I).FText, K.Pieces[I]) << K.Text;
  }
  auto M = Load("%%c50\\Ltitle\\lplain");
  EXPECT_EQ(Piece(*M, 0).FFont->Name(), "Arial");
  EXPECT_TRUE(Piece(*M, 0).FUtf8);
  EXPECT_TRUE(Piece(*M, 1).FFont->Style().Contains(fmUnderline));   // \L on
  EXPECT_FALSE(Piece(*M, 2).FFont->Style().Contains(fmUnderline));  // \l off

  M = Load("\\C1;red");
  EXPECT_EQ(Piece(*M, 0).FFont->Color(), 0x0000FF);

  M = Load("\\Fromans.shx;abc");
  EXPECT_EQ(Piece(*M, 0).FFont->Name(), "Arial");
  EXPECT_FALSE(Piece(*M, 0).FTrueType);

  M = Load("\\farial|b1|i1|c204;abc");
  EXPECT_EQ(Piece(*M, 0).FFont->Name(), "arial");
  EXPECT_TRUE(Piece(*M, 0).FTrueType);
  EXPECT_TRUE(Piece(*M, 0).FFont->Style().Contains(fmBold));
  EXPECT_TRUE(Piece(*M, 0).FFont->Style().Contains(fmItalic));
  EXPECT_EQ(Piece(*M, 0).FFont->Width(), 0);  // measured with the font's own width

  M = Load("\\F|b1;abc");
  EXPECT_EQ(Piece(*M, 0).FFont->Name(), "Arial");
  EXPECT_FALSE(Piece(*M, 0).FFont->Style().Contains(fmBold));
}

TEST_F(MTextTest, AttachmentPointIsTheBlocksBasePoint) {
  // Two lines of five characters: the block spans X 0 to 8 and Y 0 to -3.2.
  const double W = 8, H = 3.2;
  for (int A = 1; A <= 9; ++A) {
    auto M = Load("ABCDE\\PABCDE", A);
    const double BX = (A - 1) % 3 == 0 ? 0 : (A - 1) % 3 == 1 ? W / 2 : W;
    const double BY = A <= 3 ? 0 : A <= 6 ? -H / 2 : -H;
    EXPECT_NEAR(M->FBlock->FBasePoint.X, BX, 1e-5) << A;
    EXPECT_NEAR(M->FBlock->FBasePoint.Y, BY, 1e-5) << A;
    // The insert places the base point on the insertion point.
    EXPECT_NEAR(M->FBox.Left(), -BX, 1e-5) << A;
    EXPECT_NEAR(M->FBox.Top(), -BY, 1e-5) << A;
    EXPECT_NEAR(M->FBox.Right() - M->FBox.Left(), W, 1e-5) << A;
  }
}

TEST_F(MTextTest, DirectionRotatesAndEmptyTextHasNoPieces) {
  auto M = std::make_unique<TvdDXFMText>();
  M->FText = "ABCDE";
  M->FHeight = 1;
  M->FAttachment = 1;
  M->FPoint = {10, 20, 0};
  M->FXAxis = {0, 2, 0};
  M->Loaded(*C);
  EXPECT_FLOAT_EQ(M->FAngle, 90);
  // Rotated a quarter turn about the insertion point: the text now runs upwards.
  EXPECT_NEAR(M->FBox.Left(), 10, 1e-4);
  EXPECT_NEAR(M->FBox.Right(), 11.6, 1e-4);
  EXPECT_NEAR(M->FBox.Bottom(), 20, 1e-4);
  EXPECT_NEAR(M->FBox.Top(), 28, 1e-4);

  auto Empty = Load("");
  EXPECT_EQ(Empty->FBlock->Count(), 0);
  EXPECT_EQ(Empty->FBox, EmptyBox3F);
}

TEST_F(MTextTest, EveryPieceIsAnnouncedAndTheBlockStaysPrivate) {
  int Created = 0;
  C->OnCreateEntity = [&](TvdDXFEntity* E) {
    if (EntityAs<TvdDXFText>(E)) ++Created;
  };
  C->FSource =
      "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nMTEXT\n10\n1\n20\n2\n40\n1\n41\n50\n44\n1.5\n71\n5\n2\nNOTABLOCK\n42\n7\n43\n7\n"
      "11\n0\n21\n1\n3\nAB\\P\n3\nCD\n1\n\\PEF\n0\nENDSEC\n0\nEOF\n";
  C->LoadDXF();
  EXPECT_EQ(C->SectionCount(1), 0);
  ASSERT_EQ(C->SectionCount(2), 1);
  auto* M = EntityAs<TvdDXFMText>(C->EntityAt(0));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->FText, "AB\\PCD\\PEF");
  EXPECT_EQ(M->FRectWidth, 50);
  EXPECT_EQ(M->FLineSpacing, 1.5f);
  EXPECT_EQ(M->FAttachment, 5);
  EXPECT_EQ(M->FScale, (TPoint3F{1, 1, 1}));
  EXPECT_FLOAT_EQ(M->FAngle, 90);
  EXPECT_EQ(M->FBlock, M->FPrivateBlock.get());
  EXPECT_EQ(M->FBlock->Count(), 3);
  EXPECT_EQ(Created, 3);  // every piece reaches the painter hook
  EXPECT_EQ(M->GetName().substr(0, 5), "MTEXT");
}

TEST_F(MTextTest, HostileTextsEndCleanly) {
  std::string ManyCodes;
  for (int I = 0; I < 5000; ++I) ManyCodes += "\\P\\H2x;\\S\\A1;\\C3;\\Farial|b1;";
  ManyCodes += "end";
  std::string ManySigns;
  for (int I = 0; I < 3000; ++I) ManySigns += "%%c^";
  const std::string Cases[] = {ManyCodes, ManySigns, "\\H1e38;x\\H1e38;y",     "\\M", "\\U+22",
                               "\\F",     "{{{}}}",  std::string(100000, '\\')};
  for (const std::string& Text : Cases) {
    auto M = Load(Text);
    EXPECT_GE(M->FBlock->Count(), 0);
  }
  auto M = Load(ManyCodes);
  ASSERT_EQ(M->FBlock->Count(), 1);
  EXPECT_EQ(Piece(*M, 0).FText, "end");

  auto N = std::make_unique<TvdDXFMText>();
  N->FText = "nan height";
  N->FHeight = std::numeric_limits<float>::quiet_NaN();
  N->Loaded(*C);
  EXPECT_EQ(N->FBlock->Count(), 1);

  // Paragraph codes out of all measure, a right indent past the reference width, an extrusion that
  // is no direction.
  for (const char* Text : {"\\pi1e308,l-1e308,r1e308,qc;aa bb cc dd\\P\\pq", "\\p", "\\pt;x",
                           "\\pxqr,r1e3;aa bb cc", "\\pi-1e3,qc;aa\\Pbb"}) {
    auto P = std::make_unique<TvdDXFMText>();
    P->FText = Text;
    P->FHeight = 1;
    P->FRectWidth = 5;
    P->FExtrusion = TPoint3F{0, 0, 0};
    P->Loaded(*C);
    EXPECT_GE(P->FBlock->Count(), 1) << Text;
    for (int I = 0; I < P->FBlock->Count(); ++I) EXPECT_TRUE(std::isfinite(Piece(*P, I).FPoint.X)) << Text;
    EXPECT_EQ(P->FExtrusion, (TPoint3F{0, 0, 1}));
  }
}

// Newer files end the record with an embedded object (101) that repeats the insertion point,
// direction and sizes with other meanings; they are not the text's.
TEST_F(MTextTest, EmbeddedObjectLeavesTheTextAlone) {
  C->FSource =
      "0\nSECTION\n2\nENTITIES\n"
      "0\nMTEXT\n10\n1\n20\n2\n40\n2.5\n41\n30\n71\n1\n1\nAB\n11\n1\n21\n0\n"
      "101\nEmbedded "
      "Object\n70\n1\n10\n0\n20\n1\n11\n500\n21\n600\n40\n99\n41\n77\n46\n3\n0\nENDSEC\n0\nEOF\n";
  C->LoadDXF();
  auto* M = EntityAs<TvdDXFMText>(C->EntityAt(0));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->FPoint, (TPoint3F{1, 2, 0}));
  EXPECT_EQ(M->FXAxis.X, 1);
  EXPECT_EQ(M->FXAxis.Y, 0);
  EXPECT_FLOAT_EQ(M->FAngle, 0);
  EXPECT_EQ(M->FHeight, 2.5f);
  EXPECT_EQ(M->FRectWidth, 30);
  EXPECT_EQ(M->FText, "AB");
}

// Paragraphs wrap at the reference width, at the last blank that fits; a word wider than the line
// stays whole on its own line; no width, no wrapping. Every character is 1.6 wide at height 1.
TEST_F(MTextTest, ParagraphsWrapAtTheReferenceWidth) {
  struct Case {
    const char* Text;
    float Width;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"aa bb cc", 8.1f, {"aa bb", "cc"}},     // "aa bb" is 8.0 wide
      {"aa bb cc", 7.9f, {"aa", "bb", "cc"}},  //
      {"aa bb cc", 0, {"aa bb cc"}},           // no reference width
      {"aaaaaaa b", 4, {"aaaaaaa", "b"}},      // too wide a first word stays
      {"aa\\Pbb cc dd", 8.1f, {"aa", "bb cc", "dd"}},
  };
  for (const Case& K : Cases) {
    const auto M = Load(K.Text, 1, K.Width);
    std::vector<std::string> Lines;
    for (int I = 0; I < M->FBlock->Count(); ++I) {
      const TvdDXFText& P = Piece(*M, I);
      EXPECT_NEAR(P.FPoint.X, 0, 1e-6) << K.Text;
      EXPECT_NEAR(P.FPoint.Y, -1.6 * I, 1e-5) << K.Text;
      Lines.push_back(P.FText);
    }
    EXPECT_EQ(Lines, K.Lines) << K.Text;
  }
}

// Paragraph formatting (\\p): the first line's and the left indent (in text heights) move the
// lines' starts and narrow the wrapping; the right indent narrows it from the other side; a centred
// or right-aligned paragraph moves every line of it within the reference width (less the right
// indent), or within the widest line when there is none. It holds until changed, "*" resets.
TEST_F(MTextTest, ParagraphFormatIndentsAndAlignsLines) {
  struct Case {
    const char* Text;
    float Width;
    std::vector<std::pair<std::string, float>> Pieces;  // text and left end
  } Cases[] = {
      {"\\pql;ab", 10, {{"ab", 0}}},
      {"\\pxqc;ab", 10, {{"ab", 3.4f}}},                       // (10 - 3.2) / 2
      {"\\pqr;ab", 10, {{"ab", 6.8f}}},                        //
      {"\\pxqc,r2;ab", 10, {{"ab", 2.4f}}},                    // within 8
      {"\\pxi0,qj;ab", 10, {{"ab", 0}}},                       // justified stays left
      {"ab\\pqr;cd", 10, {{"ab", 3.6f}, {"cd", 6.8f}}},        // the whole paragraph
      {"\\pqr;ab\\P\\pq*;cd", 10, {{"ab", 6.8f}, {"cd", 0}}},  // reset
      {"\\pqr;a\\Pbbb", 0, {{"a", 3.2f}, {"bbb", 0}}},         // within the widest line
      {"\\pi1;aa\\Pbb", 10, {{"aa", 1}, {"bb", 1}}},
      {"\\pxi-1,l2t4;aa bb cc", 8.1f, {{"aa", 1}, {"bb", 2}, {"cc", 2}}},
      {"\\pr1;aa bb", 8.1f, {{"aa", 0}, {"bb", 0}}},  // "aa bb" is 8.0 wide
  };
  for (const Case& K : Cases) {
    const auto M = Load(K.Text, 1, K.Width);
    std::vector<std::pair<std::string, float>> Pieces;
    for (int I = 0; I < M->FBlock->Count(); ++I)
      if (!Piece(*M, I).FText.empty()) Pieces.emplace_back(Piece(*M, I).FText, Piece(*M, I).FPoint.X);
    ASSERT_EQ(Pieces.size(), K.Pieces.size()) << K.Text;
    for (std::size_t I = 0; I < Pieces.size(); ++I) {
      EXPECT_EQ(Pieces[I].first, K.Pieces[I].first) << K.Text;
      EXPECT_NEAR(Pieces[I].second, K.Pieces[I].second, 1e-5) << K.Text << " " << Pieces[I].first;
    }
  }
}

// Column layouts: the extended data of R2000 files describe the columns; lines that would end
// below the column height, and lines after a column break (\N), go on at the top of the next column.
TEST_F(MTextTest, ColumnsTakeTheLinesBeyondTheirHeight) {
  C->FSource =
      "0\nSECTION\n2\nENTITIES\n0\nMTEXT\n10\n0\n20\n0\n40\n1\n41\n10\n71\n1\n1\na\\Pb\\Pc\\Pd\\Pe\n"
      "1001\nACAD\n1000\nACAD_MTEXT_COLUMN_INFO_BEGIN\n1070\n75\n1070\n2\n1070\n76\n1070\n2\n1070\n48\n"
      "1040\n10.0\n1070\n49\n1040\n1.0\n1000\nACAD_MTEXT_COLUMN_INFO_END\n"
      "1000\nACAD_MTEXT_DEFINED_HEIGHT_BEGIN\n1070\n46\n1040\n3.3\n1000\nACAD_MTEXT_DEFINED_HEIGHT_END\n"
      "0\nENDSEC\n0\nEOF\n";
  C->LoadDXF();
  auto* M = EntityAs<TvdDXFMText>(C->EntityAt(0));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->FColumnCount, 2);
  EXPECT_EQ(M->FColumnWidth, 10);
  EXPECT_EQ(M->FColumnGutter, 1);
  EXPECT_FLOAT_EQ(M->FColumnHeight, 3.3f);
  ASSERT_EQ(M->FBlock->Count(), 5);
  // Two lines of 1.6 fill a column of 3.3; the last column takes the rest.
  const float Want[5][2] = {{0, 0}, {0, -1.6f}, {11, 0}, {11, -1.6f}, {11, -3.2f}};
  for (int I = 0; I < 5; ++I) {
    EXPECT_NEAR(Piece(*M, I).FPoint.X, Want[I][0], 1e-5) << I;
    EXPECT_NEAR(Piece(*M, I).FPoint.Y, Want[I][1], 1e-5) << I;
  }

  auto N = std::make_unique<TvdDXFMText>();
  N->FText = "a\\Nb";
  N->FHeight = 1;
  N->FColumnCount = 2;
  N->FColumnWidth = 5;
  N->Loaded(*C);
  ASSERT_EQ(N->FBlock->Count(), 2);
  EXPECT_NEAR(Piece(*N, 1).FPoint.X, 5, 1e-5);
  EXPECT_NEAR(Piece(*N, 1).FPoint.Y, 0, 1e-5);
}

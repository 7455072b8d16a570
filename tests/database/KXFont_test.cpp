// Font objects of drawing texts: styles, angles, width and weight, face names, the condensed width from a
// stand-in face database, shared realised fonts and sizes at the pixel density.
#include "database/KXFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/TextMetrics.h"

namespace {

// A face database that knows one face in two styles; every other face is unknown.
class TwoStyleFace : public TTextMetrics {
 public:
  // Every text measures 6 units per character by 10 tall, whatever the font; for example, "abc"
  // gives 18 by 10.
  TSize TextExtent(const TLogFont&, std::string_view Text) const override {
    return TSize{static_cast<int>(Text.size()) * 6, 10};
  }
  int LineHeight(const TLogFont&) const override { return 10; }
  // Only the face "Known" has sizes. Any other name gets an empty list, which the condensed-width
  // test expects to turn into a width of 0.
  std::vector<TSize> EnumFaceSizes(const std::string& Face) const override {
    if (Face == "Known") return {TSize{5, 10}, TSize{7, 10}};  // average width 6, height 10
    return {};
  }
};

// The Metrics member wraps a TwoStyleFace and lives for the whole of each test body, so every test
// runs with the same two-style face at hand.
class FontTest : public ::testing::Test {
 protected:
  TScopedTextMetrics Metrics{std::make_shared<TwoStyleFace>()};
};

// Copies the font's description out through GetLogFont so that tests can compare it by value.
TLogFont LogFontOf(const TkxFont& F) {
  TLogFont LF;
  F.GetLogFont(LF);
  return LF;
}

TEST_F(FontTest, UpwardAndDownwardExcludeEachOther) {
  struct Case {
    TkxFontStyles Before, Set, After;
  } Cases[] = {
      {{}, {fmUpward, fmDownward}, {}},
      {{fmUpward}, {fmUpward, fmDownward}, {fmDownward}},
      {{fmDownward, fmBold}, {fmUpward, fmDownward, fmItalic}, {fmUpward, fmItalic}},
      {{fmUpward}, {fmDownward}, {fmDownward}},
      {{fmBold}, {fmCondensed, fmStrikeOut}, {fmCondensed, fmStrikeOut}},
  };
  // Each case applies Before and then Set to a fresh font. The results show that SetStyle replaces
  // the whole set (bold is gone in the last case). When both fmUpward and fmDownward are asked
  // for, only the one the font did not have before is kept, or neither if it had neither.
  for (const Case& C : Cases) {
    TkxFont F;
    F.SetStyle(C.Before);
    F.SetStyle(C.Set);
    // The two input bytes are printed so that a failing case can be identified.
    EXPECT_EQ(F.Style().Byte(), C.After.Byte()) << int(C.Before.Byte()) << " + " << int(C.Set.Byte());
  }
}

TEST_F(FontTest, StylesAndAttributesFillTheDescription) {
  TkxFont F;
  F.SetName("Times New Roman");
  F.SetHeight(-24);
  F.SetCharset(RUSSIAN_CHARSET);
  // Bold is expected to give weight 700, and fmDownward to give 2700 for both escapement and
  // orientation.
  F.SetStyle({fmBold, fmItalic, fmUnderline, fmStrikeOut, fmDownward});
  F.SetPitch(fpFixed);
  TLogFont LF = LogFontOf(F);
  EXPECT_EQ(LF.Height, -24);
  EXPECT_EQ(LF.Width, 0);
  EXPECT_EQ(LF.Weight, 700);
  EXPECT_EQ(LF.Escapement, 2700);
  EXPECT_EQ(LF.Orientation, 2700);
  // Summed so that one check covers the italic, underline and strike-out flags together.
  EXPECT_EQ(LF.Italic + LF.Underline + LF.StrikeOut, 3);
  EXPECT_EQ(LF.CharSet, RUSSIAN_CHARSET);
  EXPECT_EQ(LF.PitchAndFamily, FIXED_PITCH);
  // The precisions and quality are expected to add up to 0, left untouched by any setter.
  EXPECT_EQ(LF.OutPrecision + LF.ClipPrecision + LF.Quality, 0);
  EXPECT_EQ(LF.GetFaceName(), "Times New Roman");

  // The new set replaces the old one. Bold falls back to weight 400, and fmUpward gives 900 in
  // place of 2700.
  F.SetStyle({fmUpward});
  F.SetPitch(fpVariable);
  LF = LogFontOf(F);
  EXPECT_EQ(LF.Weight, 400);
  EXPECT_EQ(LF.Escapement, 900);
  EXPECT_EQ(LF.Italic + LF.Underline + LF.StrikeOut, 0);
  EXPECT_EQ(LF.PitchAndFamily, VARIABLE_PITCH);
}

TEST_F(FontTest, EscapementDragsOrientationUntilItIsSetApart) {
  TkxExtFont F;
  F.SetEscapement(450);
  EXPECT_EQ(F.Orientation(), 450);
  EXPECT_FALSE(F.OrientationStored());
  TLogFont LF = LogFontOf(F);
  EXPECT_EQ(LF.Escapement, 450);
  EXPECT_EQ(LF.Orientation, 450);

  // Giving orientation a value that differs from the escapement separates the two, and
  // OrientationStored then reports true.
  F.SetOrientation(0);
  EXPECT_EQ(F.Escapement(), 450);
  EXPECT_TRUE(F.OrientationStored());
  LF = LogFontOf(F);
  EXPECT_EQ(LF.Escapement, 450);
  EXPECT_EQ(LF.Orientation, 0);  // not set: the style's value
  // With orientation 0, the described orientation comes from fmUpward and becomes 900.
  F.SetStyle({fmUpward});
  EXPECT_EQ(LogFontOf(F).Orientation, 900);

  F.SetEscapement(300);  // apart now: the orientation stays
  EXPECT_EQ(F.Orientation(), 0);
  // Making orientation equal to the escapement again joins them, so the next SetEscapement moves
  // both.
  F.SetOrientation(300);
  F.SetEscapement(-100);  // together again: dragged along
  EXPECT_EQ(F.Orientation(), -100);
}

// The cases show that the angle is cut to 16 bits first (65536 + 450 gives 450, not 1186) and then
// reduced by the C++ remainder of 3600, keeping its sign. The description adds 3600 to negatives,
// so -3700 is stored as -100 and described as 3500.
TEST_F(FontTest, AnglesAreReducedAndNegativesTurnedPositive) {
  struct Case {
    int Set;
    int Stored, Described;
  } Cases[] = {
      {-900, -900, 2700}, {4500, 900, 900},   {3700, 100, 100},  {-3700, -100, 3500},
      {3600, 0, 0},       {3599, 3599, 3599}, {-3599, -3599, 1}, {65536 + 450, 450, 450},
  };
  for (const Case& C : Cases) {
    TkxExtFont F;
    F.SetEscapement(C.Set);
    EXPECT_EQ(F.Escapement(), C.Stored) << C.Set;
    EXPECT_EQ(LogFontOf(F).Escapement, C.Described) << C.Set;
    EXPECT_EQ(LogFontOf(F).Orientation, C.Described) << C.Set;
  }
  // -32768 + 9 * 3600 = -368; NormalizeAngle on its own keeps the negative sign.
  EXPECT_EQ(NormalizeAngle(-32768), -368);
}

TEST_F(FontTest, WidthAndWeightAreUnsigned16Bits) {
  TkxExtFont F;
  // 0x10005 keeps only its low 16 bits, giving 5.
  F.SetWidth(0x10005);
  F.SetWeight(0xFFFF);
  EXPECT_EQ(F.Width(), 5);
  EXPECT_EQ(F.Weight(), 65535);
  F.SetStyle({fmBold});
  const TLogFont LF = LogFontOf(F);
  EXPECT_EQ(LF.Width, 5);
  EXPECT_EQ(LF.Weight, 65535);
  // A weight of 0 counts as unset, so the bold style's 700 applies again.
  F.SetWeight(0);
  EXPECT_EQ(LogFontOf(F).Weight, 700);
}

TEST_F(FontTest, FaceNameKeeps22CharactersAndResetsTheValues) {
  TkxExtFont F;
  F.SetName("Arial");
  F.SetWidth(12);
  F.SetWeight(300);
  F.SetEscapement(900);
  EXPECT_EQ(F.Name(), "Arial");
  EXPECT_EQ(LogFontOf(F).GetFaceName(), "Arial");

  const std::string Long30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  // Thirty characters in, 22 kept. A new name also clears width, weight, escapement and
  // orientation.
  F.SetName(Long30);
  EXPECT_EQ(F.Name(), Long30.substr(0, 22));
  EXPECT_EQ(F.Width(), 0);
  EXPECT_EQ(F.Weight(), 0);
  EXPECT_EQ(F.Escapement(), 0);
  EXPECT_EQ(F.Orientation(), 0);

  F.SetWidth(7);
  F.SetName("");  // ignored
  // An ignored empty name leaves the values untouched as well.
  EXPECT_EQ(F.Width(), 7);
  EXPECT_EQ(F.Name(), Long30.substr(0, 22));
  // Reached through the base class, the name is still cut short of the values.
  TkxFont& Base = F;
  Base.SetName(Long30);
  EXPECT_EQ(F.Width(), 0);
  EXPECT_EQ(F.Name().size(), 22u);
}

TEST_F(FontTest, CondensedWidthComesFromTheFaceDatabase) {
  TkxExtFont F;
  F.SetName("Known");
  // The negative height is used by its magnitude, 30, in the comment's formula.
  F.SetHeight(-30);
  // (30 * 12 * 2 + 30) div 60 = 12: two thirds of 6/10 of 30.
  EXPECT_EQ(F.CondensedWidth(), 12);
  // CondensedWidth enters the description only while fmCondensed is in the style.
  EXPECT_EQ(LogFontOf(F).Width, 0);
  F.SetStyle({fmCondensed});
  EXPECT_EQ(LogFontOf(F).Width, 12);
  // An explicit width takes precedence over the condensed width in the description.
  F.SetWidth(40);
  EXPECT_EQ(LogFontOf(F).Width, 40);
  EXPECT_TRUE(F.Style().Contains(fmCondensed));  // only ignored for the description
  F.SetWidth(0);
  EXPECT_EQ(LogFontOf(F).Width, 12);

  F.SetHeight(7);  // (7 * 24 + 30) div 60 = 3
  EXPECT_EQ(F.CondensedWidth(), 3);
  // An unknown face gives no sizes, so the condensed width is 0 even with fmCondensed set.
  F.SetName("Unknown face");
  EXPECT_EQ(F.CondensedWidth(), 0);
  EXPECT_EQ(LogFontOf(F).Width, 0);
}

TEST_F(FontTest, EqualDescriptionsShareOneRealisedFont) {
  TkxExtFont A, B;
  for (TkxExtFont* F : {&A, &B}) {
    F->SetName("Arial");
    F->SetHeight(160);
    F->SetEscapement(450);
  }
  const TFontHandle HA = A.Handle();
  EXPECT_EQ(HA, A.Handle());
  EXPECT_EQ(HA, B.Handle());
  // The realised font keeps the description it was made from, and that equals A's.
  EXPECT_EQ(HA->LogFont(), LogFontOf(A));

  B.SetWidth(64);
  // Changing a value drops B's handle rather than altering the one it shares with A.
  EXPECT_FALSE(B.HandleAllocated());
  EXPECT_NE(B.Handle(), HA);
  B.SetWidth(0);  // the name buffer differs from A's, the description does not
  EXPECT_EQ(B.Handle(), HA);

  TkxExtFont C;
  // Assign copies the settings, escapement included, so C finds the same realised font.
  C.Assign(A);
  EXPECT_EQ(C.Handle(), HA);
  EXPECT_EQ(C.Escapement(), 450);
  C.SetColor(clRed);  // the colour is no part of the description
  EXPECT_EQ(C.Handle(), HA);
}

TEST_F(FontTest, SizeAndHeightAtThePixelDensity) {
  TkxFont F;
  F.SetPixelsPerInch(96);
  // 12 points at 96 pixels per inch is 12 * 96 / 72 = 16 pixels, held as the negative height -16.
  F.SetSize(12);
  EXPECT_EQ(F.Height(), -16);
  EXPECT_EQ(F.Size(), 12);
  F.SetHeight(-15);  // 15 * 72 / 96 = 11.25
  EXPECT_EQ(F.Size(), 11);
}

}  // namespace

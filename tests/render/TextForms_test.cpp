// Texts shaped beyond their font, from a fixture: a style's width, slant, backwards generation and
// TrueType face; a text's own values winning over its style's; overlines; multiline formatting that
// ends with its group. Fixed metrics: every character 8 x 16 pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "platform/TextMetrics.h"
#include "render/DXFImage.h"
#include "render/RenderTesting.h"
#include "support/TestData.h"

namespace {

const TCanvasRecord* Find(const std::vector<TCanvasRecord>& R, const std::string& Text) {
  for (const auto& X : R)
    if (X.Text == Text) return &X;
  return nullptr;
}

}  // namespace

TEST(TextForms, FixtureTextsTakeTheirStylesAndGroups) {
  TScopedTextMetrics Fixed(std::make_shared<TFixedTextMetrics>(8, 16));
  auto G = rendertesting::LoadText(testdata::ReadFile(testdata::Fixture("dxf/texts.dxf")));
  // The frame (0, 0)-(100, 60) with margins of an eighth, drawn at 2 pixels a unit: (X, Y) lands
  // on ((X + 12.5) * 2, (67.5 - Y) * 2).
  ASSERT_DOUBLE_EQ(G->FLeft, -12.5);
  ASSERT_DOUBLE_EQ(G->FTop, 67.5);
  TRecordingCanvas C(1024, 768);
  G->Draw(C, Rect(0, 0, 250, 150));
  const auto T = rendertesting::Of(C.Records(), TCanvasCall::TextOut);

  // The style's half width, 15 degrees of slant (drawn as such, the face upright), backwards, and
  // Arial as a TrueType face: right-aligned at (90, 50), so mirrored it runs from 48 x 0.5 pixels
  // right of the alignment point back to it.
  const TCanvasRecord* Styled = Find(T, "Styled");
  ASSERT_NE(Styled, nullptr);
  EXPECT_EQ(Styled->Font.GetFaceName(), "Arial");
  EXPECT_EQ(Styled->Font.Width, 0);
  EXPECT_EQ(Styled->Font.Italic, 0);
  EXPECT_FLOAT_EQ(Styled->TextForm.ScaleX, 0.5f);
  EXPECT_FLOAT_EQ(Styled->TextForm.Slant, 15);
  EXPECT_TRUE(Styled->TextForm.MirrorX);
  EXPECT_FALSE(Styled->TextForm.MirrorY);
  EXPECT_EQ(Styled->Points[0].X, 205 + 24);
  EXPECT_EQ(Styled->Points[0].Y, 35 - 12);

  // Its own width, no slant and upside down: the cell hangs from a corner below the baseline.
  const TCanvasRecord* Own = Find(T, "Own");
  ASSERT_NE(Own, nullptr);
  EXPECT_FLOAT_EQ(Own->TextForm.ScaleX, 1);
  EXPECT_FLOAT_EQ(Own->TextForm.Slant, 0);
  EXPECT_FALSE(Own->TextForm.MirrorX);
  EXPECT_TRUE(Own->TextForm.MirrorY);
  EXPECT_EQ(Own->Points[0].X, 45);
  EXPECT_EQ(Own->Points[0].Y, 55 + 12);

  const TCanvasRecord* Over = Find(T, "Over");
  ASSERT_NE(Over, nullptr);
  EXPECT_TRUE(Over->TextForm.Overline);
  EXPECT_FALSE(Over->TextForm.MirrorY);

  // The multiline text: the doubled height ends with its group, the overline with \o, and the
  // slant, tracking and half width belong to the last group alone.
  const TCanvasRecord* Big = Find(T, "big");
  const TCanvasRecord* Small = Find(T, " small ");
  const TCanvasRecord* Lined = Find(T, "over");
  const TCanvasRecord* Form = Find(T, "form");
  ASSERT_TRUE(Big && Small && Lined && Form);
  EXPECT_EQ(Big->Font.Height, 26);
  EXPECT_EQ(Small->Font.Height, 13);
  EXPECT_EQ(Form->Font.Height, 13);
  EXPECT_TRUE(Small->TextForm.IsPlain());
  EXPECT_TRUE(Lined->TextForm.Overline);
  EXPECT_FLOAT_EQ(Form->TextForm.Slant, 20);
  EXPECT_FLOAT_EQ(Form->TextForm.Tracking, 2);
  EXPECT_FALSE(Form->TextForm.Overline);
  EXPECT_EQ(Small->Font.Width, 5);  // 0.64 x 4 units at 2 pixels
  EXPECT_EQ(Form->Font.Width, 3);   // half of it
  // Bottoms meet: the big piece's top is raised by the height difference, 4 units.
  EXPECT_EQ(Small->Points[0].Y - Big->Points[0].Y, 8);
  // The canvas is left plain for what comes after.
  EXPECT_TRUE(C.GetTextForm().IsPlain());
}

// A multiline text whose extrusion points down is seen from below: with its direction along -X it
// runs backwards from its insertion point, upright; with no direction (world X) it stands upside
// down. Both keep their corner at the insertion point, like the upright one, as ezdxf draws them.
TEST(TextForms, MultilineTextsSeenFromBelowAreMirrored) {
  TScopedTextMetrics Fixed(std::make_shared<TFixedTextMetrics>(8, 16));
  auto G = rendertesting::LoadText(testdata::ReadFile(testdata::Fixture("dxf/mtext_extrusion.dxf")));
  TRecordingCanvas C(1024, 768);
  G->Draw(C, Rect(0, 0, 500, 400));
  const auto T = rendertesting::Of(C.Records(), TCanvasCall::TextOut);
  const TCanvasRecord* Up = Find(T, "Up");
  const TCanvasRecord* Back = Find(T, "Back");
  const TCanvasRecord* Down = Find(T, "Down");
  ASSERT_TRUE(Up && Back && Down);
  EXPECT_TRUE(Up->TextForm.IsPlain());
  EXPECT_EQ(Up->Font.Escapement % 3600, 0);
  EXPECT_TRUE(Back->TextForm.MirrorX);
  EXPECT_FALSE(Back->TextForm.MirrorY);
  EXPECT_EQ(Back->Font.Escapement % 3600, 0);
  // Mirrored and half a turn: upside down, running forwards.
  EXPECT_TRUE(Down->TextForm.MirrorX);
  EXPECT_EQ(std::abs(Down->Font.Escapement), 1800);
  EXPECT_EQ(Back->Points[0].X, Up->Points[0].X);
  EXPECT_EQ(Down->Points[0].X, Up->Points[0].X);
  EXPECT_LT(Down->Points[0].Y, Back->Points[0].Y);
  EXPECT_LT(Back->Points[0].Y, Up->Points[0].Y);
}

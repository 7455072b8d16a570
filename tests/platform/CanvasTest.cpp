// Font descriptions, and the behaviour all canvases share, on the recording canvas: calls with their
// state, refused point counts, the state guard, text layout and palettes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "platform/TextMetrics.h"

// Handles are compared by the object they hold, so equal pointers mean the second description
// reused the font realised for the first instead of creating another. Changing only Orientation,
// with Escapement already 450, must give both a new font and an unequal description.
TEST(FontDescriptionTest, EqualDescriptionsShareOneRealisedFont) {
  TLogFont a;
  a.Height = -20;
  a.Escapement = 450;
  a.SetFaceName("Arial");
  TLogFont b = a;
  const TFontHandle ha = CreateFontIndirect(a);
  const TFontHandle hb = CreateFontIndirect(b);
  EXPECT_EQ(ha.get(), hb.get());
  EXPECT_EQ(TLogFontHash{}(a), TLogFontHash{}(b));
  b.Orientation = 450;
  EXPECT_NE(CreateFontIndirect(b).get(), ha.get());
  EXPECT_FALSE(a == b);
}

TEST(FontDescriptionTest, FaceNameIsCutAndLeavesNoStaleBytes) {
  TLogFont f;
  // The face name is cut to 31 bytes, and index 31 must hold the terminator.
  f.SetFaceName("A face name that is far longer than thirty-one bytes");
  EXPECT_EQ(f.GetFaceName().size(), 31u);
  EXPECT_EQ(f.FaceName[31], '\0');
  TLogFont g;
  g.SetFaceName("Times New Roman");
  // The longer name goes in first, so any of its bytes left beyond "Arial" would make g compare or
  // hash differently from h.
  g.SetFaceName("Arial");
  TLogFont h;
  h.SetFaceName("Arial");
  EXPECT_EQ(g, h);  // no tail of the longer name survives
  EXPECT_EQ(TLogFontHash{}(g), TLogFontHash{}(h));
}

TEST(RecordingCanvasTest, KeepsCallsWithTheStateTheyWereMadeIn) {
  TRecordingCanvas canvas;
  canvas.SetPen(TPen{clRed, psSolid, 3, pmCopy});
  const std::vector<TPoint> line = {{0, 0}, {10, 0}, {10, 10}};
  // Each record copies the pen and brush current when the call was made, so the later SetPen must
  // not change r[0].
  canvas.Polyline(line);
  canvas.SetPen(TPen{clBlue, psDash, 0, pmXor});
  canvas.SetBrush(TBrush{clGreen, bsSolid});
  canvas.Polygon(line);
  // MoveTo adds no record; only the next LineTo does, as a two-point polyline from the pen
  // position. That is why five calls give four records.
  canvas.MoveTo(1, 2);
  canvas.LineTo(3, 4);
  canvas.SetPixel(5, 6, clYellow);

  const auto& r = canvas.Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].Kind, TCanvasCall::Polyline);
  EXPECT_EQ(r[0].Points, line);
  EXPECT_EQ(r[0].Pen, (TPen{clRed, psSolid, 3, pmCopy}));
  EXPECT_EQ(r[1].Kind, TCanvasCall::Polygon);
  EXPECT_EQ(r[1].Pen.Mode, pmXor);
  EXPECT_EQ(r[1].Brush.Color, clGreen);
  EXPECT_EQ(r[2].Kind, TCanvasCall::Polyline);
  EXPECT_EQ(r[2].Points, (std::vector<TPoint>{{1, 2}, {3, 4}}));
  EXPECT_EQ(canvas.GetPenPos(), (TPoint{3, 4}));
  EXPECT_EQ(r[3].Kind, TCanvasCall::Pixel);
  EXPECT_EQ(r[3].Color, clYellow);
  EXPECT_EQ(canvas.Count(TCanvasCall::Polyline), 2u);
  // Only the polygon shows a brush and a fill mode. The copy mode is left out, while the xor mode
  // appears as a number.
  EXPECT_EQ(canvas.Dump(),
            "polyline (0,0) (10,0) (10,10) pen=#FF0000 solid 3\n"
            "polygon (0,0) (10,0) (10,10) pen=#0000FF dash 0 mode14 brush=#008000 solid alternate\n"
            "polyline (1,2) (3,4) pen=#0000FF dash 0 mode14\n"
            "pixel (5,6) #FFFF00\n");
}

TEST(RecordingCanvasTest, RefusesPolyPolylinesTheOriginalRefuses) {
  TRecordingCanvas canvas;
  const std::vector<TPoint> pts = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  struct Case {
    std::vector<int> Counts;
    bool Drawn;
  } cases[] = {{{2, 2}, true}, {{4}, true}, {{2, 1}, false}, {{3, 2}, false}, {{}, false}, {{-1, 5}, false}};
  for (const auto& c : cases) {
    // Clearing before each case means Count sees only that case's call.
    canvas.ClearRecords();
    canvas.PolyPolyline(pts, c.Counts);
    EXPECT_EQ(canvas.Count(TCanvasCall::PolyPolyline), c.Drawn ? 1u : 0u)
        << ::testing::PrintToString(c.Counts);
  }
  canvas.ClearRecords();
  // A polyline of one point is refused in the same way.
  canvas.Polyline(std::vector<TPoint>{{0, 0}});
  EXPECT_TRUE(canvas.Records().empty());
}

TEST(RecordingCanvasTest, StateGuardRestoresPenBrushAndClipAlsoOnError) {
  TRecordingCanvas canvas(200, 100);
  canvas.SetPen(TPen{clRed});
  // Without a clip region, the clip box is the whole device given to the constructor.
  EXPECT_EQ(canvas.GetClipBox(), Rect(0, 0, 200, 100));
  try {
    TCanvasStateGuard guard(canvas);
    canvas.SetPen(TPen{clBlue});
    canvas.SetBrush(TBrush{clBlack, bsClear});
    canvas.SelectClipRegion(TRegion::FromRect(Rect(10, 10, 20, 20)));
    EXPECT_EQ(canvas.GetClipBox(), Rect(10, 10, 20, 20));
    EXPECT_FALSE(canvas.RectVisible(Rect(30, 30, 40, 40)));
    EXPECT_TRUE(canvas.RectVisible(Rect(15, 15, 40, 40)));
    // The guard's destructor runs while the exception unwinds, and that is what restores the state
    // being checked below.
    throw std::runtime_error("painter failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(canvas.GetPen().Color, clRed);
  EXPECT_EQ(canvas.GetBrush().Style, bsSolid);
  EXPECT_FALSE(canvas.GetClipRegion().has_value());
  EXPECT_EQ(canvas.GetClipBox(), Rect(0, 0, 200, 100));
  EXPECT_EQ(canvas.SavedStateCount(), 0);
  // The restore is on record too, with the clip removed after it.
  const auto clips = canvas.OfKind(TCanvasCall::SelectClip);
  // The first record is the rectangle selected inside the guard, and the second is the restore
  // removing it.
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_FALSE(clips[1]->Region.has_value());
  // Nothing outside the device is visible.
  EXPECT_FALSE(canvas.RectVisible(Rect(200, 0, 250, 10)));
  EXPECT_FALSE(canvas.RectVisible(Rect(-20, -20, 0, 0)));
}

TEST(RecordingCanvasTest, DrawTextMeasuresInCalcModeAndDrawsEachLine) {
  TScopedTextMetrics fixed(std::make_shared<TFixedTextMetrics>(7, 12));
  TRecordingCanvas canvas;
  TRect r{5, 6, 5, 6};
  EXPECT_EQ(canvas.DrawText("abcd", r, DT_CALCRECT | DT_NOCLIP), 12);
  EXPECT_EQ(r, Rect(5, 6, 5 + 28, 6 + 12));
  EXPECT_TRUE(canvas.Records().empty());

  r = TRect{0, 0, 0, 0};
  // The width is that of the longest line, "abc" at 3 × 7 = 21, and two lines give 24.
  canvas.DrawText("ab\r\nabc", r, DT_CALCRECT);
  EXPECT_EQ(r, Rect(0, 0, 21, 24));
  r = TRect{0, 0, 0, 0};
  // With DT_SINGLELINE the CR LF does not break the line, so the height stays 12.
  canvas.DrawText("ab\r\nabc", r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.Bottom, 12);

  canvas.SetTextColor(clMaroon);
  TRect at{40, 50, 41, 51};
  // A bare "\n" also starts a new line, drawn 12 below the first at the same left edge.
  canvas.DrawText("x\ny", at, DT_NOCLIP);
  const auto texts = canvas.OfKind(TCanvasCall::TextOut);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->Points[0], (TPoint{40, 50}));
  EXPECT_EQ(texts[1]->Points[0], (TPoint{40, 62}));
  EXPECT_EQ(texts[1]->Text, "y");
  EXPECT_EQ(texts[0]->TextColor, clMaroon);
  EXPECT_FALSE(texts[0]->Clip.has_value());  // not clipped to the tiny rectangle
}

TEST(RecordingCanvasTest, PaletteSelectionReturnsThePreviousOne) {
  TRecordingCanvas canvas;
  EXPECT_FALSE(canvas.HasPalette());
  // HasPalette follows the RC_PALETTE bit of RASTERCAPS.
  canvas.SetDeviceCap(RASTERCAPS, RC_PALETTE);
  EXPECT_TRUE(canvas.HasPalette());
  TLogPalette lp;
  lp.Entries.push_back({51, 102, 153, 0});
  const TPaletteHandle palette = CreatePalette(lp);
  // Each selection returns the palette it replaced, and the first one replaces none.
  EXPECT_EQ(canvas.SelectPalette(palette, true), nullptr);
  EXPECT_EQ(canvas.SelectPalette(nullptr, true), palette);
  EXPECT_EQ(canvas.Count(TCanvasCall::SelectPalette), 2u);
}

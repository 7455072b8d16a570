// The plot picture: registration, loading through the picture framework, progress, and every plot
// of the corpus read, measured and drawn.
#include "render/HPGLImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "entities/Circles.h"
#include "entities/Polylines.h"
#include "entities/Text.h"
#include "platform/Graphic.h"
#include "platform/RecordingCanvas.h"
#include "platform/Stream.h"
#include "support/TestData.h"

namespace {

std::unique_ptr<TvdHPGLImage> LoadImage(const std::string& Bytes) {
  auto Image = std::make_unique<TvdHPGLImage>();
  TMemoryStream S;
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), Bytes.size());
  S.SetPosition(0);
  Image->LoadFromStream(S);
  return Image;
}

// The union of the boxes of the ENTITIES section.
TBox3F EntitiesBox(TvdDXFConverter& C) {
  TBox3F Box = EmptyBox3F;
  for (int I = 0; I < C.SectionCount(2); ++I) {
    TBox3F B = EmptyBox3F;
    C.EntityAt(I)->GetBox(B);
    UnionBox(Box, B);
  }
  return Box;
}

// Strokes and texts drawn.
int DrawCalls(const TRecordingCanvas& Canvas) {
  return static_cast<int>(
      std::count_if(Canvas.Records().begin(), Canvas.Records().end(), [](const TCanvasRecord& R) {
        return R.Kind == TCanvasCall::Polyline || R.Kind == TCanvasCall::PolyPolyline ||
               R.Kind == TCanvasCall::TextOut;
      }));
}

}  // namespace

TEST(HPGLImage, RegisteredForThePlotExtensions) {
  RegisterDrawingFormats();
  for (const char* Ext : {"hgl", "plt", "hg", "hpg", "plo", "PLT"}) {
    const TFileFormat* F = TPicture::FindFileFormat(Ext);
    ASSERT_TRUE(F) << Ext;
    EXPECT_EQ(F->Description, "HPGL/2 image");
    auto G = F->Factory();
    EXPECT_EQ(G->ClassName(), "TvdHPGLImage");
  }
}

TEST(HPGLImage, LoadsAFileByItsExtensionWithProgress) {
  RegisterDrawingFormats();
  TPicture Picture;
  std::vector<std::pair<int, int>> Seen;
  Picture.OnProgress = [&](TGraphic&, TProgressStage Stage, int Percent, bool, const TRect&,
                           const std::string& Msg) {
    EXPECT_TRUE(Msg.empty());
    Seen.emplace_back(Stage, Percent);
  };
  Picture.LoadFromFile(testdata::Fixture("hpgl/job.plt"));
  auto* Image = dynamic_cast<TvdHPGLImage*>(Picture.Graphic());
  ASSERT_TRUE(Image);
  EXPECT_FALSE(Image->GetEmpty());
  EXPECT_GT(Image->GetWidth(), 0);
  EXPECT_GT(Image->GetHeight(), 0);
  ASSERT_GE(Seen.size(), 3u);
  EXPECT_EQ(Seen.front(), std::make_pair(int(psStarting), 0));
  EXPECT_EQ(Seen.back(), std::make_pair(int(psEnding), 100));
  for (std::size_t I = 1; I < Seen.size(); ++I) EXPECT_GE(Seen[I].second, Seen[I - 1].second);

  // The square, its circle, the arc and the label, in pen 2's and pen 3's colours.
  TvdDXFConverter& C = *Image->FConverter;
  ASSERT_EQ(C.SectionCount(2), 4);
  auto* Square = EntityAs<TvdDXFPolyline>(C.EntityAt(0));
  ASSERT_TRUE(Square);
  EXPECT_EQ(Square->FPenLine->FPen->Color, 0xFF);
  EXPECT_EQ(Square->Count(), 5);
  EXPECT_TRUE(EntityAs<TvdDXFCircle>(C.EntityAt(1)));
  EXPECT_TRUE(EntityAs<TvdDXFArc>(C.EntityAt(2)));
  auto* Label = EntityAs<TvdDXFText>(C.EntityAt(3));
  ASSERT_TRUE(Label);
  EXPECT_EQ(Label->FText, "square");
}

TEST(HPGLImage, AFaultyPlotShowsAnEmptyDrawing) {
  auto Image = LoadImage("IN;PD100,100,200,200;CI;PD300,300;");
  EXPECT_TRUE(Image->GetEmpty());
  EXPECT_EQ(Image->GetWidth(), 0);
  // The same graphic reads a good plot afterwards.
  TMemoryStream S;
  const std::string Good = "IN;PD100,100;";
  S.WriteBuffer(Good.data(), Good.size());
  S.SetPosition(0);
  Image->LoadFromStream(S);
  EXPECT_FALSE(Image->GetEmpty());
}

TEST(HPGLImage, LoadingAgainReplacesTheDrawing) {
  auto Image = LoadImage("PU5,5;CI5;");
  auto* First = EntityAs<TvdDXFCircle>(Image->FConverter->EntityAt(0));
  ASSERT_TRUE(First);
  const int Vertices = First->Count();
  TMemoryStream S;
  const std::string Again = "PU5,5;CI5;";
  S.WriteBuffer(Again.data(), Again.size());
  S.SetPosition(0);
  Image->LoadFromStream(S);
  ASSERT_EQ(Image->FConverter->SectionCount(2), 1);
  EXPECT_EQ(Image->FConverter->EntityAt(0)->Count(), Vertices);
}

TEST(HPGLImage, RotatedPlotKeepsItsShape) {
  // A 1000 x 500 rectangle drawn with relative moves on a plot turned by 90 degrees is a 500 x 1000
  // rectangle; the circle and the edged rectangle stay inside it.
  auto Bytes = testdata::ReadFile(testdata::Fixture("hpgl/rotated.hgl"));
  auto Image = LoadImage(Bytes);
  TvdDXFConverter& C = *Image->FConverter;
  ASSERT_EQ(C.SectionCount(2), 4);
  TBox3F Outline = EmptyBox3F;
  C.EntityAt(0)->GetBox(Outline);
  EXPECT_NEAR(Outline.Right() - Outline.Left(), 500, 1.0);
  EXPECT_NEAR(Outline.Top() - Outline.Bottom(), 1000, 1.0);
  for (int I = 1; I < 3; ++I) {
    TBox3F B = EmptyBox3F;
    C.EntityAt(I)->GetBox(B);
    EXPECT_GE(B.Left(), Outline.Left()) << I;
    EXPECT_LE(B.Right(), Outline.Right()) << I;
    EXPECT_GE(B.Bottom(), Outline.Bottom()) << I;
    EXPECT_LE(B.Top(), Outline.Top()) << I;
  }
  auto* Label = EntityAs<TvdDXFText>(C.EntityAt(3));
  ASSERT_TRUE(Label);
  EXPECT_EQ(Label->FText, "turned");
  EXPECT_EQ(Label->FRotation, 90);
}

TEST(HPGLImage, EveryCorpusPlotLoadsAndDraws) {
  REQUIRE_CORPUS();
  const auto Files = testdata::CorpusFiles("hpgl");
  ASSERT_FALSE(Files.empty());
  for (const std::string& Path : Files) {
    SCOPED_TRACE(Path);
    auto Image = LoadImage(testdata::ReadFile(Path));
    ASSERT_FALSE(Image->GetEmpty());
    EXPECT_GT(Image->GetWidth(), 0);
    EXPECT_GT(Image->GetHeight(), 0);
    const TBox3F Box = EntitiesBox(*Image->FConverter);
    EXPECT_TRUE(std::isfinite(Box.Left()) && std::isfinite(Box.Right()) && std::isfinite(Box.Top()) &&
                std::isfinite(Box.Bottom()));
    TRecordingCanvas Canvas(400, 300);
    Image->Draw(Canvas, Rect(0, 0, 400, 300));
    EXPECT_GT(DrawCalls(Canvas), 0);
  }
}

TEST(HPGLImage, CorpusPlotsFitTheirPages) {
  REQUIRE_CORPUS();
  // The page each plot declares (PS, in plotter units); a page taller than wide turns the plot by 90
  // degrees, (x, y) -> (-y, x). Margins of the pen width aside, the drawing lies on the page.
  struct Case {
    const char* Name;
    double Left, Bottom, Right, Top;
  } Cases[] = {
      {"ezdxf-PLOTFILE.plt", -16800, 0, 0, 23760},
      {"ezdxf-BF_ISO.plt", -23760, 0, 0, 33640},
      {"ezdxf-HSG_ISO.plt", 0, 0, 60000, 33640},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto Image = LoadImage(testdata::ReadFile(testdata::CorpusDir() + "/hpgl/" + K.Name));
    const TBox3F Box = EntitiesBox(*Image->FConverter);
    EXPECT_GE(Box.Left(), K.Left - 20);
    EXPECT_LE(Box.Right(), K.Right + 20);
    EXPECT_GE(Box.Bottom(), K.Bottom - 20);
    EXPECT_LE(Box.Top(), K.Top + 20);
    // And covers most of it (a frame is drawn round the sheet).
    EXPECT_GT(Box.Right() - Box.Left(), 0.9 * (K.Right - K.Left));
    EXPECT_GT(Box.Top() - Box.Bottom(), 0.9 * (K.Top - K.Bottom));
  }
}

TEST(HPGLImage, CorpusArcsAndCircles) {
  REQUIRE_CORPUS();
  // SC0,500,0,500 without IP: factors of 1. Three circles of radius 50, 100 and 150 round (200, 300);
  // three arcs of 90, 180 and 90 degrees.
  auto Image = LoadImage(testdata::ReadFile(testdata::CorpusDir() + "/hpgl/hp2xx-arcs.hgl"));
  TvdDXFConverter& C = *Image->FConverter;
  std::vector<float> Radii;
  std::vector<double> Sweeps;
  for (int I = 0; I < C.SectionCount(2); ++I) {
    TvdDXFEntity* E = C.EntityAt(I);
    if (auto* A = EntityAs<TvdDXFArc>(E)) {
      Sweeps.push_back(std::remainder(double(A->FEndAngle) - A->FStartAngle, 360.0));
    } else if (auto* Ci = EntityAs<TvdDXFCircle>(E)) {
      EXPECT_EQ(Ci->FPenLine->FPoint1, (TPoint3F{200, 300, 0}));
      Radii.push_back(Ci->FRadius);
    }
  }
  EXPECT_EQ(Radii, (std::vector<float>{50, 100, 150}));
  ASSERT_EQ(Sweeps.size(), 3u);
  EXPECT_NEAR(std::fabs(Sweeps[0]), 90, 1e-3);
  EXPECT_NEAR(std::fabs(Sweeps[1]), 180, 1e-3);
  EXPECT_NEAR(std::fabs(Sweeps[2]), 90, 1e-3);
}

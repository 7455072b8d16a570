// The plot picture: registration, loading through the picture framework, progress, and every plot
// of the corpus read, measured and drawn.
#include "render/HPGLImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/KXFont.h"
#include "entities/Circles.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/Polylines.h"
#include "entities/Text.h"
#include "platform/Exceptions.h"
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

  // The square, its circle, the arc and the label, in pen 2's and pen 3's colours. The label has
  // no terminator of its own: it runs to the escape that leaves plot mode, its ';' included.
  TvdDXFConverter& C = *Image->FConverter;
  ASSERT_EQ(C.SectionCount(2), 10);
  auto* Square = EntityAs<TvdDXFPolyline>(C.EntityAt(0));
  ASSERT_TRUE(Square);
  EXPECT_EQ(Square->FPenLine->FPen->Color, 0xFF);
  EXPECT_EQ(Square->Count(), 5);
  auto* Circle = EntityAs<TvdDXFPolyline>(C.EntityAt(1));
  ASSERT_TRUE(Circle);
  EXPECT_EQ(Circle->Count(), 73);
  auto* Arc = EntityAs<TvdDXFPolyline>(C.EntityAt(2));
  ASSERT_TRUE(Arc);
  EXPECT_EQ(Arc->Count(), 19);
  std::string Label;
  for (int I = 3; I < C.SectionCount(2); ++I) {
    auto* T = EntityAs<TvdDXFText>(C.EntityAt(I));
    ASSERT_TRUE(T);
    EXPECT_EQ(T->FFont->Color(), 0x8000);
    Label += T->FText;
  }
  EXPECT_EQ(Label, "square;");
}

TEST(HPGLImage, AFaultyPlotFailsItsLoadNamingTheCommand) {
  // The viewer shows errors of the family in a message box, the command-line tool prints them and
  // ends with 1: neither takes the emptied drawing for a picture.
  auto Image = std::make_unique<TvdHPGLImage>();
  TMemoryStream Bad;
  const std::string Faulty = "IN;PD100,100,200,200;CI;PD300,300;";
  Bad.WriteBuffer(Faulty.data(), Faulty.size());
  Bad.SetPosition(0);
  try {
    Image->LoadFromStream(Bad);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& E) {
    EXPECT_NE(std::string(E.what()).find("command CI at byte 21"), std::string::npos) << E.what();
  }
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
  auto* First = EntityAs<TvdDXFPolyline>(Image->FConverter->EntityAt(0));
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
  ASSERT_EQ(C.SectionCount(2), 9);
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
  std::string Label;
  for (int I = 3; I < C.SectionCount(2); ++I) {
    auto* T = EntityAs<TvdDXFText>(C.EntityAt(I));
    ASSERT_TRUE(T);
    EXPECT_EQ(T->FRotation, 90);
    Label += T->FText;
  }
  EXPECT_EQ(Label, "turned");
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
  // degrees about its lower right corner, (x, y) -> (width - y, x). Margins of the pen width
  // aside, the drawing lies on the page.
  struct Case {
    const char* Name;
    double Left, Bottom, Right, Top;
  } Cases[] = {
      {"ezdxf-PLOTFILE.plt", 0, 0, 16800, 23760},
      {"ezdxf-BF_ISO.plt", 0, 0, 23760, 33640},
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
  // SC0,500,0,500 onto the default P1-P2 (an A4 sheet across, 11880 x 8400): three circles of
  // radius 50, 100 and 150 user units round (200, 300), ellipses of the two scale factors; the arcs
  // join the strokes around them into one closed outline.
  auto Image = LoadImage(testdata::ReadFile(testdata::CorpusDir() + "/hpgl/hp2xx-arcs.hgl"));
  TvdDXFConverter& C = *Image->FConverter;
  const double KX = 11880.0 / 500, KY = 8400.0 / 500;
  std::vector<std::vector<TPoint3F>> Lines;
  for (int I = 0; I < C.SectionCount(2); ++I)
    if (auto* P = EntityAs<TvdDXFPolyline>(C.EntityAt(I))) {
      Lines.emplace_back();
      for (int K = 0; K < P->Count(); ++K) Lines.back().push_back(P->Vertex(K)->FPoint);
    }
  ASSERT_GE(Lines.size(), 4u);
  const std::size_t Pieces = Lines.size() - 3;
  const double Radii[] = {50, 100, 150};
  for (int I = 0; I < 3; ++I) {
    const std::vector<TPoint3F>& Ring = Lines[Pieces + I];
    EXPECT_EQ(Ring.front(), Ring.back());
    for (const TPoint3F& V : Ring) {
      const double U = (V.X / KX - 200) / Radii[I], W = (V.Y / KY - 300) / Radii[I];
      EXPECT_NEAR(std::hypot(U, W), 1, 1e-4);
    }
  }
  // The outline: strokes and arcs from (100, 0), each starting where the last ended, back to the
  // start.
  EXPECT_NEAR(Lines[0].front().X, 100 * KX, 1e-2);
  EXPECT_NEAR(Lines[0].front().Y, 0, 1e-2);
  for (std::size_t I = 1; I <= Pieces; ++I) {
    const TPoint3F& End = Lines[I - 1].back();
    const TPoint3F& Next = I < Pieces ? Lines[I].front() : Lines[0].front();
    EXPECT_NEAR(End.X, Next.X, 1e-2) << I;
    EXPECT_NEAR(End.Y, Next.Y, 1e-2) << I;
  }
}

namespace {

std::vector<TvdDXFEntity*> EntitiesOf(TvdDXFConverter& C, const TvdEntityClass& Class) {
  std::vector<TvdDXFEntity*> Out;
  for (int I = 0; I < C.SectionCount(2); ++I)
    if (&C.EntityAt(I)->ClassType() == &Class) Out.push_back(C.EntityAt(I));
  return Out;
}

// Polylines of two vertices or more, as vertex lists.
std::vector<std::vector<TPoint3F>> StrokesOf(TvdDXFConverter& C) {
  std::vector<std::vector<TPoint3F>> Out;
  for (TvdDXFEntity* E : EntitiesOf(C, TvdDXFPolyline::Class())) {
    auto* P = static_cast<TvdDXFPolyline*>(E);
    if (P->Count() < 2) continue;
    Out.emplace_back();
    for (int K = 0; K < P->Count(); ++K) Out.back().push_back(P->Vertex(K)->FPoint);
  }
  return Out;
}

std::string TextOf(TvdDXFConverter& C) {
  std::string Out;
  for (TvdDXFEntity* E : EntitiesOf(C, TvdDXFText::Class())) Out += static_cast<TvdDXFText*>(E)->FText;
  return Out;
}

}  // namespace

TEST(HPGLImage, FixturesDrawAsAPlotterDoes) {
  // Small plots, each showing one rule the reader used to break.
  struct Case {
    const char* File;
    std::function<void(TvdDXFConverter&)> Check;
  } Cases[] = {
      {"labels.plt",
       [](TvdDXFConverter& C) {
         // ';' inside a label is text; the stroke after the terminator is drawn; DI turns the
         // characters; CR LF starts a new line 2 heights below; 0.75 cm high characters.
         EXPECT_EQ(TextOf(C), "A;Buponetwo");
         const auto Texts = EntitiesOf(C, TvdDXFText::Class());
         ASSERT_EQ(Texts.size(), 11u);
         EXPECT_NEAR(static_cast<TvdDXFText*>(Texts[0])->FHeight, 300, 1e-3);
         EXPECT_EQ(static_cast<TvdDXFText*>(Texts[3])->FRotation, 90);
         EXPECT_NEAR(static_cast<TvdDXFText*>(Texts[8])->FPoint.Y, 3000 - 600, 1e-3);
         EXPECT_EQ(StrokesOf(C).size(), 1u);
       }},
      {"dots.plt",
       [](TvdDXFConverter& C) {
         // PD without a move and a stroke of no length: dots 1 mm across; PD then a move: a line.
         const auto Dots = EntitiesOf(C, TvdDXFSolid::Class());
         ASSERT_EQ(Dots.size(), 2u);
         EXPECT_EQ(static_cast<TvdDXFSolid*>(Dots[0])->FPoint1, (TPoint3F{80, 80, 0}));
         EXPECT_EQ(static_cast<TvdDXFSolid*>(Dots[1])->FPoint4, (TPoint3F{320, 120, 0}));
         EXPECT_EQ(StrokesOf(C), (std::vector<std::vector<TPoint3F>>{{{500, 100, 0}, {700, 100, 0}}}));
       }},
      {"encoded-gaps.plt",
       [](TvdDXFConverter& C) {
         // The segment after the pen select and the one after the pen-up move are drawn.
         EXPECT_EQ(StrokesOf(C),
                   (std::vector<std::vector<TPoint3F>>{
                       {{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {20, 0, 0}}, {{30, 0, 0}, {40, 0, 0}}}));
       }},
      {"fills.plt",
       [](TvdDXFConverter& C) {
         // A square with a hole filled solid and edged; a rectangle hatched at 45 degrees every 200
         // units; a wedge cross-hatched every 400 units.
         const auto Hatches = EntitiesOf(C, TvdDXFHatch::Class());
         ASSERT_EQ(Hatches.size(), 4u);
         auto* Solid = static_cast<TvdDXFHatch*>(Hatches[0]);
         EXPECT_TRUE(Solid->FSolid);
         EXPECT_EQ(Solid->FPaths.size(), 2u);
         auto* Parallel = static_cast<TvdDXFHatch*>(Hatches[1]);
         EXPECT_FALSE(Parallel->FSolid);
         EXPECT_NEAR(std::hypot(Parallel->FPatternOffset.X, Parallel->FPatternOffset.Y), 200, 1e-3);
         EXPECT_NEAR(std::atan2(Parallel->FPatternOffset.Y, Parallel->FPatternOffset.X) * 180 / M_PI, 135,
                     1e-3);
         EXPECT_FALSE(Parallel->PatternLines().empty());
         EXPECT_NEAR(static_cast<TvdDXFHatch*>(Hatches[3])->FPatternAngle -
                         static_cast<TvdDXFHatch*>(Hatches[2])->FPatternAngle,
                     90, 1e-3);
         // The edge: both outlines, closed, without a stroke between them.
         const auto Strokes = StrokesOf(C);
         ASSERT_EQ(Strokes.size(), 2u);
         EXPECT_EQ(Strokes[0].front(), Strokes[0].back());
         EXPECT_EQ(Strokes[1].front(), (TPoint3F{1000, 1000, 0}));
       }},
      {"linetypes.plt",
       [](TvdDXFConverter& C) {
         // LT2 of 5 mm (200 units): dashes of 100 with gaps of 100, carried round the corner; the
         // adaptive LT-2 fits whole patterns; PW2 is 80 units across.
         const auto Strokes = StrokesOf(C);
         ASSERT_GE(Strokes.size(), 12u);
         EXPECT_EQ(Strokes[0], (std::vector<TPoint3F>{{0, 0, 0}, {100, 0, 0}}));
         EXPECT_EQ(Strokes[1], (std::vector<TPoint3F>{{200, 0, 0}, {300, 0, 0}}));
         EXPECT_EQ(Strokes[5], (std::vector<TPoint3F>{{1000, 0, 0}, {1000, 100, 0}}));
         auto* Wide = EntityAs<TvdDXFPolyline>(C.EntityAt(C.SectionCount(2) - 1));
         ASSERT_TRUE(Wide && Wide->FWidthQuads);
         const std::vector<float>& Q = *Wide->FWidthQuads;
         EXPECT_NEAR(std::hypot(Q[0] - Q[3], Q[1] - Q[4]), 80, 1e-3);
       }},
      {"sheet.plt",
       [](TvdDXFConverter& C) {
         // P1 right of P2 mirrors the user units; the window cuts the diagonal at user (5, 5).
         const auto Strokes = StrokesOf(C);
         ASSERT_EQ(Strokes.size(), 2u);
         EXPECT_EQ(Strokes[0], (std::vector<TPoint3F>{{1000, 1000, 0}, {500, 500, 0}}));
         EXPECT_EQ(Strokes[1], (std::vector<TPoint3F>{{1000, 0, 0}, {0, 0, 0}}));
       }},
      {"pages.plt",
       [](TvdDXFConverter& C) {
         // Two plots, side by side.
         const auto Strokes = StrokesOf(C);
         ASSERT_EQ(Strokes.size(), 2u);
         EXPECT_GT(Strokes[1][0].X, Strokes[0][1].X);
         EXPECT_EQ(Strokes[1][0].Y, Strokes[0][0].Y);
       }},
      {"pcl.plt",
       [](TvdDXFConverter& C) {
         // Only the plot part draws: not the printer's text, not its raster data.
         EXPECT_EQ(StrokesOf(C), (std::vector<std::vector<TPoint3F>>{{{0, 0, 0}, {500, 500, 0}}}));
       }},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.File);
    auto Image = LoadImage(testdata::ReadFile(testdata::Fixture(std::string("hpgl/") + K.File)));
    K.Check(*Image->FConverter);
  }
  // The fault: the load fails, naming the command and where it began.
  try {
    LoadImage(testdata::ReadFile(testdata::Fixture("hpgl/fault.plt")));
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& E) {
    EXPECT_NE(std::string(E.what()).find("command CI at byte 23"), std::string::npos) << E.what();
  }
}

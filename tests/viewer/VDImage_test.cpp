// The picture control in a scroll box: the side limit, zooming about the cursor, the zoom band, panning,
// the zoom history, alignment and loading.
#include "viewer/VDImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <cstdio>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "support/TestData.h"
#include "support/WidgetMain.h"
#include "viewer/ScrollBox.h"

namespace {

// A scroll box of a given client size with a picture control over a blank picture.
struct View {
  TvdScrollBox Box;
  TvdImage* Image;

  View(int clientW, int clientH, int pictureW, int pictureH) {
    Box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Box.resize(clientW, clientH);
    Box.show();
    Image = new TvdImage(Box.viewport());
    Image->Picture().SetGraphic(std::make_unique<TBitmap>(pictureW, pictureH));
    Image->SetBounds(0, 0, pictureW, pictureH);
  }
  TRect Bounds() const { return Image->BoundsRect(); }
};

TRect Rect(int l, int t, int w, int h) {
  return TRect{l, t, l + w, t + h};
}

TEST(VDImageTest, ZoomStopsAtTheSideLimit) {
  View v(600, 400, 9000, 90);
  const TPoint c = v.Image->GetCenter();
  EXPECT_EQ(c.X, 300);
  EXPECT_EQ(c.Y, 200);
  v.Image->ZoomAt(false, c, 2);
  EXPECT_EQ(v.Image->Width(), 18000);
  v.Image->ZoomAt(false, c, 2);
  EXPECT_EQ(v.Image->Width(), 32767);  // the factor cut to 32767 / 18000
  v.Image->ZoomAt(false, c, 2);
  EXPECT_EQ(v.Image->Width(), 32767);
  EXPECT_EQ(v.Image->HistoryDepth(), 2);
  v.Image->ZoomAt(false, c, 0.5);
  EXPECT_EQ(v.Image->Width(), 16384);  // the exact half goes to the even neighbour
  // Nothing happens for factors of zero or less, nor on an empty control.
  v.Image->ZoomAt(false, c, 0);
  v.Image->ZoomAt(false, c, -2);
  EXPECT_EQ(v.Image->Width(), 16384);
}

TEST(VDImageTest, ZoomKeepsThePointUnderTheCursor) {
  View v(600, 400, 2000, 1000);
  v.Image->SetBounds(-100, 0, 2000, 1000);
  ASSERT_EQ(v.Image->Left(), -100);
  v.Image->ZoomAt(false, TPoint{200, 100}, 2);
  EXPECT_EQ(v.Image->Left(), -400);  // -100 - nearest(200 x 0.5), times 2
  EXPECT_EQ(v.Image->Top(), -100);
  EXPECT_EQ(v.Image->Width(), 4000);
  // The scroll bars reflect the offset.
  EXPECT_EQ(v.Box.HorzPosition(), 400);
  EXPECT_EQ(v.Box.VertPosition(), 100);
}

TEST(VDImageTest, RubberBandZoomsTheBandIntoTheView) {
  View v(600, 400, 600, 400);
  ASSERT_EQ(v.Bounds(), Rect(0, 0, 600, 400));
  // A click zooms nothing.
  QTest::mousePress(v.Image, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseRelease(v.Image, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  EXPECT_EQ(v.Image->HistoryDepth(), 0);
  // A band of 100 x 50: factor min(6, 8), its top-left at the view's top-left.
  v.Image->MouseDown(Qt::LeftButton, Qt::LeftButton, 100, 100);
  EXPECT_TRUE(v.Image->Zooming());
  v.Image->MouseMove(Qt::LeftButton, 200, 150);
  v.Image->MouseUp(Qt::LeftButton, Qt::NoButton, 200, 150);
  EXPECT_FALSE(v.Image->Zooming());
  EXPECT_EQ(v.Bounds(), Rect(-600, -600, 3600, 2400));
  EXPECT_EQ(v.Box.HorzPosition(), 600);
  EXPECT_EQ(v.Box.VertPosition(), 600);
}

TEST(VDImageTest, CancelTrackingEndsBandAndPanWithoutEffect) {
  View v(600, 400, 1200, 800);
  v.Image->MouseDown(Qt::LeftButton, Qt::LeftButton, 10, 10);
  v.Image->MouseMove(Qt::LeftButton, 300, 200);
  v.Image->CancelTracking();
  EXPECT_FALSE(v.Image->Zooming());
  EXPECT_EQ(v.Bounds(), Rect(0, 0, 1200, 800));
  // A pan that is cancelled stays where the mouse took it, and ends.
  v.Image->MouseDown(Qt::RightButton, Qt::RightButton, 300, 300);
  EXPECT_TRUE(v.Image->Dragging());
  // No band starts while panning.
  v.Image->MouseDown(Qt::LeftButton, Qt::RightButton | Qt::LeftButton, 300, 300);
  EXPECT_FALSE(v.Image->Zooming());
  v.Image->CancelTracking();
  EXPECT_FALSE(v.Image->Dragging());
  EXPECT_EQ(v.Image->HistoryDepth(), 0);
}

TEST(VDImageTest, RightButtonPansAndKeepsTheGrabPointUnderTheCursor) {
  View v(600, 400, 1200, 800);
  v.Image->MouseDown(Qt::RightButton, Qt::RightButton, 300, 300);
  v.Image->MouseMove(Qt::RightButton, 250, 270);
  EXPECT_EQ(v.Box.HorzPosition(), 50);
  EXPECT_EQ(v.Box.VertPosition(), 30);
  EXPECT_EQ(v.Image->Left(), -50);
  EXPECT_EQ(v.Image->Top(), -30);
  // Panning stops at the picture's edges.
  v.Image->MouseMove(Qt::RightButton, -5000, -5000);
  EXPECT_EQ(v.Box.HorzPosition(), 600);
  EXPECT_EQ(v.Box.VertPosition(), 400);
  v.Image->MouseUp(Qt::RightButton, Qt::NoButton, 0, 0);
  EXPECT_FALSE(v.Image->Dragging());
}

TEST(VDImageTest, ZoomPreviousWalksTheHistoryBack) {
  View v(600, 400, 600, 400);
  const TPoint c = v.Image->GetCenter();
  std::vector<TRect> before;
  for (double f : {2.0, 1.5, 3.0}) {
    before.push_back(v.Bounds());
    v.Image->ZoomAt(false, c, f);
  }
  int scalings = 0;
  v.Image->OnScaling = [&](TvdImage&) { ++scalings; };
  for (int i = 2; i >= 0; --i) {
    v.Image->ZoomPrevious();
    EXPECT_EQ(v.Bounds(), before[i]) << i;
  }
  EXPECT_EQ(scalings, 3);
  const TRect last = v.Bounds();
  v.Image->ZoomPrevious();
  EXPECT_EQ(v.Bounds(), last);
  EXPECT_EQ(scalings, 3);
}

TEST(VDImageTest, ClientAlignmentFitsAndCentres) {
  View v(600, 400, 1000, 250);
  v.Image->SetAlign(alClient);
  EXPECT_EQ(v.Bounds(), Rect(0, 125, 600, 150));  // fitted, centred on the shorter axis
  v.Box.resize(800, 600);
  EXPECT_EQ(v.Bounds(), Rect(0, 200, 800, 200));
  // Any zoom leaves the fitted layout.
  v.Image->ZoomAt(false, v.Image->GetCenter(), 2);
  EXPECT_EQ(v.Image->Align(), alNone);
}

TEST(VDImageTest, ScaleOneShowsTheNaturalSizeCentred) {
  View v(600, 400, 300, 100);
  v.Image->SetAlign(alClient);
  v.Image->SetScale(1);
  EXPECT_EQ(v.Bounds(), Rect(150, 150, 300, 100));
  EXPECT_DOUBLE_EQ(v.Image->GetScale(), 1.0);
  v.Image->SetScale(4);
  EXPECT_EQ(v.Image->Width(), 1200);
  EXPECT_DOUBLE_EQ(v.Image->GetScale(), 4.0);
}

TEST(VDImageTest, BoundsKeepTheAspectAndStayInsideTheView) {
  View v(600, 400, 400, 200);
  struct Case {
    TAlign Align;
    TRect Asked;
    TRect Expected;
  } cases[] = {
      {alNone, Rect(0, 0, 800, 100), Rect(0, 0, 800, 400)},            // the larger side wins
      {alTop, Rect(0, 0, 1000, 100), Rect(-0, 0, 1000, 500)},          // the height follows the width
      {alLeft, Rect(0, 0, 100, 300), Rect(-0, 50, 600, 300)},          // the width follows the height
      {alClient, Rect(0, 0, 1000, 100), Rect(200, 150, 200, 100)},     // fits inside the area, centred
      {alNone, Rect(-5000, 50, 1000, 500), Rect(-400, 0, 1000, 500)},  // no gap at any edge
  };
  for (const Case& c : cases) {
    v.Image->SetAlign(alNone);
    v.Image->SetBounds(0, 0, 400, 200);
    v.Image->SetAlign(c.Align);
    v.Image->SetBounds(c.Asked.Left, c.Asked.Top, c.Asked.Right - c.Asked.Left, c.Asked.Bottom - c.Asked.Top);
    EXPECT_EQ(v.Bounds(), c.Expected) << c.Align;
  }
  // A size below one pixel after the aspect rule changes nothing.
  v.Image->SetAlign(alNone);
  const TRect b = v.Bounds();
  v.Image->SetBounds(0, 0, 0, 0);
  EXPECT_EQ(v.Bounds(), b);
}

TEST(VDImageTest, LoadPictureShowsTheNaturalSizeAndForgetsTheHistory) {
  const std::string file = QDir::temp().filePath("vdimage-test.bmp").toStdString();
  TBitmap(320, 160).SaveToFile(file);
  View v(600, 400, 100, 100);
  v.Image->ZoomAt(false, v.Image->GetCenter(), 2);
  int scalings = 0;
  v.Image->OnScaling = [&](TvdImage&) { ++scalings; };
  v.Image->LoadPicture(file);
  EXPECT_EQ(v.Bounds(), Rect(140, 120, 320, 160));
  EXPECT_EQ(v.Image->HistoryDepth(), 0);
  EXPECT_EQ(scalings, 1);
  EXPECT_THROW(v.Image->LoadPicture("missing.unknown-extension"), Exception);
  EXPECT_EQ(v.Image->Picture().Width(), 320);  // the shown picture stays
  std::remove(file.c_str());
}

// A drawing on the control is the same picture, pixel for pixel, as its graphic draws into a bitmap
// of the control's size, whatever part of the control a repaint exposes.
TEST(VDImageTest, ShowsADrawingAsItsGraphicDrawsIntoABitmap) {
  REQUIRE_CORPUS();
  RegisterDrawingFormats();
  for (const char* name :
       {"dxf/ezdxf-hatches_1.dxf", "dwg/libredwg-2000-Donut.dwg", "dxf/comanda-ex3-topo-ru.dxf"}) {
    SCOPED_TRACE(name);
    View v(300, 200, 100, 100);
    auto graphic = std::make_unique<TvdDXFImage>();
    if (std::string(name).starts_with("dwg/")) graphic = std::make_unique<TvdDWGImage>();
    graphic->LoadFromFile(testdata::CorpusDir() + "/" + name);
    TvdDXFImage& g = *graphic;
    v.Image->Picture().SetGraphic(std::move(graphic));
    v.Image->SetBounds(-150, -90, 640, 480);
    const int w = v.Image->width(), h = v.Image->height();
    const auto expected = DrawToBitmap(g, w, h);
    for (const QRect part : {QRect(0, 0, w, h), QRect(150, 90, 300, 200), QRect(w - 70, 10, 70, 50)}) {
      const QImage shown = v.Image->grab(part).toImage();
      ASSERT_EQ(shown.size(), part.size());
      int differ = 0;
      for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
          const QRgb c = shown.pixel(x, y);
          const TColor want = expected->GetPixel(part.x() + x, part.y() + y);
          differ += (qRed(c) | qGreen(c) << 8 | qBlue(c) << 16) != want;
        }
      EXPECT_EQ(differ, 0) << part.x() << "," << part.y();
    }
  }
}

}  // namespace

NORVEL_WIDGET_TEST_MAIN()

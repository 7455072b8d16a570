#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "platform/QtCanvas.h"
#include "platform/QtSupport.h"

namespace {

QImage WhiteImage(int w, int h) {
  qtsupport::EnsureGuiApplication();
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

bool IsColor(const QImage& image, int x, int y, TColor c) {
  const QRgb p = image.pixel(x, y);
  return qRed(p) == GetRValue(c) && qGreen(p) == GetGValue(c) && qBlue(p) == GetBValue(c);
}

int CountColor(const QImage& image, TColor c) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += IsColor(image, x, y, c);
  return n;
}

}  // namespace

TEST(QtCanvasTest, ThinPolylineIsAliasedAndLeavesOutItsLastPixel) {
  QImage image = WhiteImage(20, 20);
  {
    TQtCanvas canvas(image);
    canvas.SetPen(TPen{clRed, psSolid, 0, pmCopy});
    const std::vector<TPoint> points = {{2, 5}, {12, 5}, {12, 15}};
    canvas.Polyline(points);
  }
  for (int x = 2; x <= 12; ++x) EXPECT_TRUE(IsColor(image, x, 5, clRed)) << x;
  for (int y = 5; y < 15; ++y) EXPECT_TRUE(IsColor(image, 12, y, clRed)) << y;
  EXPECT_TRUE(IsColor(image, 12, 15, clWhite));  // the last point is not drawn
  EXPECT_TRUE(IsColor(image, 1, 5, clWhite));
  EXPECT_TRUE(IsColor(image, 5, 4, clWhite));
  EXPECT_TRUE(IsColor(image, 5, 6, clWhite));
  // Aliased: only pure red and pure white pixels.
  EXPECT_EQ(CountColor(image, clRed) + CountColor(image, clWhite), 400);
  EXPECT_EQ(CountColor(image, clRed), 11 + 9);
}

TEST(QtCanvasTest, RegionFillAndClipLimitDrawing) {
  QImage image = WhiteImage(40, 40);
  {
    TQtCanvas canvas(image);
    EXPECT_EQ(canvas.GetDeviceCaps(HORZRES), 40);
    EXPECT_EQ(canvas.GetDeviceCaps(VERTRES), 40);
    EXPECT_GT(canvas.GetDeviceCaps(HORZSIZE), 0);
    const std::vector<TPoint> outer = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    const std::vector<TPoint> inner = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    const TRegion ring = TRegion::FromPolygon(outer) ^ TRegion::FromPolygon(inner);
    canvas.FillRegion(ring, TBrush{clBlue, bsSolid});
    EXPECT_EQ(CountColor(image, clBlue), 900 - 100);
    {
      TCanvasStateGuard guard(canvas);
      canvas.SelectClipRegion(TRegion::FromRect(Rect(10, 10, 20, 20)));
      canvas.SetBrush(TBrush{clLime, bsSolid});
      canvas.FillRect(Rect(0, 0, 40, 40));
    }
    canvas.SetPixel(35, 35, clRed);
  }
  EXPECT_EQ(CountColor(image, clLime), 100);
  EXPECT_TRUE(IsColor(image, 15, 15, clLime));
  EXPECT_TRUE(IsColor(image, 5, 5, clBlue));
  EXPECT_TRUE(IsColor(image, 35, 35, clRed));
  EXPECT_EQ(CountColor(image, clRed), 1);
}

TEST(QtCanvasTest, PolygonFillsWithBrushAndPolyPolylineDrawsEachPart) {
  QImage image = WhiteImage(30, 30);
  {
    TQtCanvas canvas(image);
    canvas.SetPen(TPen{clBlack, psClear, 0, pmCopy});
    canvas.SetBrush(TBrush{clGreen, bsSolid});
    const std::vector<TPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    canvas.Polygon(square);
    canvas.SetPen(TPen{clBlack, psSolid, 0, pmCopy});
    const std::vector<TPoint> dashes = {{15, 20}, {25, 20}, {15, 25}, {25, 25}};
    const int counts[] = {2, 2};
    canvas.PolyPolyline(dashes, counts);
  }
  EXPECT_TRUE(IsColor(image, 5, 5, clGreen));
  EXPECT_TRUE(IsColor(image, 20, 20, clBlack));
  EXPECT_TRUE(IsColor(image, 20, 25, clBlack));
  EXPECT_TRUE(IsColor(image, 20, 22, clWhite));
  EXPECT_NEAR(CountColor(image, clGreen), 100, 21);
}

TEST(QtCanvasTest, TextIsDrawnRotatedByEscapement) {
  QImage flat = WhiteImage(200, 200), turned = WhiteImage(200, 200);
  TLogFont font;
  font.Height = -30;
  font.SetFaceName("Arial");
  auto draw = [&](QImage& image, int escapement) {
    TQtCanvas canvas(image);
    font.Escapement = escapement;
    canvas.SetFont(font);
    canvas.SetTextColor(clBlack);
    canvas.TextOut(100, 100, "HHHH");
  };
  draw(flat, 0);
  draw(turned, 900);
  // Flat text lies right of and below the point; text turned upwards lies above it.
  auto inked = [](const QImage& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += qRed(image.pixel(x, y)) < 128;
    return n;
  };
  EXPECT_GT(inked(flat, 100, 100, 200, 140), 50);
  EXPECT_EQ(inked(flat, 0, 0, 200, 95), 0);
  EXPECT_GT(inked(turned, 100, 0, 140, 100), 50);
  EXPECT_EQ(inked(turned, 0, 105, 200, 200), 0);
}

TEST(QtCanvasTest, AntialiasingIsOffUnlessAsked) {
  QImage aliased = WhiteImage(30, 30), smooth = WhiteImage(30, 30);
  const std::vector<TPoint> diagonal = {{0, 3}, {29, 20}};
  {
    TQtCanvas canvas(aliased);
    EXPECT_FALSE(canvas.Antialiasing());
    canvas.Polyline(diagonal);
  }
  {
    TQtCanvas canvas(smooth, true);
    canvas.Polyline(diagonal);
  }
  const int pure = CountColor(aliased, clBlack) + CountColor(aliased, clWhite);
  EXPECT_EQ(pure, 900);
  EXPECT_LT(CountColor(smooth, clBlack) + CountColor(smooth, clWhite), 900);
}

TEST(QtCanvasTest, BorrowedPainterIsLeftAsItWas) {
  QImage image = WhiteImage(20, 20);
  QPainter painter(&image);
  painter.setPen(QColor(Qt::green));
  painter.setRenderHint(QPainter::Antialiasing, true);
  {
    TQtCanvas canvas(painter);
    canvas.SelectClipRegion(TRegion::FromRect(Rect(0, 0, 10, 20)));
    EXPECT_FALSE(canvas.RectVisible(Rect(12, 0, 20, 20)));
    canvas.SetPen(TPen{clRed, psSolid, 0, pmCopy});
    const std::vector<TPoint> line = {{0, 5}, {20, 5}};
    canvas.Polyline(line);
  }
  EXPECT_TRUE(painter.isActive());
  EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
  EXPECT_TRUE(painter.testRenderHint(QPainter::Antialiasing));
  EXPECT_FALSE(painter.hasClipping());
  painter.end();
  EXPECT_TRUE(IsColor(image, 9, 5, clRed));
  EXPECT_TRUE(IsColor(image, 10, 5, clWhite));  // clipped
}

// Thin solid lines on an image are written without the painter. On straight and diagonal runs they
// give the painter's pixels, except that the last point is always left out (the painter draws it
// for some directions); elsewhere one pixel per step along the longer axis.
TEST(QtCanvasTest, ThinLinesOnAnImageKeepThePaintersPixels) {
  const std::vector<std::vector<TPoint>> plain = {
      {{3, 3}, {40, 3}, {40, 30}, {10, 30}, {10, 8}},  // straight, both directions
      {{5, 45}, {25, 25}, {45, 45}, {25, 60}},         // diagonals, the last segment not
      {{50, 50}, {50, 50}, {55, 50}},                  // a zero-length segment
      {{-5, 10}, {20, 10}},                            // reaches beyond the image
  };
  for (std::size_t i = 0; i < plain.size(); ++i) {
    QImage ours = WhiteImage(64, 64), theirs = WhiteImage(64, 64);
    {
      TQtCanvas canvas(ours);
      canvas.SetPen(TPen{clBlue, psSolid, 0, pmCopy});
      canvas.Polyline(plain[i]);
    }
    {
      QPainter painter(&theirs);
      QPen pen(QColor(0, 0, 255));
      pen.setWidth(0);
      pen.setCapStyle(Qt::FlatCap);
      painter.setPen(pen);
      std::vector<QPoint> q;
      for (const TPoint& p : plain[i]) q.emplace_back(p.X, p.Y);
      painter.drawPolyline(q.data(), static_cast<int>(q.size()));
    }
    const TPoint last = plain[i].back();
    EXPECT_TRUE(IsColor(ours, last.X, last.Y, clWhite)) << "polyline " << i;
    // Polyline 1: its last segment (20 across, 15 down) is compared by its pixel count.
    const int rows = i == 1 ? 45 : 64;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 64; ++x)
        if (x != last.X || y != last.Y) {
          EXPECT_EQ(ours.pixel(x, y), theirs.pixel(x, y)) << i << ": " << x << "," << y;
        }
    if (i == 1) {
      int steps = 0;
      for (int y = 45; y < 64; ++y)
        for (int x = 25; x <= 45; ++x) steps += IsColor(ours, x, y, clBlue);
      EXPECT_EQ(steps, 20);
    }
  }
  // On an image of two device pixels per pixel the painter scales the line; so must the canvas.
  QImage fine = WhiteImage(64, 64);
  fine.setDevicePixelRatio(2);
  {
    TQtCanvas canvas(fine);
    canvas.SetPen(TPen{clBlue, psSolid, 0, pmCopy});
    const std::vector<TPoint> line = {{2, 10}, {20, 10}};
    canvas.Polyline(line);
  }
  EXPECT_FALSE(IsColor(fine, 10, 10, clBlue));
  EXPECT_GT(CountColor(fine, clBlue), 30);
  // A pen that mixes with the image still goes through the painter: drawn twice in XOR it is gone.
  QImage image = WhiteImage(32, 32);
  {
    TQtCanvas canvas(image);
    canvas.SetPen(TPen{clRed, psSolid, 0, pmXor});
    const std::vector<TPoint> line = {{2, 2}, {30, 17}};
    canvas.Polyline(line);
    canvas.Polyline(line);
  }
  EXPECT_EQ(CountColor(image, clWhite), 32 * 32);
}

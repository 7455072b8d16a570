// The Qt canvas on images: aliased thin lines against the painter's own pixels and the thinnest pen's
// rule, fills, clips, rotated text, antialiasing, and a borrowed painter left as it was.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <utility>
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

// Thin solid lines on an image are written without the painter, by the thinnest pen's rule: from
// the start, one pixel per step along the longer axis, the end left out.
std::vector<std::pair<int, int>> Inked(const QImage& image) {
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qBlue(image.pixel(x, y)) == 255 && qRed(image.pixel(x, y)) == 0) pixels.emplace_back(x, y);
  return pixels;
}

QImage ThinLine(int size, const std::vector<TPoint>& points) {
  QImage image = WhiteImage(size, size);
  TQtCanvas canvas(image);
  canvas.SetPen(TPen{clBlue, psSolid, 0, pmCopy});
  canvas.Polyline(points);
  return image;
}

TEST(QtCanvasTest, ThinLinesFollowThePensRuleInEveryDirection) {
  // Every direction, straight, diagonal and steep or shallow in between.
  const TPoint c{32, 32};
  const std::vector<TPoint> ends = {{52, 32}, {52, 52}, {32, 52}, {12, 52}, {12, 32}, {12, 12},
                                    {32, 12}, {52, 12}, {52, 39}, {25, 52}, {12, 20}, {40, 13}};
  for (const TPoint& e : ends) {
    const auto pixels = Inked(ThinLine(64, {c, e}));
    const int steps = std::max(std::abs(e.X - c.X), std::abs(e.Y - c.Y));
    ASSERT_EQ(static_cast<int>(pixels.size()), steps) << e.X << "," << e.Y;
    const auto has = [&](int x, int y) {
      return std::find(pixels.begin(), pixels.end(), std::pair{x, y}) != pixels.end();
    };
    EXPECT_TRUE(has(c.X, c.Y));
    EXPECT_FALSE(has(e.X, e.Y));
    // Eight-connected, and never more than half a pixel off the true line.
    for (const auto& [x, y] : pixels) {
      const double cross = double(x - c.X) * (e.Y - c.Y) - double(y - c.Y) * (e.X - c.X);
      EXPECT_LE(std::abs(cross) / std::max(std::abs(e.X - c.X), std::abs(e.Y - c.Y)), 0.5 + 1e-9);
    }
  }
  // Running right and down, straight and diagonal, the pixels are the painter's.
  const std::vector<TPoint> stairs = {{3, 3}, {40, 3}, {40, 30}, {50, 40}, {50, 60}};
  QImage theirs = WhiteImage(64, 64);
  {
    QPainter painter(&theirs);
    QPen pen(QColor(0, 0, 255));
    pen.setWidth(0);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    std::vector<QPoint> q;
    for (const TPoint& p : stairs) q.emplace_back(p.X, p.Y);
    painter.drawPolyline(q.data(), static_cast<int>(q.size()));
  }
  EXPECT_EQ(ThinLine(64, stairs), theirs);
}

TEST(QtCanvasTest, ThinLinesBeyondTheImageKeepTheirPixelsOnIt) {
  // Each line drawn on a small image equals the same line drawn whole on a large one, cut out.
  constexpr int Small = 48, Margin = 400;
  std::uint32_t seed = 12345;
  const auto next = [&](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  for (int i = 0; i < 300; ++i) {
    const TPoint a{next(-Margin / 2, Small + Margin / 2), next(-Margin / 2, Small + Margin / 2)};
    const TPoint b{next(-Margin / 2, Small + Margin / 2), next(-Margin / 2, Small + Margin / 2)};
    const QImage cut = ThinLine(Small, {a, b});
    const int o = Margin / 2;
    const QImage whole = ThinLine(Small + Margin, {TPoint{a.X + o, a.Y + o}, TPoint{b.X + o, b.Y + o}});
    ASSERT_EQ(cut, whole.copy(o, o, Small, Small)) << a.X << "," << a.Y << " " << b.X << "," << b.Y;
  }
  // Far beyond: the same line, whatever its length.
  const QImage far = ThinLine(Small, {TPoint{-400000000, -400000000}, TPoint{400000000, 400000000}});
  EXPECT_EQ(Inked(far).size(), static_cast<std::size_t>(Small));
}

// Under a clip region the canvas set (a hatch's boundary), thin lines keep exactly the pixels of the
// same lines unclipped that lie in the region, drawn one by one or as many parts of one call.
TEST(QtCanvasTest, ThinLinesUnderARegionKeepTheirPixelsInsideIt) {
  constexpr int Size = 64;
  const std::vector<TPoint> star = {{4, 4}, {60, 10}, {32, 30}, {58, 58}, {10, 50}, {24, 28}};
  const TRegion region = TRegion::FromPolygon(star, WINDING) ^ TRegion::FromRect(TRect{20, 20, 30, 40});
  std::vector<TPoint> points;
  std::vector<int> counts;
  std::uint32_t seed = 777;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return -20 + static_cast<int>((seed >> 8) % (Size + 40));
  };
  for (int i = 0; i < 200; ++i) {
    points.push_back(TPoint{next(), next()});
    points.push_back(TPoint{next(), next()});
    counts.push_back(2);
  }
  points.insert(points.end(), star.begin(), star.end());  // and one longer part
  counts.push_back(static_cast<int>(star.size()));
  const auto draw = [&](bool clipped) {
    QImage image = WhiteImage(Size, Size);
    TQtCanvas canvas(image);
    canvas.SetPen(TPen{clBlue, psSolid, 0, pmCopy});
    if (clipped) canvas.SelectClipRegion(region);
    canvas.PolyPolyline(points, counts);
    return image;
  };
  const QImage whole = draw(false), clipped = draw(true);
  int kept = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const bool inside = region.Contains(TPoint{x, y});
      kept += inside && IsColor(whole, x, y, clBlue);
      ASSERT_EQ(IsColor(clipped, x, y, clBlue), inside && IsColor(whole, x, y, clBlue)) << x << "," << y;
    }
  EXPECT_GT(kept, 300);
}

TEST(QtCanvasTest, ThinLinesGoThroughThePainterWhereItMustDrawThem) {
  // On an image of two device pixels per pixel the painter scales the line.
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
  // A pen that mixes with the image: drawn twice in XOR the line is gone.
  QImage image = WhiteImage(32, 32);
  {
    TQtCanvas canvas(image);
    canvas.SetPen(TPen{clRed, psSolid, 0, pmXor});
    const std::vector<TPoint> line = {{2, 2}, {30, 17}};
    canvas.Polyline(line);
    canvas.Polyline(line);
  }
  EXPECT_EQ(CountColor(image, clWhite), 32 * 32);
  // A borrowed painter begun anew on another image: the line goes there.
  QImage first = WhiteImage(32, 32), second = WhiteImage(32, 32);
  QPainter painter(&first);
  {
    TQtCanvas canvas(painter);
    canvas.SetPen(TPen{clRed, psSolid, 0, pmCopy});
    painter.end();
    painter.begin(&second);
    const std::vector<TPoint> line = {{1, 1}, {20, 1}};
    canvas.Polyline(line);
  }
  painter.end();
  EXPECT_EQ(CountColor(first, clRed), 0);
  EXPECT_EQ(CountColor(second, clRed), 19);
}

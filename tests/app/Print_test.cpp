// Printing into a PDF file: one page in the picture's orientation, fitted and centred, as pdfinfo and
// pdftoppm read it back.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "app/Output.h"
#include "platform/Graphic.h"
#include "platform/Printer.h"

namespace {

// What the independent PDF tools make of a file: the page count and orientation from pdfinfo,
// and the box of the inked pixels in pdftoppm's rendering, with the page's size in pixels.
struct PrintedPage {
  int Pages = 0;
  bool Landscape = false;
  QImage Picture;
  QRect Ink;
};

PrintedPage ReadBack(const QString& pdf, const QTemporaryDir& dir) {
  PrintedPage page;
  QProcess info;
  info.start("pdfinfo", {pdf});
  info.waitForFinished();
  for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n')) {
    if (line.startsWith("Pages:")) page.Pages = line.mid(6).trimmed().toInt();
    if (line.startsWith("Page size:")) {
      const QStringList parts = line.mid(10).trimmed().split(' ');
      page.Landscape = parts.size() > 2 && parts[0].toDouble() > parts[2].toDouble();
    }
  }
  QProcess raster;
  raster.start("pdftoppm", {"-r", "40", "-png", "-singlefile", pdf, dir.filePath("page")});
  raster.waitForFinished();
  page.Picture = QImage(dir.filePath("page.png"));
  int l = page.Picture.width(), t = page.Picture.height(), r = -1, b = -1;
  for (int y = 0; y < page.Picture.height(); ++y)
    for (int x = 0; x < page.Picture.width(); ++x)
      if (qGray(page.Picture.pixel(x, y)) < 128) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
      }
  page.Ink = QRect(QPoint(l, t), QPoint(r, b));
  return page;
}

// A picture that inks all of its rectangle, so the ink shows where it was drawn.
std::unique_ptr<TBitmap> Black(int w, int h) {
  auto bitmap = std::make_unique<TBitmap>(w, h);
  bitmap->Canvas().SetBrush(TBrush{clBlack, bsSolid});
  bitmap->Canvas().FillRect(TRect{0, 0, w, h});
  bitmap->ReleaseCanvas();
  return bitmap;
}

TEST(PrintTest, OnePageFittedAndCentred) {
  QProcess probe;
  probe.start("pdfinfo", {"-v"});
  if (!probe.waitForFinished()) GTEST_SKIP() << "pdfinfo is missing";
  struct Case {
    int W, H;
    bool Landscape;
  } cases[] = {{300, 100, true}, {100, 300, false}, {200, 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("print.pdf");
    auto picture = Black(c.W, c.H);
    TPrinter printer;
    PreparePrinter(printer, *picture);
    EXPECT_EQ(printer.GetOrientation() == poLandscape, c.Landscape);
    printer.SetOutputFileName(pdf.toStdString());
    PrintFitted(printer, *picture);
    const PrintedPage page = ReadBack(pdf, dir);
    EXPECT_EQ(page.Pages, 1);
    EXPECT_EQ(page.Landscape, c.Landscape);
    ASSERT_FALSE(page.Picture.isNull());
    const QRect ink = page.Ink;
    ASSERT_TRUE(ink.isValid());
    const int left = ink.left(), right = page.Picture.width() - 1 - ink.right();
    const int top = ink.top(), bottom = page.Picture.height() - 1 - ink.bottom();
    // Centred with equal margins both ways, the picture's aspect kept, and fitted: it reaches the
    // printable area in one direction, so that margin is the smaller one.
    EXPECT_NEAR(left, right, 2);
    EXPECT_NEAR(top, bottom, 2);
    EXPECT_NEAR(double(ink.width()) / ink.height(), double(c.W) / c.H, 0.05);
    if (c.W != c.H) {
      EXPECT_LT(c.W > c.H ? left : top, c.W > c.H ? top : left);
    }
  }
}

}  // namespace

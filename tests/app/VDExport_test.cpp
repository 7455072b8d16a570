// Saving pictures: the export object's formats, the Windows metafile of the main window, metafiles
// read back by programs nobody here wrote (emf2svg-conv, wmf2svg) and compared with our own picture
// of the same drawing, and saves that fail without harming an existing file.
#include "app/VDExport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef NORVEL_HAVE_SVG
#include <QSvgRenderer>
#endif

#include "platform/BitmapImpl.h"
#include "platform/Exceptions.h"
#include "platform/Metafile.h"
#include "platform/SafeFile.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "platform/WmfCanvas.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "support/TestData.h"

namespace fs = std::filesystem;

namespace {

// --- helpers ---------------------------------------------------------------------------------------

// A fresh folder for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    const std::string file = CreateTempFile("norvel-export-");
    DeleteFile(file);
    FPath = file + ".d";
    fs::create_directories(FPath);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string operator/(const std::string& name) const { return (fs::path(FPath) / name).string(); }
  const std::string& Path() const { return FPath; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FPath)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string FPath;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                            << 8);
}
std::int32_t I32(const std::string& b, std::size_t at) {
  return static_cast<std::int32_t>(U32(b, at));
}
std::int16_t I16(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(U16(b, at));
}

std::unique_ptr<TvdDXFImage> LoadText(const std::string& text) {
  RegisterDrawingFormats();
  auto g = std::make_unique<TvdDXFImage>();
  TMemoryStream s;
  s.WriteBuffer(text.data(), text.size());
  s.SetPosition(0);
  g->LoadFromStream(s);
  return g;
}

std::unique_ptr<TvdDXFImage> LoadCorpus(const std::string& name) {
  RegisterDrawingFormats();
  auto g = std::make_unique<TvdDXFImage>();
  g->LoadFromFile(testdata::CorpusDir() + "/" + name);
  return g;
}

// A small drawing: lines, a circle, a filled solid and a Cyrillic text, in code page 1251.
std::string SmallDrawing() {
  const std::string text = Utf8ToCodePage("Карта", 1251);
  return "0\nSECTION\n2\nHEADER\n9\n$DWGCODEPAGE\n3\nANSI_1251\n0\nENDSEC\n"
         "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n62\n7\n6\nCONTINUOUS\n70\n0\n0\nENDTAB\n"
         "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
         "0\nLINE\n8\n0\n62\n1\n10\n0\n20\n0\n11\n100\n21\n60\n"
         "0\nLINE\n8\n0\n62\n5\n10\n0\n20\n60\n11\n100\n21\n0\n"
         "0\nCIRCLE\n8\n0\n62\n3\n10\n50\n20\n30\n40\n25\n"
         "0\nSOLID\n8\n0\n62\n4\n10\n70\n20\n40\n11\n95\n21\n40\n12\n70\n22\n55\n13\n95\n23\n55\n"
         "0\nTEXT\n8\n0\n62\n6\n10\n5\n20\n5\n40\n8\n1\n" +
         text + "\n0\nENDSEC\n0\nEOF\n";
}

// A graphic that draws the canvas operations the metafile canvases must carry, on a 240 × 160
// design scaled to the target rectangle.
class TSampleGraphic : public TGraphic {
 public:
  std::string ClassName() const override { return "TSampleGraphic"; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  int GetWidth() const override { return 240; }
  int GetHeight() const override { return 160; }
  bool GetEmpty() const override { return false; }
  void Draw(TCanvas& c, const TRect& r) override {
    const auto P = [&](int x, int y) {
      return TPoint{r.Left + x * r.Width() / 240, r.Top + y * r.Height() / 160};
    };
    c.SetBrush(TBrush{clWhite, bsSolid});
    c.FillRect(r);
    // A five-pointed star in each fill mode: its centre is a hole only under the alternate rule.
    for (int k = 0; k < 2; ++k) {
      std::vector<TPoint> star;
      for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back(P(40 + k * 60 + static_cast<int>(std::lround(28 * std::cos(a))),
                         40 + static_cast<int>(std::lround(28 * std::sin(a)))));
      }
      c.SetPolyFillMode(k == 0 ? ALTERNATE : WINDING);
      c.SetPen(TPen{clBlack, psSolid, 1});
      c.SetBrush(TBrush{clGreen, bsSolid});
      c.Polygon(star);
    }
    c.SetPolyFillMode(ALTERNATE);
    // A ring: two squares in one poly-polygon.
    const TPoint ring[8] = {P(150, 10), P(200, 10), P(200, 60), P(150, 60),
                            P(162, 22), P(188, 22), P(188, 48), P(162, 48)};
    const int ringCounts[2] = {4, 4};
    c.SetBrush(TBrush{clBlue, bsSolid});
    c.PolyPolygon(ring, ringCounts);
    // A thick polyline and two thin ones in one call.
    const TPoint thick[3] = {P(10, 80), P(60, 120), P(110, 80)};
    c.SetPen(TPen{clRed, psSolid, 4});
    c.Polyline(thick);
    const TPoint thin[4] = {P(10, 130), P(110, 130), P(10, 140), P(110, 140)};
    const int thinCounts[2] = {2, 2};
    c.SetPen(TPen{clNavy, psSolid, 1});
    c.PolyPolyline(thin, thinCounts);
    // A row of pixels.
    for (int i = 0; i < 40; ++i) c.SetPixel(P(10, 150).X + i, P(10, 150).Y, clFuchsia);
    // A region: a square less a smaller one, filled.
    const TRegion region =
        TRegion::FromRect(TRect{P(130, 80).X, P(130, 80).Y, P(170, 120).X, P(170, 120).Y}) -
        TRegion::FromRect(TRect{P(140, 90).X, P(140, 90).Y, P(160, 110).X, P(160, 110).Y});
    c.FillRegion(region, TBrush{RGBColor(255, 128, 0), bsSolid});
    // Lines clipped to a rectangle: nothing of them lies outside it.
    {
      TCanvasStateGuard guard(c);
      c.SelectClipRegion(TRegion::FromRect(TRect{P(180, 80).X, P(180, 80).Y, P(230, 120).X, P(230, 120).Y}));
      c.SetPen(TPen{clBlack, psSolid, 1});
      for (int y = 70; y <= 130; y += 4) {
        const TPoint line[2] = {P(170, y), P(240, y)};
        c.Polyline(line);
      }
    }
    // A bitmap of four coloured quarters, stretched.
    TBitmap quarters(2, 2);
    {
      TCanvas& q = quarters.Canvas();
      q.SetPixel(0, 0, clRed);
      q.SetPixel(1, 0, clLime);
      q.SetPixel(0, 1, clBlue);
      q.SetPixel(1, 1, clYellow);
      quarters.ReleaseCanvas();
    }
    c.DrawBitmap(TRect{P(205, 132).X, P(205, 132).Y, P(235, 152).X, P(235, 152).Y}, quarters);
    // Cyrillic text.
    TLogFont font;
    font.Height = -18 * r.Height() / 160;
    font.CharSet = RUSSIAN_CHARSET;
    font.SetFaceName("Arial");
    c.SetFont(font);
    c.SetTextColor(clBlack);
    c.TextOut(P(130, 130).X, P(130, 130).Y, "Привет");
  }
};

// Our own picture of a graphic: drawn on a 24-bit bitmap.
QImage OurPicture(TGraphic& graphic, int w, int h) {
  std::unique_ptr<TBitmap> bitmap = DrawToBitmap(graphic, w, h);
  return bitmap->impl().Image.convertToFormat(QImage::Format_RGB32);
}

// Runs an independent reader; empty when it is not installed (the test is then skipped, except
// under CI, where it must be there).
bool HaveTool(const char* tool) {
  return !QStandardPaths::findExecutable(tool).isEmpty();
}

#define REQUIRE_TOOL(tool)                                                         \
  do {                                                                             \
    const std::string name_ = (tool);                                              \
    if (!HaveTool(name_.c_str())) {                                                \
      const char* ci = std::getenv("CI");                                          \
      if (ci && std::string(ci) == "true") FAIL() << name_ << " missing under CI"; \
      GTEST_SKIP() << name_ << " is not installed (scripts/setup.sh installs it)"; \
    }                                                                              \
  } while (0)

std::string RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000)) return "timeout";
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return "exit " + std::to_string(p.exitCode()) + ": " + p.readAllStandardError().toStdString();
  return {};
}

// The reader's SVG of a metafile, or an empty string with the failure in *error.
std::string ToSvg(const std::string& metafile, bool enhanced, std::string& error) {
  const std::string svg = metafile + ".svg";
  error = enhanced
              ? RunTool("emf2svg-conv",
                        {"-i", QString::fromStdString(metafile), "-o", QString::fromStdString(svg)})
              : RunTool("wmf2svg", {"-o", QString::fromStdString(svg), QString::fromStdString(metafile)});
  if (!error.empty()) return {};
  std::string text = ReadBytes(svg);
  // libwmf copies text bytes as they are, in the font's code page (1251 for our Cyrillic fonts),
  // into an SVG that declares no encoding.
  const QByteArray bytes = QByteArray::fromStdString(text);
  if (!enhanced && QString::fromUtf8(bytes).toUtf8() != bytes) text = CodePageToUtf8(text, 1251);
  // libwmf's polylines carry no fill, so SVG fills them black; a polyline never fills.
  if (!enhanced) {
    for (std::size_t at = text.find("<polyline"); at != std::string::npos;
         at = text.find("<polyline", at + 1)) {
      const std::size_t style = text.find("style=\"", at);
      if (style != std::string::npos && style < text.find('>', at)) text.insert(style + 7, "fill:none; ");
    }
  }
  return text;
}

// The SVG rasterised over a w × h white picture.
QImage Rasterise(const std::string& svg, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
#ifdef NORVEL_HAVE_SVG
  // One reader leaves out the SVG namespace, without which the toolkit's renderer draws nothing.
  QByteArray bytes = QByteArray::fromStdString(svg);
  if (!bytes.contains("xmlns=\"http://www.w3.org/2000/svg\""))
    bytes.replace("<svg ", "<svg xmlns=\"http://www.w3.org/2000/svg\" ");
  QSvgRenderer renderer(bytes);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, w, h));
#endif
  return image;
}

void Keep(const QImage& image, const std::string& name) {
  // Set NORVEL_EXPORT_IMAGES to a folder to look at the pictures compared.
  if (const char* dir = std::getenv("NORVEL_EXPORT_IMAGES"))
    image.save(QString::fromStdString(std::string(dir) + "/" + name));
}

// How much of one picture's ink the other has within a few pixels. Ink is what differs from the
// background colour (that of the top-left pixel of our picture).
struct InkMatch {
  double OursFound = 0;    // share of our ink pixels near reader ink
  double TheirsFound = 0;  // share of the reader's ink pixels near our ink
  long long Ours = 0, Theirs = 0;
};

InkMatch CompareInk(const QImage& ours, const QImage& theirs, QRgb background, int reach,
                    const std::vector<TRect>& leftOut = {});
InkMatch CompareInkImpl(const QImage& ours, const QImage& theirs, QRgb background, int reach,
                        const std::vector<TRect>& leftOut) {
  const int w = ours.width(), h = ours.height();
  const auto ink = [&](const QImage& im, int x, int y) {
    const QRgb p = im.pixel(x, y);
    return std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
               std::abs(qBlue(p) - qBlue(background)) >
           96;
  };
  std::vector<char> a(static_cast<std::size_t>(w) * h), b(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      a[static_cast<std::size_t>(y) * w + x] = ink(ours, x, y);
      b[static_cast<std::size_t>(y) * w + x] = ink(theirs, x, y);
    }
  const auto near = [&](const std::vector<char>& m, int x, int y) {
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx >= 0 && yy >= 0 && xx < w && yy < h && m[static_cast<std::size_t>(yy) * w + xx]) return true;
      }
    return false;
  };
  InkMatch r;
  long long foundA = 0, foundB = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (std::any_of(leftOut.begin(), leftOut.end(), [&](const TRect& k) {
            return x >= k.Left && x < k.Right && y >= k.Top && y < k.Bottom;
          }))
        continue;
      if (a[i]) ++r.Ours, foundA += near(b, x, y);
      if (b[i]) ++r.Theirs, foundB += near(a, x, y);
    }
  r.OursFound = r.Ours ? double(foundA) / r.Ours : 1;
  r.TheirsFound = r.Theirs ? double(foundB) / r.Theirs : 1;
  return r;
}

// The figures go to the test report (--gtest_output=xml) for whoever wants to follow them.
InkMatch CompareInk(const QImage& ours, const QImage& theirs, QRgb background, int reach,
                    const std::vector<TRect>& leftOut) {
  const InkMatch r = CompareInkImpl(ours, theirs, background, reach, leftOut);
  ::testing::Test::RecordProperty("our_ink", std::to_string(r.Ours));
  ::testing::Test::RecordProperty("our_ink_found", std::to_string(r.OursFound));
  ::testing::Test::RecordProperty("reader_ink", std::to_string(r.Theirs));
  ::testing::Test::RecordProperty("reader_ink_found", std::to_string(r.TheirsFound));
  return r;
}

bool IsInk(QRgb p, QRgb colour) {
  return std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
             std::abs(qBlue(p) - qBlue(colour)) <
         60;
}

// --- metafiles read by other programs -------------------------------------------------------------

// What each reader is known to draw. emf2svg 1.1 writes no fill rule (so the alternate rule looks
// like the winding one) and ignores clip regions; libwmf's SVG output honours the fill rule but
// ignores clipping and places bitmaps wrongly (an outside file under a doubled scale), both of
// which libwmf's own rasteriser (wmf2gd, same package) gets right. What a reader skips is left out
// of the comparison and checked by the other reader or by our own playback below.
struct ReaderCase {
  const char* Name;
  bool Enhanced;
  bool FillRule;
  bool Clip;
  bool Bitmap;
};

// Parts of the sample picture (480 × 320) that show one feature.
const TRect kAlternateStar{20, 20, 140, 130}, kRing{296, 16, 404, 124}, kClipArea{336, 136, 480, 264},
    kBitmap{406, 260, 474, 308};

// The sample's bitmap, stretched over (410, 264)-(470, 304): its four quarters near its corners (a
// reader may smooth the colours towards the middle).
void ExpectQuarters(const QImage& theirs) {
  const auto near = [&](int x, int y, QRgb c) {
    const QRgb p = theirs.pixel(x, y);
    return std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) <
           120;
  };
  EXPECT_TRUE(near(412, 266, qRgb(255, 0, 0)));
  EXPECT_TRUE(near(467, 266, qRgb(0, 255, 0)));
  EXPECT_TRUE(near(412, 301, qRgb(0, 0, 255)));
  EXPECT_TRUE(near(467, 301, qRgb(255, 255, 0)));
}

class IndependentReader : public ::testing::TestWithParam<ReaderCase> {
 protected:
  // Saves the graphic the way the main window does, runs the reader and rasterises its SVG.
  QImage ThroughReader(TGraphic& graphic, int w, int h, const TempFolder& folder,
                       std::string* svgOut = nullptr) {
    const bool enhanced = GetParam().Enhanced;
    const std::string file = folder / (enhanced ? "picture.emf" : "picture.wmf");
    if (enhanced)
      TvdExport().SaveGraphic(graphic, file, 2, w, h);
    else
      SaveWindowsMetafile(graphic, file, w, h, TRect{0, 0, w, h});
    std::string error;
    const std::string svg = ToSvg(file, enhanced, error);
    EXPECT_EQ(error, "");
    if (const char* dir = std::getenv("NORVEL_EXPORT_IMAGES")) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::replace(name.begin(), name.end(), '/', '-');
      WriteBytes(std::string(dir) + "/" + name + ".svg", svg);
      WriteBytes(std::string(dir) + "/" + name + (enhanced ? ".emf" : ".wmf"), ReadBytes(file));
    }
    if (svgOut) *svgOut = svg;
    return Rasterise(svg, w, h);
  }
};

TEST_P(IndependentReader, SampleShowsEveryOperationAsWeDrawIt) {
  REQUIRE_TOOL(GetParam().Enhanced ? "emf2svg-conv" : "wmf2svg");
#ifndef NORVEL_HAVE_SVG
  GTEST_SKIP() << "built without Qt SVG";
#endif
  TempFolder folder;
  TSampleGraphic sample;
  const int w = 480, h = 320;
  std::string svg;
  const QImage theirs = ThroughReader(sample, w, h, folder, &svg);
  const QImage ours = OurPicture(sample, w, h);
  Keep(ours, std::string(GetParam().Name) + "-sample-ours.png");
  Keep(theirs, std::string(GetParam().Name) + "-sample-reader.png");

  std::vector<TRect> leftOut;
  if (!GetParam().FillRule) leftOut.insert(leftOut.end(), {kAlternateStar, kRing});
  if (!GetParam().Clip) leftOut.push_back(kClipArea);
  if (!GetParam().Bitmap) leftOut.push_back(kBitmap);
  const InkMatch m = CompareInk(ours, theirs, qRgb(255, 255, 255), 2, leftOut);
  EXPECT_GT(m.OursFound, 0.95) << "of our " << m.Ours << " ink pixels";
  EXPECT_GT(m.TheirsFound, 0.95) << "of the reader's " << m.Theirs << " ink pixels";

  // Fill modes: the alternate star's centre is a hole, the winding star's is filled; the ring of
  // two squares under the alternate rule has a hole.
  EXPECT_TRUE(IsInk(theirs.pixel(200, 80), qRgb(0, 128, 0)));
  EXPECT_TRUE(IsInk(theirs.pixel(310, 30), qRgb(0, 0, 255)));
  if (GetParam().FillRule) {
    EXPECT_FALSE(IsInk(theirs.pixel(80, 80), qRgb(0, 128, 0)));
    EXPECT_FALSE(IsInk(theirs.pixel(350, 70), qRgb(0, 0, 255)));
  }
  // The region: its band filled, its hole not.
  EXPECT_TRUE(IsInk(theirs.pixel(270, 170), qRgb(255, 128, 0)));
  EXPECT_FALSE(IsInk(theirs.pixel(300, 200), qRgb(255, 128, 0)));
  // Pixels (a reader may spread a pixel over its neighbours, so a tint of the colour is enough).
  bool tinted = false;
  for (int y = 299; y <= 301; ++y)
    for (int x = 29; x <= 31; ++x) {
      const QRgb p = theirs.pixel(x, y);
      tinted |= qRed(p) - qGreen(p) > 60 && qBlue(p) - qGreen(p) > 60;
    }
  EXPECT_TRUE(tinted);
  // The thick line is thick.
  EXPECT_TRUE(IsInk(theirs.pixel(70, 199), qRgb(255, 0, 0)));
  EXPECT_TRUE(IsInk(theirs.pixel(70, 201), qRgb(255, 0, 0)));

  if (GetParam().Bitmap) ExpectQuarters(theirs);

  // The Cyrillic text comes through as text.
  EXPECT_NE(svg.find("Привет"), std::string::npos);
}

// libwmf's rasteriser for what its SVG output misses: the clip region and the bitmap.
TEST(LibwmfRaster, ClippedLinesStayInsideTheClipAndBitmapsShow) {
  REQUIRE_TOOL("wmf2gd");
  TempFolder folder;
  TSampleGraphic sample;
  SaveWindowsMetafile(sample, folder / "clip.wmf", 480, 320, TRect{0, 0, 480, 320});
  ASSERT_EQ(RunTool("wmf2gd", {"--maxwidth=480", "--maxheight=320", "--maxsize", "-o",
                               QString::fromStdString(folder / "clip.png"),
                               QString::fromStdString(folder / "clip.wmf")}),
            "");
  QImage theirs(QString::fromStdString(folder / "clip.png"));
  ASSERT_EQ(theirs.size(), QSize(480, 320));
  theirs = theirs.convertToFormat(QImage::Format_RGB32);
  Keep(theirs, "wmf-raster-reader.png");
  // The clip rectangle is (360, 160)-(460, 240); the lines run from x = 340 to the right edge.
  int inside = 0, outside = 0;
  for (int y = 140; y < 262; ++y) {
    inside += IsInk(theirs.pixel(400, y), qRgb(0, 0, 0));
    outside += IsInk(theirs.pixel(345, y), qRgb(0, 0, 0)) + IsInk(theirs.pixel(470, y), qRgb(0, 0, 0));
  }
  EXPECT_GT(inside, 5);
  EXPECT_EQ(outside, 0);
  ExpectQuarters(theirs);
}

TEST_P(IndependentReader, SmallDrawingWithCyrillicText) {
  REQUIRE_TOOL(GetParam().Enhanced ? "emf2svg-conv" : "wmf2svg");
  TempFolder folder;
  auto g = LoadText(SmallDrawing());
  const int w = 500, h = 300;
  std::string svg;
  const QImage theirs = ThroughReader(*g, w, h, folder, &svg);
  const QImage ours = OurPicture(*g, w, h);
  Keep(ours, std::string(GetParam().Name) + "-small-ours.png");
  Keep(theirs, std::string(GetParam().Name) + "-small-reader.png");
  const InkMatch m = CompareInk(ours, theirs, ours.pixel(0, 0), 2);
  EXPECT_GT(m.OursFound, 0.9) << "of our " << m.Ours << " ink pixels";
  EXPECT_GT(m.TheirsFound, 0.9) << "of the reader's " << m.Theirs << " ink pixels";
  EXPECT_NE(svg.find("Карта"), std::string::npos);
}

TEST_P(IndependentReader, CorpusMapAsWeDrawIt) {
  REQUIRE_CORPUS();
  REQUIRE_TOOL(GetParam().Enhanced ? "emf2svg-conv" : "wmf2svg");
  TempFolder folder;
  auto g = LoadCorpus("dxf/comanda-ex3-topo-ru.dxf");
  const int w = 1200, h = static_cast<int>(std::lround(1200.0 * g->Height() / g->Width()));
  const QImage theirs = ThroughReader(*g, w, h, folder);
  const QImage ours = OurPicture(*g, w, h);
  Keep(ours, std::string(GetParam().Name) + "-map-ours.png");
  Keep(theirs, std::string(GetParam().Name) + "-map-reader.png");
  const InkMatch m = CompareInk(ours, theirs, ours.pixel(0, 0), 2);
  EXPECT_GT(m.Ours, 1000);
  EXPECT_GT(m.OursFound, 0.9) << "of our " << m.Ours << " ink pixels";
  EXPECT_GT(m.TheirsFound, 0.9) << "of the reader's " << m.Theirs << " ink pixels";
}

// Lines far beyond the picture (a zoomed-in view) keep their direction (a Windows metafile has only
// 16-bit coordinates) and do not make readers show a picture larger than the frame.
class TFarLines : public TSampleGraphic {
 public:
  void Draw(TCanvas& c, const TRect& r) override {
    c.SetBrush(TBrush{clWhite, bsSolid});
    c.FillRect(r);
    c.SetPen(TPen{clBlack, psSolid, 1});
    const TPoint diagonal[2] = {{-200000, -200000}, {200000, 200000}};
    c.Polyline(diagonal);
    c.SetBrush(TBrush{clBlue, bsSolid});
    c.SetPen(TPen{clBlue, psClear, 1});
    const TPoint band[4] = {{-90000, 150}, {90000, 150}, {90000, 170}, {-90000, 170}};
    c.Polygon(band);
  }
};

TEST_P(IndependentReader, FarCoordinatesAreCutNotWrapped) {
  REQUIRE_TOOL(GetParam().Enhanced ? "emf2svg-conv" : "wmf2svg");
  TempFolder folder;
  TFarLines far;
  const QImage theirs = ThroughReader(far, 240, 200, folder);
  Keep(theirs, std::string(GetParam().Name) + "-far-reader.png");
  // The diagonal passes through (50, 50) and (100, 100); the band spans the whole width.
  const auto dark = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (qGray(theirs.pixel(x + dx, y + dy)) < 160) return true;
    return false;
  };
  EXPECT_TRUE(dark(50, 50));
  EXPECT_TRUE(dark(100, 100));
  EXPECT_FALSE(dark(50, 100));
  EXPECT_TRUE(IsInk(theirs.pixel(5, 160), qRgb(0, 0, 255)));
  EXPECT_TRUE(IsInk(theirs.pixel(235, 160), qRgb(0, 0, 255)));
  EXPECT_FALSE(IsInk(theirs.pixel(120, 100), qRgb(0, 0, 255)));
}

INSTANTIATE_TEST_SUITE_P(Formats, IndependentReader,
                         ::testing::Values(ReaderCase{"emf", true, false, false, true},
                                           ReaderCase{"wmf", false, true, false, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- the files' own structure ------------------------------------------------------------------------

// The EMF header agrees with the records that follow it, and the frame is the picture at 96 dpi.
TEST(MetafileFiles, EnhancedHeaderAndRecordsAgree) {
  TempFolder folder;
  TSampleGraphic sample;
  TvdExport().SaveGraphic(sample, folder / "a.emf", 2, 480, 320);
  const std::string b = ReadBytes(folder / "a.emf");
  ASSERT_GE(b.size(), 108u);
  EXPECT_EQ(U32(b, 0), 1u);
  EXPECT_EQ(U32(b, 40), 0x464D4520u);
  EXPECT_EQ(U32(b, 48), b.size());
  std::uint32_t records = 0, last = 0;
  for (std::size_t at = 0; at + 8 <= b.size();) {
    const std::uint32_t size = U32(b, at);
    last = U32(b, at);
    const std::uint32_t recordSize = U32(b, at + 4);
    ASSERT_EQ(recordSize % 4, 0u);
    ASSERT_GE(recordSize, 8u);
    ++records;
    at += recordSize;
    (void)size;
  }
  EXPECT_EQ(last, 14u) << "ends with EOF";
  EXPECT_EQ(U32(b, 52), records);
  // Frame: 480 × 320 pixels at 96 per inch, in hundredths of a millimetre, inclusive.
  EXPECT_EQ(I32(b, 32), 12700 - 1);
  EXPECT_EQ(I32(b, 36), 8467 - 1);
  // Bounds: the white background covers the picture.
  EXPECT_EQ(I32(b, 8), 0);
  EXPECT_EQ(I32(b, 12), 0);
  EXPECT_EQ(I32(b, 16), 479);
  EXPECT_EQ(I32(b, 20), 319);
  // The reference device's pixels and millimetres make 96 pixels per inch.
  EXPECT_NEAR(I32(b, 72) * 25.4 / I32(b, 80), 96.0, 1e-9);
}

// The placeable header: key, bounding box of the picture, 96 units per inch, the checksum over its
// first ten words, and a metafile header whose size is the file's.
TEST(MetafileFiles, PlaceableHeaderAndRecordsAgree) {
  TempFolder folder;
  TSampleGraphic sample;
  SaveWindowsMetafile(sample, folder / "a.wmf", 480, 320, TRect{0, 0, 480, 320});
  const std::string b = ReadBytes(folder / "a.wmf");
  ASSERT_GE(b.size(), 40u);
  EXPECT_EQ(U32(b, 0), 0x9AC6CDD7u);
  EXPECT_EQ(I16(b, 6), 0);
  EXPECT_EQ(I16(b, 8), 0);
  EXPECT_EQ(I16(b, 10), 480);
  EXPECT_EQ(I16(b, 12), 320);
  EXPECT_EQ(U16(b, 14), 96);
  std::uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= U16(b, 2 * i);
  EXPECT_EQ(U16(b, 20), sum);
  EXPECT_EQ(U16(b, 22), 1);
  EXPECT_EQ(U16(b, 24), 9);
  EXPECT_EQ(U32(b, 28) * 2, b.size() - 22);
  std::uint32_t maxRecord = 0, last = 0xFFFF;
  for (std::size_t at = 40; at + 6 <= b.size();) {
    const std::uint32_t words = U32(b, at);
    ASSERT_GE(words, 3u);
    maxRecord = std::max(maxRecord, words);
    last = U16(b, at + 4);
    at += words * 2;
    if (last == 0) {
      EXPECT_EQ(at, b.size());
      break;
    }
  }
  EXPECT_EQ(last, 0u) << "ends with EOF";
  EXPECT_EQ(U32(b, 34), maxRecord);
}

// Walks the object records the way a player keeps its object table: every object selected exists,
// none is created over a live one or deleted while a context still holds it selected, and the
// table ends empty. Returns a description of the first fault, or an empty string.
std::string CheckEnhancedObjects(const std::string& b) {
  std::map<std::uint32_t, bool> alive;
  for (std::size_t at = 0; at + 8 <= b.size();) {
    const std::uint32_t type = U32(b, at), size = U32(b, at + 4);
    if (size < 8) return "bad record size";
    const std::uint32_t handle = size >= 12 ? U32(b, at + 8) : 0;
    if (type == 38 || type == 39 || type == 82) {  // pen, brush, font
      if (alive[handle]) return "object " + std::to_string(handle) + " created over a live one";
      alive[handle] = true;
    } else if (type == 37 && !(handle & 0x80000000u) && !alive[handle]) {
      return "selects missing object " + std::to_string(handle);
    } else if (type == 40) {
      if (!alive[handle]) return "deletes missing object " + std::to_string(handle);
      alive[handle] = false;
    }
    at += size;
  }
  for (const auto& [handle, live] : alive)
    if (live) return "object " + std::to_string(handle) + " never deleted";
  return {};
}

std::string CheckWindowsObjects(const std::string& b) {
  std::vector<bool> table;
  std::vector<int> selected(3, -1);  // pen, brush, font
  std::vector<std::vector<int>> saved;
  std::vector<int> kindOf;
  std::size_t most = 0;
  for (std::size_t at = 40; at + 6 <= b.size();) {
    const std::uint32_t words = U32(b, at);
    const std::uint16_t function = U16(b, at + 4);
    if (words < 3) return "bad record size";
    if (function == 0) break;
    if (function == 0x02FA || function == 0x02FC || function == 0x02FB) {
      const auto free = std::find(table.begin(), table.end(), false);
      const auto slot = static_cast<std::size_t>(free - table.begin());
      if (free == table.end()) table.push_back(true), kindOf.push_back(0);
      table[slot] = true;
      kindOf[slot] = function == 0x02FA ? 0 : function == 0x02FC ? 1 : 2;
      most = std::max(most, table.size());
    } else if (function == 0x012D) {
      const std::uint16_t slot = U16(b, at + 6);
      if (slot >= table.size() || !table[slot]) return "selects missing object " + std::to_string(slot);
      selected[static_cast<std::size_t>(kindOf[slot])] = slot;
    } else if (function == 0x01F0) {
      const std::uint16_t slot = U16(b, at + 6);
      if (slot >= table.size() || !table[slot]) return "deletes missing object " + std::to_string(slot);
      for (const auto& context : saved)
        if (std::find(context.begin(), context.end(), slot) != context.end())
          return "deletes object " + std::to_string(slot) + " a saved context holds";
      table[slot] = false;
    } else if (function == 0x001E) {
      saved.push_back(selected);
    } else if (function == 0x0127) {
      if (saved.empty()) return "restores a context never saved";
      selected = saved.back();
      saved.pop_back();
      for (int slot : selected)
        if (slot >= 0 && !table[static_cast<std::size_t>(slot)])
          return "restored context holds a deleted object";
    }
    at += words * 2;
  }
  if (!saved.empty()) return "a saved context is never restored";
  if (std::count(table.begin(), table.end(), true)) return "objects left at the end";
  if (most != U16(b, 32))
    return "header's object count " + std::to_string(U16(b, 32)) + ", used " + std::to_string(most);
  return {};
}

TEST(MetafileFiles, ObjectTablesStayConsistent) {
  TempFolder folder;
  TSampleGraphic sample;
  auto map = LoadText(SmallDrawing());
  for (TGraphic* g : std::vector<TGraphic*>{&sample, map.get()}) {
    TvdExport().SaveGraphic(*g, folder / "a.emf", 2, 480, 320);
    EXPECT_EQ(CheckEnhancedObjects(ReadBytes(folder / "a.emf")), "") << g->ClassName();
    SaveWindowsMetafile(*g, folder / "a.wmf", 480, 320, TRect{0, 0, 480, 320});
    EXPECT_EQ(CheckWindowsObjects(ReadBytes(folder / "a.wmf")), "") << g->ClassName();
  }
}

// --- the export object and the save dialog's choices ------------------------------------------------

TEST(SaveGraphic, EachFormatWritesItsOwnFileWhateverTheExtension) {
  TempFolder folder;
  TSampleGraphic sample;
  TvdExport e;
  // Format 0: a 16-bit BMP of the target size.
  e.SaveGraphic(sample, folder / "a.bmp", 0, 300, 200);
  std::string b = ReadBytes(folder / "a.bmp");
  ASSERT_GT(b.size(), 54u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(I32(b, 18), 300);
  EXPECT_EQ(std::abs(I32(b, 22)), 200);
  EXPECT_EQ(U16(b, 28), 16);
  // Format 1 under a .bmp name: JPEG data, baseline (SOF0), three components, quality 90 (libjpeg
  // scales the standard luminance table's first entry, 16, to 3 at that quality).
  e.SaveGraphic(sample, folder / "b.bmp", 1, 300, 200);
  b = ReadBytes(folder / "b.bmp");
  ASSERT_GT(b.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(b[1]), 0xD8);
  EXPECT_NE(b.find("JFIF"), std::string::npos);
  const std::size_t sof = b.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(b[sof + 9]), 3);
  EXPECT_EQ(b.find("\xFF\xC2"), std::string::npos);
  const std::size_t dqt = b.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(b[dqt + 5]), 3);
  // Format 2: an enhanced metafile of the target size.
  e.SaveGraphic(sample, folder / "c.jpg", 2, 300, 200);
  b = ReadBytes(folder / "c.jpg");
  ASSERT_GT(b.size(), 108u);
  EXPECT_EQ(U32(b, 40), 0x464D4520u);
  // Format 3 and beyond: nothing.
  e.SaveGraphic(sample, folder / "d.wmf", 3, 300, 200);
  e.SaveGraphic(sample, folder / "e.emf", 7, 300, 200);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.jpg"}));
}

TEST(SaveGraphic, SizesDefaultToTheGraphics) {
  TSampleGraphic sample;
  TvdExport e;
  e.SetTargetSize(0, -5);
  e.SaveGraphic(sample, "/nonexistent-folder/never-written.bmp", 9, 0, -5);
  EXPECT_EQ(e.TargetWidth(), 240);
  EXPECT_EQ(e.TargetHeight(), 160);
}

// The dialog's choices: a name ending in .wmf (any case) always gets a placeable WMF of the
// control's size; the ".wmf" filter with any other name writes nothing.
TEST(SavePictureAs, TheWmfRule) {
  TempFolder folder;
  TSampleGraphic sample;
  SavePictureAs(sample, folder / "a.WMF", 1, 400, 300, TRect{0, 0, 400, 300});
  SavePictureAs(sample, folder / "b.emf", 4, 400, 300, TRect{0, 0, 400, 300});
  SavePictureAs(sample, folder / "c", 4, 400, 300, TRect{0, 0, 400, 300});
  SavePictureAs(sample, folder / "d.emf", 3, 400, 300, TRect{0, 0, 400, 300});
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.WMF", "d.emf"}));
  const std::string wmf = ReadBytes(folder / "a.WMF");
  EXPECT_EQ(U32(wmf, 0), 0x9AC6CDD7u);
  EXPECT_EQ(I16(wmf, 10), 400);
  EXPECT_EQ(I16(wmf, 12), 300);
}

// A metafile plays back on a bitmap as the drawing draws there directly, and the drawing graphic
// assigns itself to a metafile at the metafile's size.
TEST(Metafile, AssignedDrawingPlaysBackLikeTheDrawing) {
  auto g = LoadText(SmallDrawing());
  TMetafile metafile;
  metafile.SetWidth(500);
  metafile.SetHeight(300);
  metafile.Assign(*g);
  ASSERT_FALSE(metafile.Empty());
  EXPECT_EQ(metafile.Width(), 500);
  TBitmap played;
  played.Assign(metafile);
  ASSERT_EQ(played.Width(), 500);
  const QImage ours = OurPicture(*g, 500, 300);
  const QImage back = played.impl().Image.convertToFormat(QImage::Format_RGB32);
  long long differ = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 500; ++x) differ += ours.pixel(x, y) != back.pixel(x, y);
  EXPECT_EQ(differ, 0);

  // The sample's clip, fill rules and region come back exactly too.
  TSampleGraphic sample;
  TMetafile recorded;
  recorded.Assign(sample);
  TBitmap sampleBack;
  sampleBack.Assign(recorded);
  const QImage direct = OurPicture(sample, 240, 160);
  const QImage replayed = sampleBack.impl().Image.convertToFormat(QImage::Format_RGB32);
  differ = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) differ += direct.pixel(x, y) != replayed.pixel(x, y);
  EXPECT_EQ(differ, 0);

  // Saved and read back, the recording keeps its size and its drawing.
  TempFolder folder;
  recorded.SaveToFile(folder / "sample.emf");
  TMetafile loaded;
  loaded.LoadFromFile(folder / "sample.emf");
  EXPECT_EQ(loaded.Width(), 240);
  EXPECT_EQ(loaded.Height(), 160);
  EXPECT_TRUE(loaded.EnhancedData() == recorded.EnhancedData());
  EXPECT_THROW(loaded.LoadFromFile(folder / "missing.emf"), EFOpenError);

  // A metafile without a size takes the drawing's natural one.
  TMetafile natural;
  natural.Assign(*g);
  EXPECT_EQ(natural.Width(), g->Width());
  EXPECT_EQ(natural.Height(), g->Height());
}

// --- failed saves leave the old file ---------------------------------------------------------------

// A graphic whose encoder fails after writing part of the file.
class TFailingGraphic : public TSampleGraphic {
 public:
  void SaveToStream(TStream& s) override {
    s.WriteBuffer("partial", 7);
    throw EInvalidGraphic("encoder failed");
  }
};

struct FailCase {
  const char* Name;
  int Format;  // for SaveGraphic; -1: the failing encoder
  int Width;
  long DiskLimit;  // bytes a file may grow to (a full disk), 0: no limit
};

class FailedSave : public ::testing::TestWithParam<FailCase> {};

TEST_P(FailedSave, KeepsTheExistingFileAndLeavesNoTemporaryFile) {
  const FailCase c = GetParam();
  TempFolder folder;
  const std::string target = folder / "map.out";
  std::string old(200000, '\0');
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 + 3);
  WriteBytes(target, old);

  TSampleGraphic sample;
  TFailingGraphic failing;
  bool raised = false;
  {
    // A full disk: the file size limit refuses writes past it as a full disk refuses them.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = signal(SIGXFSZ, SIG_IGN);
    if (c.DiskLimit) {
      struct rlimit small = saved;
      small.rlim_cur = static_cast<rlim_t>(c.DiskLimit);
      setrlimit(RLIMIT_FSIZE, &small);
    }
    try {
      if (c.Format < 0)
        failing.SaveToFile(target);
      else
        TvdExport().SaveGraphic(sample, target, c.Format, c.Width, c.Width);
    } catch (const Exception& e) {
      raised = true;
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(ReadBytes(target) == old) << "the old file changed";
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"map.out"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSave,
    ::testing::Values(FailCase{"BitmapTooLarge", 0, 40000, 0}, FailCase{"JpegTooLarge", 1, 40000, 0},
                      FailCase{"BitmapDiskFull", 0, 1000, 65536}, FailCase{"JpegDiskFull", 1, 2000, 65536},
                      FailCase{"MetafileDiskFull", 2, 3000, 1024}, FailCase{"EncoderError", -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A folder that cannot be written (here: a path whose folder is a regular file, since tests may
// run as root): the platform's error, nothing created.
TEST(FailedSave, FolderThatCannotBeWritten) {
  TempFolder folder;
  WriteBytes(folder / "plain", "not a folder");
  TSampleGraphic sample;
  for (int format : {0, 1, 2}) {
    EXPECT_THROW(TvdExport().SaveGraphic(sample, folder / "plain/map.bmp", format, 100, 100), EFCreateError);
  }
  EXPECT_THROW(SaveWindowsMetafile(sample, folder / "plain/map.wmf", 100, 100, TRect{0, 0, 100, 100}),
               EFCreateError);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"plain"});
  EXPECT_EQ(ReadBytes(folder / "plain"), "not a folder");
}

// A save that succeeds replaces the old file and keeps its permissions.
TEST(SafeSave, ReplacesTheFileAndKeepsItsMode) {
  TempFolder folder;
  const std::string target = folder / "a.bin";
  WriteBytes(target, "old content that is longer than the new");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("new", 3); });
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.bin"});
}

// --- the command line ----------------------------------------------------------------------------------

#ifdef NORVEL_CLI
TEST(CommandLine, RendersMetafilesAndKeepsOutOnFailure) {
  REQUIRE_CORPUS();
  TempFolder folder;
  const std::string in = testdata::CorpusDir() + "/dxf/comanda-ex3-topo-ru.dxf";
  for (const char* name : {"map.emf", "map.wmf"}) {
    EXPECT_EQ(RunTool(NORVEL_CLI, {"render", QString::fromStdString(in),
                                   QString::fromStdString(folder / name), "--width", "800"}),
              "");
  }
  EXPECT_EQ(U32(ReadBytes(folder / "map.emf"), 40), 0x464D4520u);
  EXPECT_EQ(U32(ReadBytes(folder / "map.wmf"), 0), 0x9AC6CDD7u);

  // A failure (the drawing cannot be read; the output's folder is a file) leaves OUT as it was.
  WriteBytes(folder / "old.png", "precious");
  QProcess p;
  p.start(NORVEL_CLI, {"render", QString::fromStdString(folder / "missing.dxf"),
                       QString::fromStdString(folder / "old.png")});
  p.waitForFinished(60000);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(ReadBytes(folder / "old.png"), "precious");
  p.start(NORVEL_CLI,
          {"render", QString::fromStdString(in), QString::fromStdString(folder / "old.png/x.emf")});
  p.waitForFinished(60000);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_NE(p.readAllStandardError().toStdString().find("old.png/x.emf"), std::string::npos);
  EXPECT_EQ(ReadBytes(folder / "old.png"), "precious");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"map.emf", "map.wmf", "old.png"}));
}
#endif

}  // namespace

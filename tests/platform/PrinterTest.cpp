// PDF and SVG documents and printing into a file, read back by pdfinfo and pdftoppm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/Graphic.h"
#include "platform/Printer.h"

namespace {

// Left half navy, right half left alone.
class THalfGraphic : public TGraphic {
 public:
  std::string ClassName() const override { return "THalfGraphic"; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  // Fills only the left half of the given rectangle: for a 300-point-wide page, the navy spans x 0
  // to 150 and the rest keeps the background.
  void Draw(TCanvas& canvas, const TRect& rect) override {
    canvas.SetBrush(TBrush{clNavy, bsSolid});
    canvas.FillRect(TRect{rect.Left, rect.Top, rect.Left + rect.Width() / 2, rect.Bottom});
  }
  int GetWidth() const override { return 10; }
  int GetHeight() const override { return 10; }
  bool GetEmpty() const override { return false; }
};

std::string TempName(const char* suffix) {
  std::string path = "/tmp/norvel_docXXXXXX";
  path += suffix;
  // The suffix length tells mkstemps to keep that many trailing characters and replace only the
  // six X's before them; the file is created and closed, so the path names an existing empty file.
  const int fd = mkstemps(path.data(), static_cast<int>(std::string(suffix).size()));
  if (fd >= 0) close(fd);
  return path;
}

// Output of a command (the independent readers of the documents).
std::string Capture(const std::string& command) {
  std::string out;
  // If popen fails, the result is an empty string, which Have reads as a missing tool.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Pages and page size (points) as pdfinfo reports them.
struct PdfInfo {
  int Pages = 0;
  double Width = 0, Height = 0;
};
// Fields that pdfinfo does not report stay zero, so a missing or unreadable PDF fails the
// expectations instead of throwing.
PdfInfo ReadPdfInfo(const std::string& pdf) {
  const std::string info = Capture("pdfinfo '" + pdf + "'");
  PdfInfo r;
  std::smatch m;
  if (std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))"))) r.Pages = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) {
    r.Width = std::stod(m[1]);
    r.Height = std::stod(m[2]);
  }
  return r;
}

bool Have(const char* tool) {
  // The shell's command -v prints the tool's path only when it is found, so any output means it is
  // present.
  return !Capture(std::string("command -v ") + tool).empty();
}

}  // namespace

TEST(DocumentTest, PdfPageHasThePictureSizeAndItsContent) {
  if (!Have("pdfinfo") || !Have("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  THalfGraphic graphic;
  const std::string pdf = TempName(".pdf");
  DrawToPdf(graphic, pdf, 300, 200);
  const PdfInfo info = ReadPdfInfo(pdf);
  EXPECT_EQ(info.Pages, 1);
  EXPECT_EQ(info.Width, 300);
  EXPECT_EQ(info.Height, 200);
  // Rendered at 72 dpi by poppler: one pixel per point, navy on the left, white on the right.
  const std::string root = pdf + "-row";
  // Crops the render to a single row, y = 100, 300 pixels wide; -singlefile writes root.ppm with
  // no page number in the name.
  Capture("pdftoppm -r 72 -singlefile -x 0 -y 100 -W 300 -H 1 '" + pdf + "' '" + root + "'");
  std::ifstream in(root + ".ppm", std::ios::binary);
  const std::string ppm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove((root + ".ppm").c_str());
  std::remove(pdf.c_str());
  ASSERT_GT(ppm.size(), 900u);
  // A binary PPM row of 300 pixels is 3 × 300 = 900 bytes at the file's end, so taking the last
  // 900 bytes skips the header whatever its length.
  const std::string pixels = ppm.substr(ppm.size() - 900);
  // Pixel 50 starts at byte 150 in red, green, blue order; navy is red 0, green 0, blue 0x80, and
  // pixel 250 on the undrawn half is white.
  EXPECT_EQ(static_cast<unsigned char>(pixels[3 * 50 + 2]), 0x80);  // blue of navy
  EXPECT_EQ(static_cast<unsigned char>(pixels[3 * 50]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(pixels[3 * 250]), 0xFF);
}

TEST(DocumentTest, SvgHasTheSizeAndUnwritableFilesRaise) {
  THalfGraphic graphic;
  const std::string svg = TempName(".svg");
  try {
    // A build without SVG support reports it with EInvalidGraphic, and the test then skips.
    DrawToSvg(graphic, svg, 120, 80);
  } catch (const EInvalidGraphic&) {
    std::remove(svg.c_str());
    GTEST_SKIP() << "built without SVG";
  }
  std::ifstream in(svg);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(svg.c_str());
  EXPECT_NE(text.str().find("viewBox=\"0 0 120 80\""), std::string::npos);
  EXPECT_NE(text.str().find("#000080"), std::string::npos);
  // A file that cannot be created must raise EFCreateError instead of failing silently.
  EXPECT_THROW(DrawToPdf(graphic, "/nonexistent-dir/a.pdf", 10, 10), EFCreateError);
}

TEST(PrinterTest, LandscapeJobPrintsOnePageIntoAFile) {
  if (!Have("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  const std::string pdf = TempName(".pdf");
  TPrinter printer;
  printer.SetOutputFileName(pdf);
  printer.SetOrientation(poLandscape);
  EXPECT_EQ(printer.GetOrientation(), poLandscape);
  EXPECT_GT(printer.PageWidth(), printer.PageHeight());
  EXPECT_FALSE(printer.Printing());
  printer.BeginDoc();
  EXPECT_TRUE(printer.Printing());
  // The printer canvas must report the page width as its horizontal resolution in device pixels.
  EXPECT_EQ(printer.Canvas().GetDeviceCaps(HORZRES), printer.PageWidth());
  THalfGraphic graphic;
  // The graphic's own 10 × 10 size is stretched over the whole page.
  printer.Canvas().StretchDraw(Rect(0, 0, printer.PageWidth(), printer.PageHeight()), graphic);
  printer.EndDoc();
  const PdfInfo info = ReadPdfInfo(pdf);
  std::remove(pdf.c_str());
  EXPECT_EQ(info.Pages, 1);
  EXPECT_GT(info.Width, info.Height);  // the page itself lies on its side
}

// Real drawings: every DWG and DXF of the corpus opens through the picture registry and draws;
// extents agree with the ones stored in the files where those are current; DWG/DXF twins look
// alike; a PDF checked by an independent reader; texts of a Russian drawing arrive as Cyrillic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphic.h"
#include "platform/Printer.h"
#include "platform/RecordingCanvas.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "support/TestData.h"

namespace {

std::string Corpus(const std::string& Rel) {
  return testdata::CorpusDir() + "/" + Rel;
}

// The picture class registered for the file's extension, loaded from the file.
std::unique_ptr<TvdDXFImage> Load(const std::string& Path) {
  RegisterDrawingFormats();
  const std::string Ext = std::filesystem::path(Path).extension().string().substr(1);
  const TFileFormat* Format = TPicture::FindFileFormat(Ext);
  if (!Format) return nullptr;
  std::unique_ptr<TGraphic> G = Format->Factory();
  G->LoadFromFile(Path);
  return std::unique_ptr<TvdDXFImage>(dynamic_cast<TvdDXFImage*>(G.release()));
}

// Width W, height from the drawing's aspect (at least 1).
std::unique_ptr<TBitmap> Render(TvdDXFImage& G, int W) {
  const int H = G.Width() > 0 ? std::max(1, MulDiv(W, G.Height(), G.Width())) : W;
  return DrawToBitmap(G, W, std::min(H, 4 * W));
}

long Inked(const TBitmap& B) {
  long N = 0;
  for (int Y = 0; Y < B.Height(); ++Y)
    for (int X = 0; X < B.Width(); ++X)
      if ((B.GetPixel(X, Y) & 0xFFFFFF) != clWhite) ++N;
  return N;
}

// The four numbers of "NAME": [x, y, z] pairs from the independent reader's header values.
bool OracleExtents(const std::string& Json, double& L, double& B, double& R, double& T) {
  auto Pair = [&](const std::string& Key, double& X, double& Y) {
    const std::size_t K = Json.find("\"" + Key + "\"");
    if (K == std::string::npos) return false;
    const std::size_t Open = Json.find('[', K);
    if (Open == std::string::npos) return false;
    char* End = nullptr;
    X = std::strtod(Json.c_str() + Open + 1, &End);
    while (*End == ',' || *End == ' ') ++End;
    Y = std::strtod(End, nullptr);
    return true;
  };
  return Pair("EXTMIN", L, B) && Pair("EXTMAX", R, T);
}

}  // namespace

// Every drawing draws without error; the margins stay background; a drawing with a size shows ink.
TEST(RenderCorpus, EveryDrawingDraws) {
  REQUIRE_CORPUS();
  std::vector<std::string> Files = testdata::CorpusFiles("dwg");
  for (const std::string& F : testdata::CorpusFiles("dxf")) Files.push_back(F);
  ASSERT_GT(Files.size(), 60u);
  int WithInk = 0, Sized = 0;
  for (const std::string& Path : Files) {
    SCOPED_TRACE(Path);
    std::unique_ptr<TvdDXFImage> G;
    ASSERT_NO_THROW(G = Load(Path));
    ASSERT_TRUE(G);
    EXPECT_LE(G->Width(), 32767);
    EXPECT_LE(G->Height(), 32767);
    auto B = Render(*G, 160);
    ASSERT_GT(B->Width(), 0);
    // Corners lie in the margins, unless the picture is a thin strip that texts overflow, or
    // construction lines cross the whole picture.
    bool Unbounded = false;
    for (int I = 0; I < G->Converter()->SectionCount(2); ++I) {
      const std::string Name = G->Converter()->EntityAt(I)->GetName();
      Unbounded = Unbounded || Name == "RAY" || Name == "XLINE";
    }
    if (B->Height() >= 8 && !Unbounded) {
      EXPECT_EQ(B->GetPixel(0, 0) & 0xFFFFFF, clWhite);
      EXPECT_EQ(B->GetPixel(B->Width() - 1, B->Height() - 1) & 0xFFFFFF, clWhite);
    }
    if (G->Width() > 0 && G->Height() > 0) {
      ++Sized;
      if (Inked(*B) > 0)
        ++WithInk;
      else
        std::printf("no ink: %s\n", Path.c_str());
    }
  }
  // Every drawing with a size shows something.
  EXPECT_EQ(WithInk, Sized);
}

// Where the stored extents are current (checked by hand against the independent reader), ours
// agree with them within one per cent of the drawing's size.
TEST(RenderCorpus, ExtentsMatchTheFiles) {
  REQUIRE_CORPUS();
  const char* Files[] = {
      "dwg/tika-testDWG2000.dwg",
      "dwg/libopencad-24127_circles_128_lines.dwg",
      "dwg/gvsig-V2000.dwg",
      "dwg/ezdxf-807_1.dwg",
      "dwg/libopencad-4solids.dwg",
      "dwg/libredwg-sample_2000.dwg",
      "dxf/libredwg-sample_2000.dxf",
      "dxf/comanda-ex3-topo-ru.dxf",
      "dxf/acadsharp-color_sample_AC1015.dxf",
  };
  for (const char* Rel : Files) {
    SCOPED_TRACE(Rel);
    const std::string Name = std::filesystem::path(Rel).filename().string();
    const std::string Kind = std::string(Rel).substr(0, 3);
    double L, B, R, T;
    ASSERT_TRUE(
        OracleExtents(testdata::ReadFile(Corpus("oracle/" + Kind + "/" + Name + ".json")), L, B, R, T));
    auto G = Load(Corpus(Rel));
    // Our extents hold margins of an eighth on each side.
    const double W = (G->FRight - G->FLeft) / 1.25, H = (G->FTop - G->FBottom) / 1.25;
    const double Tol = 0.01 * std::max(R - L, T - B);
    EXPECT_NEAR(G->FLeft + W / 8, L, Tol);
    EXPECT_NEAR(G->FRight - W / 8, R, Tol);
    EXPECT_NEAR(G->FBottom + H / 8, B, Tol);
    EXPECT_NEAR(G->FTop - H / 8, T, Tol);
  }
}

// A DWG file and its DXF twin give the same extents and nearly the same picture. (The twins of
// entities-2d differ by a TRACE, which the DWG reader turns into a solid and the DXF factory does
// not know.) Multileaders are read from DXF only: the DXF twin is compared without them.
TEST(RenderCorpus, TwinsLookAlike) {
  REQUIRE_CORPUS();
  const char* Twins[] = {"acadsharp-color_sample_AC1015",
                         "libredwg-2000-Constraints",
                         "libredwg-2000-Leader",
                         "libredwg-2000-PolyLine3D",
                         "libredwg-sample_2000",
                         "libredwg-example_2000",
                         "libredwg-r14-Leader"};
  for (const char* Stem : Twins) {
    SCOPED_TRACE(Stem);
    auto D = Load(Corpus(std::string("dwg/") + Stem + ".dwg"));
    auto X = Load(Corpus(std::string("dxf/") + Stem + ".dxf"));
    std::erase_if(X->Converter()->GetSection(2)->FEntities,
                  [](const auto& E) { return E->GetName().starts_with("MULTILEADER"); });
    X->GetExtents();
    const double Span = std::max(D->FRight - D->FLeft, D->FTop - D->FBottom);
    EXPECT_NEAR(D->FLeft, X->FLeft, 0.01 * Span);
    EXPECT_NEAR(D->FTop, X->FTop, 0.01 * Span);
    auto A = Render(*D, 300);
    auto B = DrawToBitmap(*X, A->Width(), A->Height());
    long Differ = 0;
    for (int Y = 0; Y < A->Height(); ++Y)
      for (int Xp = 0; Xp < A->Width(); ++Xp)
        if ((A->GetPixel(Xp, Y) == clWhite) != (B->GetPixel(Xp, Y) == clWhite)) ++Differ;
    const long Ink = std::max(Inked(*A), Inked(*B));
    EXPECT_LE(Differ, Ink / 5 + 20) << "ink " << Ink;
  }
}

// The source goes back byte for byte; the DWG picture offers its own clipboard format.
TEST(RenderCorpus, SaveAndClipboardKeepTheFile) {
  REQUIRE_CORPUS();
  for (const char* Rel : {"dwg/gvsig-V2000.dwg", "dxf/libredwg-sample_2000.dxf"}) {
    auto G = Load(Corpus(Rel));
    TMemoryStream Out;
    G->SaveToStream(Out);
    EXPECT_EQ(std::string(static_cast<const char*>(Out.Memory()), Out.Size()),
              testdata::ReadFile(Corpus(Rel)))
        << Rel;
  }
  auto G = Load(Corpus("dwg/gvsig-V2000.dwg"));
  Clipboard().Assign(*G);
  HGLOBAL Data = Clipboard().GetAsHandle(DWGClipboardFormat());
  ASSERT_TRUE(Data);
  EXPECT_EQ(Data->Size(), testdata::ReadFile(Corpus("dwg/gvsig-V2000.dwg")).size());
  EXPECT_FALSE(Clipboard().HasFormat(DXFClipboardFormat()));
  TvdDWGImage Pasted;
  Pasted.LoadFromClipboardFormat(DWGClipboardFormat(), Data, nullptr);
  EXPECT_EQ(Pasted.Width(), G->Width());
  EXPECT_EQ(Pasted.Height(), G->Height());
}

// A PDF of a real drawing, read back by poppler: one page of the asked size, with ink on it.
TEST(RenderCorpus, PdfReadsBack) {
  REQUIRE_CORPUS();
  if (std::system("command -v pdfinfo >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "poppler-utils not installed";
  auto G = Load(Corpus("dwg/gvsig-V2000.dwg"));
  const std::string Dir = testing::TempDir();
  const std::string Pdf = Dir + "/render_gvsig.pdf";
  DrawToPdf(*G, Pdf, 545, 278);
  const std::string Info = Dir + "/render_gvsig.txt";
  ASSERT_EQ(std::system(("pdfinfo '" + Pdf + "' > '" + Info + "'").c_str()), 0);
  const std::string Text = testdata::ReadFile(Info);
  const std::size_t Pages = Text.find("Pages:");
  ASSERT_NE(Pages, std::string::npos) << Text;
  EXPECT_EQ(std::atoi(Text.c_str() + Pages + 6), 1) << Text;
  EXPECT_NE(Text.find("545 x 278 pts"), std::string::npos) << Text;
  ASSERT_EQ(std::system(("pdftoppm -r 72 -png -singlefile '" + Pdf + "' '" + Dir + "/render_gvsig'").c_str()),
            0);
  TPngImage Png;
  Png.LoadFromFile(Dir + "/render_gvsig.png");
  EXPECT_EQ(Png.Width(), 545);
  EXPECT_GT(Inked(Png.Bitmap()), 500);
  EXPECT_EQ(Png.Bitmap().GetPixel(2, 2) & 0xFFFFFF, clWhite);
}

// The Russian topographic drawing: its code page 1251 texts reach the canvas as Cyrillic letters.
TEST(RenderCorpus, CyrillicTexts) {
  REQUIRE_CORPUS();
  auto G = Load(Corpus("dxf/comanda-ex3-topo-ru.dxf"));
  EXPECT_EQ(G->FCharset, 1);
  TRecordingCanvas C(2000, 1000);
  G->Draw(C, Rect(0, 0, 2000, 760));
  int Cyrillic = 0;
  for (const TCanvasRecord* R : C.OfKind(TCanvasCall::TextOut))
    for (std::size_t I = 0; I + 1 < R->Text.size(); ++I)
      if ((R->Text[I] == '\xD0' || R->Text[I] == '\xD1') &&
          (static_cast<unsigned char>(R->Text[I + 1]) & 0xC0) == 0x80) {
        ++Cyrillic;
        break;
      }
  EXPECT_GT(Cyrillic, 10);
}

// The drawing graphic and its painters, on small hand-made drawings drawn into a recording canvas.
#include "render/DXFImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "RenderTesting.h"
#include "database/Insert.h"
#include "database/KXFont.h"
#include "entities/Text.h"
#include "platform/Graphic.h"
#include "platform/RecordingCanvas.h"
#include "platform/Region.h"
#include "platform/Stream.h"
#include "platform/TextMetrics.h"
#include "render/DWGImage.h"

namespace {

// DXF text: a layer table, blocks and entities, each given as group-code lines.
std::string Drawing(const std::string& Entities, const std::string& Blocks = "",
                    const std::string& Layers = "") {
  std::string S =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nDASHED\n49\n2\n49\n-2\n0\nENDTAB\n";
  S +=
      "0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n62\n7\n6\nCONTINUOUS\n70\n0\n" + Layers + "0\nENDTAB\n0\nENDSEC\n";
  S += "0\nSECTION\n2\nBLOCKS\n" + Blocks + "0\nENDSEC\n";
  S += "0\nSECTION\n2\nENTITIES\n" + Entities + "0\nENDSEC\n0\nEOF\n";
  return S;
}

std::string Line(double X1, double Y1, double X2, double Y2, const std::string& Extra = "") {
  return "0\nLINE\n8\n0\n" + Extra + "10\n" + std::to_string(X1) + "\n20\n" + std::to_string(Y1) + "\n11\n" +
         std::to_string(X2) + "\n21\n" + std::to_string(Y2) + "\n";
}

std::string Block(const std::string& Name, const std::string& Body) {
  return "0\nBLOCK\n8\n0\n2\n" + Name + "\n70\n0\n10\n0\n20\n0\n" + Body + "0\nENDBLK\n";
}

std::string Insert(const std::string& Name, const std::string& Extra = "", double X = 0, double Y = 0,
                   const std::string& Layer = "0") {
  return "0\nINSERT\n8\n" + Layer + "\n2\n" + Name + "\n" + Extra + "10\n" + std::to_string(X) + "\n20\n" +
         std::to_string(Y) + "\n";
}

std::unique_ptr<TvdDXFImage> Load(const std::string& Text) {
  return rendertesting::LoadText(Text);
}

// Draws the graphic at its natural size (or the given one) and returns the records.
std::vector<TCanvasRecord> Paint(TvdDXFImage& G, int W = 0, int H = 0) {
  TRecordingCanvas C(1024, 768);
  G.Draw(C, Rect(0, 0, W ? W : G.Width(), H ? H : G.Height()));
  return C.Records();
}

using rendertesting::Of;

}  // namespace

// Extents with margins of one eighth, the natural size and its rounding, the 32767 cap.
TEST(DrawingGraphic, ExtentsAndNaturalSize) {
  struct Case {
    const char* Name;
    std::string Entities;
    double L, B, R, T;
    int W, H;
  };
  const Case Cases[] = {
      {"100 x 40", Line(0, 0, 100, 40), -12.5, -5, 112.5, 45, 126, 50},
      {"vertical line", Line(5, 0, 5, 80), 5, -10, 5, 90, 0, 100},
      {"points only", "0\nPOINT\n8\n0\n10\n3\n20\n4\n", 0, 0, 0, 0, 0, 0},
      {"too large", Line(0, 0, 80000, 0) + Line(0, 0, 0, 800), -10000, -100, 90000, 900, 32767, 328},
  };
  for (const Case& K : Cases) {
    auto G = Load(Drawing(K.Entities));
    EXPECT_DOUBLE_EQ(G->FLeft, K.L) << K.Name;
    EXPECT_DOUBLE_EQ(G->FBottom, K.B) << K.Name;
    EXPECT_DOUBLE_EQ(G->FRight, K.R) << K.Name;
    EXPECT_DOUBLE_EQ(G->FTop, K.T) << K.Name;
    EXPECT_EQ(G->Width(), K.W) << K.Name;
    EXPECT_EQ(G->Height(), K.H) << K.Name;
  }
}

// Drawing Y up lands device Y down; a zero-width drawing lies on the target's vertical centre line.
TEST(DrawingGraphic, FitsToTarget) {
  auto G = Load(Drawing(Line(0, 0, 100, 40)));
  auto R = Paint(*G, 250, 100);
  auto Lines = Of(R, TCanvasCall::Polyline);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].Points, (std::vector<TPoint>{{25, 90}, {225, 10}}));
  // Background first, in white.
  ASSERT_FALSE(Of(R, TCanvasCall::FillRect).empty());
  EXPECT_EQ(Of(R, TCanvasCall::FillRect)[0].Brush.Color, clWhite);

  auto V = Load(Drawing(Line(5, 0, 5, 80)));
  auto RV = Of(Paint(*V, 60, 100), TCanvasCall::Polyline);
  ASSERT_EQ(RV.size(), 1u);
  EXPECT_EQ(RV[0].Points[0].X, 30);
  EXPECT_EQ(RV[0].Points[1].X, 30);

  // A device that works through a palette gets the 216 colours for the draw and its own back.
  TRecordingCanvas P;
  P.SetDeviceCap(RASTERCAPS, RC_PALETTE);
  G->Draw(P, Rect(0, 0, 250, 100));
  auto Palettes = Of(P.Records(), TCanvasCall::SelectPalette);
  ASSERT_EQ(Palettes.size(), 2u);
  ASSERT_TRUE(Palettes[0].Palette);
  const auto& E = Palettes[0].Palette->Entries;
  ASSERT_EQ(E.size(), 216u);
  EXPECT_EQ(E[1], (TPaletteEntry{51, 0, 0, 0}));
  EXPECT_EQ(E[6], (TPaletteEntry{0, 51, 0, 0}));
  EXPECT_EQ(E[36], (TPaletteEntry{0, 0, 51, 0}));
  EXPECT_EQ(E[215], (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_FALSE(Palettes[1].Palette);
  EXPECT_EQ(Of(Paint(*G, 250, 100), TCanvasCall::SelectPalette).size(), 0u);

  // Drawing into a shifted rectangle shifts everything.
  TRecordingCanvas C;
  G->Draw(C, Rect(10, 20, 260, 120));
  auto Shifted = Of(C.Records(), TCanvasCall::Polyline);
  ASSERT_EQ(Shifted.size(), 1u);
  EXPECT_EQ(Shifted[0].Points, (std::vector<TPoint>{{35, 110}, {235, 30}}));
}

// What each painter hands the canvas.
TEST(Painters, Primitives) {
  // Continuous: one polyline; dashed: one multi-polyline of dash pairs.
  {
    auto G = Load(Drawing(Line(0, 0, 100, 0) + Line(0, 10, 100, 10, "6\nDASHED\n")));
    auto R = Paint(*G, 100, 10);
    EXPECT_EQ(Of(R, TCanvasCall::Polyline).size(), 1u);
    auto Dashes = Of(R, TCanvasCall::PolyPolyline);
    ASSERT_EQ(Dashes.size(), 1u);
    EXPECT_GT(Dashes[0].Counts.size(), 10u);
    for (int N : Dashes[0].Counts) EXPECT_EQ(N, 2);
  }
  // A solid's third and fourth corners swap: the square's outline.
  {
    auto G = Load(Drawing("0\nSOLID\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n12\n0\n22\n10\n13\n10\n23\n10\n"));
    auto P = Of(Paint(*G, 125, 125), TCanvasCall::Polygon);
    ASSERT_EQ(P.size(), 1u);
    // Extents -1.25..11.25, ten pixels a unit.
    EXPECT_EQ(P[0].Points, (std::vector<TPoint>{{12, 113}, {112, 113}, {112, 13}, {12, 13}}));
    EXPECT_EQ(P[0].Brush.Style, bsSolid);
    EXPECT_EQ(P[0].Brush.Color, P[0].Pen.Color);
  }
  // A 3D face with invisible edges 1 and 4 (flags 5) draws its second and fourth edges.
  {
    auto G =
        Load(Drawing("0\n3DFACE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n12\n10\n22\n10\n13\n0\n23\n10\n70\n5\n"));
    auto P = Of(Paint(*G, 125, 125), TCanvasCall::PolyPolyline);
    ASSERT_EQ(P.size(), 2u);
    EXPECT_EQ(P[0].Points, (std::vector<TPoint>{{112, 113}, {112, 13}}));
    EXPECT_EQ(P[1].Points, (std::vector<TPoint>{{12, 13}, {12, 113}}));
  }
  // A point is one pixel in the pen colour.
  {
    auto G = Load(Drawing(Line(0, 0, 10, 10) + "0\nPOINT\n8\n0\n62\n1\n10\n5\n20\n5\n"));
    auto P = Of(Paint(*G, 125, 125), TCanvasCall::Pixel);
    ASSERT_EQ(P.size(), 1u);
    EXPECT_EQ(P[0].Points[0], (TPoint{62, 63}));
    EXPECT_EQ(P[0].Color, clRed);
  }
}

// A 3 x 4 mesh: 3 rows of 4 points and 4 columns of 3 (4 when closed), in one call; dashed: nothing.
TEST(Painters, Mesh) {
  auto Mesh = [](int Flags, const std::string& LType) {
    std::string S =
        "0\nPOLYLINE\n8\n0\n" + LType + "66\n1\n70\n" + std::to_string(16 | Flags) + "\n71\n3\n72\n4\n";
    for (int R = 0; R < 3; ++R)
      for (int C = 0; C < 4; ++C)
        S += "0\nVERTEX\n8\n0\n10\n" + std::to_string(C * 10) + "\n20\n" + std::to_string(R * 10) +
             "\n70\n64\n";
    return S + "0\nSEQEND\n";
  };
  struct Case {
    int Flags;
    std::string LType;
    std::vector<int> Counts;
  };
  const Case Cases[] = {
      {0, "", {4, 4, 4, 3, 3, 3, 3}}, {1, "", {4, 4, 4, 4, 4, 4, 4}}, {0, "6\nDASHED\n", {}}};
  for (const Case& K : Cases) {
    auto G = Load(Drawing(Mesh(K.Flags, K.LType)));
    auto R = Paint(*G, 300, 200);
    auto P = Of(R, TCanvasCall::PolyPolyline);
    if (K.Counts.empty()) {
      EXPECT_TRUE(P.empty());
      EXPECT_TRUE(Of(R, TCanvasCall::Polyline).empty());
      continue;
    }
    ASSERT_EQ(P.size(), 1u) << K.Flags;
    EXPECT_EQ(P[0].Counts, K.Counts) << K.Flags;
    // Column 0 runs through points 0, 4, 8 of the rows.
    EXPECT_EQ(P[0].Points[12], P[0].Points[0]);
    EXPECT_EQ(P[0].Points[13], P[0].Points[4]);
  }
}

// Widths are filled bands in drawing units: tapered where start and end differ, a thick arc along
// a bulge (a donut is two), the constant width of a light-weight polyline and the closing segment
// of a closed one included.
TEST(Painters, WideBands) {
  // A tapered segment from width 0 to 4 along X 0..10, beside a thin line for the scale.
  auto G = Load(Drawing("0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n0\n20\n0\n40\n0\n41\n4\n10\n10\n20\n0\n" +
                        Line(0, -10, 0, 10)));
  auto R = Paint(*G, 200, 200);
  auto P = Of(R, TCanvasCall::PolyPolygon);
  ASSERT_EQ(P.size(), 1u);
  ASSERT_EQ(P[0].Counts, (std::vector<int>{4}));
  const auto& Q = P[0].Points;                        // left side forward, right side back
  EXPECT_EQ(Q[0], Q[3]);                              // no width at the start
  EXPECT_NEAR(Q[2].Y - Q[1].Y, 4 * 200.0 / 25, 1.5);  // 4 units at 200 pixels for 25 units

  // A donut: two half circles of radius 5 with a constant width of 2.
  auto D =
      Load(Drawing("0\nLWPOLYLINE\n8\n0\n90\n2\n70\n1\n43\n2\n10\n-5\n20\n0\n42\n1\n10\n5\n20\n0\n42\n1\n"));
  auto RD = Paint(*D, 300, 300);
  auto PD = Of(RD, TCanvasCall::PolyPolygon);
  ASSERT_EQ(PD.size(), 1u);
  ASSERT_EQ(PD[0].Counts, (std::vector<int>{34, 34}));
  // Every band corner lies 4 or 6 units from the centre.
  double Lo = 1e9, Hi = 0;
  const TPoint Mid{(PD[0].Points[0].X + PD[0].Points[16].X) / 2,
                   (PD[0].Points[0].Y + PD[0].Points[16].Y) / 2};
  for (const TPoint& X : PD[0].Points) {
    const double D2 = std::hypot(X.X - Mid.X, X.Y - Mid.Y);
    Lo = std::min(Lo, D2);
    Hi = std::max(Hi, D2);
  }
  EXPECT_NEAR(Hi / Lo, 6.0 / 4.0, 0.05);
}

// A drawing saved looking along a 3D direction, with and without a twist of its view, is drawn whole
// inside the target.
TEST(DrawingGraphic, ThreeDimensionalViewsFitWhole) {
  for (const char* Twist : {"0", "30"}) {
    SCOPED_TRACE(Twist);
    std::string S =
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n0\nVPORT\n2\n*ACTIVE\n70\n0\n16\n-1\n26\n-1\n36\n1\n51\n";
    S += std::string(Twist) + "\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    // A staircase far from the origin, rising in Z.
    for (int I = 0; I < 6; ++I)
      S += "0\nLINE\n8\n0\n10\n" + std::to_string(20 + 3 * I) + "\n20\n" + std::to_string(5 + 2 * I) +
           "\n30\n" + std::to_string(I) + "\n11\n" + std::to_string(23 + 3 * I) + "\n21\n" +
           std::to_string(5 + 2 * I) + "\n31\n" + std::to_string(I + 1) + "\n";
    S += "0\nENDSEC\n0\nEOF\n";
    auto G = Load(S);
    for (const auto& [W, H] : {std::pair{400, 300}, std::pair{300, 400}}) {
      auto R = Paint(*G, W, H);
      int Points = 0;
      for (const auto& X : R)
        for (const TPoint& P : X.Points) {
          ++Points;
          EXPECT_GE(P.X, 0);
          EXPECT_LE(P.X, W);
          EXPECT_GE(P.Y, 0);
          EXPECT_LE(P.Y, H);
        }
      EXPECT_GE(Points, 12);
    }
  }
}

// A polyface mesh: its face records join the vertex table; an edge after a negative corner, and a
// corner beyond the table, are left out. No polyline runs through the vertex records.
TEST(Painters, PolyfaceMesh) {
  std::string S = "0\nPOLYLINE\n8\n0\n66\n1\n70\n64\n71\n4\n72\n3\n";
  const int XY[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (const auto& P : XY)
    S += "0\nVERTEX\n8\n0\n10\n" + std::to_string(P[0]) + "\n20\n" + std::to_string(P[1]) + "\n70\n192\n";
  const auto Face = [](const std::string& Corners) {
    return "0\nVERTEX\n8\n0\n10\n0\n20\n0\n70\n128\n" + Corners;
  };
  S += Face("71\n1\n72\n2\n73\n-3\n");        // 1-2, 2-3; 3-1 hidden
  S += Face("71\n-1\n72\n3\n73\n4\n");        // 3-4, 4-1; 1-3 hidden
  S += Face("71\n2\n72\n9\n73\n0\n74\n0\n");  // no vertex 9
  S += "0\nSEQEND\n";
  auto G = Load(Drawing(S));
  auto R = Paint(*G, 240, 240);
  EXPECT_TRUE(Of(R, TCanvasCall::Polyline).empty());
  auto P = Of(R, TCanvasCall::PolyPolyline);
  ASSERT_EQ(P.size(), 1u);
  ASSERT_EQ(P[0].Counts, (std::vector<int>{2, 2, 2, 2}));
  // The four sides in face order; the diagonal between vertices 1 and 3 never appears.
  const auto& Q = P[0].Points;
  EXPECT_EQ(Q[1], Q[2]);
  EXPECT_EQ(Q[3], Q[4]);
  EXPECT_EQ(Q[5], Q[6]);
  EXPECT_EQ(Q[7], Q[0]);
  EXPECT_LT(Q[0].X, Q[1].X);  // 1 -> 2 runs to the right
  EXPECT_GT(Q[0].Y, Q[3].Y);  // and 3 lies above 1 on the device
}

// Colour modes, white lines and solids, by-block colours through inserts.
TEST(Painters, Colours) {
  const std::string Solid =
      "0\nSOLID\n8\n0\n62\n255\n10\n0\n20\n0\n11\n1\n21\n0\n12\n0\n22\n1\n13\n1\n23\n1\n";
  auto G = Load(Drawing(Line(0, 0, 10, 0, "62\n1\n") + Line(0, 5, 10, 5, "62\n255\n") + Solid));
  struct Case {
    std::uint8_t Mode;
    TColor Red, White, SolidFill;
  };
  // ACI 255 is white; white lines and solids keep white in every mode.
  const Case Cases[] = {{0, clRed, clWhite, clWhite},
                        {1, clBlack, clWhite, clWhite},
                        {2, clGray, clWhite, clWhite},
                        {0, clRed, clWhite, clWhite}};
  for (const Case& K : Cases) {
    G->SetColorMode(K.Mode);
    auto R = Paint(*G, 100, 100);
    auto L = Of(R, TCanvasCall::Polyline);
    ASSERT_EQ(L.size(), 2u);
    EXPECT_EQ(L[0].Pen.Color, K.Red) << int(K.Mode);
    EXPECT_EQ(L[1].Pen.Color, K.White) << int(K.Mode);
    auto P = Of(R, TCanvasCall::Polygon);
    ASSERT_EQ(P.size(), 1u);
    EXPECT_EQ(P[0].Brush.Color, K.SolidFill) << int(K.Mode);
  }

  // By block: the insert's colour, or the default black when the insert has none.
  const std::string Blocks = Block("B", Line(0, 0, 10, 0, "62\n0\n"));
  for (auto [Extra, Want] : {std::pair<std::string, TColor>{"62\n1\n", clRed}, {"", clBlack}}) {
    auto I = Load(Drawing(Insert("B", Extra), Blocks));
    auto L = Of(Paint(*I, 100, 100), TCanvasCall::Polyline);
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(L[0].Pen.Color, Want);
  }
}

// Line weights are millimetres turned into device pixels by the device's own size; below one
// pixel the thinnest pen.
TEST(Painters, LineWeight) {
  auto G = Load(Drawing(Line(0, 0, 10, 0, "370\n100\n") + Line(0, 5, 10, 5, "370\n9\n")));
  TRecordingCanvas C(1000, 1000);
  C.SetDeviceCap(HORZSIZE, 250);  // 4 pixels a millimetre
  C.SetDeviceCap(HORZRES, 1000);
  G->Draw(C, Rect(0, 0, 100, 100));
  auto L = Of(C.Records(), TCanvasCall::Polyline);
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[0].Pen.Width, 4);
  EXPECT_EQ(L[1].Pen.Width, 0);  // 0.09 mm is 0.36 pixels
}

// Hiding layers: hidden entities go; a hidden layer "0" keeps the inserts placed on it, and block
// entities on layer "0" follow their insert's layer.
TEST(DrawingGraphic, LayerVisibility) {
  const std::string Layers = "0\nLAYER\n2\nROADS\n62\n1\n70\n0\n";
  const std::string Blocks =
      Block("B", Line(0, 0, 10, 0)) + Block("R", "0\nLINE\n8\nROADS\n10\n0\n20\n0\n11\n5\n21\n5\n");
  const std::string Entities = Line(0, 5, 10, 5) + Insert("B") + Insert("B", "", 0, 2, "ROADS") + Insert("R");
  auto G = Load(Drawing(Entities, Blocks, Layers));
  auto Count = [&] { return Of(Paint(*G, 100, 100), TCanvasCall::Polyline).size(); };
  EXPECT_EQ(Count(), 4u);
  TvdDXFLayer* Zero = G->FConverter->FindLayer("0");
  TvdDXFLayer* Roads = G->FConverter->FindLayer("ROADS");
  ASSERT_TRUE(Zero && Roads);
  // Entities on "0" mark their own boxes hidden, also inside blocks; the insert of R on "0" still
  // paints its block.
  Zero->FFlags |= 1;
  EXPECT_EQ(Count(), 1u);
  Zero->FFlags &= ~1;
  // The block line on "0" under the insert on ROADS goes with ROADS.
  Roads->FFlags |= 1;
  EXPECT_EQ(Count(), 2u);
}

// A block that inserts itself, directly or through another block, is painted once per level it
// can reach without coming back, and never overflows the stack.
TEST(Painters, SelfInsertingBlocks) {
  const std::string Blocks = Block("SELF", Line(0, 0, 10, 0) + Insert("SELF", "", 1, 1)) +
                             Block("A", Line(0, 0, 5, 0) + Insert("B")) +
                             Block("B", Line(0, 0, 0, 5) + Insert("A"));
  auto G = Load(Drawing(Insert("SELF") + Insert("A", "", 20, 0), Blocks));
  auto L = Of(Paint(*G, 300, 100), TCanvasCall::Polyline);
  EXPECT_EQ(L.size(), 3u);
}

// Arrays of references: every copy of the rows and columns is drawn, turned with the reference; a
// 1 x 1 array draws exactly as a plain reference; the extents cover every copy.
TEST(Painters, ArraysDrawEveryCopy) {
  struct Case {
    const char* Name;
    std::string Extra;
    std::size_t Copies;
    double Left, Right;  // extents without their margins
  };
  const Case Cases[] = {
      {"plain", "", 1, 0, 2},
      {"1 x 1 with spacings", "70\n1\n71\n1\n44\n5\n45\n4\n", 1, 0, 2},
      {"3 x 2", "70\n3\n71\n2\n44\n5\n45\n4\n", 6, 0, 12},
      // Columns go up and rows to the left: x from -4 (row 1) to 0.
      {"3 x 2 turned 90", "50\n90\n70\n3\n71\n2\n44\n5\n45\n4\n", 6, -5, 0},
      {"zero spacings", "70\n3\n71\n2\n", 1, 0, 2},
  };
  const std::string Blocks = Block("B", Line(0, 0, 2, 1));
  const auto Plain = Of(Paint(*Load(Drawing(Insert("B"), Blocks)), 300, 200), TCanvasCall::Polyline);
  for (const Case& K : Cases) {
    auto G = Load(Drawing(Insert("B", K.Extra), Blocks));
    const double Margin = (K.Right - K.Left) / 8;
    EXPECT_NEAR(G->FLeft, K.Left - Margin, 1e-4) << K.Name;
    EXPECT_NEAR(G->FRight, K.Right + Margin, 1e-4) << K.Name;
    const auto L = Of(Paint(*G, 300, 200), TCanvasCall::Polyline);
    ASSERT_EQ(L.size(), K.Copies) << K.Name;
    for (std::size_t I = 0; I < L.size(); ++I)
      for (std::size_t J = I + 1; J < L.size(); ++J)
        EXPECT_NE(L[I].Points, L[J].Points) << K.Name << " " << I << J;
    if (K.Copies == 1) {
      EXPECT_EQ(L[0].Points, Plain[0].Points) << K.Name;
    }
  }
  // Turned by 30 degrees: each copy is the first one moved along the turned axes.
  auto G = Load(Drawing(Insert("B", "50\n30\n70\n3\n71\n2\n44\n5\n45\n4\n"), Blocks));
  const auto L = Of(Paint(*G, 300, 200), TCanvasCall::Polyline);
  ASSERT_EQ(L.size(), 6u);
  for (const auto& Copy : L) {
    ASSERT_EQ(Copy.Points.size(), 2u);
    // The line of each copy keeps the direction and length of the first copy's line.
    EXPECT_NEAR(Copy.Points[1].X - Copy.Points[0].X, L[0].Points[1].X - L[0].Points[0].X, 1);
    EXPECT_NEAR(Copy.Points[1].Y - Copy.Points[0].Y, L[0].Points[1].Y - L[0].Points[0].Y, 1);
  }
}

// Copies outside the device's clip are not drawn; an array of 32767 x 32767 copies ends, drawing a
// bounded number of them.
TEST(Painters, ArrayCopiesAreCulled) {
  const std::string Blocks = Block("B", Line(0, 0, 2, 1));
  // Copies at x 0, 10 and 20: device x about 23..40, 106..123 and 190..207 on 230 pixels.
  auto G = Load(Drawing(Insert("B", "70\n3\n44\n10\n"), Blocks));
  struct Case {
    int ClipLeft, ClipRight;
    std::size_t Copies;
  };
  const Case Cases[] = {{0, 230, 3}, {0, 60, 1}, {150, 230, 1}, {60, 100, 0}};
  for (const Case& K : Cases) {
    TRecordingCanvas C(1024, 768);
    C.SelectClipRegion(TRegion::FromRect(Rect(K.ClipLeft, 0, K.ClipRight, 100)));
    G->Draw(C, Rect(0, 0, 230, 100));
    const auto L = Of(C.Records(), TCanvasCall::Polyline);
    EXPECT_EQ(L.size(), K.Copies) << K.ClipLeft << ".." << K.ClipRight;
    for (const auto& Copy : L)
      for (const TPoint& P : Copy.Points) {
        EXPECT_GE(P.X, K.ClipLeft - 2);
        EXPECT_LE(P.X, K.ClipRight + 2);
      }
  }

  auto Huge = Load(Drawing(Insert("B", "70\n32767\n71\n32767\n44\n1\n45\n1\n"), Blocks));
  TRecordingCanvas C(1024, 768);
  // Inside the margins of one eighth, near the array's top left corner.
  C.SelectClipRegion(TRegion::FromRect(Rect(40, 40, 60, 60)));
  Huge->Draw(C, Rect(0, 0, 300, 300));
  const auto L = Of(C.Records(), TCanvasCall::Polyline);
  EXPECT_GT(L.size(), 0u);
  EXPECT_LT(L.size(), static_cast<std::size_t>(TvdDXFImage::MaxArrayWork));
}

// Hatches: an outer and an inner path fill only the ring; pattern lines are clipped to the region
// and the clip is removed afterwards.
TEST(Painters, HatchRing) {
  auto Square = [](double A, double B) {
    std::string S = "92\n1\n93\n4\n";
    for (auto [X, Y] : {std::pair{A, A}, {B, A}, {B, B}, {A, B}})
      S += "72\n1\n10\n" + std::to_string(X) + "\n20\n" + std::to_string(Y) + "\n";
    return S;
  };
  // Edge records of type 1 are lines; give each as its start point.
  auto Path = [](double A, double B) {
    std::string S = "92\n1\n93\n4\n";
    const double P[5][2] = {{A, A}, {B, A}, {B, B}, {A, B}, {A, A}};
    for (int I = 0; I < 4; ++I)
      S += "72\n1\n10\n" + std::to_string(P[I][0]) + "\n20\n" + std::to_string(P[I][1]) + "\n11\n" +
           std::to_string(P[I + 1][0]) + "\n21\n" + std::to_string(P[I + 1][1]) + "\n";
    return S + "97\n0\n";
  };
  (void)Square;
  const std::string Solid =
      "0\nHATCH\n8\n0\n62\n1\n2\nSOLID\n70\n1\n91\n2\n" + Path(0, 80) + Path(20, 60) + "75\n0\n";
  auto G = Load(Drawing(Solid));
  auto R = Paint(*G, G->Width(), G->Height());
  auto F = Of(R, TCanvasCall::FillRegion);
  ASSERT_EQ(F.size(), 1u);
  ASSERT_TRUE(F[0].Region.has_value());
  const TRegion& Ring = *F[0].Region;
  const TPoint Origin{10, 10};  // margins of 10 units at one pixel a unit
  EXPECT_TRUE(Ring.Contains({Origin.X + 10, Origin.Y + 40}));
  EXPECT_FALSE(Ring.Contains({Origin.X + 40, Origin.Y + 40}));
  EXPECT_EQ(F[0].Brush.Color, clRed);
  EXPECT_EQ(Of(R, TCanvasCall::SaveState).size(), Of(R, TCanvasCall::RestoreState).size());

  const std::string Pattern =
      "0\nHATCH\n8\n0\n62\n1\n2\nANSI31\n70\n0\n91\n2\n" + Path(0, 80) + Path(20, 60) +
      "75\n0\n76\n1\n52\n0\n41\n1\n78\n1\n53\n45\n43\n0\n44\n0\n45\n-7.07\n46\n7.07\n79\n0\n";
  auto P = Load(Drawing(Pattern));
  TRecordingCanvas C;
  P->Draw(C, Rect(0, 0, P->Width(), P->Height()));
  auto Lines = Of(C.Records(), TCanvasCall::PolyPolyline);
  ASSERT_EQ(Lines.size(), 1u);
  ASSERT_TRUE(Lines[0].Clip.has_value());
  EXPECT_FALSE(Lines[0].Clip->Contains({Origin.X + 40, Origin.Y + 40}));
  EXPECT_TRUE(Lines[0].Clip->Contains({Origin.X + 10, Origin.Y + 40}));
  EXPECT_FALSE(C.GetClipRegion().has_value());

  // Dots of a pattern (dash length 0) are one pixel each, as a line type's dots are; a dash is its
  // length.
  const std::string Dotted =
      "0\nHATCH\n8\n0\n62\n1\n2\nDOTTED\n70\n0\n91\n1\n" + Path(0, 80) +
      "75\n0\n76\n1\n78\n1\n53\n0\n43\n0\n44\n0\n45\n0\n46\n10\n79\n4\n49\n0\n49\n-5\n" + "49\n3\n49\n-2\n";
  auto D = Load(Drawing(Dotted));
  TRecordingCanvas DC;
  D->Draw(DC, Rect(0, 0, D->Width(), D->Height()));
  auto Dots = Of(DC.Records(), TCanvasCall::PolyPolyline);
  ASSERT_EQ(Dots.size(), 1u);
  int Single = 0, Long = 0;
  for (std::size_t I = 0; I + 1 < Dots[0].Points.size(); I += 2) {
    const TPoint A = Dots[0].Points[I], B = Dots[0].Points[I + 1];
    EXPECT_EQ(A.X == B.X ? B.Y - A.Y : 0, A.X == B.X ? 1 : 0);  // a dot: one pixel down
    Single += A.X == B.X;
    Long += std::abs(B.X - A.X) == 3;
  }
  EXPECT_GE(Single, 8 * 8);  // lines 10 apart, a dot every 10 units along them
  EXPECT_GE(Long, 8 * 7);

  // In a 3D view nothing is culled: a hatch drawn a million times enlarged still builds its region
  // at once, cut to a window around the devices.
  auto R2 = Load(Drawing("0\nHATCH\n8\n0\n2\nSOLID\n70\n1\n91\n1\n" + Path(0, 80) + "75\n0\n"));
  R2->FConverter->FIs3D = true;
  TRecordingCanvas Big(1000, 1000);
  const int Half = 500000000;
  R2->Draw(Big, Rect(500 - Half, 500 - Half, 500 + Half, 500 + Half));
  auto Fills = Of(Big.Records(), TCanvasCall::FillRegion);
  ASSERT_EQ(Fills.size(), 1u);
  const TRect Box = Fills[0].Region->BoundingBox();
  EXPECT_EQ(Box, Rect(-0x10000, -0x10000, 0x10000, 0x10000));
}

// Texts: the cell 1.6 h high, width factor 0 draws nothing, attribute definitions show the
// insert's values, code page 1251 letters arrive as Cyrillic.
TEST(Painters, Texts) {
  TScopedTextMetrics Fixed(std::make_shared<TFixedTextMetrics>(8, 16));
  const std::string Entities = Line(0, 0, 100, 0) + "0\nTEXT\n8\n0\n10\n10\n20\n10\n40\n10\n1\nAB\n" +
                               "0\nTEXT\n8\n0\n10\n10\n20\n30\n40\n10\n41\n0\n1\nnone\n" +
                               "0\nTEXT\n8\n0\n10\n10\n20\n50\n40\n10\n1\n\xCC\xE8\xF0\n";
  auto G = Load(Drawing(Entities));
  auto T = Of(Paint(*G, 125, 69), TCanvasCall::TextOut);
  ASSERT_EQ(T.size(), 2u);
  EXPECT_EQ(T[0].Text, "AB");
  EXPECT_EQ(T[0].Font.Height, static_cast<int>(std::nearbyint(G->FViewScale.Y * 16.0)));  // 1.6 h
  EXPECT_EQ(T[1].Text, "\xD0\x9C\xD0\xB8\xD1\x80");                                       // "Мир"

  // A text far too small for a pixel still draws, one pixel high; in grey mode a white text is
  // grey, as is a white solid hatch, while the hatch's pattern lines keep their white pen.
  const std::string Square =
      "92\n1\n93\n4\n72\n1\n10\n0\n20\n0\n11\n9\n21\n0\n72\n1\n10\n9\n20\n0\n11\n9\n21\n9\n"
      "72\n1\n10\n9\n20\n9\n11\n0\n21\n9\n72\n1\n10\n0\n20\n9\n11\n0\n21\n0\n97\n0\n";
  const std::string White = Line(0, 0, 100, 100) +
                            "0\nTEXT\n8\n0\n62\n255\n10\n50\n20\n50\n40\n0.01\n1\nx\n" +
                            "0\nHATCH\n8\n0\n62\n255\n2\nSOLID\n70\n1\n91\n1\n" + Square + "75\n0\n" +
                            "0\nHATCH\n8\n0\n62\n255\n2\nANSI31\n70\n0\n91\n1\n" + Square +
                            "75\n0\n76\n1\n52\n0\n41\n1\n78\n1\n53\n45\n43\n0\n44\n0\n45\n-1\n46\n1\n79\n0\n";
  auto W = Load(Drawing(White));
  W->SetColorMode(2);
  auto WR = Paint(*W, 100, 100);
  auto WT = Of(WR, TCanvasCall::TextOut);
  ASSERT_EQ(WT.size(), 1u);
  EXPECT_EQ(WT[0].Font.Height, 1);
  EXPECT_EQ(WT[0].TextColor, clGray);
  auto WF = Of(WR, TCanvasCall::FillRegion);
  ASSERT_EQ(WF.size(), 1u);
  EXPECT_EQ(WF[0].Brush.Color, clGray);
  auto WP = Of(WR, TCanvasCall::PolyPolyline);
  ASSERT_EQ(WP.size(), 1u);
  EXPECT_EQ(WP[0].Pen.Color, clWhite);

  const std::string Blocks = Block(
      "TAG", std::string("0\nATTDEF\n8\n0\n10\n0\n20\n0\n40\n2\n1\ndefault\n2\nOWNER\n3\nwho\n70\n0\n") +
                 "0\nATTDEF\n8\n0\n10\n0\n20\n5\n40\n2\n1\nx\n2\nLOT\n3\nlot\n70\n0\n");
  const std::string Ins =
      "0\nINSERT\n8\n0\n66\n1\n2\nTAG\n10\n0\n20\n0\n0\nATTRIB\n8\n0\n10\n0\n20\n0\n40\n2\n1\n"
      "Ivanov\n2\nOWNER\n70\n0\n0\nSEQEND\n";
  auto A = Load(Drawing(Line(0, -5, 40, 20) + Ins, Blocks));
  auto AT = Of(Paint(*A, 200, 200), TCanvasCall::TextOut);
  ASSERT_EQ(AT.size(), 2u);
  EXPECT_EQ(AT[0].Text, "Ivanov");
  EXPECT_EQ(AT[1].Text, "LOT");
}

// Loading, saving, sharing and the clipboard.
TEST(DrawingGraphic, StreamsAssignAndClipboard) {
  const std::string Text = Drawing(Line(0, 0, 100, 40));
  auto G = Load(Text);
  TMemoryStream Out;
  G->SaveToStream(Out);
  EXPECT_EQ(std::string(static_cast<const char*>(Out.Memory()), Out.Size()), Text);

  // A second view of the same database.
  TvdDXFImage View;
  EXPECT_TRUE(View.Empty());
  View.Assign(*G);
  EXPECT_EQ(View.FConverter, G->FConverter);
  EXPECT_EQ(View.Width(), 126);
  View.Assign(View);
  EXPECT_EQ(G->FConverter->FRefCount, 2);

  // Into a bitmap of its natural size; an empty drawing clears the bitmap.
  TBitmap Bitmap;
  G->AssignTo(Bitmap);
  EXPECT_EQ(Bitmap.Width(), 126);
  EXPECT_EQ(Bitmap.Height(), 50);
  EXPECT_EQ(Bitmap.GetPixel(63, 25) & 0xFFFFFF, clBlack);
  TvdDXFImage Empty;
  TBitmap Target(20, 20);
  Empty.AssignTo(Target);
  EXPECT_TRUE(Target.Empty());

  // The clipboard: the text as plain text plus the marker; pasting loads it back.
  Clipboard().Assign(*G);
  EXPECT_TRUE(Clipboard().HasFormat(DXFClipboardFormat()));
  EXPECT_EQ(Clipboard().AsText(), Text);
  TvdDXFImage Pasted;
  Pasted.LoadFromClipboardFormat(DXFClipboardFormat(), Clipboard().GetAsHandle(DXFClipboardFormat()),
                                 nullptr);
  EXPECT_EQ(Pasted.Width(), 126);
  TvdDXFImage Other;
  EXPECT_THROW(Other.LoadFromClipboardFormat(DWGClipboardFormat(), nullptr, nullptr), EInvalidGraphic);
}

// Progress reports: the DXF load reports start, running and end; the DWG percentage rounds.
TEST(DrawingGraphic, Progress) {
  RegisterDrawingFormats();
  TvdDXFImage G;
  std::vector<std::pair<TProgressStage, int>> Seen;
  G.OnProgress = [&](TGraphic&, TProgressStage S, int P, bool, const TRect&, const std::string&) {
    Seen.emplace_back(S, P);
  };
  const std::string Text = Drawing(Line(0, 0, 1, 1));
  TMemoryStream S;
  S.WriteBuffer(Text.data(), Text.size());
  S.SetPosition(0);
  G.LoadFromStream(S);
  ASSERT_GE(Seen.size(), 2u);
  EXPECT_EQ(Seen.front().first, psStarting);
  EXPECT_EQ(Seen.back().first, psEnding);
  EXPECT_EQ(G.FMessage, "Load entities...");
  EXPECT_EQ(LoadingImage(), nullptr);

  TvdDWGImage D;
  int Percent = -1;
  D.OnProgress = [&](TGraphic&, TProgressStage, int P, bool, const TRect&, const std::string&) {
    Percent = P;
  };
  D.ReaderProgress(1, 10, 40);
  EXPECT_EQ(Percent, 25);
  EXPECT_EQ(D.FClipboardFormat, DWGClipboardFormat());
  EXPECT_NE(DWGClipboardFormat(), DXFClipboardFormat());
}

// A load that starts while another graphic is loading ends the earlier load early; the earlier
// graphic then shows the drawing loaded last.
TEST(DrawingGraphic, NestedLoadAdoptsTheLaterDrawing) {
  RegisterDrawingFormats();
  std::string First;
  for (int I = 0; I < 200; ++I) First += Line(0, I, 100, I);
  const std::string FirstText = Drawing(First), SecondText = Drawing(Line(0, 0, 40, 40));
  TvdDXFImage A, B;
  bool Started = false;
  A.OnProgress = [&](TGraphic&, TProgressStage S, int, bool, const TRect&, const std::string&) {
    if (S != psRunning || Started) return;
    Started = true;
    EXPECT_EQ(LoadingImage(), &A);
    TMemoryStream In;
    In.WriteBuffer(SecondText.data(), SecondText.size());
    In.SetPosition(0);
    B.LoadFromStream(In);
  };
  TMemoryStream In;
  In.WriteBuffer(FirstText.data(), FirstText.size());
  In.SetPosition(0);
  A.LoadFromStream(In);
  ASSERT_TRUE(Started);
  EXPECT_EQ(LoadingImage(), nullptr);
  EXPECT_EQ(A.FConverter, B.FConverter);
  EXPECT_EQ(A.Width(), B.Width());
  EXPECT_EQ(B.Width(), 50);
  EXPECT_EQ(Of(Paint(A), TCanvasCall::Polyline).size(), 1u);
}

// A database shared by graphics outlives the graphic that made it: drawing and loading through the
// survivor never call back into the graphic that is gone.
TEST(DrawingGraphic, SharedDatabaseOutlivesItsMaker) {
  auto Maker = Load(Drawing(Line(0, 0, 100, 40)));
  TvdDXFImage View;
  View.Assign(*Maker);
  Maker->Assign(View);  // the same database: nothing changes
  EXPECT_EQ(Maker->FConverter->FRefCount, 2);
  Maker.reset();
  EXPECT_EQ(View.FConverter->FRefCount, 1);
  EXPECT_EQ(Of(Paint(View), TCanvasCall::Polyline).size(), 1u);
  const std::string Text = Drawing(Line(0, 0, 10, 10) + Line(0, 10, 10, 0));
  TMemoryStream In;
  In.WriteBuffer(Text.data(), Text.size());
  In.SetPosition(0);
  View.LoadFromStream(In);
  EXPECT_EQ(Of(Paint(View), TCanvasCall::Polyline).size(), 2u);
}

// Circles, arcs and ellipses stay round at every size on the device: every chord's ends lie on the
// curve and its middle no more than half a pixel inside (plus the rounding to whole pixels), with
// few chords for a small curve and many for a large one; inside a scaled and turned reference too.
TEST(Painters, CurvesTakeTheirChordsFromTheirSizeOnTheDevice) {
  const std::string Circle = "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n10\n";
  const std::string Arc = "0\nARC\n8\n0\n10\n0\n20\n0\n40\n10\n50\n30\n51\n200\n";
  const std::string Ellipse =
      "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n40\n0.5\n41\n0\n42\n6.283185307\n";
  struct TCase {
    const char* Name;
    std::string Entities;
    double RX, RY;  // on the device, per pixel of the picture's side
  };
  const std::string Blocks = Block("C", Circle);
  const std::vector<TCase> Cases = {
      {"circle", Circle, 10, 10},
      {"arc", Arc, 10, 10},
      {"ellipse", Ellipse, 10, 5},
      {"circle in a reference scaled 2, turned 30", Insert("C", "41\n2\n42\n2\n50\n30\n"), 20, 20},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto G = Load(Drawing(K.Entities, Blocks));
    std::size_t Previous = 0;
    for (int Side : {40, 400, 4000}) {
      TRecordingCanvas C(Side, Side);
      G->Draw(C, Rect(0, 0, Side, Side));
      const auto Lines = Of(C.Records(), TCanvasCall::Polyline);
      ASSERT_EQ(Lines.size(), 1u);
      const std::vector<TPoint>& P = Lines[0].Points;
      EXPECT_GE(P.size(), Previous) << Side;
      Previous = P.size();
      // Device pixels per drawing unit: the picture fits the drawing's natural size into the side.
      const double Scale =
          std::min(double(Side) / G->Width(), double(Side) / G->Height()) * G->FPixelsPerUnit;
      for (std::size_t I = 1; I < P.size(); ++I) {
        const double Chord = std::hypot(P[I].X - P[I - 1].X, P[I].Y - P[I - 1].Y);
        const double R = std::max(K.RX, K.RY) * Scale;
        // A chord of length c on a circle of radius R is off it by R - sqrt(R² - c²/4).
        const double Off = R - std::sqrt(std::max(0.0, R * R - Chord * Chord / 4));
        EXPECT_LE(Off, 0.5 + 1.5) << Side << " chord " << I;  // plus the rounding of both ends
      }
    }
    EXPECT_GT(Previous, 60u);
  }
}

// The half-pixel rule against the true circle on the device, from a circle a pixel across to one
// thousands of pixels across, plain, seen from below and inside a scaled reference: every vertex lies
// on the circle and every chord's middle no more than half a pixel inside it (each within the
// rounding to whole pixels), and no more chords than a tenth over the fewest that the rule allows.
TEST(Painters, CircleChordsKeepWithinHalfAPixelAndNoMore) {
  const std::string Circle = "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n10\n";
  const std::string Below = "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n10\n210\n0\n220\n0\n230\n-1\n";
  struct TCase {
    const char* Name;
    std::string Entities;
    double Radius;  // in drawing units
  };
  const std::vector<TCase> Cases = {
      {"plain", Circle, 10},
      {"seen from below", Below, 10},
      {"in a reference scaled 3", Insert("C", "41\n3\n42\n3\n"), 30},
  };
  const double Rounding = std::sqrt(0.5);  // a point's distance from its nearest pixel
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto G = Load(Drawing(K.Entities, Block("C", Circle)));
    for (int Side : {3, 8, 30, 100, 1000, 8000, 30000}) {
      SCOPED_TRACE(Side);
      TRecordingCanvas C(Side, Side);
      G->Draw(C, Rect(0, 0, Side, Side));
      const auto Lines = Of(C.Records(), TCanvasCall::Polyline);
      ASSERT_EQ(Lines.size(), 1u);
      const std::vector<TPoint>& P = Lines[0].Points;
      // The view may scale its axes apart: on the device the circle is an ellipse with these axes.
      double CX, CY, AX, AY, BX, BY;
      G->DevicePoint(TPoint3F{0, 0, 0}, CX, CY);
      G->DevicePoint(TPoint3F{static_cast<float>(K.Radius), 0, 0}, AX, AY);
      G->DevicePoint(TPoint3F{0, static_cast<float>(K.Radius), 0}, BX, BY);
      const double A = std::abs(AX - CX), B = std::abs(BY - CY);
      ASSERT_NEAR(AY, CY, 1e-6);
      // Distance of (X, Y) from the ellipse, outside positive, to first order.
      const auto Off = [&](double X, double Y) {
        const double U = (X - CX) / A, V = (Y - CY) / B;
        const double Slope = 2 * std::hypot(U / A, V / B);
        return Slope > 0 ? (U * U + V * V - 1) / Slope : -std::min(A, B);
      };
      ASSERT_GE(P.size(), 2u);
      for (std::size_t I = 0; I < P.size(); ++I) {
        EXPECT_LE(std::abs(Off(P[I].X, P[I].Y)), Rounding) << "vertex " << I;
        if (I > 0) {
          EXPECT_GE(Off((P[I].X + P[I - 1].X) / 2.0, (P[I].Y + P[I - 1].Y) / 2.0), -0.5 - Rounding)
              << "chord " << I;
        }
      }
      const double R = std::max(A, B);
      const double Fewest = R > 0.5 ? std::ceil(std::numbers::pi / std::acos(1 - 0.5 / R)) : 4;
      EXPECT_LE(double(P.size() - 1), std::max(4.0, std::ceil(1.1 * Fewest))) << "radius " << R;
    }
  }
}

// An insert read before its block (ENTITIES before BLOCKS), also through a block that inserts a
// block defined after it, places its block like one read after it.
TEST(DrawingGraphic, InsertsReadBeforeTheirBlocks) {
  const std::string Blocks = Block("A", Insert("B", "", 5, 0)) + Block("B", Line(0, 0, 10, 0));
  const std::string Entities = Insert("A", "", 100, 0) + Insert("B", "", 0, 50);
  const std::string Late = "0\nSECTION\n2\nENTITIES\n" + Entities + "0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" +
                           Blocks + "0\nENDSEC\n0\nEOF\n";
  auto Early = Load(Drawing(Entities, Blocks));
  auto G = Load(Late);
  EXPECT_EQ(G->FLeft, Early->FLeft);
  EXPECT_EQ(G->FRight, Early->FRight);
  EXPECT_EQ(G->FBottom, Early->FBottom);
  EXPECT_EQ(G->FTop, Early->FTop);
  EXPECT_GT(G->FRight - G->FLeft, 100);
  auto L = Of(Paint(*G, 200, 100), TCanvasCall::Polyline);
  auto E = Of(Paint(*Early, 200, 100), TCanvasCall::Polyline);
  ASSERT_EQ(L.size(), 2u);
  ASSERT_EQ(E.size(), 2u);
  EXPECT_EQ(L[0].Points, E[0].Points);
  EXPECT_EQ(L[1].Points, E[1].Points);
}

// Colours through inserts, as ezdxf resolves them (its RenderContext on the same drawing): by
// layer written out (256) is the layer's colour; index 7 and layers of colour 7 are the foreground
// (black here), never the insert's colour; by block is the insert's colour; by layer on layer "0"
// is the colour of the insert's layer.
TEST(Painters, ColoursThroughInserts) {
  const std::string Layers =
      "0\nLAYER\n2\nRED\n62\n1\n70\n0\n0\nLAYER\n2\nGREEN\n62\n3\n70\n0\n"
      "0\nLAYER\n2\nWHITE\n62\n7\n70\n0\n";
  const auto On = [](const std::string& Layer, const std::string& Colour, double Y) {
    return "0\nLINE\n8\n" + Layer + "\n" + Colour + "10\n0\n20\n" + std::to_string(Y) + "\n11\n10\n21\n" +
           std::to_string(Y) + "\n";
  };
  const std::string Blocks = Block("B", On("0", "", 0) + On("0", "62\n0\n", 1) + On("WHITE", "", 2) +
                                            On("GREEN", "62\n7\n", 3) + On("GREEN", "62\n256\n", 4));
  const TColor Green = TvdDXFConverter::ACIColor(3), Red = TvdDXFConverter::ACIColor(1);
  struct Case {
    std::string Extra;
    TColor Want[5];
  } Cases[] = {
      {"", {Green, Green, clBlack, clBlack, Green}},
      {"62\n1\n", {Green, Red, clBlack, clBlack, Green}},
      {"62\n256\n", {Green, Green, clBlack, clBlack, Green}},
  };
  for (const Case& K : Cases) {
    auto G = Load(Drawing(Insert("B", K.Extra, 0, 0, "GREEN") + On("RED", "62\n256\n", -2), Blocks, Layers));
    auto L = Of(Paint(*G, 100, 100), TCanvasCall::Polyline);
    ASSERT_EQ(L.size(), 6u) << K.Extra;
    for (int I = 0; I < 5; ++I) EXPECT_EQ(L[I].Pen.Color, K.Want[I]) << K.Extra << " line " << I;
    EXPECT_EQ(L[5].Pen.Color, Red);
  }
}

// A justified text inside a turned or scaled insert lands where the same text placed in the
// drawing's own coordinates lands; an insert's attributes are drawn where their records put them,
// and a definition outside any block shows its tag.
TEST(Painters, TextsInInsertsAndAttributes) {
  TScopedTextMetrics Fixed(std::make_shared<TFixedTextMetrics>(8, 16));
  const std::string Frame = Line(-40, -40, 40, 40);
  const auto Text = [](double X, double Y, double H, double Rot, const std::string& S) {
    return "0\nTEXT\n8\n0\n10\n0\n20\n0\n11\n" + std::to_string(X) + "\n21\n" + std::to_string(Y) + "\n40\n" +
           std::to_string(H) + "\n50\n" + std::to_string(Rot) + "\n72\n1\n73\n2\n1\n" + S + "\n";
  };
  struct Case {
    std::string Extra;  // of the insert at (5, 5)
    std::string Same;   // the text as placed by it
  } Cases[] = {
      {"50\n90\n", Text(5, 15, 2, 120, "AB")},
      {"41\n2\n42\n2\n", Text(25, 5, 4, 30, "AB")},
      {"41\n2\n42\n2\n50\n180\n", Text(-15, 5, 4, 210, "AB")},
  };
  for (const Case& K : Cases) {
    auto G = Load(Drawing(Frame + Insert("T", K.Extra, 5, 5), Block("T", Text(10, 0, 2, 30, "AB"))));
    auto W = Load(Drawing(Frame + K.Same));
    auto A = Of(Paint(*G, 400, 400), TCanvasCall::TextOut);
    auto B = Of(Paint(*W, 400, 400), TCanvasCall::TextOut);
    ASSERT_EQ(A.size(), 1u);
    ASSERT_EQ(B.size(), 1u);
    EXPECT_NEAR(A[0].Rect.Left, B[0].Rect.Left, 1) << K.Extra;
    EXPECT_NEAR(A[0].Rect.Top, B[0].Rect.Top, 1) << K.Extra;
    EXPECT_EQ(A[0].Font.Escapement, B[0].Font.Escapement) << K.Extra;
    EXPECT_EQ(A[0].Font.Height, B[0].Font.Height) << K.Extra;
  }

  // The attribute's own record (centred at (20, 5), turned 90) is drawn; the definition it answers
  // is not; an unanswered definition shows its tag.
  const std::string Defs = Block("D",
                                 "0\nATTDEF\n8\n0\n10\n0\n20\n0\n40\n2\n1\nx\n2\nNO\n70\n0\n"
                                 "0\nATTDEF\n8\n0\n10\n0\n20\n5\n40\n2\n1\ny\n2\nFREE\n70\n0\n");
  const std::string Ins =
      "0\nINSERT\n8\n0\n66\n1\n2\nD\n10\n0\n20\n0\n50\n45\n"
      "0\nATTRIB\n8\n0\n10\n0\n20\n0\n11\n20\n21\n5\n40\n2\n50\n90\n72\n1\n74\n2\n1\n"
      "12\n2\nNO\n70\n0\n0\nSEQEND\n";
  auto G = Load(Drawing(Frame + Ins, Defs));
  auto W = Load(
      Drawing(Frame + "0\nTEXT\n8\n0\n10\n0\n20\n0\n11\n20\n21\n5\n40\n2\n50\n90\n72\n1\n73\n2\n1\n12\n"));
  auto A = Of(Paint(*G, 400, 400), TCanvasCall::TextOut);
  auto B = Of(Paint(*W, 400, 400), TCanvasCall::TextOut);
  ASSERT_EQ(A.size(), 2u);
  ASSERT_EQ(B.size(), 1u);
  EXPECT_EQ(A[0].Text, "12");
  EXPECT_EQ(A[0].Rect.Left, B[0].Rect.Left);
  EXPECT_EQ(A[0].Rect.Top, B[0].Rect.Top);
  EXPECT_EQ(A[0].Font.Escapement, 900);
  EXPECT_EQ(A[1].Text, "FREE");

  auto Lone = Load(Drawing(Frame + "0\nATTDEF\n8\n0\n10\n0\n20\n0\n40\n2\n1\nvalue\n2\nTAG\n70\n0\n"));
  auto L = Of(Paint(*Lone, 200, 200), TCanvasCall::TextOut);
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(L[0].Text, "TAG");
}

// Texts of newer files are UTF-8; older ones follow the code page their header names, and the
// codes of special characters draw those characters.
TEST(Painters, TextCodePages) {
  TScopedTextMetrics Fixed(std::make_shared<TFixedTextMetrics>(8, 16));
  const auto File = [](const std::string& Header, const std::string& Text) {
    return "0\nSECTION\n2\nHEADER\n" + Header + "0\nENDSEC\n" +
           Drawing(Line(0, 0, 100, 0) + "0\nTEXT\n8\n0\n10\n10\n20\n10\n40\n10\n1\n" + Text + "\n");
  };
  struct Case {
    std::string Header, Text, Utf8;
  } Cases[] = {
      {"9\n$ACADVER\n1\nAC1032\n9\n$DWGCODEPAGE\n3\nANSI_1252\n", "caf\xC3\xA9 \xE2\x88\x85",
       "caf\xC3\xA9 \xE2\x88\x85"},
      {"9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_1252\n", "caf\xE9", "caf\xC3\xA9"},
      {"9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_1251\n", "\xCC\xE8\xF0", "\xD0\x9C\xD0\xB8\xD1\x80"},
      {"9\n$ACADVER\n1\nAC1012\n9\n$DWGCODEPAGE\n3\ndos866\n", "\x8C\xA8\xE0", "\xD0\x9C\xD0\xB8\xD1\x80"},
      {"9\n$ACADVER\n1\nAC1015\n", "\xCC\xE8\xF0", "\xD0\x9C\xD0\xB8\xD1\x80"},  // no page: 1251
      {"", "%%C20 %%d %%P \\U+00e9",
       "\xE2\x88\x85"
       "20 \xC2\xB0 \xC2\xB1 \xC3\xA9"},
  };
  for (const Case& K : Cases) {
    auto G = Load(File(K.Header, K.Text));
    auto T = Of(Paint(*G, 125, 69), TCanvasCall::TextOut);
    ASSERT_EQ(T.size(), 1u) << K.Header;
    EXPECT_EQ(T[0].Text, K.Utf8) << K.Header;
  }
}

namespace {

// A canvas that, at its Nth polyline, lets another drawing run to its end inside the one going on:
// a repaint of the screen while a print is under way.
class TInterruptedCanvas : public TRecordingCanvas {
 public:
  TInterruptedCanvas(std::size_t At, std::function<void()> Other) : FAt(At), FOther(std::move(Other)) {}

 protected:
  void DoPolyline(std::span<const TPoint> Points) override {
    TRecordingCanvas::DoPolyline(Points);
    if (FSeen++ == FAt && FOther) FOther();
  }

 private:
  std::size_t FAt;
  std::size_t FSeen = 0;
  std::function<void()> FOther;
};

}  // namespace

// One database drawn into two canvases, the second drawing running inside the first at every point
// of it (inside turned, scaled and nested references, arrays, wide lines and texts), by a second
// graphic sharing the database or by the same graphic: each picture is exactly the one drawn alone.
TEST(DrawingGraphic, DrawingsInsideDrawingsLeaveEachOtherAlone) {
  const std::string Blocks =
      Block("INNER", Line(0, 0, 2, 1, "370\n50\n") + "0\nCIRCLE\n8\n0\n10\n1\n20\n1\n40\n0.5\n" +
                         "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n0.4\n50\n15\n1\nT\n") +
      Block("OUTER", Line(0, 0, 1, 3) + Insert("INNER", "41\n2\n42\n2\n50\n30\n", 1, 1) +
                         Insert("INNER", "70\n3\n71\n2\n44\n3\n45\n2\n", 4, 0));
  const std::string Text =
      Drawing(Insert("OUTER", "50\n20\n", 0, 0) + Insert("OUTER", "41\n0.5\n42\n0.5\n", 20, 5) +
                  Line(-5, -5, 30, 20, "370\n100\n") + "0\nTEXT\n8\n0\n10\n3\n20\n3\n40\n1\n1\nTOP\n",
              Blocks);
  auto First = Load(Text);
  // Drawing leaves the texts' fonts as read.
  const auto FontOf = [&] {
    TLogFont F;
    for (int I = 0; I < First->Converter()->SectionCount(2); ++I)
      if (auto* T = EntityAs<TvdDXFText>(First->Converter()->EntityAt(I))) T->FFont->GetLogFont(F);
    return F;
  };
  const TLogFont Before = FontOf();
  TvdDXFImage Second;
  Second.Assign(*First);
  const TRect Big = Rect(0, 0, 800, 600), Small = Rect(0, 0, 300, 200);
  TRecordingCanvas BigAlone, SmallAlone;
  First->Draw(BigAlone, Big);
  Second.Draw(SmallAlone, Small);
  const std::string BigPicture = BigAlone.Dump(), SmallPicture = SmallAlone.Dump();
  const std::size_t Polylines = BigAlone.Count(TCanvasCall::Polyline);
  ASSERT_GT(Polylines, 10u);
  for (TvdDXFImage* Inner : {&Second, First.get()})
    for (std::size_t At = 0; At < Polylines; ++At) {
      TRecordingCanvas SmallCanvas;
      TInterruptedCanvas BigCanvas(At, [&] { Inner->Draw(SmallCanvas, Small); });
      First->Draw(BigCanvas, Big);
      ASSERT_EQ(BigCanvas.Dump(), BigPicture) << "interrupted at polyline " << At;
      ASSERT_EQ(SmallCanvas.Dump(), SmallPicture) << "drawn at polyline " << At;
    }
  EXPECT_TRUE(FontOf() == Before);
}

// Construction lines, point symbols, leaders, multilines, meshes, multileaders and tables: what
// they lay out and draw, on a fixture of our own, hand-made drawings and third-party files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RenderTesting.h"
#include "database/Insert.h"
#include "database/VDLines.h"
#include "entities/Composite.h"
#include "entities/Lines.h"
#include "entities/MText.h"
#include "entities/XLines.h"
#include "platform/RecordingCanvas.h"
#include "platform/Region.h"
#include "platform/Stream.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "support/TestData.h"

namespace {

using rendertesting::LoadText;
using rendertesting::Of;

// A drawing of a frame line (0, 0)-(100, 50), the header values and the entities given as code lines.
std::string Drawing(const std::string& Header, const std::string& Entities, const std::string& Blocks = "") {
  return "0\nSECTION\n2\nHEADER\n" + Header + "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" +
         "0\nLAYER\n2\n0\n62\n7\n70\n0\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + Blocks +
         "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n100\n21\n50\n" + Entities +
         "0\nENDSEC\n0\nEOF\n";
}

std::vector<TCanvasRecord> Paint(TvdDXFImage& G, int W, int H, const TRect* Clip = nullptr) {
  TRecordingCanvas C(1024, 768);
  if (Clip) C.SelectClipRegion(TRegion::FromRect(*Clip));
  G.Draw(C, Rect(0, 0, W, H));
  return C.Records();
}

// Polylines and the polylines of poly-polylines, in drawing order.
std::vector<TCanvasRecord> Strokes(const std::vector<TCanvasRecord>& R) {
  std::vector<TCanvasRecord> Out;
  for (const auto& X : R) {
    if (X.Kind == TCanvasCall::Polyline) Out.push_back(X);
    if (X.Kind != TCanvasCall::PolyPolyline) continue;
    std::size_t At = 0;
    for (const int N : X.Counts) {
      TCanvasRecord One;
      One.Points.assign(X.Points.begin() + At, X.Points.begin() + At + N);
      At += N;
      Out.push_back(One);
    }
  }
  return Out;
}

// The top-level entities whose record name is Name, in file order.
template <class T>
std::vector<T*> Entities(TvdDXFConverter& C, const std::string& Name) {
  std::vector<T*> Out;
  for (int I = 0; I < C.SectionCount(2); ++I) {
    TvdDXFEntity* E = C.EntityAt(I);
    const std::string N = E->GetName();
    if (N.substr(0, N.find(' ')) == Name)
      if (T* X = EntityAs<T>(E)) Out.push_back(X);
  }
  return Out;
}

// The pieces of a composite of class T.
template <class T>
std::vector<T*> Pieces(TvdDXFComposite& C) {
  std::vector<T*> Out;
  for (int I = 0; I < C.PieceCount(); ++I)
    if (&C.FPrivateBlock->GetEntity(I)->ClassType() == &T::Class())
      Out.push_back(static_cast<T*>(C.FPrivateBlock->GetEntity(I)));
  return Out;
}

double Dist(const TPoint3F& A, const TPoint3F& B) {
  return std::hypot(double(A.X) - B.X, double(A.Y) - B.Y);
}

TBox3F BoxOf(TvdDXFEntity& E) {
  TBox3F B = EmptyBox3F;
  E.GetBox(B);
  return B;
}

}  // namespace

// The fixture: every new kind lays out the pieces its codes ask for, and the construction lines
// leave the extents to the frame.
TEST(Annotations, FixtureEntitiesLayOutTheirPieces) {
  auto G = LoadText(testdata::ReadFile(testdata::Fixture("dxf/annotations.dxf")));
  TvdDXFConverter& C = *G->Converter();
  // The frame (0, 0)-(100, 60) with its margins of an eighth: the ray runs to the right without
  // end, the construction line up and down.
  EXPECT_DOUBLE_EQ(G->FLeft, -12.5);
  EXPECT_DOUBLE_EQ(G->FRight, 112.5);
  EXPECT_DOUBLE_EQ(G->FBottom, -7.5);
  EXPECT_DOUBLE_EQ(G->FTop, 67.5);
  EXPECT_EQ(C.PointMode(), 34);
  EXPECT_EQ(C.PointSize(), 2.0);

  const auto Leaders = Entities<TvdDXFLeader>(C, "LEADER");
  ASSERT_EQ(Leaders.size(), 2u);
  struct LeaderCase {
    std::size_t Lines;  // at least
    double Arrow;       // the style's 1 x 3, the header's 0.25 x 2
  };
  const LeaderCase LeaderCases[] = {{2, 3.0}, {20, 0.5}};
  for (std::size_t I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    const auto Lines = Pieces<TvdDXFLine>(*Leaders[I]);
    const auto Arrows = Pieces<TvdDXFSolid>(*Leaders[I]);
    EXPECT_GE(Lines.size(), LeaderCases[I].Lines);
    ASSERT_EQ(Arrows.size(), 1u);
    const TvdDXFSolid& A = *Arrows[0];
    EXPECT_EQ(Dist(A.FPoint1, Leaders[I]->FVertices[0]), 0);
    const TPoint3F Back =
        MakePoint3F((A.FPoint2.X + A.FPoint3.X) / 2.0, (A.FPoint2.Y + A.FPoint3.Y) / 2.0, 0.0);
    EXPECT_NEAR(Dist(A.FPoint1, Back), LeaderCases[I].Arrow, 1e-4);
    EXPECT_NEAR(Dist(A.FPoint2, A.FPoint3), LeaderCases[I].Arrow / 3, 1e-4);
  }
  // The curve passes through the middle vertex.
  bool Through = false;
  for (const TvdDXFLine* L : Pieces<TvdDXFLine>(*Leaders[1]))
    Through = Through || Dist(L->FPoint1, {70, 20, 0}) < 1e-4;
  EXPECT_TRUE(Through);
  // The first leader's lines take its layer's pattern.
  EXPECT_FALSE(Pieces<TvdDXFLine>(*Leaders[0])[0]->FLines->IsSolid());

  // Multiline: two closed lines of four sides, the style's colours and patterns, a miter at each
  // corner of the closed line.
  const auto MLines = Entities<TvdDXFMLine>(C, "MLINE");
  ASSERT_EQ(MLines.size(), 1u);
  TBox3F MBox = BoxOf(*MLines[0]);
  const auto MPieces = Pieces<TvdDXFLine>(*MLines[0]);
  ASSERT_EQ(MPieces.size(), 12u);
  EXPECT_NEAR(MBox.Left(), 19, 1e-4);
  EXPECT_NEAR(MBox.Right(), 31, 1e-4);
  EXPECT_NEAR(MBox.Bottom(), 39, 1e-4);
  EXPECT_NEAR(MBox.Top(), 51, 1e-4);
  EXPECT_EQ(MPieces[0]->FPen->Color, TvdDXFConverter::ACIColor(1));
  EXPECT_EQ(MPieces[4]->FPen->Color, TvdDXFConverter::ACIColor(5));
  EXPECT_TRUE(MPieces[0]->FLines->IsSolid());
  EXPECT_FALSE(MPieces[4]->FLines->IsSolid());
  EXPECT_NEAR(Dist(MPieces[0]->FPoint1, {19, 39, 0}), 0, 1e-4);
  EXPECT_NEAR(Dist(MPieces[4]->FPoint1, {21, 41, 0}), 0, 1e-4);

  // Mesh: two quadrilaterals sharing an edge have seven edges.
  const auto Meshes = Entities<TvdDXFMesh>(C, "MESH");
  ASSERT_EQ(Meshes.size(), 1u);
  EXPECT_EQ(Pieces<TvdDXFLine>(*Meshes[0]).size(), 7u);

  // Multileader: the landing, the leader line with its arrow, the text at its place.
  const auto MLeaders = Entities<TvdDXFMLeader>(C, "MULTILEADER");
  ASSERT_EQ(MLeaders.size(), 2u);
  const auto MLLines = Pieces<TvdDXFLine>(*MLeaders[0]);
  ASSERT_EQ(MLLines.size(), 2u);
  EXPECT_NEAR(Dist(MLLines[0]->FPoint2, {85, 45, 0}), 0, 1e-4);
  EXPECT_NEAR(Dist(MLLines[1]->FPoint1, {75, 35, 0}), 0, 1e-4);
  const auto MLArrows = Pieces<TvdDXFSolid>(*MLeaders[0]);
  ASSERT_EQ(MLArrows.size(), 1u);
  EXPECT_NEAR(Dist(MLArrows[0]->FPoint2, MLArrows[0]->FPoint3), 0.5, 1e-4);
  const auto Texts = Pieces<TvdDXFMText>(*MLeaders[0]);
  ASSERT_EQ(Texts.size(), 1u);
  EXPECT_EQ(Texts[0]->FText, "NOTE");
  EXPECT_EQ(Texts[0]->FHeight, 2.0f);

  // The second one's block content: FLAG's line (0, 0)-(2, 1) at (90, 5), scaled 2, turned a quarter.
  const auto Refs = Pieces<TvdDXFInsert>(*MLeaders[1]);
  ASSERT_EQ(Refs.size(), 1u);
  ASSERT_NE(Refs[0]->FBlock, nullptr);
  EXPECT_EQ(Refs[0]->FBlock->FName, "FLAG");
  const TBox3F FlagBox = BoxOf(*Refs[0]);
  EXPECT_NEAR(FlagBox.Left(), 88, 1e-4);
  EXPECT_NEAR(FlagBox.Right(), 90, 1e-4);
  EXPECT_NEAR(FlagBox.Bottom(), 5, 1e-4);
  EXPECT_NEAR(FlagBox.Top(), 9, 1e-4);

  // Table: its block placed at (5, 25) and turned by 90 degrees; the cell codes 40 and 41 are no scales.
  const auto Tables = Entities<TvdDXFAcadTable>(C, "ACAD_TABLE");
  ASSERT_EQ(Tables.size(), 1u);
  const TBox3F TBox = BoxOf(*Tables[0]);
  EXPECT_NEAR(TBox.Left(), 5, 1e-4);
  EXPECT_NEAR(TBox.Right(), 11, 1e-4);
  EXPECT_NEAR(TBox.Bottom(), 25, 1e-4);
  EXPECT_NEAR(TBox.Top(), 45, 1e-4);
}

// Points: one pixel by default; the symbols of the point mode, sized in drawing units, as a share
// of the height shown, or five percent of it; the definition points of a dimension stay dots.
TEST(Annotations, PointSymbolsFollowModeAndSize) {
  struct Case {
    const char* Name;
    int Mode;
    double Size;
    std::size_t Pixels, Polylines, Ellipses;
    int Half;  // half the symbol's size in pixels
  };
  // The frame 100 x 50 drawn into 200 x 100 pixels (with margins: 1.6 pixels a unit).
  const Case Cases[] = {
      {"dot", 0, 0, 1, 1, 0, 0},
      {"nothing", 1, 5, 0, 1, 0, 0},
      {"cross, 10 units", 2, 10, 0, 3, 0, 8},
      {"x, 5% of 100 pixels", 3, 0, 0, 3, 0, 3},
      {"tick, 20% of 100 pixels", 4, -20, 0, 2, 0, 10},
      {"circle and cross", 34, 10, 0, 3, 1, 8},
      {"square and nothing", 65, 10, 0, 2, 0, 8},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    const std::string Header =
        "9\n$PDMODE\n70\n" + std::to_string(K.Mode) + "\n9\n$PDSIZE\n40\n" + std::to_string(K.Size) + "\n";
    auto G = LoadText(Drawing(Header, "0\nPOINT\n8\n0\n10\n50\n20\n25\n"));
    const auto R = Paint(*G, 200, 100);
    EXPECT_EQ(Of(R, TCanvasCall::Pixel).size(), K.Pixels);
    const auto Lines = Of(R, TCanvasCall::Polyline);
    ASSERT_EQ(Lines.size(), K.Polylines);  // the frame and the symbol's strokes
    EXPECT_EQ(Of(R, TCanvasCall::Ellipse).size(), K.Ellipses);
    const TPoint P = G->GetPoint(TPoint3F{50, 25, 0});
    for (std::size_t I = 1; I < Lines.size(); ++I)
      for (const TPoint& Q : Lines[I].Points) {
        EXPECT_LE(std::max(std::abs(Q.X - P.X), std::abs(Q.Y - P.Y)), K.Half);
        EXPECT_NEAR(std::max(std::abs(Q.X - P.X), std::abs(Q.Y - P.Y)), K.Half, K.Mode == 4 ? K.Half : 1);
      }
  }
  // A dimension's block point is a dot in any mode.
  auto G = LoadText(
      Drawing("9\n$PDMODE\n70\n35\n9\n$PDSIZE\n40\n10\n", "0\nDIMENSION\n8\n0\n2\n*D1\n",
              "0\nBLOCK\n8\n0\n2\n*D1\n70\n1\n10\n0\n20\n0\n0\nPOINT\n8\n0\n10\n50\n20\n25\n0\nENDBLK\n"));
  const auto R = Paint(*G, 200, 100);
  EXPECT_EQ(Of(R, TCanvasCall::Pixel).size(), 1u);
  EXPECT_EQ(Of(R, TCanvasCall::Ellipse).size(), 0u);
}

// Construction lines run to the edge of what the device shows, a ray from its point only; they
// take no part in the extents, and outside the clip they draw nothing.
TEST(Annotations, ConstructionLinesReachTheEdgesOfTheView) {
  const std::string Lines =
      "0\nXLINE\n8\n0\n10\n50\n20\n25\n11\n1\n21\n1\n"
      "0\nRAY\n8\n0\n10\n50\n20\n25\n11\n-2\n21\n0\n";
  auto G = LoadText(Drawing("", Lines));
  EXPECT_DOUBLE_EQ(G->FLeft, -12.5);
  EXPECT_DOUBLE_EQ(G->FRight, 112.5);
  EXPECT_DOUBLE_EQ(G->FTop, 56.25);
  const auto R = Strokes(Paint(*G, 400, 200));
  ASSERT_EQ(R.size(), 3u);
  const TPoint P = G->GetPoint(TPoint3F{50, 25, 0});
  // The construction line through the point at 45 degrees, from the bottom edge to the top edge.
  const auto& X = R[1].Points;
  ASSERT_EQ(X.size(), 2u);
  for (const TPoint& Q : X) {
    EXPECT_NEAR(std::abs(Q.X - P.X), std::abs(Q.Y - P.Y), 2);
    EXPECT_TRUE(Q.Y <= 1 || Q.Y >= 199) << Q.Y;
  }
  // The ray from its point to the left edge.
  const auto& Y = R[2].Points;
  ASSERT_EQ(Y.size(), 2u);
  EXPECT_NEAR(Y[0].X, P.X, 1);
  EXPECT_EQ(Y[0].Y, P.Y);
  EXPECT_LE(Y[1].X, 0);
  EXPECT_EQ(Y[1].Y, P.Y);
  // A drawing of construction lines alone is framed by their points.
  auto Only = LoadText("0\nSECTION\n2\nENTITIES\n" + Lines +
                       "0\nRAY\n8\n0\n10\n70\n20\n45\n11\n1\n21\n0\n0\nENDSEC\n0\nEOF\n");
  EXPECT_DOUBLE_EQ(Only->FLeft, 50 - 20.0 / 8);
  EXPECT_DOUBLE_EQ(Only->FRight, 70 + 20.0 / 8);
  EXPECT_DOUBLE_EQ(Only->FBottom, 25 - 20.0 / 8);
  EXPECT_DOUBLE_EQ(Only->FTop, 45 + 20.0 / 8);
  // Clipped to the top right quarter: the construction line crosses it, the ray does not.
  const TRect Clip = Rect(200, 0, 400, 90);
  const auto Clipped = Strokes(Paint(*G, 400, 200, &Clip));
  ASSERT_EQ(Clipped.size(), 2u);
  for (const TPoint& Q : Clipped[1].Points) {
    EXPECT_GE(Q.X, 199);
    EXPECT_LE(Q.Y, 91);
  }
}

// The DWG file and its DXF twin read the same multilines, leader, construction lines and point
// mode; the multilines and meshes of the DXF file have the boxes the independent reader (ezdxf
// 0.18.1, bbox.extents) found for them.
TEST(Annotations, CorpusTwinsAndIndependentBoxes) {
  REQUIRE_CORPUS();
  const std::string Dir = testdata::CorpusDir();
  auto X = LoadText(testdata::ReadFile(Dir + "/dxf/acadsharp-sample_AC1015_ascii.dxf"));
  auto D = LoadText<TvdDWGImage>(testdata::ReadFile(Dir + "/dwg/acadsharp-sample_AC1015.dwg"));
  TvdDXFConverter& CX = *X->Converter();
  TvdDXFConverter& CD = *D->Converter();
  EXPECT_EQ(CX.PointMode(), 34);
  EXPECT_EQ(CD.PointMode(), 34);
  EXPECT_DOUBLE_EQ(CX.PointSize(), 0.1);
  EXPECT_DOUBLE_EQ(CD.PointSize(), 0.1);
  const auto Same = [](TvdDXFEntity& A, TvdDXFEntity& B) {
    const TBox3F BA = BoxOf(A), BB = BoxOf(B);
    EXPECT_NEAR(BA.Left(), BB.Left(), 1e-3);
    EXPECT_NEAR(BA.Right(), BB.Right(), 1e-3);
    EXPECT_NEAR(BA.Bottom(), BB.Bottom(), 1e-3);
    EXPECT_NEAR(BA.Top(), BB.Top(), 1e-3);
  };
  const auto MX = Entities<TvdDXFMLine>(CX, "MLINE"), MD = Entities<TvdDXFMLine>(CD, "MLINE");
  ASSERT_EQ(MX.size(), 3u);
  ASSERT_EQ(MD.size(), 3u);
  for (std::size_t I = 0; I < 3; ++I) {
    Same(*MX[I], *MD[I]);
    // The same lines in the same colours, from the style object of each form.
    const auto PX = Pieces<TvdDXFLine>(*MX[I]), PD = Pieces<TvdDXFLine>(*MD[I]);
    ASSERT_EQ(PX.size(), PD.size());
    for (std::size_t K = 0; K < PX.size(); ++K)
      EXPECT_EQ(PX[K]->FPen->Color, PD[K]->FPen->Color) << I << " " << K;
  }
  const auto LX = Entities<TvdDXFLeader>(CX, "LEADER"), LD = Entities<TvdDXFLeader>(CD, "LEADER");
  ASSERT_EQ(LX.size(), 1u);
  ASSERT_EQ(LD.size(), 1u);
  // The DXF record holds the hook line's end as its last vertex; the DWG record a flag and the
  // direction, and its hook is drawn from them.
  // The DXF record holds the hook line's turn among its vertices; the DWG record only its end
  // (the hook is not made up from the dimension style, which the DWG reader does not read).
  const auto& VX = LX[0]->FVertices;
  const auto& VD = LD[0]->FVertices;
  ASSERT_EQ(VX.size(), 4u);
  ASSERT_EQ(VD.size(), 3u);
  for (const auto& [I, J] : {std::pair{0, 0}, {1, 1}, {3, 2}}) EXPECT_NEAR(Dist(VX[I], VD[J]), 0, 1e-3) << I;
  // The arrow: of the dimension style in both (ISO-25, 2.5 long).
  const auto ArrowX = Pieces<TvdDXFSolid>(*LX[0]), ArrowD = Pieces<TvdDXFSolid>(*LD[0]);
  ASSERT_EQ(ArrowX.size(), 1u);
  ASSERT_EQ(ArrowD.size(), 1u);
  EXPECT_NEAR(Dist(ArrowX[0]->FPoint2, ArrowX[0]->FPoint3), 2.5 / 3, 1e-4);
  EXPECT_NEAR(Dist(ArrowD[0]->FPoint2, ArrowD[0]->FPoint3), 2.5 / 3, 1e-4);
  for (const char* Name : {"RAY", "XLINE"}) {
    const auto A = Entities<TvdDXFXLine>(CX, Name), B = Entities<TvdDXFXLine>(CD, Name);
    ASSERT_EQ(A.size(), 1u);
    ASSERT_EQ(B.size(), 1u);
    EXPECT_NEAR(Dist(A[0]->FPoint1, B[0]->FPoint1), 0, 1e-3);
    EXPECT_NEAR(Dist(A[0]->FDirection, B[0]->FDirection), 0, 1e-6);
  }

  // An arc dimension draws its block in both forms.
  auto AX = LoadText(testdata::ReadFile(Dir + "/dxf/libredwg-example_2000.dxf"));
  auto AD = LoadText<TvdDWGImage>(testdata::ReadFile(Dir + "/dwg/libredwg-example_2000.dwg"));
  const auto ArcX = Entities<TvdDXFArcDimension>(*AX->Converter(), "ARC_DIMENSION");
  const auto ArcD = Entities<TvdDXFArcDimension>(*AD->Converter(), "ARC_DIMENSION");
  ASSERT_EQ(ArcX.size(), 1u);
  ASSERT_EQ(ArcD.size(), 1u);
  ASSERT_TRUE(ArcD[0]->FBlock && ArcD[0]->FBlock->Count() > 0);
  EXPECT_TRUE(IsValidBox(BoxOf(*ArcD[0])));
  Same(*ArcX[0], *ArcD[0]);

  struct Box {
    const char* Name;
    std::size_t Index;
    double L, B, R, T;
  };
  const Box Independent[] = {
      {"MLINE", 0, 132.9, 1.0, 142.9, 26.7},  {"MLINE", 1, 132.5, 37.5, 134.7, 46.1},
      {"MLINE", 2, 132.5, 41.0, 141.1, 42.6}, {"MESH", 0, 86.3, -0.2, 96.5, 10.0},
      {"MESH", 1, 85.8, 11.7, 97.0, 22.9},
  };
  for (const Box& K : Independent) {
    SCOPED_TRACE(std::string(K.Name) + " " + std::to_string(K.Index));
    const auto List = Entities<TvdDXFComposite>(CX, K.Name);
    ASSERT_GT(List.size(), K.Index);
    const TBox3F B = BoxOf(*List[K.Index]);
    EXPECT_NEAR(B.Left(), K.L, 0.06);
    EXPECT_NEAR(B.Bottom(), K.B, 0.06);
    EXPECT_NEAR(B.Right(), K.R, 0.06);
    EXPECT_NEAR(B.Top(), K.T, 0.06);
  }
}

// Damaged records load and draw: counts that promise more than follows, indexes outside the
// vertices, lists before their owners, unbalanced groups, no direction, huge sizes.
TEST(Annotations, DamagedRecordsStayBounded) {
  const std::string Huge = "2147483647";
  const char* const Records[] = {
      // a face count past the list, a negative one, indexes outside the vertices
      "0\nMESH\n8\n0\n92\n2\n10\n0\n20\n0\n10\n1\n20\n1\n93\n3\n90\n2147483647\n90\n0\n90\n1\n",
      "0\nMESH\n8\n0\n10\n0\n20\n0\n93\n4\n90\n-3\n90\n3\n90\n0\n90\n9\n90\n-1\n",
      "0\nMESH\n8\n0\n10\n0\n20\n0\n10\n1\n20\n0\n93\n4\n90\n3\n90\n0\n90\n1\n90\n2147483647\n",
      // parameters promised and not given, more given than promised, a miter before any vertex
      ("0\nMLINE\n8\n0\n2\nNONE\n72\n2147483647\n73\n2147483647\n13\n1\n74\n2147483647\n41\n1\n11\n0\n21\n0\n"
       "13\n0\n23\n1\n74\n1\n41\n1\n41\n2\n41\n3\n11\n5\n21\n0\n"),
      // an empty multiline, a leader without vertices and with a huge count
      "0\nMLINE\n8\n0\n",
      "0\nLEADER\n8\n0\n76\n2147483647\n1070\n41\n1040\n1e300\n",
      "0\nLEADER\n8\n0\n10\n5\n20\n5\n10\n5\n20\n5\n",
      // a leader line before its leader, groups closed that were never opened, and never closed
      "0\nMULTILEADER\n8\n0\n304\nLEADER_LINE{\n10\n1\n20\n1\n305\n}\n303\n}\n301\n}\n302\nLEADER{\n10\n1\n",
      "0\nMULTILEADER\n8\n0\n300\nCONTEXT_DATA{\n302\nLEADER{\n304\nLEADER_LINE{\n10\n1\n20\n1\n41\n1e300\n",
      // a table whose block does not exist, rays without a direction
      "0\nACAD_TABLE\n8\n0\n2\n*T404\n10\n1\n20\n1\n",
      "0\nRAY\n8\n0\n10\n1\n20\n1\n11\n0\n21\n0\n",
      "0\nXLINE\n8\n0\n10\n1e30\n20\n-1e30\n11\n1e-30\n21\n1e30\n",
  };
  for (const char* R : Records) {
    SCOPED_TRACE(R);
    std::unique_ptr<TvdDXFImage> G;
    ASSERT_NO_THROW(G = LoadText(Drawing("9\n$PDMODE\n70\n" + Huge + "\n9\n$PDSIZE\n40\n-1e300\n", R)));
    // The frame still decides the extents.
    EXPECT_DOUBLE_EQ(G->FLeft, -12.5);
    EXPECT_DOUBLE_EQ(G->FRight, 112.5);
    EXPECT_NO_THROW(Paint(*G, 200, 100));
  }
}

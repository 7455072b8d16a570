// The plot reader on small hand-made command streams.
#include "hpgl/HPGL2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "entities/Circles.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/Polylines.h"
#include "entities/Register.h"
#include "entities/Text.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

TvdConverterPtr NewDatabase() {
  RegisterEntityClasses();
  return TvdConverterPtr(TvdDXFConverter::NewConverter<TvdHPGLConverter>());
}

// A reader over Bytes that has run to the end, kept so that its state can be looked at.
struct Plot {
  explicit Plot(const std::string& Bytes) : Database(NewDatabase()) {
    if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), Bytes.size());
    Stream.SetPosition(0);
    Reader = std::make_unique<TvdHPGLReader>(*Database, Stream);
    Reader->ReadPlot();
  }
  TvdDXFTable& Entities() const { return *Database->FEntitiesSection; }
  int Count() const { return Entities().Count(); }
  template <class T>
  T* At(int I) const {
    return dynamic_cast<T*>(Entities().GetEntity(I));
  }

  TvdConverterPtr Database;
  TMemoryStream Stream;
  std::unique_ptr<TvdHPGLReader> Reader;
};

std::vector<TPoint3F> Vertices(const TvdDXFPolyline& P) {
  std::vector<TPoint3F> Out;
  for (int I = 0; I < P.Count(); ++I) Out.push_back(P.Vertex(I)->FPoint);
  return Out;
}

std::vector<TPoint3F> Pts(std::initializer_list<std::pair<float, float>> L) {
  std::vector<TPoint3F> Out;
  for (auto [X, Y] : L) Out.push_back(TPoint3F{X, Y, 0});
  return Out;
}

// Just the parameter step, on Text as the rest of a command.
std::vector<float> Parameters(const std::string& Text) {
  auto Database = NewDatabase();
  TMemoryStream Stream;
  TvdHPGLReader Reader(*Database, Stream);
  Reader.FData = Text;
  Reader.ReadParameters();
  return Reader.FParams;
}

// The entities of class T, in drawing order.
template <class T>
std::vector<T*> All(const Plot& P) {
  std::vector<T*> Out;
  for (int I = 0; I < P.Count(); ++I)
    if (auto* E = P.template At<T>(I); E && &E->ClassType() == &T::Class()) Out.push_back(E);
  return Out;
}

// Polylines with at least two vertices: the strokes (a dot's disc is a polyline of one vertex).
std::vector<std::vector<TPoint3F>> Strokes(const Plot& P) {
  std::vector<std::vector<TPoint3F>> Out;
  for (TvdDXFPolyline* L : All<TvdDXFPolyline>(P))
    if (L->Count() >= 2) Out.push_back(Vertices(*L));
  return Out;
}

// The texts of a plot joined, and the first text's entity.
std::string LabelText(const Plot& P) {
  std::string Out;
  for (TvdDXFText* T : All<TvdDXFText>(P)) Out += T->FText;
  return Out;
}

double Distance(const TPoint3F& A, const TPoint3F& B) {
  return std::hypot(double(A.X) - B.X, double(A.Y) - B.Y);
}

}  // namespace

TEST(HPGLReader, PenStrokeBecomesOnePolylineInThePensColourAndWidth) {
  Plot P("IN;SP1;PU100,100;PD200,100,200,200;");
  ASSERT_EQ(P.Count(), 1);
  auto* Line = P.At<TvdDXFPolyline>(0);
  ASSERT_TRUE(Line);
  EXPECT_EQ(&Line->ClassType(), &TvdDXFPolyline::Class());
  EXPECT_EQ(Vertices(*Line), Pts({{100, 100}, {200, 100}, {200, 200}}));
  EXPECT_EQ(Line->FPenLine->FPen->Color, clBlack);
  // The pen's 0.35 mm are drawn to scale (14 plotter units) around a hairline.
  EXPECT_FLOAT_EQ(Line->FPenLine->FLineWeight, 0);
  ASSERT_TRUE(Line->FWidthQuads);
  const std::vector<float>& Q = *Line->FWidthQuads;
  ASSERT_GE(Q.size(), 12u);
  EXPECT_NEAR(std::hypot(Q[0] - Q[3], Q[1] - Q[4]), 14, 1e-3);
  // Prepared by the post-load pass.
  EXPECT_FALSE(Line->FPoints.empty());
}

TEST(HPGLReader, ParameterListsAreNormalised) {
  struct Case {
    std::string Text;
    std::vector<float> Expected;
  } Cases[] = {
      {"10 20;", {10, 20}},
      {",5;", {0, 0, 5}},
      {"1,,2;", {1, 0, 0, 2}},
      {"5,;", {5}},  // a closing comma adds no value
      {"5 , ;", {5}},
      {" 2000,3000;", {2000, 3000}},  // a blank after the mnemonic
      {"10 , 20 ;", {10, 20}},
      {"-1.5,+2.,.25;", {-1.5f, 2, 0.25f}},
      {"10,20", {10, 20}},   // the data ends the list
      {"1\r\n,2;", {1, 2}},  // control bytes are not part of it
      {"7x,8;", {7, 8}},     // stray bytes are dropped from a value
      {"1,x,2;", {}},        // a value with nothing left empties the list
      {";", {}},
      {"", {}},
  };
  for (const Case& C : Cases) EXPECT_EQ(Parameters(C.Text), C.Expected) << '"' << C.Text << '"';

  EXPECT_THROW(Parameters("1.2.3;"), EConvertError);
  EXPECT_THROW(Parameters("+;"), EConvertError);
  // Beyond a 32-bit float: a floating-point fault, not an infinite coordinate.
  EXPECT_THROW(Parameters(std::string(45, '9') + ";"), EInvalidOp);
}

TEST(HPGLReader, ParametersStopBeforeTheNextCommand) {
  auto Database = NewDatabase();
  TMemoryStream Stream;
  TvdHPGLReader Reader(*Database, Stream);
  Reader.FData = "10,20PD5,5;";
  Reader.ReadParameters();
  EXPECT_EQ(Reader.FParams, (std::vector<float>{10, 20}));
  EXPECT_EQ(Reader.FPos, 5);
}

TEST(HPGLReader, PlotCommandsMoveAndDraw) {
  struct Case {
    std::string Input;
    std::vector<std::vector<TPoint3F>> Lines;
  } Cases[] = {
      {"PD10,10,20;", {}},  // odd count: nothing, and the pen stays
      {"pd10,10;", {}},     // lower case is not a command
      {"PU5,5;PR;PD10,0,0,10;", {Pts({{5, 5}, {15, 5}, {15, 15}})}},
      {"PA5,5;PD;PR10,0;PA0,0;", {Pts({{5, 5}, {15, 5}}), Pts({{15, 5}, {0, 0}})}},
      {"PD10,10,20;PD1,1;", {Pts({{0, 0}, {1, 1}})}},
      {"PU1,1PD2,2PU", {Pts({{1, 1}, {2, 2}})}},  // no terminators at all
      {"BZ1,1,2,2,3,3;PD4,4;", {Pts({{3, 3}, {4, 4}})}},
      {"PD1,2,3,4,;", {Pts({{0, 0}, {1, 2}, {3, 4}})}},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    ASSERT_EQ(P.Count(), static_cast<int>(C.Lines.size())) << C.Input;
    EXPECT_EQ(Strokes(P), C.Lines) << C.Input;
  }
  EXPECT_EQ(Plot("PU3,4;PD10,10,20;").Reader->FPenPos, (TPoint3F{3, 4, 0}));
}

TEST(HPGLReader, DotsWhereThePenGoesDownWithoutMoving) {
  // PD without a move, a stroke of no length, LT0 (dots at the points): a filled square as wide as
  // the pen (14 units for 0.35 mm) at each place; a point with a pen of no width.
  struct Case {
    std::string Input;
    std::vector<TPoint3F> Dots;
  } Cases[] = {
      {"PU5,5;PD;PU;", Pts({{5, 5}})},
      {"PU5,5;PD;", Pts({{5, 5}})},  // the end of the plot lifts the pen
      {"PU5,5;PD5,5;", Pts({{5, 5}})},
      {"PU5,5;PD;PD9,5;", {}},  // the pen moves on: a stroke, no dot
      {"PU0,0;LT0;PD100,0,100,100;", Pts({{0, 0}, {100, 0}, {100, 100}})},
      {"PU5,5;PE7?_;", Pts({{5, 5}})},  // an encoded stroke of no length
      {"PM0;PD;PM2;", {}},              // in polygon mode nothing is drawn
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    std::vector<TPoint3F> Dots;
    for (TvdDXFSolid* D : All<TvdDXFSolid>(P)) {
      Dots.push_back(TPoint3F{(D->FPoint1.X + D->FPoint4.X) / 2, (D->FPoint1.Y + D->FPoint4.Y) / 2, 0});
      EXPECT_FLOAT_EQ(D->FPoint2.X - D->FPoint1.X, 14) << C.Input;
      EXPECT_FLOAT_EQ(D->FPoint3.Y - D->FPoint1.Y, 14) << C.Input;
    }
    EXPECT_EQ(Dots, C.Dots) << C.Input;
  }
  Plot Thin("PW0;PU5,5;PD;");
  const auto Points = All<TvdDXFPoint>(Thin);
  ASSERT_EQ(Points.size(), 1u);
  EXPECT_EQ(Points[0]->FPoint1, (TPoint3F{5, 5, 0}));
}

TEST(HPGLReader, FaultsEmptyTheWholeDrawingAndNameTheCommand) {
  // A pen number no integer holds is a floating-point fault.
  const std::string Huge(30, '9');
  struct Case {
    std::string Input;
    std::string Message;
  } Cases[] = {
      {"PD10,10;CI;", "command CI at byte 8"},
      {"PD10,10;PA1.2.3;", "command PA at byte 8"},
      {"PD10,10;AA1,2;", "command AA at byte 8"},
      {"PD10,10;SP" + Huge + ";", "command SP at byte 8"},
      {"PD10,10;PC" + Huge + ",0,0,0;", "command PC at byte 8"},
      {"PD10,10;PD" + std::string(45, '9') + ",0;", "command PD at byte 8"},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    EXPECT_EQ(P.Count(), 0) << C.Input;
    EXPECT_TRUE(P.Reader->FPlotError) << C.Input;
    EXPECT_NE(P.Reader->FErrorMessage.find(C.Message), std::string::npos) << P.Reader->FErrorMessage;
  }
  // Without the fault the stroke is there; a sheet of one side or a user range of no size is no
  // fault (the command is ignored, the drawing stays finite).
  for (const char* Input : {"PD10,10;CI5;", "PD10,10;PS1000;PD5,5;", "PD10,10;SC0,0,0,0;IP0,0,10,10;PD5,5;",
                            "PD10,10;IP5,5,5,5;SC0,10,0,10;PD5,5;"}) {
    Plot P(Input);
    EXPECT_FALSE(P.Reader->FPlotError) << Input;
    EXPECT_EQ(Strokes(P).size(), 2u) << Input;
    for (const auto& S : Strokes(P))
      for (const TPoint3F& V : S)
        EXPECT_TRUE(std::isfinite(V.X) && std::isfinite(V.Y) && std::fabs(V.X) < 1e6) << Input;
  }
}

TEST(HPGLReader, CirclesAndArcsInChords) {
  // Chords of 5 degrees unless the file asks otherwise (CI's and AA's last parameter, CT1 for a
  // deviation); the pen ends at the arc's end, and stays at a circle's centre.
  struct Case {
    std::string Input;
    TPoint3F Centre;
    double Radius;
    std::size_t Vertices;
    TPoint3F First, Last, PenAfter;
  } Cases[] = {
      {"PU10,20;CI50;", {10, 20, 0}, 50, 73, {60, 20, 0}, {60, 20, 0}, {10, 20, 0}},
      {"PU10,20;CI50,45;", {10, 20, 0}, 50, 9, {60, 20, 0}, {60, 20, 0}, {10, 20, 0}},
      {"PU10,20;PD;CI50,90;", {10, 20, 0}, 50, 5, {60, 20, 0}, {60, 20, 0}, {10, 20, 0}},
      {"PU100,0;PD;AA0,0,90;", {}, 100, 19, {100, 0, 0}, {0, 100, 0}, {0, 100, 0}},
      {"PU100,0;PD;AA0,0,-90,30;", {}, 100, 4, {100, 0, 0}, {0, -100, 0}, {0, -100, 0}},
      {"PU0,50;PD;AA0,0,180;", {}, 50, 37, {0, 50, 0}, {0, -50, 0}, {0, -50, 0}},
      {"PU100,0;PD;AA0,0,720;", {}, 100, 73, {100, 0, 0}, {100, 0, 0}, {100, 0, 0}},  // one turn at most
      {"PU100,0;PD;AR-100,0,90;", {}, 100, 19, {100, 0, 0}, {0, 100, 0}, {0, 100, 0}},
      {"PU100,0;PD;AT0,100,-100,0;", {}, 100, 37, {100, 0, 0}, {-100, 0, 0}, {-100, 0, 0}},
      {"PU100,0;PD;AT0,-100,-100,0;", {}, 100, 37, {100, 0, 0}, {-100, 0, 0}, {-100, 0, 0}},
      {"CT1;PU100,0;PD;AA0,0,180,2;", {}, 100, 9, {100, 0, 0}, {-100, 0, 0}, {-100, 0, 0}},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    const auto S = Strokes(P);
    ASSERT_EQ(S.size(), 1u) << C.Input;
    EXPECT_EQ(S[0].size(), C.Vertices) << C.Input;
    for (const TPoint3F& V : S[0]) EXPECT_NEAR(Distance(V, C.Centre), C.Radius, 1e-3) << C.Input;
    EXPECT_NEAR(Distance(S[0].front(), C.First), 0, 1e-3) << C.Input;
    EXPECT_NEAR(Distance(S[0].back(), C.Last), 0, 1e-3) << C.Input;
    EXPECT_NEAR(Distance(P.Reader->FPenPos, C.PenAfter), 0, 1e-3) << C.Input;
  }
  // AT through the point below bends the other way round.
  EXPECT_LT(Strokes(Plot("PU100,0;PD;AT0,-100,-100,0;"))[0][18].Y, 0);
  // With the pen up an arc only moves the pen; a zero sweep or radius draws no arc.
  Plot Up("PU100,0;AA0,0,90;");
  EXPECT_EQ(Up.Count(), 0);
  EXPECT_NEAR(Up.Reader->FPenPos.Y, 100, 1e-3);
  EXPECT_TRUE(Strokes(Plot("PU100,0;PD;AA0,0,0;")).empty());
  EXPECT_TRUE(Strokes(Plot("PD;AA0,0,90;")).empty());
  // The sweep is an angle, not a coordinate: user scaling leaves it alone.
  Plot Scaled("IP0,0,200,200;SC0,100,0,100;PU50,0;PD;AA0,0,90;");
  ASSERT_EQ(Strokes(Scaled).size(), 1u);
  EXPECT_NEAR(Distance(Strokes(Scaled)[0].back(), TPoint3F{0, 100, 0}), 0, 1e-3);
}

TEST(HPGLReader, RectanglesAndWedges) {
  struct Case {
    std::string Input;
    std::vector<TPoint3F> Outline;  // of the stroke, or the hatch's one path
    bool Filled;
  } Cases[] = {
      {"PU10,10;EA50,30;", Pts({{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}}), false},
      {"PU10,10;ER40,20;", Pts({{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}}), false},
      {"PU10,10;RA50,30;", Pts({{10, 10}, {50, 10}, {50, 30}, {10, 30}}), true},
      {"PU10,10;RR40,20;", Pts({{10, 10}, {50, 10}, {50, 30}, {10, 30}}), true},
      {"PU0,0;EW100,0,90,45;", Pts({{0, 0}, {100, 0}, {70.7107f, 70.7107f}, {0, 100}, {0, 0}}), false},
      {"PU0,0;WG100,0,90,45;", Pts({{0, 0}, {100, 0}, {70.7107f, 70.7107f}, {0, 100}}), true},
      {"PU0,0;WG-100,0,90,45;", Pts({{0, 0}, {-100, 0}, {-70.7107f, -70.7107f}, {0, -100}}), true},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input + "PD7,7;");
    std::vector<TPoint3F> Got;
    if (C.Filled) {
      const auto Hatches = All<TvdDXFHatch>(P);
      ASSERT_EQ(Hatches.size(), 1u) << C.Input;
      EXPECT_TRUE(Hatches[0]->FSolid) << C.Input;
      ASSERT_EQ(Hatches[0]->FPaths.size(), 1u) << C.Input;
      for (const TvdHatchEdge& E : Hatches[0]->FPaths[0]) Got.push_back(TPoint3F{E.X, E.Y, 0});
    } else {
      Got = Strokes(P).at(0);
    }
    ASSERT_EQ(Got.size(), C.Outline.size()) << C.Input;
    for (std::size_t I = 0; I < Got.size(); ++I)
      EXPECT_NEAR(Distance(Got[I], C.Outline[I]), 0, 1e-3) << C.Input;
    // The pen did not move: the next stroke starts where the shape did.
    EXPECT_EQ(Strokes(P).back().front(), C.Input[2] == '1' ? (TPoint3F{10, 10, 0}) : (TPoint3F{0, 0, 0}))
        << C.Input;
  }
  EXPECT_EQ(Plot("EA1;EA1,2,3;RA1;WG1,2;").Count(), 0);
}

TEST(HPGLReader, RotatedPlotTurnsAsAWhole) {
  // RO90 on the default sheet (an A4 sheet across, 11880 units wide): everything turns by 90
  // degrees about the sheet's lower right corner, (x, y) -> (11880 - y, x). Relative moves,
  // circles, rectangles and labels use the pen position of the unturned plot.
  const auto Turn = [](float X, float Y) { return TPoint3F{11880 - Y, X, 0}; };
  Plot P("RO90;PU10,0;PD20,0;PR;PD0,10;CI5;PA;PU0,0;EA10,5;LBx\x03;PU10,0;PD;AA0,0,90;");
  ASSERT_EQ(P.Reader->FPlotRotation, 90);
  ASSERT_EQ(P.Count(), 6);
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(0)), (std::vector{Turn(10, 0), Turn(20, 0)}));
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(1)), (std::vector{Turn(20, 0), Turn(20, 10)}));
  // The circle round (20, 10) starts at (25, 10).
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(2)).front(), Turn(25, 10));
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(3)),
            (std::vector{Turn(0, 0), Turn(10, 0), Turn(10, 5), Turn(0, 5), Turn(0, 0)}));
  auto* Label = P.At<TvdDXFText>(4);
  ASSERT_TRUE(Label);
  EXPECT_EQ(Label->FPoint, Turn(0, 0));
  EXPECT_EQ(Label->FRotation, 90);
  const auto Arc = Vertices(*P.At<TvdDXFPolyline>(5));
  EXPECT_NEAR(Distance(Arc.front(), Turn(10, 0)), 0, 1e-3);
  EXPECT_NEAR(Distance(Arc.back(), Turn(0, 10)), 0, 1e-3);
  // Turned, the default P1-P2 run the other way: 210 x 297 mm.
  EXPECT_EQ(P.Reader->FP2, (TPoint3F{8400, 11880, 0}));

  // Turns add up on a portrait plot and stay within one turn.
  struct Case {
    std::string Input;
    int Rotation;
  } Cases[] = {{"RO90;", 90},       {"RO270;RO180;", 180}, {"PS1016,2032;", 90}, {"PS1016,2032;RO270;", 0},
               {"PS2032,1016;", 0}, {"PS;RO;", 0},         {"RO-90;", 270}};
  for (const Case& C : Cases) EXPECT_EQ(Plot(C.Input).Reader->FPlotRotation, C.Rotation) << C.Input;
  Plot Size("PS1016,2032;");
  EXPECT_EQ(Size.Reader->FPlotWidth, 1);
  EXPECT_EQ(Size.Reader->FPlotHeight, 2);
}

TEST(HPGLReader, UserScalingMapsOntoP1P2) {
  struct Case {
    std::string Input;
    std::vector<TPoint3F> Line;
  } Cases[] = {
      {"IP0,0,1000,2000;SC0,10,0,10;PU1,1;PD2,2;", Pts({{100, 200}, {200, 400}})},
      {"SC0,10,0,10;IP0,0,1000,2000;PU1,1;PD2,2;", Pts({{100, 200}, {200, 400}})},
      // Without IP, P1 and P2 are the corners of an A4 sheet across, 297 x 210 mm.
      {"SC0,11880,0,8400;PU1,1;PD2,2;", Pts({{1, 1}, {2, 2}})},
      {"IP0,0,1000,2000;SC0,10,0,10;SC;PU1,1;PD2,2;", Pts({{1, 1}, {2, 2}})},
      {"IP0,0,100,100;SC0,10,0,10;IP50,50;PU1,1;PD2,2;", Pts({{60, 60}, {70, 70}})},
      {"IP0,0,100,100;SC0,4,0,2,2;PU1,1;PD2,2;", Pts({{4, 2}, {8, 4}})},  // point factor
      {"IP0,0,100,100;SC-10,10,-10,10;PU0,0;PD10,10;", Pts({{50, 50}, {100, 100}})},
      {"IP100,100,0,0;SC0,10,0,10;PU1,1;PD2,2;", Pts({{90, 90}, {80, 80}})},       // reversed corners
      {"IP0,0,100,200;SC0,10,0,10,1;PU0,0;PD10,10;", Pts({{0, 50}, {100, 150}})},  // isotropic
      {"IP0,0,100,200;SC0,10,0,10,1,0,0;PU0,0;PD10,10;", Pts({{0, 0}, {100, 100}})},
      {"IP0,0,100,100;SC0,10,0,10;PU1,1;PR1,1;PD1,0;", Pts({{20, 20}, {30, 20}})},  // relative: no offset
      {"IR0,0,50,50;SC0,10,0,10;PU0,0;PD10,10;", Pts({{0, 0}, {5940, 4200}})},
      {"IP0,0,100,100;SC0,10,0,10;PU1,1;PE<=_?;", Pts({})},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    if (C.Line.empty()) continue;
    ASSERT_EQ(Strokes(P).size(), 1u) << C.Input;
    EXPECT_EQ(Strokes(P)[0], C.Line) << C.Input;
  }
}

TEST(HPGLReader, EncodedNumbers) {
  auto Database = NewDatabase();
  TMemoryStream Stream;
  TvdHPGLReader Reader(*Database, Stream);
  struct Case {
    std::string Bytes;
    int Threshold, Bits;
    double Value;
  } Cases[] = {
      {"i", 95, 5, 5},       {"j", 95, 5, -5},        {"\xBF", 191, 6, 0},
      {"?\xC0", 191, 6, 32}, {"@\xBF", 191, 6, -0.0}, {"A\xC0", 191, 6, 33},
  };
  for (const Case& C : Cases) {
    Reader.FData = C.Bytes;
    Reader.FPos = 0;
    const std::uint8_t First = Reader.NextChar();
    EXPECT_EQ(Reader.DecodeNumber(First, C.Threshold, C.Bits), C.Value) << C.Bytes;
    EXPECT_TRUE(Reader.AtEnd());
  }
  // Seven base-64 digits reach bit 36: the digits from bit 32 on add nothing, and the value stays
  // what the 32 bits hold.
  Reader.FData = std::string(7, '@') + "\xC0";
  Reader.FPos = 0;
  std::uint32_t Sum = 0;
  for (int Shift = 0; Shift < 32; Shift += 6) Sum += 1u << Shift;
  EXPECT_EQ(Reader.DecodeNumber(Reader.NextChar(), 191, 6), -double(Sum >> 1));
  // Eight base-32 digits: the same rule.
  Reader.FData = std::string(9, '~') + "~_";
  Reader.FPos = 0;
  EXPECT_TRUE(std::isfinite(Reader.DecodeNumber(Reader.NextChar(), 95, 5)));
}

TEST(HPGLReader, EncodedPolylines) {
  // Base 32 (7); pen 2 (:c); pen up, absolute (5,5); relative (10,0) and (0,10); pen up, (10,0)
  // and (10,0) again.
  Plot P("PU100,100;PE7:c<=iis__s<s_s_;");
  ASSERT_EQ(P.Count(), 2);
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(0)), Pts({{5, 5}, {15, 5}, {15, 15}}));
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(1)), Pts({{25, 15}, {35, 15}}));
  EXPECT_EQ(P.At<TvdDXFPolyline>(0)->FPenLine->FPen->Color, 0xFF);
  EXPECT_EQ(P.Reader->FCurrentPen, 2);
  EXPECT_EQ(P.Reader->FPenPos, (TPoint3F{35, 15, 0}));

  // The first pair after the command's start, a pen select or a pen-up move draws from where the
  // pen stands.
  Plot First("PU100,100;PE7=__;");
  EXPECT_EQ(Strokes(First), (std::vector<std::vector<TPoint3F>>{Pts({{100, 100}, {0, 0}})}));
  EXPECT_EQ(First.Reader->FPenPos, (TPoint3F{0, 0, 0}));
  Plot Select("PU0,0;PE7s_:es_;");
  ASSERT_EQ(Strokes(Select).size(), 2u);
  EXPECT_EQ(Strokes(Select)[1], Pts({{10, 0}, {20, 0}}));
  EXPECT_EQ(Select.At<TvdDXFPolyline>(1)->FPenLine->FPen->Color, 0x008000);
  // Fractional coordinates: >n divides by 2^n.
  Plot Fraction("PU0,0;PE7>a<=s_s_;");
  EXPECT_EQ(Strokes(Fraction), (std::vector<std::vector<TPoint3F>>{Pts({{5, 0}, {10, 0}})}));
  // Relative to the pen without '='; the command ends at the data's end too.
  Plot Open("PU100,100;PE7<ii");
  EXPECT_EQ(Open.Reader->FPenPos, (TPoint3F{105, 105, 0}));
  // Polygon mode is as it was after the command.
  EXPECT_TRUE(Plot("PM0;PE7<ii;").Reader->FPolygonMode);
}

TEST(HPGLReader, PenColoursAndWidths) {
  struct Case {
    std::string Input;
    int Pen;
    TColor Color;
  } Cases[] = {
      {"PC3;", 1, 0x8000},
      {"SP5;PC6;", 5, 0xFF00FF},
      {"PC2,255,0,0;", 2, 0xFF},
      {"PC2,0,0,255;", 2, 0xFF0000},
      {"PC2,255,0;", 2, 0xFF},  // three values: reset colour
      {"PC2,256,1,2;", 2, 0x020100},
      {"PC300,1,2,3;", 1, 0},  // the pen must exist
      {"PC9;", 1, 0},
      {"SP300;", 1, 0},
      {"SP6;", 6, 0x800080},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    EXPECT_EQ(P.Reader->FPens[C.Pen].Color, C.Color) << C.Input;
  }
  EXPECT_EQ(Plot("SP300;").Reader->FCurrentPen, 1);

  // PW without a pen sets every pen; a pen that does not exist is left alone.
  Plot W("PW0.5;PW0.7,3;PW0.9,999;SP3;PD100,0;");
  EXPECT_EQ(W.Reader->FPens[1].Width, 0.5f);
  EXPECT_EQ(W.Reader->FPens[2].Width, 0.5f);
  EXPECT_EQ(W.Reader->FPens[3].Width, 0.7f);
  ASSERT_EQ(W.Count(), 1);
  EXPECT_EQ(Plot("PW2;PW;").Reader->FPens[7].Width, 0.35f);
  // To scale: millimetres on the sheet (WU0) or percent of the P1-P2 diagonal (WU1).
  struct Width {
    std::string Input;
    double Units;
  } Widths[] = {{"PW0.7;", 28}, {"PW2;", 80}, {"IP0,0,3000,4000;WU1;PW1;", 50}, {"WU1;WU0;PW1;", 40}};
  for (const Width& K : Widths) {
    Plot P(K.Input + "PD100,0;");
    const auto Lines = All<TvdDXFPolyline>(P);
    ASSERT_EQ(Lines.size(), 1u) << K.Input;
    ASSERT_TRUE(Lines[0]->FWidthQuads) << K.Input;
    const std::vector<float>& Q = *Lines[0]->FWidthQuads;
    EXPECT_NEAR(std::hypot(Q[0] - Q[3], Q[1] - Q[4]), K.Units, 1e-3) << K.Input;
  }
  // Pens, plot size and scaling start over with IN.
  Plot R("PC2,1,2,3;SP4;PS1016,2032;IN;");
  EXPECT_EQ(R.Reader->FPens[2].Color, 0xFF);
  EXPECT_EQ(R.Reader->FCurrentPen, 1);
  EXPECT_EQ(R.Reader->FPlotRotation, 0);
  EXPECT_EQ(R.Reader->FPlotWidth, 48);
}

TEST(HPGLReader, LabelsEndAtTheirTerminator) {
  struct Case {
    std::string Input;
    std::string Text;   // the characters drawn, in order
    std::string After;  // the texts the commands after the label drew, or the stroke
    int Strokes;
  } Cases[] = {
      {"LBa;b\x03PD10,0;", "a;b", "", 1},  // ';' is text
      {"DT#;LBab#PD10,0;", "ab", "", 1},
      {"DT#,1;LBab#PD10,0;", "ab", "", 1},
      {"DT#,0;LBab#PD10,0;", "ab#", "", 1},  // the terminator printed
      {"DT#;DT;LBab\x03PD10,0;", "ab", "", 1},
      {"LBabc", "abc", "", 0},              // to the end of the data
      {"LBab\x1b%0APD10,0;", "ab", "", 0},  // a printer escape ends it (and plot mode)
      {"LB\x03PD10,0;", "", "", 1},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    EXPECT_EQ(LabelText(P), C.Text) << C.Input;
    EXPECT_EQ(static_cast<int>(Strokes(P).size()), C.Strokes) << C.Input;
  }
}

TEST(HPGLReader, LabelsAreSizedAndPlacedAsTheFileAsks) {
  // Default size 0.187 x 0.269 cm: characters 74.8 units wide and 107.6 high, 1.5 widths apart,
  // lines 2 heights apart.
  struct Case {
    std::string Input;
    std::vector<TPoint3F> Origins;  // of the characters drawn
    float Height;
    float Rotation;
    TPoint3F PenAfter;
  } Cases[] = {
      {"PU100,200;LBab\x03", Pts({{100, 200}, {212.2f, 200}}), 107.6f, 0, {324.4f, 200, 0}},
      {"SI1,2;PU0,0;LBab\x03", Pts({{0, 0}, {600, 0}}), 800, 0, {1200, 0, 0}},
      // Relative size: percent of P2 - P1.
      {"IP0,0,10000,5000;SR1,2;PU0,0;LBab\x03", Pts({{0, 0}, {150, 0}}), 100, 0, {300, 0, 0}},
      {"SI1,2;DI0,1;PU0,0;LBab\x03", Pts({{0, 0}, {0, 600}}), 800, 90, {0, 1200, 0}},
      {"SI1,2;DI-1,0;PU0,0;LBa\x03", Pts({{0, 0}}), 800, 180, {-600, 0, 0}},
      {"IP0,0,100,200;SI1,2;DR1,1;PU0,0;LBa\x03", Pts({{0, 0}}), 800, 63.4349f, {268.328f, 536.656f, 0}},
      // Carriage return and line feed: back to where the line began, one line down.
      {"SI1,2;PU0,0;LBab\r\nc\x03", Pts({{0, 0}, {600, 0}, {0, -1600}}), 800, 0, {600, -1600, 0}},
      {"SI1,2;PU0,0;LBa\nb\x03", Pts({{0, 0}, {600, -1600}}), 800, 0, {1200, -1600, 0}},
      // Label origins: centred (5), right-top (9), and the offset ones keep half a cell away.
      {"SI1,2;LO5;PU0,0;LBab\x03", Pts({{-500, -400}, {100, -400}}), 800, 0, {1200, 0, 0}},
      {"SI1,2;LO9;PU0,0;LBa\x03", Pts({{-400, -800}}), 800, 0, {600, 0, 0}},
      {"SI1,2;LO11;PU0,0;LBa\x03", Pts({{200, 400}}), 800, 0, {600, 0, 0}},
      // Extra space, character plot, and a space that draws nothing but moves the pen.
      {"SI1,2;ES1,1;PU0,0;LBab\nc\x03", Pts({{0, 0}, {1200, 0}, {2400, -3200}}), 800, 0, {3600, -3200, 0}},
      {"SI1,2;PU0,0;CP2,-1;LBa\x03", Pts({{1200, -1600}}), 800, 0, {1800, -1600, 0}},
      {"SI1,2;PU0,0;LBa b\x03", Pts({{0, 0}, {1200, 0}}), 800, 0, {1800, 0, 0}},
      {"SI1,2;PU0,0;LBab\x03"
       "CP;LBc\x03",
       Pts({{0, 0}, {600, 0}, {0, -1600}}),
       800,
       0,
       {600, -1600, 0}},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    const auto Texts = All<TvdDXFText>(P);
    ASSERT_EQ(Texts.size(), C.Origins.size()) << C.Input;
    for (std::size_t I = 0; I < Texts.size(); ++I) {
      EXPECT_NEAR(Distance(Texts[I]->FPoint, C.Origins[I]), 0, 0.05) << C.Input << " " << I;
      EXPECT_NEAR(Texts[I]->FHeight, C.Height, 0.01) << C.Input;
      EXPECT_NEAR(Texts[I]->FRotation, C.Rotation, 1e-3) << C.Input;
    }
    EXPECT_NEAR(Distance(P.Reader->FPenPos, C.PenAfter), 0, 0.05) << C.Input;
  }
  // Symbol mode: the character centred on every point reached, until SM without one.
  Plot Symbols("SI1,2;SM*;PU0,0;PD1000,0;SM;PD2000,0;");
  const auto Marks = All<TvdDXFText>(Symbols);
  ASSERT_EQ(Marks.size(), 2u);
  EXPECT_EQ(Marks[1]->FText, "*");
  EXPECT_NEAR(Distance(Marks[0]->FPoint, TPoint3F{-200, -400, 0}), 0, 0.05);
  EXPECT_NEAR(Distance(Marks[1]->FPoint, TPoint3F{800, -400, 0}), 0, 0.05);
  // Slant makes the characters oblique.
  EXPECT_NEAR(All<TvdDXFText>(Plot("SL1;LBa\x03"))[0]->FObliqueAngle, 45, 1e-3);
}

TEST(HPGLReader, JobLinesAndEscapeSequences) {
  struct Case {
    std::string Input;
    float Width, Height;
    int Rotation;
  } Cases[] = {
      {"@PJL SET PAPERWIDTH=100\r", 141.1f, 36, 0},
      {"@pjl SET PAPERLENGTH = 200\r\n", 48, 282.2f, 90},
      {"@PJL SET PAPERWIDTH\r", 48, 36, 0},      // no '='
      {"@PJL SET PAPERWIDTH=1.5\r", 48, 36, 0},  // not an integer
      {"@PJL ENTER LANGUAGE=HPGL2\r", 48, 36, 0},
      {"@PJL SET PAPERWIDTH=10\r@PJL SET PAPERLENGTH=5\r", 14.11f, 7.055f, 0},
      {"@PJL SET RESOLUTION=600\r", 48, 36, 0},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    EXPECT_FLOAT_EQ(P.Reader->FPlotWidth, C.Width) << C.Input;
    EXPECT_FLOAT_EQ(P.Reader->FPlotHeight, C.Height) << C.Input;
    EXPECT_EQ(P.Reader->FPlotRotation, C.Rotation) << C.Input;
  }

  // A plot wrapped in a printer job: only the plotter commands draw.
  const std::string Job =
      "\x1b%-12345X@PJL JOB NAME=\"A PLOT\"\r\n@PJL ENTER LANGUAGE=HPGL2\r\n\x1b"
      "E\x1b%0BIN;PU0,0;PD10,0;\x1b%0A\x1b*c0T\x1b"
      "E\x1b%-12345X@PJL EOJ\r\n";
  Plot P(Job);
  ASSERT_EQ(P.Count(), 1);
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(0)), Pts({{0, 0}, {10, 0}}));
  // Break plot skips its text, quoted capitals included.
  EXPECT_EQ(Plot("BP1,\"PD NAME\";PD1,1;").Count(), 1);
  EXPECT_EQ(Plot("BPINPU1,1PD2,2;").Count(), 1);
}

TEST(HPGLReader, TruncatedInputEndsCleanly) {
  const char* Cases[] = {"\x1b",  "\x1b%", "\x1b%1",   "\x1b%-1",     "\x1b\x1b\x1b", "@",
                         "@P",    "@PJ",   "@PJL SET", "@x\x1b",      "BP\"abc",      "BP",
                         "LBabc", "DT",    "PE<",      "PE7?",        "PE:",          "PE\xff",
                         "PD1,",  "P",     "PDPD",     "SC1,2,3,4,5", "IP1,2",        "\xff\xff"};
  for (const char* Input : Cases) {
    Plot P(Input);
    EXPECT_TRUE(P.Reader->AtEnd()) << Input;
  }
}

TEST(HPGLReader, ProgressStagesAndPositions) {
  auto Database = NewDatabase();
  const std::string Bytes = "IN;PU0,0;PD1,1;XX;";
  TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), Bytes.size());
  Stream.SetPosition(0);
  TvdHPGLReader Reader(*Database, Stream);
  std::vector<std::pair<int, int>> Seen;
  Reader.OnProgress = [&](std::uint8_t Stage, std::int32_t Position, std::int32_t Total) {
    EXPECT_EQ(Total, static_cast<int>(Bytes.size()));
    Seen.emplace_back(Stage, Position);
  };
  Reader.ReadPlot();
  // Start, one report per command (also the unknown one), end.
  ASSERT_EQ(Seen.size(), 6u);
  EXPECT_EQ(Seen.front(), std::make_pair(0, 0));
  EXPECT_EQ(Seen.back().first, 2);
  for (std::size_t I = 1; I + 1 < Seen.size(); ++I) {
    EXPECT_EQ(Seen[I].first, 1);
    EXPECT_GE(Seen[I].second, Seen[I - 1].second);
  }
}

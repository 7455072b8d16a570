// The plot reader on small hand-made command streams.
#include "hpgl/HPGL2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "entities/Circles.h"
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
std::vector<float> Parameters(const std::string& Text, bool Scaled = false, TPoint3F Scale = {}) {
  auto Database = NewDatabase();
  TMemoryStream Stream;
  TvdHPGLReader Reader(*Database, Stream);
  Reader.FData = Text;
  if (Scaled) {
    Reader.FScaling = true;
    Reader.FUserScale = Scale;
  }
  Reader.ReadParameters(Scaled);
  return Reader.FParams;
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
  EXPECT_FLOAT_EQ(Line->FPenLine->FLineWeight, 0.35f);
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

  EXPECT_EQ(Parameters("3,4;", true, TPoint3F{2, 10, 0}), (std::vector<float>{6, 40}));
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
  Reader.ReadParameters(false);
  EXPECT_EQ(Reader.FParams, (std::vector<float>{10, 20}));
  EXPECT_EQ(Reader.FPos, 5);
}

TEST(HPGLReader, PlotCommandsMoveAndDraw) {
  struct Case {
    std::string Input;
    std::vector<std::vector<TPoint3F>> Lines;
  } Cases[] = {
      {"PD10,10,20;", {}},  // odd count: nothing, and the pen stays
      {"PD;", {}},
      {"pd10,10;", {}},  // lower case is not a command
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
    for (int I = 0; I < P.Count(); ++I) {
      auto* Line = P.At<TvdDXFPolyline>(I);
      ASSERT_TRUE(Line) << C.Input;
      EXPECT_EQ(Vertices(*Line), C.Lines[I]) << C.Input;
    }
  }
  EXPECT_EQ(Plot("PU3,4;PD10,10,20;").Reader->FPenPos, (TPoint3F{3, 4, 0}));
}

TEST(HPGLReader, FaultsEmptyTheWholeDrawing) {
  const char* Cases[] = {
      "PD10,10;CI;",
      "PD10,10;PS1000;",
      "PD10,10;PA1.2.3;",
      "PD10,10;AA1,2;",
      "PD10,10;SC0,0,0,0;IP0,0,10,10;",
  };
  // A pen number no integer holds is a floating-point fault.
  const std::string Huge(30, '9');
  for (const std::string& Input :
       {std::string(Cases[0]), std::string(Cases[1]), std::string(Cases[2]), std::string(Cases[3]),
        std::string(Cases[4]), "PD10,10;SP" + Huge + ";", "PD10,10;PC" + Huge + ",0,0,0;"}) {
    Plot P(Input);
    EXPECT_EQ(P.Count(), 0) << Input;
    EXPECT_TRUE(P.Reader->FPlotError) << Input;
  }
  // Without the fault the stroke is there.
  EXPECT_EQ(Plot("PD10,10;CI5;").Count(), 2);
}

TEST(HPGLReader, CirclesAndEdgedRectangles) {
  Plot C("PU10,20;CI50;");
  ASSERT_EQ(C.Count(), 1);
  auto* Circle = C.At<TvdDXFCircle>(0);
  ASSERT_TRUE(Circle);
  EXPECT_EQ(&Circle->ClassType(), &TvdDXFCircle::Class());
  EXPECT_EQ(Circle->FPenLine->FPoint1, (TPoint3F{10, 20, 0}));
  EXPECT_EQ(Circle->FRadius, 50);

  struct Case {
    std::string Input;
    std::vector<TPoint3F> Corners;
  } Cases[] = {
      {"PU10,10;EA50,30;", Pts({{10, 10}, {50, 10}, {50, 30}, {10, 30}})},
      {"PU10,10;ER40,20;", Pts({{10, 10}, {50, 10}, {50, 30}, {10, 30}})},
  };
  for (const Case& K : Cases) {
    Plot P(K.Input + "PD0,0;");
    ASSERT_EQ(P.Count(), 2) << K.Input;
    auto* Rect = P.At<TvdDXFPolyline>(0);
    EXPECT_TRUE(Rect->FClosed);
    EXPECT_EQ(Vertices(*Rect), K.Corners) << K.Input;
    // The pen did not move: the next stroke starts where the rectangle did.
    EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(1)).front(), (TPoint3F{10, 10, 0})) << K.Input;
  }
  EXPECT_EQ(Plot("EA1;EA1,2,3;").Count(), 0);
}

TEST(HPGLReader, ArcsSweepFromThePenAroundTheCentre) {
  struct Case {
    std::string Input;
    float Start, End;
    TPoint3F Centre;
    TPoint3F PenAfter;
  } Cases[] = {
      {"PU100,0;PD;AA0,0,90;", 0, 90, {0, 0, 0}, {0, 100, 0}},
      {"PU100,0;PD;AA0,0,-90;", -90, 0, {0, 0, 0}, {0, -100, 0}},
      {"PU0,50;PD;AA0,0,180;", 90, 270, {0, 0, 0}, {0, -50, 0}},
      {"PU100,0;PD;AA0,0,720;", 0, 0, {0, 0, 0}, {100, 0, 0}},  // equal angles: the whole circle
      {"PU100,0;PD;AA0,0,90,5;", 0, 90, {0, 0, 0}, {0, 100, 0}},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    ASSERT_EQ(P.Count(), 1) << C.Input;
    auto* Arc = P.At<TvdDXFArc>(0);
    ASSERT_TRUE(Arc) << C.Input;
    EXPECT_EQ(Arc->FPenLine->FPoint1, C.Centre) << C.Input;
    EXPECT_NEAR(Arc->FStartAngle, C.Start, 1e-4) << C.Input;
    EXPECT_NEAR(Arc->FEndAngle, C.End, 1e-4) << C.Input;
    EXPECT_NEAR(Arc->FRadius, std::hypot(C.PenAfter.X - C.Centre.X, C.PenAfter.Y - C.Centre.Y), 1e-3);
    EXPECT_NEAR(P.Reader->FPenPos.X, C.PenAfter.X, 1e-3) << C.Input;
    EXPECT_NEAR(P.Reader->FPenPos.Y, C.PenAfter.Y, 1e-3) << C.Input;
  }
  // With the pen up the arc only moves the pen; a zero sweep or radius draws nothing.
  Plot Up("PU100,0;AA0,0,90;");
  EXPECT_EQ(Up.Count(), 0);
  EXPECT_NEAR(Up.Reader->FPenPos.Y, 100, 1e-3);
  EXPECT_EQ(Plot("PU100,0;PD;AA0,0,0;").Count(), 0);
  EXPECT_EQ(Plot("PD;AA0,0,90;").Count(), 0);
  // The sweep is an angle, not a coordinate: user scaling leaves it alone.
  Plot Scaled("IP0,0,200,200;SC0,100,0,100;PU50,0;PD;AA0,0,90;");
  ASSERT_EQ(Scaled.Count(), 1);
  EXPECT_NEAR(Scaled.At<TvdDXFArc>(0)->FEndAngle, 90, 1e-4);
  EXPECT_NEAR(Scaled.At<TvdDXFArc>(0)->FRadius, 100, 1e-3);
}

TEST(HPGLReader, RotatedPlotTurnsAsAWhole) {
  // RO90 on the default landscape plot: everything turns by 90 degrees, (x, y) -> (-y, x). Relative
  // moves, circles, rectangles and labels use the pen position of the unturned plot.
  Plot P("RO90;PU10,0;PD20,0;PR;PD0,10;CI5;PA;PU0,0;EA10,5;LBx;PU10,0;PD;AA0,0,90;");
  ASSERT_EQ(P.Reader->FPlotRotation, 90);
  ASSERT_EQ(P.Count(), 6);
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(0)), Pts({{0, 10}, {0, 20}}));
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(1)), Pts({{0, 20}, {-10, 20}}));
  EXPECT_EQ(P.At<TvdDXFCircle>(2)->FPenLine->FPoint1, (TPoint3F{-10, 20, 0}));
  EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(3)), Pts({{0, 0}, {0, 10}, {-5, 10}, {-5, 0}}));
  auto* Label = P.At<TvdDXFText>(4);
  ASSERT_TRUE(Label);
  EXPECT_EQ(Label->FPoint, (TPoint3F{0, 0, 0}));
  EXPECT_EQ(Label->FRotation, 90);
  auto* Arc = P.At<TvdDXFArc>(5);
  EXPECT_NEAR(Arc->FStartAngle, 90, 1e-4);
  EXPECT_NEAR(Arc->FEndAngle, 180, 1e-4);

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

TEST(HPGLReader, UserScalingMultipliesCoordinates) {
  struct Case {
    std::string Input;
    std::vector<TPoint3F> Line;
  } Cases[] = {
      {"IP0,0,1000,2000;SC0,10,0,10;PU1,1;PD2,2;", Pts({{100, 200}, {200, 400}})},
      {"SC0,10,0,10;IP0,0,1000,2000;PU1,1;PD2,2;", Pts({{100, 200}, {200, 400}})},
      {"SC0,500,0,500;PU1,1;PD2,2;", Pts({{1, 1}, {2, 2}})},  // no IP: factors of 1
      {"IP0,0,1000,2000;SC0,10,0,10;SC;PU1,1;PD2,2;", Pts({{1, 1}, {2, 2}})},
      {"IP0,0,100,100;SC0,10,0,10;IP50,50;PU1,1;PD2,2;", Pts({{10, 10}, {20, 20}})},
      {"IP0,0,100,100;SC0,4,0,2,2;PU1,1;PD2,2;", Pts({{4, 2}, {8, 4}})},  // point factor
      {"IP0,0,100,100;SC0,10,0,10;PU1,1;PE<=_?;", Pts({})},
  };
  for (const Case& C : Cases) {
    Plot P(C.Input);
    if (C.Line.empty()) continue;
    ASSERT_EQ(P.Count(), 1) << C.Input;
    EXPECT_EQ(Vertices(*P.At<TvdDXFPolyline>(0)), C.Line) << C.Input;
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

  // A pair that ends up alone draws nothing; the pen still moves.
  Plot Alone("PU100,100;PE7=__;");
  EXPECT_EQ(Alone.Count(), 0);
  EXPECT_EQ(Alone.Reader->FPenPos, (TPoint3F{0, 0, 0}));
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

  Plot W("PW0.5;PW0.7,3;PW0.9,999;SP2;PD1,1;");
  EXPECT_EQ(W.Reader->FPens[1].Width, 0.9f);
  EXPECT_EQ(W.Reader->FPens[3].Width, 0.7f);
  ASSERT_EQ(W.Count(), 1);
  EXPECT_FLOAT_EQ(W.At<TvdDXFPolyline>(0)->FPenLine->FLineWeight, 0.35f);
  EXPECT_FLOAT_EQ(Plot("PW2;PW;PD1,1;").At<TvdDXFPolyline>(0)->FPenLine->FLineWeight, 0.35f);
  // Pens, plot size and scaling start over with IN.
  Plot R("PC2,1,2,3;SP4;PS1016,2032;IN;");
  EXPECT_EQ(R.Reader->FPens[2].Color, 0xFF);
  EXPECT_EQ(R.Reader->FCurrentPen, 1);
  EXPECT_EQ(R.Reader->FPlotRotation, 0);
  EXPECT_EQ(R.Reader->FPlotWidth, 48);
}

TEST(HPGLReader, Labels) {
  Plot P("PU10,20;LBhello;DT#;LBab#c#;DT;LBx;");
  ASSERT_EQ(P.Count(), 3);
  const char* Texts[] = {"hello", "abc#", "x"};
  for (int I = 0; I < 3; ++I) {
    auto* T = P.At<TvdDXFText>(I);
    ASSERT_TRUE(T);
    EXPECT_EQ(T->FText, Texts[I]);
    EXPECT_EQ(T->FPoint, (TPoint3F{10, 20, 0}));
    EXPECT_EQ(T->FHeight, 10);
  }
  EXPECT_EQ(P.Reader->FLabelTerminator, "#");
  EXPECT_EQ(Plot("LB;").Count(), 0);
  // A label without terminator runs to the end of the data.
  Plot Open("LBabc");
  ASSERT_EQ(Open.Count(), 1);
  EXPECT_EQ(Open.At<TvdDXFText>(0)->FText, "abc");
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

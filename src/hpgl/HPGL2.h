#pragma once
// The plot reader: interprets a pen-plotter command stream (optionally wrapped in printer job
// language lines and printer escape sequences) and turns what the pen draws into entities of the
// drawing database: polylines for strokes (cut into dashes by the line type, widened to the pen's
// width), hatches for filled areas, points for dots and texts for labels.
//
// Plotter units (1/40 mm) become drawing units. User units of SC are mapped onto P1-P2 before
// anything is kept, so the pen position is always in plotter units; the plot rotation (PS, RO) and
// the page offset of later pages turn and shift only the points handed to the database.
//
// A fault the reader cannot read past (a malformed number, a command that lacks its parameters,
// more geometry than a plot can sensibly hold) sets FPlotError and FErrorMessage, which names the
// command and the byte where it started: reading stops and the database is emptied. Running out of
// memory is not such a fault; it passes to the caller.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "platform/Types.h"

class TStream;
class TvdDXFPolyline;

// The database of a plot: the same named sections and tables as a DWG drawing.
class TvdHPGLConverter : public TvdDXFConverter {
 public:
  void InitSections() override;
};

// Stage 0 (start), 1 (a command done), 2 (end); the read position and the stream size.
using THPGLProgressEvent = std::function<void(std::uint8_t Stage, std::int32_t Position, std::int32_t Total)>;

class TvdHPGLReader {
 public:
  struct TPen {
    TColor Color = clBlack;
    float Width = 0.35f;  // millimetres
  };
  static constexpr int PenCount = 257;
  static constexpr double UnitsPerMM = 40;  // plotter units
  static constexpr std::uint8_t ETX = 3;

  // A point of the plot, in plotter units before the plot rotation.
  struct TPt {
    double X = 0;
    double Y = 0;
  };

  TvdHPGLReader(TvdDXFConverter& Converter, TStream& Stream);
  TvdHPGLReader(const TvdHPGLReader&) = delete;
  TvdHPGLReader& operator=(const TvdHPGLReader&) = delete;
  ~TvdHPGLReader();

  // The whole interpretation, from the stream's current position to its end.
  void ReadPlot();
  // Makes a running ReadPlot see the end of its data at the next byte.
  void Abort() { FAborted = true; }

  // The steps of the interpretation.
  void Reset();
  // The byte at FPos, advancing; 255 without advancing at or beyond the end of the data.
  std::uint8_t NextChar() { return AtEnd() ? 255 : static_cast<std::uint8_t>(FData[FPos++]); }
  bool AtEnd() const { return FAborted || FPos < 0 || static_cast<std::size_t>(FPos) >= FData.size(); }
  void ReadEscape();
  void ReadPJL();
  // Fills FParams from the text up to the next command or terminator.
  void ReadParameters();
  void Execute();
  void AddToDrawing(std::unique_ptr<TvdDXFEntity> Entity);
  void SelectPen(std::int64_t N);
  static bool ValidPen(std::int64_t N) { return N >= 0 && N < PenCount; }
  // A polyline-encoded number starting with C, in the current base.
  double DecodeNumber(std::uint8_t C, int Threshold, int Bits);
  // P turned by the plot rotation and moved by the page offset, as stored in the database.
  TPoint3F Out(const TPt& P) const;
  // A user point (absolute) or user displacement (relative) in plotter units.
  TPt ToPlot(double X, double Y, bool Relative) const;
  // A user point in plotter units and back.
  TPt FromUser(const TPt& U) const;
  TPt ToUser(const TPt& P) const;

  std::vector<float> FParams;
  TvdDXFConverter* FConverter = nullptr;  // not owned
  std::int32_t FCurrentPen = 1;
  bool FPlotError = false;
  std::string FErrorMessage;
  std::string FMnemonic;
  std::int32_t FCommandPos = 0;  // where the running command began
  std::string FData;
  std::int32_t FPos = 0;
  THPGLProgressEvent OnProgress;
  TStream* FStream = nullptr;  // not owned
  // The sheet in inches (PS, printer job lines); the plot turns by 90 degrees when it is taller
  // than wide.
  float FPlotWidth = 48;
  float FPlotHeight = 36;
  TPoint3F FPenPos;  // plotter units
  bool FPenDown = false;
  bool FRelative = false;
  std::int32_t FPlotRotation = 0;
  // Scaling: plotter = FUserOffset + FUserScale * user while FScaling is on.
  bool FScaling = false;
  TPoint3F FUserScale{1, 1, 0};
  TPoint3F FUserOffset;
  std::vector<double> FScaleParams;  // the last SC, applied again when P1 or P2 move
  TPoint3F FP1;
  TPoint3F FP2;
  std::uint8_t FTerminator = ';';
  std::uint8_t FLabelTerminator = ETX;
  bool FTerminatorPrinted = false;
  std::array<TPen, PenCount> FPens{};
  bool FPolygonMode = false;
  // The polygon buffer: sub-polygons of points; a point's flag tells whether the edge that ends in it
  // is drawn by EP (pen down).
  struct TPolyPoint {
    TPt P;
    bool Down = true;
  };
  std::vector<std::vector<TPolyPoint>> FPolygon;

 private:
  // Labels and their character cells.
  struct TLabelState {
    bool Relative = false;                 // SR rather than SI
    double Width = 0.187, Height = 0.269;  // centimetres (SI) or percent of P2 - P1 (SR)
    bool RelativeDirection = false;        // DR rather than DI
    double Run = 1, Rise = 0;
    double Slant = 0;
    double ExtraSpace = 0, ExtraLine = 0;
    int Origin = 1;
  };
  struct TLineType {
    int Type = 0;  // 0: solid (Solid true); -8..8
    bool Solid = true;
    double Length = 4;  // percent of the P1-P2 diagonal or millimetres
    bool Absolute = false;
  };

  void Progress(std::uint8_t Stage);
  void Fail(const std::string& Why);
  void Spend(std::size_t Points);
  bool HasMoreParameters();

  // Drawing.
  void MoveTo(const TPt& P);
  void LineTo(const TPt& P);
  void FlushDot();
  void Stroke(const std::vector<TPt>& Path, bool Closed);
  void StrokePiece(const std::vector<TPt>& Piece);
  void EmitPolyline(const std::vector<TPt>& Path);
  void EmitDot(const TPt& P);
  void Fill(const std::vector<std::vector<TPt>>& Paths);
  void AddPolygonPoint(const TPt& P, bool Down);
  double PenWidthUnits() const;
  double Diagonal() const;
  double ChordAngle(double Radius, double Given) const;
  void ArcPoints(const TPt& Centre, double Radius, double StartDeg, double SweepDeg, double Chord,
                 std::vector<TPt>& Out) const;
  bool Inside(const TPt& P) const;
  void UpdateClip();
  void DrawSymbol(const TPt& P);
  void NewPageIfDrawn();

  // Commands.
  void DoArc(bool Relative);
  void DoArcThree();
  void FollowUserPoints(const std::vector<TPt>& Points);
  void EndPenPath();
  void DoBreakPlot();
  void DoBezier(bool Relative);
  void DoCircle();
  void DoCharacterPlot();
  void DoDefineTerminator();
  void DoDirection(bool Relative);
  void DoEdgeRectangle(bool Relative);
  void DoFillRectangle(bool Relative);
  void DoWedge(bool Filled);
  void DoEdgePolygon();
  void DoFillPolygon();
  void DoFillType();
  void DoLabel();
  void DoLabelOrigin();
  void DoLineAttributes();
  void DoLineType();
  void DoPlot();
  void DoPenColor();
  void DoPolylineEncoded();
  void DoPolygonMode();
  void DoPlotSize();
  void DoPenWidth();
  void DoRotate();
  void DoScale();
  void DoInputP1P2(bool Relative);
  void DoInputWindow();
  void DoSelectPen();
  void DoSize(bool Relative);
  void DoExtraSpace();
  void DoSlant();
  void DoChordTolerance();
  void DoWidthUnit();
  void ApplyScale();
  void DefaultP1P2();
  // The label character cell: glyph width and height, plotter units.
  void CharSize(double& W, double& H) const;
  TPt LabelDirection() const;

  bool FAborted = false;
  std::int32_t FStreamSize = 0;  // the total of progress reports
  bool FSheetSet = false;        // PS gave the sheet
  bool FP1P2Default = true;      // P1 and P2 are the sheet's corners (no IP or IR moved them)
  bool FHPGLMode = true;         // false between a printer reset and the switch into plot mode
  TLabelState FLabel;
  TLineType FLineType, FSavedLineType;
  double FPatternPhase = 0;  // how far into the pattern a fixed line type is
  int FLineEnd = 1, FLineJoin = 1;
  double FMiterLimit = 5;
  bool FChordDistance = false;  // CT1: chord tolerance as a deviation
  bool FWidthRelative = false;  // WU1: pen widths in percent of the P1-P2 diagonal
  std::vector<TPt> FPath;       // the pen-down run of the running command
  std::string FParamText;       // the text of a parameter list, kept for its capacity
  // A join of two wide segments: the corner where their inner edges meet, and the wedge outside.
  struct TJoin {
    bool Has = false;
    bool Wedge = false;  // the outer wedge is drawn
    int InnerSide = 0;   // +1: the left of the path, -1: the right
    TPoint3F Inner, C1, Tip, C2;
  };
  std::vector<TPt> FScratchUnique;
  std::vector<TPoint3F> FScratchOut;
  std::vector<double> FScratchDir;
  std::vector<TJoin> FScratchJoins;
  int FFillType = 1;
  double FFillSpacing = 0, FFillAngle = 0;
  bool FWindow = false;  // IW
  TPt FWindowMin, FWindowMax;
  bool FClip = false;  // the window, within the limits of the sheet
  TPt FClipMin, FClipMax;
  TPt FLabelStart;  // where the current label line began (carriage return point)
  bool FDotPending = false;
  char FSymbol = 0;  // SM: drawn at every point of PA, PD, PR and PU
  bool FPageDrawn = false;
  double FPageOffsetX = 0;
  mutable double FDrawnMinX = HUGE_VAL, FDrawnMaxX = -HUGE_VAL;  // of the points handed out
  std::size_t FBudget = 0;                                       // points still allowed
  bool FNewSubpolygon = false;
};

// Reads a whole plot held in memory into Converter (for tools and tests).
void ReadHPGL(TvdDXFConverter& Converter, const std::string& Bytes);

#pragma once
// The plot reader: interprets a pen-plotter command stream (optionally wrapped in printer job
// language lines and escape sequences) and turns its drawing commands into entities of the drawing
// database: polylines for pen strokes and rectangles, circles, arcs and texts for labels.
//
// Plotter coordinates become drawing units directly, optionally multiplied by the user scaling that
// SC and IP set up, and turned by a plot rotation of 90, 180 or 270 degrees. The pen position is
// kept in plot coordinates; only the points handed to the database are turned, so relative moves,
// circles and labels land where the unturned plot would put them, turned as a whole.
//
// Faults (a malformed number, a command that lacks its parameters, a floating-point error) set
// FPlotError: reading stops and the database is emptied. Nothing is reported beyond that.
#include <array>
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
  std::uint8_t NextChar();
  bool AtEnd() const { return FAborted || FPos < 0 || static_cast<std::size_t>(FPos) >= FData.size(); }
  void ReadEscape();
  void ReadPJL();
  // Fills FParams from the text up to the next command or terminator; Scaled applies FUserScale
  // while FScaling is on.
  void ReadParameters(bool Scaled);
  void Execute();
  // Moves Position to Point (or by it when Relative) and returns it turned by FPlotRotation.
  TPoint3F MovePen(bool Relative, const TPoint3F& Point, TPoint3F& Position);
  // P turned by FPlotRotation.
  TPoint3F Rotate(const TPoint3F& P) const;
  void AddToDrawing(std::unique_ptr<TvdDXFEntity> Entity);
  void UpdateScale();
  void SelectPen(std::int64_t N);
  static bool ValidPen(std::int64_t N) { return N >= 0 && N < PenCount; }

  // Commands.
  void DoArc();
  void DoBreakPlot();
  void DoBezier();
  void DoCircle();
  void DoDefineTerminator();
  void DoEdgeRectangle(bool Relative);
  void DoEdgePolygon();
  void DoLabel();
  void DoPlot();
  void DoPenColor();
  void DoPolylineEncoded();
  void DoPolygonMode();
  void DoPlotSize();
  void DoPenWidth();
  void DoRotate();
  void DoScale();
  void DoInputP1P2();
  void DoSelectPen();
  // The text up to FTerminator or the end of the data, without the byte that ended it.
  std::string ReadLabelText();
  // A polyline-encoded number starting with C, in the current base.
  double DecodeNumber(std::uint8_t C, int Threshold, int Bits);

  std::vector<float> FParams;
  TvdDXFConverter* FConverter = nullptr;  // not owned
  std::int32_t FCurrentPen = 1;
  bool FPlotError = false;
  std::string FMnemonic;
  std::string FLabelTerminator = ";";
  std::string FData;
  std::int32_t FPos = 0;
  THPGLProgressEvent OnProgress;
  float FPlotWidth = 48;
  float FPlotHeight = 36;
  TPoint3F FPenPos;
  bool FPenDown = false;
  std::vector<TPoint3F> FPolygon;
  bool FPolygonMode = false;
  bool FScaling = false;
  bool FScalePending = false;
  TPoint3F FUserScale;
  bool FRelative = false;
  std::int32_t FPlotRotation = 0;
  TPoint3F FP1;
  TPoint3F FP2;
  TPoint3F FUserMin;
  TPoint3F FUserMax;
  TStream* FStream = nullptr;  // not owned
  std::uint8_t FTerminator = ';';
  std::array<TPen, PenCount> FPens{};

 private:
  void Progress(std::uint8_t Stage);
  bool FAborted = false;
  std::int32_t FStreamSize = 0;  // the total of progress reports
};

// Reads a whole plot held in memory into Converter (for tools and tests).
void ReadHPGL(TvdDXFConverter& Converter, const std::string& Bytes);

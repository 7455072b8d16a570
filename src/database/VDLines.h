#pragma once
// Line type patterns: a cyclic list of dash, gap and dot lengths, and the generators that cut
// geometry into dashes. Every generator appends points in pairs (0-1, 2-3, ...), each pair a visible
// dash, an equal pair a dot.
#include <cstdint>
#include <span>
#include <vector>

#include "database/Extrusion.h"
#include "platform/Types.h"

class TCanvas;

class TvdLines {
 public:
  // Element lengths as absolute values at scale 1: even positions are drawn (a dot when 0), odd
  // positions are gaps. Elements of one kind given in a row are kept as one (see AddTick).
  std::vector<float> FTicks;
  // Lengths along the geometry are divided by this before they meet the pattern.
  double FScale = 1.0;
  // Sum of the elements, recomputed by Line and Curve.
  float FPatternLength = 0;
  // The element in progress while generating.
  std::int32_t FIndex = 0;

  TvdLines() = default;

  // Appends the absolute value of Tick. Once the pattern has a negative length (a gap), the signs
  // decide the kind: a gap after a gap, or a dash or dot after a dash, adds to the element before.
  void AddTick(float Tick);
  // Fewer than two elements draw as a continuous line.
  bool IsSolid() const { return FTicks.size() < 2; }
  // A pattern of nothing but zeros would never advance: make it continuous.
  void Normalize();

  // Dashes one segment, centred so both ends lie on dashes.
  void Line(const TPoint3F& A, const TPoint3F& B, std::vector<TPoint3F>& DottedSingPts);
  // Dashes each segment of a chain on its own. Points gets the first point appended when Closed.
  void Poly(std::vector<TPoint3F>& Points, std::vector<TPoint3F>& DottedSingPts, bool Closed);
  // Dashes a chain as one path, the pattern running on across the vertices. Points gets the first
  // point appended when Closed and loses repeated points.
  void Curve(std::vector<TPoint3F>& Points, std::vector<TPoint3F>& DottedSingPts, bool Closed);

 private:
  // Whether a gap has been given, and whether the last element given was one.
  bool FSigned = false;
  bool FLastGap = false;

  void CheckCall(const char* Operation, const std::vector<TPoint3F>& DottedSingPts);
  float SumTicks() const;
  void RunLine(const TPoint3F& A, const TPoint3F& B, std::vector<TPoint3F>& Out);
};

// Draws device points taken in pairs as separate two-point polylines; a dot is stretched one pixel
// down so that it shows, and the same dot twice in a row is drawn once. A null canvas draws nothing.
void DrawDashes(TCanvas* DC, std::span<const TPoint> Points);
// Draws device points as one polyline, dropping points that repeat the previous one.
void DrawPolyline(TCanvas* DC, std::span<const TPoint> Points);

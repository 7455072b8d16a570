#pragma once
// Hatch pattern lines: the four generators that fill a box with parallel lines, and the clipping of
// those lines against the boundary polygons of a hatch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "database/Extrusion.h"

// One 12-byte boundary entry. A polygon starts with a header entry whose first 32 bits hold the
// number N of point entries that follow (the other 8 bytes are 0); then come N points, the last one
// repeating the first.
struct THatchBoundEntry {
  float X = 0;
  float Y = 0;
  float Z = 0;
};

// A header entry for a polygon of N points.
THatchBoundEntry HatchBoundHeader(std::int32_t N);
// The point count a header entry carries.
std::int32_t HatchBoundCount(const THatchBoundEntry& Header);

// Which generator filled the lines (a hatch's FDirection): none (solid), horizontal, vertical,
// rising, falling.
enum : std::uint8_t {
  hdNone = 0,
  hdHorizontal = 2,
  hdVertical = 3,
  hdRising = 4,
  hdFalling = 5,
};

// Most pattern lines one hatch may get. A tiny offset over a large box would otherwise ask for
// billions of lines; beyond this budget the spacing is widened so that the lines still cover the
// whole box evenly.
inline constexpr std::size_t HatchLineBudget = 1000000;
// Most line/edge intersection tests one hatch may cost; with many boundary edges the line budget
// shrinks accordingly, so clipping stays bounded too: about a tenth of a second for the worst hatch,
// so a drawing full of hostile hatches still opens.
inline constexpr double HatchWorkBudget = 2.0e7;

// Fills ALines (cleared first; four floats per line: X1, Y1, X2, Y2) with lines perpendicular to
// Offset that cross the box Left..Right, Bottom..Top, and returns the generator used (hdHorizontal,
// hdVertical, hdRising or hdFalling). A zero offset gives no lines. MaxLines caps the count (the
// spacing is widened when the box would need more).
std::uint8_t GenerateHatchLines(double Left, double Top, double Right, double Bottom, const TPoint3F& Offset,
                                std::vector<float>& ALines, std::size_t MaxLines = HatchLineBudget);

// Clips the pattern lines of ALines against the polygons of Bounds (the first Count entries) and
// appends the crossing points (Z 0) to Result, line by line, each line's points in order along it.
// Raises EListError "ParseLinesHatch: (ALines.Count mod 4) <> 0" when ALines does not hold whole
// lines. A header whose count runs past the entries given ends the polygon walk. LineEnds, when
// given, receives the size of Result after each line.
void ParseLinesHatch(const THatchBoundEntry* Bounds, std::size_t Count, const std::vector<float>& ALines,
                     std::vector<TPoint3F>& Result, std::vector<std::size_t>* LineEnds = nullptr);

// The same result as ParseLinesHatch for a family of parallel lines with the unit normal (NX, NY),
// in order across the family: each boundary edge is tested only against the lines whose band it
// reaches, so the work grows with edges plus crossings rather than with their product. Lines out of
// order across the family are clipped by ParseLinesHatch.
void ParseParallelLinesHatch(const THatchBoundEntry* Bounds, std::size_t Count,
                             const std::vector<float>& ALines, double NX, double NY,
                             std::vector<TPoint3F>& Result, std::vector<std::size_t>* LineEnds = nullptr);

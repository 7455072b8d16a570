#pragma once
// Geometry records shared by the whole drawing database: 32-bit points and boxes, the arbitrary-axis
// transform between an entity's own coordinate system and world coordinates, point-list helpers and
// the line scanner the text reader runs on.
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/Types.h"

// A stored coordinate: three 32-bit floats. Arithmetic runs in double or better and is rounded
// when stored back.
struct TPoint3F {
  float X = 0;
  float Y = 0;
  float Z = 0;
  friend bool operator==(const TPoint3F&, const TPoint3F&) = default;
};

// An extent oriented like a screen rectangle: TopLeft holds the smallest X, the largest Y and the
// smallest Z; BottomRight the largest X, the smallest Y and the largest Z.
struct TBox3F {
  TPoint3F TopLeft;
  TPoint3F BottomRight;
  friend bool operator==(const TBox3F&, const TBox3F&) = default;

  float Left() const { return TopLeft.X; }
  float Top() const { return TopLeft.Y; }
  float MinZ() const { return TopLeft.Z; }
  float Right() const { return BottomRight.X; }
  float Bottom() const { return BottomRight.Y; }
  float MaxZ() const { return BottomRight.Z; }
};

// +1e20 and -1e20 as 32-bit floats, fixed by bit pattern.
inline constexpr float BoxInfinity = std::bit_cast<float>(std::uint32_t{0x60AD78EC});
inline constexpr float BoxNegInfinity = std::bit_cast<float>(std::uint32_t{0xE0AD78EC});

// The start of every accumulation: invalid, so a union with it changes nothing, and extending it by
// one point gives that point.
inline constexpr TBox3F EmptyBox3F{{BoxInfinity, BoxNegInfinity, BoxInfinity},
                                   {BoxNegInfinity, BoxInfinity, BoxNegInfinity}};

// Degrees to radians in extended precision.
long double DegToRad(long double Degrees);

// Copies three 32-bit floats.
constexpr TPoint3F MakePoint3F(float X, float Y, float Z) {
  return TPoint3F{X, Y, Z};
}

// Rounds three wider values (double, long double, integers) to 32 bits each.
template <class A, class B, class C>
requires(std::is_arithmetic_v<A>&& std::is_arithmetic_v<B>&& std::is_arithmetic_v<C> &&
         !(std::same_as<A, float> && std::same_as<B, float> && std::same_as<C, float>)) constexpr TPoint3F
    MakePoint3F(A X, B Y, C Z) {
  // One rounding straight to 32 bits: the same value as going through long double first, without
  // the x87 round trip.
  return TPoint3F{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z)};
}

// A point with Z = 0, each value rounded to 32 bits.
constexpr TPoint3F MakePoint2F(long double X, long double Y) {
  return TPoint3F{static_cast<float>(X), static_cast<float>(Y), 0.0f};
}

// Sets the four X/Y edges; MinZ and MaxZ keep their values.
void SetBoxRect(TBox3F& Box, double Left, double Top, double Right, double Bottom);
// Grows Box to contain P. Inline: every vertex of a drawing passes through it.
inline void ExtendBox(TBox3F& Box, const TPoint3F& P) {
  if (Box.TopLeft.X > P.X) Box.TopLeft.X = P.X;
  if (Box.TopLeft.Y < P.Y) Box.TopLeft.Y = P.Y;
  if (Box.TopLeft.Z > P.Z) Box.TopLeft.Z = P.Z;
  if (Box.BottomRight.X < P.X) Box.BottomRight.X = P.X;
  if (Box.BottomRight.Y > P.Y) Box.BottomRight.Y = P.Y;
  if (Box.BottomRight.Z < P.Z) Box.BottomRight.Z = P.Z;
}
// Grows Box to contain Other when Other is valid; an invalid Other changes nothing.
void UnionBox(TBox3F& Box, const TBox3F& Other);
void OffsetBox(TBox3F& Box, double DX, double DY, double DZ);
// Replaces Box by the box of its eight corners rotated about Z by Angle degrees (0 keeps it).
void RotateBox(TBox3F& Box, double Angle);
// P rotated counter-clockwise about Z by Angle degrees; Z is copied.
TPoint3F RotatePoint(const TPoint3F& P, double Angle);
// Right >= Left and Bottom <= Top; Z takes no part.
bool IsValidBox(const TBox3F& Box);
// True when N differs from (0, 0, 1) in any component.
bool IsExtruded(const TPoint3F& N);
// Integer form of ExtendBox for a screen rectangle (Top is the smallest Y).
void ExtendRect(TRect& R, const TPoint& P);

TPoint3F CrossProduct(const TPoint3F& A, const TPoint3F& B);
// A·B summed in double.
inline double DotProduct(const TPoint3F& A, const TPoint3F& B) {
  return static_cast<double>(A.X) * B.X + static_cast<double>(A.Y) * B.Y + static_cast<double>(A.Z) * B.Z;
}
// V divided by its length; a zero vector raises EInvalidOp.
TPoint3F NormalizeVector(const TPoint3F& V);
// Rewrites P from world coordinates into the object system whose Z axis is N.
void WCSToOCS(TPoint3F& P, const TPoint3F& N);
// Rewrites P from the object system of N into world coordinates.
void OCSToWCS(TPoint3F& P, const TPoint3F& N);
// The rows of OCSToWCS for a normal, worked out once for many points: ToWCS gives exactly what
// OCSToWCS gives, (P·T[0], P·T[1], P·T[2]) each summed in double and stored as a float. A zero
// normal raises EInvalidOp.
struct TOCSAxes {
  TPoint3F T[3];
  TOCSAxes() = default;
  explicit TOCSAxes(const TPoint3F& N);
  // Inline: every point of a tilted curve passes through it.
  void ToWCS(TPoint3F& P) const {
    P = MakePoint3F(DotProduct(P, T[0]), DotProduct(P, T[1]), DotProduct(P, T[2]));
  }
};

// Replaces the contents of List by copies of Points, in order.
void SetPointList(std::span<const TPoint3F> Points, std::vector<TPoint3F>& List);

// Destroys every object List holds, then empties it.
template <class T>
void FreeListObjects(std::vector<std::unique_ptr<T>>& List) {
  List.clear();
}
// Frees the objects of List and List itself, when it exists.
template <class T>
void FreeObjectList(std::unique_ptr<std::vector<std::unique_ptr<T>>>& List) {
  if (List) {
    FreeListObjects(*List);
    List.reset();
  }
}
// Frees a list of plain records and the list itself.
template <class T>
void FreeRecordList(std::unique_ptr<std::vector<T>>& List) {
  List.reset();
}

// Length of the line starting at Pos, without its terminator; Pos moves past the terminator. A CR
// skips on past the next LF (so CR LF is one terminator). Never reads at or past End.
std::size_t ScanLine(const char*& Pos, const char* End);
// ScanLine, then S holds the line's characters (no trimming).
void ReadLine(std::string& S, const char*& Pos, const char* End);
// The same over indices into Text; End is clamped to Text's size.
std::size_t ScanLine(const std::string& Text, std::size_t& Pos, std::size_t End);
void ReadLine(std::string& S, const std::string& Text, std::size_t& Pos, std::size_t End);

// Gives S the length N, keeping 16 spare characters of capacity so that a buffer reused for many
// short lines is not reallocated each time.
void SetLengthFast(std::string& S, std::size_t N);
// Replaces every occurrence of Sub in S by Repl (which may be empty).
void ReplaceAll(std::string& S, const std::string& Sub, const std::string& Repl);

// Hatch pattern lines: the generators of parallel lines and their clipping against the boundary.
#include "entities/vdHatch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>

#include "platform/Exceptions.h"

THatchBoundEntry HatchBoundHeader(std::int32_t N) {
  return THatchBoundEntry{std::bit_cast<float>(N), 0.0f, 0.0f};
}

std::int32_t HatchBoundCount(const THatchBoundEntry& Header) {
  return std::bit_cast<std::int32_t>(Header.X);
}

namespace {

void AddLine(std::vector<float>& ALines, float X1, float Y1, float X2, float Y2) {
  ALines.push_back(X1);
  ALines.push_back(Y1);
  ALines.push_back(X2);
  ALines.push_back(Y2);
}

bool Finite(double V) {
  return std::isfinite(V);
}

}  // namespace

std::uint8_t GenerateHatchLines(double Left, double Top, double Right, double Bottom, const TPoint3F& Offset,
                                std::vector<float>& ALines, std::size_t MaxLines) {
  ALines.clear();
  double OX = Offset.X;
  double OY = Offset.Y;
  const double W = std::fabs(Right - Left);
  const double H = std::fabs(Top - Bottom);

  // The lines run perpendicular to the offset vector.
  const float Theta = static_cast<float>(std::atan2(OY, OX) - std::numbers::pi / 2);
  const double S = std::sin(static_cast<double>(Theta));
  const double C = std::cos(static_cast<double>(Theta));
  std::uint8_t Direction;
  if (C > -0.001 && C < 0.001)
    Direction = hdVertical;
  else if (std::fabs(S) < 0.001)
    Direction = hdHorizontal;
  else if ((C > 0 && S > 0) || (C < 0 && S < 0))
    Direction = hdRising;
  else
    Direction = hdFalling;

  if (!Finite(Left) || !Finite(Top) || !Finite(Right) || !Finite(Bottom) || !Finite(OX) || !Finite(OY) ||
      MaxLines == 0)
    return Direction;

  // Keep the count within the budget: lines lie |Offset| apart, so no more than (W + H) / |Offset|
  // of them cross the box. Widen the spacing uniformly when that is too many.
  const double Spacing = std::hypot(OX, OY);
  if (Spacing > 0) {
    const double Estimate = (W + H) / Spacing;
    if (Estimate > static_cast<double>(MaxLines)) {
      const double Factor = Estimate / static_cast<double>(MaxLines) * 1.0001;
      OX *= Factor;
      OY *= Factor;
    }
  }
  const double AX = std::fabs(OX);
  const double AY = std::fabs(OY);
  const auto Full = [&] { return ALines.size() / 4 >= MaxLines; };

  switch (Direction) {
    case hdVertical: {
      const double Step = AX;
      if (!(Step > 0)) break;
      for (double T = Step / 2; T < W && !Full(); T += Step)
        AddLine(ALines, static_cast<float>(Left + T), static_cast<float>(Top), static_cast<float>(Left + T),
                static_cast<float>(Bottom));
      break;
    }
    case hdHorizontal: {
      const double Step = AY;
      if (!(Step > 0)) break;
      for (double T = Step / 2; T < H && !Full(); T += Step)
        AddLine(ALines, static_cast<float>(Left), static_cast<float>(Top - T), static_cast<float>(Right),
                static_cast<float>(Top - T));
      break;
    }
    case hdRising:
    case hdFalling: {
      double SX, SY;
      if (Direction == hdRising) {
        SX = AY * std::tan(std::numbers::pi / 2 - Theta) + AX;
        SY = -(AX * std::tan(static_cast<double>(Theta)) + AY);
      } else {
        SX = -(std::fabs(std::tan(std::numbers::pi / 2 - Theta) * OY) + AX);
        SY = -(std::fabs(std::tan(static_cast<double>(Theta)) * OX) + AY);
      }
      if (!Finite(SX) || !Finite(SY) || SX == 0 || SY == 0) break;
      // One end walks along the top edge and then down the far side, the other down the near side
      // and then along the bottom.
      const bool Rising = Direction == hdRising;
      TPoint3F P1 = MakePoint2F(Rising ? Left + SX / 3 : Right + SX / 3, Top);
      TPoint3F P2 = MakePoint2F(Rising ? Left : Right, Top + SY / 3);
      double T = 0;
      while (std::fabs(T) < H && !Full()) {
        AddLine(ALines, P1.X, P1.Y, P2.X, P2.Y);
        const TPoint3F Was1 = P1, Was2 = P2;
        if (Rising ? P1.X <= Right : P1.X >= Left) {
          P1.X = static_cast<float>(P1.X + SX);
        } else {
          P1.Y = static_cast<float>(P1.Y + SY);
          T += SY;
        }
        if (P2.Y >= Bottom)
          P2.Y = static_cast<float>(P2.Y + SY);
        else
          P2.X = static_cast<float>(P2.X + SX);
        // Coordinates far beyond the spacing's precision stop moving; nothing more would come.
        if (P1 == Was1 && P2 == Was2) break;
      }
      break;
    }
  }
  return Direction;
}

namespace {

// The polygons of boundary entries as (first point, point count), bounded by the entries given.
struct TPolygon {
  std::size_t First;
  std::size_t N;
};

std::vector<TPolygon> Polygons(const THatchBoundEntry* Bounds, std::size_t Count) {
  std::vector<TPolygon> Result;
  if (Bounds == nullptr) return Result;
  for (std::size_t I = 0; I < Count;) {
    const std::int32_t N = HatchBoundCount(Bounds[I]);
    if (N < 0 || static_cast<std::size_t>(N) > Count - I - 1) break;
    Result.push_back({I + 1, static_cast<std::size_t>(N)});
    I += static_cast<std::size_t>(N) + 1;
  }
  return Result;
}

// Where the pattern line P1 -> P2 crosses the edge A -> B, in 32-bit floats as the drawing's
// coordinates are; false for no crossing. A crossing exactly at a boundary vertex is found by both
// edges meeting there; it is kept only when it is also an end of the pattern line.
inline bool Crossing(const float* L, const THatchBoundEntry& A, const THatchBoundEntry& B, TPoint3F& At) {
  const float P1X = L[0], P1Y = L[1], P2X = L[2], P2Y = L[3];
  const float RX = P2X - P1X, RY = P2Y - P1Y;
  const float SX = B.X - A.X, SY = B.Y - A.Y;
  const float D = RX * SY - RY * SX;
  if (D == 0 || std::isnan(D)) return false;
  const float K = ((P1Y - A.Y) * SX - (P1X - A.X) * SY) / D;
  const float M = ((P1Y - A.Y) * RX - (P1X - A.X) * RY) / D;
  if (!(K >= 0 && K <= 1 && M >= 0 && M <= 1)) return false;
  const float X = P1X + RX * K;
  const float Y = P1Y + RY * K;
  const bool AtVertex = (X == A.X && Y == A.Y) || (X == B.X && Y == B.Y);
  if (AtVertex && !((X == P1X && Y == P1Y) || (X == P2X && Y == P2Y))) return false;
  At = TPoint3F{X, Y, 0.0f};
  return true;
}

// A stable sort without a heap buffer: a line has a handful of crossings.
template <class Less>
void InsertionSort(TPoint3F* First, TPoint3F* Last, Less L) {
  for (TPoint3F* I = First + 1; I < Last; ++I) {
    const TPoint3F V = *I;
    TPoint3F* J = I;
    for (; J > First && L(V, *(J - 1)); --J) *J = *(J - 1);
    *J = V;
  }
}

// Puts one line's crossings in order along it: by X, and by Y when any two differ in Y.
void OrderAlongLine(TPoint3F* First, TPoint3F* Last) {
  if (Last - First < 2) return;
  const auto ByX = [](const TPoint3F& P, const TPoint3F& Q) { return P.X < Q.X; };
  const auto ByY = [](const TPoint3F& P, const TPoint3F& Q) { return P.Y < Q.Y; };
  if (Last - First > 32)
    std::stable_sort(First, Last, ByX);
  else
    InsertionSort(First, Last, ByX);
  const float Y0 = First->Y;
  if (!std::any_of(First, Last, [Y0](const TPoint3F& P) { return P.Y != Y0; })) return;
  if (Last - First > 32)
    std::stable_sort(First, Last, ByY);
  else
    InsertionSort(First, Last, ByY);
}

}  // namespace

void ParseLinesHatch(const THatchBoundEntry* Bounds, std::size_t Count, const std::vector<float>& ALines,
                     std::vector<TPoint3F>& Result, std::vector<std::size_t>* LineEnds) {
  if (ALines.size() % 4 != 0) throw EListError("ParseLinesHatch: (ALines.Count mod 4) <> 0");
  const std::vector<TPolygon> Polys = Polygons(Bounds, Count);
  for (std::size_t L = 0; L + 3 < ALines.size(); L += 4) {
    const std::size_t Start = Result.size();
    TPoint3F At;
    for (const TPolygon& Poly : Polys)
      for (std::size_t E = 0; E + 1 < Poly.N; ++E)
        if (Crossing(&ALines[L], Bounds[Poly.First + E], Bounds[Poly.First + E + 1], At))
          Result.push_back(At);
    OrderAlongLine(Result.data() + Start, Result.data() + Result.size());
    if (LineEnds) LineEnds->push_back(Result.size());
  }
}

void ParseParallelLinesHatch(const THatchBoundEntry* Bounds, std::size_t Count,
                             const std::vector<float>& ALines, double NX, double NY,
                             std::vector<TPoint3F>& Result, std::vector<std::size_t>* LineEnds) {
  if (ALines.size() % 4 != 0) throw EListError("ParseLinesHatch: (ALines.Count mod 4) <> 0");
  const std::size_t Lines = ALines.size() / 4;
  // Each line's place across the family, and the largest coordinate anywhere, which bounds how far
  // float rounding can move a crossing across the lines.
  std::vector<double> Across(Lines);
  double Mag = 0;
  bool Rising = true, Falling = true;
  for (std::size_t L = 0; L < Lines; ++L) {
    const float* P = &ALines[4 * L];
    Across[L] = P[0] * NX + P[1] * NY;
    for (int I = 0; I < 4; ++I) Mag = std::max(Mag, static_cast<double>(std::fabs(P[I])));
    if (L > 0) {
      Rising = Rising && Across[L] >= Across[L - 1];
      Falling = Falling && Across[L] <= Across[L - 1];
    }
  }
  const std::vector<TPolygon> Polys = Polygons(Bounds, Count);
  for (const TPolygon& Poly : Polys)
    for (std::size_t E = 0; E < Poly.N; ++E) {
      const THatchBoundEntry& A = Bounds[Poly.First + E];
      Mag = std::max({Mag, static_cast<double>(std::fabs(A.X)), static_cast<double>(std::fabs(A.Y))});
    }
  const bool Finite = std::isfinite(Mag) && std::isfinite(NX) && std::isfinite(NY);
  if ((!Rising && !Falling) || !Finite || Lines == 0) {
    ParseLinesHatch(Bounds, Count, ALines, Result, LineEnds);
    return;
  }
  // A float crossing lies within a few units in the last place of the largest coordinate of its true
  // place; this margin is hundreds of them.
  const double Margin = Mag * 1e-5 + 1e-30;
  struct THit {
    std::size_t Line;
    TPoint3F At;
  };
  std::vector<THit> Hits;
  const auto Test = [&](std::size_t L, const THatchBoundEntry& A, const THatchBoundEntry& B) {
    TPoint3F At;
    if (Crossing(&ALines[4 * L], A, B, At)) Hits.push_back({L, At});
  };
  for (const TPolygon& Poly : Polys)
    for (std::size_t E = 0; E + 1 < Poly.N; ++E) {
      const THatchBoundEntry& A = Bounds[Poly.First + E];
      const THatchBoundEntry& B = Bounds[Poly.First + E + 1];
      const double SX = static_cast<double>(B.X) - A.X, SY = static_cast<double>(B.Y) - A.Y;
      if (SX == 0 && SY == 0) continue;  // a point meets no line
      // An edge all but parallel to the lines: float rounding can put its crossings anywhere, so it
      // meets every line as the plain clipping does.
      if (std::fabs(SX * NX + SY * NY) < std::hypot(SX, SY) * 1e-4) {
        for (std::size_t L = 0; L < Lines; ++L) Test(L, A, B);
        continue;
      }
      const double U = A.X * NX + A.Y * NY, V = B.X * NX + B.Y * NY;
      const double Lo = std::min(U, V) - Margin, Hi = std::max(U, V) + Margin;
      std::size_t First, Last;  // the lines with Lo <= Across <= Hi
      if (Rising) {
        First = static_cast<std::size_t>(std::lower_bound(Across.begin(), Across.end(), Lo) - Across.begin());
        Last = static_cast<std::size_t>(std::upper_bound(Across.begin(), Across.end(), Hi) - Across.begin());
      } else {
        First = static_cast<std::size_t>(
            std::lower_bound(Across.begin(), Across.end(), Hi, std::greater<double>()) - Across.begin());
        Last = static_cast<std::size_t>(
            std::upper_bound(Across.begin(), Across.end(), Lo, std::greater<double>()) - Across.begin());
      }
      for (std::size_t L = First; L < Last; ++L) Test(L, A, B);
    }

  // Line by line, each line's crossings in the order of the edges, as the plain clipping finds them.
  std::vector<std::size_t> Ends(Lines + 1, 0);
  for (const THit& H : Hits) ++Ends[H.Line + 1];
  for (std::size_t L = 0; L < Lines; ++L) Ends[L + 1] += Ends[L];
  const std::size_t Base = Result.size();
  Result.resize(Base + Hits.size());
  std::vector<std::size_t> Fill(Ends.begin(), Ends.end() - 1);
  for (const THit& H : Hits) Result[Base + Fill[H.Line]++] = H.At;
  for (std::size_t L = 0; L < Lines; ++L) {
    OrderAlongLine(Result.data() + Base + Ends[L], Result.data() + Base + Ends[L + 1]);
    if (LineEnds) LineEnds->push_back(Base + Ends[L + 1]);
  }
}

// Line type patterns and the generators that cut lines, polylines and curves into dashes.
#include "database/VDLines.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Canvas.h"
#include "platform/Exceptions.h"

namespace {

// Beyond this many pattern lengths a piece of geometry is drawn solid.
constexpr double MaxPatterns = 1000.0;
// How close a position must come to the end to count as there.
constexpr double EndTolerance = 1e-6;

bool SamePoint(const TPoint3F& A, const TPoint3F& B) {
  return A.X == B.X && A.Y == B.Y && A.Z == B.Z;
}

// Start + (End - Start) * Pos / Length, rounded to 32 bits. A segment whose length rounded to
// nothing has no interior: every position on it is its end.
TPoint3F PointAt(const TPoint3F& Start, const TPoint3F& End, double Pos, double Length) {
  const double T = Length > 0 ? Pos / Length : 1.0;
  return MakePoint3F(Start.X + (static_cast<double>(End.X) - Start.X) * T,
                     Start.Y + (static_cast<double>(End.Y) - Start.Y) * T,
                     Start.Z + (static_cast<double>(End.Z) - Start.Z) * T);
}

double Distance(const TPoint3F& A, const TPoint3F& B) {
  const double DX = static_cast<double>(B.X) - A.X;
  const double DY = static_cast<double>(B.Y) - A.Y;
  const double DZ = static_cast<double>(B.Z) - A.Z;
  return std::sqrt(DX * DX + DY * DY + DZ * DZ);
}

}  // namespace

void TvdLines::AddTick(float Tick) {
  // Line types with embedded texts or shapes split a gap around them (-0.4 then -3.2): taken by
  // position alone, such a pair would turn every later gap into a dash and every dash into a gap.
  // A writer that drops the signs altogether is still read by position.
  const bool Gap = Tick < 0;
  const float Length = std::fabs(Tick);
  if (Gap && !FSigned) {
    FSigned = true;
    // Everything before the first gap was drawn: one dash.
    if (FTicks.size() > 1) {
      double Sum = 0;
      for (float T : FTicks) Sum += T;
      FTicks.assign(1, static_cast<float>(Sum));
    }
  } else if (FSigned && Gap == FLastGap && !FTicks.empty()) {
    FTicks.back() += Length;
    return;
  }
  FLastGap = Gap;
  FTicks.push_back(Length);
}

void TvdLines::Normalize() {
  if (std::all_of(FTicks.begin(), FTicks.end(), [](float T) { return T == 0; })) FTicks.clear();
}

void TvdLines::CheckCall(const char* Operation, const std::vector<TPoint3F>& DottedSingPts) {
  if (IsSolid()) throw EListError(std::string("TvdLines.") + Operation + ": FTicks.Count <= 1");
  FIndex = 0;
  if (!DottedSingPts.empty())
    throw EListError(std::string("TvdLines.") + Operation + ": DottedSingPts.Count > 0");
}

float TvdLines::SumTicks() const {
  double Sum = 0;
  for (float T : FTicks) Sum += T;
  return static_cast<float>(Sum);
}

void TvdLines::Line(const TPoint3F& A, const TPoint3F& B, std::vector<TPoint3F>& DottedSingPts) {
  CheckCall("Line", DottedSingPts);
  RunLine(A, B, DottedSingPts);
}

void TvdLines::Poly(std::vector<TPoint3F>& Points, std::vector<TPoint3F>& DottedSingPts, bool Closed) {
  CheckCall("Poly", DottedSingPts);
  if (Closed && !Points.empty()) Points.push_back(Points.front());
  for (std::size_t I = 0; I + 1 < Points.size(); ++I)
    if (I == 0 || !SamePoint(Points[I], Points[I + 1])) RunLine(Points[I], Points[I + 1], DottedSingPts);
}

void TvdLines::RunLine(const TPoint3F& A, const TPoint3F& B, std::vector<TPoint3F>& Out) {
  const int Last = static_cast<int>(FTicks.size()) - 1;
  const double E0 = FTicks[0];
  const double d = Distance(A, B) / FScale;
  FPatternLength = SumTicks();
  const double PL = FPatternLength;

  if (d == 0) {
    Out.push_back(A);
    Out.push_back(A);
    return;
  }
  // Longer than the limit, or lengths without a usable value (a scale of 0 or below, a NaN or an
  // endless length): solid. Without this the walk below could not end.
  if (!(d > 0) || !(d / PL <= MaxPatterns) || !std::isfinite(d)) {
    Out.push_back(A);
    Out.push_back(B);
    return;
  }

  const double n = std::floor(d / PL);
  const double Start = n == 0 ? d : (E0 + (d - n * PL)) / 2;
  double Pos = 0;
  FIndex = -1;
  double Rep = 0;
  bool First = true;

  auto Emit = [&](double At) {
    Out.push_back(PointAt(A, B, At, d));
    if (++FIndex > Last) {
      FIndex = 0;
      Rep += 1;
    }
  };

  Emit(Pos);
  for (;;) {
    if ((First || Rep == n) && FIndex != -1) {
      if (E0 == 0) {
        // The pattern starts with a dot: close it where it stands.
        Emit(Pos);
        if (Rep == n || n == 1) {
          Pos = d;
          Emit(Pos);
          Emit(Pos);
          return;
        }
        Rep += 1;
        Pos += FTicks[FIndex];
        Pos += Start;
        First = false;
      } else {
        Pos += Start;
        First = false;
      }
    } else {
      Pos += FTicks[FIndex];
    }
    if (Pos > d) Pos = d;
    Emit(Pos);
    if (std::fabs(Pos - d) < EndTolerance) return;
  }
}

void TvdLines::Curve(std::vector<TPoint3F>& Points, std::vector<TPoint3F>& DottedSingPts, bool Closed) {
  CheckCall("Curve", DottedSingPts);
  FPatternLength = SumTicks();
  const double PL = FPatternLength;
  if (Points.empty()) return;
  if (Closed) Points.push_back(Points.front());

  // From the end backwards: drop repeated points and measure the segments that remain.
  std::vector<float> Lengths;
  double Total = 0;
  bool Long = false;
  {
    std::vector<TPoint3F> Kept;
    Kept.reserve(Points.size());
    TPoint3F Q = Points.back();
    Kept.push_back(Q);
    for (std::size_t I = Points.size() - 1; I-- > 0;) {
      if (SamePoint(Points[I], Q)) continue;
      const float L = static_cast<float>(Distance(Q, Points[I]) / FScale);
      Lengths.push_back(L);
      Total += L;
      // NaN lengths and scales of 0 or below count as too long to dash.
      if (!(L / PL <= MaxPatterns) || !(L >= 0) || !std::isfinite(L)) Long = true;
      Q = Points[I];
      Kept.push_back(Q);
    }
    std::reverse(Kept.begin(), Kept.end());
    std::reverse(Lengths.begin(), Lengths.end());
    Points = std::move(Kept);
  }
  const std::size_t K = Points.size();

  if (K < 2) {
    DottedSingPts.push_back(Points[0]);
    DottedSingPts.push_back(Points[0]);
    return;
  }
  if (Long) {
    DottedSingPts.push_back(Points[0]);
    for (std::size_t I = 1; I + 1 < K; ++I) {
      DottedSingPts.push_back(Points[I]);
      DottedSingPts.push_back(Points[I]);
    }
    DottedSingPts.push_back(Points[K - 1]);
    return;
  }

  const int Last = static_cast<int>(FTicks.size()) - 1;
  const double E0 = FTicks[0];
  const double n = std::floor(Total / PL);
  const double Start = (E0 + (Total - n * PL)) / 2;
  FIndex = -1;
  double Rep = 0;
  bool First = true;
  std::size_t Seg = 0;
  double L = Lengths[0];
  double Pos = 0;
  double Done = 0;
  bool New = true;

  auto Put = [&](double At) { DottedSingPts.push_back(PointAt(Points[Seg], Points[Seg + 1], At, L)); };
  auto Emit = [&](double At) {
    if (++FIndex > Last) {
      FIndex = 0;
      Rep += 1;
    }
    Put(At);
  };

  Emit(0);
  for (;;) {
    if (New) {
      if ((First || Rep == n) && FIndex != -1) {
        if (E0 == 0) {
          Emit(Pos);
          if (Rep == n || n == 1) {
            DottedSingPts.push_back(Points[K - 1]);
            DottedSingPts.push_back(Points[K - 1]);
            return;
          }
          Rep += 1;
          Pos += FTicks[FIndex];
          Pos += Start;
          First = false;
        } else {
          Pos += Start;
          First = false;
        }
      } else {
        Pos += FTicks[FIndex];
      }
    }
    if (Pos < L) {
      Emit(Pos);
      New = true;
      continue;
    }
    // The element runs past the vertex: a dash is split there and goes on along the next segment.
    if (First || FIndex % 2 == 0) {
      Put(L);
      Put(L);
    }
    Done += L;
    // The sum may differ from the total by rounding: the last segment ends the walk regardless.
    if (std::fabs(Done - Total) < EndTolerance || Seg + 2 >= K) return;
    Pos -= L;
    ++Seg;
    L = Lengths[Seg];
    New = false;
  }
}

void DrawDashes(TCanvas* DC, std::span<const TPoint> Points) {
  if (DC == nullptr || Points.size() < 2) return;
  std::vector<TPoint> Pairs;
  Pairs.reserve(Points.size());
  bool HaveDot = false;
  TPoint Dot;
  for (std::size_t I = 0; I + 1 < Points.size(); I += 2) {
    const TPoint P = Points[I];
    TPoint Q = Points[I + 1];
    if (P == Q) {
      if (HaveDot && Dot == P) continue;
      // One pixel down so that the dot shows.
      Q.Y += 1;
      HaveDot = true;
      Dot = P;
    } else {
      HaveDot = false;
    }
    Pairs.push_back(P);
    Pairs.push_back(Q);
  }
  if (Pairs.empty()) return;
  std::vector<int> Counts(Pairs.size() / 2, 2);
  DC->PolyPolyline(Pairs, Counts);
}

void DrawPolyline(TCanvas* DC, std::span<const TPoint> Points) {
  if (DC == nullptr || Points.empty()) return;
  std::vector<TPoint> Kept;
  Kept.reserve(Points.size());
  for (const TPoint& P : Points)
    if (Kept.empty() || !(Kept.back() == P)) Kept.push_back(P);
  DC->Polyline(Kept);
}

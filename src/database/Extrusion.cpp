// Geometry records: points and boxes, the arbitrary-axis transform, point lists and the line scanner.
#include "database/Extrusion.h"

#include <cmath>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

constexpr long double Pi = 3.1415926535897932385L;
// Below this, both X and Y of an extrusion count as zero when choosing the auxiliary axis.
constexpr double ArbitraryAxisLimit = 1.0 / 64.0;

}  // namespace

long double DegToRad(long double Degrees) {
  return Degrees * Pi / 180.0L;
}

void SetBoxRect(TBox3F& Box, double Left, double Top, double Right, double Bottom) {
  Box.TopLeft.X = static_cast<float>(Left);
  Box.TopLeft.Y = static_cast<float>(Top);
  Box.BottomRight.X = static_cast<float>(Right);
  Box.BottomRight.Y = static_cast<float>(Bottom);
}

void UnionBox(TBox3F& Box, const TBox3F& Other) {
  if (Other.BottomRight.X >= Other.TopLeft.X && Other.BottomRight.Y <= Other.TopLeft.Y) {
    ExtendBox(Box, Other.TopLeft);
    ExtendBox(Box, Other.BottomRight);
  }
}

void OffsetBox(TBox3F& Box, double DX, double DY, double DZ) {
  Box.TopLeft.X = static_cast<float>(Box.TopLeft.X + DX);
  Box.BottomRight.X = static_cast<float>(Box.BottomRight.X + DX);
  Box.TopLeft.Y = static_cast<float>(Box.TopLeft.Y + DY);
  Box.BottomRight.Y = static_cast<float>(Box.BottomRight.Y + DY);
  Box.TopLeft.Z = static_cast<float>(Box.TopLeft.Z + DZ);
  Box.BottomRight.Z = static_cast<float>(Box.BottomRight.Z + DZ);
}

void RotateBox(TBox3F& Box, double Angle) {
  if (Angle == 0) return;
  const long double A = DegToRad(Angle);
  const double S = static_cast<double>(std::sin(A));
  const double C = static_cast<double>(std::cos(A));
  const float Xs[2] = {Box.TopLeft.X, Box.BottomRight.X};
  const float Ys[2] = {Box.TopLeft.Y, Box.BottomRight.Y};
  const float Zs[2] = {Box.TopLeft.Z, Box.BottomRight.Z};
  TBox3F R = EmptyBox3F;
  for (float X : Xs)
    for (float Y : Ys)
      for (float Z : Zs) ExtendBox(R, MakePoint3F(X * C - Y * S, X * S + Y * C, Z));
  Box = R;
}

TPoint3F RotatePoint(const TPoint3F& P, double Angle) {
  const long double A = DegToRad(Angle);
  const double S = static_cast<double>(std::sin(A));
  const double C = static_cast<double>(std::cos(A));
  return MakePoint3F(C * P.X - S * P.Y, S * P.X + C * P.Y, P.Z);
}

bool IsValidBox(const TBox3F& Box) {
  return Box.BottomRight.X >= Box.TopLeft.X && Box.BottomRight.Y <= Box.TopLeft.Y;
}

bool IsExtruded(const TPoint3F& N) {
  return N.X != 0 || N.Y != 0 || N.Z != 1.0f;
}

void ExtendRect(TRect& R, const TPoint& P) {
  if (R.Left > P.X) R.Left = P.X;
  if (R.Top > P.Y) R.Top = P.Y;
  if (R.Right < P.X) R.Right = P.X;
  if (R.Bottom < P.Y) R.Bottom = P.Y;
}

TPoint3F CrossProduct(const TPoint3F& A, const TPoint3F& B) {
  const double AX = A.X, AY = A.Y, AZ = A.Z;
  const double BX = B.X, BY = B.Y, BZ = B.Z;
  return MakePoint3F(AY * BZ - AZ * BY, AZ * BX - AX * BZ, AX * BY - AY * BX);
}

TPoint3F NormalizeVector(const TPoint3F& V) {
  const double X = V.X, Y = V.Y, Z = V.Z;
  const double Length = std::sqrt(X * X + Y * Y + Z * Z);
  // 0/0 (and inf/inf) has no value: report it as the invalid operation it is rather than
  // spreading NaN through the geometry.
  if (Length == 0 || (std::isinf(Length) && !(std::isnan(X) || std::isnan(Y) || std::isnan(Z))))
    throw EInvalidOp("Invalid floating point operation");
  return MakePoint3F(X / Length, Y / Length, Z / Length);
}

namespace {

// The object system's axes in world coordinates (the rows of WCSToOCS).
void ObjectAxes(const TPoint3F& N, TPoint3F& Ax, TPoint3F& Ay, TPoint3F& Az) {
  const TPoint3F W = (std::fabs(N.X) < ArbitraryAxisLimit && std::fabs(N.Y) < ArbitraryAxisLimit)
                         ? MakePoint3F(0.0f, 1.0f, 0.0f)
                         : MakePoint3F(0.0f, 0.0f, 1.0f);
  Ax = CrossProduct(W, N);
  Ay = CrossProduct(N, Ax);
  Ax = NormalizeVector(Ax);
  Ay = NormalizeVector(Ay);
  Az = NormalizeVector(N);
}

}  // namespace

void WCSToOCS(TPoint3F& P, const TPoint3F& N) {
  TPoint3F Ax, Ay, Az;
  ObjectAxes(N, Ax, Ay, Az);
  P = MakePoint3F(DotProduct(P, Ax), DotProduct(P, Ay), DotProduct(P, Az));
}

TOCSAxes::TOCSAxes(const TPoint3F& N) {
  // The images of the world's unit vectors under WCSToOCS are the columns of its axes.
  TPoint3F Ax, Ay, Az;
  ObjectAxes(N, Ax, Ay, Az);
  T[0] = NormalizeVector(MakePoint3F(Ax.X, Ay.X, Az.X));
  T[1] = NormalizeVector(MakePoint3F(Ax.Y, Ay.Y, Az.Y));
  T[2] = NormalizeVector(MakePoint3F(Ax.Z, Ay.Z, Az.Z));
}

void OCSToWCS(TPoint3F& P, const TPoint3F& N) {
  TOCSAxes(N).ToWCS(P);
}

void SetPointList(std::span<const TPoint3F> Points, std::vector<TPoint3F>& List) {
  List.assign(Points.begin(), Points.end());
}

std::size_t ScanLine(const char*& Pos, const char* End) {
  if (Pos == nullptr || End == nullptr || Pos >= End) return 0;
  // Two memchr scans instead of a byte loop: the first line feed, and a carriage return before it.
  const char* Start = Pos;
  const char* Lf = static_cast<const char*>(std::memchr(Start, '\n', static_cast<std::size_t>(End - Start)));
  const char* Stop = Lf ? Lf : End;
  const char* Cr = static_cast<const char*>(std::memchr(Start, '\r', static_cast<std::size_t>(Stop - Start)));
  Pos = Lf ? Lf + 1 : End;
  return static_cast<std::size_t>((Cr ? Cr : Stop) - Start);
}

void ReadLine(std::string& S, const char*& Pos, const char* End) {
  const char* Start = Pos;
  const std::size_t Length = ScanLine(Pos, End);
  SetLengthFast(S, Length);
  if (Length > 0) std::memcpy(S.data(), Start, Length);
}

std::size_t ScanLine(const std::string& Text, std::size_t& Pos, std::size_t End) {
  if (End > Text.size()) End = Text.size();
  if (Pos >= End) return 0;
  const char* Base = Text.data();
  const char* P = Base + Pos;
  const std::size_t Length = ScanLine(P, Base + End);
  Pos = static_cast<std::size_t>(P - Base);
  return Length;
}

void ReadLine(std::string& S, const std::string& Text, std::size_t& Pos, std::size_t End) {
  if (End > Text.size()) End = Text.size();
  if (Pos >= End) {
    S.clear();
    return;
  }
  const char* Base = Text.data();
  const char* P = Base + Pos;
  ReadLine(S, P, Base + End);
  Pos = static_cast<std::size_t>(P - Base);
}

void SetLengthFast(std::string& S, std::size_t N) {
  // std::string never gives capacity back on shrinking, so one reserve keeps the buffer for good.
  if (S.capacity() < N + 16) S.reserve(N + 16);
  S.resize(N);
}

void ReplaceAll(std::string& S, const std::string& Sub, const std::string& Repl) {
  // An empty Sub would match forever.
  if (Sub.empty()) return;
  if (Repl.find(Sub) != std::string::npos) {
    // Restarting from the front would find the replacement again and never end: one left-to-right
    // pass instead.
    std::string::size_type P = 0;
    while ((P = S.find(Sub, P)) != std::string::npos) {
      S.replace(P, Sub.size(), Repl);
      P += Repl.size();
    }
    return;
  }
  // The first occurrence is found from the front each time. Everything before the last edit
  // minus Sub's length was searched already and is unchanged, so the search resumes there.
  std::string::size_type From = 0;
  std::string::size_type P;
  while ((P = S.find(Sub, From)) != std::string::npos) {
    S.replace(P, Sub.size(), Repl);
    From = P >= Sub.size() - 1 ? P - (Sub.size() - 1) : 0;
  }
}

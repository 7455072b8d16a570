#include "hpgl/HPGL2.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string_view>
#include <tuple>

#include "database/KXFont.h"
#include "entities/Circles.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/Polylines.h"
#include "entities/Text.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

namespace {

constexpr std::uint8_t Esc = 27;

bool IsUpper(std::uint8_t C) {
  return C >= 'A' && C <= 'Z';
}

bool IsDigit(std::uint8_t C) {
  return C >= '0' && C <= '9';
}

// Storing a value that a 32-bit float cannot hold is a floating-point fault, as on the platform the
// plots come from; the command that meets it ends the reading.
[[noreturn, gnu::noinline]] void Overflow() {
  throw EInvalidOp("Floating point overflow");
}

[[noreturn, gnu::noinline]] void OutOfRange() {
  throw EInvalidOp("coordinate out of range");
}

inline float Single(double V) {
  const float F = static_cast<float>(V);
  if (!std::isfinite(F)) [[unlikely]]
    Overflow();
  return F;
}

// The nearest integer, halves to even; values no integer holds are a floating-point fault.
std::int64_t NearestInt(double V) {
  if (!(std::fabs(V) < 9.0e18)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<std::int64_t>(RoundHalfEven(V));
}

// A decimal number with '.' as the separator: optional sign, digits, optional fraction; at least
// one digit. Anything else is a conversion error.
double ParseNumber(std::string_view S) {
  std::size_t I = 0;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) ++I;
  double Value = 0;
  int Digits = 0;
  for (; I < S.size() && IsDigit(S[I]); ++I, ++Digits) Value = Value * 10 + (S[I] - '0');
  if (I < S.size() && S[I] == '.') {
    double Scale = 0.1;
    for (++I; I < S.size() && IsDigit(S[I]); ++I, ++Digits, Scale /= 10) Value += (S[I] - '0') * Scale;
  }
  if (Digits == 0 || I != S.size())
    throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
  return S[0] == '-' ? -Value : Value;
}

// The normalised parameter text: blanks before the list dropped, and blanks and commas after it
// (a comma before the terminator ends the list, it does not add a value); "0,0" for a missing value
// at the start and between two adjacent commas; blanks as separators; runs of commas as one.
std::string NormalizeParameters(std::string Text) {
  const std::size_t First = Text.find_first_not_of(' ');
  if (First == std::string::npos) return {};
  const std::size_t Last = Text.find_last_not_of(" ,");
  if (Last == std::string::npos || Last < First) return {};
  Text = Text.substr(First, Last - First + 1);
  if (Text.front() == ',') Text.insert(0, "0,0");
  std::string Out;
  Out.reserve(Text.size() * 2);
  for (std::size_t I = 0; I < Text.size(); ++I) {
    Out += Text[I];
    if (Text[I] == ',' && I + 1 < Text.size() && Text[I + 1] == ',') Out += "0,0";
  }
  for (char& C : Out)
    if (C == ' ') C = ',';
  std::string Reduced;
  Reduced.reserve(Out.size());
  for (char C : Out)
    if (C != ',' || Reduced.empty() || Reduced.back() != ',') Reduced += C;
  return Reduced;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Converter

void TvdHPGLConverter::InitSections() {
  TvdDXFConverter::InitSections();
  BuildStandardSections();
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

using TPt = TvdHPGLReader::TPt;

constexpr double Pi = std::numbers::pi;
constexpr double ToRad = Pi / 180;
// Points a plot may hand to the database; beyond that the plot is not one a viewer can show.
constexpr std::size_t PointBudget = 4'000'000;
// Dashes of one stroke beyond which the pattern is too fine to see and the stroke is drawn solid.
constexpr double MaxDashes = 100'000;

// The standard line type patterns: dash and gap lengths in percent of the pattern, dash first.
const std::vector<double>& Pattern(int Type) {
  static const std::vector<double> Patterns[9] = {
      {},
      {0, 100},
      {50, 50},
      {70, 30},
      {80, 10, 0, 10},
      {70, 10, 10, 10},
      {50, 10, 10, 10, 10, 10},
      {70, 10, 0, 10, 0, 10},
      {50, 10, 0, 10, 10, 10, 0, 10},
  };
  return Patterns[std::clamp(std::abs(Type), 0, 8)];
}

double Length(const TPt& A, const TPt& B) {
  return std::sqrt((B.X - A.X) * (B.X - A.X) + (B.Y - A.Y) * (B.Y - A.Y));
}

TPt Lerp(const TPt& A, const TPt& B, double T) {
  return TPt{A.X + (B.X - A.X) * T, A.Y + (B.Y - A.Y) * T};
}

bool Finite(const TPt& P) {
  return std::isfinite(P.X) && std::isfinite(P.Y);
}

// A new vertex of the polyline's own class, which its AddEntity would take without a look.
void AddVertex(TvdDXFPolyline& Poly, const TPoint3F& P) {
  auto V = std::make_unique_for_overwrite<TvdDXFVertex>();
  V->FPoint = P;
  Poly.FEntities.push_back(std::move(V));
}

void PushQuad(std::vector<float>& Q, const TPoint3F (&C)[4]) {
  const float V[12] = {C[0].X, C[0].Y, C[0].Z, C[1].X, C[1].Y, C[1].Z,
                       C[2].X, C[2].Y, C[2].Z, C[3].X, C[3].Y, C[3].Z};
  Q.insert(Q.end(), std::begin(V), std::end(V));
}

TPoint3F P3(double X, double Y) {
  return TPoint3F{static_cast<float>(X), static_cast<float>(Y), 0};
}

// The part of segment A-B inside the box, by its parameters T0 <= T1; false when none is.
bool ClipSegment(const TPt& A, const TPt& B, const TPt& Min, const TPt& Max, double& T0, double& T1) {
  T0 = 0;
  T1 = 1;
  const double D[2] = {B.X - A.X, B.Y - A.Y};
  const double P0[2] = {A.X, A.Y};
  const double Lo[2] = {Min.X, Min.Y};
  const double Hi[2] = {Max.X, Max.Y};
  for (int I = 0; I < 2; ++I) {
    if (D[I] == 0) {
      if (P0[I] < Lo[I] || P0[I] > Hi[I]) return false;
      continue;
    }
    double A0 = (Lo[I] - P0[I]) / D[I];
    double A1 = (Hi[I] - P0[I]) / D[I];
    if (A0 > A1) std::swap(A0, A1);
    T0 = std::max(T0, A0);
    T1 = std::min(T1, A1);
    if (T0 > T1) return false;
  }
  return true;
}

// The polygon cut to the box (one side after the other).
std::vector<TPt> ClipPolygon(std::vector<TPt> Poly, const TPt& Min, const TPt& Max) {
  for (int Side = 0; Side < 4 && !Poly.empty(); ++Side) {
    const auto In = [&](const TPt& P) {
      switch (Side) {
        case 0:
          return P.X >= Min.X;
        case 1:
          return P.X <= Max.X;
        case 2:
          return P.Y >= Min.Y;
        default:
          return P.Y <= Max.Y;
      }
    };
    const auto Cross = [&](const TPt& A, const TPt& B) {
      double T;
      switch (Side) {
        case 0:
          T = (Min.X - A.X) / (B.X - A.X);
          break;
        case 1:
          T = (Max.X - A.X) / (B.X - A.X);
          break;
        case 2:
          T = (Min.Y - A.Y) / (B.Y - A.Y);
          break;
        default:
          T = (Max.Y - A.Y) / (B.Y - A.Y);
          break;
      }
      return Lerp(A, B, T);
    };
    std::vector<TPt> Next;
    Next.reserve(Poly.size() + 4);
    for (std::size_t I = 0; I < Poly.size(); ++I) {
      const TPt& A = Poly[I];
      const TPt& B = Poly[(I + 1) % Poly.size()];
      if (In(A)) {
        Next.push_back(A);
        if (!In(B)) Next.push_back(Cross(A, B));
      } else if (In(B)) {
        Next.push_back(Cross(A, B));
      }
    }
    Poly = std::move(Next);
  }
  return Poly;
}

}  // namespace

TvdHPGLReader::TvdHPGLReader(TvdDXFConverter& Converter, TStream& Stream)
    : FConverter(&Converter), FStream(&Stream) {
  Reset();
}

TvdHPGLReader::~TvdHPGLReader() = default;

void TvdHPGLReader::Reset() {
  FMnemonic.clear();
  FTerminator = ';';
  FLabelTerminator = ETX;
  FTerminatorPrinted = false;
  FPenDown = false;
  FPlotRotation = 0;
  FRelative = false;
  FScaling = false;
  FScaleParams.clear();
  FPolygonMode = false;
  FPolygon.clear();
  FNewSubpolygon = false;
  FPlotWidth = 48;
  FPlotHeight = 36;
  FPenPos = TPoint3F{};
  FUserScale = TPoint3F{1, 1, 0};
  FUserOffset = TPoint3F{};
  FSheetSet = false;
  DefaultP1P2();
  static constexpr TColor Colors[8] = {0xFFFFFF, 0x000000, 0x0000FF, 0x008000,
                                       0x00FFFF, 0xFF0000, 0x800080, 0xFFFF00};
  for (int I = 0; I < PenCount; ++I) FPens[I] = TPen{I < 8 ? Colors[I] : clBlack, 0.35f};
  FCurrentPen = 1;
  FLabel = TLabelState{};
  FLabelStart = TPt{};
  FLineType = FSavedLineType = TLineType{};
  FPatternPhase = 0;
  FLineEnd = FLineJoin = 1;
  FMiterLimit = 5;
  FChordDistance = false;
  FWidthRelative = false;
  FFillType = 1;
  FFillSpacing = FFillAngle = 0;
  FWindow = false;
  UpdateClip();
  FDotPending = false;
  FSymbol = 0;
  FPath.clear();
}

void TvdHPGLReader::DefaultP1P2() {
  // The corners of the sheet PS gave; without one, of an A4 sheet across (297 x 210 mm), so that
  // sizes relative to P1-P2 (labels, line patterns, hatching) keep a plotter's proportions.
  // A turned coordinate system runs its X along the sheet's other side.
  const float W = FSheetSet ? Single(FPlotWidth * 1016.0) : 297 * UnitsPerMM;
  const float H = FSheetSet ? Single(FPlotHeight * 1016.0) : 210 * UnitsPerMM;
  const bool Across = FPlotRotation == 90 || FPlotRotation == 270;
  FP1 = TPoint3F{};
  FP2 = Across ? TPoint3F{H, W, 0} : TPoint3F{W, H, 0};
  FP1P2Default = true;
}

void TvdHPGLReader::Progress(std::uint8_t Stage) {
  if (OnProgress) OnProgress(Stage, FPos, FStreamSize);
}

void TvdHPGLReader::Fail(const std::string& Why) {
  if (FPlotError) return;
  FPlotError = true;
  FErrorMessage =
      "Plot error in command " + FMnemonic + " at byte " + std::to_string(FCommandPos) + ": " + Why;
}

void TvdHPGLReader::Spend(std::size_t Points) {
  if (Points > FBudget) throw EInvalidGraphic("more geometry than a plot can hold");
  FBudget -= Points;
}

void TvdHPGLReader::ReadPlot() {
  // The database stays alive for the whole read, even when its graphic lets go of it while the
  // message queue is serviced.
  TvdDXFConverter* Converter = FConverter;
  Converter->AddRef();
  try {
    FTerminator = ';';
    FStreamSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(FStream->Size(), 0, INT32_MAX));
    FData = FStream->ReadAll();
    if (FData.size() > static_cast<std::size_t>(INT32_MAX)) {
      FData.clear();
      throw EInvalidGraphic("Plot file too large");
    }
    Progress(0);
    Reset();
    FPlotError = false;
    FErrorMessage.clear();
    FHPGLMode = true;
    FPageDrawn = false;
    FDrawnMinX = HUGE_VAL;
    FDrawnMaxX = -HUGE_VAL;
    FPageOffsetX = 0;
    FBudget = PointBudget;
    FPos = 0;
    while (!AtEnd() && !FPlotError && !FAborted) {
      const std::uint8_t C = NextChar();
      if (C == Esc) {
        ReadEscape();
      } else if (C == '@') {
        ReadPJL();
      } else if (FHPGLMode && IsUpper(C)) {
        FCommandPos = FPos - 1;
        const std::uint8_t C2 = NextChar();
        if (IsUpper(C2)) {
          FMnemonic.assign({static_cast<char>(C), static_cast<char>(C2)});
          try {
            Execute();
          } catch (const std::bad_alloc&) {
            throw;
          } catch (const std::exception& E) {
            Fail(E.what());
          }
        }
      }
      ProcessMessages();
    }
    if (!FPlotError && !FAborted) FlushDot();
    std::string().swap(FData);
    // An aborted read leaves the database to the load that replaced it.
    if (FAborted) {
    } else if (FPlotError) {
      FConverter->Clear();
    } else {
      FConverter->LoadAll();
    }
    Progress(2);
  } catch (...) {
    std::string().swap(FData);
    Converter->Release();
    throw;
  }
  Converter->Release();
}

void TvdHPGLReader::ReadEscape() {
  if (AtEnd()) return;
  std::uint8_t C = NextChar();
  if (C == 'E') {  // printer reset: printer language until the switch into plot mode
    FHPGLMode = false;
    return;
  }
  if (C == '.') {  // device control of a plotter: up to its ':' (or the next command)
    for (int I = 0; I < 256 && !AtEnd(); ++I) {
      C = NextChar();
      if (C == ':' || (I == 0 && (C == '(' || C == ')'))) return;
      if (C == Esc || IsUpper(C)) {
        if (C == Esc) --FPos;
        return;
      }
    }
    return;
  }
  if (C < '!' || C > '/') return;  // a two-byte sequence
  // A parameterised sequence: a group byte, then values each closed by a parameter byte; a capital
  // ends the sequence. W (and X after &p) carry that many bytes of binary data.
  const std::uint8_t Kind = C;
  std::uint8_t Group = 0;
  if (!AtEnd() && FData[FPos] >= 0x60 && FData[FPos] <= 0x7E) Group = NextChar();
  for (int Values = 0; Values < 1024 && !AtEnd(); ++Values) {
    std::string Number;
    while (!AtEnd()) {
      const char Ch = FData[FPos];
      if (!(IsDigit(Ch) || Ch == '+' || Ch == '-' || Ch == '.') || Number.size() > 20) break;
      Number += Ch;
      ++FPos;
    }
    if (AtEnd()) return;
    C = NextChar();
    const double Value = Number.empty() ? 0 : std::strtod(Number.c_str(), nullptr);
    if (Kind == '%' && (C == 'A' || C == 'B' || C == 'X')) {
      // Into plot mode (B), back to the printer language (A), or a job boundary (X).
      FHPGLMode = C != 'A';
      return;
    }
    if ((C == 'W' || C == 'w' || (Kind == '&' && Group == 'p' && (C == 'X' || C == 'x'))) && Value > 0) {
      const double Skip = std::min(Value, double(FData.size() - FPos));
      FPos += static_cast<std::int32_t>(Skip);
      if (C < 'a') return;
      continue;
    }
    if (C >= 0x40 && C <= 0x5E) return;  // closing parameter byte
    if (!(C >= 0x60 && C <= 0x7E)) {
      --FPos;  // not a sequence after all: read the byte again
      return;
    }
  }
}
void TvdHPGLReader::ReadPJL() {
  std::uint8_t C = NextChar();
  if (C != 'P' && C != 'p') {
    bool Found = C == Esc || C == ';';
    while (!Found && !AtEnd()) {
      C = NextChar();
      Found = C == Esc || C == ';';
    }
    if (Found && C == Esc) --FPos;
    return;
  }
  const std::uint8_t J = NextChar();
  const std::uint8_t L = NextChar();
  if ((J != 'J' && J != 'j') || (L != 'L' && L != 'l')) return;
  std::string Line;
  while (!AtEnd()) {
    C = NextChar();
    if (C >= 13) Line += static_cast<char>(C);
    if (C == '@' || C == 13 || C == 10) break;
  }
  // ENTER LANGUAGE picks how the bytes after the job lines are read.
  if (Line.find("ENTER") != std::string::npos && Line.find("LANGUAGE") != std::string::npos)
    FHPGLMode = Line.find("HPGL") != std::string::npos || Line.find("hpgl") != std::string::npos;
  static const char* const Keywords[] = {"PAPERWIDTH", "PAPERLENGTH", "RESOLUTION", "LANGUAGE", "RENDERMODE"};
  for (int K = 0; K < 5; ++K) {
    if (Line.find(Keywords[K]) == std::string::npos) continue;
    const std::size_t Eq = Line.find('=');
    if (Eq == std::string::npos) return;
    std::string Rest = Line.substr(Eq + 1);
    Rest.erase(0,
               Rest.find_first_not_of(' ') == std::string::npos ? Rest.size() : Rest.find_first_not_of(' '));
    std::string Digits;
    for (char Ch : Rest)
      if (IsDigit(Ch) || Ch == '+' || Ch == ',' || Ch == '-' || Ch == '.') Digits += Ch;
    // An integer: optional sign and decimal digits within 32 bits.
    std::size_t I = (!Digits.empty() && (Digits[0] == '+' || Digits[0] == '-')) ? 1 : 0;
    if (I >= Digits.size() || Digits.size() - I > 10) return;
    long long Value = 0;
    for (std::size_t J2 = I; J2 < Digits.size(); ++J2) {
      if (!IsDigit(Digits[J2])) return;
      Value = Value * 10 + (Digits[J2] - '0');
    }
    if (Digits[0] == '-') Value = -Value;
    if (Value > INT32_MAX || Value < INT32_MIN) return;
    if (K == 0 || K == 1) {
      if (K == 0)
        FPlotWidth = static_cast<float>(Value * 1.411);
      else
        FPlotHeight = static_cast<float>(Value * 1.411);
      FPlotRotation = FPlotHeight > FPlotWidth ? 90 : 0;
      return;
    }
    if (K == 2) return;
    // LANGUAGE and RENDERMODE change nothing; the search goes on.
  }
}

void TvdHPGLReader::ReadParameters() {
  FParams.clear();
  std::string& Text = FParamText;
  Text.clear();
  for (;;) {
    const bool End = AtEnd();
    const std::uint8_t C = NextChar();
    if (C == Esc && !End) {
      // A printer escape ends the list too; it is read again by the main loop.
      --FPos;
      Text += ';';
      break;
    }
    if (C > 27) Text += static_cast<char>(C);
    if (End || C == FTerminator) break;
    if (IsUpper(C)) {
      --FPos;  // it starts the next command
      break;
    }
  }
  if (!Text.empty()) Text.pop_back();
  // Most lists are numbers between single commas, which normalising leaves as they are: read
  // them in place.
  if (!Text.empty() && Text.front() != ',' && Text.back() != ',' && Text.find(",,") == std::string::npos &&
      std::all_of(Text.begin(), Text.end(),
                  [](char Ch) { return IsDigit(Ch) || Ch == ',' || Ch == '+' || Ch == '-' || Ch == '.'; })) {
    const std::string_view All(Text);
    std::size_t Start = 0;
    for (;;) {
      const std::size_t Comma = All.find(',', Start);
      FParams.push_back(
          Single(ParseNumber(All.substr(Start, Comma == std::string_view::npos ? All.npos : Comma - Start))));
      if (Comma == std::string_view::npos) return;
      Start = Comma + 1;
    }
  }
  const std::string List = NormalizeParameters(Text);
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = List.find(',', Start);
    const std::string Piece =
        List.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start);
    std::string Kept;
    for (char Ch : Piece)
      if (IsDigit(Ch) || Ch == '+' || Ch == ',' || Ch == '-' || Ch == '.') Kept += Ch;
    if (Kept.empty()) {
      FParams.clear();
      return;
    }
    FParams.push_back(Single(ParseNumber(Kept)));
    if (Comma == std::string::npos) break;
    Start = Comma + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Coordinates and drawing

TPoint3F TvdHPGLReader::Out(const TPt& P) const {
  // A turned coordinate system has its origin at another corner of the sheet, so that what is
  // drawn after a turn stays on the sheet with what was drawn before.
  double X = P.X, Y = P.Y;
  if (FPlotRotation != 0) {
    const double W = FSheetSet ? FPlotWidth * 1016.0 : 297 * UnitsPerMM;
    const double H = FSheetSet ? FPlotHeight * 1016.0 : 210 * UnitsPerMM;
    switch (FPlotRotation) {
      case 90:
        std::tie(X, Y) = std::pair(W - P.Y, P.X);
        break;
      case 180:
        std::tie(X, Y) = std::pair(W - P.X, H - P.Y);
        break;
      case 270:
        std::tie(X, Y) = std::pair(P.Y, H - P.X);
        break;
      default:
        break;
    }
  }
  X += FPageOffsetX;
  FDrawnMinX = std::min(FDrawnMinX, X);
  FDrawnMaxX = std::max(FDrawnMaxX, X);
  return TPoint3F{Single(X), Single(Y), 0};
}

TvdHPGLReader::TPt TvdHPGLReader::ToPlot(double X, double Y, bool Relative) const {
  if (FScaling) {
    X *= FUserScale.X;
    Y *= FUserScale.Y;
    if (!Relative) {
      X += FUserOffset.X;
      Y += FUserOffset.Y;
    }
  }
  if (Relative) {
    X += FPenPos.X;
    Y += FPenPos.Y;
  }
  const TPt P{X, Y};
  if (!(std::fabs(X) <= 1e12 && std::fabs(Y) <= 1e12)) [[unlikely]]
    OutOfRange();
  return P;
}

TvdHPGLReader::TPt TvdHPGLReader::FromUser(const TPt& U) const {
  return ToPlot(U.X, U.Y, false);
}

TvdHPGLReader::TPt TvdHPGLReader::ToUser(const TPt& P) const {
  if (!FScaling) return P;
  return TPt{(P.X - FUserOffset.X) / FUserScale.X, (P.Y - FUserOffset.Y) / FUserScale.Y};
}

double TvdHPGLReader::Diagonal() const {
  return std::hypot(double(FP2.X) - FP1.X, double(FP2.Y) - FP1.Y);
}

double TvdHPGLReader::PenWidthUnits() const {
  const double W = FPens[FCurrentPen].Width;
  if (!(W > 0)) return 0;
  return FWidthRelative ? W / 100 * Diagonal() : W * UnitsPerMM;
}

void TvdHPGLReader::UpdateClip() {
  FClip = FWindow;
  FClipMin = FWindowMin;
  FClipMax = FWindowMax;
  if (!FSheetSet) return;
  // The pen cannot leave the sheet. Where the rotations put the sheet in plot coordinates is left
  // open, so the limits are a sheet's size beyond it on every side: they only stop coordinates a
  // damaged file sends far off.
  const double M = std::max(FPlotWidth, FPlotHeight) * 1016.0;
  const TPt Min{-2 * M, -2 * M}, Max{3 * M, 3 * M};
  if (!FClip) {
    FClipMin = Min;
    FClipMax = Max;
  } else {
    FClipMin = TPt{std::max(FClipMin.X, Min.X), std::max(FClipMin.Y, Min.Y)};
    FClipMax = TPt{std::min(FClipMax.X, Max.X), std::min(FClipMax.Y, Max.Y)};
  }
  FClip = true;
}

bool TvdHPGLReader::Inside(const TPt& P) const {
  return !FClip || (P.X >= FClipMin.X && P.X <= FClipMax.X && P.Y >= FClipMin.Y && P.Y <= FClipMax.Y);
}

void TvdHPGLReader::AddToDrawing(std::unique_ptr<TvdDXFEntity> Entity) {
  // Widths are drawn to scale by the entities themselves; the line underneath is a hairline, so
  // that no pen vanishes when the sheet is small on the screen.
  Entity->SetColor(FPens[FCurrentPen].Color);
  Entity->SetLineWeight(0);
  TvdDXFEntity* Added = Entity.get();
  if (!FConverter->FEntitiesSection->AddEntity(Entity)) return;
  FPageDrawn = true;
  if (FConverter->OnCreateEntity) FConverter->OnCreateEntity(Added);
}

void TvdHPGLReader::NewPageIfDrawn() {
  if (!FPageDrawn) return;
  // The next plot goes to the right of everything drawn so far.
  if (FDrawnMaxX > FDrawnMinX && std::isfinite(FDrawnMaxX)) {
    const double Gap = std::max((FDrawnMaxX - FDrawnMinX) * 0.05, 400.0);
    FPageOffsetX = FDrawnMaxX + Gap;
  }
  FPageDrawn = false;
}

void TvdHPGLReader::FlushDot() {
  if (!FDotPending) return;
  FDotPending = false;
  const TPt P{FPenPos.X, FPenPos.Y};
  if (Inside(P)) EmitDot(P);
}

void TvdHPGLReader::AddPolygonPoint(const TPt& P, bool Down) {
  if (FPolygon.empty() || FNewSubpolygon) {
    FPolygon.emplace_back();
    FNewSubpolygon = false;
    Down = false;
  } else if (!Down) {
    // A pen-up move starts another sub-polygon; a run of them only moves its first point.
    if (FPolygon.back().size() > 1)
      FPolygon.emplace_back();
    else
      FPolygon.back().clear();
  }
  Spend(1);
  FPolygon.back().push_back(TPolyPoint{P, Down});
}

void TvdHPGLReader::MoveTo(const TPt& P) {
  if (FPath.size() >= 2) Stroke(FPath, false);
  FPath.clear();
  if (FPolygonMode) AddPolygonPoint(P, false);
  FPenPos.X = Single(P.X);
  FPenPos.Y = Single(P.Y);
  FLabelStart = TPt{FPenPos.X, FPenPos.Y};
}

void TvdHPGLReader::LineTo(const TPt& P) {
  FDotPending = false;
  const TPt From{FPenPos.X, FPenPos.Y};
  if (FPolygonMode) {
    AddPolygonPoint(P, true);
  } else {
    if (FPath.empty()) FPath.push_back(From);
    FPath.push_back(P);
  }
  FPenPos.X = Single(P.X);
  FPenPos.Y = Single(P.Y);
  FLabelStart = TPt{FPenPos.X, FPenPos.Y};
}

// A pen-down path: cut to the window, then drawn in the line type.
void TvdHPGLReader::Stroke(const std::vector<TPt>& Path, bool Closed) {
  if (Path.empty()) return;
  // Most strokes lie wholly inside the limits: they go on as they are.
  bool Within = true;
  if (FClip)
    for (const TPt& P : Path)
      if (!(P.X >= FClipMin.X && P.X <= FClipMax.X && P.Y >= FClipMin.Y && P.Y <= FClipMax.Y)) {
        Within = false;
        break;
      }
  if (!Closed && Within) {
    StrokePiece(Path);
    return;
  }
  std::vector<TPt> All = Path;
  if (Closed && All.size() > 1) All.push_back(All.front());
  if (Within) {
    StrokePiece(All);
    return;
  }
  if (All.size() == 1) {
    if (Inside(All[0])) StrokePiece(All);
    return;
  }
  std::vector<TPt> Piece;
  for (std::size_t I = 0; I + 1 < All.size(); ++I) {
    double T0, T1;
    if (!ClipSegment(All[I], All[I + 1], FClipMin, FClipMax, T0, T1)) {
      if (!Piece.empty()) StrokePiece(Piece);
      Piece.clear();
      continue;
    }
    const TPt A = Lerp(All[I], All[I + 1], T0), B = Lerp(All[I], All[I + 1], T1);
    if (Piece.empty() || T0 > 0) {
      if (!Piece.empty()) StrokePiece(Piece);
      Piece.assign({A});
    }
    Piece.push_back(B);
    if (T1 < 1) {
      StrokePiece(Piece);
      Piece.clear();
    }
  }
  if (!Piece.empty()) StrokePiece(Piece);
}

void TvdHPGLReader::StrokePiece(const std::vector<TPt>& Input) {
  if (Input.empty()) return;
  // Repeated points dropped (a copy only when there are any).
  bool Repeats = false;
  for (std::size_t I = 1; I < Input.size() && !Repeats; ++I)
    Repeats = Input[I].X == Input[I - 1].X && Input[I].Y == Input[I - 1].Y;
  std::vector<TPt>& Unique = FScratchUnique;
  if (Repeats) {
    Unique.clear();
    for (const TPt& P : Input)
      if (Unique.empty() || P.X != Unique.back().X || P.Y != Unique.back().Y) Unique.push_back(P);
  }
  const std::vector<TPt>& Pts = Repeats ? Unique : Input;
  if (Pts.size() == 1) {  // a stroke of no length is a dot
    EmitDot(Pts[0]);
    return;
  }
  if (FLineType.Solid) {
    EmitPolyline(Pts);
    return;
  }
  if (FLineType.Type == 0) {  // dots at the points only
    for (const TPt& P : Pts) EmitDot(P);
    return;
  }
  const double L = FLineType.Absolute ? FLineType.Length * UnitsPerMM : FLineType.Length / 100 * Diagonal();
  double Total = 0;
  for (std::size_t I = 0; I + 1 < Pts.size(); ++I) Total += Length(Pts[I], Pts[I + 1]);
  const std::vector<double>& Percent = Pattern(FLineType.Type);
  if (!(L > 0) || !std::isfinite(L) || Total / L * Percent.size() > MaxDashes) {
    EmitPolyline(Pts);
    return;
  }
  const std::size_t N = Percent.size();
  std::vector<double> E(N);
  std::vector<TPt> Dash;
  // Walks one run of segments through the pattern from Phase; Adaptive runs are single segments.
  const auto Walk = [&](std::size_t From, std::size_t To, double Scale, double& Phase) {
    for (std::size_t I = 0; I < N; ++I) E[I] = Percent[I] / 100 * L * Scale;
    const double Period = L * Scale;
    Phase = std::fmod(Phase, Period);
    if (!(Phase >= 0)) Phase = 0;
    std::size_t K = 0;
    double Off = Phase;
    for (std::size_t Guard = 0; Off > 0 && Off >= E[K] && Guard < 2 * N; ++Guard) {
      Off -= E[K];
      K = (K + 1) % N;
    }
    Off = std::clamp(Off, 0.0, E[K]);
    Dash.clear();
    if (K % 2 == 0 && (E[K] > 0 || Off == 0)) Dash.push_back(Pts[From]);
    for (std::size_t I = From; I < To; ++I) {
      const TPt& A = Pts[I];
      const TPt& B = Pts[I + 1];
      const double S = Length(A, B);
      double T = 0;
      for (;;) {
        const double Remain = E[K] - Off;
        if (Remain > S - T) {
          Off += S - T;
          break;
        }
        T += Remain;
        Off = 0;
        const TPt P = Lerp(A, B, S > 0 ? T / S : 0);
        if (K % 2 == 0) {
          if (E[K] == 0) {
            EmitDot(P);
          } else {
            Dash.push_back(P);
            EmitPolyline(Dash);
          }
          Dash.clear();
        }
        K = (K + 1) % N;
        if (K % 2 == 0) Dash.assign({P});
      }
      if (!Dash.empty() && I + 1 < To) Dash.push_back(B);
    }
    if (!Dash.empty()) {
      Dash.push_back(Pts[To]);
      if (Dash.size() >= 2 && (Dash.front().X != Dash.back().X || Dash.front().Y != Dash.back().Y))
        EmitPolyline(Dash);
    }
    Phase = Off;
    for (std::size_t I = 0; I < K; ++I) Phase += E[I];
  };
  if (FLineType.Type > 0) {
    double Phase = FPatternPhase;
    Walk(0, Pts.size() - 1, 1, Phase);
    FPatternPhase = Phase;
  } else {
    // Adaptive: every segment holds a whole number of patterns, starting and ending with a dash.
    for (std::size_t I = 0; I + 1 < Pts.size(); ++I) {
      const double S = Length(Pts[I], Pts[I + 1]);
      const double Count = std::max(1.0, std::round(S / L));
      double Phase = 0;
      Walk(I, I + 1, S / (Count * L), Phase);
    }
  }
}

void TvdHPGLReader::EmitPolyline(const std::vector<TPt>& Path) {
  if (Path.size() < 2) {
    if (!Path.empty()) EmitDot(Path[0]);
    return;
  }
  Spend(Path.size());
  auto Poly = std::make_unique<TvdDXFPolyline>();
  const std::size_t N = Path.size();
  Poly->FEntities.reserve(N);
  std::vector<TPoint3F>& O = FScratchOut;
  O.resize(N);
  for (std::size_t I = 0; I < N; ++I) {
    O[I] = Out(Path[I]);
    AddVertex(*Poly, O[I]);
  }
  const double W = PenWidthUnits();
  if (W > 0) {
    // The pen's width to scale: a quadrilateral per segment, wedges at the joins and the line ends.
    // The pieces must not overlap (the quadrilaterals are filled as one even-odd shape), so at a
    // join both segments end on the inner corner where their inner edges meet.
    auto Q = std::make_unique<std::vector<float>>();
    const double H = W / 2;
    const bool Ends = FLineEnd >= 2 && FLineEnd <= 4;
    // Line ends: butt (none), square, triangular, round; U points away from the stroke.
    const auto EndQuad = [&](const TPoint3F& A, double UX, double UY, TPoint3F(&C)[4]) {
      const double NX = -UY * H, NY = UX * H;
      const double TX = UX * H, TY = UY * H;
      C[0] = P3(A.X + NX, A.Y + NY);
      C[1] = P3(A.X - NX, A.Y - NY);
      if (FLineEnd == 2) {
        C[2] = P3(A.X - NX + TX, A.Y - NY + TY);
        C[3] = P3(A.X + NX + TX, A.Y + NY + TY);
      } else if (FLineEnd == 3) {
        C[2] = C[3] = P3(A.X + TX, A.Y + TY);
      } else {
        C[2] = P3(A.X - NX * 0.41 + TX, A.Y - NY * 0.41 + TY);
        C[3] = P3(A.X + NX * 0.41 + TX, A.Y + NY * 0.41 + TY);
      }
    };
    if (N == 2) {
      // A single segment, the most common stroke: one quadrilateral and its ends, without joins,
      // gathered on the stack and stored at once.
      const TPoint3F& A = O[0];
      const TPoint3F& B = O[1];
      const double X = double(B.X) - A.X, Y = double(B.Y) - A.Y;
      const double L = std::sqrt(X * X + Y * Y);
      if (L > 0) {
        const double DX = X / L, DY = Y / L;
        const double NX = -DY * H, NY = DX * H;
        TPoint3F C[3][4] = {
            {P3(A.X + NX, A.Y + NY), P3(A.X - NX, A.Y - NY), P3(B.X - NX, B.Y - NY), P3(B.X + NX, B.Y + NY)}};
        if (Ends) {
          EndQuad(A, -DX, -DY, C[1]);
          EndQuad(B, DX, DY, C[2]);
        }
        float V[36];
        float* At = V;
        for (const auto& Quad : C)
          for (const TPoint3F& P : Quad) {
            *At++ = P.X;
            *At++ = P.Y;
            *At++ = P.Z;
          }
        Q->assign(V, V + (Ends ? 36 : 12));
        Poly->FWidthQuads = std::move(Q);
      }
      AddToDrawing(std::move(Poly));
      return;
    }
    // Scratch kept between calls: strokes are many and mostly short.
    std::vector<double>& Dir = FScratchDir;
    Dir.assign(3 * N, 0);
    double* DX = Dir.data();
    double* DY = DX + N;
    double* Len = DY + N;
    for (std::size_t I = 0; I + 1 < N; ++I) {
      const double X = double(O[I + 1].X) - O[I].X, Y = double(O[I + 1].Y) - O[I].Y;
      Len[I] = std::sqrt(X * X + Y * Y);
      if (Len[I] > 0) DX[I] = X / Len[I], DY[I] = Y / Len[I];
    }
    const bool Closed = N > 3 && O.front().X == O.back().X && O.front().Y == O.back().Y;
    std::vector<TJoin>& Joins = FScratchJoins;
    Joins.assign(N, TJoin{});
    std::size_t JoinCount = 0;
    for (std::size_t J = Closed ? 0 : 1; J + 1 < N; ++J) {
      const std::size_t In = J == 0 ? N - 2 : J - 1;  // the segment that arrives
      if (Len[In] == 0 || Len[J] == 0) continue;
      const double Turn = DX[In] * DY[J] - DY[In] * DX[J];
      const double Dot = DX[In] * DX[J] + DY[In] * DY[J];
      if (std::fabs(Turn) <= 1e-9 && Dot > 0) continue;
      const TPoint3F& B = O[J];
      const double S = Turn > 0 ? -1 : 1;  // the outer side
      TJoin& Jn = Joins[J];
      Jn.Has = true;
      // A turn of a few degrees leaves a gap too narrow to see: no wedge, only the inner corner.
      Jn.Wedge = Dot < 0 || std::fabs(Turn) > 0.1;
      if (Jn.Wedge) ++JoinCount;
      Jn.InnerSide = -static_cast<int>(S);
      Jn.C1 = P3(B.X + S * -DY[In] * H, B.Y + S * DX[In] * H);
      Jn.C2 = P3(B.X + S * -DY[J] * H, B.Y + S * DX[J] * H);
      double MX = S * (-DY[In] - DY[J]), MY = S * (DX[In] + DX[J]);
      const double ML = std::sqrt(MX * MX + MY * MY);
      const double Cos = std::sqrt(std::max(0.0, (1 + Dot) / 2));  // of half the turn
      Jn.Inner = B;
      Jn.Tip = Jn.C2;
      if (ML > 1e-9 && Cos > 1e-3) {
        MX /= ML;
        MY /= ML;
        const double Miter = 1 / Cos;
        if (H * Miter <= std::min(Len[In], Len[J])) Jn.Inner = P3(B.X - MX * H * Miter, B.Y - MY * H * Miter);
        if ((FLineJoin == 1 || FLineJoin == 2) && Miter <= FMiterLimit)
          Jn.Tip = P3(B.X + MX * H * Miter, B.Y + MY * H * Miter);
        else if (FLineJoin != 5 && FLineJoin != 6)
          Jn.Tip = P3(B.X + MX * H, B.Y + MY * H);
      }
    }
    if (Closed) Joins[N - 1] = Joins[0];
    Q->reserve(12 * (N - 1 + JoinCount + 2));
    for (std::size_t I = 0; I + 1 < N; ++I) {
      if (Len[I] == 0) continue;
      const double NX = -DY[I] * H, NY = DX[I] * H;
      const TPoint3F& A = O[I];
      const TPoint3F& B = O[I + 1];
      TPoint3F C[4] = {P3(A.X + NX, A.Y + NY), P3(A.X - NX, A.Y - NY), P3(B.X - NX, B.Y - NY),
                       P3(B.X + NX, B.Y + NY)};
      if (Joins[I].Has) C[Joins[I].InnerSide > 0 ? 0 : 1] = Joins[I].Inner;
      if (Joins[I + 1].Has) C[Joins[I + 1].InnerSide > 0 ? 3 : 2] = Joins[I + 1].Inner;
      PushQuad(*Q, C);
    }
    if (FLineJoin != 6)
      for (std::size_t J = 0; J + (Closed ? 1 : 0) < N; ++J)
        if (Joins[J].Has && Joins[J].Wedge)
          PushQuad(*Q, {Joins[J].Inner, Joins[J].C1, Joins[J].Tip, Joins[J].C2});
    if (!Closed && Ends) {
      TPoint3F C[4];
      if (Len[0] > 0) {
        EndQuad(O[0], -DX[0], -DY[0], C);
        PushQuad(*Q, C);
      }
      if (Len[N - 2] > 0) {
        EndQuad(O.back(), DX[N - 2], DY[N - 2], C);
        PushQuad(*Q, C);
      }
    }
    if (!Q->empty()) Poly->FWidthQuads = std::move(Q);
  }
  AddToDrawing(std::move(Poly));
}

void TvdHPGLReader::EmitDot(const TPt& P) {
  Spend(1);
  const TPoint3F At = Out(P);
  const double R = PenWidthUnits() / 2;
  if (R <= 0) {
    auto Dot = std::make_unique<TvdDXFPoint>();
    Dot->FPoint1 = At;
    Dot->FPoint2 = At;
    AddToDrawing(std::move(Dot));
    return;
  }
  // A dot of the pen's width: a filled square, whose outline keeps it a pixel at least when the
  // sheet is small on the screen.
  Spend(3);
  auto Dot = std::make_unique<TvdDXFSolid>();
  Dot->FPoint1 = P3(At.X - R, At.Y - R);
  Dot->FPoint2 = P3(At.X + R, At.Y - R);
  Dot->FPoint3 = P3(At.X - R, At.Y + R);
  Dot->FPoint4 = P3(At.X + R, At.Y + R);
  AddToDrawing(std::move(Dot));
}

void TvdHPGLReader::Fill(const std::vector<std::vector<TPt>>& Paths) {
  std::vector<TvdHatchPath> Out3;
  for (const std::vector<TPt>& Path : Paths) {
    const bool Within = std::all_of(Path.begin(), Path.end(), [&](const TPt& Q) { return Inside(Q); });
    std::vector<TPt> P = Within ? Path : ClipPolygon(Path, FClipMin, FClipMax);
    if (P.size() < 3) continue;
    Spend(P.size());
    TvdHatchPath H;
    H.reserve(P.size());
    for (const TPt& Q : P) {
      TvdHatchEdge E;
      const TPoint3F O = Out(Q);
      E.X = O.X;
      E.Y = O.Y;
      E.Type = hetVertex;
      H.push_back(E);
    }
    Out3.push_back(std::move(H));
  }
  if (Out3.empty()) return;
  // The last hatch takes the paths, the others a copy.
  const auto Make = [&](bool Solid, double AngleDeg, double Spacing, bool Last) {
    auto Hatch = std::make_unique<TvdDXFHatch>();
    if (Last)
      Hatch->FPaths = std::move(Out3);
    else
      Hatch->FPaths = Out3;
    Hatch->FSolid = Solid;
    Hatch->FPatternName = Solid ? "SOLID" : "USER";
    if (!Solid) {
      const double A = (AngleDeg + FPlotRotation) * ToRad;
      Hatch->FPatternAngle = static_cast<float>(AngleDeg);
      Hatch->FPatternOffset = P3(-std::sin(A) * Spacing, std::cos(A) * Spacing);
    }
    TvdDXFHatch* Raw = Hatch.get();
    AddToDrawing(std::move(Hatch));
    return Raw;
  };
  if (FFillType == 3 || FFillType == 4) {
    double Spacing = FFillSpacing > 0 ? FFillSpacing : 0.01 * Diagonal();
    if (!(Spacing > 0) || !std::isfinite(Spacing)) Spacing = 100;
    // No more lines across an area than a screen could tell apart: a hatch finer than that is
    // drawn with wider spacing rather than with millions of lines.
    double MinX = HUGE_VAL, MinY = HUGE_VAL, MaxX = -HUGE_VAL, MaxY = -HUGE_VAL;
    for (const TvdHatchPath& Path : Out3)
      for (const TvdHatchEdge& E : Path) {
        MinX = std::min(MinX, double(E.X));
        MaxX = std::max(MaxX, double(E.X));
        MinY = std::min(MinY, double(E.Y));
        MaxY = std::max(MaxY, double(E.Y));
      }
    Spacing =
        std::max(Spacing, std::sqrt((MaxX - MinX) * (MaxX - MinX) + (MaxY - MinY) * (MaxY - MinY)) / 2000);
    Make(false, FFillAngle, Spacing, FFillType != 4);
    if (FFillType == 4) Make(false, FFillAngle + 90, Spacing, true);
    return;
  }
  TvdDXFHatch* Hatch = Make(true, 0, 0, true);
  if (FFillType == 10 && FFillSpacing >= 0) {
    // Shading: the pen's colour mixed with the white of the sheet.
    const double K = std::clamp(FFillSpacing, 0.0, 100.0) / 100;
    const TColor C = FPens[FCurrentPen].Color;
    const auto Mix = [&](int Shift) {
      const int V = (C >> Shift) & 0xFF;
      return static_cast<TColor>(std::lround(255 - (255 - V) * K)) << Shift;
    };
    Hatch->SetColor(Mix(0) | Mix(8) | Mix(16));
  }
}

double TvdHPGLReader::ChordAngle(double Radius, double Given) const {
  double A = 5;
  if (std::isfinite(Given) && Given != 0) {
    if (FChordDistance) {
      const double D = std::fabs(Given);
      A = (Radius > 0 && D < Radius) ? 2 * std::acos(1 - D / Radius) / ToRad : 180;
    } else {
      A = std::fabs(Given);
    }
  }
  return std::clamp(std::isfinite(A) ? A : 5.0, 0.5, 180.0);
}

void TvdHPGLReader::ArcPoints(const TPt& Centre, double Radius, double StartDeg, double SweepDeg,
                              double Chord, std::vector<TPt>& Out) const {
  const double Steps = std::min(3600.0, std::max(1.0, std::ceil(std::fabs(SweepDeg) / Chord - 1e-9)));
  const int N = static_cast<int>(Steps);
  for (int I = 1; I <= N; ++I) {
    const double A = (StartDeg + SweepDeg * I / N) * ToRad;
    Out.push_back(TPt{Centre.X + Radius * std::cos(A), Centre.Y + Radius * std::sin(A)});
  }
}
// ---------------------------------------------------------------------------------------------
// Commands

void TvdHPGLReader::SelectPen(std::int64_t N) {
  FCurrentPen = ValidPen(N) ? static_cast<std::int32_t>(N) : 1;
}

void TvdHPGLReader::Execute() {
  const int Code = (FMnemonic[0] << 8) | FMnemonic[1];
  const auto Is = [&](const char* M) { return Code == ((M[0] << 8) | M[1]); };
  if (Is("AA") || Is("AR"))
    DoArc(Is("AR"));
  else if (Is("AT") || Is("RT"))
    DoArcThree();
  else if (Is("BP"))
    DoBreakPlot();
  else if (Is("BZ") || Is("BR"))
    DoBezier(Is("BR"));
  else if (Is("CI"))
    DoCircle();
  else if (Is("CP"))
    DoCharacterPlot();
  else if (Is("CT"))
    DoChordTolerance();
  else if (Is("DF")) {
    // Defaults without a new sheet: P1, P2, the window of pages and the pen table stay.
    ReadParameters();
    const TPoint3F P1 = FP1, P2 = FP2, Pen = FPenPos;
    const float W = FPlotWidth, H = FPlotHeight;
    const std::int32_t Rotation = FPlotRotation;
    const std::array<TPen, PenCount> Pens = FPens;
    const std::int32_t Current = FCurrentPen;
    FlushDot();
    Reset();
    FP1 = P1, FP2 = P2, FPenPos = Pen, FPlotWidth = W, FPlotHeight = H, FPlotRotation = Rotation;
    FPens = Pens, FCurrentPen = Current;
  } else if (Is("IN")) {
    ReadParameters();
    FlushDot();
    Reset();
  } else if (Is("PG")) {
    ReadParameters();
    FlushDot();
    NewPageIfDrawn();
  } else if (Is("DT"))
    DoDefineTerminator();
  else if (Is("DI") || Is("DR"))
    DoDirection(Is("DR"));
  else if (Is("EA") || Is("ER"))
    DoEdgeRectangle(Is("ER"));
  else if (Is("RA") || Is("RR"))
    DoFillRectangle(Is("RR"));
  else if (Is("EW") || Is("WG"))
    DoWedge(Is("WG"));
  else if (Is("EP"))
    DoEdgePolygon();
  else if (Is("FP"))
    DoFillPolygon();
  else if (Is("FT"))
    DoFillType();
  else if (Is("ES"))
    DoExtraSpace();
  else if (Is("LB"))
    DoLabel();
  else if (Is("LO"))
    DoLabelOrigin();
  else if (Is("LA"))
    DoLineAttributes();
  else if (Is("LT"))
    DoLineType();
  else if (Is("PA") || Is("PR")) {
    FRelative = Is("PR");
    DoPlot();
  } else if (Is("PD") || Is("PU")) {
    FPenDown = Is("PD");
    DoPlot();
  } else if (Is("PC"))
    DoPenColor();
  else if (Is("PE"))
    DoPolylineEncoded();
  else if (Is("PM"))
    DoPolygonMode();
  else if (Is("PS"))
    DoPlotSize();
  else if (Is("PW"))
    DoPenWidth();
  else if (Is("RO"))
    DoRotate();
  else if (Is("SC"))
    DoScale();
  else if (Is("IP") || Is("IR"))
    DoInputP1P2(Is("IR"));
  else if (Is("IW"))
    DoInputWindow();
  else if (Is("SP"))
    DoSelectPen();
  else if (Is("SI") || Is("SR"))
    DoSize(Is("SR"));
  else if (Is("SL"))
    DoSlant();
  else if (Is("WU"))
    DoWidthUnit();
  else if (Is("SM")) {
    // Symbol mode: the byte after the mnemonic, drawn at every point PA, PD, PR and PU reach.
    FSymbol = 0;
    if (!AtEnd()) {
      const std::uint8_t C = NextChar();
      if (C > 32 && C != ';' && C < 127)
        FSymbol = static_cast<char>(C);
      else if (C != ';')
        --FPos;
    }
  }
  Progress(1);
}

void TvdHPGLReader::DoPlot() {
  ReadParameters();
  const std::size_t N = FParams.size();
  if (N == 0) {
    // Lowering the pen where it stands makes a dot, unless the pen then moves on.
    if (FPenDown && FMnemonic == "PD" && !FPolygonMode) FDotPending = true;
    if (!FPenDown) FlushDot();
    return;
  }
  if (N % 2 != 0) return;
  if (!FPenDown) FlushDot();
  FPath.clear();
  for (std::size_t I = 0; I < N; I += 2) {
    const TPt P = ToPlot(FParams[I], FParams[I + 1], FRelative);
    if (FPenDown) {
      LineTo(P);  // a stroke of no length still marks the sheet: a dot
    } else {
      MoveTo(P);
    }
    if (FSymbol && !FPolygonMode) DrawSymbol(P);
  }
  if (!FPath.empty()) Stroke(FPath, false);
  FPath.clear();
}

void TvdHPGLReader::DoArc(bool Relative) {
  ReadParameters();
  if (FParams.size() < 3) {
    Fail("an arc needs its centre and sweep");
    return;
  }
  // Arcs are laid out in user units and every point mapped, so that they meet the strokes around
  // them under any scaling.
  const TPt From = ToUser(TPt{FPenPos.X, FPenPos.Y});
  const TPt Centre = Relative ? TPt{From.X + FParams[0], From.Y + FParams[1]} : TPt{FParams[0], FParams[1]};
  const double Radius = Length(Centre, From);
  const double Sweep = FParams[2];
  if (Radius == 0 || Sweep == 0 || !std::isfinite(Radius)) return;
  const double Start = std::atan2(From.Y - Centre.Y, From.X - Centre.X) / ToRad;
  std::vector<TPt> Arc;
  ArcPoints(Centre, Radius, Start, std::clamp(Sweep, -360.0, 360.0),
            ChordAngle(Radius, FParams.size() > 3 ? FParams[3] : 0), Arc);
  FollowUserPoints(Arc);
}

// The pen goes along points in user units, drawing while it is down; the path is stroked at the end.
void TvdHPGLReader::FollowUserPoints(const std::vector<TPt>& Points) {
  for (const TPt& P : Points) {
    if (FPenDown)
      LineTo(FromUser(P));
    else
      MoveTo(FromUser(P));
  }
  EndPenPath();
}

void TvdHPGLReader::EndPenPath() {
  if (FPenDown && !FPath.empty()) Stroke(FPath, false);
  FPath.clear();
}

void TvdHPGLReader::DoArcThree() {
  ReadParameters();
  if (FParams.size() < 4) return;
  const bool Relative = FMnemonic == "RT";
  const TPt A = ToUser(TPt{FPenPos.X, FPenPos.Y});
  const TPt B = Relative ? TPt{A.X + FParams[0], A.Y + FParams[1]} : TPt{FParams[0], FParams[1]};
  const TPt C = Relative ? TPt{A.X + FParams[2], A.Y + FParams[3]} : TPt{FParams[2], FParams[3]};
  std::vector<TPt> Arc;
  const double D = 2 * (A.X * (B.Y - C.Y) + B.X * (C.Y - A.Y) + C.X * (A.Y - B.Y));
  if (std::fabs(D) < 1e-9 * (1 + Length(A, B) * Length(B, C))) {
    Arc.push_back(C);  // in a line: a straight stroke to the end
  } else {
    const double A2 = A.X * A.X + A.Y * A.Y, B2 = B.X * B.X + B.Y * B.Y, C2 = C.X * C.X + C.Y * C.Y;
    const TPt M{(A2 * (B.Y - C.Y) + B2 * (C.Y - A.Y) + C2 * (A.Y - B.Y)) / D,
                (A2 * (C.X - B.X) + B2 * (A.X - C.X) + C2 * (B.X - A.X)) / D};
    const double R = Length(M, A);
    const auto Angle = [&](const TPt& P) { return std::atan2(P.Y - M.Y, P.X - M.X) / ToRad; };
    const auto Ccw = [](double From, double To) {
      double S = std::fmod(To - From, 360.0);
      return S < 0 ? S + 360 : S;
    };
    const double Start = Angle(A);
    const double ToEnd = Ccw(Start, Angle(C)), ToMid = Ccw(Start, Angle(B));
    const double Sweep = ToMid <= ToEnd ? ToEnd : ToEnd - 360;
    ArcPoints(M, R, Start, Sweep, ChordAngle(R, FParams.size() > 4 ? FParams[4] : 0), Arc);
    if (!Arc.empty()) Arc.back() = C;
  }
  FollowUserPoints(Arc);
}

void TvdHPGLReader::DoBreakPlot() {
  FlushDot();
  Reset();
  NewPageIfDrawn();
  while (!AtEnd()) {
    const std::uint8_t C = NextChar();
    if (C == '"') {
      while (!AtEnd() && NextChar() != '"') {
      }
      continue;
    }
    if (C == ';') break;
    if (IsUpper(C) || C == Esc) {
      --FPos;
      break;
    }
  }
}

void TvdHPGLReader::DoBezier(bool Relative) {
  ReadParameters();
  if (FParams.size() < 6) return;
  for (std::size_t I = 0; I + 5 < FParams.size(); I += 6) {
    const TPt P0{FPenPos.X, FPenPos.Y};
    const TPt P1 = ToPlot(FParams[I], FParams[I + 1], Relative);
    const TPt P2 = ToPlot(FParams[I + 2], FParams[I + 3], Relative);
    const TPt P3p = ToPlot(FParams[I + 4], FParams[I + 5], Relative);
    constexpr int Steps = 16;
    for (int K = 1; K <= Steps; ++K) {
      const double T = double(K) / Steps, U = 1 - T;
      const TPt P{U * U * U * P0.X + 3 * U * U * T * P1.X + 3 * U * T * T * P2.X + T * T * T * P3p.X,
                  U * U * U * P0.Y + 3 * U * U * T * P1.Y + 3 * U * T * T * P2.Y + T * T * T * P3p.Y};
      if (FPenDown)
        LineTo(K == Steps ? P3p : P);
      else
        MoveTo(K == Steps ? P3p : P);
    }
  }
  EndPenPath();
}

void TvdHPGLReader::DoCircle() {
  ReadParameters();
  if (FParams.empty()) {
    Fail("a circle needs its radius");
    return;
  }
  // In user units, like arcs: a circle on an unevenly scaled plot is an ellipse.
  const double R = std::fabs(double(FParams[0]));
  const TPt C = ToUser(TPt{FPenPos.X, FPenPos.Y});
  if (!std::isfinite(R) || R == 0 || R > 1e12) return;
  std::vector<TPt> Ring{TPt{C.X + R, C.Y}};
  ArcPoints(C, R, 0, 360, ChordAngle(R, FParams.size() > 1 ? FParams[1] : 0), Ring);
  Ring.pop_back();  // the last point is the first again
  for (TPt& P : Ring) P = FromUser(P);
  if (FPolygonMode) {
    FNewSubpolygon = true;
    AddPolygonPoint(Ring[0], true);
    for (std::size_t I = 1; I < Ring.size(); ++I) AddPolygonPoint(Ring[I], true);
    AddPolygonPoint(Ring[0], true);
    FNewSubpolygon = true;
    return;
  }
  // A circle is drawn with the pen down wherever the pen was; the pen stays at the centre.
  const TLineType Kept = FLineType;
  const double Phase = FPatternPhase;
  Stroke(Ring, true);
  FLineType = Kept;
  FPatternPhase = Phase;
}

void TvdHPGLReader::DoEdgeRectangle(bool Relative) {
  ReadParameters();
  if (FParams.size() != 2) return;
  const TPt A{FPenPos.X, FPenPos.Y};
  const TPt C = ToPlot(FParams[0], FParams[1], Relative);
  Stroke({A, {C.X, A.Y}, C, {A.X, C.Y}}, true);
}

void TvdHPGLReader::DoFillRectangle(bool Relative) {
  ReadParameters();
  if (FParams.size() != 2) return;
  const TPt A{FPenPos.X, FPenPos.Y};
  const TPt C = ToPlot(FParams[0], FParams[1], Relative);
  Fill({{A, {C.X, A.Y}, C, {A.X, C.Y}}});
}

void TvdHPGLReader::DoWedge(bool Filled) {
  ReadParameters();
  if (FParams.size() < 3) return;
  const double R = FParams[0];
  const double Start = FParams[1], Sweep = std::clamp(double(FParams[2]), -360.0, 360.0);
  if (!std::isfinite(R) || R == 0 || Sweep == 0 || std::fabs(R) > 1e12) return;
  const TPt C = ToUser(TPt{FPenPos.X, FPenPos.Y});
  // A negative radius starts on the opposite side.
  const double A0 = R < 0 ? Start + 180 : Start;
  const double Radius = std::fabs(R);
  std::vector<TPt> Shape;
  const bool Full = std::fabs(Sweep) >= 360;
  if (!Full) Shape.push_back(C);
  Shape.push_back(TPt{C.X + Radius * std::cos(A0 * ToRad), C.Y + Radius * std::sin(A0 * ToRad)});
  ArcPoints(C, Radius, A0, Sweep, ChordAngle(Radius, FParams.size() > 3 ? FParams[3] : 0), Shape);
  if (Full) Shape.pop_back();
  for (TPt& P : Shape) P = FromUser(P);
  if (Filled)
    Fill({Shape});
  else
    Stroke(Shape, true);
}

void TvdHPGLReader::DoEdgePolygon() {
  ReadParameters();
  // Edges the pen went up for are not drawn; a sub-polygon closed with the pen down draws its
  // closing edge (PM1 and PM2 added it).
  for (const std::vector<TPolyPoint>& Sub : FPolygon) {
    std::vector<TPt> Run;
    for (std::size_t I = 0; I < Sub.size(); ++I) {
      if (I == 0 || !Sub[I].Down) {
        if (Run.size() >= 2) Stroke(Run, false);
        Run.assign({Sub[I].P});
      } else {
        Run.push_back(Sub[I].P);
      }
    }
    if (Run.size() >= 2) Stroke(Run, false);
  }
}

void TvdHPGLReader::DoFillPolygon() {
  ReadParameters();
  std::vector<std::vector<TPt>> Paths;
  for (const std::vector<TPolyPoint>& Sub : FPolygon) {
    std::vector<TPt> Path;
    Path.reserve(Sub.size());
    for (const TPolyPoint& P : Sub) Path.push_back(P.P);
    if (Path.size() >= 3) Paths.push_back(std::move(Path));
  }
  if (!FParams.empty() && NearestInt(FParams[0]) == 1 && Paths.size() > 1) {
    // The non-zero rule: one outline that visits every sub-polygon and comes back the way it went,
    // so that the connecting edges cancel and the winding decides what is inside.
    std::vector<TPt> One;
    for (const std::vector<TPt>& Path : Paths) {
      One.insert(One.end(), Path.begin(), Path.end());
      One.push_back(Path.front());
    }
    for (std::size_t I = Paths.size() - 1; I-- > 0;) One.push_back(Paths[I].front());
    Paths.assign(1, std::move(One));
  }
  Fill(Paths);
}

void TvdHPGLReader::DoFillType() {
  ReadParameters();
  if (FParams.empty()) {
    FFillType = 1;
    return;
  }
  const std::int64_t Type = NearestInt(FParams[0]);
  if (Type < 1 || Type > 22) return;
  FFillType = static_cast<int>(Type);
  if (Type == 3 || Type == 4) {
    if (FParams.size() > 1 && FParams[1] > 0)
      FFillSpacing = FParams[1] * (FScaling ? std::fabs(double(FUserScale.X)) : 1.0);
    else if (FParams.size() > 1)
      FFillSpacing = 0;
    if (FParams.size() > 2) FFillAngle = FParams[2];
  } else if (Type == 10) {
    FFillSpacing = FParams.size() > 1 ? double(FParams[1]) : 100.0;
  }
}

void TvdHPGLReader::DoPolygonMode() {
  ReadParameters();
  const std::int64_t Mode = FParams.empty() ? 0 : NearestInt(FParams[0]);
  if (Mode == 0) {
    if (FPath.size() >= 2) Stroke(FPath, false);
    FPath.clear();
    FPolygonMode = true;
    FPolygon.clear();
    FNewSubpolygon = true;
    AddPolygonPoint(TPt{FPenPos.X, FPenPos.Y}, false);
  } else if (Mode == 1 || Mode == 2) {
    // The open sub-polygon is closed, with the pen as it is now.
    if (FPolygonMode && !FPolygon.empty() && !FNewSubpolygon) {
      std::vector<TPolyPoint>& Sub = FPolygon.back();
      if (Sub.size() >= 2 && (Sub.back().P.X != Sub.front().P.X || Sub.back().P.Y != Sub.front().P.Y)) {
        Spend(1);
        Sub.push_back(TPolyPoint{Sub.front().P, FPenDown});
      }
    }
    FNewSubpolygon = Mode == 1;
    if (Mode == 2) FPolygonMode = false;
  }
}

void TvdHPGLReader::DoPenColor() {
  ReadParameters();
  if (FParams.size() == 1) {
    static constexpr TColor Palette[8] = {0xFFFFFF, 0x000000, 0x0000FF, 0x008000,
                                          0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    const std::int64_t N = NearestInt(FParams[0]);
    if (N >= 0 && N < 8) FPens[FCurrentPen].Color = Palette[N];
  } else if (FParams.size() >= 4) {
    const std::int64_t P = NearestInt(FParams[0]);
    if (!ValidPen(P)) return;
    const auto Byte = [&](int I) { return static_cast<TColor>(NearestInt(FParams[I]) & 0xFF); };
    FPens[P].Color = Byte(1) | (Byte(2) << 8) | (Byte(3) << 16);
  }
}

namespace {

// A polyline-encoded number starting with C (already read) from Data up to Limit; Pos ends after
// its last digit. A sum of 32 bits: digits that would sit at bit 32 or beyond add nothing.
inline double DecodeEncoded(const std::uint8_t* Data, std::size_t Limit, std::size_t& Pos, std::uint8_t C,
                            int Threshold, int Bits) {
  std::uint32_t Sum = 0;
  int Shift = 0;
  while (C < Threshold && C >= 63) {
    if (Shift < 32) {
      Sum += static_cast<std::uint32_t>(int(C) - 63) << Shift;
      Shift += Bits;
    }
    C = Pos < Limit ? Data[Pos++] : 255;
  }
  if (C < 63)
    --Pos;  // not a digit: the number ends before it
  else if (Shift < 32)
    Sum += static_cast<std::uint32_t>(int(C) - Threshold) << Shift;
  const double Half = static_cast<double>(Sum >> 1);
  return (Sum & 1) ? -Half : Half;
}

}  // namespace

double TvdHPGLReader::DecodeNumber(std::uint8_t C, int Threshold, int Bits) {
  std::size_t Pos = static_cast<std::size_t>(FPos);
  const double V = DecodeEncoded(reinterpret_cast<const std::uint8_t*>(FData.data()),
                                 AtEnd() ? 0 : FData.size(), Pos, C, Threshold, Bits);
  FPos = static_cast<std::int32_t>(Pos);
  return V;
}

void TvdHPGLReader::DoPolylineEncoded() {
  int Threshold = 191;
  int Bits = 6;
  bool PenUp = false;
  bool Absolute = false;
  double Fraction = 1;
  FPath.clear();
  const auto Finish = [&] {
    if (FPath.size() >= 2) Stroke(FPath, false);
    FPath.clear();
  };
  while (!AtEnd()) {
    const std::uint8_t C = NextChar();
    if (C >= 63) {
      // The pair read in place: nothing between its bytes can stop the reading.
      const auto* Data = reinterpret_cast<const std::uint8_t*>(FData.data());
      const std::size_t Limit = FData.size();
      std::size_t Pos = static_cast<std::size_t>(FPos);
      double X = DecodeEncoded(Data, Limit, Pos, C, Threshold, Bits) * Fraction;
      double Y = 0;
      if (Pos < Limit) {
        const std::uint8_t C2 = Data[Pos++];
        Y = DecodeEncoded(Data, Limit, Pos, C2, Threshold, Bits) * Fraction;
      }
      FPos = static_cast<std::int32_t>(Pos);
      const TPt P = ToPlot(X, Y, !Absolute);
      Absolute = false;
      if (PenUp) {
        Finish();
        MoveTo(P);
        PenUp = false;
      } else {
        // The first pair after a move, a pen select or the command's start draws from where the
        // pen stands.
        LineTo(P);
      }
    } else if (C == '7') {
      Threshold = 95;
      Bits = 5;
    } else if (C == ':') {
      if (AtEnd()) break;
      const double Pen = DecodeNumber(NextChar(), Threshold, Bits);
      Finish();
      if (ValidPen(static_cast<std::int64_t>(Pen))) FCurrentPen = static_cast<std::int32_t>(Pen);
    } else if (C == '<') {
      PenUp = true;
    } else if (C == '>') {
      if (AtEnd()) break;
      const double Bits2 = DecodeNumber(NextChar(), Threshold, Bits);
      Fraction = std::ldexp(1.0, -static_cast<int>(std::clamp(Bits2, 0.0, 26.0)));
    } else if (C == '=') {
      Absolute = true;
    }
    if (C == ';') break;
    if (C == Esc) {
      --FPos;
      break;
    }
  }
  Finish();
}

void TvdHPGLReader::DoPlotSize() {
  ReadParameters();
  const std::size_t N = FParams.size();
  if (N == 0) return;
  const double Length = FParams[0];
  const double Width = N >= 2 ? double(FParams[1]) : FPlotHeight * 1016.0;
  if (!(Length > 0) || !(Width > 0)) return;
  FPlotWidth = static_cast<float>(Length / 1016.0);
  FPlotHeight = static_cast<float>(Width / 1016.0);
  // A sheet shorter than wide is turned, as the plotter turns it.
  if (FPlotHeight > FPlotWidth) FPlotRotation = 90;
  FSheetSet = true;
  DefaultP1P2();
  UpdateClip();
  if (FScaling) ApplyScale();
}

void TvdHPGLReader::DoPenWidth() {
  ReadParameters();
  const float Width =
      FParams.empty() ? (FWidthRelative ? 0.1f : 0.35f) : std::clamp(FParams[0], 0.0f, 10000.0f);
  if (FParams.size() >= 2) {
    const std::int64_t N = NearestInt(FParams[1]);
    if (ValidPen(N)) FPens[N].Width = Width;
    return;
  }
  // Without a pen number every pen takes the width.
  for (TPen& P : FPens) P.Width = Width;
}

void TvdHPGLReader::DoWidthUnit() {
  ReadParameters();
  FWidthRelative = !FParams.empty() && NearestInt(FParams[0]) == 1;
  for (TPen& P : FPens) P.Width = FWidthRelative ? 0.1f : 0.35f;
}

void TvdHPGLReader::DoRotate() {
  ReadParameters();
  const std::int64_t Angle = FParams.empty() ? 0 : NearestInt(FParams[0]) % 360;
  std::int64_t Rotation = FPlotHeight >= FPlotWidth ? FPlotRotation + Angle : Angle;
  // Kept within one turn, so that turns that add up to 450 degrees act as 90.
  Rotation %= 360;
  if (Rotation < 0) Rotation += 360;
  FPlotRotation = static_cast<std::int32_t>(Rotation);
  if (FP1P2Default) {
    DefaultP1P2();
    if (FScaling) ApplyScale();
  }
}

void TvdHPGLReader::ApplyScale() {
  const std::vector<double>& P = FScaleParams;
  if (P.size() < 4) {
    FScaling = false;
    return;
  }
  const int Type = P.size() >= 5 ? static_cast<int>(std::clamp(P[4], -1.0, 3.0)) : 0;
  const double DX = double(FP2.X) - FP1.X, DY = double(FP2.Y) - FP1.Y;
  double KX, KY, OX, OY;
  if (Type == 2) {
    // Point factor: user units per plotter unit from P1.
    KX = P[1];
    KY = P[3];
    OX = FP1.X - KX * P[0];
    OY = FP1.Y - KY * P[2];
  } else {
    const double UX = P[1] - P[0], UY = P[3] - P[2];
    // An empty user range cannot be mapped; the command is ignored.
    if (UX == 0 || UY == 0) return;
    KX = DX / UX;
    KY = DY / UY;
    OX = FP1.X - KX * P[0];
    OY = FP1.Y - KY * P[2];
    if (Type == 1) {
      // Isotropic: one scale for both axes, the spare room shared by the left and bottom percentages.
      const double S = std::min(std::fabs(KX), std::fabs(KY));
      const double Left = P.size() >= 6 ? P[5] : 50, Bottom = P.size() >= 7 ? P[6] : 50;
      const double NX = std::copysign(S, KX), NY = std::copysign(S, KY);
      OX = FP1.X + (DX - NX * UX) * Left / 100 - NX * P[0];
      OY = FP1.Y + (DY - NY * UY) * Bottom / 100 - NY * P[2];
      KX = NX;
      KY = NY;
    }
  }
  if (!std::isfinite(KX) || !std::isfinite(KY) || !std::isfinite(OX) || !std::isfinite(OY) || KX == 0 ||
      KY == 0 || std::fabs(OX) > 1e12 || std::fabs(OY) > 1e12)
    return;
  FUserScale = TPoint3F{Single(KX), Single(KY), 0};
  FUserOffset = TPoint3F{Single(OX), Single(OY), 0};
  FScaling = true;
}

void TvdHPGLReader::DoScale() {
  ReadParameters();
  if (FParams.size() < 4) {
    FScaling = false;
    FScaleParams.clear();
    return;
  }
  FScaleParams.assign(FParams.begin(), FParams.end());
  if (FScaleParams.size() >= 5) FScaleParams[4] = double(NearestInt(FScaleParams[4]));
  ApplyScale();
}

void TvdHPGLReader::DoInputP1P2(bool Relative) {
  ReadParameters();
  const std::size_t N = FParams.size();
  if (N == 1 || N == 3) return;
  const double W = FSheetSet ? FPlotWidth * 1016.0 : 297 * UnitsPerMM;
  const double H = FSheetSet ? FPlotHeight * 1016.0 : 210 * UnitsPerMM;
  const bool Across = FPlotRotation == 90 || FPlotRotation == 270;
  const double SW = Across ? H : W, SH = Across ? W : H;
  const auto At = [&](std::size_t I) {
    return Relative ? TPt{FParams[I] / 100.0 * SW, FParams[I + 1] / 100.0 * SH}
                    : TPt{FParams[I], FParams[I + 1]};
  };
  if (N == 0) {
    DefaultP1P2();
  } else if (N == 2) {
    const double DX = double(FP2.X) - FP1.X;
    const double DY = double(FP2.Y) - FP1.Y;
    const TPt A = At(0);
    FP1 = TPoint3F{Single(A.X), Single(A.Y), 0};
    FP2 = TPoint3F{Single(A.X + DX), Single(A.Y + DY), 0};
  } else {
    const TPt A = At(0), B = At(2);
    FP1 = TPoint3F{Single(A.X), Single(A.Y), 0};
    FP2 = TPoint3F{Single(B.X), Single(B.Y), 0};
  }
  FP1P2Default = N == 0;
  // Corners on one line would make an empty scaling frame: P2 keeps one unit of distance.
  if (FP2.X == FP1.X) FP2.X = Single(FP1.X + 1.0);
  if (FP2.Y == FP1.Y) FP2.Y = Single(FP1.Y + 1.0);
  if (FScaling) ApplyScale();
}

void TvdHPGLReader::DoInputWindow() {
  ReadParameters();
  if (FParams.size() < 4) {
    FWindow = false;
    UpdateClip();
    return;
  }
  const TPt A = ToPlot(FParams[0], FParams[1], false), B = ToPlot(FParams[2], FParams[3], false);
  FWindowMin = TPt{std::min(A.X, B.X), std::min(A.Y, B.Y)};
  FWindowMax = TPt{std::max(A.X, B.X), std::max(A.Y, B.Y)};
  FWindow = true;
  UpdateClip();
}

void TvdHPGLReader::DoSelectPen() {
  ReadParameters();
  FlushDot();
  if (!FParams.empty()) SelectPen(NearestInt(FParams[0]));
  FPatternPhase = 0;
}

void TvdHPGLReader::DoChordTolerance() {
  ReadParameters();
  FChordDistance = !FParams.empty() && NearestInt(FParams[0]) == 1;
}

void TvdHPGLReader::DoLineAttributes() {
  ReadParameters();
  if (FParams.empty()) {
    FLineEnd = FLineJoin = 1;
    FMiterLimit = 5;
    return;
  }
  for (std::size_t I = 0; I + 1 < FParams.size(); I += 2) {
    const std::int64_t Kind = NearestInt(FParams[I]);
    const double Value = FParams[I + 1];
    if (Kind == 1 && Value >= 1 && Value <= 4)
      FLineEnd = static_cast<int>(Value);
    else if (Kind == 2 && Value >= 1 && Value <= 6)
      FLineJoin = static_cast<int>(Value);
    else if (Kind == 3 && Value >= 1)
      FMiterLimit = Value;
  }
}

void TvdHPGLReader::DoLineType() {
  ReadParameters();
  if (FParams.empty()) {
    FSavedLineType = FLineType;
    FLineType = TLineType{};
    return;
  }
  const std::int64_t Type = NearestInt(FParams[0]);
  if (Type == 99) {
    if (FLineType.Solid) FLineType = FSavedLineType;
    return;
  }
  if (Type < -8 || Type > 8) return;
  TLineType T = FLineType;
  T.Type = static_cast<int>(Type);
  T.Solid = false;
  if (FParams.size() >= 2) {
    if (!(FParams[1] > 0)) return;
    T.Length = FParams[1];
  }
  if (FParams.size() >= 3) {
    const std::int64_t Mode = NearestInt(FParams[2]);
    if (Mode != 0 && Mode != 1) return;
    T.Absolute = Mode == 1;
  }
  FLineType = T;
  FPatternPhase = 0;
}

// ---------------------------------------------------------------------------------------------
// Labels

void TvdHPGLReader::CharSize(double& W, double& H) const {
  if (FLabel.Relative) {
    W = FLabel.Width / 100 * std::fabs(double(FP2.X) - FP1.X);
    H = FLabel.Height / 100 * std::fabs(double(FP2.Y) - FP1.Y);
  } else {
    W = FLabel.Width * 10 * UnitsPerMM;
    H = FLabel.Height * 10 * UnitsPerMM;
  }
}

TvdHPGLReader::TPt TvdHPGLReader::LabelDirection() const {
  double X = FLabel.Run, Y = FLabel.Rise;
  if (FLabel.RelativeDirection) {
    X *= double(FP2.X) - FP1.X;
    Y *= double(FP2.Y) - FP1.Y;
  }
  const double L = std::hypot(X, Y);
  if (!(L > 0) || !std::isfinite(L)) return TPt{1, 0};
  return TPt{X / L, Y / L};
}

void TvdHPGLReader::DoSize(bool Relative) {
  ReadParameters();
  if (FParams.size() < 2) {
    FLabel.Relative = Relative;
    FLabel.Width = Relative ? 0.75 : 0.187;
    FLabel.Height = Relative ? 1.5 : 0.269;
    return;
  }
  if (FParams[0] == 0 || FParams[1] == 0) return;
  FLabel.Relative = Relative;
  FLabel.Width = FParams[0];
  FLabel.Height = FParams[1];
}

void TvdHPGLReader::DoDirection(bool Relative) {
  ReadParameters();
  if (FParams.size() < 2) {
    FLabel.RelativeDirection = Relative;
    FLabel.Run = 1;
    FLabel.Rise = 0;
    return;
  }
  if (FParams[0] == 0 && FParams[1] == 0) return;
  FLabel.RelativeDirection = Relative;
  FLabel.Run = FParams[0];
  FLabel.Rise = FParams[1];
}

void TvdHPGLReader::DoSlant() {
  ReadParameters();
  FLabel.Slant = FParams.empty() ? 0 : std::clamp(double(FParams[0]), -20.0, 20.0);
}

void TvdHPGLReader::DoExtraSpace() {
  ReadParameters();
  FLabel.ExtraSpace = FParams.empty() ? 0 : std::clamp(double(FParams[0]), -100.0, 100.0);
  FLabel.ExtraLine = FParams.size() < 2 ? 0 : std::clamp(double(FParams[1]), -100.0, 100.0);
}

void TvdHPGLReader::DoLabelOrigin() {
  ReadParameters();
  const std::int64_t N = FParams.empty() ? 1 : NearestInt(FParams[0]);
  if ((N >= 1 && N <= 9) || (N >= 11 && N <= 19) || N == 21) FLabel.Origin = static_cast<int>(N);
}

void TvdHPGLReader::DoCharacterPlot() {
  ReadParameters();
  double W, H;
  CharSize(W, H);
  const TPt U = LabelDirection(), V{-U.Y, U.X};
  const double Advance = 1.5 * W * (1 + FLabel.ExtraSpace), Line = 2 * H * (1 + FLabel.ExtraLine);
  TPt P;
  if (FParams.size() < 2) {  // a carriage return and a line feed
    P = TPt{FLabelStart.X - V.X * Line, FLabelStart.Y - V.Y * Line};
    FLabelStart = P;
  } else {
    P = TPt{FPenPos.X + U.X * Advance * FParams[0] + V.X * Line * FParams[1],
            FPenPos.Y + U.Y * Advance * FParams[0] + V.Y * Line * FParams[1]};
  }
  if (!Finite(P)) return;
  FPenPos.X = Single(P.X);
  FPenPos.Y = Single(P.Y);
}

void TvdHPGLReader::DrawSymbol(const TPt& P) {
  double W, H;
  CharSize(W, H);
  const TPt U = LabelDirection(), V{-U.Y, U.X};
  // Centred on the point, as with label origin 5.
  const TPt S{P.X - U.X * W / 2 - V.X * H / 2, P.Y - U.Y * W / 2 - V.Y * H / 2};
  if (!Finite(S) || !(H > 0) || !(W > 0) || H > 1e9 || W > 1e9 || !Inside(P)) return;
  Spend(1);
  auto Symbol = std::make_unique<TvdDXFText>();
  Symbol->FPoint = Out(S);
  Symbol->FHeight = Single(H);
  Symbol->FRotation =
      static_cast<float>(std::fmod(std::atan2(U.Y, U.X) / ToRad + FPlotRotation + 360, 360.0));
  Symbol->FWidthFactor = static_cast<float>(std::clamp(W / (0.64 * H), 0.01, 100.0));
  Symbol->SetText(std::string(1, FSymbol));
  AddToDrawing(std::move(Symbol));
}

void TvdHPGLReader::DoDefineTerminator() {
  // DT t[,mode]: t is the byte right after the mnemonic; DT; and DT at the end restore ETX.
  if (AtEnd()) {
    FLabelTerminator = ETX;
    FTerminatorPrinted = false;
    return;
  }
  const std::uint8_t T = NextChar();
  if (T == ';') {
    FLabelTerminator = ETX;
    FTerminatorPrinted = false;
    return;
  }
  FLabelTerminator = T;
  FTerminatorPrinted = false;
  if (!AtEnd() && FData[FPos] == ',') {
    ++FPos;
    std::int64_t Mode = 1;
    if (!AtEnd() && IsDigit(FData[FPos])) Mode = FData[FPos++] - '0';
    FTerminatorPrinted = Mode == 0;
  }
  if (!AtEnd() && FData[FPos] == ';') ++FPos;
}

void TvdHPGLReader::DoLabel() {
  double W, H;
  CharSize(W, H);
  const TPt U = LabelDirection(), V{-U.Y, U.X};
  const double Advance = 1.5 * W * (1 + FLabel.ExtraSpace), Line = 2 * H * (1 + FLabel.ExtraLine);
  TPt Pen{FPenPos.X, FPenPos.Y};
  TPt LineStart = Pen;
  std::string Text;
  const auto Flush = [&] {
    if (Text.empty()) return;
    const double Len = (double(Text.size()) - 1) * Advance + W;
    int O = FLabel.Origin > 10 ? FLabel.Origin - 10 : FLabel.Origin;
    if (O == 11) O = 1;
    const int Horizontal = (O - 1) / 3, Vertical = (O - 1) % 3;
    double DX = -Horizontal * Len / 2, DY = -Vertical * H / 2;
    if (FLabel.Origin > 10) {  // the offset origins keep half a character away from the point
      DX += Horizontal == 0 ? W / 2 : Horizontal == 2 ? -W / 2 : 0;
      DY += Vertical == 0 ? H / 2 : Vertical == 2 ? -H / 2 : 0;
    }
    const TPt S{LineStart.X + U.X * DX + V.X * DY, LineStart.Y + U.Y * DX + V.Y * DY};
    const TPt E{S.X + U.X * Len, S.Y + U.Y * Len};
    // One text per character, each in its own cell as the plotter spaces them.
    const float Rotation =
        static_cast<float>(std::fmod(std::atan2(U.Y, U.X) / ToRad + FPlotRotation + 360, 360.0));
    // The font's average character is 0.64 of its height wide; the plot asks for W.
    const float WidthFactor = static_cast<float>(std::clamp(W / (0.64 * H), 0.01, 100.0));
    const float Oblique = static_cast<float>(std::atan(FLabel.Slant) / ToRad);
    if (Finite(E) && H > 0 && W > 0 && H < 1e9 && W < 1e9) {
      for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == ' ') continue;
        const TPt At{S.X + U.X * Advance * double(I), S.Y + U.Y * Advance * double(I)};
        if (!Inside(At)) continue;
        Spend(1);
        auto Label = std::make_unique<TvdDXFText>();
        Label->FPoint = Out(At);
        Label->FHeight = Single(H);
        Label->FRotation = Rotation;
        Label->FWidthFactor = WidthFactor;
        if (Oblique != 0) Label->SetObliqueAngle(Oblique);
        Label->SetText(std::string(1, Text[I]));
        AddToDrawing(std::move(Label));
      }
    }
    Text.clear();
  };
  while (!AtEnd()) {
    const std::uint8_t C = NextChar();
    if (C == Esc && FLabelTerminator != Esc) {
      // A printer escape (leaving plot mode, say) is not text: it ends the label.
      --FPos;
      break;
    }
    if (C == FLabelTerminator) {
      if (FTerminatorPrinted && C >= 32) {
        Text += static_cast<char>(C);
        Pen = TPt{Pen.X + U.X * Advance, Pen.Y + U.Y * Advance};
      }
      break;
    }
    if (C == 13) {  // carriage return: back to where the line began
      Flush();
      Pen = FLabelStart;
      LineStart = Pen;
    } else if (C == 10) {  // line feed: one line down
      Flush();
      FLabelStart = TPt{FLabelStart.X - V.X * Line, FLabelStart.Y - V.Y * Line};
      Pen = TPt{Pen.X - V.X * Line, Pen.Y - V.Y * Line};
      LineStart = Pen;
    } else if (C == 8) {  // back space
      Flush();
      Pen = TPt{Pen.X - U.X * Advance, Pen.Y - U.Y * Advance};
      LineStart = Pen;
    } else if (C >= 32) {
      if (Text.size() >= 4096) {  // a label this long is cut into lines of its own
        Flush();
        LineStart = Pen;
      }
      Text += static_cast<char>(C);
      Pen = TPt{Pen.X + U.X * Advance, Pen.Y + U.Y * Advance};
    }
  }
  Flush();
  if (Finite(Pen)) {
    FPenPos.X = Single(Pen.X);
    FPenPos.Y = Single(Pen.Y);
  }
}

// ---------------------------------------------------------------------------------------------

void ReadHPGL(TvdDXFConverter& Converter, const std::string& Bytes) {
  TMemoryStream Stream;
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), Bytes.size());
  Stream.SetPosition(0);
  TvdHPGLReader Reader(Converter, Stream);
  Reader.ReadPlot();
}

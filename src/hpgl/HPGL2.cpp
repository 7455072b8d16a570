#include "hpgl/HPGL2.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "database/KXFont.h"
#include "entities/Circles.h"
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
float Single(double V) {
  const float F = static_cast<float>(V);
  if (!std::isfinite(F)) throw EInvalidOp("Floating point overflow");
  return F;
}

// The nearest integer, halves to even; values no integer holds are a floating-point fault.
std::int64_t NearestInt(double V) {
  if (!(std::fabs(V) < 9.0e18)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<std::int64_t>(std::nearbyint(V));
}

// A decimal number with '.' as the separator: optional sign, digits, optional fraction; at least
// one digit. Anything else is a conversion error.
double ParseNumber(const std::string& S) {
  std::size_t I = 0;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) ++I;
  double Value = 0;
  int Digits = 0;
  for (; I < S.size() && IsDigit(S[I]); ++I, ++Digits) Value = Value * 10 + (S[I] - '0');
  if (I < S.size() && S[I] == '.') {
    double Scale = 0.1;
    for (++I; I < S.size() && IsDigit(S[I]); ++I, ++Digits, Scale /= 10) Value += (S[I] - '0') * Scale;
  }
  if (Digits == 0 || I != S.size()) throw EConvertError("'" + S + "' is not a valid floating point value");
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

TvdHPGLReader::TvdHPGLReader(TvdDXFConverter& Converter, TStream& Stream)
    : FConverter(&Converter), FStream(&Stream) {
  Reset();
}

TvdHPGLReader::~TvdHPGLReader() = default;

void TvdHPGLReader::Reset() {
  FPlotError = false;
  FMnemonic.clear();
  FTerminator = ';';
  FLabelTerminator = ";";
  FPenDown = false;
  FPlotRotation = 0;
  FRelative = false;
  FScaling = false;
  FScalePending = false;
  FPolygonMode = false;
  FPolygon.clear();
  FPlotWidth = 48;
  FPlotHeight = 36;
  FPenPos = TPoint3F{};
  FUserScale = TPoint3F{};
  FP1 = TPoint3F{0, 36, 0};
  FP2 = TPoint3F{48, 0, 0};
  FUserMin = FP1;
  FUserMax = FP2;
  static constexpr TColor Colors[8] = {0xFFFFFF, 0x000000, 0x0000FF, 0x008000,
                                       0x00FFFF, 0xFF0000, 0x800080, 0xFFFF00};
  for (int I = 0; I < PenCount; ++I) FPens[I] = TPen{I < 8 ? Colors[I] : clBlack, 0.35f};
  FCurrentPen = 1;
}

std::uint8_t TvdHPGLReader::NextChar() {
  if (AtEnd()) return 255;
  return static_cast<std::uint8_t>(FData[FPos++]);
}

void TvdHPGLReader::Progress(std::uint8_t Stage) {
  if (OnProgress) OnProgress(Stage, FPos, FStreamSize);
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
    FPos = 0;
    while (!AtEnd() && !FPlotError && !FAborted) {
      const std::uint8_t C = NextChar();
      if (C == Esc) {
        ReadEscape();
      } else if (C == '@') {
        ReadPJL();
      } else if (IsUpper(C)) {
        const std::uint8_t C2 = NextChar();
        if (IsUpper(C2)) {
          FMnemonic.assign({static_cast<char>(C), static_cast<char>(C2)});
          try {
            Execute();
          } catch (const std::exception&) {
            FPlotError = true;
          }
        }
      }
      ProcessMessages();
    }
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
  bool Real = !AtEnd();
  std::uint8_t C = NextChar();
  if (Real && C == '%') {
    do {
      Real = !AtEnd();
      C = NextChar();
    } while (Real && C != Esc && !IsDigit(C) && C != ';' && C != '@');
    if (Real && IsDigit(C)) {
      Real = !AtEnd();
      C = NextChar();
      if (Real && C == 'B') return;  // into plotter language mode
    }
  }
  // Anything else: on to the next escape, terminator or job line, which the main loop reads again.
  while (Real && C != Esc && C != ';' && C != '@') {
    Real = !AtEnd();
    C = NextChar();
  }
  if (Real) --FPos;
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

void TvdHPGLReader::ReadParameters(bool Scaled) {
  FParams.clear();
  std::string Text;
  for (;;) {
    const bool End = AtEnd();
    const std::uint8_t C = NextChar();
    if (C > 27) Text += static_cast<char>(C);
    if (End || C == FTerminator) break;
    if (IsUpper(C)) {
      --FPos;  // it starts the next command
      break;
    }
  }
  if (!Text.empty()) Text.pop_back();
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
    double Value = ParseNumber(Kept);
    if (Scaled && FScaling) Value *= (FParams.size() % 2 == 0) ? FUserScale.X : FUserScale.Y;
    FParams.push_back(Single(Value));
    if (Comma == std::string::npos) break;
    Start = Comma + 1;
  }
}

TPoint3F TvdHPGLReader::Rotate(const TPoint3F& P) const {
  switch (FPlotRotation) {
    case 90:
      return TPoint3F{-P.Y, P.X, P.Z};
    case 180:
      return TPoint3F{-P.X, -P.Y, P.Z};
    case 270:
      return TPoint3F{P.Y, -P.X, P.Z};
    default:
      return P;
  }
}

TPoint3F TvdHPGLReader::MovePen(bool Relative, const TPoint3F& Point, TPoint3F& Position) {
  if (Relative) {
    Position.X = Single(double(Position.X) + Point.X);
    Position.Y = Single(double(Position.Y) + Point.Y);
  } else {
    Position.X = Point.X;
    Position.Y = Point.Y;
  }
  // The position stays in plot coordinates; only what is drawn is turned.
  return Rotate(Position);
}

void TvdHPGLReader::AddToDrawing(std::unique_ptr<TvdDXFEntity> Entity) {
  const TPen& Pen = FPens[FCurrentPen];
  Entity->SetColor(Pen.Color);
  const double Weight = std::nearbyint(double(Pen.Width) * 100);
  Entity->SetLineWeight(Weight >= INT_MAX ? INT_MAX : Weight <= INT_MIN ? INT_MIN : static_cast<int>(Weight));
  TvdDXFEntity* Added = Entity.get();
  if (!FConverter->FEntitiesSection->AddEntity(Entity)) return;
  if (FConverter->OnCreateEntity) FConverter->OnCreateEntity(Added);
}

void TvdHPGLReader::UpdateScale() {
  const double DX = double(FUserMax.X) - FUserMin.X;
  const double DY = double(FUserMax.Y) - FUserMin.Y;
  if (DX == 0 || DY == 0) throw EInvalidOp("Floating point division by zero");
  FUserScale.X = Single((double(FP2.X) - FP1.X) / DX);
  FUserScale.Y = Single((double(FP2.Y) - FP1.Y) / DY);
}

void TvdHPGLReader::SelectPen(std::int64_t N) {
  FCurrentPen = ValidPen(N) ? static_cast<std::int32_t>(N) : 1;
}

void TvdHPGLReader::Execute() {
  const std::string& M = FMnemonic;
  if (M == "AA")
    DoArc();
  else if (M == "BP")
    DoBreakPlot();
  else if (M == "BZ")
    DoBezier();
  else if (M == "CI")
    DoCircle();
  else if (M == "DF" || M == "IN")
    Reset();
  else if (M == "DT")
    DoDefineTerminator();
  else if (M == "EA" || M == "ER")
    DoEdgeRectangle(M == "ER");
  else if (M == "EP")
    DoEdgePolygon();
  else if (M == "LB")
    DoLabel();
  else if (M == "PA" || M == "PR") {
    FRelative = M == "PR";
    DoPlot();
  } else if (M == "PD" || M == "PU") {
    FPenDown = M == "PD";
    DoPlot();
  } else if (M == "PC")
    DoPenColor();
  else if (M == "PE")
    DoPolylineEncoded();
  else if (M == "PM")
    DoPolygonMode();
  else if (M == "PS")
    DoPlotSize();
  else if (M == "PW")
    DoPenWidth();
  else if (M == "RO")
    DoRotate();
  else if (M == "SC")
    DoScale();
  else if (M == "IP")
    DoInputP1P2();
  else if (M == "SP")
    DoSelectPen();
  Progress(1);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TvdHPGLReader::DoArc() {
  // The sweep is an angle: only the centre takes the user scaling.
  ReadParameters(false);
  if (FParams.size() < 3) {
    FPlotError = true;
    return;
  }
  TPoint3F Centre{FParams[0], FParams[1], FPenPos.Z};
  if (FScaling) {
    Centre.X = Single(double(Centre.X) * FUserScale.X);
    Centre.Y = Single(double(Centre.Y) * FUserScale.Y);
  }
  const double Sweep = FParams[2];
  const double DX = double(FPenPos.X) - Centre.X;
  const double DY = double(FPenPos.Y) - Centre.Y;
  const double Radius = std::hypot(DX, DY);
  if (Radius == 0 || Sweep == 0) return;
  constexpr double ToDeg = 180 / std::numbers::pi;
  const double Start = std::atan2(DY, DX) * ToDeg;
  const double End = Start + Sweep;
  const double EndRad = End / ToDeg;
  TPoint3F Target{Single(Centre.X + Radius * std::cos(EndRad)), Single(Centre.Y + Radius * std::sin(EndRad)),
                  FPenPos.Z};
  if (FPenDown) {
    auto Arc = std::make_unique<TvdDXFArc>();
    Arc->FPenLine->FPoint1 = Rotate(Centre);
    Arc->FRadius = Single(Radius);
    // Counter-clockwise from the smaller angle; a sweep of a full turn or more is a circle (equal
    // angles). The plot rotation turns the angles with the centre.
    const double Lo = Sweep > 0 ? Start : End;
    const double Turn = FPlotRotation % 90 == 0 ? FPlotRotation : 0;
    Arc->FStartAngle = Single(Lo + Turn);
    Arc->FEndAngle = std::fabs(Sweep) >= 360 ? Arc->FStartAngle : Single(Lo + std::fabs(Sweep) + Turn);
    AddToDrawing(std::move(Arc));
  }
  FPenPos = Target;
}

void TvdHPGLReader::DoBreakPlot() {
  Reset();
  while (!AtEnd()) {
    const std::uint8_t C = NextChar();
    if (C == '"') {
      while (!AtEnd() && NextChar() != '"') {
      }
      continue;
    }
    if (C == ';') break;
    if (IsUpper(C)) {
      --FPos;
      break;
    }
  }
}

void TvdHPGLReader::DoBezier() {
  ReadParameters(FScaling);
  if (FParams.size() == 2) return;
  MovePen(false, FPenPos, FPenPos);
  for (std::size_t I = 0; I + 1 < FParams.size(); I += 2)
    MovePen(FRelative, TPoint3F{FParams[I], FParams[I + 1], 0}, FPenPos);
}

void TvdHPGLReader::DoCircle() {
  ReadParameters(FScaling);
  if (FParams.empty()) {
    FPlotError = true;
    return;
  }
  auto Circle = std::make_unique<TvdDXFCircle>();
  Circle->FPenLine->FPoint1 = Rotate(FPenPos);
  Circle->FRadius = FParams[0];
  AddToDrawing(std::move(Circle));
}

std::string TvdHPGLReader::ReadLabelText() {
  std::string Text;
  for (;;) {
    const bool End = AtEnd();
    const std::uint8_t C = NextChar();
    Text += static_cast<char>(C);
    if (End || C == FTerminator) break;
  }
  Text.pop_back();
  return Text;
}

void TvdHPGLReader::DoDefineTerminator() {
  std::string Text = ReadLabelText();
  if (!Text.empty()) FLabelTerminator = std::move(Text);
}

void TvdHPGLReader::DoEdgeRectangle(bool Relative) {
  ReadParameters(FScaling);
  if (FParams.size() != 2) return;
  TPoint3F C{FParams[0], FParams[1], FPenPos.Z};
  if (Relative) {
    C.X = Single(double(FPenPos.X) + C.X);
    C.Y = Single(double(FPenPos.Y) + C.Y);
  }
  auto Poly = std::make_unique<TvdDXFPolyline>();
  Poly->FClosed = true;
  const TPoint3F Corners[4] = {FPenPos, {C.X, FPenPos.Y, FPenPos.Z}, C, {FPenPos.X, C.Y, FPenPos.Z}};
  for (const TPoint3F& P : Corners) {
    std::unique_ptr<TvdDXFEntity> V = std::make_unique_for_overwrite<TvdDXFVertex>();
    static_cast<TvdDXFVertex*>(V.get())->FPoint = Rotate(P);
    Poly->AddEntity(V);
  }
  AddToDrawing(std::move(Poly));
}

void TvdHPGLReader::DoEdgePolygon() {
  if (FPolygon.empty()) return;
  auto Poly = std::make_unique<TvdDXFPolyline>();
  for (const TPoint3F& P : FPolygon) {
    std::unique_ptr<TvdDXFEntity> V = std::make_unique_for_overwrite<TvdDXFVertex>();
    static_cast<TvdDXFVertex*>(V.get())->FPoint = P;
    Poly->AddEntity(V);
  }
  AddToDrawing(std::move(Poly));
}

void TvdHPGLReader::DoLabel() {
  std::string Text = ReadLabelText();
  if (Text.empty()) return;
  if (!FLabelTerminator.empty()) {
    const std::size_t At = Text.find(FLabelTerminator);
    if (At != std::string::npos) Text.erase(At, FLabelTerminator.size());
  }
  auto Label = std::make_unique<TvdDXFText>();
  const TPoint3F At = Rotate(FPenPos);
  Label->FPoint = At;
  Label->FRotation = static_cast<float>(FPlotRotation);
  Label->FPoint2 = TPoint3F{Single(double(At.X) + double(Label->FFont->Width()) * Text.size()), At.Y, 0};
  Label->FHeight = 10;
  Label->SetText(Text);
  AddToDrawing(std::move(Label));
}

namespace {

void AddVertex(TvdDXFPolyline& Poly, const TPoint3F& P) {
  std::unique_ptr<TvdDXFEntity> V = std::make_unique_for_overwrite<TvdDXFVertex>();
  static_cast<TvdDXFVertex*>(V.get())->FPoint = P;
  Poly.AddEntity(V);
}

}  // namespace

void TvdHPGLReader::DoPlot() {
  ReadParameters(FScaling);
  const std::size_t N = FParams.size();
  if (N == 0 || N % 2 != 0) return;
  if (!FPenDown) {
    for (std::size_t I = 0; I < N; I += 2)
      MovePen(FRelative, TPoint3F{FParams[I], FParams[I + 1], 0}, FPenPos);
    return;
  }
  auto Poly = std::make_unique<TvdDXFPolyline>();
  AddVertex(*Poly, MovePen(false, FPenPos, FPenPos));
  for (std::size_t I = 0; I < N; I += 2)
    AddVertex(*Poly, MovePen(FRelative, TPoint3F{FParams[I], FParams[I + 1], 0}, FPenPos));
  AddToDrawing(std::move(Poly));
}

void TvdHPGLReader::DoPenColor() {
  ReadParameters(false);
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

double TvdHPGLReader::DecodeNumber(std::uint8_t C, int Threshold, int Bits) {
  // A sum of 32 bits: digits that would sit at bit 32 or beyond add nothing.
  std::uint32_t Sum = 0;
  int Shift = 0;
  while (C < Threshold) {
    if (Shift < 32) Sum += static_cast<std::uint32_t>(int(C) - 63) << Shift;
    if (Shift < 32) Shift += Bits;
    C = NextChar();
  }
  if (Shift < 32) Sum += static_cast<std::uint32_t>(int(C) - Threshold) << Shift;
  const double Half = static_cast<double>(Sum >> 1);
  return (Sum & 1) ? -Half : Half;
}

void TvdHPGLReader::DoPolylineEncoded() {
  TPoint3F Work = FPenPos;
  const bool SavedPolygonMode = FPolygonMode;
  FPolygonMode = false;
  int Threshold = 191;
  int Bits = 6;
  bool PenUp = false;
  std::unique_ptr<TvdDXFPolyline> Poly;
  try {
    while (!AtEnd()) {
      const std::uint8_t C = NextChar();
      if (C >= 63) {
        double X = DecodeNumber(C, Threshold, Bits);
        double Y = DecodeNumber(NextChar(), Threshold, Bits);
        if (FScaling) {
          X *= FUserScale.X;
          Y *= FUserScale.Y;
        }
        Work.X = Single(double(Work.X) + X);
        Work.Y = Single(double(Work.Y) + Y);
        if (PenUp) {
          if (Poly && Poly->Count() >= 1) AddToDrawing(std::move(Poly));
          Poly.reset();
          PenUp = false;
        }
        if (!Poly) Poly = std::make_unique<TvdDXFPolyline>();
        AddVertex(*Poly, Rotate(Work));
      } else if (C == '7') {
        Threshold = 95;
        Bits = 5;
      } else if (C == ':') {
        const double Pen = DecodeNumber(NextChar(), Threshold, Bits);
        if (ValidPen(static_cast<std::int64_t>(Pen))) FCurrentPen = static_cast<std::int32_t>(Pen);
      } else if (C == '<' || C == '>') {
        PenUp = true;
      } else if (C == '=') {
        Work = TPoint3F{};
      }
      if (C == ';') break;
    }
  } catch (...) {
    FPenPos = Work;
    FPolygonMode = SavedPolygonMode;
    throw;
  }
  FPenPos = Work;
  FPolygonMode = SavedPolygonMode;
  if (Poly && Poly->Count() >= 2) AddToDrawing(std::move(Poly));
}

void TvdHPGLReader::DoPolygonMode() {
  ReadParameters(false);
  const std::int64_t Mode = FParams.empty() ? 0 : NearestInt(FParams[0]);
  if (Mode == 0) {
    FPolygonMode = true;
    FPolygon.clear();
  } else if (Mode == 1) {
    FPolygonMode = true;
  } else if (Mode == 2) {
    FPolygonMode = false;
  }
}

void TvdHPGLReader::DoPlotSize() {
  ReadParameters(false);
  const std::size_t N = FParams.size();
  if (N % 2 != 0) {
    FPlotError = true;
    return;
  }
  if (N == 0) return;
  FPlotWidth = static_cast<float>(FParams[N - 2] / 1016.0);
  FPlotHeight = static_cast<float>(FParams[N - 1] / 1016.0);
  if (FPlotHeight > FPlotWidth) FPlotRotation = 90;
}

void TvdHPGLReader::DoPenWidth() {
  ReadParameters(false);
  // Without a width the pen gets the width it has after a reset.
  const float Width = FParams.empty() ? 0.35f : FParams[0];
  std::int32_t Pen = FCurrentPen;
  if (FParams.size() >= 2) {
    const std::int64_t N = NearestInt(FParams[1]);
    if (ValidPen(N)) Pen = static_cast<std::int32_t>(N);
  }
  FPens[Pen].Width = Width;
}

void TvdHPGLReader::DoRotate() {
  ReadParameters(false);
  const std::int64_t Angle = FParams.empty() ? 0 : NearestInt(FParams[0]) % 360;
  std::int64_t Rotation = FPlotHeight >= FPlotWidth ? FPlotRotation + Angle : Angle;
  // Kept within one turn, so that turns that add up to 450 degrees act as 90.
  Rotation %= 360;
  if (Rotation < 0) Rotation += 360;
  FPlotRotation = static_cast<std::int32_t>(Rotation);
}

void TvdHPGLReader::DoScale() {
  ReadParameters(false);
  const std::vector<float>& P = FParams;
  if (P.size() < 4) {
    FScaling = false;
    FScalePending = false;
    return;
  }
  const std::int64_t Type = P.size() >= 5 ? NearestInt(P[4]) : 0;
  if (Type < 2) {
    FUserMin = TPoint3F{P[0], P[2], 0};
    FUserMax = TPoint3F{P[1], P[3], 0};
    FUserScale = TPoint3F{1, 1, 0};
  } else {
    if (P[1] == 1 && P[3] == 1) {
      FScaling = false;
      FScalePending = false;
      FUserScale = TPoint3F{1, 1, 0};
      FP1 = TPoint3F{P[0], P[1], 0};
      return;
    }
    FUserMin = TPoint3F{P[0], P[2], 0};
    FUserMax = TPoint3F{Single(double(P[0]) + 1), Single(double(P[2]) + 1), 0};
    FP1 = TPoint3F{};
    FP2 = TPoint3F{P[1], P[3], 0};
  }
  if (FScalePending || FScaling) {
    UpdateScale();
    FScalePending = false;
  } else {
    FScalePending = true;
  }
  FScaling = true;
}

void TvdHPGLReader::DoInputP1P2() {
  ReadParameters(false);
  const std::size_t N = FParams.size();
  if (N == 1 || N == 3) return;
  if (N == 0) {
    FP1 = TPoint3F{};
    FP2 = TPoint3F{FPlotWidth, FPlotHeight, 0};
    FUserMin = FP1;
    FUserMax = FP2;
  } else if (N == 2) {
    const double DX = double(FP2.X) - FP1.X;
    const double DY = double(FP2.Y) - FP1.Y;
    FP1 = TPoint3F{FParams[0], FParams[1], 0};
    FP2 = TPoint3F{Single(FP1.X + DX), Single(FP1.Y + DY), 0};
  } else {
    FP1 = TPoint3F{FParams[0], FParams[1], 0};
    FP2 = TPoint3F{FParams[2], FParams[3], 0};
  }
  if (FScalePending || FScaling) {
    FScalePending = false;
    UpdateScale();
  } else {
    FScalePending = N > 0;
  }
}

void TvdHPGLReader::DoSelectPen() {
  ReadParameters(false);
  if (!FParams.empty()) SelectPen(NearestInt(FParams[0]));
}

// ---------------------------------------------------------------------------------------------

void ReadHPGL(TvdDXFConverter& Converter, const std::string& Bytes) {
  TMemoryStream Stream;
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), Bytes.size());
  Stream.SetPosition(0);
  TvdHPGLReader Reader(Converter, Stream);
  Reader.ReadPlot();
}

#include "entities/Text.h"

#include <cmath>
#include <limits>

#include "database/KXFont.h"
#include "entities/MText.h"

VD_DEFINE_ENTITY_CLASS(TvdDXFText, TvdDXFCustomVertex)
VD_DEFINE_ENTITY_CLASS(TvdDXFAttdef, TvdDXFText)
VD_DEFINE_ENTITY_CLASS(TvdDXFAttrib, TvdDXFAttdef)

void ReplaceEvery(std::string& S, const std::string& Sub, const std::string& Repl) {
  if (Sub.empty()) return;
  std::size_t Pos = S.find(Sub);
  if (Pos == std::string::npos) return;
  std::string Out;
  Out.reserve(S.size());
  std::size_t From = 0;
  for (; Pos != std::string::npos; Pos = S.find(Sub, From)) {
    Out.append(S, From, Pos - From);
    Out += Repl;
    From = Pos + Sub.size();
  }
  Out.append(S, From, std::string::npos);
  S = std::move(Out);
}

namespace {

// The nearest integer, halves to even; values beyond the integer range are held at its ends.
int NearestInt(long double V) {
  if (std::isnan(V)) return 0;
  const long double R = std::nearbyint(V);
  if (R >= static_cast<long double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (R <= static_cast<long double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(R);
}

}  // namespace

TvdDXFText::TvdDXFText() : FFont(std::make_unique<TkxExtFont>()) {
  FFont->SetName("Arial");
  FFont->SetColor(clNone);
}

TvdDXFText::~TvdDXFText() = default;

bool TvdDXFText::GetBox(TBox3F& Box) {
  Box = FWidthFactor != 0 ? FBox : EmptyBox3F;
  return false;
}

std::string TvdDXFText::GetName() const {
  return TvdDXFCustomVertex::GetName() + " " + FText;
}

void TvdDXFText::SetColor(TColor Color) {
  FFont->SetColor(Color);
}

void TvdDXFText::SetText(const std::string& Value) {
  FText = Value;
  ReplaceEvery(FText, "%%d", "\xB0");
  ReplaceEvery(FText, "%%p", "\xB1");
}

void TvdDXFText::SetObliqueAngle(float Value) {
  FObliqueAngle = Value;
  TkxFontStyles Style = FFont->Style();
  if (std::fabs(Value) >= 10)
    Style.Include(fmItalic);
  else
    Style.Exclude(fmItalic);
  FFont->SetStyle(Style);
}

void TvdDXFText::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFCustomVertex::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 1:
      SetText(Converter.FValue);
      break;
    case 8:
      FFont->SetColor(Converter.LayerColor(FFont->Color()));
      break;
    case 11:
      FPoint2.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 21:
      FPoint2.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 31:
      FPoint2.Z = static_cast<float>(Converter.ValueFloat());
      break;
    case 40:
      FHeight = static_cast<float>(Converter.ValueFloat());
      break;
    case 41:
      FWidthFactor = static_cast<float>(Converter.ValueFloat());
      break;
    case 50:
      FRotation = static_cast<float>(Converter.ValueFloat());
      break;
    case 51:
      SetObliqueAngle(static_cast<float>(Converter.ValueFloat()));
      break;
    case 62:
      if (FFont->Color() >= 0) FFont->SetColor(Converter.ValueColor());
      break;
    case 72:
      FHJustify = static_cast<std::uint8_t>(Converter.ValueInt());
      break;
    case 73:
      FVJustify = static_cast<std::uint8_t>(Converter.ValueInt());
      break;
    default:
      break;
  }
}

void TvdDXFText::GetAlignment(TPoint3F& Base, float& DX, float& DY, long double Width, long double& Height) {
  Base = (FHJustify == 1 || FHJustify == 2 || FHJustify == 4) ? FPoint2 : FPoint;
  switch (FHJustify) {
    case 1:
    case 4:
      DX = static_cast<float>(-Width / 2);
      break;
    case 2:
      DX = static_cast<float>(-Width);
      break;
    default:
      DX = 0;
      break;
  }
  if (Width > 0 && (FHJustify == 3 || FHJustify == 5)) {
    // Aligned and fitted texts stretch between their two points.
    const long double K = std::hypot(static_cast<long double>(FPoint2.X) - FPoint.X,
                                     static_cast<long double>(FPoint2.Y) - FPoint.Y) /
                          Width;
    int W = NearestInt(FFont->Width() * K);
    FFont->SetWidth(W == 0 ? 1 : W);
    if (FHJustify == 3) {
      Height = Height * K;
      int H = NearestInt(FFont->Height() * K);
      H = H == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(H);
      FFont->SetHeight(H == 0 ? 1 : H);
    }
  }
  switch (FVJustify) {
    case 0:  // the baseline lies a quarter of the measured height above the bottom
      DY = static_cast<float>(0.75L * Height);
      break;
    case 1:
      DY = static_cast<float>(Height);
      break;
    case 2:
      DY = static_cast<float>(Height / 2);
      break;
    default:
      DY = 0;
      break;
  }
  if (FHJustify == 4) DY = static_cast<float>(Height / 2);
}

void TvdDXFText::Loaded(TvdDXFConverter& Converter) {
  Converter.CountCodePageChars(FText);
  if (IsHidden(FFont->Color(), FBox)) return;

  if (FText.find("%%c") != std::string::npos) {
    // The diameter code needs the multiline text's symbol font: that object lays the text out.
    FMText = std::make_unique<TvdDXFMText>();
    FMText->FPoint = FPoint;
    FMText->SetAngle(FRotation);
    FMText->FColor = FFont->Color();
    FMText->FHeight = FHeight;
    FMText->FAttachment = 7;
    FMText->FText = FText;
    FMText->Loaded(Converter);
    FBox = FMText->FBox;
    return;
  }

  if (!HasPoint2()) {
    FHJustify = 0;
    FVJustify = 0;
  }
  TSize Size;
  Converter.MeasureText(*FFont, FTrueType, FText, Size);
  const long double Width = Size.cx * static_cast<long double>(FHeight) / 100;
  long double Height = Size.cy * static_cast<long double>(FHeight) / 100;

  TPoint3F Base;
  float DX = 0, DY = 0;
  GetAlignment(Base, DX, DY, Width, Height);
  TBox3F Box{};
  SetBoxRect(Box, DX, DY, static_cast<double>(DX + Width), static_cast<double>(DY - Height));
  if (FRotation != 0) RotateBox(Box, FRotation);
  OffsetBox(Box, Base.X, Base.Y, 0);
  FBox = Box;
}

void TvdDXFAttdef::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 2:
      FTag = Converter.FValue;
      break;
    case 73:  // the field length of attributes
      break;
    case 74:
      FVJustify = static_cast<std::uint8_t>(Converter.ValueInt());
      break;
    default:
      TvdDXFText::ReadProperty(Converter);
      break;
  }
}

void TvdDXFAttdef::Loaded(TvdDXFConverter& Converter) {
  if (HasPoint2() && (FPoint2.X != FPoint.X || FPoint2.Y != FPoint.Y)) {
    FVJustify = 1;
    FHJustify = 0;
    FPoint2 = FPoint;
  }
  TvdDXFText::Loaded(Converter);
}

void TvdDXFAttrib::ReadProperty(TvdDXFConverter& Converter) {
  if (Converter.FCode == 70)
    FFlags = static_cast<std::uint8_t>(Converter.ValueInt());
  else
    TvdDXFAttdef::ReadProperty(Converter);
}

void TvdDXFAttrib::Loaded(TvdDXFConverter& Converter) {
  TvdDXFAttdef::Loaded(Converter);
  if (FFlags & 1) FText.clear();
}

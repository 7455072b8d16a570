#include "entities/MText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

#include "database/KXFont.h"

VD_DEFINE_ENTITY_CLASS(TvdDXFMText, TvdDXFInsert)

TvdDXFMText::TvdDXFMText() : FPrivateBlock(std::make_unique<TvdDXFBlock>()) {
  FBlock = FPrivateBlock.get();
}

TvdDXFMText::~TvdDXFMText() = default;

std::string TvdDXFMText::GetName() const {
  return TvdDXFInsert::GetName() + " " + FText;
}

void TvdDXFMText::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 1:
      FText = FTextChunks + Converter.FValue;
      break;
    case 3:
      FTextChunks += Converter.FValue;
      break;
    case 11:
      FXAxis.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 21:
      FXAxis.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 31:
      FXAxis.Z = static_cast<float>(Converter.ValueFloat());
      break;
    case 40:
      FHeight = static_cast<float>(Converter.ValueFloat());
      break;
    case 41:
      FRectWidth = static_cast<float>(Converter.ValueFloat());
      break;
    case 44:
      FLineSpacing = static_cast<float>(Converter.ValueFloat());
      break;
    case 71:
      FAttachment = static_cast<std::uint8_t>(Converter.ValueInt());
      break;
    case 2:   // not a block name
    case 42:  // not scales
    case 43:
    case 45:  // not an array
    case 70:
    case 72:
    case 73:
      break;
    default:
      TvdDXFInsert::ReadProperty(Converter);
      break;
  }
}

namespace {

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

// A decimal number with '.' as separator; false when the text is not one.
bool ReadDecimal(std::string_view S, double& Value) {
  S = Trim(S);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty() || S.find_first_not_of("0123456789.-eE+") != std::string_view::npos) return false;
  double V = 0;
  const auto [End, Err] = std::from_chars(S.data(), S.data() + S.size(), V);
  if (Err != std::errc() || End != S.data() + S.size() || !std::isfinite(V)) return false;
  Value = V;
  return true;
}

// A decimal integer; 0 when the text is not one.
int ReadIntDef0(std::string_view S) {
  S = Trim(S);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  int V = 0;
  const auto [End, Err] = std::from_chars(S.data(), S.data() + S.size(), V);
  if (S.empty() || Err != std::errc() || End != S.data() + S.size()) return 0;
  return V;
}

// Two hexadecimal digits as a byte; a blank when they do not read.
char HexByte(std::string_view S) {
  unsigned V = 0;
  const auto [End, Err] = std::from_chars(S.data(), S.data() + S.size(), V, 16);
  if (S.empty() || Err != std::errc() || End != S.data() + S.size()) return ' ';
  return static_cast<char>(V);
}

std::string Upper(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return R;
}

// Reads the formatting codes at the front of T into Piece until it has its text. Every pass takes at
// least one character from T or completes the piece.
void ParsePiece(std::string_view& T, TvdDXFText& Piece, const TvdDXFText* Previous, float Y) {
  const auto Take = [&T](std::size_t N) {
    const std::string_view R = T.substr(0, N);
    T.remove_prefix(R.size());
    return R;
  };
  // A parameter runs up to the next ';', which goes with it; without one it is empty.
  const auto Parameter = [&T]() -> std::string_view {
    const std::size_t Semi = T.find(';');
    if (Semi == std::string_view::npos) return {};
    const std::string_view R = T.substr(0, Semi);
    T.remove_prefix(Semi + 1);
    return R;
  };
  for (;;) {
    const std::size_t Slash = T.find('\\');
    if (Slash != 0) {
      Piece.FText.append(Take(Slash));
      return;
    }
    T.remove_prefix(1);
    const std::string_view CodeChar = Take(1);
    const char Code =
        CodeChar.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(CodeChar[0])));
    switch (Code) {
      case 'P':  // new paragraph
        Piece.FPoint.X = 0;
        Piece.FPoint.Y = static_cast<float>(Y - 1.6 * Piece.FHeight);
        break;
      case 'S':  // the upper part of a stacked fraction
        Piece.FPoint.Y = static_cast<float>(Y + static_cast<double>(Piece.FHeight));
        break;
      case '$':  // the lower part, below the previous piece (from "^")
        if (Previous) {
          Piece.FHeight = Previous->FHeight;
          Piece.FFont->Assign(*Previous->FFont);
          Piece.FPoint.X = Previous->FPoint.X;
          Piece.FPoint.Y = static_cast<float>(static_cast<double>(Piece.FPoint.Y) - Piece.FHeight);
        }
        break;
      case 'H': {
        std::string_view Param = Parameter();
        if (Param.empty()) break;
        const bool Relative = Param.back() == 'x';
        if (Relative) Param.remove_suffix(1);
        if (Previous) Piece.FHeight = Previous->FHeight;
        double Value = 0;
        if (!ReadDecimal(Param, Value)) break;
        if (Relative) Value *= Piece.FHeight;
        const double Diff = Value - Piece.FHeight;
        if (Piece.FVJustify == 3)
          Piece.FPoint.Y = static_cast<float>(Piece.FPoint.Y + Diff);
        else if (Piece.FVJustify == 4)
          Piece.FPoint.Y = static_cast<float>(Piece.FPoint.Y + Diff / 2);
        Piece.FHeight = static_cast<float>(Value);
        break;
      }
      case 'A': {
        const std::string_view Param = Parameter();
        Piece.FVJustify = Param == "1" ? 4 : Param == "2" ? 5 : 3;
        break;
      }
      case 'C':
        Piece.FFont->SetColor(TvdDXFConverter::ACIColor(ReadIntDef0(Parameter())));
        break;
      case 'F': {
        const std::string_view Param = Parameter();
        std::size_t Bar = Param.find('|');
        const std::string_view First = Param.substr(0, Bar);
        if (First.empty()) break;
        if (First.find(".shx") == std::string_view::npos) {  // SHX fonts keep the default font
          Piece.FFont->SetName(std::string(First));
          Piece.FTrueType = true;
        }
        while (Bar != std::string_view::npos) {
          const std::size_t Next = Param.find('|', Bar + 1);
          const std::string Part =
              Upper(Param.substr(Bar + 1, Next == std::string_view::npos ? Next : Next - Bar - 1));
          TkxFontStyles Style = Piece.FFont->Style();
          if (Part == "B1") Piece.FFont->SetStyle(Style.Include(fmBold));
          if (Part == "I1") Piece.FFont->SetStyle(Style.Include(fmItalic));
          Bar = Next;
        }
        break;
      }
      case 'L': {
        TkxFontStyles Style = Piece.FFont->Style();
        Piece.FFont->SetStyle(Style.Include(fmUnderline));
        break;
      }
      case 'M':  // a multibyte character: "+2" and two hexadecimal bytes
        if (Take(2) == "+2") {
          const char B1 = HexByte(Take(2));
          const char B2 = HexByte(Take(2));
          Piece.FText += B1;
          Piece.FText += B2;
        }
        break;
      case 'U':
        if (Take(5) == "+2205") {  // the diameter sign: the symbol font's own glyph
          Piece.FFont->SetName("Symbol");
          Piece.FText.assign(1, static_cast<char>(0xC6));
          return;
        }
        Piece.FText += '?';
        break;
      case 'W':
        Parameter();
        break;
      default:  // escaped characters and codes without effect vanish
        break;
    }
  }
}

}  // namespace

void TvdDXFMText::Loaded(TvdDXFConverter& Converter) {
  if (FXAxis.X != NotReadMarker && FXAxis.Y != NotReadMarker)
    SetAngle(static_cast<float>(std::atan2(static_cast<double>(FXAxis.Y), static_cast<double>(FXAxis.X)) *
                                180 / std::numbers::pi));

  std::string Work = FText;
  ReplaceEvery(Work, "{", "");
  ReplaceEvery(Work, "}", "");
  ReplaceEvery(Work, "%%c", "\\U+2205");
  ReplaceEvery(Work, "%%d", "\xB0");
  ReplaceEvery(Work, "%%p", "\xB1");
  ReplaceEvery(Work, "^", "\\$");

  std::string_view T = Work;
  float X = 0, Y = 0;
  const TvdDXFText* Previous = nullptr;
  while (!T.empty()) {
    auto Owned = std::make_unique<TvdDXFText>();
    TvdDXFText* Piece = Owned.get();
    if (Converter.OnCreateEntity) Converter.OnCreateEntity(Piece);
    std::unique_ptr<TvdDXFEntity> Child = std::move(Owned);
    FPrivateBlock->AddEntity(Child);
    Piece->FHeight = FHeight;
    Piece->FVJustify = 3;
    Piece->FPoint = TPoint3F{X, Y, 0};
    Piece->FPoint2 = TPoint3F{X, Y, 0};
    Piece->FFont->SetColor(FColor);
    ParsePiece(T, *Piece, Previous, Y);
    Piece->Loaded(Converter);
    X = Piece->FBox.Right();
    Y = Piece->FBox.Top();
    Previous = Piece;
  }

  // The pieces are texts: the block's box never waits for other blocks.
  FPrivateBlock->FBox = FPrivateBlock->ChildrenBox();
  FPrivateBlock->FBoxReady = true;

  // Pieces flow from (0, 0) at the top left: the attachment point becomes the block's base point.
  const TBox3F& Box = FPrivateBlock->FBox;
  TPoint3F Base;
  if (IsValidBox(Box)) {
    const double W = static_cast<double>(Box.Right()) - Box.Left();
    const double H = static_cast<double>(Box.Top()) - Box.Bottom();
    switch (FAttachment) {
      case 2:
      case 5:
      case 8:
        Base.X = static_cast<float>(W / 2);
        break;
      case 3:
      case 6:
      case 9:
        Base.X = static_cast<float>(W);
        break;
      default:
        break;
    }
    switch (FAttachment) {
      case 4:
      case 5:
      case 6:
        Base.Y = static_cast<float>(-H / 2);
        break;
      case 7:
      case 8:
      case 9:
        Base.Y = static_cast<float>(-H);
        break;
      default:
        break;
    }
  }
  FPrivateBlock->FBasePoint = Base;

  TvdDXFInsert::Loaded(Converter);
}

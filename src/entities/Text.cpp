// Single-line texts, text styles, attribute definitions and attributes: their codes, special
// characters, measuring, justification and box.
#include "entities/Text.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "database/KXFont.h"
#include "entities/MText.h"
#include "platform/SysUtils.h"

// Registers each of the four classes with its parent: attribute definitions extend texts,
// attributes extend attribute definitions, and text styles stand directly on the entity base.
VD_DEFINE_ENTITY_CLASS(TvdDXFText, TvdDXFCustomVertex)
VD_DEFINE_ENTITY_CLASS(TvdDXFAttdef, TvdDXFText)
VD_DEFINE_ENTITY_CLASS(TvdDXFAttrib, TvdDXFAttdef)
VD_DEFINE_ENTITY_CLASS(TvdDXFTextStyle, TvdDXFEntity)

void ReplaceEvery(std::string& S, const std::string& Sub, const std::string& Repl) {
  // An empty Sub would be found at every position without From ever moving past it, so it is
  // refused.
  if (Sub.empty()) return;
  std::size_t Pos = S.find(Sub);
  // With no match, S is left as it is and no copy is built.
  if (Pos == std::string::npos) return;
  std::string Out;
  Out.reserve(S.size());
  std::size_t From = 0;
  // Matches are replaced left to right without overlapping, and searching resumes after each
  // match. For example, "aXXb" with Sub "X" and Repl "y" becomes "ayyb".
  for (; Pos != std::string::npos; Pos = S.find(Sub, From)) {
    Out.append(S, From, Pos - From);
    Out += Repl;
    From = Pos + Sub.size();
  }
  Out.append(S, From, std::string::npos);
  S = std::move(Out);
}

void AppendCodePoint(std::string& Out, char32_t C) {
  // Zero, values past the Unicode range and surrogate halves cannot be encoded as UTF-8, so each
  // becomes the replacement character U+FFFD.
  if (C == 0 || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = 0xFFFD;
  AppendUtf8(Out, C);
}

bool ReadUnicodeCode(std::string_view S, std::size_t At, char32_t& C) {
  // "\U+" and four hexadecimal digits.
  if (At + 7 > S.size() || S[At] != '\\' || (S[At + 1] != 'U' && S[At + 1] != 'u') || S[At + 2] != '+')
    return false;
  char32_t V = 0;
  for (std::size_t K = At + 3; K < At + 7; ++K) {
    const char H = S[K];
    int D;
    if (H >= '0' && H <= '9')
      D = H - '0';
    else if (H >= 'a' && H <= 'f')
      D = H - 'a' + 10;
    else if (H >= 'A' && H <= 'F')
      D = H - 'A' + 10;
    else
      return false;
    // Four digits build the value from the most significant end. For example, "\U+0041" gives
    // 0x41.
    V = V * 16 + static_cast<char32_t>(D);
  }
  C = V;
  return true;
}

bool HasTextCodes(std::string_view S) {
  for (std::size_t I = S.find_first_of("%\\"); I != std::string_view::npos;
       I = S.find_first_of("%\\", I + 1)) {
    char32_t C;
    // Only a complete code counts. A backslash that is not followed by "U+" and four hex digits is
    // ignored.
    if (S[I] == '\\' && ReadUnicodeCode(S, I, C)) return true;
    // Any "%%" followed by at least one more character counts here, whatever that character is.
    if (S[I] == '%' && I + 2 < S.size() && S[I + 1] == '%') return true;
  }
  return false;
}

std::string DecodeTextCodes(std::string_view S, bool& Underline, bool& Overline) {
  std::string Out;
  Out.reserve(S.size() + 8);
  bool U = false, O = false;
  for (std::size_t I = 0; I < S.size();) {
    char32_t C;
    // A \U+ code takes seven characters and becomes one code point.
    if (ReadUnicodeCode(S, I, C)) {
      AppendCodePoint(Out, C);
      I += 7;
      continue;
    }
    if (S[I] == '%' && I + 2 < S.size() && S[I + 1] == '%') {
      // The letter after "%%" is matched without regard to case, so "%%D" and "%%d" both give the
      // degree sign.
      const char K = static_cast<char>(std::tolower(static_cast<unsigned char>(S[I + 2])));
      std::size_t Used = 3;
      switch (K) {
        case 'c':
          AppendCodePoint(Out, 0x2205);
          break;
        case 'd':
          AppendCodePoint(Out, 0xB0);
          break;
        case 'p':
          AppendCodePoint(Out, 0xB1);
          break;
        case 'u':
          // %%u and %%o toggle. Underline is set once any underlined stretch opens, so "%%uA%%u"
          // still reports true, and neither flag is ever cleared here.
          U = !U;
          Underline = Underline || U;
          break;
        case 'o':
          O = !O;
          Overline = Overline || O;
          break;
        case '%':
          Out += '%';
          break;
        default:
          if (K >= '0' && K <= '9') {
            // %%nnn: the character of that number.
            char32_t N = 0;
            std::size_t J = I + 2;
            // At most three digits are read, from I + 2 up to I + 4. "%%123" yields code 123 and
            // uses 5 characters, while "%%1a" yields code 1 and uses 3.
            while (J < S.size() && J < I + 5 && S[J] >= '0' && S[J] <= '9')
              N = N * 10 + static_cast<char32_t>(S[J++] - '0');
            AppendCodePoint(Out, N);
            Used = J - I;
          } else {
            // An unknown code such as "%%x" is copied unchanged, all three characters.
            Out.append(S.substr(I, 3));
          }
          break;
      }
      I += Used;
      continue;
    }
    Out += S[I++];
  }
  return Out;
}

namespace {

// The nearest integer, halves to even; values beyond the integer range are held at its ends.
int NearestInt(long double V) {
  // NaN becomes 0. Other values are rounded in the current rounding mode.
  if (std::isnan(V)) return 0;
  const long double R = std::nearbyint(V);
  if (R >= static_cast<long double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (R <= static_cast<long double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(R);
}

}  // namespace

TvdDXFText::TvdDXFText() : FFont(std::make_unique<TkxExtFont>()) {
  // Texts start in Arial with no colour. The layer (code 8), an ACI colour (code 62) or a style
  // face may replace these later.
  FFont->SetName("Arial");
  FFont->SetColor(clNone);
}

TvdDXFText::~TvdDXFText() = default;

bool TvdDXFText::GetBox(TBox3F& Box) {
  // A zero width factor yields an empty box.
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
  // These codes become single bytes in the drawing's code page, so HasTextCodes no longer sees
  // them. Loaded's code-page conversion then turns those bytes into characters.
  ReplaceEvery(FText, "%%d", "\xB0");
  ReplaceEvery(FText, "%%p", "\xB1");
  ReplaceEvery(FText, "%%D", "\xB0");
  ReplaceEvery(FText, "%%P", "\xB1");
}

void TvdDXFText::SetObliqueAngle(float Value) {
  FObliqueAngle = Value;
  TkxFontStyles Style = FFont->Style();
  // A slant of 10 degrees or more either way shows as italic: 15 sets italic, -5 clears it.
  if (std::fabs(Value) >= 10)
    Style.Include(fmItalic);
  else
    Style.Exclude(fmItalic);
  FFont->SetStyle(Style);
}

void TvdDXFText::ReadProperty(TvdDXFConverter& Converter) {
  // The base handler sees every code first, including 8, 10/20/30 and anything handled below.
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
    case 7:
      FStyle = FindTextStyle(Converter, Converter.FValue);
      break;
    case 41:
      FWidthFactor = static_cast<float>(Converter.ValueFloat());
      // The Own flags mark values the text set itself, so ApplyStyle leaves them alone.
      FOwnValues |= OwnWidth;
      break;
    case 50:
      FRotation = static_cast<float>(Converter.ValueFloat());
      break;
    case 51:
      SetObliqueAngle(static_cast<float>(Converter.ValueFloat()));
      FOwnValues |= OwnOblique;
      break;
    case 71:
      // Only bits 2 and 4 are kept. Loaded mirrors the box left-right for bit 2 and top-bottom for
      // bit 4.
      FGeneration = static_cast<std::uint8_t>(Converter.ValueInt() & 6);
      FOwnValues |= OwnGeneration;
      break;
    case 62:
      // An ACI colour is applied only while the font colour is not negative.
      if (FFont->Color() >= 0)
        FFont->SetColor(TvdDXFConverter::EntityACIColor(Converter.ValueInt(), FFont->Color()));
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
  // Centred (1), right (2) and middle (4) texts are placed from the second point. All other
  // justifications are placed from the first point, with DX 0.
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
    // The font is stretched by the ratio of the point distance to the measured width. For points
    // 10 apart and a width of 5, K is 2, so a font width of 50 becomes 100. A result of 0 is
    // raised to 1.
    int W = NearestInt(FFont->Width() * K);
    FFont->SetWidth(W == 0 ? 1 : W);
    if (FHJustify == 3) {
      Height = Height * K;
      int H = NearestInt(FFont->Height() * K);
      // The absolute value of the integer minimum would overflow, so that case is held at the
      // maximum instead.
      H = H == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(H);
      FFont->SetHeight(H == 0 ? 1 : H);
    }
  }
  switch (FVJustify) {
    case 0:  // the baseline lies a quarter of the measured height above the bottom
      // The box runs from DY down to DY - Height. For a height of 3, a baseline text gets DY 2.25
      // and spans 2.25 to -0.75, a bottom text (1) spans 3 to 0, and a top text (3) spans 0 to -3.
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
  // Middle justification centres the text vertically whatever its vertical code says.
  if (FHJustify == 4) DY = static_cast<float>(Height / 2);
}

void TvdDXFText::ApplyStyle(const TvdDXFTextStyle& Style) {
  // A style width factor is taken only when it is finite and positive, and only when the text gave
  // none of its own.
  if (!(FOwnValues & OwnWidth) && std::isfinite(Style.FWidthFactor) && Style.FWidthFactor > 0)
    FWidthFactor = Style.FWidthFactor;
  if (!(FOwnValues & OwnOblique) && std::isfinite(Style.FObliqueAngle)) SetObliqueAngle(Style.FObliqueAngle);
  if (!(FOwnValues & OwnGeneration)) FGeneration = Style.FGeneration & 6;
  // All three values now count as the text's own, so a later ApplyStyle call changes none of them.
  FOwnValues = OwnWidth | OwnOblique | OwnGeneration;
  if (const std::string Face = Style.FaceName(); !Face.empty()) {
    const TColor Color = FFont->Color();
    const TkxFontStyles Styles = FFont->Style();
    // Colour and style are restored after the name is set, so the style's face leaves them
    // unchanged. FTrueType then changes how Loaded measures the text.
    FFont->SetName(Face);
    FFont->SetStyle(Styles);
    FFont->SetColor(Color);
    FTrueType = true;
  }
}

void TvdDXFText::Loaded(TvdDXFConverter& Converter) {
  // Characters are counted before any conversion, while the text is still in its code-page form.
  Converter.CountCodePageChars(FText);
  // A hidden text returns before it is measured, and its box stays as it was.
  if (IsHidden(FFont->Color(), FBox)) return;
  if (FStyle) {
    ApplyStyle(*FStyle);
    FStyle = nullptr;  // taken up once
  }

  // FUtf8 ensures the conversion runs only once. The conversion happens when the drawing's code
  // page is 65001 or when the text holds codes.
  if (!FUtf8 && (Converter.TextCodePage() == 65001 || HasTextCodes(FText))) {
    // Special characters (the diameter sign, \U+ codes) need not be in the drawing's code page: the
    // text is kept as UTF-8 from here on, its codes turned into characters and styles.
    bool Underline = false, Overline = false;
    FText = DecodeTextCodes(Converter.TextToUnicode(FText, FFont->Charset()), Underline, Overline);
    FUtf8 = true;
    if (Underline) {
      TkxFontStyles Style = FFont->Style();
      FFont->SetStyle(Style.Include(fmUnderline));
    }
    FOverline = FOverline || Overline;
  }

  if (!HasPoint2()) {
    // Without a second point, the text is left and baseline justified from its first point.
    FHJustify = 0;
    FVJustify = 0;
  }
  TSize Size;
  Converter.MeasureText(*FFont, FTrueType, FText, Size, FUtf8);
  // The width factor narrows or widens what the measuring font drew at its standard width; the
  // tracking spaces the letters.
  const long double Width =
      Size.cx * static_cast<long double>(FHeight) / 100 * std::fabs(FWidthFactor) * FTracking;
  long double Height = Size.cy * static_cast<long double>(FHeight) / 100;

  TPoint3F Base;
  float DX = 0, DY = 0;
  GetAlignment(Base, DX, DY, Width, Height);
  // A mirrored text lies on the other side of its base point.
  double Left = DX, Right = DX + Width, Top = DY, Bottom = DY - Height;
  // Mirroring swaps and negates the sides. A box from 0 to 6 mirrored left-right runs from -6 to
  // 0.
  if (FGeneration & 2) std::tie(Left, Right) = std::pair(-Right, -Left);
  if (FGeneration & 4) std::tie(Top, Bottom) = std::pair(-Bottom, -Top);
  TBox3F Box{};
  SetBoxRect(Box, Left, Top, Right, Bottom);
  // The box is rotated about the base point before being moved to it.
  if (FRotation != 0) RotateBox(Box, FRotation);
  OffsetBox(Box, Base.X, Base.Y, 0);
  FBox = Box;
}

void TvdDXFAttdef::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 2:
      FTag = Converter.FValue;
      break;
    // Code 73 is consumed here so that the text handler does not read it as vertical
    // justification. Attribute definitions take vertical justification from code 74.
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
  // Attributes are justified like texts: the alignment point is where the file put the text.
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
  // Bit 1 empties the text only after Loaded, so the box is still measured from the original text.
  if (FFlags & 1) FText.clear();
}

void TvdDXFTextStyle::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 2:
      FName = Converter.FValue;
      break;
    case 3:
      FFontFile = Converter.FValue;
      break;
    case 41:
      FWidthFactor = static_cast<float>(Converter.ValueFloat());
      break;
    case 50:
      FObliqueAngle = static_cast<float>(Converter.ValueFloat());
      break;
    case 71:
      FGeneration = static_cast<std::uint8_t>(Converter.ValueInt() & 6);
      break;
    case 1000:  // the first string of the extended data names the TrueType family
      // Only the first 1000 string is kept, and only when it is shorter than 64 characters.
      if (FFamily.empty() && Converter.FValue.size() < 64) FFamily = Converter.FValue;
      break;
    default:
      break;
  }
}

std::string TvdDXFTextStyle::GetName() const {
  return FName;
}

namespace {

std::string LowerAscii(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return R;
}

}  // namespace

std::string TvdDXFTextStyle::FaceName() const {
  if (!FFamily.empty()) return FFamily;
  // The file name is lowercased and its path removed. "C:\Fonts\TimesBD.TTF" becomes
  // "timesbd.ttf", which maps to Times New Roman.
  std::string File = LowerAscii(FFontFile);
  if (const std::size_t Slash = File.find_last_of("/\\"); Slash != std::string::npos)
    File.erase(0, Slash + 1);
  const std::size_t Dot = File.rfind('.');
  if (Dot == std::string::npos) return {};
  const std::string Ext = File.substr(Dot + 1), Stem = File.substr(0, Dot);
  // Files other than TrueType or OpenType give no face, so ApplyStyle keeps the text's current
  // font.
  if (Ext != "ttf" && Ext != "ttc" && Ext != "otf") return {};
  // The usual files of the faces that have stand-ins here.
  static const std::pair<const char*, const char*> Known[] = {
      {"arial", "Arial"},           {"arialbd", "Arial"},           {"ariali", "Arial"},
      {"times", "Times New Roman"}, {"timesbd", "Times New Roman"}, {"cour", "Courier New"},
      {"courbd", "Courier New"}};
  for (const auto& [File0, Face] : Known)
    if (Stem == File0) return Face;
  // An unknown file gives its own stem, so "myfont.ttf" gives "myfont". A file named ".ttf" gives
  // an empty name.
  return Stem.empty() ? std::string() : Stem;
}

const TvdDXFTextStyle* FindTextStyle(const TvdDXFConverter& Converter, const std::string& Name) {
  const TvdDXFSection* Tables = Converter.FTablesSection;
  if (!Tables || Name.empty()) return nullptr;
  // Every text of a drawing asks: the names are compared in place, without copies.
  const auto Same = [](std::string_view A, std::string_view B) {
    // Names are compared without regard to ASCII case.
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
      if (std::tolower(static_cast<unsigned char>(A[I])) != std::tolower(static_cast<unsigned char>(B[I])))
        return false;
    return true;
  };
  // A DWG keeps its styles directly under the TABLES section, a DXF in its STYLE table.
  const auto Match = [&](TvdDXFEntity* E) -> const TvdDXFTextStyle* {
    const auto* S = EntityAs<TvdDXFTextStyle>(E);
    return S && Same(S->FName, Name) ? S : nullptr;
  };
  // A direct child style is checked before that child's STYLE table, and the first match found
  // wins.
  for (const auto& Child : Tables->FEntities) {
    if (const auto* S = Match(Child.get())) return S;
    const auto* Table = EntityAs<TvdDXFTable>(Child.get());
    if (!Table || !Same(Table->FName, "STYLE")) continue;
    for (const auto& Entry : Table->FEntities)
      if (const auto* S = Match(Entry.get())) return S;
  }
  return nullptr;
}

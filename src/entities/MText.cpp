// Multiline texts: the inline codes, formatting groups, wrapping and columns, laid out as text
// pieces in the entity's own block.
#include "entities/MText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "database/DXFReader.h"
#include "database/KXFont.h"
#include "platform/Graphics.h"

VD_DEFINE_ENTITY_CLASS(TvdDXFMText, TvdDXFInsert)

TvdDXFMText::TvdDXFMText() : FPrivateBlock(std::make_unique<TvdDXFBlock>()) {
  FBlock = FPrivateBlock.get();
}

TvdDXFMText::~TvdDXFMText() = default;

std::string TvdDXFMText::GetName() const {
  return TvdDXFInsert::GetName() + " " + FText;
}

void TvdDXFMText::ReadProperty(TvdDXFConverter& Converter) {
  // Newer files follow the text with an embedded object (101) that repeats insertion point,
  // direction and sizes in other meanings: nothing after it is the text's own.
  if (FEmbeddedObject) return;
  if (Converter.FCode >= 1000) {
    ReadColumnData(Converter);
    return;
  }
  switch (Converter.FCode) {
    case 101:
      FEmbeddedObject = true;
      break;
    case 1:
      FText = FTextChunks + Converter.FValue;
      break;
    case 3:
      FTextChunks += Converter.FValue;
      break;
    case 7:
      FStyle = FindTextStyle(Converter, Converter.FValue);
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
    case 50:
      FRotationRead = true;
      TvdDXFInsert::ReadProperty(Converter);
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

// The formatting in force at a place of the text: codes change it until the group ({...}) they
// stand in ends.
struct TMTextFormat {
  float Height = 0;
  TkxExtFont Font;
  bool TrueType = false;
  std::uint8_t VJustify = 3;  // 3 bottom, 4 middle, 5 top of a line's pieces (\A)
  float ObliqueAngle = 0;
  float Tracking = 1;
  float WidthFactor = 1;
  bool Overline = false;
  // Paragraph formatting (\p): indents in drawing units, taken at the height in force when given.
  float FirstIndent = 0;  // of the first line, from the left indent
  float LeftIndent = 0;
  float RightIndent = 0;
  char Align = 'l';  // l left, c centre, r right; justified and distributed lines stay left
};

// Braces nest no deeper than this; deeper groups share the formatting of the deepest.
constexpr std::size_t MaxGroupDepth = 64;

struct TMTextState {
  TMTextFormat Format;
  std::vector<TMTextFormat> Groups;
  std::size_t Overflow = 0;  // groups opened past MaxGroupDepth
  float X = 0;               // where the next piece starts
  float LineTop = 0;         // top of a piece of the nominal height on the current line
  float Nominal = 0;         // the multiline text's height
  // The lines laid out so far: their first pieces, and for those of finished paragraphs the
  // alignment and right indent the paragraph ended with.
  struct TLine {
    int First = 0;
    char Align = 'l';
    float RightIndent = 0;
  };
  std::vector<TLine> Lines;
  float LineBegin = 0;        // where the current line starts
  bool LineStart = true;      // the next piece begins a line
  bool FirstLine = true;      // ... the first line of a paragraph
  std::size_t Paragraph = 0;  // the lines from here on belong to the current paragraph
  void Open() {
    if (Groups.size() < MaxGroupDepth)
      Groups.push_back(Format);
    else
      ++Overflow;
  }
  void Close() {
    if (Overflow > 0) {
      --Overflow;
    } else if (!Groups.empty()) {
      Format = std::move(Groups.back());
      Groups.pop_back();
    }
  }
  // A paragraph's formatting applies to all of its lines, also those before its code.
  void EndParagraph() {
    for (std::size_t I = Paragraph; I < Lines.size(); ++I) {
      Lines[I].Align = Format.Align;
      Lines[I].RightIndent = Format.RightIndent;
    }
    Paragraph = Lines.size();
  }
  void NewLine() {
    EndParagraph();
    X = 0;
    LineTop = static_cast<float>(LineTop - 1.6 * Format.Height);
    LineStart = true;
    FirstLine = true;
  }
  // Where a line of the current paragraph starts.
  float LineLeft() const { return FirstLine ? Format.LeftIndent + Format.FirstIndent : Format.LeftIndent; }
  // The top of a piece of height H on the current line: bottoms meet (3), middles meet (4) or tops
  // meet (5).
  float PieceTop(float H) const {
    const double Diff = static_cast<double>(H) - Nominal;
    const double K = Format.VJustify == 4 ? 0.5 : Format.VJustify == 5 ? 0.0 : 1.0;
    return static_cast<float>(LineTop + K * Diff);
  }
};

// Gives Piece the formatting F.
void ApplyFormat(TvdDXFText& Piece, const TMTextFormat& F) {
  Piece.FHeight = F.Height;
  Piece.FFont->Assign(F.Font);
  Piece.FTrueType = F.TrueType;
  Piece.FVJustify = F.VJustify;
  Piece.FObliqueAngle = F.ObliqueAngle;
  Piece.FTracking = F.Tracking;
  Piece.FWidthFactor = F.WidthFactor;
  Piece.FOverline = F.Overline;
}

// A positive finite factor, or none.
bool ReadFactor(std::string_view S, float& Value) {
  if (!S.empty() && (S.back() == 'x' || S.back() == 'X')) S.remove_suffix(1);
  double V = 0;
  if (!ReadDecimal(S, V) || !(V > 0) || V > 1e6) return false;
  Value = static_cast<float>(V);
  return true;
}

// A number at the front of S, taken from it; 0 when there is none (as after "i*", which resets).
double TakeNumber(std::string_view& S) {
  std::size_t N = 0;
  if (N < S.size() && (S[N] == '-' || S[N] == '+')) ++N;
  bool Point = false;
  while (N < S.size() && (std::isdigit(static_cast<unsigned char>(S[N])) || (S[N] == '.' && !Point))) {
    Point = Point || S[N] == '.';
    ++N;
  }
  if (N + 1 < S.size() && (S[N] == 'e' || S[N] == 'E') &&
      std::isdigit(static_cast<unsigned char>(S[N + 1]))) {
    N += 2;
    while (N < S.size() && std::isdigit(static_cast<unsigned char>(S[N]))) ++N;
  }
  double V = 0;
  if (!ReadDecimal(S.substr(0, N), V)) V = 0;
  S.remove_prefix(N);
  return V;
}

// The parameter of \p: i, l and r with the first line's, the left and the right indent in text
// heights, q with the alignment (l, c, r, j, d; anything else resets it), x without meaning and t
// with tab stops to the end.
void ReadParagraphFormat(std::string_view S, TMTextFormat& F) {
  // Far beyond any real indent, still finite after scaling by the height.
  constexpr double MaxIndent = 1000;
  const auto Indent = [&](std::string_view& S) {
    const double V = std::clamp(TakeNumber(S), -MaxIndent, MaxIndent) * F.Height;
    return std::isfinite(V) ? static_cast<float>(V) : 0.0f;
  };
  while (!S.empty()) {
    const char Key = S.front();
    S.remove_prefix(1);
    switch (Key) {
      case 'i':
        F.FirstIndent = Indent(S);
        break;
      case 'l':
        F.LeftIndent = Indent(S);
        break;
      case 'r':
        F.RightIndent = Indent(S);
        break;
      case 'q':
        if (S.empty()) break;
        F.Align = S.front() == 'c' || S.front() == 'r' ? S.front() : 'l';
        S.remove_prefix(1);
        break;
      case 't':
        return;
      default:  // x, commas and what is not known
        break;
    }
  }
}

// Reads the formatting codes and groups at the front of T into the state until a run of text
// follows; the run becomes Piece's text. Every pass takes at least one character from T or
// completes the piece. A stacked fraction makes Piece its upper part and leaves the lower part's
// text in Lower and its sign (#, / or ^) in Stacked.
void ParsePiece(std::string_view& T, TMTextState& St, TvdDXFText& Piece, std::string& Lower, char& Stacked,
                bool& ColumnBreak) {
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
  TMTextFormat& F = St.Format;
  const auto Toggle = [&F](TkxFontStyle Style, bool On) {
    TkxFontStyles Styles = F.Font.Style();
    F.Font.SetStyle(On ? Styles.Include(Style) : Styles.Exclude(Style));
  };
  for (;;) {
    const std::size_t Stop = T.find_first_of("\\{}");
    if (Stop != 0) {
      Piece.FText.append(Take(Stop));
      return;
    }
    const char Lead = T.front();
    T.remove_prefix(1);
    if (Lead == '{') {
      St.Open();
      continue;
    }
    if (Lead == '}') {
      St.Close();
      continue;
    }
    const std::string_view CodeChar = Take(1);
    const char Raw = CodeChar.empty() ? '\0' : CodeChar[0];
    const char Code =
        CodeChar.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(CodeChar[0])));
    switch (Code) {
      case 'P':  // new paragraph; \p... is a paragraph's indents and alignment (tab stops are not kept)
        if (Raw == 'p') {
          ReadParagraphFormat(Parameter(), F);
          break;
        }
        St.NewLine();
        break;
      case 'S': {  // a stacked fraction: upper, then # / or ^, then lower
        const std::size_t Semi = T.find(';');
        if (Semi == std::string_view::npos) break;
        const std::string_view Param = T.substr(0, Semi);
        const std::size_t Split = Param.find_first_of("#/^");
        // Anything else is no fraction: the code has no effect and what follows is read on.
        if (Split == std::string_view::npos || Param.find('\\') < Split ||
            Param.find('\\', Split + 1) != std::string_view::npos)
          break;
        T.remove_prefix(Semi + 1);
        Piece.FText.assign(Param.substr(0, Split));
        Lower.assign(Param.substr(Split + 1));
        Stacked = Param[Split];
        return;
      }
      case 'H': {
        float Value = 0;
        std::string_view Param = Parameter();
        const bool Relative = !Param.empty() && (Param.back() == 'x' || Param.back() == 'X');
        if (!ReadFactor(Param, Value)) break;
        const double H = Relative ? static_cast<double>(Value) * F.Height : Value;
        if (std::isfinite(H) && H > 0 && H < 1e30) F.Height = static_cast<float>(H);
        break;
      }
      case 'A': {
        const std::string_view Param = Parameter();
        F.VJustify = Param == "1" ? 4 : Param == "2" ? 5 : 3;
        break;
      }
      case 'C':
        if (Raw == 'c') {  // a true colour, red in the high byte
          const int V = ReadIntDef0(Parameter());
          F.Font.SetColor(RGBColor((V >> 16) & 0xFF, (V >> 8) & 0xFF, V & 0xFF));
          break;
        }
        F.Font.SetColor(TvdDXFConverter::EntityACIColor(ReadIntDef0(Parameter()), F.Font.Color()));
        break;
      case 'F': {
        const std::string_view Param = Parameter();
        std::size_t Bar = Param.find('|');
        const std::string_view First = Param.substr(0, Bar);
        if (First.empty()) break;
        if (First.find(".shx") == std::string_view::npos) {  // SHX fonts keep the default font
          const TColor Color = F.Font.Color();
          F.Font.SetName(std::string(First));
          F.Font.SetColor(Color);
          F.TrueType = true;
        }
        while (Bar != std::string_view::npos) {
          const std::size_t Next = Param.find('|', Bar + 1);
          const std::string Part =
              Upper(Param.substr(Bar + 1, Next == std::string_view::npos ? Next : Next - Bar - 1));
          if (Part == "B1" || Part == "B0") Toggle(fmBold, Part == "B1");
          if (Part == "I1" || Part == "I0") Toggle(fmItalic, Part == "I1");
          Bar = Next;
        }
        break;
      }
      case 'L':  // \L underline on, \l off
        Toggle(fmUnderline, Raw == 'L');
        break;
      case 'K':  // \K strike-through on, \k off
        Toggle(fmStrikeOut, Raw == 'K');
        break;
      case 'O':  // \O overline on, \o off
        F.Overline = Raw == 'O';
        break;
      case 'Q': {  // oblique angle, degrees
        double V = 0;
        if (ReadDecimal(Parameter(), V) && std::fabs(V) <= 85) F.ObliqueAngle = static_cast<float>(V);
        break;
      }
      case 'T': {  // tracking: spacing of the letters
        float V = 0;
        if (ReadFactor(Parameter(), V)) F.Tracking = std::clamp(V, 0.75f, 4.0f);
        break;
      }
      case 'W': {  // width factor
        float V = 0;
        if (ReadFactor(Parameter(), V)) F.WidthFactor = std::clamp(V, 0.01f, 100.0f);
        break;
      }
      case '~':  // a space that does not break
        Piece.FText += ' ';
        break;
      case '\\':  // escaped characters
      case '{':
      case '}':
        Piece.FText += Code;
        break;
      case 'M':  // a multibyte character: "+2" and two hexadecimal bytes
        if (Take(2) == "+2") {
          const char B1 = HexByte(Take(2));
          const char B2 = HexByte(Take(2));
          Piece.FText += B1;
          Piece.FText += B2;
        }
        break;
      case 'U': {  // a character by its number: "+" and four hexadecimal digits
        const std::string Code7 = "\\U" + std::string(T.substr(0, 5));
        char32_t C = 0;
        if (ReadUnicodeCode(Code7, 0, C)) {
          T.remove_prefix(5);
          AppendCodePoint(Piece.FText, C);
        } else {
          Take(5);
          Piece.FText += '?';
        }
        break;
      }
      case 'N':  // a column break: a new line that starts the next column
        St.NewLine();
        ColumnBreak = true;
        break;
      default:  // escaped characters and codes without effect vanish
        break;
    }
  }
}

// Breaks a piece whose text runs past the reference width at the last blank that fits (the first
// word of a line stays whole, a piece that starts inside a line may move whole to the next): Piece
// keeps the start, Rest gets the words for the next line. Piece is measured (loaded) on return,
// whatever the result; false when nothing is to be moved.
bool WrapPiece(TvdDXFConverter& Converter, TvdDXFText& Piece, double LineLeft, double Width,
               std::string& Rest, std::size_t& Hint) {
  const double Left = Piece.FPoint.X;
  const std::string& S = Piece.FText;
  // The places to break are the blanks that end a word, and last the end of the text. They are
  // found, and the starts measured, only as far as the search needs: a long text costs each line
  // about the line's own length, not the whole rest's.
  std::vector<std::size_t> Blanks;
  std::size_t Scan = 0;
  bool Scanned = false;
  const auto Candidate = [&](std::size_t K, std::size_t& End) {
    while (!Scanned && Blanks.size() <= K) {
      const std::size_t I = S.find(' ', Scan);
      if (I == std::string::npos) {
        Scanned = true;
        break;
      }
      Scan = I + 1;
      if (I > 0 && S[I - 1] != ' ') Blanks.push_back(I);
    }
    if (K < Blanks.size()) {
      End = Blanks[K];
      return true;
    }
    End = S.size();
    return Scanned && K == Blanks.size();
  };
  TkxExtFont Font;
  Font.Assign(*Piece.FFont);
  const auto Fits = [&](std::size_t End) {
    TSize Size{};
    Converter.MeasureText(Font, Piece.FTrueType, S.substr(0, End), Size, true);
    return Left + Size.cx * static_cast<double>(Piece.FHeight) / 100 <= Width * 1.0001;
  };
  // The most places from the first that fit: from the count of the line before (lines of one text
  // hold about as many words), doubling steps, then halving.
  std::size_t Lo = 0, Count = 1, End = 0;
  if (Hint > 1 && Candidate(Hint - 1, End)) {
    if (Fits(End))
      Lo = Count = Hint;
    else
      Count = Hint;
  }
  if (Lo == Count || Count == 1) {
    Count = std::max<std::size_t>(Count, 1);
    if (Lo == Count) Count = Lo + 1;
    while (Candidate(Count - 1, End) && Fits(End)) {
      Lo = Count;
      Count = Lo == Hint ? Lo + 1 : Count * 2;
    }
  }
  std::size_t Hi = Candidate(Count - 1, End) ? Count - 1 : std::min(Count - 1, Blanks.size() + 1);
  while (Lo < Hi) {
    const std::size_t Mid = (Lo + Hi + 1) / 2;
    Candidate(Mid - 1, End);
    if (Fits(End))
      Lo = Mid;
    else
      Hi = Mid - 1;
  }
  std::size_t Cut = std::string::npos;
  if (Scanned && Lo == Blanks.size() + 1)
    Cut = std::string::npos;  // all of it fits
  else if (Lo > 0)
    Cut = Blanks[Lo - 1];
  else if (Left > LineLeft)
    Cut = 0;  // nothing fits after what the line holds already: all of it to the next line
  else if (Candidate(0, End) && End < S.size())
    Cut = End;  // a first word wider than the line stays on it alone
  std::size_t From = Cut;
  while (From < S.size() && S[From] == ' ') ++From;
  if (Cut == std::string::npos || (From >= S.size() && Cut > 0)) {
    Piece.Loaded(Converter);
    return false;
  }
  Rest = S.substr(From);
  Piece.FText.resize(Cut);
  Piece.Loaded(Converter);
  Hint = Lo;
  return !Rest.empty();
}

// Moves centred and right-aligned lines within the reference width, less the right indent; without
// a reference width, within the widest line.
void AlignLines(TvdDXFBlock& Block, float RectWidth, const std::vector<TMTextState::TLine>& Lines) {
  const int Count = Block.Count();
  const auto PieceAt = [&Block](int I) { return static_cast<TvdDXFText*>(Block.GetEntity(I)); };
  std::vector<double> Right(Lines.size(), -std::numeric_limits<double>::infinity());
  double Widest = -std::numeric_limits<double>::infinity();
  for (std::size_t L = 0; L < Lines.size(); ++L) {
    const int End = L + 1 < Lines.size() ? Lines[L + 1].First : Count;
    for (int I = Lines[L].First; I < End; ++I)
      if (IsValidBox(PieceAt(I)->FBox)) Right[L] = std::max<double>(Right[L], PieceAt(I)->FBox.Right());
    Widest = std::max(Widest, Right[L]);
  }
  for (std::size_t L = 0; L < Lines.size(); ++L) {
    if (Lines[L].Align == 'l' || !std::isfinite(Right[L])) continue;
    const double Edge = RectWidth > 0 ? static_cast<double>(RectWidth) - Lines[L].RightIndent : Widest;
    const double DX = Lines[L].Align == 'c' ? (Edge - Right[L]) / 2 : Edge - Right[L];
    if (!std::isfinite(DX) || DX == 0) continue;
    const int End = L + 1 < Lines.size() ? Lines[L + 1].First : Count;
    for (int I = Lines[L].First; I < End; ++I) {
      TvdDXFText& P = *PieceAt(I);
      P.FPoint.X = static_cast<float>(P.FPoint.X + DX);
      P.FPoint2.X = static_cast<float>(P.FPoint2.X + DX);
      OffsetBox(P.FBox, DX, 0, 0);
    }
  }
}

}  // namespace

// Extended data of the application ACAD describe columns: pairs of an integer (1070) naming a
// value and the value (1070 or 1040) between ACAD_MTEXT_COLUMN_INFO_BEGIN and _END, and the column
// height between ACAD_MTEXT_DEFINED_HEIGHT_BEGIN and _END.
void TvdDXFMText::ReadColumnData(TvdDXFConverter& Converter) {
  const int Code = Converter.FCode;
  if (Code == 1000) {
    const std::string& V = Converter.FValue;
    if (V.starts_with("ACAD_MTEXT_COLUMN_INFO_BEGIN") || V.starts_with("ACAD_MTEXT_DEFINED_HEIGHT_BEGIN"))
      FColumnKey = -1;
    else
      FColumnKey = 0;
    return;
  }
  if (FColumnKey == 0 || (Code != 1070 && Code != 1040)) return;
  double V = 0;
  if (!dxfreader::ParseFloat(Converter.FValue, V)) V = 0;
  if (FColumnKey < 0) {
    if (Code == 1070) FColumnKey = static_cast<std::int16_t>(std::clamp(V, 1.0, 999.0));
    return;
  }
  const float F = std::isfinite(V) ? static_cast<float>(std::clamp(V, -1e30, 1e30)) : 0.0f;
  switch (FColumnKey) {
    case 76:
      FColumnCount = static_cast<std::int16_t>(std::clamp(V, 0.0, 100.0));
      break;
    case 48:
      FColumnWidth = F;
      break;
    case 49:
      FColumnGutter = F;
      break;
    case 46:
      FColumnHeight = F;
      break;
    default:
      break;
  }
  FColumnKey = -1;
}

void TvdDXFMText::PlaceColumns(const std::vector<int>& Breaks, const std::vector<int>& LineStarts) {
  const int Count = FPrivateBlock->Count();
  const bool Columns = FColumnCount > 1 && FColumnWidth > 0;
  double Top = 0, ShiftX = 0;
  int Column = 0;
  auto NextLine = LineStarts.begin();
  for (int I = 0; I < Count; ++I) {
    auto* P = static_cast<TvdDXFText*>(FPrivateBlock->GetEntity(I));
    if (!Columns) return;
    const bool Break = std::find(Breaks.begin(), Breaks.end(), I) != Breaks.end();
    // A piece that starts a line goes on to the next column after a column break, or when its line
    // would end below the column's height.
    while (NextLine != LineStarts.end() && *NextLine < I) ++NextLine;
    const bool NewLine = I > 0 && NextLine != LineStarts.end() && *NextLine == I;
    if (NewLine && Column + 1 < FColumnCount &&
        (Break || (FColumnHeight > 0 && Top - P->FBox.Bottom() > FColumnHeight * 1.0001))) {
      ++Column;
      ShiftX += static_cast<double>(FColumnWidth) + FColumnGutter;
      Top = P->FBox.Top();
    }
    if (Column == 0) continue;
    const double DY = -Top;
    P->FPoint = MakePoint3F(P->FPoint.X + ShiftX, P->FPoint.Y + DY, P->FPoint.Z);
    P->FPoint2 = MakePoint3F(P->FPoint2.X + ShiftX, P->FPoint2.Y + DY, P->FPoint2.Z);
    OffsetBox(P->FBox, ShiftX, DY, 0);
  }
}

void TvdDXFMText::Loaded(TvdDXFConverter& Converter) {
  // An extrusion that is no direction leaves the text in the drawing's plane.
  const double NX = FExtrusion.X, NY = FExtrusion.Y, NZ = FExtrusion.Z;
  const double NLength = std::sqrt(NX * NX + NY * NY + NZ * NZ);
  if (!std::isfinite(NLength) || NLength < 1e-12) FExtrusion = TPoint3F{0, 0, 1};
  const bool HasAxis = FXAxis.X != NotReadMarker && FXAxis.Y != NotReadMarker;
  if (HasAxis || (!FRotationRead && IsExtruded(FExtrusion))) {
    // The direction is in world coordinates, world X when neither it nor an angle was given (a text
    // seen from below then stands upside down); the angle turns the text in the extrusion's plane.
    TPoint3F Axis = HasAxis ? FXAxis : TPoint3F{1, 0, 0};
    if (IsExtruded(FExtrusion)) WCSToOCS(Axis, FExtrusion);
    SetAngle(static_cast<float>(std::atan2(static_cast<double>(Axis.Y), static_cast<double>(Axis.X)) * 180 /
                                std::numbers::pi));
  }

  // The pieces hold UTF-8: characters by number need not be in the drawing's code page.
  std::string Work = Converter.TextToUnicode(FText, DEFAULT_CHARSET);
  for (const char* Code : {"%%c", "%%C"}) ReplaceEvery(Work, Code, "\\U+2205");
  for (const char* Code : {"%%d", "%%D"}) ReplaceEvery(Work, Code, "\\U+00B0");
  for (const char* Code : {"%%p", "%%P"}) ReplaceEvery(Work, Code, "\\U+00B1");
  // Control characters: a tab, a line feed.
  ReplaceEvery(Work, "^I", " ");
  ReplaceEvery(Work, "^J", "\\P");

  TMTextState St;
  St.Nominal = FHeight;
  St.Format.Height = FHeight;
  St.Format.Font.SetName("Arial");
  St.Format.Font.SetColor(FColor);
  if (FStyle) {
    // The style's width, slant and font, where the text's own codes do not say otherwise.
    if (std::isfinite(FStyle->FWidthFactor) && FStyle->FWidthFactor > 0)
      St.Format.WidthFactor = std::min(FStyle->FWidthFactor, 100.0f);
    if (std::isfinite(FStyle->FObliqueAngle) && std::fabs(FStyle->FObliqueAngle) <= 85)
      St.Format.ObliqueAngle = FStyle->FObliqueAngle;
    if (const std::string Face = FStyle->FaceName(); !Face.empty()) {
      St.Format.Font.SetName(Face);
      St.Format.TrueType = true;
    }
    FStyle = nullptr;
  }

  const auto NewPiece = [&](const TMTextFormat& Format) {
    auto Owned = std::make_unique<TvdDXFText>();
    TvdDXFText* Piece = Owned.get();
    if (Converter.OnCreateEntity) Converter.OnCreateEntity(Piece);
    std::unique_ptr<TvdDXFEntity> Child = std::move(Owned);
    FPrivateBlock->AddEntity(Child);
    Piece->FUtf8 = true;
    ApplyFormat(*Piece, Format);
    return Piece;
  };
  const auto Place = [](TvdDXFText& Piece, float X, float Y) {
    Piece.FPoint = TPoint3F{X, Y, 0};
    Piece.FPoint2 = Piece.FPoint;
  };
  // A piece of the same style that goes on with Text in a new place.
  const auto Continue = [&](const TvdDXFText& From, float X, float Y, std::string Text, bool Load) {
    TvdDXFText* Piece = NewPiece(St.Format);
    Piece->FHeight = From.FHeight;
    Piece->FFont->Assign(*From.FFont);
    Piece->FTrueType = From.FTrueType;
    Piece->FVJustify = From.FVJustify;
    Piece->FObliqueAngle = From.FObliqueAngle;
    Piece->FTracking = From.FTracking;
    Piece->FWidthFactor = From.FWidthFactor;
    Piece->FOverline = From.FOverline;
    Piece->FText = std::move(Text);
    Place(*Piece, X, Y);
    if (Load) Piece->Loaded(Converter);
    return Piece;
  };

  // The piece just made begins a line, at the line's indent.
  const auto StartLine = [&] {
    St.Lines.push_back({FPrivateBlock->Count() - 1});
    St.X = St.LineBegin = St.LineLeft();
    St.LineStart = false;
    St.FirstLine = false;
  };

  std::string_view T = Work;
  std::string Lower;
  std::vector<int> Breaks;
  // Each wrapped line copies the rest of its piece: a bound keeps a huge text from costing the
  // square of its length; past it the rest stays on one line.
  constexpr int MaxWraps = 4096;
  int Wraps = 0;
  std::size_t Hint = 0;
  while (!T.empty()) {
    TvdDXFText* Piece = NewPiece(St.Format);
    char Stacked = 0;
    bool ColumnBreak = false;
    ParsePiece(T, St, *Piece, Lower, Stacked, ColumnBreak);
    if (ColumnBreak) Breaks.push_back(FPrivateBlock->Count() - 1);
    ApplyFormat(*Piece, St.Format);
    if (St.LineStart) StartLine();
    Place(*Piece, St.X, St.PieceTop(St.Format.Height));
    if (Stacked) {
      // Half height, the upper part on the line's top and the lower part under it, a bar (an
      // underline of the upper part) for "/"; the line goes on after the wider of the two.
      Piece->FHeight = St.Format.Height / 2;
      if (Stacked == '/') {
        TkxFontStyles Style = Piece->FFont->Style();
        Piece->FFont->SetStyle(Style.Include(fmUnderline));
      }
      Piece->Loaded(Converter);
      TvdDXFText* Under = Continue(*Piece, Piece->FPoint.X,
                                   static_cast<float>(Piece->FBox.Top() - 1.6 * Piece->FHeight), Lower, true);
      TkxFontStyles Style = Under->FFont->Style();
      Under->FFont->SetStyle(Style.Exclude(fmUnderline));
      St.X = std::max(Piece->FBox.Right(), Under->FBox.Right());
      continue;
    }
    // A short piece is measured whole first (the measure its box needs anyway): most fit their
    // line and need no search for a place to break. Long ones go straight to the search, which
    // measures only as far as a line reaches.
    constexpr std::size_t ShortPiece = 160;
    bool Wrap = FRectWidth > 0;
    // The right indent narrows the line.
    const double Edge = static_cast<double>(FRectWidth) - St.Format.RightIndent;
    if (!Wrap || Piece->FText.size() <= ShortPiece) {
      Piece->Loaded(Converter);
      Wrap = Wrap && Piece->FBox.Right() > Edge * 1.0001;
    }
    while (Wrap) {
      std::string Rest;
      if (Wraps >= MaxWraps) {
        Piece->Loaded(Converter);
        break;
      }
      if (!WrapPiece(Converter, *Piece, St.LineBegin, Edge, Rest, Hint)) break;
      ++Wraps;
      St.LineTop = static_cast<float>(St.LineTop - 1.6 * Piece->FHeight);
      Piece = Continue(*Piece, St.Format.LeftIndent,
                       static_cast<float>(Piece->FBox.Top() - 1.6 * Piece->FHeight), std::move(Rest), false);
      St.Lines.push_back({FPrivateBlock->Count() - 1});
      St.LineBegin = St.Format.LeftIndent;
    }
    St.X = Piece->FBox.Right();
  }

  St.EndParagraph();
  AlignLines(*FPrivateBlock, FRectWidth, St.Lines);
  std::vector<int> LineStarts;
  for (const auto& L : St.Lines) LineStarts.push_back(L.First);
  // The pieces are texts: the block's box never waits for other blocks.
  PlaceColumns(Breaks, LineStarts);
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

  // Unlike a block reference's, the insertion point is in world coordinates: the placement below
  // takes it from the extrusion's plane.
  if (IsExtruded(FExtrusion)) WCSToOCS(FPoint, FExtrusion);
  TvdDXFInsert::Loaded(Converter);
}

#pragma once
// Single-line texts, attribute definitions and attributes.
//
// A text measures itself with its own font when it is loaded, works out its justification and keeps
// the bounding box of its rotated text rectangle. A text holding codes of special characters (the
// diameter sign "%%c", \U+XXXX) keeps them decoded as UTF-8, so it needs no other font or code page.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "database/DXFConv.h"
#include "database/Extrusion.h"

class TkxExtFont;
class TvdDXFMText;
class TvdDXFTextStyle;

// X and Y of a point that was not read (a text's second point, a multiline text's direction); exactly
// representable as a 32-bit float.
inline constexpr float NotReadMarker = -93823560581120.0f;

class TvdDXFText : public TvdDXFCustomVertex {
  VD_ENTITY_CLASS(TvdDXFText)
  TvdDXFText();
  ~TvdDXFText() override;

  // FBox, or the empty box when the width factor is 0. The result is false.
  bool GetBox(TBox3F& Box) override;
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // The base name, a blank and the text.
  std::string GetName() const override;
  // The font colour, also a negative one.
  void SetColor(TColor Color) override;

  // The base point B of the justification and the offset (DX, DY) of the text's top-left corner
  // from it, for a text Width × Height drawing units. Aligned and fitted texts scale the font's width
  // (aligned ones also its height and Height itself, which is why Height is passed in and out).
  virtual void GetAlignment(TPoint3F& Base, float& DX, float& DY, long double Width, long double& Height);

  // Stores the text with "%%d" as the degree sign and "%%p" as the plus-minus sign (case-sensitive).
  void SetText(const std::string& Value);
  // Stores the angle; 10 degrees or more either way makes the font italic, less makes it upright.
  void SetObliqueAngle(float Value);
  // True when FPoint2 was read (neither X nor Y is the marker).
  bool HasPoint2() const { return FPoint2.X != NotReadMarker && FPoint2.Y != NotReadMarker; }
  // The style's width factor, oblique angle, generation flags and font, for what the text did not
  // give itself.
  void ApplyStyle(const TvdDXFTextStyle& Style);
  // What the text gave itself (FOwnValues).
  static constexpr std::uint8_t OwnWidth = 1, OwnOblique = 2, OwnGeneration = 4;

  std::unique_ptr<TvdDXFMText> FMText;  // drawn instead of the text when set (Loaded no longer makes one)
  TPoint3F FPoint2{NotReadMarker, NotReadMarker, 0};
  std::string FText;  // bytes of the drawing's code page
  float FHeight = 0;
  float FWidthFactor = 1;  // 0: the text reports no extent
  float FRotation = 0;     // degrees, counter-clockwise
  float FObliqueAngle = 0;
  // 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit.
  std::uint8_t FHJustify = 0;
  // 0 baseline, 1 bottom, 2 middle, 3 top (multiline pieces also use 4 and 5, boxed like 3).
  std::uint8_t FVJustify = 0;
  std::unique_ptr<TkxExtFont> FFont;      // "Arial", colour clNone; its colour is the text's colour
  std::unique_ptr<TkxExtFont> FDrawFont;  // the font as last drawn, kept by the painter
  TBox3F FBox{};
  bool FTrueType = false;  // measured with the font's own width (multiline font codes)
  bool FUtf8 = false;      // FText is UTF-8 (special characters decoded), not code page bytes
  bool FOverline = false;  // a line over the text (%%o, \O)
  // Text generation (71): 2 backwards (mirrored in X), 4 upside down (mirrored in Y).
  std::uint8_t FGeneration = 0;
  std::uint8_t FOwnValues = 0;  // OwnWidth, OwnOblique, OwnGeneration
  float FTracking = 1;          // spacing of the letters, 1 normal
  // The style named by the text (7), found among the styles read before it; a DWG text finds it by
  // handle. Taken up by Loaded.
  const TvdDXFTextStyle* FStyle = nullptr;
};

// STYLE (a table record): what texts of the style take when they give none of their own.
class TvdDXFTextStyle : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFTextStyle)
  void ReadProperty(TvdDXFConverter& Converter) override;
  std::string GetName() const override;
  // The face of a TrueType font file or family; empty for shape (SHX) fonts, which keep the default.
  std::string FaceName() const;

  std::string FName;
  float FWidthFactor = 1;        // 41
  float FObliqueAngle = 0;       // 50, degrees
  std::uint8_t FGeneration = 0;  // 71
  std::string FFontFile;         // 3
  std::string FFamily;           // the TrueType family of the extended data (1000 after ACAD)
};

// The style of that name in the drawing's STYLE table (any case), or none.
const TvdDXFTextStyle* FindTextStyle(const TvdDXFConverter& Converter, const std::string& Name);

class TvdDXFAttdef : public TvdDXFText {
  VD_ENTITY_CLASS(TvdDXFAttdef)
  // A second point away from the insertion point places the attribute left-bottom at the insertion
  // point.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  std::string FTag;
};

class TvdDXFAttrib : public TvdDXFAttdef {
  VD_ENTITY_CLASS(TvdDXFAttrib)
  // An invisible attribute keeps its box but loses its text.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  std::uint8_t FFlags = 0;  // bit 0: invisible
};

// Replaces every occurrence of Sub in S by Repl in one pass from the left. For replacements that can
// never form Sub together with their neighbours (all the text codes here), this is the same as
// searching again from the start after each replacement, without its quadratic cost.
void ReplaceEvery(std::string& S, const std::string& Sub, const std::string& Repl);

// Appends code point C as UTF-8 (U+FFFD for a value that is no character).
void AppendCodePoint(std::string& Out, char32_t C);
// True when S holds a \U+XXXX code at At, with its value in C.
bool ReadUnicodeCode(std::string_view S, std::size_t At, char32_t& C);
// True when S holds a %% code or a \U+XXXX code.
bool HasTextCodes(std::string_view S);
// The codes of a single-line text in UTF-8 text S turned into characters: %%c (diameter), %%d
// (degree), %%p (plus-minus), %%%, %%nnn and \U+XXXX, in either case; the underline and overline
// toggles %%u and %%o are taken out, Underline and Overline set when they switch it on anywhere.
std::string DecodeTextCodes(std::string_view S, bool& Underline, bool& Overline);

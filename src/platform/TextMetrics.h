#pragma once
// Measures text for a font description. By default the real fonts are asked (Liberation Sans,
// Serif and Mono standing in for Arial, Times New Roman and Courier New); tests may install fixed
// metrics process-wide for a scope.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Types.h"

class TTextMetrics {
 public:
  virtual ~TTextMetrics() = default;
  // Width and height of one line of UTF-8 text (no line breaks are interpreted). The height is the
  // font's cell height, also for an empty text, whose width is 0.
  virtual TSize TextExtent(const TLogFont& font, std::string_view text) const = 0;
  // Cell height (ascent + descent) of the font, in pixels.
  virtual int LineHeight(const TLogFont& font) const = 0;
  // One size per style the system knows for a face, as its font enumeration reports them: the
  // average character width (cx) and height (cy) at an em of 16 pixels. Empty when the face is
  // unknown.
  virtual std::vector<TSize> EnumFaceSizes(const std::string& faceName) const = 0;
};

// The metrics of the real fonts.
class TQtTextMetrics : public TTextMetrics {
 public:
  TSize TextExtent(const TLogFont& font, std::string_view text) const override;
  int LineHeight(const TLogFont& font) const override;
  std::vector<TSize> EnumFaceSizes(const std::string& faceName) const override;
};

// Every character (Unicode code point) is CharWidth × CharHeight pixels, whatever the font.
class TFixedTextMetrics : public TTextMetrics {
 public:
  TFixedTextMetrics(int charWidth, int charHeight) : FCharWidth(charWidth), FCharHeight(charHeight) {}
  TSize TextExtent(const TLogFont& font, std::string_view text) const override;
  int LineHeight(const TLogFont& font) const override;
  // One style of every face: (CharWidth, CharHeight).
  std::vector<TSize> EnumFaceSizes(const std::string& faceName) const override;

 private:
  int FCharWidth;
  int FCharHeight;
};

// The metrics in force for the whole process.
const TTextMetrics& TextMetrics();
// The cell height of a realised font under the metrics in force: measured once and kept with the
// font until other metrics are installed.
int LineHeightOf(const TRealisedFont& font);
// Installs metrics process-wide; a null pointer restores the real fonts' metrics.
void SetTextMetrics(std::shared_ptr<const TTextMetrics> metrics);

// Installs metrics for a scope and puts the previous ones back when it ends.
class TScopedTextMetrics {
 public:
  explicit TScopedTextMetrics(std::shared_ptr<const TTextMetrics> metrics);
  ~TScopedTextMetrics();
  TScopedTextMetrics(const TScopedTextMetrics&) = delete;
  TScopedTextMetrics& operator=(const TScopedTextMetrics&) = delete;

 private:
  std::shared_ptr<const TTextMetrics> FPrevious;
};

// The installed face that stands in for a face name (Arial → Liberation Sans, and so on); the name
// itself when no stand-in is known.
std::string SubstituteFaceName(const std::string& faceName);

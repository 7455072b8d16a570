#pragma once
// Drawing tools shared by every canvas: pens, brushes, font descriptions, palettes, and the cache
// of realised fonts that lets equal font descriptions share one font.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

enum TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// Raster operations of a pen, in the original platform's order.
enum TPenMode : std::uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

// Width is in device pixels; 0 is the thinnest line the device can draw (one pixel).
struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = psSolid;
  int Width = 1;
  TPenMode Mode = pmCopy;
  friend bool operator==(const TPen&, const TPen&) = default;
};

enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  friend bool operator==(const TBrush&, const TBrush&) = default;
};

// Character sets of a font description.
constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t SYMBOL_CHARSET = 2;
constexpr std::uint8_t RUSSIAN_CHARSET = 204;
constexpr std::uint8_t OEM_CHARSET = 255;

// Weights and pitches.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr std::uint8_t DEFAULT_PITCH = 0;
constexpr std::uint8_t FIXED_PITCH = 1;
constexpr std::uint8_t VARIABLE_PITCH = 2;

// The description of a font. Height > 0 is the cell height (ascent + descent) in pixels,
// Height < 0 the character height (em size) in pixels, 0 a default size. Width is the average
// character width in pixels, 0 for the face's own proportions. Escapement is the angle of the
// baseline, Orientation that of each character, both in tenths of a degree counterclockwise.
struct TLogFont {
  std::int32_t Height = 0;
  std::int32_t Width = 0;
  std::int32_t Escapement = 0;
  std::int32_t Orientation = 0;
  std::int32_t Weight = FW_NORMAL;
  std::uint8_t Italic = 0;
  std::uint8_t Underline = 0;
  std::uint8_t StrikeOut = 0;
  std::uint8_t CharSet = DEFAULT_CHARSET;
  std::uint8_t OutPrecision = 0;
  std::uint8_t ClipPrecision = 0;
  std::uint8_t Quality = 0;
  std::uint8_t PitchAndFamily = DEFAULT_PITCH;
  // Zero-terminated face name, at most 31 bytes; bytes after the terminator are always zero so
  // that equal names compare and hash equal.
  std::array<char, 32> FaceName{};

  // The face name up to its first zero byte.
  std::string GetFaceName() const;
  // Stores the name cut to 31 bytes and clears the rest of the buffer.
  void SetFaceName(std::string_view name);

  friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

struct TLogFontHash {
  std::size_t operator()(const TLogFont& f) const noexcept;
};

// A realised font: the drawing font made from a description. Equal descriptions give the same
// object (see CreateFontIndirect), so comparing handles compares fonts.
class TRealisedFont;
using TFontHandle = std::shared_ptr<const TRealisedFont>;

class TRealisedFont {
 public:
  explicit TRealisedFont(const TLogFont& logFont) : FLogFont(logFont) {}
  const TLogFont& LogFont() const { return FLogFont; }
  // A measure kept with the font (its cell height), tagged by the measuring it came from: 0 when
  // none is kept. See LineHeightOf.
  std::uint64_t KeptMeasure() const { return FKept.load(std::memory_order_relaxed); }
  void KeepMeasure(std::uint64_t value) const { FKept.store(value, std::memory_order_relaxed); }

 private:
  TLogFont FLogFont;
  mutable std::atomic<std::uint64_t> FKept{0};
};

// Returns the realised font for a description from the process-wide font cache, making it on
// first use. The cache keeps fonts alive while any holder has them and forgets them afterwards.
TFontHandle CreateFontIndirect(const TLogFont& logFont);
// Number of realised fonts alive in the cache (for tests and diagnostics).
std::size_t FontCacheSize();

// A logical palette: the colours an indexed device should make available.
struct TPaletteEntry {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  std::uint8_t Flags = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

struct TLogPalette {
  std::uint16_t Version = 0x300;
  std::vector<TPaletteEntry> Entries;
  friend bool operator==(const TLogPalette&, const TLogPalette&) = default;
};

// Palettes are shared, immutable once made; a null pointer means "no palette".
using TPaletteHandle = std::shared_ptr<const TLogPalette>;

inline TPaletteHandle CreatePalette(TLogPalette palette) {
  return std::make_shared<const TLogPalette>(std::move(palette));
}

#pragma once
// Font objects for drawing texts: the platform's font attributes plus condensed, upward and
// downward styles, and (TkxExtFont) an explicit width, weight, escapement and orientation. The
// extra values live inside the font's own description (style byte and name buffer), so fonts
// with equal attributes are equal descriptions and share one realised font.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include "platform/Graphics.h"
#include "platform/Types.h"

enum TkxFontStyle : std::uint8_t {
  fmBold,  // weight 700 instead of 400
  fmItalic,
  fmUnderline,
  fmStrikeOut,
  fmCondensed,  // character width from CondensedWidth
  fmUpward,     // text running upwards (900)
  fmDownward    // text running downwards (2700)
};

// A set of TkxFontStyle held in one byte, bit i for member i.
class TkxFontStyles {
 public:
  constexpr TkxFontStyles() = default;
  constexpr TkxFontStyles(std::initializer_list<TkxFontStyle> Styles) {
    for (TkxFontStyle S : Styles) Include(S);
  }
  static constexpr TkxFontStyles FromByte(std::uint8_t Bits) {
    TkxFontStyles R;
    R.FBits = Bits & 0x7F;
    return R;
  }
  constexpr std::uint8_t Byte() const { return FBits; }
  constexpr bool Contains(TkxFontStyle S) const { return (FBits >> S) & 1; }
  constexpr TkxFontStyles& Include(TkxFontStyle S) {
    FBits = static_cast<std::uint8_t>(FBits | (1u << S));
    return *this;
  }
  constexpr TkxFontStyles& Exclude(TkxFontStyle S) {
    FBits = static_cast<std::uint8_t>(FBits & ~(1u << S));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TkxFontStyles, TkxFontStyles) = default;

 private:
  std::uint8_t FBits = 0;
};

enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

// Reduces an angle in tenths of a degree below a full turn, keeping its sign: 3700 gives 100,
// -3700 gives -100.
std::int16_t NormalizeAngle(std::int16_t V);

class TkxFont {
 public:
  // Room of the font's name buffer (the face name and, for TkxExtFont, its extra values).
  static constexpr std::size_t NameBufferSize = 31;

  TkxFont();
  virtual ~TkxFont() = default;
  TkxFont(const TkxFont&) = default;
  TkxFont& operator=(const TkxFont&) = default;

  // Takes every attribute of Source (the style set, the name buffer with its extra values,
  // height, pitch, character set, colour, pixels per inch).
  void Assign(const TkxFont& Source);

  TkxFontStyles Style() const { return TkxFontStyles::FromByte(FStyle); }
  // Upward and downward together: the one the font already has is dropped; when it had neither,
  // both are dropped.
  void SetStyle(TkxFontStyles Value);

  // The face name, up to its first zero character.
  virtual std::string Name() const;
  // A non-empty name clears the whole name buffer and is then stored, cut to the buffer's room; an
  // empty name is ignored.
  virtual void SetName(const std::string& Value);

  // Height > 0: cell height, < 0: character height, in pixels.
  int Height() const { return FHeight; }
  void SetHeight(int Value);
  // Size in points at PixelsPerInch: -Height × 72 / PixelsPerInch.
  int Size() const;
  void SetSize(int Value);
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int Value) { FPixelsPerInch = Value; }
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  std::uint8_t Charset() const { return FCharset; }
  void SetCharset(std::uint8_t Value);
  // The colour takes no part in the description.
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }

  // Fills the platform font description from the attributes.
  virtual void GetLogFont(TLogFont& LF) const;
  // The realised font: made from GetLogFont the first time it is asked for after a change, taken
  // from the platform's cache, so equal descriptions share one.
  TFontHandle Handle();
  // True while a realised font is held.
  bool HandleAllocated() const { return FHandle != nullptr; }
  // A lock that guards handle making instead of the module's own (a canvas's lock, for instance).
  void SetOwnerLock(std::mutex* Lock) { FOwnerLock = Lock; }

  // Two thirds of the face's average width-to-height ratio times |Height|, rounded; 0 when the
  // face is unknown.
  int CondensedWidth() const;

 protected:
  // The name buffer as stored: up to NameBufferSize characters; bytes past its length are zero.
  const std::string& RawName() const { return FName; }
  // Stores a name without cutting it to a face name: the same rule as SetName of this class.
  void SetRawName(const std::string& Value);
  // Drops the realised font; the next Handle makes one from the new description.
  void Changed() { FHandle.reset(); }

 private:
  std::uint8_t FStyle = 0;
  std::string FName;
  int FHeight = 0;
  int FPixelsPerInch = 96;
  TFontPitch FPitch = fpDefault;
  std::uint8_t FCharset = DEFAULT_CHARSET;
  TColor FColor = clBlack;
  TFontHandle FHandle;
  std::mutex* FOwnerLock = nullptr;
};

// A font with an explicit width, weight, escapement and orientation, 0 meaning "not set". The
// four values sit after the face name in the name buffer, so the face name keeps at most 22
// characters and setting a name resets them.
class TkxExtFont : public TkxFont {
 public:
  static constexpr std::size_t MaxFaceName = 22;

  std::uint16_t Width() const { return static_cast<std::uint16_t>(ExtValue(0)); }
  std::uint16_t Weight() const { return static_cast<std::uint16_t>(ExtValue(1)); }
  std::int16_t Escapement() const { return ExtValue(2); }
  std::int16_t Orientation() const { return ExtValue(3); }
  // Width and weight keep the low 16 bits of Value.
  void SetWidth(int Value) { SetExtValue(0, static_cast<std::int16_t>(Value & 0xFFFF)); }
  void SetWeight(int Value) { SetExtValue(1, static_cast<std::int16_t>(Value & 0xFFFF)); }
  // Escapement and orientation are 16-bit angles in tenths of a degree, reduced below a full
  // turn. The orientation follows the escapement while the two are equal.
  void SetEscapement(int Value);
  void SetOrientation(int Value);
  // The orientation is worth streaming only when it differs from the escapement.
  bool OrientationStored() const { return Orientation() != Escapement(); }

  // Cut to 22 characters, then stored as by the base font (so a non-empty name resets the four
  // values).
  void SetName(const std::string& Value) override;

  void GetLogFont(TLogFont& LF) const override;

 private:
  std::int16_t ExtValue(int Index) const;
  void SetExtValue(int Index, std::int16_t V);
};

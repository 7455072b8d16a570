// Font objects for texts: their attributes, the extra values kept in the name buffer, and realising
// them through the platform.
#include "database/KXFont.h"

#include <cstdlib>

#include "platform/SysUtils.h"
#include "platform/TextMetrics.h"

namespace {

// Guards handle making for every font without a lock of its own.
std::mutex& ModuleLock() {
  // Built on the first call; C++ lets only one thread run that construction.
  static std::mutex Lock;
  return Lock;
}

// Positions of the four extra values in the name buffer (0-based; characters 24 to 31).
constexpr std::size_t ExtOffset = 23;

// 32-bit integer arithmetic as the platform does it: wrapping, never trapping.
std::int32_t Wrap(std::int64_t V) {
  // Keeps the low 32 bits and reads them as signed: 0x80000000 becomes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(V));
}

}  // namespace

std::int16_t NormalizeAngle(std::int16_t V) {
  // The remainder keeps V's sign, so -3700 gives -100; 3600 itself gives 0.
  if (std::abs(static_cast<int>(V)) >= 3600) return static_cast<std::int16_t>(V % 3600);
  return V;
}

// --- TkxFont ---------------------------------------------------------------------------------

TkxFont::TkxFont() {
  // The buffer starts empty, so this name always differs from it and is stored.
  SetRawName("MS Sans Serif");
}

void TkxFont::Assign(const TkxFont& Source) {
  // Self-assignment leaves everything as it is.
  if (&Source == this) return;
  FStyle = Source.FStyle;
  FName = Source.FName;
  FHeight = Source.FHeight;
  FPixelsPerInch = Source.FPixelsPerInch;
  FPitch = Source.FPitch;
  FCharset = Source.FCharset;
  FColor = Source.FColor;
  // FOwnerLock is not taken, so this font keeps its own lock choice; Changed is not called.
  FHandle = Source.FHandle;
}

void TkxFont::SetStyle(TkxFontStyles Value) {
  // With both directions requested, the one the font already has is dropped, so the newly asked
  // one wins: the font is upward, the request is both, and the result is downward.
  if (Value.Contains(fmUpward) && Value.Contains(fmDownward)) {
    const TkxFontStyles Current = Style();
    if (Current.Contains(fmUpward))
      Value.Exclude(fmUpward);
    else if (Current.Contains(fmDownward))
      Value.Exclude(fmDownward);
    // Reached with both still set only when the font had neither direction.
    if (Value.Contains(fmUpward) && Value.Contains(fmDownward)) {
      Value.Exclude(fmUpward);
      Value.Exclude(fmDownward);
    }
  }
  // An equal style keeps the realised font.
  if (Value.Byte() != FStyle) {
    FStyle = Value.Byte();
    Changed();
  }
}

std::string TkxFont::Name() const {
  // With no zero, find gives npos and the whole buffer is returned.
  return FName.substr(0, FName.find('\0'));
}

void TkxFont::SetName(const std::string& Value) {
  SetRawName(Value);
}

void TkxFont::SetRawName(const std::string& Value) {
  if (Value.empty()) return;
  const std::string New = Value.substr(0, NameBufferSize);
  // An equal buffer keeps the realised font.
  if (New == FName) return;
  FName = New;
  Changed();
}

void TkxFont::SetHeight(int Value) {
  if (Value != FHeight) {
    FHeight = Value;
    Changed();
  }
}

int TkxFont::Size() const {
  // Height -16 at 96 pixels per inch gives -(-16 × 72 / 96) = 12 points; SetSize(12) gives back
  // -16.
  return -MulDiv(FHeight, 72, FPixelsPerInch);
}

void TkxFont::SetSize(int Value) {
  SetHeight(-MulDiv(Value, FPixelsPerInch, 72));
}

void TkxFont::SetPitch(TFontPitch Value) {
  if (Value != FPitch) {
    FPitch = Value;
    Changed();
  }
}

void TkxFont::SetCharset(std::uint8_t Value) {
  if (Value != FCharset) {
    FCharset = Value;
    Changed();
  }
}

void TkxFont::GetLogFont(TLogFont& LF) const {
  const TkxFontStyles S = Style();
  LF = TLogFont{};
  LF.Height = FHeight;
  LF.OutPrecision = 0;
  LF.ClipPrecision = 0;
  LF.Quality = 0;
  switch (FPitch) {
    case fpVariable:
      LF.PitchAndFamily = VARIABLE_PITCH;
      break;
    case fpFixed:
      LF.PitchAndFamily = FIXED_PITCH;
      break;
    default:
      LF.PitchAndFamily = DEFAULT_PITCH;
  }
  LF.CharSet = FCharset;
  LF.Italic = S.Contains(fmItalic) ? 1 : 0;
  LF.Underline = S.Contains(fmUnderline) ? 1 : 0;
  LF.StrikeOut = S.Contains(fmStrikeOut) ? 1 : 0;
  LF.Weight = S.Contains(fmBold) ? FW_BOLD : FW_NORMAL;
  LF.Width = S.Contains(fmCondensed) ? CondensedWidth() : 0;
  // Upward wins if both bits are present; angles are in tenths of a degree.
  LF.Escapement = S.Contains(fmUpward) ? 900 : S.Contains(fmDownward) ? 2700 : 0;
  LF.Orientation = LF.Escapement;
  // The qualified call stops at the first zero, so TkxExtFont's values after it never reach the
  // face name.
  LF.SetFaceName(TkxFont::Name());
}

TFontHandle TkxFont::Handle() {
  if (FHandle) return FHandle;
  // Only handle creation is locked; the lock is the owner's when set, else the one all other fonts
  // share.
  std::mutex& Lock = FOwnerLock ? *FOwnerLock : ModuleLock();
  std::lock_guard<std::mutex> Guard(Lock);
  TLogFont LF;
  GetLogFont(LF);
  FHandle = CreateFontIndirect(LF);
  return FHandle;
}

int TkxFont::CondensedWidth() const {
  std::int32_t SW = 0;
  std::int32_t SH = 0;
  // Sums the width and height of every size the face lists.
  for (const TSize& Size : TextMetrics().EnumFaceSizes(TkxFont::Name())) {
    SW = Wrap(static_cast<std::int64_t>(SW) + Size.cx);
    SH = Wrap(static_cast<std::int64_t>(SH) + Size.cy);
  }
  if (SH == 0) return 0;
  const std::int32_t H = Wrap(std::llabs(static_cast<std::int64_t>(FHeight)));
  // Num / Den is 2·H·SW / (3·SH) plus one half, so the result rounds: SW 60, SH 120, H 16 gives
  // 2100 / 360 = 5.
  const std::int32_t Num =
      Wrap(Wrap(Wrap(static_cast<std::int64_t>(H) * SW) * std::int64_t{2}) + Wrap(std::int64_t{3} * SH) / 2);
  const std::int32_t Den = Wrap(std::int64_t{3} * SH);
  return Wrap(static_cast<std::int64_t>(Num) / Den);
}

// --- TkxExtFont ------------------------------------------------------------------------------

std::int16_t TkxExtFont::ExtValue(int Index) const {
  const std::string& Raw = RawName();
  // Index 0 to 3 reads characters 23 to 30, low byte first; bytes past the stored length read 0.
  const std::size_t At = ExtOffset + 2 * static_cast<std::size_t>(Index);
  const auto Byte = [&](std::size_t I) -> unsigned {
    return I < Raw.size() ? static_cast<unsigned char>(Raw[I]) : 0u;
  };
  return static_cast<std::int16_t>(Byte(At) | (Byte(At + 1) << 8));
}

void TkxExtFont::SetExtValue(int Index, std::int16_t V) {
  if (ExtValue(Index) == V) return;
  // The whole buffer: the name, its zero, the four values.
  std::string Copy = RawName();
  // Padding to the full buffer makes every offset up to 30 exist.
  Copy.resize(NameBufferSize, '\0');
  const auto Put = [&](int I, std::int16_t Value) {
    const std::size_t At = ExtOffset + 2 * static_cast<std::size_t>(I);
    const auto U = static_cast<std::uint16_t>(Value);
    Copy[At] = static_cast<char>(U & 0xFF);
    Copy[At + 1] = static_cast<char>(U >> 8);
  };
  // Compares the old values before writing: with both at 0, an escapement of 900 sets the
  // orientation to 900 too.
  if (Index == 2 && Escapement() == Orientation()) Put(3, V);
  Put(Index, V);
  SetRawName(Copy);
}

void TkxExtFont::SetEscapement(int Value) {
  // The cast wraps first: 70000 becomes 4464, then 864 after reduction.
  SetExtValue(2, NormalizeAngle(static_cast<std::int16_t>(Value)));
}

void TkxExtFont::SetOrientation(int Value) {
  SetExtValue(3, NormalizeAngle(static_cast<std::int16_t>(Value)));
}

void TkxExtFont::SetName(const std::string& Value) {
  // The cut name replaces the whole buffer, so all four values read 0 afterwards.
  SetRawName(Value.substr(0, MaxFaceName));
}

void TkxExtFont::GetLogFont(TLogFont& LF) const {
  if (Width() != 0 && Style().Contains(fmCondensed)) {
    // An explicit width wins over the condensed style for this description.
    TkxFont Plain(*this);
    Plain.SetStyle(TkxFontStyles(Style()).Exclude(fmCondensed));
    Plain.TkxFont::GetLogFont(LF);
  } else {
    TkxFont::GetLogFont(LF);
  }
  // Zero means unset and leaves the base value.
  if (Width() != 0) LF.Width = Width();
  if (Weight() != 0) LF.Weight = Weight();
  if (Escapement() != 0) LF.Escapement = Escapement();
  if (Orientation() != 0) LF.Orientation = Orientation();
  // Negative angles become positive: -900 gives 2700.
  if (LF.Escapement < 0) LF.Escapement += 3600;
  if (LF.Orientation < 0) LF.Orientation += 3600;
}

#pragma once
// Little-endian byte building and reading shared by the metafile writers and the player (not for
// other layers). Metafiles are little-endian on every platform, so values are written byte by byte.
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Types.h"

namespace metafile {

class TBytes {
 public:
  std::size_t Size() const { return FData.size(); }
  const std::vector<std::uint8_t>& Data() const { return FData; }
  std::vector<std::uint8_t>& Data() { return FData; }
  void Reserve(std::size_t n) { FData.reserve(n); }

  void U8(std::uint8_t v) { FData.push_back(v); }
  void U16(std::uint16_t v) {
    FData.push_back(static_cast<std::uint8_t>(v));
    FData.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void I16(int v) { U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  void U32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    FData.insert(FData.end(), b, b + 4);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Raw(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    FData.insert(FData.end(), p, p + n);
  }
  void Zeros(std::size_t n) { FData.insert(FData.end(), n, 0); }
  void PadTo(std::size_t multiple) {
    while (FData.size() % multiple) FData.push_back(0);
  }
  void PatchU16(std::size_t at, std::uint16_t v) {
    FData[at] = static_cast<std::uint8_t>(v);
    FData[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) FData[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void PatchI32(std::size_t at, std::int32_t v) { PatchU32(at, static_cast<std::uint32_t>(v)); }

 private:
  std::vector<std::uint8_t> FData;
};

// Bounds-checked reads; a read past the end gives zeros and marks the reader bad.
class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  bool Has(std::size_t at, std::size_t n) const { return at <= FSize && n <= FSize - at; }
  std::uint8_t U8(std::size_t at) const { return Has(at, 1) ? FData[at] : Bad(); }
  std::uint16_t U16(std::size_t at) const {
    return Has(at, 2) ? static_cast<std::uint16_t>(FData[at] | (FData[at + 1] << 8)) : Bad();
  }
  std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
  std::uint32_t U32(std::size_t at) const {
    if (!Has(at, 4)) return Bad();
    return static_cast<std::uint32_t>(FData[at]) | (static_cast<std::uint32_t>(FData[at + 1]) << 8) |
           (static_cast<std::uint32_t>(FData[at + 2]) << 16) |
           (static_cast<std::uint32_t>(FData[at + 3]) << 24);
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  float F32(std::size_t at) const {
    const std::uint32_t bits = U32(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  const std::uint8_t* At(std::size_t at) const { return FData + at; }
  std::size_t Size() const { return FSize; }
  bool Ok() const { return !FBad; }

 private:
  std::uint8_t Bad() const {
    FBad = true;
    return 0;
  }
  const std::uint8_t* FData;
  std::size_t FSize;
  mutable bool FBad = false;
};

// A colour as a metafile stores it: red in the low byte, the top byte zero.
inline std::uint32_t ColorRef(TColor c) {
  return static_cast<std::uint32_t>(c) & 0x00FFFFFFu;
}

// Raster operations of the pen modes, in the pen mode order.
inline constexpr std::uint32_t kRop2[16] = {1, 16, 11, 6, 13, 4, 14, 5, 12, 3, 15, 2, 9, 8, 7, 10};

// Character set as written to a font record: the program's texts are Cyrillic unless the font
// says otherwise, so the default set is written as the Russian one for readers that pick glyphs by
// it.
inline std::uint8_t WrittenCharset(std::uint8_t charset) {
  return (charset == 1 /*DEFAULT*/ || charset == 255 /*OEM*/) ? 204 : charset;
}

// What a metafile's device answers: a picture of width x height pixels at 96 pixels an inch.
inline int DeviceCaps(TDeviceCap index, int width, int height) {
  constexpr int dpi = 96;
  switch (index) {
    case HORZRES:
      return width;
    case VERTRES:
      return height;
    case HORZSIZE:
      return static_cast<int>(width * 25.4 / dpi + 0.5);
    case VERTSIZE:
      return static_cast<int>(height * 25.4 / dpi + 0.5);
    case LOGPIXELSX:
    case LOGPIXELSY:
      return dpi;
    case BITSPIXEL:
      return 32;
    case RASTERCAPS:
      return 0;
  }
  return 0;
}

// Bytes a row of a 24-bit device-independent bitmap takes: padded to four.
inline std::size_t Dib24Stride(int width) {
  return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

// The header and bottom-up rows of a 24-bit device-independent bitmap of the first width x height
// pixels of an RGB888 image, as both metafile kinds carry it.
inline void Dib24(TBytes& out, const QImage& image, int width, int height) {
  const std::size_t stride = Dib24Stride(width);
  out.U32(40);
  out.I32(width);
  out.I32(height);  // bottom-up
  out.U16(1);
  out.U16(24);
  out.U32(0);  // BI_RGB
  out.U32(static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)));
  out.I32(3780);  // 96 pixels an inch, in pixels a metre
  out.I32(3780);
  out.U32(0);
  out.U32(0);
  for (int y = height - 1; y >= 0; --y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      out.U8(line[3 * x + 2]);
      out.U8(line[3 * x + 1]);
      out.U8(line[3 * x]);
    }
    out.Zeros(stride - static_cast<std::size_t>(width) * 3);
  }
}

}  // namespace metafile

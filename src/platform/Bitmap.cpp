// The bitmap picture: reading BMP files of every depth (palettes, bit fields, run-length data) within
// bounds, writing them at the picture's depth, and its pixels held in a toolkit image.
#include <QImage>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/BitmapImpl.h"
#include "platform/QtCanvas.h"
#include "platform/QtSupport.h"

namespace {

// Each side is held to 32767 pixels; MakeImage throws past it, and ReadBmp rejects a file that
// asks for more.
constexpr int kMaxSide = 32767;
// Pixels a picture read from a file may have (8192 x 8192, a quarter gigabyte at 32 bits), so that
// a few bytes of header cannot ask for unbounded memory.
constexpr long long kMaxPixels = 1LL << 26;

QImage::Format QtFormat(TPixelFormat format) {
  return format == pf16bit ? QImage::Format_RGB555 : QImage::Format_RGB32;
}

// A zero or negative side gives a null image, which the bitmap treats as empty. A larger one is
// filled white so that no pixel is left undefined. Its resolution is set to 3780 dots per metre,
// about 96 per inch, which WriteBmp later stores in the header.
QImage MakeImage(int width, int height, TPixelFormat format) {
  if (width <= 0 || height <= 0) return QImage();
  if (width > kMaxSide || height > kMaxSide)
    throw EOutOfResources("Bitmap too large: " + std::to_string(width) + " x " + std::to_string(height));
  QImage image(width, height, QtFormat(format));
  if (image.isNull())
    throw EOutOfResources("Not enough memory for a bitmap of " + std::to_string(width) + " x " +
                          std::to_string(height));
  image.fill(Qt::white);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  return image;
}

// --- reading ---------------------------------------------------------------------------------------

// Bounds-checked little-endian reads over the file's bytes.
class Bytes {
 public:
  explicit Bytes(const std::string& data) : FData(data) {}
  std::size_t Size() const { return FData.size(); }
  // The check subtracts from the size instead of adding to at, so a huge offset cannot wrap round
  // and pass.
  bool Has(std::size_t at, std::size_t n) const { return at <= FData.size() && n <= FData.size() - at; }
  // Fail is declared to return a byte only so that it can stand in the conditional; it always
  // throws. FData is a reference, so the string must outlive the reader.
  std::uint8_t U8(std::size_t at) const { return Has(at, 1) ? static_cast<std::uint8_t>(FData[at]) : Fail(); }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(U8(at) | (U8(at + 1) << 8)); }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | (static_cast<std::uint32_t>(U16(at + 2)) << 16);
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }

 private:
  [[noreturn]] static std::uint8_t Fail() { throw EInvalidGraphic("Bitmap image is not valid"); }
  const std::string& FData;
};

[[noreturn]] void Invalid() {
  throw EInvalidGraphic("Bitmap image is not valid");
}

// A channel taken out of a pixel by its mask and scaled to 8 bits.
struct Channel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  // Shift becomes the position of the lowest set bit, and Bits the length of the run of set bits
  // above it; a zero mask leaves both at 0.
  explicit Channel(std::uint32_t mask) : Mask(mask) {
    if (!mask) return;
    while (!((mask >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((mask >> (Shift + Bits)) & 1)) ++Bits;
  }
  int Get(std::uint32_t pixel) const {
    if (!Bits) return 0;
    const std::uint32_t v = (pixel & Mask) >> Shift;
    // With 8 or more bits, only the top 8 are kept. For 5 bits of value 10000, two copies make
    // 1000010000, and dropping the 2 extra bits gives 10000100, that is 132.
    if (Bits >= 8) return static_cast<int>(v >> (Bits - 8));
    // Repeat the bits to fill 8 (5 bits 11111 give 255).
    std::uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
      out = (out << Bits) | v;
      filled += Bits;
    }
    return static_cast<int>(out >> (filled - 8));
  }
};

void DecodeRle(const Bytes& in, std::size_t at, int width, int height, int bits,
               std::vector<std::uint8_t>& indexes) {
  // Rows bottom-up in the file; indexes are stored top-down here.
  int x = 0, row = 0;
  // Pixels past the row's width or below the last row are counted but dropped, so a run that
  // overflows writes nothing out of bounds.
  auto put = [&](std::uint8_t index) {
    if (x < width && row < height) indexes[static_cast<std::size_t>(height - 1 - row) * width + x] = index;
    ++x;
  };
  while (row < height && in.Has(at, 2)) {
    const std::uint8_t count = in.U8(at), value = in.U8(at + 1);
    at += 2;
    if (count > 0) {
      // In 4-bit data, each count byte holds two pixels: the high nibble comes first, then the low
      // one, alternating for the whole run.
      for (int i = 0; i < count; ++i) put(bits == 8 ? value : ((i & 1) ? (value & 0x0F) : (value >> 4)));
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      // U8 throws when the two delta bytes are past the end of the data.
      x += in.U8(at);
      row += in.U8(at + 1);
      at += 2;
    } else {
      const int n = value;
      const std::size_t bytes =
          bits == 8 ? static_cast<std::size_t>(n) : static_cast<std::size_t>((n + 1) / 2);
      if (!in.Has(at, bytes)) Invalid();
      for (int i = 0; i < n; ++i) {
        const std::uint8_t b =
            in.U8(at + (bits == 8 ? static_cast<std::size_t>(i) : static_cast<std::size_t>(i / 2)));
        put(bits == 8 ? b : ((i & 1) ? (b & 0x0F) : (b >> 4)));
      }
      // A literal run is padded to an even byte count. Three 8-bit pixels take 3 bytes plus 1 of
      // padding; three 4-bit pixels take 2 bytes and no padding.
      at += (bytes + 1) & ~static_cast<std::size_t>(1);  // runs are word aligned
    }
  }
}

QImage ReadBmp(const std::string& data, TPixelFormat& format) {
  const Bytes in(data);
  if (data.size() < 26 || in.U8(0) != 'B' || in.U8(1) != 'M') Invalid();
  const std::uint32_t offBits = in.U32(10);
  const std::uint32_t headerSize = in.U32(14);
  const std::size_t h = 14;
  int width = 0, height = 0, bits = 0;
  std::uint32_t compression = 0, colorsUsed = 0;
  std::size_t paletteAt = 0, entrySize = 4;
  std::uint32_t masks[3] = {0, 0, 0};
  // A 12-byte header has 16-bit sides and 3-byte palette entries. Its width is read unsigned and
  // its height signed, so a negative height can still mark a top-down picture.
  if (headerSize == 12) {
    width = in.U16(h + 4);
    height = static_cast<std::int16_t>(in.U16(h + 6));
    bits = in.U16(h + 10);
    entrySize = 3;
    paletteAt = h + 12;
  } else if (headerSize >= 40 && headerSize <= 1024) {
    width = in.I32(h + 4);
    height = in.I32(h + 8);
    bits = in.U16(h + 14);
    compression = in.U32(h + 16);
    colorsUsed = in.U32(h + 32);
    paletteAt = h + headerSize;
    // For bit-field data, the red, green and blue masks are read from the three words right after
    // the 40-byte header part. When the header is shorter than 52 bytes, those words lie outside
    // it, so the palette position moves past them.
    if (compression == 3) {
      if (headerSize >= 52) {
        masks[0] = in.U32(h + 40), masks[1] = in.U32(h + 44), masks[2] = in.U32(h + 48);
      } else {
        masks[0] = in.U32(h + 40), masks[1] = in.U32(h + 44), masks[2] = in.U32(h + 48);
        paletteAt += 12;
      }
    }
  } else {
    Invalid();
  }
  const bool topDown = height < 0;
  // std::abs of the lowest int32 value cannot be represented, so that height is refused before the
  // sign is taken off.
  if (height == INT32_MIN) Invalid();
  height = std::abs(height);
  // The product is taken in long long, so two sides of 32767 are compared with kMaxPixels without
  // overflowing int.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxPixels)
    Invalid();
  const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (!(compression == 0 || compression == 3 || rle)) Invalid();
  if (compression == 3 && bits != 16 && bits != 32) Invalid();
  // Run-length rows are always read bottom-up, so a top-down run-length file is refused.
  if (rle && topDown) Invalid();

  std::vector<QRgb> palette;
  if (bits <= 8) {
    if (bits != 1 && bits != 4 && bits != 8) Invalid();
    // The palette holds colorsUsed entries, or 2^bits when that is 0, capped at 256. It is cut
    // short where the data ends; it must keep at least one colour. An index past its end reads as
    // black.
    std::size_t n = colorsUsed ? colorsUsed : (1u << bits);
    n = std::min<std::size_t>(n, 256);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = paletteAt + i * entrySize;
      if (!in.Has(at, 3)) break;
      palette.push_back(qRgb(in.U8(at + 2), in.U8(at + 1), in.U8(at)));
    }
    if (palette.empty()) Invalid();
  } else if (bits != 16 && bits != 24 && bits != 32) {
    Invalid();
  }
  // Uncompressed 16-bit pixels are 5-5-5 and uncompressed 32-bit pixels are 8-8-8; bit-field files
  // supply their own masks.
  if (bits == 16 && compression == 0) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (bits == 32 && compression == 0) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

  format = bits == 16   ? pf16bit
           : bits == 24 ? pf24bit
           : bits == 32 ? pf32bit
           : bits == 8  ? pf8bit
           : bits == 4  ? pf4bit
                        : pf1bit;
  // Every depth except 16 bits is held as 32-bit RGB, so paletted and 24-bit rows can be written
  // as QRgb.
  QImage image = MakeImage(width, height, format);
  // Only 5-5-5 data matches the toolkit's RGB555 layout and can be copied directly. Other 16-bit
  // masks, such as 5-6-5, go through Channel and setPixel.
  const bool is555 = bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
  auto paletteColor = [&](std::size_t index) {
    return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
  };

  if (rle) {
    std::vector<std::uint8_t> indexes(static_cast<std::size_t>(width) * height, 0);
    DecodeRle(in, offBits, width, height, bits, indexes);
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x)
        line[x] = paletteColor(indexes[static_cast<std::size_t>(y) * width + x]);
    }
    return image;
  }

  // Rows are padded to whole 32-bit words; at 24 bits, a width of 3 uses 9 bytes and takes a
  // stride of 12.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // The last row only needs its pixel bytes, not its padding, so a file cut after the final pixel
  // is still read.
  if (!in.Has(offBits, stride * (height - 1) + (static_cast<std::size_t>(width) * bits + 7) / 8)) Invalid();
  for (int row = 0; row < height; ++row) {
    // Bottom-up files store the lowest image row first.
    const int y = topDown ? row : height - 1 - row;
    const auto* src = reinterpret_cast<const std::uint8_t*>(data.data()) + offBits + stride * row;
    if (format == pf16bit && is555) {
      auto* line = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
      for (int x = 0; x < width; ++x)
        line[x] = static_cast<std::uint16_t>((src[2 * x] | (src[2 * x + 1] << 8)) & 0x7FFF);
      continue;
    }
    if (format == pf16bit) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = src[2 * x] | (src[2 * x + 1] << 8);
        image.setPixel(x, y, qRgb(red.Get(p), green.Get(p), blue.Get(p)));
      }
      continue;
    }
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      switch (bits) {
        case 1:
          // At 1 bit, the leftmost pixel is in the highest bit of each byte.
          line[x] = paletteColor((src[x >> 3] >> (7 - (x & 7))) & 1);
          break;
        case 4:
          line[x] = paletteColor((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
          break;
        case 8:
          line[x] = paletteColor(src[x]);
          break;
        case 24:
          // 24-bit pixels are stored blue, green, red.
          line[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
          break;
        case 32: {
          const std::uint32_t p = src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16) |
                                  (static_cast<std::uint32_t>(src[4 * x + 3]) << 24);
          line[x] = qRgb(red.Get(p), green.Get(p), blue.Get(p));
          break;
        }
      }
    }
  }
  return image;
}

// --- writing ---------------------------------------------------------------------------------------

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The file header (14 bytes) plus the 40-byte info header make 54 bytes. There is no palette, so
// the pixels start at offset 54, and a positive height means bottom-up rows.
void WriteBmp(const QImage& image, int bits, TStream& stream) {
  const int width = image.width(), height = image.height();
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t imageSize = stride * height;
  std::vector<std::uint8_t> header;
  header.reserve(54);
  header.push_back('B');
  header.push_back('M');
  Put32(header, static_cast<std::uint32_t>(54 + imageSize));
  Put32(header, 0);
  Put32(header, 54);
  Put32(header, 40);
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));  // bottom-up
  Put16(header, 1);
  Put16(header, static_cast<std::uint32_t>(bits));
  Put32(header, 0);  // uncompressed; 16 bits means 5-5-5
  Put32(header, static_cast<std::uint32_t>(imageSize));
  Put32(header, static_cast<std::uint32_t>(std::max(0, image.dotsPerMeterX())));
  Put32(header, static_cast<std::uint32_t>(std::max(0, image.dotsPerMeterY())));
  Put32(header, 0);
  Put32(header, 0);
  stream.WriteBuffer(header.data(), header.size());

  // Converting to a single known layout lets one loop write any source format.
  const QImage source =
      bits == 16 ? image.convertToFormat(QImage::Format_RGB555) : image.convertToFormat(QImage::Format_RGB32);
  // Padding bytes are never written inside the loop, so they stay at 0 from this initialisation.
  std::vector<std::uint8_t> row(stride, 0);
  for (int y = height - 1; y >= 0; --y) {
    if (bits == 16) {
      const auto* line = reinterpret_cast<const std::uint16_t*>(source.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        const std::uint16_t v = line[x] & 0x7FFF;
        row[2 * x] = static_cast<std::uint8_t>(v);
        row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    } else {
      const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        // At 24 bits, p steps 3 bytes and the fourth byte is skipped; at 32 bits, it is set to 0.
        std::uint8_t* p = &row[static_cast<std::size_t>(x) * (bits / 8)];
        p[0] = static_cast<std::uint8_t>(qBlue(line[x]));
        p[1] = static_cast<std::uint8_t>(qGreen(line[x]));
        p[2] = static_cast<std::uint8_t>(qRed(line[x]));
        if (bits == 32) p[3] = 0;
      }
    }
    stream.WriteBuffer(row.data(), row.size());
  }
}

}  // namespace

TBitmap::TBitmap() : FImpl(std::make_unique<Impl>()) {}

TBitmap::TBitmap(int width, int height, TPixelFormat format)
    : FFormat(format), FImpl(std::make_unique<Impl>()) {
  SetSize(width, height);
}

TBitmap::~TBitmap() = default;

// The canvas draws into FImpl->Image, so it is dropped whenever that image is replaced or
// converted; Canvas() builds a new one on demand.
void TBitmap::ReleaseCanvas() {
  FImpl->Canvas.reset();
}

TCanvas& TBitmap::Canvas() {
  if (!FImpl->Canvas) {
    if (FImpl->Image.isNull()) throw EInvalidGraphic("Cannot draw on an empty bitmap");
    FImpl->Canvas = std::make_unique<TQtCanvas>(FImpl->Image);
  }
  return *FImpl->Canvas;
}

void TBitmap::SetSize(int width, int height) {
  // Negative sides count as 0, and a zero side leaves the bitmap empty.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == GetWidth() && height == GetHeight()) return;
  ReleaseCanvas();
  QImage image = MakeImage(width, height, FFormat);
  // Keep what fits of the old picture, as a resize on the original does.
  if (!image.isNull() && !FImpl->Image.isNull()) {
    // The old image is converted to the new format so that rows can be copied bytewise.
    // image.depth()/8 bytes per pixel is 4 at 32 bits or 2 for RGB555. Only the overlapping
    // top-left part is copied; the rest stays white.
    const QImage old = FImpl->Image.convertToFormat(image.format());
    for (int y = 0; y < std::min(height, old.height()); ++y)
      std::memcpy(image.scanLine(y), old.constScanLine(y),
                  static_cast<std::size_t>(std::min(width, old.width())) * (image.depth() / 8));
  }
  FImpl->Image = std::move(image);
  Changed();
}

void TBitmap::SetWidth(int value) {
  SetSize(value, GetHeight());
}
void TBitmap::SetHeight(int value) {
  SetSize(GetWidth(), value);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FFormat) return;
  ReleaseCanvas();
  FFormat = format;
  if (!FImpl->Image.isNull()) FImpl->Image = FImpl->Image.convertToFormat(QtFormat(format));
  Changed();
}

int TBitmap::GetWidth() const {
  return FImpl->Image.width();
}
int TBitmap::GetHeight() const {
  return FImpl->Image.height();
}
bool TBitmap::GetEmpty() const {
  return FImpl->Image.isNull();
}

TColor TBitmap::GetPixel(int x, int y) const {
  // Outside the image, or on an empty one, the result is -1 rather than a colour.
  if (!FImpl->Image.valid(x, y)) return -1;
  const QRgb p = FImpl->Image.pixel(x, y);
  return RGBColor(qRed(p), qGreen(p), qBlue(p));
}

void TBitmap::LoadFromStream(TStream& stream) {
  const std::string data = stream.ReadAll();
  TPixelFormat format = pf24bit;
  // ReadBmp throws before anything is changed, so a file that cannot be read leaves the bitmap as
  // it was.
  QImage image = ReadBmp(data, format);
  ReleaseCanvas();
  FFormat = format;
  FImpl->Image = std::move(image);
  Changed();
}

void TBitmap::SaveToStream(TStream& stream) {
  if (FImpl->Image.isNull()) return;
  // Formats other than 16 and 32 bits, paletted ones included, are written as 24-bit.
  WriteBmp(FImpl->Image, FFormat == pf16bit ? 16 : FFormat == pf32bit ? 32 : 24, stream);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  canvas.DrawBitmap(rect, *this);
}

void TBitmap::Assign(const TGraphic& source) {
  if (const auto* other = dynamic_cast<const TBitmap*>(&source)) {
    if (other == this) return;
    ReleaseCanvas();
    FFormat = other->FFormat;
    FPalette = other->FPalette;
    // copy() gives this bitmap its own pixels, independent of the source's.
    FImpl->Image = other->FImpl->Image.copy();
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

bool TBitmap::AssignTo(TGraphic& dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    bitmap->Assign(*this);
    return true;
  }
  return false;
}

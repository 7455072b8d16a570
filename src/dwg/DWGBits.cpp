// The bit stream's read operations, one per primitive, each bounded by the data and leaving the cursor
// in place when a value would run past its end; the handle codes and the modular byte numbers.
#include "dwg/DWGBits.h"

#include <bit>
#include <cstring>

namespace {
// The largest view a 32-bit bit cursor can address.
constexpr std::size_t MaxViewBytes = std::size_t{1} << 29;

// Runs Read, which reads a value of several parts at Pos: a value that runs past the data leaves Pos
// where the value began.
template <class TRead>
auto Whole(TdwgCursor& Pos, TRead Read) -> decltype(Read()) {
  const TdwgCursor start = Pos;
  try {
    return Read();
  } catch (...) {
    Pos = start;
    throw;
  }
}
}  // namespace

TdwgBits::TdwgBits(const std::uint8_t* Data, std::size_t Size)
    : FData(Data), FSize(Size < MaxViewBytes ? Size : MaxViewBytes - 1) {
  if (!FData) FSize = 0;
}

void TdwgBits::Overrun(TdwgCursor Pos, std::uint64_t Bits) const {
  throw EdwgError("DWG data ends inside a value (bit " + std::to_string(Pos) + ", " + std::to_string(Bits) +
                  " bits wanted, " + std::to_string(BitSize()) + " present)");
}

std::uint8_t TdwgBits::RawByte(TdwgCursor Pos) const {
  const std::size_t k = Pos >> 3;
  const unsigned shift = Pos & 7;
  if (shift == 0) return FData[k];
  // The caller has checked that 8 bits are there, so byte k + 1 exists.
  const unsigned word = (unsigned{FData[k]} << 8) | FData[k + 1];
  return static_cast<std::uint8_t>((word << shift) >> 8);
}

std::uint64_t TdwgBits::Window64(TdwgCursor Pos) const {
  const std::size_t k = Pos >> 3;
  const unsigned shift = Pos & 7;
  std::uint64_t word;
  std::memcpy(&word, FData + k, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  // 64 bits from a bit inside a byte take one bit more of the next byte, which is then there too.
  if (shift != 0) word = (word << shift) | (FData[k + 8] >> (8 - shift));
  return word;
}

std::uint8_t TdwgBits::ReadB(TdwgCursor& Pos) const {
  Need(Pos, 1);
  const std::uint8_t bit = (FData[Pos >> 3] & (0x80u >> (Pos & 7))) != 0;
  ++Pos;
  return bit;
}

std::uint8_t TdwgBits::ReadBB(TdwgCursor& Pos) const {
  Need(Pos, 2);
  const std::size_t k = Pos >> 3;
  const unsigned shift = Pos & 7;
  // Two bits that may run into the next byte, which exists when they do.
  const unsigned word = (unsigned{FData[k]} << 8) | (shift == 7 ? FData[k + 1] : 0u);
  Pos += 2;
  return static_cast<std::uint8_t>((word >> (14 - shift)) & 3);
}

std::uint8_t TdwgBits::ReadRC(TdwgCursor& Pos) const {
  Need(Pos, 8);
  const std::uint8_t b = RawByte(Pos);
  Pos += 8;
  return b;
}

void TdwgBits::ReadBytes(TdwgCursor& Pos, void* Dest, std::size_t N) const {
  Need(Pos, std::uint64_t{N} * 8);
  auto* out = static_cast<std::uint8_t*>(Dest);
  if ((Pos & 7) == 0) {
    if (N) std::memcpy(out, FData + (Pos >> 3), N);
    Pos += static_cast<TdwgCursor>(N * 8);
    return;
  }
  std::size_t i = 0;
  // Eight bytes at a time while the word after them is in the data too.
  for (; i + 8 <= N && (Pos >> 3) + 9 <= FSize; i += 8, Pos += 64) {
    const std::uint64_t word = Window64(Pos);
    for (int j = 0; j < 8; ++j) out[i + j] = static_cast<std::uint8_t>(word >> (56 - 8 * j));
  }
  for (; i < N; ++i, Pos += 8) out[i] = RawByte(Pos);
}

std::int32_t TdwgBits::ReadRS(TdwgCursor& Pos) const {
  std::uint8_t b[2];
  ReadBytes(Pos, b, 2);
  return static_cast<std::int16_t>(b[0] | (b[1] << 8));
}

std::int32_t TdwgBits::ReadRL(TdwgCursor& Pos) const {
  std::uint8_t b[4];
  ReadBytes(Pos, b, 4);
  return static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                   (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
}

namespace {
std::uint64_t LittleEndian64(const std::uint8_t* b) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}
}  // namespace

double TdwgBits::ReadRD(TdwgCursor& Pos) const {
  Need(Pos, 64);
  // The 64 bits hold the value's bytes lowest first.
  const std::uint64_t word = Window64(Pos);
  Pos += 64;
  return std::bit_cast<double>(__builtin_bswap64(word));
}

std::int32_t TdwgBits::ReadBS(TdwgCursor& Pos) const {
  return Whole(Pos, [&]() -> std::int32_t {
    switch (ReadBB(Pos)) {
      case 0:
        return ReadRS(Pos);
      case 1:
        return ReadRC(Pos);
      case 2:
        return 0;
      default:
        return 256;
    }
  });
}

std::int32_t TdwgBits::ReadBL(TdwgCursor& Pos) const {
  return Whole(Pos, [&]() -> std::int32_t {
    switch (ReadBB(Pos)) {
      case 0:
        return ReadRL(Pos);
      case 1:
        return ReadRC(Pos);
      default:
        return 0;
    }
  });
}

double TdwgBits::ReadBD(TdwgCursor& Pos) const {
  return Whole(Pos, [&] {
    switch (ReadBB(Pos)) {
      case 0:
        return ReadRD(Pos);
      case 1:
        return 1.0;
      default:
        return 0.0;
    }
  });
}

double TdwgBits::ReadDD(TdwgCursor& Pos, double Default) const {
  return Whole(Pos, [&] {
    const std::uint8_t code = ReadBB(Pos);
    if (code == 0) return Default;
    if (code == 3) return ReadRD(Pos);
    std::uint8_t image[8];
    const std::uint64_t def = std::bit_cast<std::uint64_t>(Default);
    for (int i = 0; i < 8; ++i) image[i] = static_cast<std::uint8_t>(def >> (8 * i));
    if (code == 2) ReadBytes(Pos, image + 4, 2);
    ReadBytes(Pos, image, 4);
    return std::bit_cast<double>(LittleEndian64(image));
  });
}

TPoint3F TdwgBits::Read2RD(TdwgCursor& Pos) const {
  Need(Pos, 128);
  const double x = ReadRD(Pos);
  const double y = ReadRD(Pos);
  return MakePoint3F(x, y, 0.0);
}

TPoint3F TdwgBits::Read2BD(TdwgCursor& Pos) const {
  return Whole(Pos, [&] {
    const double x = ReadBD(Pos);
    const double y = ReadBD(Pos);
    return MakePoint3F(x, y, 0.0);
  });
}

TPoint3F TdwgBits::Read3BD(TdwgCursor& Pos) const {
  return Whole(Pos, [&] {
    const double x = ReadBD(Pos);
    const double y = ReadBD(Pos);
    const double z = ReadBD(Pos);
    return MakePoint3F(x, y, z);
  });
}

double TdwgBits::ReadBT(TdwgCursor& Pos, std::uint8_t Version) const {
  if (Version == dwgR2000) return Whole(Pos, [&] { return ReadB(Pos) ? 0.0 : ReadBD(Pos); });
  return ReadBD(Pos);
}

TPoint3F TdwgBits::ReadBE(TdwgCursor& Pos, std::uint8_t Version) const {
  if (Version == dwgR2000) return Whole(Pos, [&] { return ReadB(Pos) ? TPoint3F{0, 0, 1} : Read3BD(Pos); });
  return Read3BD(Pos);
}

std::string TdwgBits::ReadTV(TdwgCursor& Pos) const {
  return Whole(Pos, [&] {
    const std::int32_t n = ReadBS(Pos);
    if (n == 0) return std::string();
    // A negative length (a raw 16-bit value of 0x8000 or more) counts as its unsigned value; either
    // way the bytes must be there before anything is allocated.
    const std::size_t len = static_cast<std::uint16_t>(n);
    Need(Pos, std::uint64_t{len} * 8);
    std::string s(len, '\0');
    ReadBytes(Pos, s.data(), len);
    // Many writers count the terminating zero byte in the length; the text ends before it (a name
    // "0" with its terminator must still be layer "0").
    if (const std::size_t zero = s.find('\0'); zero != std::string::npos) s.resize(zero);
    return s;
  });
}

std::uint32_t ResolveHandleCode(std::uint8_t Code, std::uint32_t Value, std::uint32_t Reference) {
  switch (Code) {
    case 6:
      return Reference + 1;
    case 8:
      return Reference - 1;
    case 0xA:
      return Reference + Value;
    case 0xC:
      return Reference - Value;
    default:
      return Value;
  }
}

TdwgHandleRef TdwgBits::ReadH(TdwgCursor& Pos, std::uint32_t Reference) const {
  return Whole(Pos, [&] {
    const std::uint8_t head = ReadRC(Pos);
    const unsigned counter = head & 0x0F;
    Need(Pos, std::uint64_t{counter} * 8);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < counter; ++i) value = (value << 8) | ReadRC(Pos);
    TdwgHandleRef ref;
    ref.Code = head >> 4;
    ref.Handle = ResolveHandleCode(ref.Code, value, Reference);
    return ref;
  });
}

std::uint32_t TdwgBits::ReadMC(std::size_t& BytePos) const {
  std::uint32_t value = 0;
  unsigned shift = 0;
  std::size_t p = BytePos;
  for (;;) {
    if (p >= FSize) throw EdwgError("DWG data ends inside a modular number (byte " + std::to_string(p) + ")");
    const std::uint8_t b = FData[p++];
    if (shift < 32) value |= std::uint32_t{b & 0x7Fu} << shift;
    shift += 7;
    if (!(b & 0x80)) break;
  }
  BytePos = p;
  return value;
}

std::int32_t TdwgBits::ReadMCS(std::size_t& BytePos) const {
  std::uint32_t value = 0;
  unsigned shift = 0;
  std::size_t p = BytePos;
  for (;;) {
    if (p >= FSize) throw EdwgError("DWG data ends inside a modular number (byte " + std::to_string(p) + ")");
    const std::uint8_t b = FData[p++];
    if (b & 0x80) {
      if (shift < 32) value |= std::uint32_t{b & 0x7Fu} << shift;
      shift += 7;
      continue;
    }
    if (shift < 32) value |= std::uint32_t{b & 0x3Fu} << shift;
    if (b & 0x40) value = 0u - value;
    break;
  }
  BytePos = p;
  return static_cast<std::int32_t>(value);
}

// The bit writer's primitives, shortest and forced encodings alike, and the byte-level pieces: modular
// numbers, the record size and the CRC-16.
#include "dwgwriter/DwgBitWriter.h"

#include <array>
#include <bit>
#include <cmath>

// Bit 0 is the most significant bit of byte 0, so bit position At lives in byte At / 8 under mask
// 0x80 >> (At % 8); for example, At 10 is mask 0x20 of byte 1. The bit is cleared as well as set,
// so PatchRL can overwrite bits written earlier.
void TdwgBitWriter::SetBit(std::size_t At, unsigned Bit) {
  char& byte = FData[At / 8];
  const auto mask = static_cast<unsigned char>(0x80u >> (At % 8));
  byte = static_cast<char>(Bit ? (static_cast<unsigned char>(byte) | mask)
                               : (static_cast<unsigned char>(byte) & ~mask));
}

void TdwgBitWriter::B(unsigned Bit) {
  // A new byte is pushed as zero whenever the count reaches a byte boundary, so only 1 bits need
  // SetBit and the padding bits of the last byte stay zero.
  if (FBits % 8 == 0) FData.push_back('\0');
  if (Bit) SetBit(FBits, 1);
  ++FBits;
}

void TdwgBitWriter::Bits(std::uint64_t Value, unsigned Count) {
  // Count counts down, so the high bit goes out first; for example, Bits(0b10, 2) writes 1 and
  // then 0.
  for (unsigned i = Count; i-- > 0;) B((Value >> i) & 1);
}

void TdwgBitWriter::BB(unsigned Code) {
  Bits(Code & 3, 2);
}

void TdwgBitWriter::RC(std::uint8_t Value) {
  // Fast path: on a byte boundary the byte is pushed whole. Otherwise its 8 bits straddle two
  // bytes through Bits, with the same result.
  if (FBits % 8 == 0) {
    FData.push_back(static_cast<char>(Value));
    FBits += 8;
    return;
  }
  Bits(Value, 8);
}

void TdwgBitWriter::RS(std::int32_t Value) {
  // The cast keeps the low 16 bits, so negative values go out in two's complement; the bytes are
  // little-endian, low byte first.
  const auto v = static_cast<std::uint16_t>(Value);
  RC(v & 0xFF);
  RC(v >> 8);
}

void TdwgBitWriter::RL(std::int32_t Value) {
  const auto v = static_cast<std::uint32_t>(Value);
  for (int i = 0; i < 4; ++i) RC(static_cast<std::uint8_t>(v >> (8 * i)));
}

void TdwgBitWriter::RD(double Value) {
  // The raw IEEE bits are written little-endian, low byte first, through RC, so the value need not
  // be byte-aligned.
  const auto v = std::bit_cast<std::uint64_t>(Value);
  for (int i = 0; i < 8; ++i) RC(static_cast<std::uint8_t>(v >> (8 * i)));
}

void TdwgBitWriter::Bytes(std::string_view Raw) {
  for (char c : Raw) RC(static_cast<std::uint8_t>(c));
}

void TdwgBitWriter::BSCode(unsigned Code, std::int32_t Value) {
  BB(Code);
  // Codes 2 and 3 carry no payload; the reader gets 0 or 256 from the code alone, which is why BS
  // picks them only for exactly those values.
  if (Code == 0) RS(Value);
  if (Code == 1) RC(static_cast<std::uint8_t>(Value));
}

void TdwgBitWriter::BS(std::int32_t Value) {
  // Shortest choice: 0 is code 2, 256 is code 3, 1-255 are code 1 with one byte, and everything
  // else, negatives included, is code 0 with a full RS; for example, 300 costs 2 + 16 bits.
  if (Value == 0)
    BSCode(2, 0);
  else if (Value == 256)
    BSCode(3, 0);
  else if (Value > 0 && Value < 256)
    BSCode(1, Value);
  else
    BSCode(0, Value);
}

void TdwgBitWriter::BLCode(unsigned Code, std::int32_t Value) {
  BB(Code);
  if (Code == 0) RL(Value);
  if (Code == 1) RC(static_cast<std::uint8_t>(Value));
}

void TdwgBitWriter::BL(std::int32_t Value) {
  // Unlike BS, no code is used for 256, so 256 takes the full RL of code 0.
  if (Value == 0)
    BLCode(2, 0);
  else if (Value > 0 && Value < 256)
    BLCode(1, Value);
  else
    BLCode(0, Value);
}

void TdwgBitWriter::BDCode(unsigned Code, double Value) {
  BB(Code);
  if (Code == 0) RD(Value);
}

void TdwgBitWriter::BD(double Value) {
  // Codes 1 and 2 stand for 1.0 and 0.0 with no payload. -0.0 compares equal to 0.0, so the
  // signbit test sends it to a full RD to keep its sign.
  if (Value == 1.0)
    BDCode(1, Value);
  else if (Value == 0.0 && !std::signbit(Value))
    BDCode(2, Value);
  else
    BDCode(0, Value);
}

void TdwgBitWriter::DDCode(unsigned Code, double Value) {
  BB(Code);
  const auto v = std::bit_cast<std::uint64_t>(Value);
  auto byte = [&](int i) { return static_cast<std::uint8_t>(v >> (8 * i)); };
  // The payload bytes are the low 32 bits for code 1, and bytes 4 and 5 followed by bytes 0-3 for
  // code 2; the reader takes the remaining high bytes from its default.
  switch (Code & 3) {
    case 0:
      break;
    case 1:
      for (int i = 0; i < 4; ++i) RC(byte(i));
      break;
    case 2:
      RC(byte(4));
      RC(byte(5));
      for (int i = 0; i < 4; ++i) RC(byte(i));
      break;
    default:
      RD(Value);
  }
}

void TdwgBitWriter::DD(double Value, double Default) {
  const auto v = std::bit_cast<std::uint64_t>(Value);
  const auto d = std::bit_cast<std::uint64_t>(Default);
  // Bit patterns are compared, not values. For example, Value 1.5 against Default 1.0 shares no
  // high bytes, so it becomes code 3 with a full RD.
  if (v == d)
    DDCode(0, Value);
  else if ((v >> 32) == (d >> 32))
    DDCode(1, Value);
  else if ((v >> 48) == (d >> 48))
    DDCode(2, Value);
  else
    DDCode(3, Value);
}

void TdwgBitWriter::RD2(double X, double Y) {
  RD(X);
  RD(Y);
}

void TdwgBitWriter::BD2(double X, double Y) {
  BD(X);
  BD(Y);
}

void TdwgBitWriter::BD3(double X, double Y, double Z) {
  BD(X);
  BD(Y);
  BD(Z);
}

void TdwgBitWriter::BT(double Value, bool Shortcut) {
  if (Shortcut) {
    // With Shortcut, one 1 bit stands for 0.0; otherwise a 0 bit comes first and then the BD.
    if (Value == 0.0) {
      B(1);
      return;
    }
    B(0);
  }
  BD(Value);
}

void TdwgBitWriter::BE(double X, double Y, double Z, bool Shortcut) {
  if (Shortcut) {
    // With Shortcut, the default extrusion (0, 0, 1) is the single bit 1.
    if (X == 0.0 && Y == 0.0 && Z == 1.0) {
      B(1);
      return;
    }
    B(0);
  }
  BD3(X, Y, Z);
}

void TdwgBitWriter::TV(std::string_view Text) {
  // The length is the byte count of Text, already in the drawing's code page; no terminator is
  // written.
  BS(static_cast<std::int32_t>(Text.size()));
  Bytes(Text);
}

void TdwgBitWriter::HCounter(unsigned Code, unsigned Counter, std::uint32_t Value) {
  RC(static_cast<std::uint8_t>(((Code & 0xF) << 4) | (Counter & 0xF)));
  // Counter bytes go out most significant first. Positions 4 and up are zero because Value has
  // only 32 bits. Counter 0 writes the code byte alone.
  for (unsigned i = Counter; i-- > 0;) RC(i < 4 ? static_cast<std::uint8_t>(Value >> (8 * i)) : 0);
}

void TdwgBitWriter::H(unsigned Code, std::uint32_t Value) {
  unsigned counter = 0;
  // The counter is the number of significant bytes. For example, 0x1234 gives 2, and 0 gives 0, so
  // handle 0 is the single code byte.
  for (std::uint32_t v = Value; v; v >>= 8) ++counter;
  HCounter(Code, counter, Value);
}

void TdwgBitWriter::HRef(unsigned Code, std::uint32_t Target, std::uint32_t Reference) {
  switch (Code) {
    case 6:
    case 8:
      HCounter(Code, 0, 0);
      break;
    case 0xA:
      // Codes 0xA and 0xC store the distance from Reference. For example, Target 0x25 against
      // Reference 0x20 writes H(0xA, 5). Unsigned subtraction wraps if Target lies on the other
      // side.
      H(Code, Target - Reference);
      break;
    case 0xC:
      H(Code, Reference - Target);
      break;
    default:
      H(Code, Target);
  }
}

void TdwgBitWriter::PatchRL(std::size_t At, std::uint32_t Value) {
  // The little-endian byte order of RL is restored bit by bit, each byte most significant bit
  // first, so the patch works at any bit position, aligned or not.
  for (int byte = 0; byte < 4; ++byte)
    for (int bit = 0; bit < 8; ++bit) SetBit(At + 8 * byte + bit, (Value >> (8 * byte + 7 - bit)) & 1);
}

void TdwgBitWriter::Append(const TdwgBitWriter& Other) {
  // When this writer is byte-aligned, the bytes are concatenated directly. The zero padding of
  // Other's last byte then becomes the place where later B calls write.
  if (FBits % 8 == 0) {
    FData += Other.FData;
    FBits += Other.FBits;
    return;
  }
  for (std::size_t i = 0; i < Other.FBits; ++i)
    B((static_cast<unsigned char>(Other.FData[i / 8]) >> (7 - i % 8)) & 1);
}

std::string DwgMC(std::uint32_t Value) {
  std::string out;
  // The value goes out 7 bits at a time, low group first, with 0x80 set while more follow; for
  // example, 300 gives 0xAC 0x02, and 0 gives a single 0x00.
  do {
    std::uint8_t b = Value & 0x7F;
    Value >>= 7;
    if (Value) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (Value);
  return out;
}

std::string DwgMCS(std::int32_t Value) {
  const bool negative = Value < 0;
  // The magnitude is taken in unsigned arithmetic, so INT32_MIN does not overflow. For example, -5
  // becomes the single byte 0x45, and 100 becomes 0xE4 0x00.
  std::uint32_t mag = negative ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
  std::string out;
  // 7 bits per continuation byte; the last carries 6 bits and the sign.
  while (mag >= 0x40) {
    out.push_back(static_cast<char>(0x80 | (mag & 0x7F)));
    mag >>= 7;
  }
  out.push_back(static_cast<char>(mag | (negative ? 0x40 : 0)));
  return out;
}

std::string DwgMS(std::uint32_t Size) {
  std::string out;
  do {
    // For example, 40000 becomes the word 0x9C40 (bytes 40 9C) followed by 0x0001 (bytes 01 00).
    std::uint16_t w = Size & 0x7FFF;
    Size >>= 15;
    if (Size) w |= 0x8000;
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  } while (Size);
  return out;
}

std::uint16_t DwgCrc16(std::uint16_t Seed, std::string_view Data) {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      std::uint16_t c = static_cast<std::uint16_t>(i);
      // The reflected table is built once: each byte index is shifted 8 times least significant
      // bit first, XORing 0xA001 whenever a 1 falls out.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint16_t crc = Seed;
  for (char ch : Data)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF]);
  return crc;
}

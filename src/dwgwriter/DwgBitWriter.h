#pragma once
// The DWG bit stream from the writing side: values packed most significant bit first, the short
// prefix codes chosen the way the format's own writers choose them, plus the byte-level pieces of
// the file layout (modular numbers, the record size and the CRC-16 every section carries).
//
// The plain writers (BS, BL, BD, DD, BT, BE, H) choose the shortest encoding; the ...Code variants
// force a given prefix code, so that a test can produce every encoding a reader has to accept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TdwgBitWriter {
 public:
  void B(unsigned Bit);
  void BB(unsigned Code);
  void Bits(std::uint64_t Value, unsigned Count);  // Count bits of Value, high bit first
  void RC(std::uint8_t Value);
  void RS(std::int32_t Value);
  void RL(std::int32_t Value);
  void RD(double Value);
  void Bytes(std::string_view Raw);

  void BS(std::int32_t Value);                     // shortest code
  void BSCode(unsigned Code, std::int32_t Value);  // 0 RS, 1 RC, 2 and 3 no payload
  void BL(std::int32_t Value);
  void BLCode(unsigned Code, std::int32_t Value);
  void BD(double Value);
  void BDCode(unsigned Code, double Value);  // 0 RD, 1 / 2 / 3 no payload
  // DD of Value against Default: code 0 when equal, 1 when only the low four bytes differ, 2 when
  // only bytes 0-5 differ, else 3.
  void DD(double Value, double Default);
  // DD with a forced code; Value supplies the bytes that code writes.
  void DDCode(unsigned Code, double Value);
  void RD2(double X, double Y);
  void BD2(double X, double Y);
  void BD3(double X, double Y, double Z);
  // BT and BE: R2000 (Shortcut true) writes one bit when the value is the default, else 0 and the
  // value; R13/R14 always the plain value.
  void BT(double Value, bool Shortcut = true);
  void BE(double X, double Y, double Z, bool Shortcut = true);
  void TV(std::string_view Text);
  // CMC colour: an index, written as BS up to R2000.
  void CMC(std::int32_t Index) { BS(Index); }
  // H with an explicit code and value; the counter is the fewest bytes that hold Value.
  void H(unsigned Code, std::uint32_t Value);
  // H of the given code that resolves to Target against Reference: 6 (Reference + 1),
  // 8 (Reference - 1), 0xA (Reference + value), 0xC (Reference - value), other codes absolute.
  void HRef(unsigned Code, std::uint32_t Target, std::uint32_t Reference);
  // H with an explicit counter (bytes written most significant first).
  void HCounter(unsigned Code, unsigned Counter, std::uint32_t Value);

  // Overwrites 32 bits at bit position At (an RL written earlier) with Value.
  void PatchRL(std::size_t At, std::uint32_t Value);
  // Appends the first BitCount bits of Other.
  void Append(const TdwgBitWriter& Other);

  std::size_t BitSize() const { return FBits; }
  // The bytes written so far, the last one padded with zero bits.
  const std::string& Data() const { return FData; }

 private:
  void SetBit(std::size_t At, unsigned Bit);

  std::string FData;
  std::size_t FBits = 0;
};

// Byte-aligned modular numbers: 7 bits per byte, low group first, high bit = another byte follows.
// MCS carries the sign in bit 6 of its last byte.
std::string DwgMC(std::uint32_t Value);
std::string DwgMCS(std::int32_t Value);
// The modular size in front of each object record: 15 bits per little-endian word.
std::string DwgMS(std::uint32_t Size);

// CRC-16 of the format (reflected polynomial 0xA001) over Data, continuing from Seed.
std::uint16_t DwgCrc16(std::uint16_t Seed, std::string_view Data);

#pragma once
// The DWG bit stream: values packed most significant bit first with no regard to byte
// boundaries, frequent values written as short prefix codes. One read operation per primitive;
// each takes the bit cursor (a plain integer, a count of bits from the first byte of the data)
// by reference and advances it by exactly the bits it consumed.
//
// No read ever leaves the data: a primitive that would need a bit past the end raises EdwgError
// and leaves the cursor where it was. Damaged files therefore end the load with an error instead
// of reading the bytes that follow the buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/Extrusion.h"
#include "platform/Exceptions.h"

// The error of the DWG reader.
class EdwgError : public Exception {
 public:
  using Exception::Exception;
};

// Bit cursor: bits from the first byte of the data. Byte = cursor >> 3, bit within it = cursor & 7
// (0 is the most significant bit).
using TdwgCursor = std::uint32_t;

// Format version codes.
constexpr std::uint8_t dwgR13 = 0;    // AC1012
constexpr std::uint8_t dwgR14 = 1;    // AC1014
constexpr std::uint8_t dwgR2000 = 2;  // AC1015

// A resolved handle reference: the absolute handle and the code of the reference.
struct TdwgHandleRef {
  std::uint32_t Handle = 0;
  std::uint8_t Code = 0;
};

// A read-only view of a block of bytes, read as a bit stream. Does not own the bytes.
class TdwgBits {
 public:
  TdwgBits() = default;
  // Size is the number of readable bytes. Views longer than the 32-bit cursor can address are
  // cut to the first 512 MiB.
  TdwgBits(const std::uint8_t* Data, std::size_t Size);
  explicit TdwgBits(const std::string& Data)
      : TdwgBits(reinterpret_cast<const std::uint8_t*>(Data.data()), Data.size()) {}
  explicit TdwgBits(std::string&&) = delete;  // the view would outlive its bytes

  const std::uint8_t* Data() const { return FData; }
  std::size_t Size() const { return FSize; }
  // Number of readable bits.
  std::uint64_t BitSize() const { return std::uint64_t{FSize} * 8; }
  // Bits left after Pos (0 when Pos is at or past the end).
  std::uint64_t BitsLeft(TdwgCursor Pos) const { return Pos < BitSize() ? BitSize() - Pos : 0; }
  // Raises EdwgError unless Bits bits can be read at Pos.
  void Need(TdwgCursor Pos, std::uint64_t Bits) const {
    if (std::uint64_t{Pos} + Bits > BitSize()) Overrun(Pos, Bits);
  }
  // Advances Pos by Bits (skipping data); the same bounds rule as a read.
  void Skip(TdwgCursor& Pos, std::uint64_t Bits) const {
    Need(Pos, Bits);
    Pos += static_cast<TdwgCursor>(Bits);
  }

  // B: one bit, 0 or 1.
  std::uint8_t ReadB(TdwgCursor& Pos) const;
  // BB: two bits, the first read is the high one.
  std::uint8_t ReadBB(TdwgCursor& Pos) const;
  // RC: one raw byte at any bit position.
  std::uint8_t ReadRC(TdwgCursor& Pos) const;
  // RS: two raw bytes, little-endian, sign-extended.
  std::int32_t ReadRS(TdwgCursor& Pos) const;
  // RL: four raw bytes, little-endian.
  std::int32_t ReadRL(TdwgCursor& Pos) const;
  // RD: eight raw bytes, a little-endian IEEE double.
  double ReadRD(TdwgCursor& Pos) const;
  // BS: 00 RS, 01 RC (unsigned), 10 zero, 11 256.
  std::int32_t ReadBS(TdwgCursor& Pos) const;
  // BL: 00 RL, 01 RC, 10 and 11 zero.
  std::int32_t ReadBL(TdwgCursor& Pos) const;
  // BD: 00 RD, 01 1.0, 10 and 11 0.0.
  double ReadBD(TdwgCursor& Pos) const;
  // DD: 00 the default; 01 four bytes replace bytes 0-3 of the default's image; 10 six bytes,
  // the first two replace bytes 4-5 and the next four bytes 0-3; 11 a full RD.
  double ReadDD(TdwgCursor& Pos, double Default) const;
  // 2RD, 2BD (Z = 0), 3BD; each coordinate narrowed to 32 bits.
  TPoint3F Read2RD(TdwgCursor& Pos) const;
  TPoint3F Read2BD(TdwgCursor& Pos) const;
  TPoint3F Read3BD(TdwgCursor& Pos) const;
  // BT thickness: R2000 one bit, 1 = 0.0, else a BD; R13/R14 a BD.
  double ReadBT(TdwgCursor& Pos, std::uint8_t Version) const;
  // BE extrusion: R2000 one bit, 1 = (0, 0, 1), else a 3BD; R13/R14 a 3BD.
  TPoint3F ReadBE(TdwgCursor& Pos, std::uint8_t Version) const;
  // TV: BS length, then that many raw bytes, copied as they stand.
  std::string ReadTV(TdwgCursor& Pos) const;
  // H: code in the high nibble, counter in the low, counter bytes most significant first;
  // resolved against Reference (the handle of the object being decoded, 0 for none).
  TdwgHandleRef ReadH(TdwgCursor& Pos, std::uint32_t Reference) const;
  // N raw bytes at the bit cursor into Dest (N may be 0).
  void ReadBytes(TdwgCursor& Pos, void* Dest, std::size_t N) const;

  // Byte-aligned modular numbers; BytePos is a byte index into the data.
  std::uint32_t ReadMC(std::size_t& BytePos) const;  // unsigned
  std::int32_t ReadMCS(std::size_t& BytePos) const;  // signed

 private:
  [[noreturn]] void Overrun(TdwgCursor Pos, std::uint64_t Bits) const;
  // The byte at the bit cursor, unchecked.
  std::uint8_t RawByte(TdwgCursor Pos) const;
  // The 64 bits from the bit cursor on, the first one highest; the caller has checked that they
  // are there.
  std::uint64_t Window64(TdwgCursor Pos) const;

  const std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
};

// Resolves a handle value against the reference handle by its code: 6 is r + 1, 8 is r - 1,
// 0xA is r + v, 0xC is r - v, every other code the value itself.
std::uint32_t ResolveHandleCode(std::uint8_t Code, std::uint32_t Value, std::uint32_t Reference);

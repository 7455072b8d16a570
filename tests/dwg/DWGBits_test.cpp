// The bit stream primitives: exact layouts on hand-made bytes, a round trip through our writer,
// and the end of the data.
#include "dwg/DWGBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DwgWriter.h"

namespace {

std::string Bytes(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s.push_back(static_cast<char>(b));
  return s;
}

// Bits given as a '0'/'1' string, packed most significant first and padded with zeros.
std::string BitString(const std::string& Bits) {
  dwgtest::BitWriter w;
  for (char c : Bits)
    if (c == '0' || c == '1') w.B(c == '1');
  return w.Data();
}

TEST(DwgBits, RawByteAtAnOddBitPositionSpansTwoBytes) {
  const std::string data = Bytes({0b10110101, 0b01101100, 0x00});
  const TdwgBits bits(data);
  TdwgCursor pos = 3;
  // bits 3..7 of byte 0 (10101) then bits 0..2 of byte 1 (011)
  EXPECT_EQ(bits.ReadRC(pos), 0b10101011);
  EXPECT_EQ(pos, 11u);
}

// One primitive on a bit pattern: the value and the bits it consumed.
struct ScalarCase {
  const char* Name;
  std::string Bits;
  std::function<double(const TdwgBits&, TdwgCursor&)> Read;
  double Value;
  TdwgCursor Consumed;
};

TEST(DwgBits, PrefixCodesAndPayloads) {
  auto bs = [](const TdwgBits& b, TdwgCursor& p) { return double(b.ReadBS(p)); };
  auto bl = [](const TdwgBits& b, TdwgCursor& p) { return double(b.ReadBL(p)); };
  auto bd = [](const TdwgBits& b, TdwgCursor& p) { return b.ReadBD(p); };
  auto rs = [](const TdwgBits& b, TdwgCursor& p) { return double(b.ReadRS(p)); };
  auto bb = [](const TdwgBits& b, TdwgCursor& p) { return double(b.ReadBB(p)); };
  const std::vector<ScalarCase> cases = {
      {"BB high bit first", "10", bb, 2, 2},
      {"BS 11 is 256 without payload", "11", bs, 256, 2},
      {"BS 10 is 0", "10", bs, 0, 2},
      {"BS 00 RS FF FF is -1", "00 11111111 11111111", bs, -1, 18},
      {"BS 00 RS little-endian", "00 00110100 00010010", bs, 0x1234, 18},
      {"BS 01 RC FF is 255", "01 11111111", bs, 255, 10},
      {"BL 11 is 0 without payload", "11", bl, 0, 2},
      {"BL 10 is 0", "10", bl, 0, 2},
      {"BL 01 RC", "01 10000000", bl, 128, 10},
      {"BL 00 RL", "00 00000001 00000000 00000001 00000000", bl, 65537, 34},
      {"BD 01 is 1.0", "01", bd, 1.0, 2},
      {"BD 10 is 0.0", "10", bd, 0.0, 2},
      {"BD 11 is 0.0", "11", bd, 0.0, 2},
      {"RS sign-extends", "00000000 10000000", rs, -32768, 16},
  };
  for (const ScalarCase& c : cases) {
    const std::string data = BitString(c.Bits);
    const TdwgBits bits(data);
    TdwgCursor pos = 0;
    EXPECT_EQ(c.Read(bits, pos), c.Value) << c.Name;
    EXPECT_EQ(pos, c.Consumed) << c.Name;
  }
}

TEST(DwgBits, DefaultDoubleReplacesBytesOfTheDefault) {
  {  // 00: the default unchanged after 2 bits
    const std::string data = BitString("00");
    TdwgCursor pos = 0;
    EXPECT_EQ(TdwgBits(data).ReadDD(pos, 1.0), 1.0);
    EXPECT_EQ(pos, 2u);
  }
  {  // 01 and 01 00 00 00: image 01 00 00 00 00 00 F0 3F
    const std::string data = BitString("01 00000001 00000000 00000000 00000000");
    TdwgCursor pos = 0;
    const double v = TdwgBits(data).ReadDD(pos, 1.0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0x3FF0000000000001ull);
    EXPECT_EQ(v, 1.0000000000000002);
    EXPECT_EQ(pos, 34u);
  }
  {  // 10: two bytes replace image bytes 4-5, the next four bytes 0-3; bytes 6-7 stay
    dwgtest::BitWriter w;
    w.DDCode(2, std::bit_cast<double>(0x4000123456789ABCull));
    TdwgCursor pos = 0;
    const double v = TdwgBits(w.Data()).ReadDD(pos, 1.5);  // 1.5 is 3FF8000000000000
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0x3FF8123456789ABCull);
    EXPECT_EQ(pos, 50u);
  }
  {  // 11: a full RD
    dwgtest::BitWriter w;
    w.DDCode(3, -7.25);
    TdwgCursor pos = 0;
    EXPECT_EQ(TdwgBits(w.Data()).ReadDD(pos, 1.0), -7.25);
    EXPECT_EQ(pos, 66u);
  }
}

TEST(DwgBits, ThicknessAndExtrusionShortcutsOnlyInR2000) {
  const std::string data = BitString("1 0");
  {
    TdwgCursor pos = 0;
    EXPECT_EQ(TdwgBits(data).ReadBT(pos, dwgR2000), 0.0);
    EXPECT_EQ(pos, 1u);
  }
  {  // R13 reads the same bits as a BD: code 10 is 0.0 after 2 bits
    TdwgCursor pos = 0;
    EXPECT_EQ(TdwgBits(data).ReadBT(pos, dwgR13), 0.0);
    EXPECT_EQ(pos, 2u);
  }
  {
    TdwgCursor pos = 0;
    EXPECT_EQ(TdwgBits(data).ReadBE(pos, dwgR2000), (TPoint3F{0, 0, 1}));
    EXPECT_EQ(pos, 1u);
  }
  {  // R2000 with bit 0: a BD follows
    const std::string d2 = BitString("0 01");
    TdwgCursor pos = 0;
    EXPECT_EQ(TdwgBits(d2).ReadBT(pos, dwgR2000), 1.0);
    EXPECT_EQ(pos, 3u);
  }
  {  // R14 extrusion is a plain 3BD: 10 10 01 = (0, 0, 1) after 6 bits
    const std::string d3 = BitString("10 10 01");
    TdwgCursor pos = 0;
    EXPECT_EQ(TdwgBits(d3).ReadBE(pos, dwgR14), (TPoint3F{0, 0, 1}));
    EXPECT_EQ(pos, 6u);
  }
}

TEST(DwgBits, TextOfLengthZeroConsumesOnlyItsLength) {
  const std::string data = BitString("10 1");
  TdwgCursor pos = 0;
  EXPECT_EQ(TdwgBits(data).ReadTV(pos), "");
  EXPECT_EQ(pos, 2u);
}

TEST(DwgBits, HandleReferencesResolveByCode) {
  struct Case {
    std::string Data;
    std::uint32_t Reference;
    std::uint32_t Handle;
    std::uint8_t Code;
  };
  const Case cases[] = {
      {Bytes({0x60}), 0x2A, 0x2B, 6},                    // r + 1
      {Bytes({0x80}), 0x2A, 0x29, 8},                    // r - 1
      {Bytes({0xA1, 0x05}), 0x40, 0x45, 0xA},            // r + v
      {Bytes({0xC1, 0x05}), 0x40, 0x3B, 0xC},            // r - v
      {Bytes({0x51, 0x2F}), 0x40, 0x2F, 5},              // absolute
      {Bytes({0x51, 0x2F}), 0, 0x2F, 5},                 // whatever the reference
      {Bytes({0x32, 0x01, 0x02}), 9, 0x102, 3},          // most significant first
      {Bytes({0x30}), 9, 0, 3},                          // counter 0: value 0
      {Bytes({0x45, 1, 2, 3, 4, 5}), 0, 0x02030405, 4},  // only the last four bytes count
  };
  for (const Case& c : cases) {
    TdwgCursor pos = 0;
    const TdwgHandleRef ref = TdwgBits(c.Data).ReadH(pos, c.Reference);
    EXPECT_EQ(ref.Handle, c.Handle) << std::hex << int(c.Data[0]);
    EXPECT_EQ(ref.Code, c.Code);
    EXPECT_EQ(pos, c.Data.size() * 8);
  }
}

TEST(DwgBits, ModularNumbers) {
  struct Case {
    std::string Data;
    bool Signed;
    std::int64_t Value;
  };
  const Case cases[] = {
      {Bytes({0x81, 0x01}), false, 129},
      {Bytes({0x05}), true, 5},
      {Bytes({0x41}), true, -1},
      {Bytes({0x81, 0x41}), true, -129},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), false, 0xFFFFFFFF},
      // groups beyond bit 31 are consumed without contributing
      {Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), false, 0},
  };
  for (const Case& c : cases) {
    const TdwgBits bits(c.Data);
    std::size_t p = 0;
    const std::int64_t v = c.Signed ? std::int64_t{bits.ReadMCS(p)} : std::int64_t{bits.ReadMC(p)};
    EXPECT_EQ(v, c.Value);
    EXPECT_EQ(p, c.Data.size());
  }
}

// Every primitive written by our writer at an odd bit offset reads back the same.
TEST(DwgBits, RoundTripThroughTheWriterAtAnOddOffset) {
  dwgtest::BitWriter w;
  w.Bits(0b101, 3);
  w.BS(-300);
  w.BS(17);
  w.BL(-70000);
  w.BD(3.25);
  w.DD(3.5, 3.25);
  w.RD2(1.5, -2.5);
  w.BD3(0.0, 1.0, 1e10);
  w.BT(2.0, dwgR2000);
  w.BE(0.0, 0.6, 0.8, dwgR2000);
  w.TV("layer \xC0\xC1");
  w.H(0xC, 3);
  w.RL(-5);
  const TdwgBits b(w.Data());
  TdwgCursor pos = 3;
  EXPECT_EQ(b.ReadBS(pos), -300);
  EXPECT_EQ(b.ReadBS(pos), 17);
  EXPECT_EQ(b.ReadBL(pos), -70000);
  EXPECT_EQ(b.ReadBD(pos), 3.25);
  EXPECT_EQ(b.ReadDD(pos, 3.25), 3.5);
  EXPECT_EQ(b.Read2RD(pos), (TPoint3F{1.5f, -2.5f, 0}));
  EXPECT_EQ(b.Read3BD(pos), (TPoint3F{0, 1, 1e10f}));
  EXPECT_EQ(b.ReadBT(pos, dwgR2000), 2.0);
  EXPECT_EQ(b.ReadBE(pos, dwgR2000), (TPoint3F{0, 0.6f, 0.8f}));
  EXPECT_EQ(b.ReadTV(pos), "layer \xC0\xC1");
  EXPECT_EQ(b.ReadH(pos, 10).Handle, 7u);
  EXPECT_EQ(b.ReadRL(pos), -5);
  EXPECT_EQ(pos, w.BitSize());
}

// The end of the data: every primitive raises EdwgError and leaves the cursor where it was.
TEST(DwgBits, NoReadLeavesTheData) {
  struct Case {
    const char* Name;
    std::string Data;
    TdwgCursor Start;
    std::function<void(const TdwgBits&, TdwgCursor&)> Read;
  };
  const std::vector<Case> cases = {
      {"B at the end", Bytes({0xFF}), 8, [](auto& b, auto& p) { b.ReadB(p); }},
      {"RC one bit short", Bytes({0xFF}), 1, [](auto& b, auto& p) { b.ReadRC(p); }},
      {"RD short", Bytes({0, 0, 0, 0, 0, 0, 0}), 0, [](auto& b, auto& p) { b.ReadRD(p); }},
      {"BS payload missing", BitString("00 1111"), 0, [](auto& b, auto& p) { b.ReadBS(p); }},
      {"BD payload missing", BitString("00 1111"), 0, [](auto& b, auto& p) { b.ReadBD(p); }},
      {"DD payload missing", BitString("10 1111"), 0, [](auto& b, auto& p) { b.ReadDD(p, 1.0); }},
      {"TV longer than the data", BitString("01 11111111 0101"), 0, [](auto& b, auto& p) { b.ReadTV(p); }},
      {"H counter past the end", Bytes({0x54, 1, 2}), 0, [](auto& b, auto& p) { b.ReadH(p, 0); }},
      {"3BD cut in the last coordinate", BitString("10 10 00 0000"), 0,
       [](auto& b, auto& p) { b.Read3BD(p); }},
      {"cursor far past the end", Bytes({1, 2}), 0xFFFFFFF0u, [](auto& b, auto& p) { b.ReadRL(p); }},
  };
  for (const Case& c : cases) {
    const TdwgBits bits(c.Data);
    TdwgCursor pos = c.Start;
    EXPECT_THROW(c.Read(bits, pos), EdwgError) << c.Name;
    EXPECT_EQ(pos, c.Start) << c.Name;
  }
  // The last byte itself is readable, at a byte boundary or not.
  const std::string last = Bytes({0x12, 0xAB});
  TdwgCursor at = 8;
  EXPECT_EQ(TdwgBits(last).ReadRC(at), 0xAB);
  at = 4;
  EXPECT_EQ(TdwgBits(last).ReadRC(at), 0x2A);
  // Modular numbers whose last byte is missing.
  const std::string mc = Bytes({0x81, 0x82});
  std::size_t p = 0;
  EXPECT_THROW(TdwgBits(mc).ReadMC(p), EdwgError);
  EXPECT_THROW(TdwgBits(mc).ReadMCS(p), EdwgError);
  EXPECT_EQ(p, 0u);
}

}  // namespace

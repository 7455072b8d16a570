// The structural check of an R2000 file: header CRC and sentinels, framed sections, object map pieces,
// object records, handles and HANDSEED, each fault one line.
#include "DwgCheck.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "dwg/DWGBits.h"

namespace {

// Checks an AC1015 byte image for structural faults and returns one text line per fault, or an
// empty list. Crc is the bitwise CRC-16 update with polynomial 0xA001. It is seeded with 0 for the
// file header and 0xC0C1 elsewhere. LE reads little-endian fields. CheckDwg validates the file
// header and locators first and stops there if they fail, because later offsets come from them. It
// then walks the header and class sections, the object map with its records, and the second
// header.
std::uint16_t Crc(std::uint16_t Seed, const std::string& S, std::size_t From, std::size_t To) {
  std::uint16_t crc = Seed;
  for (std::size_t i = From; i < To; ++i) {
    crc ^= static_cast<unsigned char>(S[i]);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::uint32_t LE(const std::string& S, std::size_t At, int Bytes) {
  std::uint32_t v = 0;
  // Bytes go from the highest address down: bytes 34 12 at At give 0x1234.
  for (int i = Bytes; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(S[At + i]);
  return v;
}

const char FileEnd[] = "\x95\xA0\x4E\x28\x99\x82\x1A\xE5\x5E\x41\xE0\x5F\x9D\x3A\x4D\x00";
const char HeaderBegin[] = "\xCF\x7B\x1F\x23\xFD\xDE\x38\xA9\x5F\x7C\x68\xB8\x4E\x6D\x33\x5F";
const char HeaderEnd[] = "\x30\x84\xE0\xDC\x02\x21\xC7\x56\xA0\x83\x97\x47\xB1\x92\xCC\xA0";
const char ClassBegin[] = "\x8D\xA1\xC4\xB8\xC4\xA9\xF8\xC5\xC0\xDC\xF4\x5F\xE7\xCF\xB6\x8A";
const char ClassEnd[] = "\x72\x5E\x3B\x47\x3B\x56\x07\x3A\x3F\x23\x0B\xA0\x18\x30\x49\x75";
const char SecondBegin[] = "\xD4\x7B\x21\xCE\x28\x93\x9F\xBF\x53\x24\x40\x09\x12\x3C\xAA\x01";

}  // namespace

std::vector<std::string> CheckDwg(const std::string& F) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string& What) { faults.push_back(What); };
  // The locator count sits at 0x15, and each 9-byte locator (RC number, RL offset, RL size) starts
  // at 0x19.
  if (F.size() < 0x19 || F.compare(0, 6, "AC1015") != 0) return {"not an AC1015 file"};
  const std::uint32_t count = LE(F, 0x15, 4);
  // The header must also hold the 2-byte CRC and the 16-byte end sentinel after the locators. With
  // 3 locators, the CRC is at 0x34.
  if (count < 3 || count > 6 || 0x19 + 9 * count + 18 > F.size()) return {"locator count out of range"};
  const std::size_t crcAt = 0x19 + 9 * count;
  static const std::uint16_t masks[] = {0xA598, 0x8101, 0x3CC4, 0x8461};
  // The stored CRC is the computed one XORed with a mask chosen by the locator count.
  if ((Crc(0, F, 0, crcAt) ^ masks[count - 3]) != LE(F, crcAt, 2)) fault("file header CRC");
  if (std::memcmp(F.data() + crcAt + 2, FileEnd, 16) != 0) fault("file header end sentinel");

  std::uint32_t offset[3] = {}, size[3] = {};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 0x19 + 9 * i;
    const auto number = static_cast<unsigned char>(F[at]);
    // Only locators 0 to 2 (header, classes, object map) are kept; extra ones are only
    // bounds-checked.
    if (number < 3) {
      offset[number] = LE(F, at + 1, 4);
      size[number] = LE(F, at + 5, 4);
    }
    if (LE(F, at + 1, 4) + std::uint64_t{LE(F, at + 5, 4)} > F.size()) fault("locator outside the file");
  }
  if (!faults.empty()) return faults;

  // The framed sections: sentinel, RL size, data, CRC over size and data, end sentinel.
  auto framed = [&](int Section, const char* Begin, const char* End, const char* Name) {
    const std::size_t o = offset[Section];
    // A framed section is at least 38 bytes: two 16-byte sentinels, RL size and CRC. Its data size
    // must therefore equal the locator size minus 38.
    if (size[Section] < 38 || std::memcmp(F.data() + o, Begin, 16) != 0)
      return fault(std::string(Name) + " sentinel");
    const std::uint32_t data = LE(F, o + 16, 4);
    if (data + 38 != size[Section]) return fault(std::string(Name) + " size");
    if (Crc(0xC0C1, F, o + 16, o + 20 + data) != LE(F, o + 20 + data, 2)) fault(std::string(Name) + " CRC");
    if (std::memcmp(F.data() + o + 22 + data, End, 16) != 0) fault(std::string(Name) + " end sentinel");
  };
  framed(0, HeaderBegin, HeaderEnd, "header section");
  framed(1, ClassBegin, ClassEnd, "class section");

  // The object map.
  const TdwgBits all(F);
  std::set<std::uint32_t> handles;
  std::uint32_t previous = 0;
  std::size_t p = offset[2];
  const std::size_t mapEnd = offset[2] + size[2];
  for (;;) {
    if (p + 4 > mapEnd) {
      fault("object map runs past its section");
      break;
    }
    // Piece sizes are big-endian and count the two size bytes themselves. A piece of size 2 has no
    // entries and ends the map.
    const std::size_t s = (static_cast<std::size_t>(static_cast<unsigned char>(F[p])) << 8) |
                          static_cast<unsigned char>(F[p + 1]);
    if (s > 2032) fault("object map piece of " + std::to_string(s) + " bytes");
    if (p + s + 2 > mapEnd) {
      fault("object map piece runs past its section");
      break;
    }
    const std::uint16_t stored = static_cast<std::uint16_t>((static_cast<unsigned char>(F[p + s]) << 8) |
                                                            static_cast<unsigned char>(F[p + s + 1]));
    if (Crc(0xC0C1, F, p, p + s) != stored) fault("object map piece CRC");
    if (s == 2) break;
    std::size_t q = p + 2;
    std::uint32_t handle = 0;
    std::int64_t at = 0;
    while (q < p + s) {
      // Handles and offsets are deltas from the previous entry in the piece, both restarting from
      // 0 in each piece.
      handle += all.ReadMC(q);
      at += all.ReadMCS(q);
      if (handle <= previous) fault("handle " + std::to_string(handle) + " out of order or twice in the map");
      previous = handle;
      // A repeated handle is reported once as out of order, and its record is not checked again.
      if (!handles.insert(handle).second) continue;
      // The record: modular size, then type, bit size, own handle; the CRC follows the data.
      if (at <= 0 || static_cast<std::size_t>(at) + 4 > offset[2]) {
        fault("object " + std::to_string(handle) + " outside the object data");
        continue;
      }
      std::size_t r = static_cast<std::size_t>(at);
      std::uint32_t length = 0;
      // The size is 15-bit little-endian words whose high bit marks continuation, read for at most
      // three words. For example, 0x8005 then 0x0001 gives 5 | 1 << 15 = 32773.
      for (unsigned shift = 0;; shift += 15) {
        const std::uint32_t word = LE(F, r, 2);
        r += 2;
        length |= (word & 0x7FFF) << shift;
        if (!(word & 0x8000) || shift > 15) break;
      }
      if (r + length + 2 > offset[2]) {
        fault("object " + std::to_string(handle) + " runs past the object data");
        continue;
      }
      // The record CRC covers its size words and data, and is stored after the data.
      if (Crc(0xC0C1, F, static_cast<std::size_t>(at), r + length) != LE(F, r + length, 2))
        fault("object " + std::to_string(handle) + " CRC");
      const TdwgBits record(reinterpret_cast<const std::uint8_t*>(F.data()) + r, length);
      try {
        TdwgCursor c = 0;
        record.ReadBS(c);
        // The R2000 record head is BS type, RL bit size and H own handle with code 0.
        const auto bits = static_cast<std::uint32_t>(record.ReadRL(c));
        if (bits > length * 8u) fault("object " + std::to_string(handle) + " bit size beyond its record");
        const TdwgHandleRef own = record.ReadH(c, 0);
        if (own.Handle != handle)
          fault("object " + std::to_string(handle) + " calls itself " + std::to_string(own.Handle));
      } catch (const EdwgError&) {
        fault("object " + std::to_string(handle) + " too short");
      }
    }
    p += s + 2;
  }
  if (handles.empty()) fault("no objects");

  // The second header, after the map: its CRC, and the HANDSEED it repeats.
  const std::size_t second = F.find(std::string(SecondBegin, 16), mapEnd);
  if (second == std::string::npos) {
    fault("no second header");
  } else {
    const TdwgBits bits(reinterpret_cast<const std::uint8_t*>(F.data()) + second + 16,
                        F.size() - second - 16);
    try {
      TdwgCursor c = 0;
      bits.ReadRL(c);
      bits.ReadBL(c);
      // The leading fields are skipped, so only their lengths matter. They are followed by the
      // section list (RC, BL, BL each), then the handle records.
      bits.Skip(c, 8 * 13);
      bits.ReadBS(c);
      bits.ReadRS(c);
      const std::int32_t sections = bits.ReadBS(c);
      for (std::int32_t i = 0; i < sections; ++i) {
        bits.ReadRC(c);
        bits.ReadBL(c);
        bits.ReadBL(c);
      }
      const std::int32_t n = bits.ReadBS(c);
      std::uint32_t seed = 0;
      for (std::int32_t i = 0; i < n; ++i) {
        const unsigned length = bits.ReadRC(c);
        const unsigned number = bits.ReadRC(c);
        std::uint32_t value = 0;
        // Handle values are big-endian with RC length, and record number 0 is HANDSEED.
        for (unsigned k = 0; k < length; ++k) value = (value << 8) | bits.ReadRC(c);
        if (number == 0) seed = value;
      }
      // The CRC follows the bits rounded up to a byte, so a 130-bit cursor ends 17 bytes after the
      // sentinel.
      const std::size_t end = second + 16 + (c + 7) / 8;
      if (end + 2 > F.size() || Crc(0xC0C1, F, second + 16, end) != LE(F, end, 2)) fault("second header CRC");
      // HANDSEED must exceed the largest handle in the map, read from the end of the ordered set.
      if (!handles.empty() && seed <= *handles.rbegin()) fault("HANDSEED not beyond the last handle");
    } catch (const EdwgError&) {
      fault("second header too short");
    }
  }
  return faults;
}

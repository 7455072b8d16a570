// Rounded 32-bit muldiv, code page and UTF-8/UTF-16 conversions with tables built once from the C
// library, font character sets to code pages, the event loop pump, and temporary files.
#include "platform/SysUtils.h"

#include <iconv.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/Exceptions.h"
#include "platform/Graphics.h"

// The product of two 32-bit values always fits in 64 bits. Division truncates toward zero, so r
// has the sign of p, and the next step moves q one unit away from zero when the remainder is at
// least half. Examples: MulDiv(5, 3, 2) gives p=15, q=7, r=1; 2·1 >= 2, so the result is 8.
// MulDiv(-5, 3, 2) gives q=-7, r=-1; the signs differ, so the result is -8.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  long long q = p / c;
  const long long r = p % c;
  // Halves go away from zero: |r| / |c| >= 1/2.
  if (2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<long long>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  // The range is checked after rounding, so MulDiv(INT_MAX, 2, 1) returns -1. A true result of -1
  // looks the same as a failure.
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(q);
}

namespace {

// Marks both a byte that a code page leaves undefined and a malformed UTF-8 sequence.
constexpr char32_t kReplacement = 0xFFFD;

// Byte → code point of one single-byte code page, taken from the C library's converters once.
struct CodePageTable {
  // ToUnicode is indexed by the raw byte. FromUnicode is the reverse map and leaves out bytes that
  // decoded to U+FFFD, so the replacement character never maps back to a byte.
  std::array<char32_t, 256> ToUnicode{};
  std::unordered_map<char32_t, unsigned char> FromUnicode;
};

// This list of supported single-byte pages is also the check used by Table and
// IsSingleByteCodePage. 65001 is absent, so callers handle it before asking for a table.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 1251:
      return "CP1251";
    case 866:
      return "CP866";
    case 1252:
      return "CP1252";
    case 874:
      return "CP874";
    case 1250:
      return "CP1250";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 852:
      return "CP852";
    case 855:
      return "CP855";
    case 857:
      return "CP857";
    case 860:
      return "CP860";
    case 861:
      return "CP861";
    case 862:
      return "CP862";
    case 863:
      return "CP863";
    case 864:
      return "CP864";
    case 865:
      return "CP865";
    case 869:
      return "CP869";
    default:
      return nullptr;
  }
}

CodePageTable BuildTable(int codePage) {
  const char* name = IconvName(codePage);
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw EConvertError("Code page " + std::to_string(codePage) + " is not available");
  CodePageTable t;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    // A call with null buffers resets the converter to its initial state, so nothing carries over
    // from the previous byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    char32_t cp = kReplacement;
    // A code point is taken only when the call succeeded and produced exactly one 4-byte unit; any
    // other outcome leaves U+FFFD.
    if (rc != static_cast<std::size_t>(-1) && sizeof out - outLeft == 4)
      cp = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    t.ToUnicode[b] = cp;
    // emplace does not overwrite. If two bytes decode to the same code point, the lower byte wins,
    // because the loop runs upward.
    if (cp != kReplacement) t.FromUnicode.emplace(cp, static_cast<unsigned char>(b));
  }
  iconv_close(cd);
  return t;
}

// Tables are built lazily, one per page, under the mutex. References to unordered_map elements
// survive later insertions, so the returned reference stays usable after the lock is released. If
// BuildTable throws, nothing is inserted and a later call tries again.
const CodePageTable& Table(int codePage) {
  if (!IconvName(codePage)) throw EConvertError("Unsupported code page " + std::to_string(codePage));
  static std::mutex lock;
  static std::unordered_map<int, CodePageTable> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables.find(codePage);
  if (it == tables.end()) it = tables.emplace(codePage, BuildTable(codePage)).first;
  return it->second;
}

// Decodes one UTF-8 sequence at i; malformed input gives U+FFFD and consumes one byte.
char32_t NextUtf8(std::string_view s, std::size_t& i) {
  // Requires i < s.size(); the caller's loop condition guarantees this.
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t c = 0;
  // The lead byte's high bits give the sequence length: 110xxxxx is 2 bytes, 1110xxxx is 3,
  // 11110xxx is 4. A stray continuation byte or a byte from 0xF8 up is rejected.
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of the input consumes only its lead byte.
  if (i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return kReplacement;
  }
  // Each following byte must be 10xxxxxx. On failure only the lead byte is consumed, so the next
  // byte is decoded again from scratch.
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, code points past U+10FFFF and surrogates. For example, C0 80 decodes
  // to 0, which is below the 2-byte minimum of 0x80, so it becomes U+FFFD.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<std::size_t>(len);
  return c;
}

}  // namespace

// Nothing is validated; the caller keeps c <= 0x10FFFF. Example: U+00B0 gives 0xC0|2 = C2, then
// 0x80|0x30 = B0.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
  std::string out;
  // The UTF-8 input is still passed through NextUtf8, so the output is always well-formed.
  if (codePage == 65001) {
    // Already UTF-8: only malformed sequences are replaced.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) AppendUtf8(out, NextUtf8(bytes, i));
    return out;
  }
  const CodePageTable& t = Table(codePage);
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) AppendUtf8(out, t.ToUnicode[static_cast<unsigned char>(ch)]);
  return out;
}

bool IsSingleByteCodePage(int codePage) {
  return IconvName(codePage) != nullptr;
}

std::string LenientUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // The check i == at + 1 separates a rejected byte from a real U+FFFD in the input, which takes
    // three bytes (EF BF BD) and is kept. Example: a lone 0xB0 becomes U+00B0, written as C2 B0.
    const std::size_t at = i;
    const char32_t c = NextUtf8(bytes, i);
    // A byte that starts no valid sequence stands for itself, as in Latin-1 (a degree sign put in
    // as one byte).
    AppendUtf8(out, c == kReplacement && i == at + 1 ? static_cast<unsigned char>(bytes[at]) : c);
  }
  return out;
}

// The intermediate UTF-8 is built only by AppendUtf8 from decoded values, so decoding it again
// never yields a new replacement. Example: U+1F600 minus 0x10000 is 0xF600, which gives D83D and
// DE00.
std::u16string CodePageToUtf16(std::string_view bytes, int codePage) {
  const std::string utf8 = CodePageToUtf8(bytes, codePage);
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextUtf8(utf8, i);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Malformed input decodes to U+FFFD, which FromUnicode never contains, so it becomes '?'.
std::string Utf8ToCodePage(std::string_view utf8, int codePage) {
  std::string out;
  if (codePage == 65001) return CodePageToUtf8(utf8, 65001);
  const CodePageTable& t = Table(codePage);
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextUtf8(utf8, i);
    const auto it = t.FromUnicode.find(c);
    out += it == t.FromUnicode.end() ? '?' : static_cast<char>(it->second);
  }
  return out;
}

// 0 is not a code page here; it is the marker that TextToUtf8 checks to send the bytes to
// SymbolToUtf8.
int CharsetCodePage(std::uint8_t charset) {
  switch (charset) {
    case OEM_CHARSET:
      return 866;
    case ANSI_CHARSET:
      return 1252;
    case SYMBOL_CHARSET:
      return 0;
    default:
      return 1251;
  }
}

// Letters are looked up by their offset from 'A' or 'a', then the sparse map is tried. Any other
// byte becomes the code point of equal value.
std::string SymbolToUtf8(std::string_view bytes) {
  // The symbol font's letters are Greek; its upper half holds mathematical signs. Bytes without a
  // counterpart here show as themselves (Latin-1).
  static constexpr char32_t kGreekUpper[26] = {0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399,
                                               0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1,
                                               0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
  static constexpr char32_t kGreekLower[26] = {0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9,
                                               0x3D5, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1,
                                               0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
  static const std::unordered_map<unsigned char, char32_t> kUpper = {
      {0xA5, 0x221E}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB2, 0x2033}, {0xB3, 0x2265}, {0xB4, 0x00D7},
      {0xB5, 0x221D}, {0xB6, 0x2202}, {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260}, {0xBA, 0x2261},
      {0xBB, 0x2248}, {0xA3, 0x2264}, {0xC6, 0x2205}, {0xC7, 0x2229}, {0xC8, 0x222A}, {0xD0, 0x2220},
      {0xD6, 0x221A}, {0xE5, 0x2211}, {0xF2, 0x222B}, {0xA2, 0x2032}, {0xAE, 0x2192}, {0xAC, 0x2190}};
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    char32_t c = b;
    if (b >= 'A' && b <= 'Z')
      c = kGreekUpper[b - 'A'];
    else if (b >= 'a' && b <= 'z')
      c = kGreekLower[b - 'a'];
    else if (const auto it = kUpper.find(b); it != kUpper.end())
      c = it->second;
    AppendUtf8(out, c);
  }
  return out;
}

std::string TextToUtf8(std::string_view bytes, std::uint8_t charset) {
  const int codePage = CharsetCodePage(charset);
  if (codePage == 0) return SymbolToUtf8(bytes);
  return CodePageToUtf8(bytes, codePage);
}

// A default-constructed time point means the pump has never run, so the first call always pumps.
// last changes only when events are handled, so calls every 10 ms still pump once per interval.
void ProcessMessages() {
  // Loads report progress for every record; a window needs a repaint now and then, not thousands
  // of trips through its event loop.
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last{};
  if (!QCoreApplication::instance()) return;
  const Clock::time_point now = Clock::now();
  if (last != Clock::time_point{} && now - last < std::chrono::milliseconds(ProcessMessagesInterval)) return;
  last = now;
  QCoreApplication::processEvents();
}

// An empty TMPDIR counts as unset. Trailing slashes are removed, but a lone "/" is kept:
// "/var/tmp//" becomes "/var/tmp".
std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkstemps replaces the six X's in front of the suffix and creates the file exclusively. The
// descriptor is closed at once because only the path is returned. The file stays on disk until the
// caller removes it, for example with DeleteFile.
std::string CreateTempFile(const std::string& prefix, const std::string& suffix) {
  // The prefix and suffix are names, not paths: no folder may be slipped in through them.
  if (prefix.find('/') != std::string::npos || suffix.find('/') != std::string::npos)
    throw EFCreateError("Cannot create file \"" + prefix + suffix + "\". Invalid name");
  std::string path = TempDirectory() + "/" + prefix + "XXXXXX" + suffix;
  const int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  close(fd);
  return path;
}

bool DeleteFile(const std::string& fileName) {
  return ::unlink(fileName.c_str()) == 0;
}

// ASCII lowercase letters and bytes 0xE0–0xFF move down by 32; for example, 0xE0 becomes 0xC0.
// Other lowercase letters are replaced through the table of lower/upper pairs.
std::string UpperCase1251(std::string s) {
  static constexpr unsigned char pairs[][2] = {{0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C},
                                               {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1},
                                               {0xBC, 0xA3}, {0xB4, 0xA5}, {0xB8, 0xA8}, {0xBA, 0xAA},
                                               {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD}};
  for (char& ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || c >= 0xE0) {
      ch = static_cast<char>(c - 32);
      continue;
    }
    for (const auto& p : pairs)
      if (c == p[0]) ch = static_cast<char>(p[1]);
  }
  return s;
}

// On platforms where char is signed, bytes from 0x80 up are negative and never fall in 'a'..'z',
// so non-ASCII bytes stay unchanged.
std::string UpperCaseAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

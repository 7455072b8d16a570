// UTF-8 to code page 1251 for the writers: Cyrillic letters, the numero and a few other signs; any other
// character becomes '?'.
#include "dwgwriter/Drawing.h"

namespace dwgw {

std::string ToCp1251(const std::string& Utf8) {
  std::string out;
  for (std::size_t i = 0; i < Utf8.size();) {
    const auto c = static_cast<unsigned char>(Utf8[i]);
    std::uint32_t code = c;
    std::size_t length = 1;
    if (c >= 0xF0)
      length = 4, code = c & 0x07;
    else if (c >= 0xE0)
      length = 3, code = c & 0x0F;
    else if (c >= 0xC0)
      length = 2, code = c & 0x1F;
    for (std::size_t k = 1; k < length && i + k < Utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(Utf8[i + k]) & 0x3F);
    i += length;
    if (code < 0x80)
      out.push_back(static_cast<char>(code));
    else if (code >= 0x410 && code <= 0x44F)
      out.push_back(static_cast<char>(code - 0x410 + 0xC0));
    else if (code == 0x401)
      out.push_back(static_cast<char>(0xA8));
    else if (code == 0x451)
      out.push_back(static_cast<char>(0xB8));
    else if (code == 0x2116)
      out.push_back(static_cast<char>(0xB9));  // numero sign
    else if (code == 0xB0 || code == 0xAB || code == 0xBB || code == 0xA7 || code == 0xA9)
      out.push_back(static_cast<char>(code));  // degree, guillemets, section and copyright signs
    else if (code == 0x2014)
      out.push_back(static_cast<char>(0x97));  // em dash
    else
      out.push_back('?');
  }
  return out;
}

}  // namespace dwgw

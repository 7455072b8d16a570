// The JSON parser behind ReadJson for the oracle files.
#include "support/Json.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/TestData.h"

namespace testdata {
namespace {
// A recursive-descent parser over the characters from P up to E: each method consumes what it
// reads by moving P forward, and any syntax error throws std::runtime_error, so a caller gets
// either a whole value or an exception.
class JsonParser {
 public:
  explicit JsonParser(const std::string& Text) : P(Text.data()), E(Text.data() + Text.size()) {}

  // Reads exactly one value and then lets only whitespace remain, so a text such as "1 2" fails
  // with trailing text instead of yielding 1.
  Json Parse() {
    Json V = Value();
    Skip();
    if (P != E) throw std::runtime_error("JSON: trailing text");
    return V;
  }

 private:
  const char* P;
  const char* E;

  void Skip() {
    while (P < E && (*P == ' ' || *P == '\n' || *P == '\r' || *P == '\t')) ++P;
  }
  // Skips whitespace first, so callers can expect punctuation directly after a value or key
  // without skipping themselves.
  void Expect(char C) {
    Skip();
    if (P >= E || *P != C) throw std::runtime_error(std::string("JSON: expected ") + C);
    ++P;
  }
  // Consumes W only when all of its characters are there; a partial match such as "tru" at the end
  // leaves P where it was and returns false.
  bool Word(const char* W) {
    const std::size_t L = std::strlen(W);
    if (static_cast<std::size_t>(E - P) >= L && std::strncmp(P, W, L) == 0) {
      P += L;
      return true;
    }
    return false;
  }
  // Encodes the code point C as UTF-8 in one to four bytes; for example 0xE9 takes the two-byte
  // branch and becomes 0xC3 0xA9.
  static void PutUtf8(std::string& S, unsigned C) {
    if (C < 0x80) {
      S += static_cast<char>(C);
    } else if (C < 0x800) {
      S += static_cast<char>(0xC0 | (C >> 6));
      S += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      S += static_cast<char>(0xE0 | (C >> 12));
      S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      S += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      S += static_cast<char>(0xF0 | (C >> 18));
      S += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      S += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  // Reads exactly the next four characters as a hexadecimal number and throws when fewer than four
  // are left.
  unsigned Hex4() {
    if (E - P < 4) throw std::runtime_error("JSON: bad escape");
    const unsigned V = static_cast<unsigned>(std::stoul(std::string(P, 4), nullptr, 16));
    P += 4;
    return V;
  }
  std::string Str() {
    Expect('"');
    std::string S;
    while (P < E && *P != '"') {
      if (*P != '\\') {
        S += *P++;
        continue;
      }
      if (++P >= E) break;
      const char C = *P++;
      switch (C) {
        case 'n':
          S += '\n';
          break;
        case 't':
          S += '\t';
          break;
        case 'r':
          S += '\r';
          break;
        case 'b':
          S += '\b';
          break;
        case 'f':
          S += '\f';
          break;
        case 'u': {
          unsigned U = Hex4();
          if (U >= 0xD800 && U < 0xDC00 && E - P >= 6 && P[0] == '\\' && P[1] == 'u') {
            P += 2;
            U = 0x10000 + ((U - 0xD800) << 10) + (Hex4() - 0xDC00);
          }
          PutUtf8(S, U);
          break;
        }
        default:
          S += C;
      }
    }
    Expect('"');
    return S;
  }
  Json Value() {
    Skip();
    if (P >= E) throw std::runtime_error("JSON: unexpected end");
    Json V;
    if (*P == '{') {
      V.K = Json::Object;
      ++P;
      Skip();
      // An empty object is closed at once; otherwise key-value pairs are read while a comma
      // follows, and a repeated key keeps its last value.
      if (P < E && *P == '}') return ++P, V;
      do {
        std::string Key = Str();
        Expect(':');
        V.O[Key] = Value();
        Skip();
      } while (P < E && *P == ',' && ++P);
      Expect('}');
    } else if (*P == '[') {
      V.K = Json::Array;
      ++P;
      Skip();
      if (P < E && *P == ']') return ++P, V;
      do V.A.push_back(Value());
      while ((Skip(), P < E && *P == ',' && ++P));
      Expect(']');
    } else if (*P == '"') {
      V.K = Json::String;
      V.S = Str();
    } else if (Word("true") || Word("false")) {
      V.K = Json::Bool;
      // Word has already moved P past the matched word, so the last two letters "ue" tell true
      // from "se" of false.
      V.B = P[-1] == 'e' && P[-2] == 'u';
    } else if (Word("null")) {
      V.K = Json::Null;
    } else {
      char* End = nullptr;
      V.K = Json::Number;
      // Anything else must start a number that strtod accepts; when it converts nothing, the text
      // is not a value.
      V.N = std::strtod(P, &End);
      if (End == P) throw std::runtime_error("JSON: bad value");
      P = End;
    }
    return V;
  }
};

}  // namespace

Json ReadJson(const std::string& Path) {
  return JsonParser(testdata::ReadFile(Path)).Parse();
}

}  // namespace testdata

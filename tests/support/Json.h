#pragma once
// A small JSON reader for the independent readers' oracle files: objects, arrays, strings,
// numbers, true, false and null.
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace testdata {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } K = Null;
  bool B = false;
  double N = 0;
  std::string S;
  std::vector<Json> A;
  std::map<std::string, Json> O;

  const Json& operator[](const std::string& Key) const {
    static const Json None;
    const auto It = O.find(Key);
    return It == O.end() ? None : It->second;
  }
  // The value as a number (not a number otherwise), a flag, a string (empty otherwise) and the items
  // of an array (none otherwise).
  double Num() const { return K == Number ? N : std::numeric_limits<double>::quiet_NaN(); }
  bool IsTrue() const { return K == Bool && B; }
  std::string Str() const { return K == String ? S : std::string(); }
  const std::vector<Json>& Items() const { return A; }
};

// Reads a whole JSON file; throws std::runtime_error on text that is not JSON.
Json ReadJson(const std::string& Path);

}  // namespace testdata

#pragma once
// Takes fixed-size values off the front of a fuzz input; past its end every value is zero.
#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  template <class T>
  T Take() {
    T V{};
    if (FPos + sizeof(T) <= FSize) {
      std::memcpy(&V, FData + FPos, sizeof(T));
      FPos += sizeof(T);
    } else {
      FPos = FSize;
    }
    return V;
  }
  bool Done() const { return FPos >= FSize; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

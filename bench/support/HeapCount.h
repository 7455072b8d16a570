#pragma once
// Heap accounting for the benchmark programs that link HeapCount.cpp: every allocation of the
// process goes through it, so a benchmark can tell the bytes alive, their peak and the number of
// allocations a loop made.
#include <atomic>
#include <cstddef>

namespace heapcount {

extern std::atomic<std::size_t> Live;
extern std::atomic<std::size_t> Peak;
extern std::atomic<long long> Allocations;

// Starts a new peak from the bytes alive now; returns them.
inline std::size_t StartPeak() {
  const std::size_t Now = Live.load();
  Peak = Now;
  return Now;
}

}  // namespace heapcount

// The bit stream primitives over a megabyte of mixed values: the reads every object field costs.
// Reports bytes of stream consumed per second for each primitive family.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "dwg/DWGBits.h"

namespace {

// Random bytes: every prefix code occurs, so every branch of the readers runs.
const std::string& Stream() {
  static const std::string data = [] {
    std::mt19937 rng(12345);
    std::string s(1 << 20, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }();
  return data;
}

template <class Read>
void RunPrimitive(benchmark::State& State, Read ReadOne) {
  const TdwgBits bits(Stream());
  const TdwgCursor limit = static_cast<TdwgCursor>(bits.BitSize() - 1024);
  TdwgCursor pos = 0;
  std::uint64_t consumed = 0;
  for (auto _ : State) {
    const TdwgCursor before = pos;
    benchmark::DoNotOptimize(ReadOne(bits, pos));
    consumed += pos - before;
    if (pos > limit) pos = 3;
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(consumed / 8));
}

void BM_BS(benchmark::State& S) {
  RunPrimitive(S, [](const TdwgBits& b, TdwgCursor& p) { return b.ReadBS(p); });
}
void BM_BD(benchmark::State& S) {
  RunPrimitive(S, [](const TdwgBits& b, TdwgCursor& p) { return b.ReadBD(p); });
}
void BM_3BD(benchmark::State& S) {
  RunPrimitive(S, [](const TdwgBits& b, TdwgCursor& p) { return b.Read3BD(p).X; });
}
void BM_DD(benchmark::State& S) {
  RunPrimitive(S, [](const TdwgBits& b, TdwgCursor& p) { return b.ReadDD(p, 1.0); });
}
void BM_H(benchmark::State& S) {
  RunPrimitive(S, [](const TdwgBits& b, TdwgCursor& p) { return b.ReadH(p, 0x40).Handle; });
}
void BM_RC(benchmark::State& S) {
  RunPrimitive(S, [](const TdwgBits& b, TdwgCursor& p) { return b.ReadRC(p); });
}

BENCHMARK(BM_BS);
BENCHMARK(BM_BD);
BENCHMARK(BM_3BD);
BENCHMARK(BM_DD);
BENCHMARK(BM_H);
BENCHMARK(BM_RC);

}  // namespace

BENCHMARK_MAIN();

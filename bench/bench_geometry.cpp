// Line scanning over a real drawing, and the worst cases the dash generators allow (a segment just
// under the 1000-pattern limit, a dashed circle of many short segments).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/Extrusion.h"
#include "database/VDLines.h"
#include "support/TestData.h"

namespace {

// Every line of the largest corpus DXF file through one reused value buffer.
void BM_ReadLines(benchmark::State& State) {
  std::string Text;
  for (const std::string& Path : testdata::CorpusFiles("dxf")) {
    std::string Candidate = testdata::ReadFile(Path);
    if (Candidate.size() > Text.size()) Text = std::move(Candidate);
  }
  if (Text.empty()) {
    State.SkipWithError("corpus not found");
    return;
  }
  std::string Value;
  for (auto _ : State) {
    const char* Pos = Text.data();
    const char* End = Pos + Text.size();
    std::size_t Lines = 0;
    while (Pos < End) {
      ReadLine(Value, Pos, End);
      ++Lines;
    }
    benchmark::DoNotOptimize(Lines);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                          static_cast<std::int64_t>(Text.size()));
}
BENCHMARK(BM_ReadLines);

void BM_LineAtThePatternLimit(benchmark::State& State) {
  TvdLines L;
  for (float T : {0.5f, -0.25f, 0.0f, -0.25f}) L.AddTick(T);
  std::vector<TPoint3F> Out;
  for (auto _ : State) {
    Out.clear();
    L.Line(MakePoint3F(0, 0, 0), MakePoint3F(999.9, 0, 0), Out);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * Out.size()));
}
BENCHMARK(BM_LineAtThePatternLimit);

void BM_CurveOfACircle(benchmark::State& State) {
  TvdLines L;
  for (float T : {0.5f, -0.25f}) L.AddTick(T);
  std::vector<TPoint3F> Circle;
  const int N = static_cast<int>(State.range(0));
  for (int I = 0; I < N; ++I)
    Circle.push_back(MakePoint3F(100 * std::cos(2 * M_PI * I / N), 100 * std::sin(2 * M_PI * I / N), 0.0));
  std::vector<TPoint3F> Out;
  for (auto _ : State) {
    std::vector<TPoint3F> Chain = Circle;
    Out.clear();
    L.Curve(Chain, Out, true);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations()) * N);
}
BENCHMARK(BM_CurveOfACircle)->Arg(72)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();

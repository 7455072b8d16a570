// Preparing texts, hatches and splines: clipping pattern lines against a boundary of many edges,
// a multiline text of many formatting codes, and spline sampling over long knot spans.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "entities/Hatch.h"
#include "entities/MText.h"
#include "entities/Register.h"
#include "entities/Spline.h"
#include "entities/vdHatch.h"
#include "platform/TextMetrics.h"

namespace {

// A circle of N boundary points and about 1000 horizontal lines across it.
void CircleAndLines(int N, std::vector<THatchBoundEntry>& Bounds, std::vector<float>& Lines) {
  Bounds.push_back(HatchBoundHeader(N + 1));
  for (int I = 0; I <= N; ++I) {
    const double A = 2 * M_PI * (I % N) / N;
    Bounds.push_back({static_cast<float>(500 * std::cos(A)), static_cast<float>(500 * std::sin(A)), 0});
  }
  GenerateHatchLines(-500, 500, 500, -500, {0, 1, 0}, Lines);
}

// The circle hatched: lines × edges tests.
void BM_ParseLinesHatch(benchmark::State& State) {
  std::vector<THatchBoundEntry> Bounds;
  std::vector<float> Lines;
  CircleAndLines(static_cast<int>(State.range(0)), Bounds, Lines);
  for (auto _ : State) {
    std::vector<TPoint3F> Result;
    ParseLinesHatch(Bounds.data(), Bounds.size(), Lines, Result);
    benchmark::DoNotOptimize(Result.data());
  }
  State.SetItemsProcessed(State.iterations() * static_cast<long>(Lines.size() / 4) * State.range(0));
}
BENCHMARK(BM_ParseLinesHatch)->Arg(64)->Arg(1024);

// A hatch whose offset asks for far more lines than the budget: the whole cost stays bounded.
void BM_HatchTinyOffset(benchmark::State& State) {
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  for (auto _ : State) {
    TvdDXFHatch H;
    H.FPatternOffset = {1e-7f, 1e-7f, 0};
    H.FPaths.push_back(
        {{0, 0, hetVertex}, {1000, 0, hetVertex}, {1000, 1000, hetVertex}, {0, 1000, hetVertex}});
    H.Loaded(*C);
    benchmark::DoNotOptimize(H.PatternLines().data());
  }
}
BENCHMARK(BM_HatchTinyOffset)->Unit(benchmark::kMillisecond);

// The same circle and lines clipped as one family of parallel lines: each edge against its band.
void BM_ParseParallelLinesHatch(benchmark::State& State) {
  std::vector<THatchBoundEntry> Bounds;
  std::vector<float> Lines;
  CircleAndLines(static_cast<int>(State.range(0)), Bounds, Lines);
  for (auto _ : State) {
    std::vector<TPoint3F> Result;
    ParseParallelLinesHatch(Bounds.data(), Bounds.size(), Lines, 0, 1, Result);
    benchmark::DoNotOptimize(Result.data());
  }
  State.SetItemsProcessed(State.iterations() * static_cast<long>(Lines.size() / 4) * State.range(0));
}
BENCHMARK(BM_ParseParallelLinesHatch)->Arg(64)->Arg(1024);

// A standard pattern of many dashed families (by name, from the table) over a square with a round
// hole: the pieces a hatch makes when it is first drawn.
void BM_HatchStandardPattern(benchmark::State& State) {
  RegisterEntityClasses();
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  TvdHatchPath Outer = {{0, 0, hetVertex}, {100, 0, hetVertex}, {100, 100, hetVertex}, {0, 100, hetVertex}};
  TvdHatchPath Hole;
  for (int I = 0; I < 64; ++I) {
    const double A = 2 * M_PI * I / 64;
    Hole.push_back(
        {static_cast<float>(50 + 20 * std::cos(A)), static_cast<float>(50 + 20 * std::sin(A)), hetVertex});
  }
  for (auto _ : State) {
    TvdDXFHatch H;
    H.FPatternName = "ESCHER";
    H.FPatternScale = 2;
    H.FPaths = {Outer, Hole};
    H.Loaded(*C);
    benchmark::DoNotOptimize(H.PatternLines().data());
  }
}
BENCHMARK(BM_HatchStandardPattern)->Unit(benchmark::kMillisecond);

// A multiline text of Count paragraphs, each with a height, colour and font code.
void BM_MTextCodes(benchmark::State& State) {
  RegisterEntityClasses();
  TScopedTextMetrics Metrics(std::make_shared<TFixedTextMetrics>(100, 160));
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  std::string Text;
  for (int I = 0; I < State.range(0); ++I) Text += "\\H1.5x;\\C3;\\Farial|b1;line\\P";
  for (auto _ : State) {
    TvdDXFMText M;
    M.FText = Text;
    M.FHeight = 1;
    M.FAttachment = 5;
    M.Loaded(*C);
    benchmark::DoNotOptimize(M.FBox);
  }
}
BENCHMARK(BM_MTextCodes)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// Sampling a spline of N control points with uniform knots of unit spans (ten samples per span).
void BM_SplineSampling(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  std::vector<TPoint3F> Control;
  std::vector<float> Knots;
  for (int I = 0; I < N; ++I) Control.push_back({static_cast<float>(I), static_cast<float>(I % 3), 0});
  for (int I = 0; I < N + 4; ++I) Knots.push_back(static_cast<float>(I));
  for (auto _ : State) {
    std::vector<float> K = Knots;
    std::vector<TPoint3F> Out;
    EvaluateSpline(Control, K, 0.1, Out);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(State.iterations() * (N - 3) * 10);
}
BENCHMARK(BM_SplineSampling)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();

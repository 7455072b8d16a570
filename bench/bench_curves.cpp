// Preparing curves and placing block points: a long polyline whose every segment is bulged (16
// sub-arcs each, so the vertex list grows sixteenfold), circles by the thousand, and block points
// through a chain of nested references.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "entities/Circles.h"
#include "entities/Polylines.h"
#include "entities/Register.h"

namespace {

TvdConverterPtr NewConverter() {
  RegisterEntityClasses();
  return TvdConverterPtr(TvdDXFConverter::NewConverter());
}

// Linear in the vertex count: 10 000 bulged vertices become 160 000.
void BM_BulgedPolylineLoaded(benchmark::State& State) {
  TvdConverterPtr C = NewConverter();
  const int Count = static_cast<int>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    auto Poly = std::make_unique<TvdDXFPolyline>();
    for (int I = 0; I < Count; ++I) {
      auto V = std::make_unique<TvdDXFVertex>();
      V->FPoint = {static_cast<float>(I), static_cast<float>(I % 2), 0};
      V->FBulge = 0.5f;
      Poly->FEntities.push_back(std::move(V));
    }
    State.ResumeTiming();
    Poly->Loaded(*C);
    benchmark::DoNotOptimize(Poly->FPoints.data());
    State.PauseTiming();
    Poly.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Count);
}
BENCHMARK(BM_BulgedPolylineLoaded)->Arg(1000)->Arg(10000);

void BM_CircleLoaded(benchmark::State& State) {
  TvdConverterPtr C = NewConverter();
  for (auto _ : State) {
    TvdDXFCircle Circle;
    Circle.FRadius = 10;
    Circle.Loaded(*C);
    benchmark::DoNotOptimize(Circle.FPoints.data());
  }
}
BENCHMARK(BM_CircleLoaded);

// The painter sends every point of a nested block through this.
void BM_TransformPointNested(benchmark::State& State) {
  TvdDXFBlock Block;
  Block.FBasePoint = {1, 2, 0};
  std::vector<std::unique_ptr<TvdDXFInsert>> Chain;
  for (int I = 0; I < 3; ++I) {
    auto Insert = std::make_unique<TvdDXFInsert>();
    Insert->FBlock = &Block;
    Insert->SetAngle(30.0f * static_cast<float>(I + 1));
    Insert->FScale = {2, 0.5f, 1};
    if (!Chain.empty()) Chain.back()->FOwnerInsert = Insert.get();
    Chain.push_back(std::move(Insert));
  }
  TPoint3F P{3, 4, 0};
  for (auto _ : State) {
    TPoint3F Q = P;
    Chain.front()->TransformPoint(Q);
    benchmark::DoNotOptimize(Q);
  }
}
BENCHMARK(BM_TransformPointNested);

}  // namespace

BENCHMARK_MAIN();

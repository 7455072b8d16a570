// Loading speed of DXF text into the database, over the largest drawings of the corpus: the whole
// load (every record read and prepared by its Loaded step) with its peak heap growth in bytes per
// megabyte of text (peak_per_MB, the text itself included), and the pair reader alone with a count
// of the memory allocations it makes per line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "entities/Register.h"
#include "support/HeapCount.h"
#include "support/TestData.h"

namespace {

struct Drawing {
  std::string Name;
  std::string Text;
};

// The largest DXF files of the corpus, biggest first.
const std::vector<Drawing>& LargestDrawings() {
  static const std::vector<Drawing> Drawings = [] {
    std::vector<Drawing> All;
    for (const std::string& Path : testdata::CorpusFiles("dxf")) {
      Drawing D;
      D.Name = Path.substr(Path.find_last_of('/') + 1);
      D.Text = testdata::ReadFile(Path);
      All.push_back(std::move(D));
    }
    std::sort(All.begin(), All.end(),
              [](const Drawing& A, const Drawing& B) { return A.Text.size() > B.Text.size(); });
    if (All.size() > 4) All.resize(4);
    return All;
  }();
  return Drawings;
}

void LoadDrawing(benchmark::State& State) {
  const auto& Drawings = LargestDrawings();
  if (static_cast<std::size_t>(State.range(0)) >= Drawings.size()) {
    State.SkipWithError("corpus not found; set NORVEL_CORPUS");
    return;
  }
  const Drawing& D = Drawings[static_cast<std::size_t>(State.range(0))];
  State.SetLabel(D.Name);
  RegisterEntityClasses();
  long long Entities = 0;
  std::size_t Peak = 0;
  for (auto _ : State) {
    const std::size_t Before = heapcount::StartPeak();
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    C->OnCreateEntity = [&](TvdDXFEntity*) { ++Entities; };
    State.PauseTiming();
    C->FSource = D.Text;
    State.ResumeTiming();
    C->LoadDXF();
    State.PauseTiming();
    Peak = std::max(Peak, heapcount::Peak.load() - Before);
    C.reset();  // freeing the tree is not loading
    State.ResumeTiming();
  }
  State.counters["peak_per_MB"] = benchmark::Counter(
      static_cast<double>(Peak) / (static_cast<double>(D.Text.size()) / (1024.0 * 1024.0)));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                          static_cast<std::int64_t>(D.Text.size()));
  State.counters["entities"] = benchmark::Counter(static_cast<double>(Entities), benchmark::Counter::kIsRate);
}
BENCHMARK(LoadDrawing)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Many layers and many lookups: a drawing of 40,000 layers whose 60,000 lines name them in other
// letter cases, the last layers most often. A lookup that scans the table takes minutes here.
std::string ManyLayersDrawing() {
  constexpr int Layers = 40000;
  constexpr int Lines = 60000;
  std::string S = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
  for (int I = 0; I < Layers; ++I)
    S += "0\nLAYER\n2\nLayer" + std::to_string(I) + "\n62\n" + std::to_string(1 + I % 250) + "\n";
  S += "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  for (int I = 0; I < Lines; ++I) {
    const int L = Layers - 1 - (I * 7919) % (Layers / 4);
    S += "0\nLINE\n8\nLAYER" + std::to_string(L) + "\n10\n" + std::to_string(I) + "\n20\n0\n11\n" +
         std::to_string(I + 1) + "\n21\n1\n";
  }
  S += "0\nENDSEC\n0\nEOF\n";
  return S;
}

void LoadManyLayers(benchmark::State& State) {
  static const std::string Text = ManyLayersDrawing();
  RegisterEntityClasses();
  for (auto _ : State) {
    TvdConverterPtr C(TvdDXFConverter::NewConverter());
    State.PauseTiming();
    C->FSource = Text;
    State.ResumeTiming();
    C->LoadDXF();
    State.PauseTiming();
    C.reset();
    State.ResumeTiming();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                          static_cast<std::int64_t>(Text.size()));
}
BENCHMARK(LoadManyLayers)->Unit(benchmark::kMillisecond);

void ReadPairs(benchmark::State& State) {
  const auto& Drawings = LargestDrawings();
  if (static_cast<std::size_t>(State.range(0)) >= Drawings.size()) {
    State.SkipWithError("corpus not found; set NORVEL_CORPUS");
    return;
  }
  const Drawing& D = Drawings[static_cast<std::size_t>(State.range(0))];
  State.SetLabel(D.Name);
  TvdConverterPtr C(TvdDXFConverter::NewConverter());
  C->FSource = D.Text;
  long long Lines = 0;
  long long Allocated = 0;
  for (auto _ : State) {
    C->StartReading();
    const long long Before = heapcount::Allocations.load();
    while (!C->AtEndOfText()) C->ReadPair();
    Allocated += heapcount::Allocations.load() - Before;
    Lines += C->LineNo();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                          static_cast<std::int64_t>(D.Text.size()));
  State.counters["allocs_per_line"] =
      Lines ? static_cast<double>(Allocated) / static_cast<double>(Lines) : 0.0;
}
BENCHMARK(ReadPairs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Reading speed of plots: the largest corpus plots (encoded polylines, plain coordinate lists) read
// into the database and prepared, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "entities/Register.h"
#include "hpgl/HPGL2.h"
#include "support/TestData.h"

namespace {

void ReadCorpusPlot(benchmark::State& State, const std::string& Name) {
  const std::string Dir = testdata::CorpusDir();
  if (Dir.empty()) {
    State.SkipWithError("corpus not found");
    return;
  }
  const std::string Bytes = testdata::ReadFile(Dir + "/hpgl/" + Name);
  RegisterEntityClasses();
  for (auto _ : State) {
    TvdConverterPtr Database(TvdDXFConverter::NewConverter<TvdHPGLConverter>());
    ReadHPGL(*Database, Bytes);
    benchmark::DoNotOptimize(Database->SectionCount(2));
  }
  State.SetBytesProcessed(static_cast<long long>(State.iterations()) * static_cast<long long>(Bytes.size()));
}

// A long run of plain coordinates: the parameter reader's share.
void ReadCoordinateList(benchmark::State& State) {
  std::string Bytes = "IN;SP1;PU0,0;PD";
  for (int I = 0; I < 20000; ++I)
    Bytes += std::to_string(I % 7000) + "," + std::to_string((I * 37) % 5000) + ",";
  Bytes += "0,0;";
  RegisterEntityClasses();
  for (auto _ : State) {
    TvdConverterPtr Database(TvdDXFConverter::NewConverter<TvdHPGLConverter>());
    ReadHPGL(*Database, Bytes);
    benchmark::DoNotOptimize(Database->SectionCount(2));
  }
  State.SetBytesProcessed(static_cast<long long>(State.iterations()) * static_cast<long long>(Bytes.size()));
}

}  // namespace

BENCHMARK_CAPTURE(ReadCorpusPlot, encoded, std::string("ezdxf-BF_ISO.plt"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadCorpusPlot, plain, std::string("chiplotle-bird_by_brian_whitman_and_kelly_dobson.hgl"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCoordinateList)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

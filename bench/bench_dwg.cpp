// Loading real R13, R14 and R2000 drawings completely: the DWG reader over the file's bytes in memory, every
// object decoded, then the post-load pass that prepares every entity (read and prepared, as the
// picture class loads a drawing). One benchmark per DWG file of the corpus, reporting
//   bytes_per_second  file bytes loaded per second,
//   objects/s         objects of the object map per second,
//   peak_per_MB       peak heap growth during one load, in bytes per megabyte of file.
// DecodeDWG/... stops after the objects are decoded (no post-load pass), the reader's own share.
// LoadDWG/norvel-map is the city map the program carries (its target: under 5 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "entities/Register.h"
#include "platform/Stream.h"
#include "support/HeapCount.h"
#include "support/TestData.h"

namespace {

// Prepare false stops after decoding the objects (no post-load pass): the reader's own share.
void Load(benchmark::State& State, const std::string& Path, bool Prepare) {
  const std::string bytes = testdata::ReadFile(Path);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), bytes.size());
  std::size_t objects = 0;
  std::size_t peak = 0;
  for (auto _ : State) {
    stream.SetPosition(0);
    const std::size_t before = heapcount::StartPeak();
    TvdConverterPtr converter(TvdDXFConverter::NewConverter<TvdDWGConverter>());
    {
      TdwgReader reader(*converter, stream);
      if (Prepare) {
        reader.ReadDrawing();
      } else {
        reader.ReadFileHeader();
        reader.ReadObjects();
      }
      objects = reader.FObjectMap.size();
    }
    peak = std::max(peak, heapcount::Peak.load() - before);
    State.PauseTiming();
    converter.reset();
    State.ResumeTiming();
  }
  const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * bytes.size()));
  State.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate);
  State.counters["peak_per_MB"] = benchmark::Counter(static_cast<double>(peak) / megabytes);
  State.counters["file_MB"] = benchmark::Counter(megabytes);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  RegisterEntityClasses();
  int registered = 0;
  for (const std::string& path : testdata::CorpusFiles("dwg")) {
    // The versions the reader takes: R13, R14 and R2000.
    std::string head;
    try {
      head = testdata::ReadFile(path).substr(0, 6);
    } catch (const std::exception&) {
      continue;
    }
    if (head != "AC1012" && head != "AC1014" && head != "AC1015") continue;
    const std::string file = path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("LoadDWG/" + file).c_str(), Load, path, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodeDWG/" + file).c_str(), Load, path, false)
        ->Unit(benchmark::kMillisecond);
    ++registered;
  }
  // The city map the program carries: read and prepared it must take well under 5 ms.
  benchmark::RegisterBenchmark("LoadDWG/norvel-map", Load, std::string(NORVEL_MAP_FILE), true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DecodeDWG/norvel-map", Load, std::string(NORVEL_MAP_FILE), false)
      ->Unit(benchmark::kMillisecond);
  if (registered == 0) std::fprintf(stderr, "no DWG drawings found; set NORVEL_CORPUS\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

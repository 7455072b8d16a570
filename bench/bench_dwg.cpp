// Loading real R2000 drawings completely: the DWG reader over the file's bytes in memory, every
// object decoded, then the post-load pass that prepares every entity (read and prepared, as the
// picture class loads a drawing). One benchmark per R2000 file of the corpus, reporting
//   bytes_per_second  file bytes loaded per second,
//   objects/s         objects of the object map per second,
//   peak_per_MB       peak heap growth during one load, in bytes per megabyte of file.
// DecodeDWG/... stops after the objects are decoded (no post-load pass), the reader's own share.
// LoadDWG/norvel-map is the city map the program carries (its target: under 5 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "entities/Register.h"
#include "platform/Stream.h"
#include "support/TestData.h"

// ---- heap accounting: every allocation of the process goes through these -------------------------

namespace {
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

void* Allocate(std::size_t Size) {
  void* p = std::malloc(Size + sizeof(std::max_align_t));
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = Size;
  const std::size_t live = gLive += Size;
  std::size_t peak = gPeak.load(std::memory_order_relaxed);
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + sizeof(std::max_align_t);
}

void Free(void* P) {
  if (!P) return;
  void* base = static_cast<char*>(P) - sizeof(std::max_align_t);
  gLive -= *static_cast<std::size_t*>(base);
  std::free(base);
}
}  // namespace

void* operator new(std::size_t Size) {
  return Allocate(Size);
}
void* operator new[](std::size_t Size) {
  return Allocate(Size);
}
void operator delete(void* P) noexcept {
  Free(P);
}
void operator delete[](void* P) noexcept {
  Free(P);
}
void operator delete(void* P, std::size_t) noexcept {
  Free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
  Free(P);
}
// Over-aligned blocks (the slabs entities are cut from): the size sits one alignment before the
// block.
void* operator new(std::size_t Size, std::align_val_t Align) {
  const std::size_t A = std::max(static_cast<std::size_t>(Align), sizeof(std::max_align_t));
  char* p = static_cast<char*>(std::aligned_alloc(A, (Size + A - 1) / A * A + A));
  if (!p) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = Size;
  const std::size_t live = gLive += Size;
  std::size_t peak = gPeak.load(std::memory_order_relaxed);
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return p + A;
}
void operator delete(void* P, std::align_val_t Align) noexcept {
  if (!P) return;
  char* base = static_cast<char*>(P) - std::max(static_cast<std::size_t>(Align), sizeof(std::max_align_t));
  gLive -= *reinterpret_cast<std::size_t*>(base);
  std::free(base);
}
void operator delete(void* P, std::size_t, std::align_val_t Align) noexcept {
  operator delete(P, Align);
}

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
    const std::size_t before = gLive.load();
    gPeak = before;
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
    peak = std::max(peak, gPeak.load() - before);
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
    // R2000 files only: their version string is AC1015.
    std::string head;
    try {
      head = testdata::ReadFile(path).substr(0, 6);
    } catch (const std::exception&) {
      continue;
    }
    if (head != "AC1015") continue;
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
  if (registered == 0) std::fprintf(stderr, "no R2000 drawings found; set NORVEL_CORPUS\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

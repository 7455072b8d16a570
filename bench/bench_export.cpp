// Saving the picture as a file, as the main window's Save does: the drawing fitted into a
// 1920 × 1080 control, written as a 16-bit BMP, an enhanced metafile and a placeable Windows
// metafile (each through its temporary file and rename), and a map zoomed four times (the control
// about 8000 pixels wide) written as a JPEG. The metafiles should take no longer than the BMP plus
// half; the zoomed JPEG under two seconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/VDExport.h"
#include "platform/SysUtils.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "support/TestData.h"

namespace {

TvdDXFImage* Loaded(const std::string& Path) {
  static std::map<std::string, std::unique_ptr<TvdDXFImage>> Cache;
  auto& G = Cache[Path];
  if (!G) {
    RegisterDrawingFormats();
    if (Path.size() > 4 && Path.substr(Path.size() - 4) == ".dwg")
      G = std::make_unique<TvdDWGImage>();
    else
      G = std::make_unique<TvdDXFImage>();
    G->LoadFromFile(Path);
  }
  return G.get();
}

// The control's size when the drawing is fitted into a Zoom × (1920 × 1080) picture.
TSize Fitted(TvdDXFImage& G, int Zoom) {
  const double W = 1920.0 * Zoom, H = 1080.0 * Zoom;
  const double K = std::min(W / std::max(G.Width(), 1), H / std::max(G.Height(), 1));
  return TSize{static_cast<int>(std::lround(G.Width() * K)), static_cast<int>(std::lround(G.Height() * K))};
}

enum Format { Bmp = 0, Jpeg = 1, Emf = 2, Wmf = 3 };

void Save(benchmark::State& State, const std::string& Path, Format F, int Zoom) {
  TvdDXFImage* G = nullptr;
  try {
    G = Loaded(Path);
  } catch (const std::exception& E) {
    State.SkipWithError(E.what());
    return;
  }
  const TSize Size = Fitted(*G, Zoom);
  const std::string Out = CreateTempFile("norvel-bench-", F == Wmf ? ".wmf" : ".out");
  for (auto _ : State) {
    if (F == Wmf)
      SaveWindowsMetafile(*G, Out, Size.cx, Size.cy, TRect{0, 0, Size.cx, Size.cy});
    else
      TvdExport().SaveGraphic(*G, Out, F, Size.cx, Size.cy);
  }
  State.counters["width"] = Size.cx;
  State.counters["height"] = Size.cy;
  DeleteFile(Out);
}

void RegisterAll() {
  const std::string Root = testdata::CorpusDir();
  if (Root.empty()) return;
  // A topographic map, and the largest drawing of the corpus by entity count.
  for (const std::string& F : {std::string("dxf/comanda-ex3-topo-ru.dxf"),
                               std::string("dwg/libopencad-24127_circles_128_lines.dwg")}) {
    const std::string Path = Root + "/" + F;
    const std::string Name = F.substr(F.find('/') + 1);
    benchmark::RegisterBenchmark(("SaveFitted/bmp/" + Name).c_str(), Save, Path, Bmp, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SaveFitted/emf/" + Name).c_str(), Save, Path, Emf, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SaveFitted/wmf/" + Name).c_str(), Save, Path, Wmf, 1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("SaveZoom4/jpg/comanda-ex3-topo-ru.dxf", Save,
                               Root + "/dxf/comanda-ex3-topo-ru.dxf", Jpeg, 4)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

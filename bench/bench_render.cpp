// Drawing real drawings into a 1920 x 1080 picture: the whole drawing fitted to the picture, and a
// view zoomed ten times into the drawing's centre (the drawing fitted to a rectangle ten times the
// picture, centred on it), where culling leaves most entities out. One pair per drawing: the
// largest DWG files of the corpus and the largest DXF files. Reports milliseconds per frame
// (the time column) and the entities of the ENTITIES section as a counter. The city map the program
// carries is drawn beside them (its target: a whole frame under 16 ms).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphic.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "support/TestData.h"

namespace {

constexpr int FrameW = 1920;
constexpr int FrameH = 1080;

std::unique_ptr<TvdDXFImage> LoadDrawing(const std::string& Path) {
  RegisterDrawingFormats();
  std::unique_ptr<TvdDXFImage> G;
  if (Path.size() > 4 && Path.substr(Path.size() - 4) == ".dwg")
    G = std::make_unique<TvdDWGImage>();
  else
    G = std::make_unique<TvdDXFImage>();
  G->LoadFromFile(Path);
  return G;
}

// Each drawing is loaded once; the benchmark runs its body several times.
TvdDXFImage* Loaded(const std::string& Path) {
  static std::map<std::string, std::unique_ptr<TvdDXFImage>> Cache;
  auto& G = Cache[Path];
  if (!G) G = LoadDrawing(Path);
  return G.get();
}

void DrawFrames(benchmark::State& State, const std::string& Path, int Zoom) {
  TvdDXFImage* G = nullptr;
  try {
    G = Loaded(Path);
  } catch (const std::exception& E) {
    State.SkipWithError(E.what());
    return;
  }
  TBitmap Frame(FrameW, FrameH);
  TCanvas& Canvas = Frame.Canvas();
  // The drawing fitted to a rectangle Zoom times the frame, centred on the frame.
  const int W = FrameW * Zoom, H = FrameH * Zoom;
  const TRect Target = Rect((FrameW - W) / 2, (FrameH - H) / 2, (FrameW - W) / 2 + W, (FrameH - H) / 2 + H);
  for (auto _ : State) {
    G->Draw(Canvas, Target);
    benchmark::DoNotOptimize(Canvas.GetPen());
  }
  State.counters["entities"] = G->FConverter->SectionCount(2);
}

void RegisterAll() {
  const std::string Root = testdata::CorpusDir();
  const std::vector<std::string> Files = {
      "dwg/libopencad-24127_circles_128_lines.dwg",
      "dwg/acadsharp-sample_AC1015.dwg",
      "dwg/tika-testDWG2000.dwg",
      "dwg/libredwg-example_2000.dwg",
      "dxf/acadsharp-sample_AC1015_ascii.dxf",
      "dxf/comanda-ex3-topo-ru.dxf",
  };
  std::vector<std::pair<std::string, std::string>> Drawings;
  if (!Root.empty())
    for (const std::string& F : Files) Drawings.emplace_back(Root + "/" + F, F.substr(F.find('/') + 1));
  // The city map the program carries: a whole frame must take under 16 ms.
  Drawings.emplace_back(NORVEL_MAP_FILE, "norvel-map.dwg");
  for (const auto& [Path, Name] : Drawings) {
    benchmark::RegisterBenchmark(("DrawWhole/" + Name).c_str(), DrawFrames, Path, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DrawZoom10/" + Name).c_str(), DrawFrames, Path, 10)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The viewer as a user meets it, on the offscreen platform (or under Xvfb with QT_QPA_PLATFORM=xcb):
// from the start of the process to the first painted map, a repaint of a 1920 x 1080 view fitted
// and zoomed ten times, and one wheel step (zoom plus repaint). The embedded map is the one the
// program carries.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QWheelEvent>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Map.h"
#include "render/DXFImage.h"
#include "viewer/ScrollBox.h"
#include "viewer/VDImage.h"

namespace {

// Milliseconds since this process began, from the kernel's record of its start.
double MillisecondsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: start time in clock ticks
  const double start = std::stod(field) / sysconf(_SC_CLK_TCK);
  std::ifstream uptimeFile("/proc/uptime");
  double uptime = 0;
  uptimeFile >> uptime;
  return (uptime - start) * 1000.0;
}

double FirstPaintMs = -1;
std::unique_ptr<TFormKX> Form;

// The window as the program opens it, sized so that the view is 1920 x 1080.
TFormKX& Window() {
  if (Form) return *Form;
  Form = std::make_unique<TFormKX>();
  Form->vdPaintBox->OnPaint = [](TvdImage& image) {
    if (FirstPaintMs < 0 && !image.IsEmpty()) FirstPaintMs = MillisecondsSinceProcessStart();
  };
  Form->show();
  while (FirstPaintMs < 0) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const QSize view(Form->ScrollBox->ClientWidth(), Form->ScrollBox->ClientHeight());
  Form->resize(Form->size() + QSize(1920, 1080) - view);
  QApplication::processEvents();
  return *Form;
}

void BM_FirstPaintedMap(benchmark::State& state) {
  TFormKX& f = Window();
  for (auto _ : state) benchmark::DoNotOptimize(f.vdPaintBox);
  state.counters["ms_from_process_start"] = FirstPaintMs;
}
BENCHMARK(BM_FirstPaintedMap)->Iterations(1);

void Repaint(benchmark::State& state, int zoom) {
  TFormKX& f = Window();
  f.PInfoDblClick();
  if (zoom > 1) f.vdPaintBox->ZoomAt(false, f.vdPaintBox->GetCenter(), zoom);
  state.counters["view_w"] = f.ScrollBox->ClientWidth();
  state.counters["view_h"] = f.ScrollBox->ClientHeight();
  state.counters["control_w"] = f.vdPaintBox->Width();
  for (auto _ : state) f.vdPaintBox->repaint();
  f.PInfoDblClick();
}

void BM_RepaintFitted(benchmark::State& state) { Repaint(state, 1); }
void BM_RepaintZoomed10x(benchmark::State& state) { Repaint(state, 10); }
BENCHMARK(BM_RepaintFitted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintZoomed10x)->Unit(benchmark::kMillisecond);

// One notch of the wheel over the view, and the repaint it causes; in, then out, so the view stays.
void BM_WheelStep(benchmark::State& state) {
  TFormKX& f = Window();
  f.PInfoDblClick();
  QWidget* viewport = f.ScrollBox->viewport();
  const QPointF at(viewport->width() / 3.0, viewport->height() / 2.0);
  bool in = true;
  for (auto _ : state) {
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, in ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    f.vdPaintBox->repaint();
    in = !in;
  }
}
BENCHMARK(BM_WheelStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Form.reset();
  benchmark::Shutdown();
  return 0;
}

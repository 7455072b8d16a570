// The platform services the drawing calls most: measuring texts (once per text at load), filling
// hatch regions, drawing long polylines into a picture, and writing the saved pictures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Graphic.h"
#include "platform/Region.h"
#include "platform/TextMetrics.h"

namespace {

std::vector<TPoint> Circle(int cx, int cy, int r, int n) {
  std::vector<TPoint> points;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    points.push_back({cx + static_cast<int>(std::lround(r * std::cos(a))),
                      cy + static_cast<int>(std::lround(r * std::sin(a)))});
  }
  return points;
}

// Texts of varied length and size, as a map's labels are.
void BM_TextExtent(benchmark::State& state) {
  TLogFont font;
  font.SetFaceName("Arial");
  font.Height = 160;
  const std::string texts[] = {"12", "ul. Lenina", "House 15/2", "Central Park of Culture"};
  int i = 0;
  for (auto _ : state) {
    font.Width = 64 + (i & 7);
    benchmark::DoNotOptimize(TextMetrics().TextExtent(font, texts[i & 3]));
    ++i;
  }
}
BENCHMARK(BM_TextExtent);

// A hatch ring: two many-sided polygons combined and filled into a picture.
void BM_RegionRingFill(benchmark::State& state) {
  TBitmap bitmap(1000, 1000, pf24bit);
  const auto outer = Circle(500, 500, 450, 720);
  const auto inner = Circle(500, 500, 200, 360);
  for (auto _ : state) {
    const TRegion ring = TRegion::FromPolygon(outer, WINDING) ^ TRegion::FromPolygon(inner, WINDING);
    bitmap.Canvas().FillRegion(ring, TBrush{clBlue, bsSolid});
  }
}
BENCHMARK(BM_RegionRingFill)->Unit(benchmark::kMillisecond);

// One polyline of many points across a large picture.
void BM_PolylineIntoPicture(benchmark::State& state) {
  TBitmap bitmap(2000, 2000, pf16bit);
  std::vector<TPoint> points;
  for (int i = 0; i < 20000; ++i) points.push_back({(i * 37) % 2000, (i * 53) % 2000});
  for (auto _ : state) bitmap.Canvas().Polyline(points);
}
BENCHMARK(BM_PolylineIntoPicture)->Unit(benchmark::kMillisecond);

// Saving a screen-sized view as a 16-bit BMP and as JPEG.
void BM_SaveBmp16(benchmark::State& state) {
  TBitmap bitmap(1920, 1080, pf16bit);
  for (auto _ : state) {
    TMemoryStream out;
    bitmap.SaveToStream(out);
    benchmark::DoNotOptimize(out.Size());
  }
}
BENCHMARK(BM_SaveBmp16)->Unit(benchmark::kMillisecond);

void BM_SaveJpeg(benchmark::State& state) {
  TBitmap bitmap(1920, 1080, pf16bit);
  bitmap.Canvas().Polyline(Circle(960, 540, 500, 2000));
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    benchmark::DoNotOptimize(out.Size());
  }
}
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The GUI application the Qt backends need, fonts realised from font descriptions with the average
// character width of their faces, and the leak suppressions for the system font library.
#include "platform/QtSupport.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/TextMetrics.h"

namespace qtsupport {

namespace {

struct AppHolder {
  int Argc = 1;
  char Name[16] = "norvelmap";
  char* Argv[2] = {Name, nullptr};
  // Lives until the process ends: destroying it from an exit handler runs after the toolkit's own
  // globals are gone and crashes. It stays reachable from here, so leak checkers accept it.
  QGuiApplication* App = nullptr;
};

}  // namespace

bool HaveGuiApplication() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void EnsureGuiApplication() {
  static std::once_flag once;
  static AppHolder holder;
  std::call_once(once, [] {
    if (QCoreApplication::instance()) return;
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!(qpa && *qpa) && !display) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    holder.App = std::make_unique<QGuiApplication>(holder.Argc, holder.Argv).release();
  });
}

namespace {

struct FaceRatios {
  double CellPerEm = 1.15;     // ascent + descent per pixel of em
  double AveragePerEm = 0.45;  // average character width per pixel of em
};

// The average character width as the drawings' fonts define it: lower-case letters and the space
// weighted by their frequency in English text. Faces made to stand in for others keep the advance
// widths of the originals, but not always this average, so it is computed from the advances.
double WeightedAverage(const QFontMetricsF& m) {
  static constexpr int kWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                       56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
  double sum = 166 * m.horizontalAdvance(QChar(' '));
  for (int i = 0; i < 26; ++i) sum += kWeights[i] * m.horizontalAdvance(QChar('a' + i));
  return sum / 1000.0;
}

FaceRatios Ratios(const QFont& base) {
  static std::mutex lock;
  static std::unordered_map<std::string, FaceRatios> ratios;
  const std::string key =
      base.family().toStdString() + '|' + std::to_string(base.weight()) + '|' + std::to_string(base.italic());
  std::lock_guard<std::mutex> guard(lock);
  auto it = ratios.find(key);
  if (it != ratios.end()) return it->second;
  QFont probe(base);
  probe.setPixelSize(1000);
  probe.setStretch(100);
  probe.setKerning(false);
  const QFontMetricsF m(probe);
  FaceRatios r;
  const double cell = (m.ascent() + m.descent()) / 1000.0;
  if (cell > 0.1 && cell < 10) r.CellPerEm = cell;
  const double average = WeightedAverage(m) / 1000.0;
  if (average > 0.01 && average < 10) r.AveragePerEm = average;
  ratios.emplace(key, r);
  return r;
}

}  // namespace

double AverageCharWidth(const QFont& font) {
  const double em = font.pixelSize() > 0 ? font.pixelSize() : 12;
  const int stretch = font.stretch() > 0 ? font.stretch() : 100;  // 0 means the face's own
  return Ratios(font).AveragePerEm * em * stretch / 100.0;
}

namespace {

QFont Build(const TLogFont& lf) {
  QFont font;
  const std::string face = lf.GetFaceName();
  font.setFamily(QString::fromStdString(SubstituteFaceName(face.empty() ? std::string("Arial") : face)));
  int weight = lf.Weight <= 0 ? 400 : std::min(lf.Weight, 1000);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(lf.Italic != 0);
  font.setUnderline(lf.Underline != 0);
  font.setStrikeOut(lf.StrikeOut != 0);
  font.setKerning(false);
  font.setStyleStrategy(QFont::PreferOutline);
  if ((lf.PitchAndFamily & 3) == FIXED_PITCH) font.setFixedPitch(true);
  // Height > 0 is the cell height, < 0 the em size, 0 a default of 12 pixels em.
  int em = 12;
  if (lf.Height < 0) em = lf.Height == INT32_MIN ? 32767 : -lf.Height;
  if (lf.Height > 0) em = static_cast<int>(std::nearbyint(lf.Height / Ratios(font).CellPerEm));
  em = std::clamp(em, 1, 32767);
  font.setPixelSize(em);
  if (lf.Width > 0) {
    const double average = Ratios(font).AveragePerEm * em;
    if (average > 0) {
      const long stretch = std::lround(lf.Width * 100.0 / average);
      font.setStretch(static_cast<int>(std::clamp<long>(stretch, 1, 4000)));
    }
  }
  return font;
}

}  // namespace

QFont RealiseFont(const TLogFont& lf) {
  EnsureGuiApplication();
  static std::mutex lock;
  static std::unordered_map<TLogFont, QFont, TLogFontHash> cache;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(lf);
    if (it != cache.end()) return it->second;
  }
  QFont font = Build(lf);
  std::lock_guard<std::mutex> guard(lock);
  if (cache.size() > 4096) cache.clear();
  cache.emplace(lf, font);
  return font;
}

}  // namespace qtsupport

// The system font configuration library keeps some caches for the life of the process, which the
// leak checker of sanitizer builds reports as leaks at exit; they are not ours.
#if defined(__SANITIZE_ADDRESS__)
#define NORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVEL_ASAN 1
#endif
#endif
#ifdef NORVEL_ASAN
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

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

// Cell height (ascent + descent) per pixel of em size, per face and style.
double CellPerEm(const QFont& base) {
  static std::mutex lock;
  static std::unordered_map<std::string, double> ratios;
  const std::string key =
      base.family().toStdString() + '|' + std::to_string(base.weight()) + '|' + std::to_string(base.italic());
  std::lock_guard<std::mutex> guard(lock);
  auto it = ratios.find(key);
  if (it != ratios.end()) return it->second;
  QFont probe(base);
  probe.setPixelSize(1000);
  probe.setStretch(100);
  const QFontMetricsF m(probe);
  double ratio = (m.ascent() + m.descent()) / 1000.0;
  if (!(ratio > 0.1 && ratio < 10)) ratio = 1.15;
  ratios.emplace(key, ratio);
  return ratio;
}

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
  if (lf.Height > 0) em = static_cast<int>(std::nearbyint(lf.Height / CellPerEm(font)));
  em = std::clamp(em, 1, 32767);
  font.setPixelSize(em);
  if (lf.Width > 0) {
    QFont normal(font);
    normal.setStretch(100);
    const double average = QFontMetricsF(normal).averageCharWidth();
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

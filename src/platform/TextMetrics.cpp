// Text measuring: real fonts with stand-in faces and a bounded cache of extents, fixed metrics for tests,
// and the process-wide choice between them.
#include "platform/TextMetrics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/QtSupport.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::mutex& MetricsLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const TTextMetrics>& Installed() {
  static std::shared_ptr<const TTextMetrics> metrics;
  return metrics;
}

// Which metrics are installed, counted from 1: a measure kept with a font is tagged with it.
std::atomic<std::uint32_t>& Generation() {
  static std::atomic<std::uint32_t> generation{1};
  return generation;
}

void NextGeneration() {
  // 0 is never a generation, so a kept measure is never 0.
  if (Generation().fetch_add(1) + 1 == 0) Generation().fetch_add(1);
}

}  // namespace

std::string SubstituteFaceName(const std::string& faceName) {
  const std::string key = Lower(faceName);
  if (key == "arial" || key == "helvetica" || key == "ms sans serif" || key == "tahoma" ||
      key == "microsoft sans serif" || key == "verdana")
    return "Liberation Sans";
  if (key == "arial narrow") return "Liberation Sans Narrow";
  if (key == "times new roman" || key == "times" || key == "ms serif") return "Liberation Serif";
  if (key == "courier new" || key == "courier") return "Liberation Mono";
  return faceName;
}

namespace {

// Measured extents by font description and text. Drawings repeat the same few texts (labels,
// numbers, attribute tags) many times, and shaping through the real fonts costs far more than a
// lookup. Bounded: the whole cache is dropped when it grows past its limit.
struct TExtentKey {
  TLogFont Font;
  std::string Text;
  friend bool operator==(const TExtentKey&, const TExtentKey&) = default;
};

struct TExtentKeyHash {
  std::size_t operator()(const TExtentKey& k) const noexcept {
    return TLogFontHash{}(k.Font) * 31 + std::hash<std::string>{}(k.Text);
  }
};

struct TExtentCache {
  std::mutex Lock;
  std::unordered_map<TExtentKey, TSize, TExtentKeyHash> Sizes;
  TExtentKey Probe;  // reused for lookups, so a hit allocates nothing
};

constexpr std::size_t ExtentCacheLimit = 65536;

TExtentCache& ExtentCache() {
  static TExtentCache cache;
  return cache;
}

}  // namespace

TSize TQtTextMetrics::TextExtent(const TLogFont& font, std::string_view text) const {
  TExtentCache& cache = ExtentCache();
  {
    std::lock_guard<std::mutex> guard(cache.Lock);
    cache.Probe.Font = font;
    cache.Probe.Text.assign(text);
    auto it = cache.Sizes.find(cache.Probe);
    if (it != cache.Sizes.end()) return it->second;
  }
  const QFontMetrics m(qtsupport::RealiseFont(font));
  const TSize size{text.empty() ? 0 : m.horizontalAdvance(qtsupport::FromUtf8(text)), m.height()};
  qtsupport::ClearUpperVectorState();
  std::lock_guard<std::mutex> guard(cache.Lock);
  if (cache.Sizes.size() >= ExtentCacheLimit) cache.Sizes.clear();
  cache.Sizes.emplace(TExtentKey{font, std::string(text)}, size);
  return size;
}

int TQtTextMetrics::LineHeight(const TLogFont& font) const {
  const int height = QFontMetrics(qtsupport::RealiseFont(font)).height();
  qtsupport::ClearUpperVectorState();
  return height;
}

std::vector<TSize> TQtTextMetrics::EnumFaceSizes(const std::string& faceName) const {
  qtsupport::EnsureGuiApplication();
  std::vector<TSize> sizes;
  if (faceName.empty()) return sizes;
  const QString family = QString::fromStdString(SubstituteFaceName(faceName));
  const QStringList families = QFontDatabase::families();
  const auto found = std::find_if(families.begin(), families.end(), [&](const QString& f) {
    return f.compare(family, Qt::CaseInsensitive) == 0;
  });
  if (found == families.end()) return sizes;
  // Each style at an em of 16 pixels, reported as the system's font enumeration reports a
  // scalable face: the average character width and that height.
  for (const QString& style : QFontDatabase::styles(*found)) {
    QFont font = QFontDatabase::font(*found, style, 12);
    font.setPixelSize(16);
    font.setKerning(false);
    sizes.push_back(TSize{static_cast<int>(std::nearbyint(qtsupport::AverageCharWidth(font))), 16});
  }
  return sizes;
}

TSize TFixedTextMetrics::TextExtent(const TLogFont& /*font*/, std::string_view text) const {
  return TSize{static_cast<int>(CodePoints(text)) * FCharWidth, FCharHeight};
}

int TFixedTextMetrics::LineHeight(const TLogFont& /*font*/) const {
  return FCharHeight;
}

std::vector<TSize> TFixedTextMetrics::EnumFaceSizes(const std::string& /*faceName*/) const {
  return {TSize{FCharWidth, FCharHeight}};
}

int LineHeightOf(const TRealisedFont& font) {
  const std::uint64_t generation = Generation().load(std::memory_order_relaxed);
  const std::uint64_t kept = font.KeptMeasure();
  if (kept >> 32 == generation) return static_cast<int>(static_cast<std::uint32_t>(kept));
  const int height = TextMetrics().LineHeight(font.LogFont());
  font.KeepMeasure(generation << 32 | static_cast<std::uint32_t>(height));
  return height;
}

const TTextMetrics& TextMetrics() {
  static const TQtTextMetrics real;
  std::lock_guard<std::mutex> guard(MetricsLock());
  const auto& installed = Installed();
  return installed ? *installed : real;
}

void SetTextMetrics(std::shared_ptr<const TTextMetrics> metrics) {
  std::lock_guard<std::mutex> guard(MetricsLock());
  Installed() = std::move(metrics);
  NextGeneration();
}

TScopedTextMetrics::TScopedTextMetrics(std::shared_ptr<const TTextMetrics> metrics) {
  std::lock_guard<std::mutex> guard(MetricsLock());
  FPrevious = std::move(Installed());
  Installed() = std::move(metrics);
  NextGeneration();
}

TScopedTextMetrics::~TScopedTextMetrics() {
  std::lock_guard<std::mutex> guard(MetricsLock());
  Installed() = std::move(FPrevious);
  NextGeneration();
}

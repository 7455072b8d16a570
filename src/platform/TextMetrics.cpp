#include "platform/TextMetrics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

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

TSize TQtTextMetrics::TextExtent(const TLogFont& font, std::string_view text) const {
  const QFontMetrics m(qtsupport::RealiseFont(font));
  return TSize{text.empty() ? 0 : m.horizontalAdvance(qtsupport::FromUtf8(text)), m.height()};
}

int TQtTextMetrics::LineHeight(const TLogFont& font) const {
  return QFontMetrics(qtsupport::RealiseFont(font)).height();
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

const TTextMetrics& TextMetrics() {
  static const TQtTextMetrics real;
  std::lock_guard<std::mutex> guard(MetricsLock());
  const auto& installed = Installed();
  return installed ? *installed : real;
}

void SetTextMetrics(std::shared_ptr<const TTextMetrics> metrics) {
  std::lock_guard<std::mutex> guard(MetricsLock());
  Installed() = std::move(metrics);
}

TScopedTextMetrics::TScopedTextMetrics(std::shared_ptr<const TTextMetrics> metrics) {
  std::lock_guard<std::mutex> guard(MetricsLock());
  FPrevious = std::move(Installed());
  Installed() = std::move(metrics);
}

TScopedTextMetrics::~TScopedTextMetrics() {
  std::lock_guard<std::mutex> guard(MetricsLock());
  Installed() = std::move(FPrevious);
}

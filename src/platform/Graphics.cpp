#include "platform/Graphics.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

std::string TLogFont::GetFaceName() const {
  const auto end = std::find(FaceName.begin(), FaceName.end(), '\0');
  return std::string(FaceName.begin(), end);
}

void TLogFont::SetFaceName(std::string_view name) {
  FaceName.fill('\0');
  const std::size_t n = std::min(name.size(), FaceName.size() - 1);
  // Stop at an embedded zero too, so the stored name is what GetFaceName returns.
  std::size_t i = 0;
  for (; i < n && name[i] != '\0'; ++i) FaceName[i] = name[i];
}

std::size_t TLogFontHash::operator()(const TLogFont& f) const noexcept {
  // FNV-1a over the fields; every byte of the description takes part.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  };
  const std::int32_t ints[] = {f.Height, f.Width, f.Escapement, f.Orientation, f.Weight};
  mix(ints, sizeof ints);
  const std::uint8_t bytes[] = {f.Italic,       f.Underline,     f.StrikeOut, f.CharSet,
                                f.OutPrecision, f.ClipPrecision, f.Quality,   f.PitchAndFamily};
  mix(bytes, sizeof bytes);
  mix(f.FaceName.data(), f.FaceName.size());
  return static_cast<std::size_t>(h);
}

namespace {

struct FontCache {
  std::mutex Lock;
  std::unordered_map<TLogFont, std::weak_ptr<const TRealisedFont>, TLogFontHash> Fonts;
};

FontCache& Cache() {
  static FontCache cache;
  return cache;
}

}  // namespace

TFontHandle CreateFontIndirect(const TLogFont& logFont) {
  FontCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  auto& slot = cache.Fonts[logFont];
  if (auto font = slot.lock()) return font;
  auto font = std::make_shared<const TRealisedFont>(logFont);
  slot = font;
  // Forget fonts nobody holds any more once the cache has grown.
  if (cache.Fonts.size() > 256) {
    std::erase_if(cache.Fonts, [](const auto& entry) { return entry.second.expired(); });
  }
  return font;
}

std::size_t FontCacheSize() {
  FontCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  std::erase_if(cache.Fonts, [](const auto& entry) { return entry.second.expired(); });
  return cache.Fonts.size();
}

// Font descriptions (face name, hash) and the process-wide cache that hands equal descriptions one
// realised font.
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
  // Every field takes part, a word at a time: fonts are looked up several times per text drawn.
  auto mix = [](std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
  };
  auto pair = [](std::int32_t a, std::int32_t b) {
    return std::uint64_t{static_cast<std::uint32_t>(a)} << 32 | static_cast<std::uint32_t>(b);
  };
  std::uint64_t h = mix(0, pair(f.Height, f.Width));
  h = mix(h, pair(f.Escapement, f.Orientation));
  h = mix(h, pair(f.Weight, f.Italic | f.Underline << 8 | f.StrikeOut << 16 | f.CharSet << 24));
  h = mix(h, pair(f.OutPrecision | f.ClipPrecision << 8 | f.Quality << 16 | f.PitchAndFamily << 24, 0));
  for (std::size_t i = 0; i < f.FaceName.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, f.FaceName.data() + i, 8);
    h = mix(h, word);
  }
  return static_cast<std::size_t>(h ^ (h >> 31));
}

namespace {

struct FontCache {
  std::mutex Lock;
  std::unordered_map<TLogFont, std::weak_ptr<const TRealisedFont>, TLogFontHash> Fonts;
  std::size_t SweepAt = 256;  // the size at which fonts nobody holds are next forgotten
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
  // Forget fonts nobody holds any more once the cache has grown; while many are held (a drawing of
  // thousands of turned texts) the next sweep waits until the cache has doubled.
  if (cache.Fonts.size() > cache.SweepAt) {
    std::erase_if(cache.Fonts, [](const auto& entry) { return entry.second.expired(); });
    cache.SweepAt = std::max<std::size_t>(256, 2 * cache.Fonts.size());
  }
  return font;
}

std::size_t FontCacheSize() {
  FontCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  std::erase_if(cache.Fonts, [](const auto& entry) { return entry.second.expired(); });
  return cache.Fonts.size();
}

#pragma once
// Toolkit helpers shared by the Qt backends of this folder (not for other layers).
#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

#include "platform/Graphics.h"

namespace qtsupport {

// Makes sure a GUI application object exists (fonts, images and the clipboard need one); a
// program without a display gets the offscreen platform.
void EnsureGuiApplication();
// True when a GUI application object exists (ours or the program's).
bool HaveGuiApplication();

inline QColor ToQColor(TColor c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline TColor FromQColor(const QColor& c) {
  return RGBColor(c.red(), c.green(), c.blue());
}
inline QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Some toolkit and font library code (the fallback to another face for a character the font lacks,
// for one) returns with the upper halves of the vector registers still in use; until they are
// cleared every SSE instruction after it runs several times slower, the whole rest of the program
// long. Called after such calls.
inline void ClearUpperVectorState() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool Avx = __builtin_cpu_supports("avx");
  if (Avx) asm volatile("vzeroupper" ::: "memory");
#endif
}

// The toolkit font for a description (cached): face substituted, size from Height, stretch from
// Width, weight, italic, underline, strike-out. Escapement is left to the painter.
QFont RealiseFont(const TLogFont& font);
// The font's average character width in pixels, the measure a description's Width sets.
double AverageCharWidth(const QFont& font);

}  // namespace qtsupport

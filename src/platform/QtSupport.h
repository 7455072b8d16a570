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

// The toolkit font for a description (cached): face substituted, size from Height, stretch from
// Width, weight, italic, underline, strike-out. Escapement is left to the painter.
QFont RealiseFont(const TLogFont& font);
// The font's average character width in pixels, the measure a description's Width sets.
double AverageCharWidth(const QFont& font);

}  // namespace qtsupport

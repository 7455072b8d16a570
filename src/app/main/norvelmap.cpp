// The program: the main window over the map that travels inside it, or over a file named as the
// first argument.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/Map.h"
#include "render/DXFImage.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("NorvelMap"));
  // The toolkit's own dialogs (files, printing) in the user's language.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  // Ties the window to the installed desktop entry (its name and icon on Wayland).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.norvelmap.NorvelMap"));
  RegisterDrawingFormats();
  TFormKX FormKX;
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) FormKX.SetArgumentFile(args.at(1).toStdString());
  FormKX.show();
  return QApplication::exec();
}

// norvel-iconpng SVG DIR SIZE...: renders the program's scalable icon into DIR/SIZE.png for each
// size, for the icon theme's bitmap folders. A host tool of the build.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  // The toolkit's notes (such as a missing runtime folder) would only clutter the build's output.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      std::fprintf(stderr, "norvel-iconpng: %s\n", qPrintable(message));
  });
  if (argc < 4) {
    std::fprintf(stderr, "usage: norvel-iconpng SVG DIR SIZE...\n");
    return 2;
  }
  // Builds run without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "norvel-iconpng: %s: not a valid SVG file\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 4096) {
      std::fprintf(stderr, "norvel-iconpng: bad size %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      svg.render(&p);
    }
    const QString out = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1.png").arg(size);
    if (!image.save(out, "PNG")) {
      std::fprintf(stderr, "norvel-iconpng: %s: cannot write\n", qPrintable(out));
      return 1;
    }
  }
  return 0;
}

// The printer over the toolkit's printer (orientation, title, output file, pages), and drawing a graphic
// into a PDF or SVG document of a given size.
#include "platform/Printer.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <optional>

#include "platform/Graphic.h"
#include "platform/QtCanvas.h"
#include "platform/QtSupport.h"

#ifdef NORVEL_HAVE_SVG
#include <QSvgGenerator>
#endif

// The printer is emplaced in the constructor only after the GUI application exists; Canvas is set
// exactly while a job runs, between BeginDoc and EndDoc or Abort.
struct TPrinter::Impl {
  std::optional<QPrinter> Printer;
  std::unique_ptr<TQtCanvas> Canvas;
};

TPrinter::TPrinter() : FImpl(std::make_unique<Impl>()) {
  qtsupport::EnsureGuiApplication();
  // HighResolution makes PageWidth and PageHeight count device pixels at the printer's resolution.
  FImpl->Printer.emplace(QPrinter::HighResolution);
}

TPrinter::~TPrinter() {
  // The canvas painting on the printer is ended while the printer still exists.
  FImpl->Canvas.reset();
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
  FImpl->Printer->setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape
                                                                : QPageLayout::Portrait);
}

TPrinterOrientation TPrinter::GetOrientation() const {
  return FImpl->Printer->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOutputFileName(const std::string& fileName) {
  // Setting a file switches the output to PDF, so the system printer is no longer used.
  FImpl->Printer->setOutputFormat(QPrinter::PdfFormat);
  FImpl->Printer->setOutputFileName(QString::fromStdString(fileName));
}

void TPrinter::SetTitle(const std::string& title) {
  FImpl->Printer->setDocName(QString::fromStdString(title));
}

int TPrinter::PageWidth() const {
  return FImpl->Printer->width();
}
int TPrinter::PageHeight() const {
  return FImpl->Printer->height();
}

void TPrinter::BeginDoc() {
  // A second BeginDoc during a job is ignored; the canvas constructor begins painting and raises
  // EOutOfResources when it cannot.
  if (FImpl->Canvas) return;
  FImpl->Canvas = std::make_unique<TQtCanvas>(*FImpl->Printer);
}

void TPrinter::NewPage() {
  if (FImpl->Canvas) FImpl->Printer->newPage();
}

void TPrinter::EndDoc() {
  // Ending the painting before the canvas is dropped finishes the document.
  if (FImpl->Canvas) FImpl->Canvas->End();
  FImpl->Canvas.reset();
}

void TPrinter::Abort() {
  if (!FImpl->Canvas) return;
  FImpl->Printer->abort();
  FImpl->Canvas.reset();
}

bool TPrinter::Printing() const {
  return FImpl->Canvas != nullptr;
}

TCanvas& TPrinter::Canvas() {
  if (!FImpl->Canvas) throw EOutOfResources("Printer is not printing");
  return *FImpl->Canvas;
}

QPrinter& TPrinter::QtPrinter() {
  return *FImpl->Printer;
}

namespace {

// QFile opening for writing creates or truncates the file, so a path that cannot be written raises
// a readable error before any document is started; the probe closes when it goes out of scope.
void CheckWritable(const std::string& fileName) {
  QFile probe(QString::fromStdString(fileName));
  if (!probe.open(QIODevice::WriteOnly))
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + probe.errorString().toStdString());
}

}  // namespace

void DrawToPdf(TGraphic& graphic, const std::string& fileName, int width, int height) {
  qtsupport::EnsureGuiApplication();
  CheckWritable(fileName);
  // Zero or negative sizes become one so that the page is never empty.
  width = std::max(width, 1);
  height = std::max(height, 1);
  QPdfWriter writer(QString::fromStdString(fileName));
  // At 72 dots an inch one device unit is one point, so a page of width × height points takes the
  // drawing at one pixel a point.
  writer.setResolution(72);
  // ExactMatch keeps the custom size instead of snapping it to the nearest standard paper size.
  writer.setPageLayout(
      QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  TQtCanvas canvas(writer);
  graphic.Draw(canvas, TRect{0, 0, width, height});
  // The canvas is ended before the writer is destroyed, which completes the PDF file.
  canvas.End();
}

void DrawToSvg([[maybe_unused]] TGraphic& graphic, const std::string& fileName, [[maybe_unused]] int width,
               [[maybe_unused]] int height) {
#ifdef NORVEL_HAVE_SVG
  qtsupport::EnsureGuiApplication();
  CheckWritable(fileName);
  width = std::max(width, 1);
  height = std::max(height, 1);
  QSvgGenerator generator;
  generator.setFileName(QString::fromStdString(fileName));
  generator.setSize(QSize(width, height));
  // The view box equals the size, so one drawing unit is one SVG pixel.
  generator.setViewBox(QRect(0, 0, width, height));
  generator.setResolution(96);
  TQtCanvas canvas(generator);
  graphic.Draw(canvas, TRect{0, 0, width, height});
  canvas.End();
#else
  (void)fileName;
  // Without SVG support the call raises before the file is touched.
  throw EInvalidGraphic("SVG output is not available in this build");
#endif
}

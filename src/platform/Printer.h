#pragma once
// The printer, and vector documents (PDF, SVG) that any graphic can be drawn into. The print
// dialog belongs to the application; it reaches the toolkit printer through QtPrinter().
#include <memory>
#include <string>

#include "platform/Canvas.h"

class QPrinter;
class TGraphic;

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter {
 public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  void SetOrientation(TPrinterOrientation orientation);
  TPrinterOrientation GetOrientation() const;
  // Prints into a PDF file instead of the system's printer.
  void SetOutputFileName(const std::string& fileName);
  void SetTitle(const std::string& title);
  // The printable page in device pixels.
  int PageWidth() const;
  int PageHeight() const;

  // BeginDoc starts the job with its first page; Canvas() draws on the current page until EndDoc.
  // A printer that cannot start raises EOutOfResources.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  // Drops the job (nothing more is printed).
  void Abort();
  bool Printing() const;
  TCanvas& Canvas();

  QPrinter& QtPrinter();

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Draws the graphic over a one-page PDF file whose page is width × height pixels (one pixel one
// point). Raises EFCreateError when the file cannot be written.
void DrawToPdf(TGraphic& graphic, const std::string& fileName, int width, int height);
// Draws the graphic into an SVG file of width × height pixels. Raises EInvalidGraphic when the
// program was built without SVG support, EFCreateError when the file cannot be written.
void DrawToSvg(TGraphic& graphic, const std::string& fileName, int width, int height);

#include "app/Output.h"

#include <QFileDialog>
#include <QFileInfo>
#include <cmath>

#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Printer.h"
#include "viewer/VDImage.h"

void PreparePrinter(TPrinter& Printer, const TGraphic& Graphic) {
  Printer.SetOrientation(Graphic.Width() > Graphic.Height() ? poLandscape : poPortrait);
  Printer.SetTitle("Карта г.Норвел");
}

void PrintFitted(TPrinter& Printer, TGraphic& Graphic) {
  const int PW = Graphic.Width();
  const int PH = Graphic.Height();
  if (PW <= 0 || PH <= 0) return;
  const int pageW = Printer.PageWidth();
  const int pageH = Printer.PageHeight();
  const double k = std::min(static_cast<double>(pageW) / PW, static_cast<double>(pageH) / PH);
  const int W = static_cast<int>(std::nearbyint(PW * k));
  const int H = static_cast<int>(std::nearbyint(PH * k));
  Printer.BeginDoc();
  try {
    const int left = (pageW - W) / 2;
    const int top = (pageH - H) / 2;
    Printer.Canvas().StretchDraw(TRect{left, top, left + W, top + H}, Graphic);
  } catch (...) {
    Printer.Abort();
    throw;
  }
  Printer.EndDoc();
}

void SavePicture(QWidget*, TvdImage&) {
  throw EInvalidGraphic("Saving pictures is not built yet");
}

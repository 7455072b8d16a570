// Printing the picture fitted and centred on one page, and saving it through the file dialog in the
// format its filter names.
#include "app/Output.h"

#include <QFileDialog>
#include <QFileInfo>
#include <cmath>

#include "app/VDExport.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Printer.h"
#include "viewer/VDImage.h"

// A picture exactly as wide as it is high gets portrait, because the comparison is strict.
void PreparePrinter(TPrinter& Printer, const TGraphic& Graphic) {
  Printer.SetOrientation(Graphic.Width() > Graphic.Height() ? poLandscape : poPortrait);
  Printer.SetTitle("NorvelMap");
}

// One scale factor keeps the proportions. For a 4000×6000 page and an 800×600 picture, the ratios
// are 5 and 10, so k is 5, the picture is 4000×3000, and it is placed at left 0, top 1500.
void PrintFitted(TPrinter& Printer, TGraphic& Graphic) {
  const int PW = Graphic.Width();
  const int PH = Graphic.Height();
  // Returning before BeginDoc means an empty graphic starts no print job and never divides by
  // zero.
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
    // If the drawing fails, the job is aborted rather than ended, and the error still reaches the
    // caller.
    Printer.Abort();
    throw;
  }
  Printer.EndDoc();
}

const char* const SavePictureFilter =
    "Bitmaps (*.bmp)|*.bmp|JPEG images (*.jpg)|*.jpg|Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";

QStringList DialogFilters(const std::string& filter) {
  // "Name|patterns|Name|patterns" as the file dialog lists it: one entry a name.
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList names;
  // A trailing name with no pattern after it is dropped, so SavePictureFilter yields four names.
  for (int i = 0; i + 1 < parts.size(); i += 2) names << parts[i];
  return names;
}

void SavePicture(QWidget* Owner, TvdImage& Image) {
  if (Image.IsEmpty()) return;
  QFileDialog dialog(Owner);
  dialog.setObjectName("SavePictureDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = DialogFilters(SavePictureFilter);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());
  // A cancelled dialog, or one with no file chosen, saves nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // indexOf counts from 0, so adding 1 gives the dialog's 1-based index. A filter that is not
  // found gives 0, which becomes format -1 later and writes nothing unless the name ends in .wmf.
  const int filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  SaveShownPicture(Image, dialog.selectedFiles().first().toStdString(), filterIndex);
}

void SaveShownPicture(TvdImage& Image, const std::string& FileName, int FilterIndex) {
  TGraphic* graphic = Image.Graphic();
  if (!graphic || Image.IsEmpty()) return;
  SavePictureAs(*graphic, FileName, FilterIndex, Image.Width(), Image.Height(),
                TRect{0, 0, Image.Width(), Image.Height()});
}

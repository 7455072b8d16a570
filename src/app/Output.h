#pragma once
// Printing and saving the shown picture.
class QWidget;
class TGraphic;
class TPrinter;
class TvdImage;

// Before the print dialog: landscape for a picture wider than high, portrait otherwise.
void PreparePrinter(TPrinter& Printer, const TGraphic& Graphic);
// Prints the graphic's whole picture fitted into the page and centred on it, one page.
void PrintFitted(TPrinter& Printer, TGraphic& Graphic);
// Asks for a file name and a format, and saves the picture at the control's current size.
void SavePicture(QWidget* Owner, TvdImage& Image);

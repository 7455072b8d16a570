#pragma once
// Printing and saving the shown picture.
#include <string>

class QWidget;
class TGraphic;
class TPrinter;
class TvdImage;

// Before the print dialog: landscape for a picture wider than high, portrait otherwise.
void PreparePrinter(TPrinter& Printer, const TGraphic& Graphic);
// Prints the graphic's whole picture fitted into the page and centred on it, one page.
void PrintFitted(TPrinter& Printer, TGraphic& Graphic);
// The save dialog's filter, one name and pattern pair for each format, in the order of the formats.
extern const char* const SavePictureFilter;

// Asks for a file name and a format, and saves the picture at the control's current size.
void SavePicture(QWidget* Owner, TvdImage& Image);
// Saves what the control shows, the whole picture at the control's size, as the dialog's filter
// (counted from 1) says: BMP, JPEG, EMF; the fourth writes only a name ending in .wmf, which is
// always a Windows metafile.
void SaveShownPicture(TvdImage& Image, const std::string& FileName, int FilterIndex);

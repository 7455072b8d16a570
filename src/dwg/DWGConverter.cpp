// The DWG database starts with the standard sections and tables in place.
#include "dwg/DWGConverter.h"

void TvdDWGConverter::InitSections() {
  TvdDXFConverter::InitSections();
  BuildStandardSections();
}

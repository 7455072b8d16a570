#include "dwg/DWGConverter.h"

void TvdDWGConverter::InitSections() {
  TvdDXFConverter::InitSections();
  BuildStandardSections();
}

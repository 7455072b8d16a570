#pragma once
// The drawing database of a DWG drawing: a converter whose sections and tables exist from the
// start, named so that the DWG reader finds its targets (TABLES, BLOCKS, ENTITIES, LTYPE, LAYERS).
#include "database/DXFConv.h"

class TvdDWGConverter : public TvdDXFConverter {
 public:
  // The root section, then the LTYPE and LAYERS tables under TABLES (slots 3 and 4), the three
  // sections added to the root in the order TABLES, BLOCKS, ENTITIES, and the five names.
  void InitSections() override;
};

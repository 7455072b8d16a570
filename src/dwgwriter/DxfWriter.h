#pragma once
// The DXF writer: a drawing as an AC1015 DXF text file, the twin of what the DWG writer makes of
// it: the same tables, blocks, entities and standard objects, handles and owners included, so that
// readers of either format see the same drawing. Reals are written in their shortest exact form.
#include <string>

#include "dwgwriter/Drawing.h"

std::string WriteDxf(const dwgw::Drawing& D);

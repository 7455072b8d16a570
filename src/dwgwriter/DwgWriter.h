#pragma once
// The DWG writer: a drawing as an R2000 (AC1015) file. Besides the drawing's own tables, blocks
// and entities it writes the objects every drawing of that release carries: the control object of
// each table, the BYLAYER, BYBLOCK and CONTINUOUS line types, layer "0", the STANDARD text and
// dimension styles, the ACAD application, the *ACTIVE viewport record, the model and paper space
// block records with their BLOCK and ENDBLK entities, the layouts and the named object dictionary
// with its standard entries. Handles are given out once each, in writing order, and the header's
// HANDSEED is the next free one.
#include <string>

#include "dwgwriter/Drawing.h"
#include "dwgwriter/DwgFileLayout.h"

// The drawing as a laid-out file, ready for Build (tests change the layout before building).
TdwgFileLayout DwgLayout(const dwgw::Drawing& D);
// The whole file.
std::string WriteDwg(const dwgw::Drawing& D);

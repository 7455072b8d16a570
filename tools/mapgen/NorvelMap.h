#pragma once
// The city map of Norvel: a made-up town drawn from a fixed seed, with no outside data, the same
// on every machine and build. It uses every kind of entity the reader knows, each where a town map
// would: streets as wide polylines with their names, blocks of houses with numbers, a river, parks,
// a railway, roundabouts, a stadium, bridges, contour lines, survey points, district names, a scale
// bar and a paper-space sheet with its title block. Each block's register of buildings (address,
// floors, year, materials and so on) travels with the drawing as an extension record, as a town
// plan kept in a GIS would carry it; the register is most of the file's bytes but costs the reader
// almost nothing, which keeps the map quick to load.
#include "dwgwriter/Drawing.h"

dwgw::Drawing NorvelMap();

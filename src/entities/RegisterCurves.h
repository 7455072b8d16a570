#pragma once
// Registers lines, points, solids, faces, polylines, circles, arcs, ellipses, block references,
// dimensions and viewports under their DXF record names (called by RegisterEntityClasses).
void RegisterCurveClasses();

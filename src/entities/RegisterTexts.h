#pragma once
// Makes the spline, text, attribute, multiline text and hatch classes known to the database's factory
// under their DXF record names, and lets block references read attribute tags and texts.
void RegisterTextClasses();

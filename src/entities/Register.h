#pragma once
// Makes every entity class of this library known to the database's factory under its DXF record
// name. Whoever creates a converter calls it first; calling it again does nothing.
void RegisterEntityClasses();

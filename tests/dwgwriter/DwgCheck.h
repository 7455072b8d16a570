#pragma once
// A structural check of an R2000 DWG file, written from the format's description and not from the
// writer: the file header CRC and sentinel, the framed sections with their CRCs, the object map
// pieces (size limit and big-endian CRC), every object record (modular size, CRC, its own handle
// against the map's), handles that are unique, and a HANDSEED beyond every handle. The bits are
// read with the reader's TdwgBits.
#include <string>
#include <vector>

// Every fault found, one line each; empty for a sound file.
std::vector<std::string> CheckDwg(const std::string& File);

// norvel-mapgen OUTDIR: writes the city map as OUTDIR/norvel.dwg and its twin OUTDIR/norvel.dxf.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "NorvelMap.h"
#include "dwgwriter/DwgWriter.h"
#include "dwgwriter/DxfWriter.h"

namespace {

bool Save(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // Closing before the check flushes the buffer, so a write that fails only at the flush still
  // makes Save return false.
  out.close();
  if (!out) std::fprintf(stderr, "norvel-mapgen: cannot write %s\n", Path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

// Exit codes: 2 for a wrong argument count, 1 for any failed build or write, 0 when both files are
// written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: norvel-mapgen OUTDIR\n");
    return 2;
  }
  try {
    const dwgw::Drawing map = NorvelMap();
    const std::string dir = argv[1];
    // The || stops at the first failed save, so the DXF is neither produced nor written when the
    // DWG could not be saved.
    if (!Save(dir + "/norvel.dwg", WriteDwg(map)) || !Save(dir + "/norvel.dxf", WriteDxf(map))) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norvel-mapgen: %s\n", e.what());
    return 1;
  }
  return 0;
}

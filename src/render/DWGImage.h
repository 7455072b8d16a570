#pragma once
// The DWG picture: the drawing graphic with a DWG database and the DWG reader as its loader.
#include <cstdint>
#include <string>

#include "render/DXFImage.h"

class TvdDWGImage : public TvdDXFImage {
 public:
  TvdDWGImage();

  std::string ClassName() const override { return "TvdDWGImage"; }
  // Opens the file with shared read access; closes it also on failure.
  void LoadFromFile(const std::string& FileName) override;
  // Reads the DWG file into the database (which is not emptied first), then the extents.
  void LoadFromStream(TStream& S) override;
  TvdDXFConverter* CreateConverter() override;

  // The reader's progress as a percentage of the platform's progress event.
  void ReaderProgress(std::uint8_t Stage, std::int32_t Current, std::int32_t Total);
};

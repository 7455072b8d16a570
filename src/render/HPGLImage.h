#pragma once
// The plot picture: the drawing graphic with a plot database and the plot reader as its loader.
#include <cstdint>
#include <string>

#include "render/DXFImage.h"

class TvdHPGLReader;

class TvdHPGLImage : public TvdDXFImage {
 public:
  TvdHPGLImage();
  ~TvdHPGLImage() override;

  std::string ClassName() const override { return "TvdHPGLImage"; }
  // Reads the plot into the database, then the extents. A load running in another graphic is told
  // to stop, and that graphic takes this one's drawing at the end.
  void LoadFromStream(TStream& S) override;
  TvdDXFConverter* CreateConverter() override;

  // The reader's progress as a percentage of the platform's progress event, with an empty message.
  void ReaderProgress(std::uint8_t Stage, std::int32_t Position, std::int32_t Total);

 private:
  TvdHPGLReader* FReader = nullptr;  // the reader of a running load
};

// Registers "hgl", "plt", "hg", "hpg" and "plo" ("HPGL/2 image") for TvdHPGLImage; they are
// unregistered when the program ends. Calling it again does nothing.
void RegisterHPGLFormats();
void UnregisterHPGLFormats();

#pragma once
// Viewports. The table record named "*ACTIVE" gives the model view's direction and twist; a
// paper-space viewport entity says which part of model space a sheet shows, and the paper-space
// entities that accompany it are placed into model space through it (the converter's
// CollectViewport, defined beside these classes).
#include <cstdint>
#include <string>

#include "database/DXFConv.h"
#include "database/Extrusion.h"

class TvdDXFViewport : public TvdDXFCustomVertex {
  VD_ENTITY_CLASS(TvdDXFViewport)
  // A viewport never counts for the extents: Box = EmptyBox3F, result false.
  bool GetBox(TBox3F& Box) override;
  // Defaults the heights (paper 1, view = paper), then collects the paper-space entities.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  // Moves the view centre by P's X and Y.
  void OffsetViewCenter(const TPoint3F& P);

  std::int32_t FDataCount = 0;  // extended-data reals (1040) read so far
  float FViewTwist = 0;         // degrees
  float FPaperHeight = 0;       // height on the sheet, paper units
  float FViewHeight = 0;        // height of the model area shown, model units
  TPoint3F FViewCenter;         // the model point at the viewport's centre (X and Y)
};

class TvdDXFVport : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFVport)
  // Code 2 names the record; while it is "*ACTIVE", 16/26/36 and 51 set the converter's view
  // direction and twist.
  void ReadProperty(TvdDXFConverter& Converter) override;

  std::string FName;  // upper case
};

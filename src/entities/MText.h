#pragma once
// Multiline texts. The content is laid out as single-line text pieces in a private block that the
// entity owns (never entered in the drawing's BLOCKS section); the block-reference machinery then
// places that block at the insertion point with the entity's rotation.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "entities/Text.h"

class TvdDXFMText : public TvdDXFInsert {
  VD_ENTITY_CLASS(TvdDXFMText)
  TvdDXFMText();
  ~TvdDXFMText() override;

  // Simplifies the text, splits it at its formatting codes into pieces, measures and flows them,
  // sets the block's base point from the attachment point and places the block.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // The insert's name, a blank and the text.
  std::string GetName() const override;

  TPoint3F FXAxis{NotReadMarker, NotReadMarker, 0};  // direction of the text's X axis
  std::string FText;                                 // chunks (3) followed by the last part (1)
  std::string FTextChunks;                           // every 3 value read so far
  float FHeight = 0;                                 // nominal character height
  float FRectWidth = 0;                              // reference width: paragraphs wrap at it
  float FLineSpacing = 0;                            // stored; lines are 1.6 heights apart
  // 1 top left, 2 top centre, 3 top right, 4 to 6 middle, 7 to 9 bottom.
  std::uint8_t FAttachment = 0;
  // The private block of pieces; FBlock refers to it.
  std::unique_ptr<TvdDXFBlock> FPrivateBlock;
  bool FEmbeddedObject = false;  // group 101 was read: the rest of the record is not the text's
  bool FRotationRead = false;    // group 50 gave the angle (in the extrusion's plane)
  // Columns (from the extended data): count, width, gutter and the height that fills a column.
  std::int16_t FColumnCount = 0;
  std::int16_t FColumnKey = 0;  // reading the column data: 0 outside it, -1 a name is next
  float FColumnWidth = 0;
  float FColumnGutter = 0;
  float FColumnHeight = 0;
  // The style named by the text (7), found among the styles read before it; a DWG text finds it by
  // handle. Taken up by Loaded.
  const TvdDXFTextStyle* FStyle = nullptr;

 private:
  void ReadColumnData(TvdDXFConverter& Converter);
  // Moves the lines that run past the column height, or follow a column break, to the next column.
  void PlaceColumns(const std::vector<int>& Breaks, const std::vector<int>& LineStarts);
};

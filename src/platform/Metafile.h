#pragma once
// The metafile picture: a recording of drawing calls that other programs open. It keeps the
// recording as enhanced metafile (EMF) records; saved with Enhanced off, or under a name ending in
// .wmf, the same records are converted into a placeable Windows metafile. A metafile canvas over
// it records; the recording lands in the picture when the canvas is destroyed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/EmfCanvas.h"
#include "platform/Graphic.h"

class TMetafile : public TGraphic {
 public:
  TMetafile();
  ~TMetafile() override;

  std::string ClassName() const override { return "TMetafile"; }
  // Reads an enhanced metafile; a placeable or plain Windows metafile raises EInvalidGraphic. The
  // size comes from the header's frame at 96 pixels per inch.
  void LoadFromStream(TStream& stream) override;
  // EMF when Enhanced, otherwise a placeable WMF.
  void SaveToStream(TStream& stream) override;
  // A name ending in .wmf (any case) gets a placeable WMF whatever Enhanced says.
  void SaveToFile(const std::string& fileName) override;
  // Plays the records stretched over the rectangle, inside the canvas's own clip.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  bool GetEmpty() const override { return FData.empty(); }
  // The size in pixels a canvas over the metafile records at.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  // A metafile copies; any other graphic that cannot assign itself is drawn into a new recording
  // of its own size.
  void Assign(const TGraphic& source) override;
  // Into a bitmap: the bitmap takes the metafile's size (white) and shows the drawing.
  bool AssignTo(TGraphic& dest) const override;

  bool Enhanced() const { return FEnhanced; }
  void SetEnhanced(bool value) { FEnhanced = value; }
  void Clear();

  // The recording as EMF bytes; as placeable WMF bytes (converted on each call).
  const std::vector<std::uint8_t>& EnhancedData() const { return FData; }
  std::vector<std::uint8_t> WindowsData() const;

 private:
  friend class TMetafileCanvas;
  void SetRecording(std::vector<std::uint8_t> data);
  void Write(TStream& stream, bool enhanced) const;
  std::vector<std::uint8_t> FData;
  int FWidth = 0;
  int FHeight = 0;
  bool FEnhanced = true;
};

// Records into a metafile at the metafile's size (without a reference device: a 96 pixels per inch
// screen). Close, or else destroying the canvas, completes the recording and hands it to the
// metafile, replacing what it held; only Close reports a failure to do so.
class TMetafileCanvas : public TEmfCanvas {
 public:
  explicit TMetafileCanvas(TMetafile& metafile);
  ~TMetafileCanvas() override;
  // Completes the recording now (the destructor then does nothing).
  void Close();

 private:
  TMetafile& FMetafile;
};

// Plays enhanced metafile records onto a canvas: the picture of srcWidth × srcHeight logical units
// stretched over rect. Records this program does not write are skipped.
void PlayEnhancedMetafile(const std::vector<std::uint8_t>& data, int srcWidth, int srcHeight, TCanvas& canvas,
                          const TRect& rect);

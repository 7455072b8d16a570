#pragma once
// Pictures: the graphic base every picture class derives from, the registry of picture formats by
// file extension, the picture holder that opens a file by its extension, the clipboard, and the
// bitmap, JPEG and PNG pictures.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Graphics.h"
#include "platform/Stream.h"
#include "platform/Types.h"

enum TProgressStage { psStarting, psRunning, psEnding };

class TGraphic;
// Progress of a long operation: stage, percent done, whether to repaint now, the area that
// changed, and a message for the user.
using TProgressEvent = std::function<void(TGraphic& sender, TProgressStage stage, int percentDone,
                                          bool redrawNow, const TRect& r, const std::string& msg)>;
using TNotifyEvent = std::function<void(TGraphic& sender)>;

class TGraphic {
 public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual std::string ClassName() const = 0;

  // Opens the file with shared read access and loads from it; closes it also on error.
  virtual void LoadFromFile(const std::string& fileName);
  // Saves into a new file that replaces any file of that name once complete; a failed save leaves
  // that file as it was.
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // Draws the picture stretched over the rectangle.
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual bool GetEmpty() const = 0;
  virtual void SetWidth(int /*value*/) {}
  virtual void SetHeight(int /*value*/) {}
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  bool Empty() const { return GetEmpty(); }

  virtual bool GetTransparent() const { return FTransparent; }
  virtual void SetTransparent(bool value);
  virtual TPaletteHandle GetPalette() const { return nullptr; }
  virtual void SetPalette(TPaletteHandle /*palette*/) {}

  // Copies another graphic into this one. The default asks source.AssignTo(*this) and raises
  // EConvertError "Cannot assign a <source class> to a <this class>" when it declines.
  virtual void Assign(const TGraphic& source);
  // Copies this graphic into dest when it knows how; false otherwise.
  virtual bool AssignTo(TGraphic& dest) const;

  // Clipboard exchange. The default load raises EInvalidGraphic; the default save leaves
  // format 0 and no data (nothing to offer).
  virtual void LoadFromClipboardFormat(std::uint16_t format, HGLOBAL data, TPaletteHandle palette);
  virtual void SaveToClipboardFormat(std::uint16_t& format, HGLOBAL& data, TPaletteHandle& palette);

  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

 protected:
  // Marks the graphic modified and tells OnChange.
  void Changed();
  void Progress(TProgressStage stage, int percentDone, bool redrawNow, const TRect& r,
                const std::string& msg);

 private:
  bool FTransparent = false;
  bool FModified = false;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// One registered picture format.
struct TFileFormat {
  std::string Extension;  // lower case, without the dot
  std::string Description;
  TGraphicFactory Factory;
};

// Standard clipboard formats (the original platform's numbers); registered names get numbers from
// 0xC000 up.
constexpr std::uint16_t CF_TEXT = 1;
constexpr std::uint16_t CF_BITMAP = 2;
constexpr std::uint16_t CF_PALETTE = 9;
constexpr std::uint16_t CF_UNICODETEXT = 13;

// Holds one graphic of any class and opens files by their extension.
class TPicture {
 public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // Registry of picture formats, shared by the process. Registering an extension again replaces
  // the earlier entry. Extensions are matched without the dot, ignoring case. The platform
  // registers bmp, jpg, jpeg and png itself.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 TGraphicFactory factory);
  static void UnregisterFileFormat(const std::string& extension);
  static const TFileFormat* FindFileFormat(const std::string& extension);
  static std::vector<TFileFormat> FileFormats();
  // "All (*.a;*.b)|*.a;*.b|Desc A (*.a)|*.a|..." for file dialogs.
  static std::string GraphicFilter();
  static void RegisterClipboardFormat(std::uint16_t format, TGraphicFactory factory);
  static bool SupportsClipboardFormat(std::uint16_t format);

  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes the graphic (none empties the picture).
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  // Loads a new graphic chosen by the file's extension; EInvalidGraphic "Unknown picture file
  // extension (.<ext>)" when none is registered. The new graphic reports progress through this
  // picture while it loads; on error it is freed and the current graphic stays.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  void LoadFromClipboardFormat(std::uint16_t format, HGLOBAL data, TPaletteHandle palette);
  void SaveToClipboardFormat(std::uint16_t& format, HGLOBAL& data, TPaletteHandle& palette);
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  std::function<void(TPicture& sender)> OnChange;
  TProgressEvent OnProgress;

 private:
  void Attach(TGraphic& graphic);
  std::unique_ptr<TGraphic> FGraphic;
};

// The clipboard: blocks of bytes under numbered formats. CF_TEXT holds text bytes in code page
// 1251 (the program's own), up to the block's end or a zero byte; the system clipboard sees them as
// Unicode text. Registered formats travel to the system clipboard under a private type of their
// name. While the system clipboard still holds what this program put there, the blocks read back
// are the very blocks given.
class TClipboard {
 public:
  // Same name, same number, for the life of the process.
  std::uint16_t RegisterFormat(const std::string& name);
  std::string FormatName(std::uint16_t format) const;

  // Open/Close bracket a group of changes; the system clipboard gets them when the outermost
  // Close runs (at once when not open).
  void Open();
  void Close();
  void Clear();
  void SetAsHandle(std::uint16_t format, HGLOBAL data);
  // The block under a format, or none.
  HGLOBAL GetAsHandle(std::uint16_t format);
  bool HasFormat(std::uint16_t format);
  // CF_TEXT as bytes of code page 1251 (up to the first zero byte).
  std::string AsText();
  void SetAsText(const std::string& text);
  // Clears the clipboard and offers the graphic under its clipboard format.
  void Assign(TGraphic& graphic);

 private:
  void Publish();
  void Fetch();
  struct Entry {
    std::uint16_t Format;
    HGLOBAL Data;
  };
  std::vector<Entry> FEntries;
  std::vector<std::string> FNames;
  int FOpenCount = 0;
  bool FDirty = false;
  std::string FPublished;  // token of what we last put on the system clipboard
};

// The process-wide clipboard.
TClipboard& Clipboard();

enum TPixelFormat { pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit };

// A picture of pixels. A new or resized bitmap is white. pf16bit keeps 5 bits per colour channel
// and saves as a 16-bit BMP; the indexed formats are read from files and saved as 24-bit.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf24bit);
  ~TBitmap() override;

  std::string ClassName() const override { return "TBitmap"; }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  int GetWidth() const override;
  int GetHeight() const override;
  bool GetEmpty() const override;
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  void Assign(const TGraphic& source) override;
  bool AssignTo(TGraphic& dest) const override;
  // Kept with the pixels for whoever asks; the pixels themselves are always true colour.
  TPaletteHandle GetPalette() const override { return FPalette; }
  void SetPalette(TPaletteHandle palette) override { FPalette = std::move(palette); }

  // Raises EOutOfResources when the system cannot hold the pixels (sides up to 32767).
  void SetSize(int width, int height);
  TPixelFormat PixelFormat() const { return FFormat; }
  void SetPixelFormat(TPixelFormat format);
  // A canvas drawing into the bitmap, valid until the size or format changes.
  TCanvas& Canvas();
  // Ends painting through Canvas() (it is made again on the next call).
  void ReleaseCanvas();
  TColor GetPixel(int x, int y) const;

  struct Impl;
  Impl& impl() const { return *FImpl; }

 private:
  TPixelFormat FFormat = pf24bit;
  TPaletteHandle FPalette;
  std::unique_ptr<Impl> FImpl;
};

// A JPEG picture: keeps the compressed bytes and decodes them for drawing. Assigning a bitmap
// compresses it with CompressionQuality (90), in colour unless Grayscale, baseline unless
// ProgressiveEncoding.
class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;

  std::string ClassName() const override { return "TJPEGImage"; }
  // Reads the whole stream from its position; a stream that is not JPEG raises EInvalidGraphic
  // "JPEG error #<n>: <reason>".
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  int GetWidth() const override;
  int GetHeight() const override;
  bool GetEmpty() const override;
  void Assign(const TGraphic& source) override;
  bool AssignTo(TGraphic& dest) const override;

  int CompressionQuality = 90;
  bool Grayscale = false;
  bool ProgressiveEncoding = false;

  // Compresses the bytes now if a bitmap was assigned since; the compressed data.
  const std::string& Data();
  // The decoded picture (decoded on first use).
  const TBitmap& Bitmap() const;

 private:
  void Compress();
  std::string FData;
  mutable std::unique_ptr<TBitmap> FBitmap;
  bool FNeedCompress = false;
};

// A PNG picture (through the toolkit's codec).
class TPngImage : public TGraphic {
 public:
  TPngImage();
  ~TPngImage() override;
  std::string ClassName() const override { return "TPngImage"; }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  int GetWidth() const override;
  int GetHeight() const override;
  bool GetEmpty() const override;
  void Assign(const TGraphic& source) override;
  bool AssignTo(TGraphic& dest) const override;
  const TBitmap& Bitmap() const { return *FBitmap; }

 private:
  std::unique_ptr<TBitmap> FBitmap;
};

// Draws the graphic stretched over a new bitmap of the given size (white background).
std::unique_ptr<TBitmap> DrawToBitmap(TGraphic& graphic, int width, int height,
                                      TPixelFormat format = pf24bit);

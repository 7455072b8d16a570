#pragma once
// The drawing surface the painters use. It keeps pen, brush, font, text colour, background mode,
// pen position, clip region and palette as state; the backends turn the primitives into pixels,
// records or metafile records.
//
// Texts handed to a canvas are UTF-8. Drawing texts are stored in the drawing's code page; the
// caller converts them (see CodePage.h) before measuring or drawing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Region.h"
#include "platform/Types.h"

// Device capability indexes, with the original platform's numbers.
enum TDeviceCap : int {
  HORZSIZE = 4,     // width of the device in millimetres
  VERTSIZE = 6,     // height in millimetres
  HORZRES = 8,      // width in pixels
  VERTRES = 10,     // height in pixels
  BITSPIXEL = 12,   // colour bits per pixel
  RASTERCAPS = 38,  // RC_PALETTE when the device works through a palette
  LOGPIXELSX = 88,  // pixels per inch horizontally
  LOGPIXELSY = 90   // pixels per inch vertically
};
constexpr int RC_PALETTE = 0x0100;

// Text drawing flags (a subset of the original platform's, same values).
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_TOP = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_NOCLIP = 0x0100;
constexpr unsigned DT_CALCRECT = 0x0400;

class TBitmap;
class TGraphic;

// How a text is shaped beyond its font, about the top-left corner of its cell in the text's own
// (unrotated) frame: stretched across (ScaleX), its letters spaced (Tracking, 1 normal), slanted
// (Slant degrees, positive leaning forward), mirrored across the vertical (MirrorX, the text runs
// backwards from the corner) or the horizontal through the corner (MirrorY, it stands upside down
// above it), and lined over. Backends without such transforms draw the plain text.
struct TTextForm {
  float ScaleX = 1;
  float Tracking = 1;
  float Slant = 0;
  bool MirrorX = false;
  bool MirrorY = false;
  bool Overline = false;
  bool IsPlain() const { return *this == TTextForm{}; }
  friend bool operator==(const TTextForm&, const TTextForm&) = default;
};

class TCanvas {
 public:
  TCanvas();
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // --- state -----------------------------------------------------------------------------------
  void SetPen(const TPen& pen) { FState.Pen = pen; }
  const TPen& GetPen() const { return FState.Pen; }
  void SetBrush(const TBrush& brush) { FState.Brush = brush; }
  const TBrush& GetBrush() const { return FState.Brush; }
  // The font is realised through the shared font cache.
  void SetFont(const TLogFont& font) { FState.Font = CreateFontIndirect(font); }
  void SetFont(TFontHandle font);
  const TLogFont& GetFont() const { return FState.Font->LogFont(); }
  const TFontHandle& GetFontHandle() const { return FState.Font; }
  void SetTextColor(TColor color) { FState.TextColor = color; }
  TColor GetTextColor() const { return FState.TextColor; }
  void SetTextForm(const TTextForm& form) { FState.TextForm = form; }
  const TTextForm& GetTextForm() const { return FState.TextForm; }
  // Transparent: text cells are not filled with the background colour (the default here).
  void SetBkTransparent(bool transparent) { FState.BkTransparent = transparent; }
  bool GetBkTransparent() const { return FState.BkTransparent; }
  void SetBkColor(TColor color) { FState.BkColor = color; }
  TColor GetBkColor() const { return FState.BkColor; }
  void SetPolyFillMode(TPolyFillMode mode) { FState.FillMode = mode; }
  TPolyFillMode GetPolyFillMode() const { return FState.FillMode; }
  TPoint GetPenPos() const { return FState.PenPos; }
  // Canvases here draw in device pixels (no mapping modes): a logical point is its device point.
  TPoint LogicalToDevice(TPoint p) const { return p; }

  // Saves every piece of state above plus the clip region; RestoreState brings back the last saved
  // one (nothing happens when none is saved).
  void SaveState();
  void RestoreState();
  int SavedStateCount() const { return static_cast<int>(FSaved.size()); }

  // --- lines and shapes ------------------------------------------------------------------------
  void MoveTo(int x, int y) { FState.PenPos = TPoint{x, y}; }
  // A line from the pen position to (x, y), last pixel excluded; the pen position moves there.
  void LineTo(int x, int y);
  // The primitives check their input here, so a backend never sees what the original platform
  // refuses: fewer than two points, counts below two or running past the points, empty rectangles,
  // regions or texts all draw nothing.
  void Polyline(std::span<const TPoint> points);
  // counts[i] points per polyline, taken from points in order; one bad count makes the whole call
  // draw nothing, as the original platform refuses it.
  void PolyPolyline(std::span<const TPoint> points, std::span<const int> counts);
  // Filled with the brush (unless clear) and outlined with the pen (unless clear), under the
  // polygon fill mode.
  void Polygon(std::span<const TPoint> points);
  void PolyPolygon(std::span<const TPoint> points, std::span<const int> counts);
  // One pixel.
  void SetPixel(int x, int y, TColor color) { DoSetPixel(x, y, color); }
  // Fills with the brush, no outline (right and bottom exclusive).
  void FillRect(const TRect& rect);
  // Outline with the pen, fill with the brush.
  void Rectangle(const TRect& rect);
  void Ellipse(const TRect& rect);

  // --- pictures --------------------------------------------------------------------------------
  // The bitmap stretched over the rectangle.
  void DrawBitmap(const TRect& rect, const TBitmap& bitmap);
  // Has the graphic draw itself stretched over the rectangle.
  void StretchDraw(const TRect& rect, TGraphic& graphic);

  // --- regions ---------------------------------------------------------------------------------
  void FillRegion(const TRegion& region, const TBrush& brush);
  // Further drawing is limited to the region (in device pixels). ClearClipRegion removes it.
  void SelectClipRegion(const TRegion& region);
  void ClearClipRegion();
  // The current clip region, none when the canvas is not clipped.
  const std::optional<TRegion>& GetClipRegion() const { return FState.Clip; }
  // The box of the clip region, or the whole device when not clipped.
  TRect GetClipBox() const;
  // True when some pixel of the rectangle lies inside the device and the clip region.
  virtual bool RectVisible(const TRect& rect) const;

  // --- text ------------------------------------------------------------------------------------
  // Size of one line of text in the current font.
  virtual TSize TextExtent(std::string_view text) const;
  // Draws the text with its top-left corner at (x, y), rotated by the font's escapement around
  // that point, in the text colour, not clipped to any rectangle.
  void TextOut(int x, int y, std::string_view text);
  // With DT_CALCRECT: rect.Right and rect.Bottom become rect.Left/Top + the text's width and
  // height (lines split at line feeds unless DT_SINGLELINE) and nothing is drawn. Otherwise draws
  // the text at the rectangle's top-left (DT_NOCLIP: not clipped to the rectangle). Returns the
  // text height.
  int DrawText(std::string_view text, TRect& rect, unsigned flags);

  // --- device ----------------------------------------------------------------------------------
  virtual int GetDeviceCaps(TDeviceCap index) const = 0;
  virtual bool IsMetafile() const { return false; }
  bool HasPalette() const { return (GetDeviceCaps(RASTERCAPS) & RC_PALETTE) != 0; }
  // Selects a palette (none: the default); returns the previous one.
  TPaletteHandle SelectPalette(TPaletteHandle palette, bool background);
  const TPaletteHandle& GetPalette() const { return FState.Palette; }
  // Maps the selected palette onto the device; the number of entries mapped.
  virtual int RealizePalette() { return 0; }

 protected:
  // What a backend draws, with input already checked. Counts and points agree exactly.
  virtual void DoPolyline(std::span<const TPoint> points) = 0;
  virtual void DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) = 0;
  virtual void DoPolygon(std::span<const TPoint> points) = 0;
  virtual void DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) = 0;
  virtual void DoSetPixel(int x, int y, TColor color) = 0;
  virtual void DoFillRect(const TRect& rect) = 0;
  virtual void DoRectangle(const TRect& rect) = 0;
  virtual void DoEllipse(const TRect& rect) = 0;
  virtual void DoFillRegion(const TRegion& region, const TBrush& brush) = 0;
  virtual void DoTextOut(int x, int y, std::string_view text) = 0;
  virtual void DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) = 0;

  struct TState {
    TPen Pen;
    TBrush Brush;
    TFontHandle Font;
    TColor TextColor = clBlack;
    TTextForm TextForm;
    TColor BkColor = clWhite;
    bool BkTransparent = true;
    TPolyFillMode FillMode = ALTERNATE;
    TPoint PenPos;
    std::optional<TRegion> Clip;
    TPaletteHandle Palette;
  };
  const TState& State() const { return FState; }
  // Backends that keep their own copy of the state (a painter, a metafile's device context) hear
  // of changes through these.
  virtual void ClipChanged() {}
  virtual void StateSaved() {}
  virtual void StateRestored() {}
  virtual void PaletteChanged(bool /*background*/) {}
  // Draws the lines of a text; DrawText and TextOut share it. Lines are top to bottom.
  virtual void DrawTextLines(int x, int y, const std::vector<std::string_view>& lines);

 private:
  TState FState;
  std::vector<TState> FSaved;
  std::vector<std::string_view> FLines;  // the lines of the text being drawn
};

// Saves the canvas state for a scope and restores it on the way out, also when an error passes.
class TCanvasStateGuard {
 public:
  explicit TCanvasStateGuard(TCanvas& canvas) : FCanvas(canvas) { FCanvas.SaveState(); }
  ~TCanvasStateGuard() { FCanvas.RestoreState(); }
  TCanvasStateGuard(const TCanvasStateGuard&) = delete;
  TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

 private:
  TCanvas& FCanvas;
};

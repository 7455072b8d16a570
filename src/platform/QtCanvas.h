#pragma once
// The canvas over any Qt paint device: an image, a widget, a printer or PDF writer, an SVG
// generator. Draws aliased by default, like the original platform; antialiasing can be switched on.
// Only this backend and the picture classes know Qt; the header names its classes without
// including them.
#include <memory>

#include "platform/Canvas.h"

class QPaintDevice;
class QPainter;

class TQtCanvas : public TCanvas {
 public:
  // Starts painting on the device; painting ends with End() or the destructor. A device that
  // cannot be painted on raises EOutOfResources.
  explicit TQtCanvas(QPaintDevice& device, bool antialiasing = false);
  // Paints through a painter someone else began (a widget's paint event); the canvas leaves the
  // painter active and restores its state when it ends. Selecting the exposed area as the clip
  // region lets RectVisible cull what the repaint does not need.
  explicit TQtCanvas(QPainter& painter, bool antialiasing = false);
  ~TQtCanvas() override;

  // Texts at most this many pixels high are drawn as a stroke of their length, not as glyphs.
  static constexpr int GreekedTextHeight = 3;

  void SetAntialiasing(bool on);
  bool Antialiasing() const;
  // Finishes painting (for a printer: the page is done). Drawing afterwards does nothing.
  void End();
  // The painter while painting goes on. The canvas keeps track of the pen, brush and composition
  // mode it gave the painter (and starts afresh when the painter moves to another device): whoever
  // changes those on it directly, or ends and begins it on the same device, restores them before
  // the canvas draws again.
  QPainter* Painter();

  TSize TextExtent(std::string_view text) const override;
  int GetDeviceCaps(TDeviceCap index) const override;

 protected:
  void DoPolyline(std::span<const TPoint> points) override;
  void DoPolyPolyline(std::span<const TPoint> points, std::span<const int> counts) override;
  void DoPolygon(std::span<const TPoint> points) override;
  void DoPolyPolygon(std::span<const TPoint> points, std::span<const int> counts) override;
  void DoSetPixel(int x, int y, TColor color) override;
  void DoFillRect(const TRect& rect) override;
  void DoRectangle(const TRect& rect) override;
  void DoEllipse(const TRect& rect) override;
  void DoFillRegion(const TRegion& region, const TBrush& brush) override;
  void DoTextOut(int x, int y, std::string_view text) override;
  void DoDrawBitmap(const TRect& rect, const TBitmap& bitmap) override;
  void ClipChanged() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

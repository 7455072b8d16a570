#pragma once
// The zooming picture control: holds a picture of any registered format and always paints it
// stretched over its whole area. Zooming resizes and moves the control inside its scroll box, so
// the scroll bars pan; the control keeps the picture's aspect ratio, centres a picture smaller than
// the view, stays within 32767 pixels a side and remembers every zoom so it can go back. The left
// button drags a rectangle to zoom into, the right button pans.
#include <QCursor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Graphic.h"
#include "platform/Types.h"

class TvdScrollBox;

// How a control follows its parent's client area.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

// One entry of the zoom history: the control's bounds before the zoom that pushed it.
class TvdScale {
 public:
  explicit TvdScale(std::unique_ptr<TvdScale> prev) : FPrev(std::move(prev)) {}
  std::unique_ptr<TvdScale> FPrev;
  TRect FBounds{};
};

class TvdImage : public QWidget {
  Q_OBJECT

 public:
  // The largest side of the control in pixels.
  static constexpr int MaxSide = 32767;

  explicit TvdImage(QWidget* parent = nullptr);
  ~TvdImage() override;

  TPicture& Picture() { return FPicture; }
  TGraphic* Graphic() const { return FPicture.Graphic(); }

  // Loads the file (its class chosen by extension) and shows it at its natural size where the
  // control stands; the zoom history starts afresh.
  void LoadPicture(const std::string& fileName);
  bool IsEmpty() const;
  // Half the parent's client size (the control's own when it has no parent).
  TPoint GetCenter() const;
  // PictureScale false: the size times Factor, the point P of the view staying where it is;
  // PictureScale true: Factor times the picture's natural size.
  void ZoomAt(bool PictureScale, TPoint P, double Factor);
  void ApplyZoom(bool PictureScale, int X, int Y, double Factor);
  void ZoomPrevious();
  void ClearHistory();
  // Ends a rubber band or a pan without effect.
  void CancelTracking();
  // What the window system's cancel-mode message does: ends any tracking.
  void HandleCancelMode();
  void DoScaling();
  int HistoryDepth() const;

  double GetScale() const;
  void SetScale(double value);

  // Bounds in the parent's client coordinates, with the aspect, limit, centring and clamping rules.
  void SetBounds(int L, int T, int W, int H);
  TRect BoundsRect() const;
  int Left() const { return x(); }
  int Top() const { return y(); }
  int Width() const { return width(); }
  int Height() const { return height(); }

  TAlign Align() const { return FAlign; }
  // Client alignment fits the picture into the parent's client area at once and on every resize.
  void SetAlign(TAlign value);
  // Applies the alignment again (the parent's size changed).
  void Realign();

  bool Stretch() const { return FStretch; }
  void SetStretch(bool value);
  bool Center() const { return FCenter; }
  void SetCenter(bool value);
  bool Zoom() const { return FZoom; }
  void SetZoom(bool value) { FZoom = value; }
  bool Drag() const { return FDrag; }
  void SetDrag(bool value) { FDrag = value; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  bool Zooming() const { return FZooming; }
  bool Dragging() const { return FDragging; }
  TRect ZoomRect() const { return FZoomRect; }

  // The platform's mouse handlers, in control coordinates.
  void MouseDown(Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);
  void MouseMove(Qt::MouseButtons Shift, int X, int Y);
  void MouseUp(Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);

  std::function<void(TvdImage&)> OnScaling;
  std::function<void(TvdImage&)> OnPaint;
  TProgressEvent OnProgress;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  TvdScrollBox* ScrollParent() const;
  // Toggles the band on screen, as a not-xor rectangle would.
  void DrawZoomRect();
  void SetBoundsRect(const QRect& r);

  // A drawing is drawn into this picture of the exposed part first: thin lines on an image are
  // written without the painter's stroker.
  void PaintBuffered(QPainter& painter, TGraphic& g, const TRect& target, const QRegion& exposed);

  TPicture FPicture;
  QImage FBuffer;
  TRect FZoomRect{};
  std::unique_ptr<TvdScale> FScales;
  int FHistoryDepth = 0;
  QCursor FOldCursor;
  std::optional<QRect> FShownBand;  // the band as it is on screen
  TAlign FAlign = alNone;
  bool FZooming = false;
  bool FDragging = false;
  bool FZoom = true;
  bool FDrag = true;
  bool FStretch = true;
  bool FCenter = false;
  bool FAutoSize = false;
};

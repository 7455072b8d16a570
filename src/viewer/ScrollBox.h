#pragma once
// The scrolling container of the picture control: a client area whose children sit at offsets that
// the two scroll bars reflect. A child at left -L with the horizontal position L starts at the
// scroll origin; moving a scroll bar moves the children the other way.
#include <QAbstractScrollArea>
#include <functional>

class TvdScrollBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TvdScrollBox(QWidget* parent = nullptr);

  // Scroll codes of the window system's scroll messages.
  enum TScrollCode {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_TOP = 6,
    SB_BOTTOM = 7
  };

  int HorzPosition() const { return FPosition[0]; }
  int VertPosition() const { return FPosition[1]; }
  // Clamped to the range the children give; the children move by the change.
  void SetHorzPosition(int value) { SetPosition(Qt::Horizontal, value); }
  void SetVertPosition(int value) { SetPosition(Qt::Vertical, value); }
  void SetPosition(Qt::Orientation orientation, int value);
  // One scroll message: a line, a page or an end, as the scroll bar's arrows and track do.
  void ScrollMessage(Qt::Orientation orientation, int code);
  // Recomputes the scroll ranges from the children's bounds (after a child moved or resized).
  void UpdateRanges();

  int ClientWidth() const;
  int ClientHeight() const;

  // After the client area changed size, once aligned children have followed it.
  std::function<void(TvdScrollBox&)> OnResize;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int Range(Qt::Orientation orientation) const;
  void SyncBar(Qt::Orientation orientation);
  int FPosition[2] = {0, 0};
  bool FSyncing = false;
};

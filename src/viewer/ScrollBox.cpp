// The scroll box: scroll ranges from the extent of its children, positions that move them, the
// scroll-message commands, and realigning the picture control on resize.
#include "viewer/ScrollBox.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "viewer/VDImage.h"

namespace {
int Axis(Qt::Orientation o) {
  return o == Qt::Horizontal ? 0 : 1;
}
}  // namespace

TvdScrollBox::TvdScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, Qt::white);
  viewport()->setPalette(pal);
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The thumb drags the view along while it moves.
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
}

int TvdScrollBox::ClientWidth() const {
  return viewport()->width();
}
int TvdScrollBox::ClientHeight() const {
  return viewport()->height();
}

// The extent of the children measured from the scroll origin.
int TvdScrollBox::Range(Qt::Orientation o) const {
  const int a = Axis(o);
  int range = 0;
  for (const QObject* obj : viewport()->children()) {
    const auto* w = qobject_cast<const QWidget*>(obj);
    if (!w || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) continue;
    const QRect g = w->geometry();
    const int end = a == 0 ? g.x() + g.width() : g.y() + g.height();
    range = std::max(range, end + FPosition[a]);
  }
  return range;
}

void TvdScrollBox::SyncBar(Qt::Orientation o) {
  const int a = Axis(o);
  QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
  const int client = a == 0 ? ClientWidth() : ClientHeight();
  const int max = std::max(0, Range(o) - client);
  FSyncing = true;
  bar->setRange(0, max);
  bar->setPageStep(std::max(1, client));
  bar->setSingleStep(std::max(8, client / 10));
  bar->setValue(std::min(FPosition[a], max));
  FSyncing = false;
}

void TvdScrollBox::UpdateRanges() {
  for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    const int a = Axis(o);
    const int client = a == 0 ? ClientWidth() : ClientHeight();
    const int max = std::max(0, Range(o) - client);
    // A position the children no longer reach moves back, and the children with it.
    if (FPosition[a] > max) SetPosition(o, max);
    SyncBar(o);
  }
}

void TvdScrollBox::SetPosition(Qt::Orientation o, int value) {
  const int a = Axis(o);
  const int client = a == 0 ? ClientWidth() : ClientHeight();
  value = std::clamp(value, 0, std::max(0, Range(o) - client));
  const int delta = value - FPosition[a];
  if (delta != 0) {
    FPosition[a] = value;
    // Scrolling the client area moves the children and repaints only what comes into view.
    if (a == 0)
      viewport()->scroll(-delta, 0);
    else
      viewport()->scroll(0, -delta);
  }
  SyncBar(o);
}

void TvdScrollBox::ScrollMessage(Qt::Orientation o, int code) {
  const QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
  const int pos = FPosition[Axis(o)];
  switch (code) {
    case SB_LINEUP:
      SetPosition(o, pos - bar->singleStep());
      break;
    case SB_LINEDOWN:
      SetPosition(o, pos + bar->singleStep());
      break;
    case SB_PAGEUP:
      SetPosition(o, pos - bar->pageStep());
      break;
    case SB_PAGEDOWN:
      SetPosition(o, pos + bar->pageStep());
      break;
    case SB_TOP:
      SetPosition(o, 0);
      break;
    case SB_BOTTOM:
      SetPosition(o, bar->maximum());
      break;
    default:
      break;
  }
}

void TvdScrollBox::scrollContentsBy(int, int) {
  if (FSyncing) return;
  // The user moved a scroll bar.
  SetPosition(Qt::Horizontal, horizontalScrollBar()->value());
  SetPosition(Qt::Vertical, verticalScrollBar()->value());
}

void TvdScrollBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  for (QObject* obj : viewport()->children())
    if (auto* image = qobject_cast<TvdImage*>(obj)) image->Realign();
  UpdateRanges();
  if (OnResize) OnResize(*this);
}

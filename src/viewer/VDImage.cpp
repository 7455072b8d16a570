// The picture control: zooming about a point, the zoom history, bounds that keep the aspect and the
// view filled, painting, and the mouse tracking of the zoom band and panning.
#include "viewer/VDImage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/QtCanvas.h"
#include "platform/Region.h"
#include "platform/SysUtils.h"
#include "render/DXFImage.h"
#include "viewer/ScrollBox.h"

namespace {

int Nearest(double v) {
  return static_cast<int>(RoundHalfEven(v));
}

// muldiv limited to the largest side.
int LimitedMulDiv(int a, int b, int c) {
  const int v = MulDiv(a, b, c);
  return v < 0 || v > TvdImage::MaxSide ? TvdImage::MaxSide : v;
}

TRect ToTRect(const QRect& r) {
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

TRect Ordered(const TRect& r) {
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

}  // namespace

TvdImage::TvdImage(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  FPicture.OnChange = [this](TPicture&) { update(); };
  FPicture.OnProgress = [this](TGraphic& sender, TProgressStage stage, int percent, bool redraw,
                               const TRect& r, const std::string& msg) {
    if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
  };
}

TvdImage::~TvdImage() {
  ClearHistory();
}

TvdScrollBox* TvdImage::ScrollParent() const {
  // The control lives on the scroll box's client area (its viewport).
  QWidget* p = parentWidget();
  return p ? qobject_cast<TvdScrollBox*>(p->parentWidget()) : nullptr;
}

void TvdImage::LoadPicture(const std::string& fileName) {
  FPicture.LoadFromFile(fileName);
  ClearHistory();
  SetBounds(Left(), Top(), FPicture.Width(), FPicture.Height());
  DoScaling();
}

bool TvdImage::IsEmpty() const {
  const TGraphic* g = FPicture.Graphic();
  return !g || g->Empty();
}

TPoint TvdImage::GetCenter() const {
  if (const QWidget* p = parentWidget()) return TPoint{p->width() / 2, p->height() / 2};
  return TPoint{width() / 2, height() / 2};
}

void TvdImage::DoScaling() {
  if (OnScaling) OnScaling(*this);
}

double TvdImage::GetScale() const {
  if (IsEmpty()) return 1.0;
  return std::min(static_cast<double>(width()) / FPicture.Width(),
                  static_cast<double>(height()) / FPicture.Height());
}

void TvdImage::SetScale(double value) {
  ZoomAt(true, GetCenter(), value);
}

void TvdImage::ZoomAt(bool PictureScale, TPoint P, double Factor) {
  int X = Left();
  int Y = Top();
  if (ScrollParent() && Factor != 0) {
    const double d = 1.0 - 1.0 / Factor;
    X -= Nearest(P.X * d);
    Y -= Nearest(P.Y * d);
  }
  if (PictureScale) {
    // The position in the picture's own pixels; a conversion that fails zooms nothing.
    if (width() == 0 || height() == 0) return;
    X = MulDiv(X, FPicture.Width(), width());
    Y = MulDiv(Y, FPicture.Height(), height());
  }
  if (FAlign == alClient) FAlign = alNone;
  ApplyZoom(PictureScale, X, Y, Factor);
}

void TvdImage::ApplyZoom(bool PictureScale, int X, int Y, double Factor) {
  if (IsEmpty() || !(Factor > 0)) return;
  const int W = PictureScale ? FPicture.Width() : width();
  const int H = PictureScale ? FPicture.Height() : height();
  const int M = std::max(W, H);
  if (M >= MaxSide && Factor >= 1) return;
  if (M * Factor > MaxSide) Factor = static_cast<double>(MaxSide) / M;
  auto entry = std::make_unique<TvdScale>(std::move(FScales));
  entry->FBounds = BoundsRect();
  FScales = std::move(entry);
  ++FHistoryDepth;
  FAutoSize = false;
  SetBounds(Nearest(X * Factor), Nearest(Y * Factor), Nearest(W * Factor), Nearest(H * Factor));
  DoScaling();
}

void TvdImage::ZoomPrevious() {
  if (!FScales) return;
  std::unique_ptr<TvdScale> top = std::move(FScales);
  FScales = std::move(top->FPrev);
  --FHistoryDepth;
  DoScaling();
  const TRect& b = top->FBounds;
  SetBounds(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
}

void TvdImage::ClearHistory() {
  // Entry by entry: a long history must not unwind as one deep recursion.
  while (FScales) FScales = std::move(FScales->FPrev);
  FHistoryDepth = 0;
}

int TvdImage::HistoryDepth() const {
  return FHistoryDepth;
}

TRect TvdImage::BoundsRect() const {
  return ToTRect(geometry());
}

void TvdImage::SetBounds(int L, int T, int W, int H) {
  W = std::min(W, MaxSide);
  H = std::min(H, MaxSide);
  const QWidget* parent = parentWidget();
  if (!IsEmpty()) {
    const int PW = FPicture.Width();
    const int PH = FPicture.Height();
    const int WH = LimitedMulDiv(H, PW, PH);
    const int HW = LimitedMulDiv(W, PH, PW);
    switch (FAlign) {
      case alNone:
        // The side that grew the most wins; the other follows the picture's aspect.
        if (HW < H)
          W = WH;
        else
          H = HW;
        break;
      case alTop:
      case alBottom:
        H = HW;
        break;
      case alLeft:
      case alRight:
        W = WH;
        break;
      case alClient:
        if (W > WH)
          W = WH;
        else
          H = HW;
        break;
      default:
        break;
    }
    if (W < 1 || H < 1) return;
    if (parent) {
      const int CW = parent->width();
      const int CH = parent->height();
      // A small picture is centred; a large one never leaves a gap at any edge of the view.
      if (W < CW)
        L = (CW - W) / 2;
      else
        L = std::clamp(L, CW - W, 0);
      if (H < CH)
        T = (CH - H) / 2;
      else
        T = std::clamp(T, CH - H, 0);
    }
  }
  TvdScrollBox* box = ScrollParent();
  if ((L != Left() || T != Top()) && box) {
    // The scroll bars always reflect the control's offset.
    SetBoundsRect(QRect(0, 0, W, H));
    box->SetHorzPosition(-L);
    box->SetVertPosition(-T);
    SetBoundsRect(QRect(L, T, W, H));
  } else {
    SetBoundsRect(QRect(L, T, W, H));
  }
}

void TvdImage::SetBoundsRect(const QRect& r) {
  setGeometry(r);
  if (TvdScrollBox* box = ScrollParent()) box->UpdateRanges();
}

void TvdImage::SetAlign(TAlign value) {
  FAlign = value;
  Realign();
}

void TvdImage::Realign() {
  if (FAlign != alClient) return;
  const QWidget* parent = parentWidget();
  if (!parent) return;
  SetBounds(0, 0, parent->width(), parent->height());
}

void TvdImage::SetStretch(bool value) {
  FStretch = value;
  update();
}

void TvdImage::SetCenter(bool value) {
  FCenter = value;
  update();
}

void TvdImage::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (TGraphic* g = FPicture.Graphic(); g && !g->Empty()) {
    TRect target{0, 0, width(), height()};
    if (!FStretch) {
      target = TRect{0, 0, g->Width(), g->Height()};
      if (FCenter) {
        const int dx = (width() - g->Width()) / 2;
        const int dy = (height() - g->Height()) / 2;
        target = TRect{dx, dy, dx + g->Width(), dy + g->Height()};
      }
    }
    // A screen of several device pixels to the pixel is drawn on directly, at its own resolution.
    if (dynamic_cast<TvdDXFImage*>(g) && !g->GetTransparent() && devicePixelRatioF() == 1) {
      PaintBuffered(painter, *g, target, event->region());
    } else {
      TQtCanvas canvas(painter);
      // Only the exposed part is painted; the drawing graphic culls what lies outside it.
      TRegion clip;
      for (const QRect& r : event->region()) clip = clip | TRegion::FromRect(ToTRect(r));
      canvas.SelectClipRegion(clip);
      g->Draw(canvas, target);
      canvas.End();
    }
  }
  if (FShownBand) {
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    QPen pen(Qt::black, 0, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(FShownBand->adjusted(0, 0, -1, -1));
  }
  if (OnPaint) OnPaint(*this);
}

namespace {

// A canvas over the buffer that answers for the control: the picture has the control's size,
// resolution and millimetres (line weights, culling), only its pixels lie in the buffer.
class TBufferCanvas : public TQtCanvas {
 public:
  TBufferCanvas(QImage& buffer, const QWidget& control) : TQtCanvas(buffer), FControl(control) {}
  int GetDeviceCaps(TDeviceCap index) const override {
    switch (index) {
      case HORZRES:
        return FControl.width();
      case VERTRES:
        return FControl.height();
      case HORZSIZE:
        return FControl.widthMM();
      case VERTSIZE:
        return FControl.heightMM();
      case LOGPIXELSX:
        return FControl.logicalDpiX();
      case LOGPIXELSY:
        return FControl.logicalDpiY();
      default:
        return TQtCanvas::GetDeviceCaps(index);
    }
  }

 private:
  const QWidget& FControl;
};

}  // namespace

void TvdImage::PaintBuffered(QPainter& painter, TGraphic& g, const TRect& target, const QRegion& exposed) {
  const QRect box = exposed.boundingRect();
  if (box.isEmpty()) return;
  // Where the drawing leaves the exposed part uncovered (a centred picture smaller than the
  // control), the control's own background shows, as without the buffer.
  const bool covers = target.Left <= box.left() && target.Top <= box.top() && target.Right > box.right() &&
                      target.Bottom > box.bottom();
  // An opaque picture in the format of the window's own store is copied over line by line.
  QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  const QPaintDevice* store = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  const QImage* storeImage =
      store && store->devType() == QInternal::Image ? static_cast<const QImage*>(store) : nullptr;
  if (covers) {
    format = QImage::Format_RGB32;
    if (storeImage && storeImage->format() == QImage::Format_ARGB32_Premultiplied)
      format = QImage::Format_ARGB32_Premultiplied;
  }
  // Better still, the picture is the store itself: a view of the exposed part of the window's own
  // pixels, with no copy. Only when the control sits in the store by a plain shift of whole pixels
  // and the exposed part lies inside the store.
  const QTransform& toStore = painter.deviceTransform();
  QImage view;
  if (covers && storeImage && storeImage->format() == format && toStore.type() <= QTransform::TxTranslate &&
      toStore.dx() == std::floor(toStore.dx()) && toStore.dy() == std::floor(toStore.dy())) {
    const QRect inStore = box.translated(static_cast<int>(toStore.dx()), static_cast<int>(toStore.dy()));
    if (storeImage->rect().contains(inStore)) {
      // The store's pixels are written in place: constBits does not detach them from the painter.
      uchar* first = const_cast<uchar*>(storeImage->constBits()) +
                     inStore.top() * storeImage->bytesPerLine() + inStore.left() * 4;
      view = QImage(first, inStore.width(), inStore.height(), storeImage->bytesPerLine(), format);
    }
  }
  QImage& picture = view.isNull() ? FBuffer : view;
  if (view.isNull() && (FBuffer.size() != box.size() || FBuffer.format() != format))
    FBuffer = QImage(box.size(), format);
  // Fonts and anything else that asks the device for its resolution find the control's.
  picture.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
  picture.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
  if (!covers) FBuffer.fill(Qt::transparent);
  {
    // The picture's pixel (0, 0) is the control's top left of the exposed part: every device
    // point moves by whole pixels, so the picture is the same.
    TBufferCanvas canvas(picture, *this);
    TRegion clip;
    for (const QRect& r : exposed) clip = clip | TRegion::FromRect(ToTRect(r.translated(-box.topLeft())));
    canvas.SelectClipRegion(clip);
    TRect shifted = target;
    shifted.Left -= box.left();
    shifted.Right -= box.left();
    shifted.Top -= box.top();
    shifted.Bottom -= box.top();
    g.Draw(canvas, shifted);
    canvas.End();
  }
  if (!view.isNull()) return;
  painter.save();
  painter.setClipRegion(exposed);
  painter.drawImage(box.topLeft(), FBuffer);
  painter.restore();
}

void TvdImage::DrawZoomRect() {
  const TRect o = Ordered(FZoomRect);
  const QRect band(o.Left, o.Top, o.Right - o.Left + 1, o.Bottom - o.Top + 1);
  // Drawing the same band again takes it off the screen.
  QRegion dirty;
  auto outline = [](const QRect& r) {
    QRegion edge(r);
    if (r.width() > 2 && r.height() > 2) edge -= QRegion(r.adjusted(1, 1, -1, -1));
    return edge;
  };
  if (FShownBand) dirty += outline(*FShownBand);
  if (FShownBand && *FShownBand == band) {
    FShownBand.reset();
  } else {
    FShownBand = band;
    dirty += outline(band);
  }
  update(dirty);
}

void TvdImage::MouseDown(Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y) {
  TvdScrollBox* box = ScrollParent();
  if (FDrag && Button == Qt::RightButton && !FZooming && box) {
    FZoomRect.Left = X;
    FZoomRect.Top = Y;
    FOldCursor = cursor();
    setCursor(Qt::PointingHandCursor);
    FDragging = true;
  }
  if (FZoom && !FDragging && Button == Qt::LeftButton && FPicture.Graphic() && !(Shift & Qt::RightButton)) {
    FZoomRect = TRect{X, Y, X, Y};
    FZooming = true;
  }
}

void TvdImage::MouseMove(Qt::MouseButtons, int X, int Y) {
  if (FDragging) {
    if (TvdScrollBox* box = ScrollParent()) {
      // The control moves with the scroll, so the grab point stays under the cursor.
      box->SetHorzPosition(box->HorzPosition() + FZoomRect.Left - X);
      box->SetVertPosition(box->VertPosition() + FZoomRect.Top - Y);
    }
  }
  if (FZooming) {
    QRect visible = rect();
    if (const QWidget* p = parentWidget()) visible &= QRect(-Left(), -Top(), p->width(), p->height());
    const TRect R = ToTRect(visible);
    if (X < R.Left || X > R.Right) X = FZoomRect.Left;
    if (Y < R.Top || Y > R.Bottom) Y = FZoomRect.Top;
    DrawZoomRect();
    FZoomRect.Right = X;
    FZoomRect.Bottom = Y;
    DrawZoomRect();
  }
}

void TvdImage::MouseUp(Qt::MouseButton Button, Qt::MouseButtons, int, int) {
  if (Button == Qt::RightButton && FDragging) {
    FDragging = false;
    setCursor(FOldCursor);
  }
  if (FZooming) {
    FZooming = false;
    if (FShownBand) DrawZoomRect();
    const TRect r = Ordered(FZoomRect);
    FZoomRect = r;
    if (r.Left == r.Right || r.Top == r.Bottom) return;
    const QWidget* p = parentWidget();
    const double cw = p ? p->width() : width();
    const double ch = p ? p->height() : height();
    const double k = std::min(cw / (r.Right - r.Left), ch / (r.Bottom - r.Top));
    FAlign = alNone;
    ApplyZoom(false, -r.Left, -r.Top, k);
  }
}

void TvdImage::CancelTracking() {
  if (!FZooming && !FDragging) return;
  MouseMove(Qt::NoButton, FZoomRect.Left, FZoomRect.Top);
  if (FZooming) MouseUp(Qt::LeftButton, Qt::NoButton, 0, 0);
  if (FDragging) MouseUp(Qt::RightButton, Qt::NoButton, 0, 0);
}

void TvdImage::HandleCancelMode() {
  CancelTracking();
}

void TvdImage::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  MouseDown(event->button(), event->buttons(), p.x(), p.y());
}

void TvdImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  MouseMove(event->buttons(), p.x(), p.y());
}

void TvdImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  MouseUp(event->button(), event->buttons(), p.x(), p.y());
}

bool TvdImage::event(QEvent* event) {
  // Losing the window or the mouse ends tracking, as the cancel-mode message does.
  switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
      HandleCancelMode();
      break;
    case QEvent::ActivationChange:
      if (!isActiveWindow()) HandleCancelMode();
      break;
    case QEvent::UngrabMouse:
      HandleCancelMode();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

// The program's icons drawn as paths on a 16 × 16 grid, and the icon engine that scales them to the
// size asked for and dims them when disabled.
#include "app/Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace {

// Every icon is drawn on a 16 × 16 grid and scaled to the size asked for.
class TVectorIcon : public QIconEngine {
 public:
  // Holds only the kind; every paint draws the paths again, so no pixmap is kept.
  explicit TVectorIcon(TIconKind kind) : FKind(kind) {}

  // Maps the 16 × 16 grid onto rect by moving to its corner and scaling each axis on its own, so a
  // rect that is not square stretches the drawing; e.g. a 24 × 24 rect scales by 1.5. The state is
  // ignored, and save/restore returns the caller's painter as it was.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    painter->scale(rect.width() / 16.0, rect.height() / 16.0);
    // Disabled icons draw at 35% opacity; every other mode looks the same.
    if (mode == QIcon::Disabled) painter->setOpacity(0.35);
    Draw(*painter);
    painter->restore();
  }

  // The plain pixmap request is a scaledPixmap at scale 1.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // Sized in device pixels, e.g. 16 × 16 at scale 2 gives 32 × 32, filled transparent before
    // drawing.
    QPixmap pm(size * scale);
    pm.fill(Qt::transparent);
    {
      // The painter is scoped so it has finished with the pixmap before its ratio is set and it is
      // returned.
      QPainter p(&pm);
      paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
    }
    // With the ratio set the pixmap shows at the logical size asked for, e.g. 32 × 32 pixels at
    // ratio 2 show as 16 × 16.
    pm.setDevicePixelRatio(scale);
    return pm;
  }

  // The kind is the engine's whole state, so a clone needs nothing else.
  QIconEngine* clone() const override { return new TVectorIcon(FKind); }
  QString key() const override { return QStringLiteral("norvelmap-vector"); }

 private:
  void Draw(QPainter& p) const;
  TIconKind FKind;
};

// Colours used by several icons: outlines, the magnifier's lens and the blue of the save icon.
const QColor Ink(40, 44, 52);
const QColor Glass(200, 228, 250);
const QColor Blue(40, 100, 190);

// Round caps and joins keep the ends and corners of strokes smooth when the grid is scaled up.
QPen Stroke(const QColor& c, double w) {
  QPen pen(c, w);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A magnifier whose lens is left free for a sign.
void Magnifier(QPainter& p) {
  // The handle comes first so the lens drawn after it covers its inner end.
  p.setPen(Stroke(QColor(120, 80, 40), 2.6));
  p.drawLine(QPointF(10.2, 10.2), QPointF(14.5, 14.5));
  p.setPen(Stroke(Ink, 1.3));
  p.setBrush(Glass);
  // The lens is centred at (6.5, 6.5) with radius 5.2; the signs of the zoom, previous and scale
  // icons are drawn across this centre.
  p.drawEllipse(QPointF(6.5, 6.5), 5.2, 5.2);
}

// The back of the folder with its tab, then a lighter front flap drawn over it; the close icon
// adds its cross over the lower right.
void Folder(QPainter& p) {
  p.setPen(Stroke(QColor(150, 110, 30), 1));
  p.setBrush(QColor(240, 200, 90));
  QPainterPath back;
  back.moveTo(1, 3);
  back.lineTo(6, 3);
  back.lineTo(7.5, 4.5);
  back.lineTo(14, 4.5);
  back.lineTo(14, 13.5);
  back.lineTo(1, 13.5);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(252, 222, 130));
  QPainterPath front;
  front.moveTo(1, 13.5);
  front.lineTo(3.5, 7);
  front.lineTo(15.5, 7);
  front.lineTo(14, 13.5);
  front.closeSubpath();
  p.drawPath(front);
}

// Draws in grid units; each case sets the pen and brush it needs, because the painter still
// carries what the previous drawing step left in it.
void TVectorIcon::Draw(QPainter& p) const {
  switch (FKind) {
    case TIconKind::Open:
      Folder(p);
      break;
    case TIconKind::Close:
      Folder(p);
      p.setPen(Stroke(QColor(200, 40, 40), 2));
      p.drawLine(QPointF(9, 9), QPointF(14, 14));
      p.drawLine(QPointF(14, 9), QPointF(9, 14));
      break;
    case TIconKind::Print:
      p.setPen(Stroke(Ink, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 8, 5));
      p.setBrush(QColor(170, 176, 186));
      p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1.2, 1.2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 10, 8, 4.5));
      p.setPen(Stroke(QColor(120, 126, 136), 0.8));
      p.drawLine(QPointF(5.5, 12), QPointF(10.5, 12));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 190, 80));
      p.drawEllipse(QPointF(12.5, 8), 0.8, 0.8);
      break;
    case TIconKind::Save:
      p.setPen(Stroke(QColor(20, 40, 90), 1));
      p.setBrush(Blue);
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.2, 1.2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 8, 5.5));
      p.setBrush(QColor(200, 206, 216));
      p.drawRect(QRectF(4.5, 9.5, 7, 5));
      p.setPen(Qt::NoPen);
      p.setBrush(Blue);
      p.drawRect(QRectF(9, 2.5, 1.8, 3.5));
      break;
    case TIconKind::ZoomIn:
    // Both zoom icons draw the horizontal bar across the lens; zoom in adds the vertical bar to
    // make it a plus.
    case TIconKind::ZoomOut:
      Magnifier(p);
      p.setPen(Stroke(Ink, 1.6));
      p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
      if (FKind == TIconKind::ZoomIn) p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
      break;
    // Two ones with two dots between them, read as 1:1.
    case TIconKind::ZoomReal:
      p.setPen(Stroke(Ink, 1.6));
      p.drawLine(QPointF(3, 4.5), QPointF(4.5, 3));
      p.drawLine(QPointF(4.5, 3), QPointF(4.5, 13));
      p.drawLine(QPointF(11, 4.5), QPointF(12.5, 3));
      p.drawLine(QPointF(12.5, 3), QPointF(12.5, 13));
      p.setPen(Qt::NoPen);
      p.setBrush(Ink);
      p.drawEllipse(QPointF(8, 6), 1, 1);
      p.drawEllipse(QPointF(8, 11), 1, 1);
      break;
    // The magnifier with a green curve inside the lens that ends in an arrow head on the left.
    case TIconKind::ZoomPrevious: {
      Magnifier(p);
      p.setPen(Stroke(QColor(30, 130, 60), 1.4));
      p.setBrush(Qt::NoBrush);
      QPainterPath arc;
      arc.moveTo(9, 8.5);
      arc.cubicTo(9, 4, 4.5, 4, 4.5, 7);
      p.drawPath(arc);
      p.setBrush(QColor(30, 130, 60));
      p.setPen(Qt::NoPen);
      QPolygonF head;
      head << QPointF(2.6, 6.2) << QPointF(6.4, 6.2) << QPointF(4.5, 9);
      p.drawPolygon(head);
      break;
    }
    case TIconKind::Layers: {
      const QColor fills[3] = {QColor(120, 190, 110), QColor(240, 200, 90), QColor(110, 160, 230)};
      for (int i = 0; i < 3; ++i) {
        // Sheets stack upward at y = 10.5, 7.3 and 4.1; each later one is drawn above and partly
        // over the one before.
        const double y = 10.5 - i * 3.2;
        QPolygonF sheet;
        sheet << QPointF(8, y - 3.2) << QPointF(15, y) << QPointF(8, y + 3.2) << QPointF(1, y);
        p.setPen(Stroke(Ink, 0.9));
        p.setBrush(fills[i]);
        p.drawPolygon(sheet);
      }
      break;
    }
    case TIconKind::Scale:
      Magnifier(p);
      p.setPen(Stroke(Ink, 1.1));
      p.drawLine(QPointF(4.2, 9), QPointF(8.8, 4));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(4.6, 4.6), 0.9, 0.9);
      p.drawEllipse(QPointF(8.4, 8.4), 0.9, 0.9);
      break;
    case TIconKind::Color: {
      p.setPen(Stroke(QColor(120, 90, 50), 1));
      p.setBrush(QColor(236, 214, 170));
      QPainterPath palette;
      palette.addEllipse(QRectF(1, 2, 14, 12));
      QPainterPath hole;
      hole.addEllipse(QRectF(9.5, 9, 3, 3));
      // Subtracting the hole makes a real gap in the palette, through which the background shows.
      p.drawPath(palette - hole);
      p.setPen(Qt::NoPen);
      const QColor dabs[4] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 90, 220), Ink};
      const QPointF at[4] = {QPointF(4.5, 6), QPointF(8, 4.5), QPointF(11.5, 6), QPointF(4.8, 10)};
      for (int i = 0; i < 4; ++i) {
        p.setBrush(dabs[i]);
        p.drawEllipse(at[i], 1.4, 1.4);
      }
      break;
    }
    case TIconKind::Exit: {
      p.setPen(Stroke(Ink, 1));
      p.setBrush(QColor(180, 130, 80));
      p.drawRect(QRectF(2, 1.5, 8, 13));
      p.setBrush(QColor(120, 80, 40));
      QPolygonF door;
      // A darker door leaf over the frame, then a red arrow pointing out to the right.
      door << QPointF(2, 1.5) << QPointF(7, 3) << QPointF(7, 15.5) << QPointF(2, 14.5);
      p.drawPolygon(door);
      p.setPen(Stroke(QColor(200, 40, 40), 1.6));
      p.drawLine(QPointF(9, 8), QPointF(14.5, 8));
      p.drawLine(QPointF(12.5, 6), QPointF(14.5, 8));
      p.drawLine(QPointF(12.5, 10), QPointF(14.5, 8));
      break;
    }
    case TIconKind::Map: {
      // A folded map with a street and a pin.
      const QColor panels[3] = {QColor(232, 240, 220), QColor(214, 230, 204), QColor(232, 240, 220)};
      // Three panels between x = 1, 5.7, 10.3 and 15, with tops alternating 3.5 and 2.5 so the
      // folds zigzag; each panel is 11 units tall.
      const double xs[4] = {1, 5.7, 10.3, 15};
      const double tops[4] = {3.5, 2.5, 3.5, 2.5};
      for (int i = 0; i < 3; ++i) {
        QPolygonF panel;
        panel << QPointF(xs[i], tops[i]) << QPointF(xs[i + 1], tops[i + 1])
              << QPointF(xs[i + 1], tops[i + 1] + 11) << QPointF(xs[i], tops[i] + 11);
        p.setPen(Stroke(QColor(90, 110, 80), 0.8));
        p.setBrush(panels[i]);
        p.drawPolygon(panel);
      }
      p.setPen(Stroke(QColor(150, 170, 210), 1.6));
      p.drawLine(QPointF(2, 11), QPointF(14, 6));
      p.setPen(Stroke(QColor(240, 240, 240), 1.2));
      p.drawLine(QPointF(4, 4), QPointF(8, 13));
      p.setPen(Stroke(QColor(140, 20, 20), 0.8));
      p.setBrush(QColor(220, 40, 40));
      // The pin is two cubic curves from its tip at (10.5, 11) up to (10.5, 3.5) and back, topped
      // by a white dot.
      QPainterPath pin;
      pin.moveTo(10.5, 11);
      pin.cubicTo(8, 7.5, 8.5, 3.5, 10.5, 3.5);
      pin.cubicTo(12.5, 3.5, 13, 7.5, 10.5, 11);
      p.drawPath(pin);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(10.5, 5.7), 0.9, 0.9);
      break;
    }
    case TIconKind::Ok:
      p.setPen(Stroke(QColor(30, 140, 60), 2.2));
      p.drawLine(QPointF(2.5, 8.5), QPointF(6.5, 12.5));
      p.drawLine(QPointF(6.5, 12.5), QPointF(13.5, 3.5));
      break;
    case TIconKind::Cancel:
      p.setPen(Stroke(QColor(200, 40, 40), 2.2));
      p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
      p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
      break;
  }
}

}  // namespace

// The QIcon takes ownership of the engine.
QIcon MakeIcon(TIconKind kind) {
  return QIcon(new TVectorIcon(kind));
}

// The layer list dialog: the item painter (check box, colour swatch, name), toggles applied at once,
// the keys, and the opening that remembers the layers' states so Cancel can restore them.
#include "app/fLayers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Icons.h"
#include "database/DXFConv.h"
#include "platform/QtSupport.h"
#include "platform/SysUtils.h"
#include "render/DXFImage.h"

// Empty until the first close, and an empty QRect is invalid, so the first opening of
// ShowLayerList falls back to 0,0,200,200.
QRect LayerListBounds;

namespace {

// Each item carries the raw pointer to its TvdDXFLayer as a void*; the items refer to the layers
// and do not own them.
constexpr int LayerRole = Qt::UserRole + 1;

// Draws an item as the list shows it: its check box, a swatch of the layer's colour, its name.
class TLayerItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The whole row is painted here and the base delegate draws nothing; with no widget style to
  // draw with, the row stays unpainted.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : nullptr;
    if (!style) return;
    const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, w);
    QStyleOptionViewItem box = opt;
    box.rect = check;
    // The focus flag is dropped so the indicator shows no focus frame, and State_On or State_Off
    // is set from the item's check state.
    box.state = box.state & ~QStyle::State_HasFocus;
    box.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    // The row is first cleared to the base colour, so a selection is never painted across the
    // whole row, only behind the text further down.
    p->fillRect(opt.rect, opt.palette.color(QPalette::Base));
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, p, w);

    QRect r = opt.rect;
    r.setLeft(check.right() + 4);
    const QPalette& pal = opt.palette;
    p->save();
    // The swatch; a layer without a colour of its own shows an empty white one.
    const auto* layer = static_cast<const TvdDXFLayer*>(index.data(LayerRole).value<void*>());
    QColor fill = Qt::white;
    // The swatch stays white when the item has no layer, the layer has no pen, or its entity
    // colour is clNone.
    if (layer && layer->FPen && layer->EntityColor() != clNone)
      fill = qtsupport::ToQColor(layer->EntityColor());
    p->setPen(pal.color(QPalette::WindowText));
    p->setBrush(fill);
    // A swatch 16 pixels wide, running from r.left() to r.left()+15, and inset 2 pixels at the top
    // and bottom.
    p->drawRect(QRect(QPoint(r.left(), r.top() + 2), QPoint(r.left() + 15, r.bottom() - 2)));
    const bool marked = opt.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    // The text starts 24 pixels after the swatch's left edge, which leaves an 8 pixel gap after
    // the 16 pixel swatch.
    const QRect text(r.left() + 24, r.top(), r.width() - 24, r.height());
    const QRect used = p->boundingRect(text, Qt::AlignLeft | Qt::AlignVCenter, opt.text);
    // Only the text's own bounding box, widened by one pixel on each side, gets the highlight.
    if (marked) p->fillRect(used.adjusted(-1, 0, 1, 0), pal.color(QPalette::Highlight));
    p->setPen(pal.color(marked ? QPalette::HighlightedText : QPalette::Text));
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, opt.text);
    p->restore();
  }

  // The row is made at least 18 pixels tall and 24 pixels wider to make room for the swatch. For
  // example, a base hint of 60x16 becomes 84x18.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(s.height(), 18));
    s.setWidth(s.width() + 24);
    return s;
  }
};

}  // namespace

TfmLayers::TfmLayers() : QDialog(nullptr, Qt::Tool) {
  setObjectName("fmLayers");
  setWindowTitle(QStringLiteral("Список слоев"));
  setMinimumSize(200, 200);
  resize(226, 301);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  clbLayers = new QListWidget(this);
  clbLayers->setObjectName("clbLayers");
  clbLayers->setItemDelegate(new TLayerItemDelegate(clbLayers));
  clbLayers->setUniformItemSizes(false);
  // Key presses are filtered on the list itself so that Return and Escape close the dialog before
  // the list can consume them.
  clbLayers->installEventFilter(this);
  clbLayers->viewport()->installEventFilter(this);
  column->addWidget(clbLayers, 1);
  PnlLB = new QFrame(this);
  PnlLB->setObjectName("PnlLB");
  PnlLB->setFrameStyle(QFrame::Panel | QFrame::Raised);
  PnlLB->setFixedHeight(32);
  btnOK = new QToolButton(PnlLB);
  btnOK->setObjectName("btnOK");
  btnOK->setIcon(MakeIcon(TIconKind::Ok));
  btnOK->setIconSize(QSize(18, 18));
  btnOK->setGeometry(3, 4, 25, 25);
  btnOK->setToolTip(QStringLiteral("OK"));
  btnCancel = new QToolButton(PnlLB);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setIcon(MakeIcon(TIconKind::Cancel));
  btnCancel->setIconSize(QSize(18, 18));
  btnCancel->setGeometry(29, 4, 25, 25);
  btnCancel->setToolTip(QStringLiteral("Отмена"));
  column->addWidget(PnlLB);
  connect(btnOK, &QToolButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(btnCancel, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
  // itemChanged also fires when code sets a check state; FApplying keeps those changes from being
  // applied to the layers.
  connect(clbLayers, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
    if (!FApplying) clbLayersClickCheck();
  });
  connect(clbLayers, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem*) { clbLayersDblClick(); });
}

TvdDXFLayer* TfmLayers::LayerOf(int Index) const {
  return static_cast<TvdDXFLayer*>(clbLayers->item(Index)->data(LayerRole).value<void*>());
}

// Rewrites bit 0 of every layer's flags from its item: a checked item clears the bit, an unchecked
// one sets it. The view is then repainted.
void TfmLayers::clbLayersClickCheck() {
  for (int i = 0; i < clbLayers->count(); ++i) {
    TvdDXFLayer* layer = LayerOf(i);
    if (clbLayers->item(i)->checkState() == Qt::Checked)
      layer->FFlags &= ~1u;
    else
      layer->FFlags |= 1u;
  }
  if (FImage) FImage->update();
}

void TfmLayers::clbLayersDblClick() {
  // Only the marks: the layers follow at the next toggle.
  FApplying = true;
  // Each setCheckState emits itemChanged, and with FApplying set none of those signals reaches
  // clbLayersClickCheck.
  for (int i = 0; i < clbLayers->count(); ++i) clbLayers->item(i)->setCheckState(Qt::Unchecked);
  FApplying = false;
}

void TfmLayers::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    done(QDialog::Rejected);
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmLayers::eventFilter(QObject* watched, QEvent* event) {
  if (watched == clbLayers && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both Return and the keypad Enter key accept the dialog.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      done(QDialog::Accepted);
      return true;
    }
    if (key == Qt::Key_Escape) {
      done(QDialog::Rejected);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool ShowLayerList(TvdDXFImage* G, QWidget* V) {
  if (!G) return false;
  TfmLayers dialog;
  dialog.FImage = V;
  // The first time at the top-left corner of the screen, as small as the dialog may be.
  dialog.setGeometry(LayerListBounds.isValid() ? LayerListBounds : QRect(0, 0, 200, 200));
  dialog.FGraphic = G;
  TvdDXFConverter* db = G->Converter();
  std::vector<std::uint8_t> remembered;
  // Section 4 is the layer table. With no converter the list stays empty.
  const int count = db ? db->SectionCount(4) : 0;
  for (int i = 0; i < count; ++i) {
    auto* layer = dynamic_cast<TvdDXFLayer*>(db->LayerAt(i));
    // Children that are not layers get no item and no entry in remembered, so remembered[i] stays
    // paired with item i.
    if (!layer) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(TextToUtf8(layer->FName, G->FCharset)));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setData(LayerRole, QVariant::fromValue(static_cast<void*>(layer)));
    // A set bit 0 shows as unchecked, the reverse of the mapping used in clbLayersClickCheck.
    item->setCheckState(layer->FFlags & 1 ? Qt::Unchecked : Qt::Checked);
    dialog.clbLayers->addItem(item);
    // Each layer's flags as they stood at this opening, kept so that any close other than OK can
    // restore them.
    remembered.push_back(layer->FFlags);
  }
  if (dialog.clbLayers->count() > 0) dialog.clbLayers->setCurrentRow(0);
  const int result = dialog.exec();
  // Cancel, Escape and the window's close all end here and undo every toggle made during this
  // opening, then repaint V.
  if (result != QDialog::Accepted) {
    for (int i = 0; i < dialog.clbLayers->count(); ++i) dialog.LayerOf(i)->FFlags = remembered[i];
    if (V) V->update();
  }
  // The bounds are saved on every close, accepted or not.
  LayerListBounds = dialog.geometry();
  return result == QDialog::Accepted;
}

#pragma once
// The layer list: a small modal dialog with a check box and a colour swatch per layer of the shown
// drawing. Each toggle is applied at once and the view repaints; Cancel undoes this opening's
// changes.
#include <QDialog>
#include <QRect>
#include <cstdint>
#include <vector>

class QListWidget;
class QFrame;
class QToolButton;
class QWidget;
class TvdDXFImage;
class TvdDXFLayer;

class TfmLayers : public QDialog {
  Q_OBJECT

 public:
  TfmLayers();

  void clbLayersClickCheck();
  void clbLayersDblClick();
  TvdDXFLayer* LayerOf(int Index) const;

  QListWidget* clbLayers = nullptr;
  QFrame* PnlLB = nullptr;
  QToolButton* btnOK = nullptr;
  QToolButton* btnCancel = nullptr;
  QWidget* FImage = nullptr;
  TvdDXFImage* FGraphic = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FApplying = false;
};

// The dialog's bounds when it was last closed; empty until then.
extern QRect LayerListBounds;

// Shows the layers of G; true when the dialog closed with OK. V repaints after each toggle.
bool ShowLayerList(TvdDXFImage* G, QWidget* V);

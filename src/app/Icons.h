#pragma once
// The program's own icons, drawn as vectors so they stay sharp at any screen scale.
#include <QIcon>

enum class TIconKind {
  Open,
  Close,
  Print,
  Save,
  ZoomIn,
  ZoomOut,
  ZoomReal,
  ZoomPrevious,
  Layers,
  Scale,
  Color,
  Exit,
  Map,  // the program's own
  Ok,
  Cancel
};

QIcon MakeIcon(TIconKind kind);

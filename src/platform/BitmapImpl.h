#pragma once
// The toolkit side of a bitmap, for the Qt backends only.
#include <QImage>
#include <memory>

#include "platform/Graphic.h"

class TQtCanvas;

struct TBitmap::Impl {
  QImage Image;
  std::unique_ptr<TQtCanvas> Canvas;
};

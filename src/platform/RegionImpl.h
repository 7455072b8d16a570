#pragma once
// The toolkit side of a region, for the Qt backends only.
#include <QRegion>

#include "platform/Region.h"

struct TRegion::Impl {
  QRegion Region;
};

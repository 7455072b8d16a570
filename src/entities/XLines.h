#pragma once
// Construction lines: an XLINE runs through its point both ways without end, a RAY from its point
// one way. Neither has a box of its own: they take no part in the extents or in a block's box, and
// the painter draws them across whatever part of the device the view shows.
#include "database/DXFConv.h"

class TvdDXFXLine : public TvdDXFPenLine {
  VD_ENTITY_CLASS(TvdDXFXLine)
  // Always an invalid box; true when hidden.
  bool GetBox(TBox3F& Box) override;
  // The pattern prepared; the direction made a unit vector (none when it has no length).
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // False when there is nothing to draw: no direction, or a point or direction that is not finite.
  bool HasDirection() const { return FHasDirection; }
  // True for a ray: the line starts at FPoint1.
  virtual bool OneWay() const { return false; }

  TPoint3F FDirection;  // 11/21/31
  bool FHasDirection = false;
};

class TvdDXFRay : public TvdDXFXLine {
  VD_ENTITY_CLASS(TvdDXFRay)
  bool OneWay() const override { return true; }
};

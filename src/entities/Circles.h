#pragma once
// Circles, arcs and ellipses: polylines whose vertices the entity generates from its curve
// parameters; the polyline's Loaded does the rest (transformation, box, drawn points). The vertices
// are not kept: asked for, they are generated again, the same.
#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "entities/Polylines.h"

class TvdDXFCircle : public TvdDXFPolyline {
  VD_ENTITY_CLASS(TvdDXFCircle)
  // Generates the vertices, then the polyline's Loaded. Closed unless an arc.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  // Radius along the axis, radius across it, start and end angle (degrees), sine and cosine of the
  // axis direction.
  virtual void GetCurveParams(double& RX, double& RY, double& StartAngle, double& EndAngle, double& SinA,
                              double& CosA) const;
  void VertexValues(std::vector<TvdVertexData>& Out) const override;

  float FRadius = 0;  // an ellipse's Loaded sets it to the major axis length

 protected:
  bool SourceVertices(std::vector<TvdVertexData>& Out) override;
  void KeepVertices(const std::vector<TvdVertexData>& Prepared) override;
  void MakeDrawnPoints() const override;
  // The tessellation of the curve parameters, appended to Out.
  void Tessellate(std::vector<TvdVertexData>& Out) const;
  // The box of the tessellation from the few vertices where it reaches its edges, when the curve
  // allows that, and the number of its vertices; false when only the whole tessellation can tell.
  bool BoxFromExtremes(TBox3F& Box, int& Count) const;
};

class TvdDXFArc : public TvdDXFCircle {
  VD_ENTITY_CLASS(TvdDXFArc)
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // The angles normalised: Start in [-180, 180], End above Start (equal angles give a full turn).
  void GetCurveParams(double& RX, double& RY, double& StartAngle, double& EndAngle, double& SinA,
                      double& CosA) const override;

  float FStartAngle = 0;  // degrees (an ellipse's start parameter in degrees)
  float FEndAngle = 0;
};

class TvdDXFEllipse : public TvdDXFArc {
  VD_ENTITY_CLASS(TvdDXFEllipse)
  // Seen from -Z the parameters are mirrored and the extrusion turned to +Z; FRadius becomes the
  // major axis length.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  void GetCurveParams(double& RX, double& RY, double& StartAngle, double& EndAngle, double& SinA,
                      double& CosA) const override;

  TPoint3F FMajorAxis;  // end of the major axis, relative to the centre
  float FRatio = 0;     // minor / major
};

// Construction lines and rays.
#include "entities/XLines.h"

#include <cmath>

#include "database/VDLines.h"

VD_DEFINE_ENTITY_CLASS(TvdDXFXLine, TvdDXFPenLine)

bool TvdDXFXLine::GetBox(TBox3F& Box) {
  // Whether the line is hidden is judged from the pen's colour (0 without a pen) before Box is set
  // to the empty box, so callers get the flag but never an extent.
  const bool Hidden = IsHidden(FPen ? FPen->Color : 0, Box);
  Box = EmptyBox3F;
  return Hidden;
}

void TvdDXFXLine::Loaded(TvdDXFConverter& Converter) {
  PrepareLines();
  FLines->FScale = Converter.GetLTScale();
  const double X = FDirection.X, Y = FDirection.Y, Z = FDirection.Z;
  const double Length = std::sqrt(X * X + Y * Y + Z * Z);
  // Only a finite direction of non-zero length from a finite point makes the line drawable;
  // otherwise FDirection keeps the values as read.
  FHasDirection = std::isfinite(Length) && Length > 0 && std::isfinite(FPoint1.X) &&
                  std::isfinite(FPoint1.Y) && std::isfinite(FPoint1.Z);
  // Normalised in double, e.g. (3, 4, 0) becomes (0.6, 0.8, 0).
  if (FHasDirection) FDirection = MakePoint3F(X / Length, Y / Length, Z / Length);
}

void TvdDXFXLine::ReadProperty(TvdDXFConverter& Converter) {
  // The base reads its own codes first; only the direction's 11, 21 and 31 are added here.
  TvdDXFPenLine::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 11:
      FDirection.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 21:
      FDirection.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 31:
      Converter.ReadZ(FDirection);
      break;
    default:
      break;
  }
}

VD_DEFINE_ENTITY_CLASS(TvdDXFRay, TvdDXFXLine)

// The text painter: texts, attribute definitions and attributes in their font, turned and aligned
// on the device; multiline texts are drawn as the block of texts they make.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "database/Insert.h"
#include "database/KXFont.h"
#include "entities/MText.h"
#include "entities/Text.h"
#include "render/DXFImage.h"
#include "render/DevicePoints.h"

namespace {

// True when the plane of extrusion N, seen from above, shows its objects mirrored; Axis is then the
// direction (degrees) that its X axis, mirrored back, has in the drawing.
bool MirroringPlane(const TPoint3F& N, double& Axis) {
  const double Length = std::sqrt(double(N.X) * N.X + double(N.Y) * N.Y + double(N.Z) * N.Z);
  if (!std::isfinite(Length) || Length < 1e-12) return false;
  TPoint3F X{1, 0, 0}, Y{0, 1, 0};
  OCSToWCS(X, N);
  OCSToWCS(Y, N);
  if (double(X.X) * Y.Y - double(X.Y) * Y.X >= 0) return false;
  Axis = std::atan2(-double(X.Y), -double(X.X)) * 180 / std::numbers::pi;
  return true;
}

}  // namespace

void TvdDXFImage::PaintText(TvdDXFEntity* E) {
  auto& T = static_cast<TvdDXFText&>(*E);
  if (T.FMText) {
    PaintInsert(T.FMText.get());
    return;
  }
  std::string S = T.FText;
  bool Utf8 = T.FUtf8;
  if (T.FWidthFactor == 0 || !T.FFont) return;
  if (&E->ClassType() == &TvdDXFAttdef::Class()) {
    // A definition shows its tag; inside an insert, an attribute of the insert that answers it is
    // drawn in its place.
    const auto& A = static_cast<const TvdDXFAttdef&>(*E);
    if (FCurrentInsert)
      for (const auto& R : FCurrentInsert->FAttribs)
        if (const auto* Attrib = EntityAs<TvdDXFAttrib>(R.get()); Attrib && Attrib->FTag == A.FTag) return;
    S = A.FTag;
    Utf8 = false;
  }
  TCanvas& C = *FCanvas;
  // The text's font as this drawing realises it: a copy, so the text itself is left as read. The
  // copy is kept with the text, so drawing it again in the same view realises nothing anew.
  if (!T.FDrawFont) {
    T.FDrawFont = std::make_unique<TkxExtFont>();
    T.FDrawFont->Assign(*T.FFont);
  }
  TkxExtFont& F = *T.FDrawFont;
  F.SetPixelsPerInch(C.GetDeviceCaps(LOGPIXELSY));
  F.SetCharset(FCharset);
  long double H = std::fabs(T.FHeight);
  if (FPlacement) H = ScaleHeight(*FPlacement, H);
  // A text cell never grows past the largest picture side.
  constexpr int MaxCell = 32767;
  int FontHeight = std::min(std::abs(Nearest(FViewScale.Y * (1.6L * H))), MaxCell);
  // Beyond the font: a TrueType face keeps its own proportions and is stretched by the width factor
  // on the device; the others get the width factor in their character width.
  TTextForm Form;
  if (!T.FTrueType)
    F.SetWidth(std::min(std::abs(Nearest(FViewScale.X * (0.64L * H * T.FWidthFactor))), MaxCell));
  else {
    F.SetWidth(0);
    Form.ScaleX = std::fabs(T.FWidthFactor);
  }
  Form.Tracking = T.FTracking;
  Form.Overline = T.FOverline;
  Form.MirrorX = (T.FGeneration & 2) != 0;
  Form.MirrorY = (T.FGeneration & 4) != 0;
  if (T.FObliqueAngle != 0 && std::isfinite(T.FObliqueAngle)) {
    // The slant is drawn as such, so the upright face stands in for the italic one.
    Form.Slant = std::clamp(T.FObliqueAngle, -85.0f, 85.0f);
    TkxFontStyles Style = F.Style();
    F.SetStyle(Style.Exclude(fmItalic));
  }
  if (FontHeight == 0) FontHeight = 1;
  F.SetHeight(FontHeight);
  // The text turns with every insert it lies in. An insert whose plane is seen from below (a
  // multiline text's own extrusion pointing down, say) mirrors it, which turns it the other way.
  double Turn = T.FRotation;
  int Depth = 0;
  for (const TvdPlacement* At = FPlacement; At && Depth <= MaxInsertDepth; At = At->Outer, ++Depth) {
    Turn += At->Insert->FAngle;
    double Axis = 0;
    if (IsExtruded(At->Insert->FExtrusion) && MirroringPlane(At->Insert->FExtrusion, Axis)) {
      Turn = Axis - Turn;
      Form.MirrorX = !Form.MirrorX;
    }
  }
  F.SetEscapement(Nearest(std::remainder(Turn, 360.0) * 10.0));
  C.SetFont(F.Handle());

  const std::string Text = Utf8 ? S : FConverter->TextToUnicode(S, FCharset);
  TRect Measured{0, 0, 0, 0};
  C.DrawText(Text, Measured, DT_CALCRECT);
  const int W = Measured.Right, Hgt = Measured.Bottom;
  if (FViewScale.X == 0 || FViewScale.Y == 0) return;
  long double Height = std::fabs(Hgt / static_cast<long double>(FViewScale.Y));
  const long double Width =
      std::fabs(W * static_cast<long double>(Form.ScaleX) * Form.Tracking / FViewScale.X);
  TPoint3F Base;
  float DX = 0, DY = 0;
  T.GetAlignment(Base, DX, DY, Width, Height);
  if (T.FTrueType && (T.FHJustify == 3 || T.FHJustify == 5) && Width > 0) {
    // Aligned and fitted texts of a face with its own proportions stretch on the device.
    const long double K = std::hypot(static_cast<long double>(T.FPoint2.X) - T.FPoint.X,
                                     static_cast<long double>(T.FPoint2.Y) - T.FPoint.Y) /
                          Width;
    Form.ScaleX = static_cast<float>(std::min<long double>(Form.ScaleX * K, 100));
    F.SetWidth(0);
  }
  // A mirrored text lies on the other side of its base point and is drawn from its mirrored corner.
  if (Form.MirrorX) DX = -DX;
  if (Form.MirrorY) DY = -DY;
  // The offset of the text's corner from its base point is measured on the device, so it is turned
  // and scaled there, once, after the base point has gone through the inserts.
  if (F.Escapement() != 0) {
    const TPoint3F V = RotatePoint(TPoint3F{DX, DY, 0}, F.Escapement() / 10.0);
    DX = V.X;
    DY = V.Y;
  }
  const TPoint B = GetPoint(Base);
  const TPoint P{B.X + Nearest(double(DX) * FViewScale.X), B.Y - Nearest(double(DY) * FViewScale.Y)};
  C.SetFont(F.Handle());
  TRect R{P.X, P.Y, W, Hgt};
  TColor Color = T.FFont->Color();
  Color = ResolveColor(Color);
  C.SetTextColor(Color);
  ApplyTextMode();
  C.SetTextForm(Form);
  C.DrawText(Text, R, DT_NOCLIP);
  C.SetTextForm(TTextForm{});
}

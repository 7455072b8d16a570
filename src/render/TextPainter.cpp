// The text painter: texts, attribute definitions and attributes in their font, turned and aligned
// on the device; multiline texts are drawn as the block of texts they make.
#include <algorithm>
#include <cmath>

#include "database/Insert.h"
#include "database/KXFont.h"
#include "entities/MText.h"
#include "entities/Text.h"
#include "render/DXFImage.h"
#include "render/DevicePoints.h"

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
  TkxExtFont& F = *T.FFont;
  F.SetPixelsPerInch(C.GetDeviceCaps(LOGPIXELSY));
  F.SetCharset(FCharset);
  long double H = std::fabs(T.FHeight);
  if (FPlacement) H = ScaleHeight(*FPlacement, H);
  // A text cell never grows past the largest picture side.
  constexpr int MaxCell = 32767;
  int FontHeight = std::min(std::abs(Nearest(FViewScale.Y * (1.6L * H))), MaxCell);
  if (!T.FTrueType)
    F.SetWidth(std::min(std::abs(Nearest(FViewScale.X * (0.64L * H * T.FWidthFactor))), MaxCell));
  if (FontHeight == 0) FontHeight = 1;
  F.SetHeight(FontHeight);
  // The text turns with every insert it lies in.
  double Turn = T.FRotation;
  int Depth = 0;
  for (const TvdPlacement* At = FPlacement; At && Depth <= MaxInsertDepth; At = At->Outer, ++Depth)
    Turn += At->Insert->FAngle;
  F.SetEscapement(Nearest(std::remainder(Turn, 360.0) * 10.0));
  C.SetFont(F.Handle());

  const std::string Text = Utf8 ? S : FConverter->TextToUnicode(S, FCharset);
  TRect Measured{0, 0, 0, 0};
  C.DrawText(Text, Measured, DT_CALCRECT);
  const int W = Measured.Right, Hgt = Measured.Bottom;
  if (FViewScale.X == 0 || FViewScale.Y == 0) return;
  long double Height = std::fabs(Hgt / static_cast<long double>(FViewScale.Y));
  const long double Width = std::fabs(W / static_cast<long double>(FViewScale.X));
  TPoint3F Base;
  float DX = 0, DY = 0;
  T.GetAlignment(Base, DX, DY, Width, Height);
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
  TColor Color = F.Color();
  Color = ResolveColor(Color);
  C.SetTextColor(Color);
  ApplyTextMode();
  C.DrawText(Text, R, DT_NOCLIP);
}

#include "render/DXFImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

#include "database/Insert.h"
#include "database/KXFont.h"
#include "database/VDLines.h"
#include "entities/Circles.h"
#include "entities/Composite.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/MText.h"
#include "entities/Polylines.h"
#include "entities/Register.h"
#include "entities/Spline.h"
#include "entities/Text.h"
#include "entities/XLines.h"
#include "platform/Exceptions.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"

namespace {

TvdDXFImage* GDrawingImage = nullptr;
TvdDXFImage* GLoadingImage = nullptr;

// Device coordinates stay far inside the integer range, so sums of two of them never overflow;
// anything that far out is off every device anyway.
constexpr double CoordLimit = 1.0e9;

// The nearest integer, halves to the even neighbour. Adding and taking away 1.5 x 2^52 leaves a
// double of magnitude below 2^51 rounded in the current (nearest-even) mode, without a library call.
inline int Nearest(double V) {
  if (!(V >= -CoordLimit)) return V != V ? 0 : static_cast<int>(-CoordLimit);
  if (V > CoordLimit) V = CoordLimit;
  const double Shifted = V + 6755399441055744.0;
  return static_cast<int>(Shifted - 6755399441055744.0);
}

TPoint3F Scaled(const TPoint3F& P, const TPoint3F& S) {
  return TPoint3F{static_cast<float>(double(P.X) * S.X), static_cast<float>(double(P.Y) * S.Y),
                  static_cast<float>(double(P.Z) * S.Z)};
}

bool IsSolidPattern(const TvdLines* Pattern) {
  return !Pattern || Pattern->IsSolid();
}

// Painters run on the graphic that draws, whichever graphic bound them: a hook holds no graphic.
using TPainter = void (TvdDXFImage::*)(TvdDXFEntity*);
void RunPainter(const void* Data, TvdDXFEntity* E) {
  if (TvdDXFImage* Image = GDrawingImage; Image && Image->FCanvas)
    (Image->*(*static_cast<const TPainter*>(Data)))(E);
}
// *Painter must outlive every hook bound to it.
TvdEntityHook Hook(const TPainter* Painter) {
  return TvdEntityHook(&RunPainter, Painter);
}

void SetBrushStyle(TCanvas& C, TBrushStyle Style) {
  TBrush B = C.GetBrush();
  B.Style = Style;
  C.SetBrush(B);
}

void SetSolidBrush(TCanvas& C, TColor Color) {
  C.SetBrush(TBrush{Color, bsSolid});
}

// A hatch boundary far outside every device (a 3D view zoomed far in, where nothing is culled) is
// cut to a window much larger than the largest picture, so regions keep coordinates that every
// canvas backend and metafile record can carry; inside the window the region stays the same.
constexpr int RegionWindow = 0x10000;

void ClipToWindow(std::vector<TPoint>& Points) {
  bool Outside = false;
  for (const TPoint& P : Points)
    if (P.X < -RegionWindow || P.X > RegionWindow || P.Y < -RegionWindow || P.Y > RegionWindow) {
      Outside = true;
      break;
    }
  if (!Outside || Points.size() < 3) return;
  struct D {
    double X, Y;
  };
  std::vector<D> Poly;
  for (const TPoint& P : Points) Poly.push_back({double(P.X), double(P.Y)});
  // Sutherland-Hodgman against the four sides in turn.
  for (int Side = 0; Side < 4 && !Poly.empty(); ++Side) {
    auto Inside = [Side](const D& P) {
      switch (Side) {
        case 0:
          return P.X >= -RegionWindow;
        case 1:
          return P.X <= RegionWindow;
        case 2:
          return P.Y >= -RegionWindow;
        default:
          return P.Y <= RegionWindow;
      }
    };
    auto Cross = [Side](const D& A, const D& B) {
      const double Edge = (Side == 0 || Side == 2) ? -RegionWindow : RegionWindow;
      if (Side < 2) {
        const double T = (Edge - A.X) / (B.X - A.X);
        return D{Edge, A.Y + T * (B.Y - A.Y)};
      }
      const double T = (Edge - A.Y) / (B.Y - A.Y);
      return D{A.X + T * (B.X - A.X), Edge};
    };
    std::vector<D> Out;
    for (std::size_t I = 0; I < Poly.size(); ++I) {
      const D& Cur = Poly[I];
      const D& Prev = Poly[(I + Poly.size() - 1) % Poly.size()];
      const bool CurIn = Inside(Cur), PrevIn = Inside(Prev);
      if (CurIn) {
        if (!PrevIn) Out.push_back(Cross(Prev, Cur));
        Out.push_back(Cur);
      } else if (PrevIn) {
        Out.push_back(Cross(Prev, Cur));
      }
    }
    Poly = std::move(Out);
  }
  Points.clear();
  for (const D& P : Poly)
    Points.push_back(TPoint{static_cast<int>(std::nearbyint(P.X)), static_cast<int>(std::nearbyint(P.Y))});
}

}  // namespace

TvdDXFImage* DrawingImage() {
  return GDrawingImage;
}

TvdDXFImage* LoadingImage() {
  return GLoadingImage;
}

void SetLoadingImage(TvdDXFImage* Image) {
  GLoadingImage = Image;
}

TPaletteHandle DrawingPalette() {
  static const TPaletteHandle Palette = [] {
    TLogPalette P;
    P.Version = 0x300;
    P.Entries.resize(216);
    for (int I = 0; I < 216; ++I) {
      P.Entries[I].Red = static_cast<std::uint8_t>((I % 6) * 51);
      P.Entries[I].Green = static_cast<std::uint8_t>(((I / 6) % 6) * 51);
      P.Entries[I].Blue = static_cast<std::uint8_t>((I / 36) * 51);
      P.Entries[I].Flags = 0;
    }
    return CreatePalette(std::move(P));
  }();
  return Palette;
}

std::uint16_t DXFClipboardFormat() {
  static const std::uint16_t Format = Clipboard().RegisterFormat("Veldarin DXF Image");
  return Format;
}

// ---------------------------------------------------------------------------------------------
// Life

TvdDXFImage::TvdDXFImage() {
  Init();
}

void TvdDXFImage::Init() {
  RegisterEntityClasses();
  FClipboardFormat = DXFClipboardFormat();
  FConverter = CreateConverter();
  FConverter->OnCreateEntity = [this](TvdDXFEntity* E) { AssignPainter(E); };
  FConverter->OnStart = [this](TvdDXFConverter* C) { LoadStarted(C); };
  FConverter->OnEnd = [this](TvdDXFConverter* C) { LoadEnded(C); };
  FConverter->OnProgress = [this](TvdDXFConverter* C) { LoadProgress(C); };
  FOwnsHooks = true;
}

// A database that outlives the graphic holding it (another graphic shares it) must not call back
// into that graphic: new entities get the painters of whichever graphic draws, progress goes nowhere.
void TvdDXFImage::LetGoOfConverter() {
  if (!FConverter) return;
  if (FOwnsHooks && FConverter->FRefCount > 1) {
    FConverter->OnCreateEntity = [](TvdDXFEntity* E) { BindPainter(E); };
    FConverter->OnStart = nullptr;
    FConverter->OnEnd = nullptr;
    FConverter->OnProgress = nullptr;
  }
  FConverter->Release();
  FConverter = nullptr;
  FOwnsHooks = false;
}

TvdDXFImage::~TvdDXFImage() {
  if (GDrawingImage == this) GDrawingImage = nullptr;
  if (GLoadingImage == this) GLoadingImage = nullptr;
  ClearDevicePoints();
  LetGoOfConverter();
}

TvdDXFConverter* TvdDXFImage::CreateConverter() {
  return TvdDXFConverter::NewConverter<TvdDXFConverter>();
}

// ---------------------------------------------------------------------------------------------
// Size and extents

bool TvdDXFImage::GetEmpty() const {
  return FConverter->SectionCount(2) == 0;
}

// The rounding can lift a side capped at 32767 pixels to 32768; no side exceeds 32767.
int TvdDXFImage::GetWidth() const {
  return std::min(Nearest((FRight - FLeft) * FPixelsPerUnit + 0.5), 32767);
}

int TvdDXFImage::GetHeight() const {
  return std::min(Nearest((FTop - FBottom) * FPixelsPerUnit + 0.5), 32767);
}

TPaletteHandle TvdDXFImage::GetPalette() const {
  return DrawingPalette();
}

void TvdDXFImage::GetExtents() {
  FCharset = FConverter->IsDosText() ? OEM_CHARSET : DEFAULT_CHARSET;
  TBox3F Box = EmptyBox3F;
  for (int I = 0; I < FConverter->SectionCount(2); ++I) {
    TvdDXFEntity* E = FConverter->EntityAt(I);
    if (!E || !E->FOnNotify || E->Is(TvdDXFPoint::Class())) continue;
    TBox3F EB = EmptyBox3F;
    E->GetBox(EB);
    UnionBox(Box, EB);
  }
  if (!IsValidBox(Box)) {
    // Only construction lines: their points decide, so that they show at all.
    for (int I = 0; I < FConverter->SectionCount(2); ++I) {
      auto* X = EntityAs<TvdDXFXLine>(FConverter->EntityAt(I));
      TBox3F Hidden = EmptyBox3F;
      if (X && X->FOnNotify && X->HasDirection() && !X->GetBox(Hidden)) ExtendBox(Box, X->FPoint1);
    }
  }
  if (!IsValidBox(Box)) {
    // Nothing to show: zero extents, so the natural size is 0 x 0 instead of the span of the
    // accumulation's start values.
    SetBoxRect(Box, 0, 0, 0, 0);
  } else if (FConverter->FIs3D) {
    TBox3F Turned = EmptyBox3F;
    for (int K = 0; K < 8; ++K) {
      TPoint3F P{(K & 1) ? Box.Right() : Box.Left(), (K & 2) ? Box.Top() : Box.Bottom(),
                 (K & 4) ? Box.MaxZ() : Box.MinZ()};
      ToView(P);
      ExtendBox(Turned, P);
    }
    Box = Turned;
  }
  const double DX = (double(Box.Right()) - Box.Left()) / 8;
  const double DY = (double(Box.Top()) - Box.Bottom()) / 8;
  FLeft = Box.Left() - DX;
  FRight = Box.Right() + DX;
  FBottom = Box.Bottom() - DY;
  FTop = Box.Top() + DY;
  CalcPixelsPerUnit();
  Changed();
}

void TvdDXFImage::CalcPixelsPerUnit() {
  SetBoxRect(FExtentsBox, FLeft, FTop, FRight, FBottom);
  float Big = static_cast<float>(std::max(FRight - FLeft, FTop - FBottom));
  if (Big == 0) Big = 1e-20f;
  FPixelsPerUnit = 1.0;
  const double Capped = 32767.0 / Big;
  if (Capped < FPixelsPerUnit) FPixelsPerUnit = Capped;
}

// ---------------------------------------------------------------------------------------------
// View transformation

void TvdDXFImage::FitToSize(int W, int H) {
  const double L = FExtentsBox.Left(), R = FExtentsBox.Right();
  const double B = FExtentsBox.Bottom(), T = FExtentsBox.Top();
  FTranslate = MakePoint3F(-L, -B, 0.0);
  double DX = R - L, DY = T - B;
  if (DX == 0) DX = W;
  if (DY == 0) DY = H;
  const double SX = W / DX, SY = H / DY;
  // A degenerate drawing gives no valid scale: a floating-point fault the caller swallows.
  if (!std::isfinite(SX) || !std::isfinite(SY)) throw EInvalidOp("Invalid floating point operation");
  FViewScale.X = static_cast<float>(SX);
  FViewScale.Y = static_cast<float>(SY);
  FViewScale.Z = std::fabs(FViewScale.X) < std::fabs(FViewScale.Y) ? FViewScale.X : FViewScale.Y;
  FBase = TPoint{0, H};
  CalcOffset();
  // The far corner of the extents, which are already in view coordinates.
  const TPoint3F Far = Scaled(MakePoint3F(R, T, 0.0), FViewScale);
  const int QX = Nearest(Far.X) + FOffset.X;
  FBase.X = (W - QX) / 2;
  FOffset.X += FBase.X;
}

void TvdDXFImage::CalcOffset() {
  FOffset.X = Nearest(double(FTranslate.X) * FViewScale.X) + FBase.X;
  FOffset.Y = FBase.Y - Nearest(double(FTranslate.Y) * FViewScale.Y);
}

TPoint TvdDXFImage::GetPoint(TPoint3F P) const {
  if (FCurrentInsert) FCurrentInsert->TransformPoint(P);
  // Turned into the view first: the scales belong to the view's axes, which may differ.
  if (FConverter->FIs3D) ToView(P);
  P = Scaled(P, FViewScale);
  return TPoint{Nearest(P.X) + FOffset.X, FOffset.Y - Nearest(P.Y)};
}

void TvdDXFImage::ToView(TPoint3F& P) const {
  WCSToOCS(P, FConverter->FViewDirection);
  // The view turned about its direction by its twist: the drawing turns the other way.
  if (const float Twist = FConverter->FViewTwist; Twist != 0 && std::isfinite(Twist))
    P = RotatePoint(P, -Twist);
}

double TvdDXFImage::InsertRotation() const {
  return FCurrentInsert ? FCurrentInsert->FAngle : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TvdDXFImage::Draw(TCanvas& Canvas, const TRect& R) {
  GDrawingImage = this;
  FCanvas = &Canvas;
  try {
    FitToSize(R.Right - R.Left, R.Bottom - R.Top);
  } catch (const Exception&) {
    return;
  }
  FDrawRect = R;
  FOffset.X += R.Left;
  FOffset.Y += R.Top;
  FBase.X += R.Left;
  FBase.Y += R.Top;

  // The palette only matters on devices that work through one.
  const bool UsePalette = Canvas.HasPalette();
  TPaletteHandle Previous;
  if (UsePalette) {
    Previous = Canvas.SelectPalette(DrawingPalette(), true);
    Canvas.RealizePalette();
  }
  struct PaletteBack {
    TCanvas& C;
    bool Use;
    TPaletteHandle& P;
    ~PaletteBack() {
      if (Use) C.SelectPalette(P, true);
    }
  } Back{Canvas, UsePalette, Previous};

  FBlockColor = clNone;
  FBlockLayerColor = clNone;
  FCurrentInsert = nullptr;
  FInsertDepth = 0;
  FArrayWork = 0;
  if (!GetTransparent()) {
    SetSolidBrush(Canvas, FBackColor);
    Canvas.FillRect(R);
  }
  SetBrushStyle(Canvas, bsClear);
  for (int I = 0; I < FConverter->SectionCount(2); ++I) DrawEntity(Canvas, FConverter->EntityAt(I));
}

void TvdDXFImage::DrawEntity(TCanvas& Canvas, TvdDXFEntity* E) {
  if (!E || !IsLayerVisible(E)) return;
  const auto* Insert = EntityAs<TvdDXFInsert>(E);
  // Construction lines have no box; a point symbol reaches past its point.
  const bool NoCull = FConverter->FIs3D || (Insert && Insert->FAngle != 0) || E->Is(TvdDXFXLine::Class()) ||
                      (E->Is(TvdDXFPoint::Class()) && FConverter->PointMode() != 0);
  if (!NoCull) {
    TBox3F Box = EmptyBox3F;
    E->GetBox(Box);
    if (!BoxOnCanvas(Canvas, Box)) return;
  }
  E->DoNotify();
}

bool TvdDXFImage::BoxOnCanvas(TCanvas& Canvas, const TBox3F& Box) const {
  if (Box.Right() < Box.Left() || Box.Bottom() > Box.Top()) return false;
  const TPoint A = GetPoint(TPoint3F{Box.Left(), Box.Top(), 0});
  const TPoint B = GetPoint(TPoint3F{Box.Right(), Box.Bottom(), 0});
  TRect Rect{std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
  if (InsertRotation() != 0) {
    ExtendRect(Rect, GetPoint(TPoint3F{Box.Left(), Box.Bottom(), 0}));
    ExtendRect(Rect, GetPoint(TPoint3F{Box.Right(), Box.Top(), 0}));
  }
  Rect.Left -= 1;
  Rect.Top -= 1;
  Rect.Right += 1;
  Rect.Bottom += 1;
  if ((std::abs(Rect.Left) | std::abs(Rect.Top) | std::abs(Rect.Right) | std::abs(Rect.Bottom)) > 0xFFFF)
    return false;
  return Canvas.IsMetafile() || Canvas.RectVisible(Rect);
}

bool TvdDXFImage::IsLayerVisible(TvdDXFEntity* E) const {
  TvdDXFLayer* Layer = E->FLayer;
  if ((!Layer || Layer->FName == "0") && FCurrentInsert) Layer = FCurrentInsert->EffectiveLayer();
  if (!Layer || !(Layer->FFlags & 1)) return true;
  if (Layer->FName != "0") return false;
  return E->Is(TvdDXFInsert::Class());
}

void TvdDXFImage::SetColorMode(std::uint8_t M) {
  if (M == FColorMode) return;
  FColorMode = M;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

void TvdDXFImage::DoProgress(TProgressStage Stage) {
  ProcessMessages();
  const int Percent = MulDiv(FConverter->ProgressPosition(), 100, FConverter->ProgressTotal());
  Progress(Stage, Percent, false, TRect{}, FMessage);
}

void TvdDXFImage::LoadEnded(TvdDXFConverter*) {
  DoProgress(psEnding);
  FMessage = "Load entities...";
}

void TvdDXFImage::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(S);
}

void TvdDXFImage::SaveToFile(const std::string& FileName) {
  TFileStream S(FileName, fmCreate);
  SaveToStream(S);
}

void TvdDXFImage::LoadFromStream(TStream& S) {
  TvdDXFImage* Prev = GLoadingImage;
  if (Prev && Prev != this) Prev->FConverter->AbortLoad();
  GLoadingImage = this;
  try {
    std::string Text = S.ReadAll();
    FMessage = "Load file...";
    FConverter->FSource = std::move(Text);
    FConverter->LoadDXF();
    if (GLoadingImage == this) GetExtents();
    if (Prev && Prev != this) Prev->Assign(*this);
  } catch (...) {
    GLoadingImage = nullptr;
    throw;
  }
  GLoadingImage = nullptr;
}

void TvdDXFImage::SaveToStream(TStream& S) {
  const std::string& Source = FConverter->FSource;
  if (!Source.empty()) S.WriteBuffer(Source.data(), Source.size());
}

void TvdDXFImage::Assign(const TGraphic& Source) {
  const auto* Src = dynamic_cast<const TvdDXFImage*>(&Source);
  if (!Src) {
    TGraphic::Assign(Source);
    return;
  }
  if (Src == this) return;
  // Take the new reference first: both graphics may already share the database.
  if (Src->FConverter != FConverter) {
    Src->FConverter->AddRef();
    LetGoOfConverter();
    FConverter = Src->FConverter;
  }
  FLeft = Src->FLeft;
  FRight = Src->FRight;
  FBottom = Src->FBottom;
  FTop = Src->FTop;
  FCharset = Src->FCharset;
  CalcPixelsPerUnit();
  Changed();
}

bool TvdDXFImage::AssignTo(TGraphic& Dest) const {
  if (auto* Metafile = dynamic_cast<TMetafile*>(&Dest)) {
    // A metafile keeps the size it was given (the natural size when none) and records the drawing
    // fitted into it.
    int W = Metafile->Width(), H = Metafile->Height();
    if (W <= 0 || H <= 0) {
      W = GetWidth();
      H = GetHeight();
    }
    Metafile->Clear();
    Metafile->SetWidth(W);
    Metafile->SetHeight(H);
    if (GetEmpty() || W <= 0 || H <= 0) return true;
    TMetafileCanvas Canvas(*Metafile);
    const_cast<TvdDXFImage&>(*this).Draw(Canvas, Rect(0, 0, W, H));
    Canvas.Close();
    return true;
  }
  auto* Bitmap = dynamic_cast<TBitmap*>(&Dest);
  if (!Bitmap) return false;
  // PrepareTarget
  if (GetEmpty() || GetWidth() == 0 || GetHeight() == 0) {
    Bitmap->SetSize(0, 0);
    return true;
  }
  int W = Bitmap->Width(), H = Bitmap->Height();
  if (W == 0 && H == 0) {
    W = GetWidth();
    H = GetHeight();
  } else if (W == 0) {
    W = MulDiv(H, GetWidth(), GetHeight());
  } else if (H == 0) {
    H = MulDiv(W, GetHeight(), GetWidth());
  }
  Bitmap->SetPalette(DrawingPalette());
  Bitmap->SetSize(W, H);
  auto& Self = const_cast<TvdDXFImage&>(*this);
  Self.Draw(Bitmap->Canvas(), Rect(0, 0, W, H));
  Bitmap->ReleaseCanvas();
  return true;
}

void TvdDXFImage::SaveToClipboardFormat(std::uint16_t& Format, HGLOBAL& Data, TPaletteHandle& Palette) {
  Format = 0;
  Data = nullptr;
  Palette = nullptr;
  if (FConverter->FSource.empty()) return;
  Format = FClipboardFormat;
  TClipboardStream Stream;
  SaveToStream(Stream);
  Data = Stream.ReleaseHandle();
  if (Format == DXFClipboardFormat()) {
    // The DXF text travels as plain text; the registered format only marks it as a drawing.
    Format = CF_TEXT;
    Clipboard().SetAsHandle(DXFClipboardFormat(), std::make_shared<TGlobalMemory>(4));
  }
}

void TvdDXFImage::LoadFromClipboardFormat(std::uint16_t Format, HGLOBAL Data, TPaletteHandle) {
  const bool Text = Format == DXFClipboardFormat();
  if (Text) Data = Clipboard().GetAsHandle(CF_TEXT);
  if (Format != FClipboardFormat || !Data || Data->Size() == 0) throw EInvalidGraphic("Invalid DXF data");
  if (Text) {
    // Clipboard text ends at its terminating zero.
    const auto* Bytes = reinterpret_cast<const char*>(Data->Data());
    TMemoryStream Stream;
    const std::size_t N = strnlen(Bytes, Data->Size());
    if (N > 0) Stream.WriteBuffer(Bytes, N);
    Stream.SetPosition(0);
    LoadFromStream(Stream);
    return;
  }
  TClipboardStream Stream(Data);
  LoadFromStream(Stream);
}

// ---------------------------------------------------------------------------------------------
// Painter table

void TvdDXFImage::AssignPainter(TvdDXFEntity* E) {
  BindPainter(E);
}

// The painter table. A hook holds no graphic, so binding needs none either.
void BindPainter(TvdDXFEntity* E) {
  if (!E) return;
  const TvdEntityClass* C = &E->ClassType();
  // One record of painters for the program: hooks refer to its members.
  static const struct {
    TPainter Line = &TvdDXFImage::PaintLine;
    TPainter Point = &TvdDXFImage::PaintPoint;
    TPainter Solid = &TvdDXFImage::PaintSolid;
    TPainter Face3d = &TvdDXFImage::Paint3dFace;
    TPainter Polyline = &TvdDXFImage::PaintPolyline;
    TPainter Spline = &TvdDXFImage::PaintSpline;
    TPainter Hatch = &TvdDXFImage::PaintHatch;
    TPainter Insert = &TvdDXFImage::PaintInsert;
    TPainter Text = &TvdDXFImage::PaintText;
    TPainter Block = &TvdDXFImage::PaintBlock;
    TPainter XLine = &TvdDXFImage::PaintXLine;
    TPainter MLine = &TvdDXFImage::PaintMLine;
  } Painters;
  const TPainter* P = nullptr;
  if (C == &TvdDXFLine::Class())
    P = &Painters.Line;
  else if (C == &TvdDXFPoint::Class())
    P = &Painters.Point;
  else if (C == &TvdDXFSolid::Class())
    P = &Painters.Solid;
  else if (C == &TvdDXF3dFace::Class())
    P = &Painters.Face3d;
  else if (C == &TvdDXFPolyline::Class() || C == &TvdDXFLWPolyline::Class() || C == &TvdDXFCircle::Class() ||
           C == &TvdDXFArc::Class() || C == &TvdDXFEllipse::Class())
    P = &Painters.Polyline;
  else if (C == &TvdDXFSpline::Class())
    P = &Painters.Spline;
  else if (C == &TvdDXFHatch::Class())
    P = &Painters.Hatch;
  else if (C == &TvdDXFInsert::Class() || C == &TvdDXFDimension::Class() || C == &TvdDXFMText::Class())
    P = &Painters.Insert;
  else if (C == &TvdDXFText::Class() || C == &TvdDXFAttdef::Class() || C == &TvdDXFAttrib::Class())
    P = &Painters.Text;
  else if (C == &TvdDXFXLine::Class() || C == &TvdDXFRay::Class())
    P = &Painters.XLine;
  else if (C == &TvdDXFMLine::Class())
    P = &Painters.MLine;
  else if (E->Is(TvdDXFInsert::Class()))  // leaders, multilines, tables...: their blocks
    P = &Painters.Insert;
  else if (E->Is(TvdDXFBlock::Class()))
    P = &Painters.Block;
  if (P) E->FOnNotify = Hook(P);
}

// ---------------------------------------------------------------------------------------------
// Shared steps

void TvdDXFImage::ApplyPen(TvdDXFPenEntity& E, float LineWeight) {
  TCanvas& C = *FCanvas;
  if (!E.FPen) E.FPen = std::make_unique<TPen>(TPen{clNone, psSolid, 0, pmCopy});
  int Width = 0;
  if (E.FPen->Style == psSolid && LineWeight > 0) {
    const int Size = C.GetDeviceCaps(HORZSIZE), Res = C.GetDeviceCaps(HORZRES);
    if (Size > 0 && Res > 0) Width = Nearest(LineWeight / (double(Size) / Res));
    if (Width < 1) Width = 0;
  }
  E.FPen->Width = Width;
  TPen Pen = *E.FPen;
  Pen.Color = ResolveColor(Pen.Color);
  if (Pen.Color != clWhite) {
    if (FColorMode == 1)
      Pen.Color = FDefaultColor;
    else if (FColorMode == 2)
      Pen.Color = clGray;
  }
  C.SetPen(Pen);
}

void TvdDXFImage::ApplyBrushMode() {
  TBrush B = FCanvas->GetBrush();
  if (FColorMode == 1)
    B.Color = FDefaultColor;
  else if (FColorMode == 2)
    B.Color = clGray;
  else
    return;
  FCanvas->SetBrush(B);
}

void TvdDXFImage::ApplyTextMode() {
  TColor Color;
  if (FColorMode == 1)
    Color = FDefaultColor;
  else if (FColorMode == 2)
    Color = clGray;
  else
    return;
  FCanvas->SetTextColor(Color);
  TPen Pen = FCanvas->GetPen();
  Pen.Color = Color;
  FCanvas->SetPen(Pen);
}

void TvdDXFImage::BuildDevicePoints(const std::vector<TPoint3F>& L) {
  ClearDevicePoints();
  FDevicePoints.reserve(L.size());
  if (FCurrentInsert || FConverter->FIs3D) {
    for (const TPoint3F& P : L) FDevicePoints.push_back(GetPoint(P));
    return;
  }
  // The plain view: GetPoint without an insert or a view direction, for the many points of a frame.
  // The points of one entity are asked from memory all at once rather than line after line.
  const char* Bytes = reinterpret_cast<const char*>(L.data());
  const std::size_t Size = std::min<std::size_t>(L.size() * sizeof(TPoint3F), 8192);
  for (std::size_t K = 64; K < Size; K += 64) __builtin_prefetch(Bytes + K);
  const double SX = FViewScale.X, SY = FViewScale.Y;
  const int OX = FOffset.X, OY = FOffset.Y;
  FDevicePoints.resize(L.size());
  TPoint* Out = FDevicePoints.data();
  for (const TPoint3F& P : L) {
    const float X = static_cast<float>(P.X * SX), Y = static_cast<float>(P.Y * SY);
    *Out++ = TPoint{Nearest(X) + OX, OY - Nearest(Y)};
  }
}

// DrawPolyline of the device points: repeated points dropped, one polyline.
void TvdDXFImage::DrawDevicePolyline() {
  auto End = std::unique(FDevicePoints.begin(), FDevicePoints.end());
  FDevicePoints.erase(End, FDevicePoints.end());
  if (!FDevicePoints.empty()) FCanvas->Polyline(FDevicePoints);
}

void TvdDXFImage::PaintEdge(TvdLines* Pattern, const TPoint3F& P, const TPoint3F& Q) {
  if (IsSolidPattern(Pattern)) {
    ClearDevicePoints();
    FDevicePoints.push_back(GetPoint(P));
    FDevicePoints.push_back(GetPoint(Q));
  } else {
    std::vector<TPoint3F> List;
    Pattern->Line(P, Q, List);
    BuildDevicePoints(List);
  }
  DrawDashes(FCanvas, FDevicePoints);
}

void TvdDXFImage::SaveView(TViewRecord& V) const {
  V.Translate = FTranslate;
  V.ViewScale = FViewScale;
  V.Offset = FOffset;
  V.CurrentInsert = FCurrentInsert;
}

void TvdDXFImage::RestoreView(const TViewRecord& V) {
  FTranslate = V.Translate;
  FViewScale = V.ViewScale;
  FOffset = V.Offset;
  FCurrentInsert = V.CurrentInsert;
}

// ---------------------------------------------------------------------------------------------
// Painters

void TvdDXFImage::PaintLine(TvdDXFEntity* E) {
  auto& L = static_cast<TvdDXFLine&>(*E);
  ApplyPen(L, L.FLineWeight);
  BuildDevicePoints(L.FPoints);
  if (IsSolidPattern(L.FLines))
    DrawDevicePolyline();
  else
    DrawDashes(FCanvas, FDevicePoints);
}

void TvdDXFImage::PaintPoint(TvdDXFEntity* E) {
  auto& L = static_cast<TvdDXFLine&>(*E);
  ApplyPen(L, L.FLineWeight);
  const TPoint P = GetPoint(L.FPoint1);
  // The definition points of a dimension stay dots whatever the point mode.
  const bool InDimension = FCurrentInsert && FCurrentInsert->Is(TvdDXFDimension::Class());
  if (const int Mode = FConverter->PointMode(); Mode != 0 && !InDimension) {
    PaintPointSymbol(P, Mode);
    return;
  }
  FCanvas->SetPixel(P.X, P.Y, FCanvas->GetPen().Color);
}

void TvdDXFImage::PaintSolid(TvdDXFEntity* E) {
  auto& S = static_cast<TvdDXFSolid&>(*E);
  ApplyPen(S, S.FLineWeight);
  TPen Pen = FCanvas->GetPen();
  Pen.Width = 0;
  FCanvas->SetPen(Pen);
  SetSolidBrush(*FCanvas, Pen.Color);
  const TPoint Corners[4] = {GetPoint(S.FPoint1), GetPoint(S.FPoint2), GetPoint(S.FPoint4),
                             GetPoint(S.FPoint3)};
  FCanvas->Polygon(Corners);
  SetBrushStyle(*FCanvas, bsClear);
}

void TvdDXFImage::Paint3dFace(TvdDXFEntity* E) {
  auto& F = static_cast<TvdDXF3dFace&>(*E);
  ApplyPen(F, F.FLineWeight);
  const TPoint3F* Corners[4] = {&F.FPoint1, &F.FPoint2, &F.FPoint3, &F.FPoint4};
  for (int I = 0; I < 4; ++I)
    if (!(F.FInvisibleEdges & (1 << I))) PaintEdge(F.FLines, *Corners[I], *Corners[(I + 1) % 4]);
}

namespace {

// The number of chords for a sweep of Radians on a curve whose radius on the device is at most
// Pixels: none more than half a pixel off the curve, at least 4, and a bound for the absurdly large.
int ChordCount(double Radians, double Pixels) {
  constexpr int Fewest = 4, Most = 1 << 14;
  if (!(Pixels > 1) || !std::isfinite(Radians)) return Fewest;
  // A chord over the angle d is off its arc by R(1 - cos(d / 2)), which stays within half a pixel
  // while d / 2 is at most acos(1 - 0.5 / R); that is at least sqrt(1 / R), the step taken here.
  const double Step = 2 / std::sqrt(Pixels);
  const double N = std::ceil(std::abs(Radians) / Step);
  return N < Fewest ? Fewest : N > Most ? Most : static_cast<int>(N);
}

}  // namespace

void TvdDXFImage::PaintCurve(const TvdDXFCircle& K) {
  double RX, RY, StartDeg, EndDeg, SinA, CosA;
  K.GetCurveParams(RX, RY, StartDeg, EndDeg, SinA, CosA);
  const TPoint3F C = K.FPenLine->FPoint1;
  const TPoint3F& Normal = K.FPenLine->FExtrusion;
  const bool Extruded = IsExtruded(Normal);
  // The curve's point at the angle whose cosine and sine are given.
  const auto At = [&](double Cos, double Sin) {
    const double X = Cos * RX, Y = Sin * RY;
    TPoint3F P = MakePoint3F(C.X + X * CosA - Y * SinA, C.Y + X * SinA + Y * CosA, C.Z);
    if (Extruded) OCSToWCS(P, Normal);
    return P;
  };
  // The curve is the image of a circle under the two semi-axes; on the device their images bound
  // how far it reaches from its centre. In the plain view that is the view's own scale.
  double Pixels;
  if (!FCurrentInsert && !FConverter->FIs3D && !Extruded) {
    Pixels = std::hypot(RX, RY) * std::max(std::abs(FViewScale.X), std::abs(FViewScale.Y)) + 1;
  } else {
    TPoint3F Centre = C;
    if (Extruded) OCSToWCS(Centre, Normal);
    const TPoint O = GetPoint(Centre);
    const TPoint U = GetPoint(At(1, 0));
    const TPoint V = GetPoint(At(0, 1));
    const double UX = U.X - O.X, UY = U.Y - O.Y, VX = V.X - O.X, VY = V.Y - O.Y;
    Pixels = std::sqrt(UX * UX + UY * UY + VX * VX + VY * VY) + 1;
  }
  const double Start = StartDeg * std::numbers::pi / 180, End = EndDeg * std::numbers::pi / 180;
  const int N = ChordCount(End - Start, Pixels);
  // Equal steps by turning the last point's angle, two sines and cosines for the whole curve.
  const double Step = (End - Start) / N;
  // Most curves of a drawing share their step (whole circles of one size on the device).
  thread_local double LastStep = 0, LastCos = 1, LastSin = 0;
  if (Step != LastStep) {
    LastStep = Step;
    LastCos = std::cos(Step);
    LastSin = std::sin(Step);
  }
  const double StepCos = LastCos, StepSin = LastSin;
  double Cos = Start == 0 ? 1 : std::cos(Start), Sin = Start == 0 ? 0 : std::sin(Start);
  ClearDevicePoints();
  FDevicePoints.reserve(static_cast<std::size_t>(N) + 1);
  for (int I = 0; I <= N; ++I) {
    FDevicePoints.push_back(GetPoint(At(Cos, Sin)));
    const double Next = Cos * StepCos - Sin * StepSin;
    Sin = Sin * StepCos + Cos * StepSin;
    Cos = Next;
  }
  if (K.FClosed && !FDevicePoints.empty()) FDevicePoints.back() = FDevicePoints.front();
  DrawDevicePolyline();
}

void TvdDXFImage::PaintPolyline(TvdDXFEntity* E) {
  auto& P = static_cast<TvdDXFPolyline&>(*E);
  FPolyPoints.clear();
  FPolyCounts.clear();
  TvdDXFPenLine& Pen = *P.FPenLine;
  ApplyPen(Pen, Pen.FLineWeight);
  if (P.FFaces) {
    PaintFaces(P);
    return;
  }
  const int M = P.FMeshM, N = P.FMeshN;
  // Curves look round at every zoom: their chords follow their size on the device. A dashed or
  // thick one keeps its prepared points.
  if (const auto* Curve = EntityAs<TvdDXFCircle>(E); Curve && M == 0 && IsSolidPattern(Pen.FLines)) {
    PaintCurve(*Curve);
    return;
  }
  if (M > 1 && N > 1 && static_cast<long long>(P.Count()) == static_cast<long long>(M) * N) {
    const std::vector<TPoint3F>& Points = P.DrawnPoints();
    const std::size_t Total = std::min(Points.size(), static_cast<std::size_t>(M) * N);
    for (std::size_t I = 0; I < Total; ++I) FPolyPoints.push_back(GetPoint(Points[I]));
    const int C = P.FClosed ? 1 : 0;
    for (int J = 0; J < N; ++J) {
      for (std::size_t I = J; I < Total; I += N) FPolyPoints.push_back(FPolyPoints[I]);
      if (C && static_cast<std::size_t>(J) < Total) FPolyPoints.push_back(FPolyPoints[J]);
    }
    FPolyCounts.assign(M, N);
    FPolyCounts.insert(FPolyCounts.end(), N, M + C);
    if (IsSolidPattern(Pen.FLines)) FCanvas->PolyPolyline(FPolyPoints, FPolyCounts);
    return;
  }
  BuildDevicePoints(P.DrawnPoints());
  if (IsSolidPattern(Pen.FLines))
    DrawDevicePolyline();
  else
    DrawDashes(FCanvas, FDevicePoints);
  PaintWidths(P);
}

void TvdDXFImage::PaintWidths(TvdDXFPolyline& P) {
  if (!P.FWidthQuads && P.FStartWidth == 0 && P.FEndWidth == 0) return;
  if (P.FMeshM != 0 || P.FMeshN != 0 || P.FFaces) return;
  // The vertices after loading: each original vertex with a bulge is followed by the 15 points of
  // its arc. A segment runs from an original vertex through its arc points to the next original
  // vertex (round to the first on a closed polyline), widening evenly from its start width to its
  // end width; each becomes one filled band.
  std::vector<TvdVertexData> V;
  P.VertexValues(V);
  const std::size_t Count = V.size();
  std::vector<TPoint3F> Chain;
  std::vector<double> Half;
  FPolyPoints.clear();
  FPolyCounts.clear();
  for (std::size_t I = 0; I < Count;) {
    const TvdVertexData& A = V[I];
    const std::size_t Next = I + 1 + (A.FBulge != 0 ? 15 : 0);
    if (Next > Count || (Next == Count && !P.FClosed)) break;
    double S = A.FStartWidth, E = A.FEndWidth;
    if (S == 0 && E == 0) S = P.FStartWidth, E = P.FEndWidth;
    if (S != 0 || E != 0) {
      Chain.clear();
      for (std::size_t K = I; K < Next; ++K) Chain.push_back(V[K].FPoint);
      Chain.push_back(V[Next == Count ? 0 : Next].FPoint);
      const std::size_t M = Chain.size() - 1;
      std::vector<TPoint> Left, Right;
      for (std::size_t K = 0; K <= M; ++K) {
        // The side direction at a point: across the mean of its neighbouring chords; at the ends of
        // an arc, across its first or last chord turned on by half the bend to the next.
        const auto Unit = [&Chain](std::size_t J, double& X, double& Y) {
          X = double(Chain[J + 1].X) - Chain[J].X, Y = double(Chain[J + 1].Y) - Chain[J].Y;
          const double L = std::hypot(X, Y);
          if (L > 0) X /= L, Y /= L;
        };
        double DX = 0, DY = 0, AX, AY, BX, BY;
        if (K > 0 && K < M) {
          Unit(K - 1, AX, AY), Unit(K, BX, BY);
          DX = AX + BX, DY = AY + BY;
        } else if (M == 1) {
          Unit(0, DX, DY);
        } else {
          const std::size_t J = K == 0 ? 0 : M - 1, Other = K == 0 ? 1 : M - 2;
          Unit(J, AX, AY), Unit(Other, BX, BY);
          DX = 1.5 * AX - 0.5 * BX, DY = 1.5 * AY - 0.5 * BY;
        }
        const double L = std::hypot(DX, DY);
        if (!(L > 0)) continue;
        const double W = (S + (E - S) * static_cast<double>(K) / static_cast<double>(M)) / 2;
        const double NX = -DY / L * W, NY = DX / L * W;
        const TPoint3F& Q = Chain[K];
        Left.push_back(GetPoint(MakePoint3F(Q.X + NX, Q.Y + NY, Q.Z)));
        Right.push_back(GetPoint(MakePoint3F(Q.X - NX, Q.Y - NY, Q.Z)));
      }
      if (Left.size() >= 2) {
        FPolyPoints.insert(FPolyPoints.end(), Left.begin(), Left.end());
        FPolyPoints.insert(FPolyPoints.end(), Right.rbegin(), Right.rend());
        FPolyCounts.push_back(static_cast<int>(2 * Left.size()));
      }
    }
    I = Next;
  }
  if (FPolyCounts.empty()) return;
  TPen Pen = FCanvas->GetPen();
  const int OldWidth = Pen.Width;
  Pen.Width = 0;
  FCanvas->SetPen(Pen);
  SetSolidBrush(*FCanvas, Pen.Color);
  ApplyBrushMode();
  FCanvas->PolyPolygon(FPolyPoints, FPolyCounts);
  SetBrushStyle(*FCanvas, bsClear);
  Pen.Width = OldWidth;
  FCanvas->SetPen(Pen);
}

void TvdDXFImage::PaintFaces(TvdDXFPolyline& P) {
  const std::vector<std::int16_t>& F = *P.FFaces;
  const std::size_t Count = P.FPoints.size();
  TvdLines* Pattern = P.FPenLine->FLines;
  const bool Solid = IsSolidPattern(Pattern);
  if (Solid) BuildDevicePoints(P.FPoints);
  FPolyPoints.clear();
  for (std::size_t I = 0; I + 4 <= F.size(); I += 4) {
    int Corners[4];
    int M = 0;
    for (std::size_t K = 0; K < 4; ++K)
      if (F[I + K] != 0) Corners[M++] = F[I + K];
    // A face of two corners is one edge; each edge runs from a corner to the next, shown unless
    // the corner it starts from is negative.
    const int Edges = M == 2 ? 1 : (M > 2 ? M : 0);
    for (int K = 0; K < Edges; ++K) {
      const int A = Corners[K], B = std::abs(Corners[(K + 1) % M]);
      if (A < 0 || static_cast<std::size_t>(A) > Count || static_cast<std::size_t>(B) > Count) continue;
      if (Solid) {
        FPolyPoints.push_back(FDevicePoints[static_cast<std::size_t>(A - 1)]);
        FPolyPoints.push_back(FDevicePoints[static_cast<std::size_t>(B - 1)]);
      } else {
        PaintEdge(Pattern, P.FPoints[static_cast<std::size_t>(A - 1)],
                  P.FPoints[static_cast<std::size_t>(B - 1)]);
      }
    }
  }
  if (!FPolyPoints.empty()) {
    FPolyCounts.assign(FPolyPoints.size() / 2, 2);
    FCanvas->PolyPolyline(FPolyPoints, FPolyCounts);
  }
}

void TvdDXFImage::PaintInsert(TvdDXFEntity* E) {
  auto& I = static_cast<TvdDXFInsert&>(*E);
  PaintAttribs(I);
  if (!I.FBlock) return;
  // A block that inserts itself, directly or through other blocks, is not entered again.
  if (FInsertDepth >= MaxInsertDepth || (FCurrentInsert && FCurrentInsert->Nests(I.FBlock))) return;
  if (!I.IsArray()) {
    PaintCopy(I);
    return;
  }
  // Each copy is tested against the device like a reference of its own, a row first as a whole,
  // while the enclosing reference is still the current one: the boxes are in its coordinates.
  const bool Cull = !FConverter->FIs3D && FCanvas && !FCanvas->IsMetafile();
  struct ResetOffset {
    TvdDXFInsert& I;
    ~ResetOffset() { I.FCopyOffset = TPoint3F{}; }
  } Reset{I};
  const int Columns = I.ArrayColumns();
  const auto CopyBox = [&I](int Column, int Row) {
    TBox3F Box = I.FCopyBox;
    const TPoint3F D = I.CopyOffset(Column, Row);
    OffsetBox(Box, D.X, D.Y, D.Z);
    return Box;
  };
  for (int Row = 0; Row < I.ArrayRows(); ++Row) {
    if (FArrayWork >= MaxArrayWork) return;
    ++FArrayWork;
    if (Cull) {
      TBox3F RowBox = CopyBox(0, Row);
      UnionBox(RowBox, CopyBox(Columns - 1, Row));
      if (!BoxOnCanvas(*FCanvas, RowBox)) continue;
    }
    for (int Column = 0; Column < Columns; ++Column) {
      if (FArrayWork >= MaxArrayWork) return;
      ++FArrayWork;
      if (Cull && !BoxOnCanvas(*FCanvas, CopyBox(Column, Row))) continue;
      I.FCopyOffset = I.CopyOffset(Column, Row);
      PaintCopy(I);
    }
  }
}

// An insert's attributes lie where the file put them, in the coordinates the insert itself is placed
// in; by block they take the insert's colour.
void TvdDXFImage::PaintAttribs(TvdDXFInsert& I) {
  if (I.FAttribs.empty() || !FCanvas) return;
  const TColor OldBlockColor = FBlockColor;
  FBlockColor = InsertColor(I);
  for (const auto& A : I.FAttribs) DrawEntity(*FCanvas, A.get());
  FBlockColor = OldBlockColor;
}

// The colour by-block entities of the insert take: its own; by layer on layer "0" that of the layer
// of the insert around it; by block that of the insert around it.
TColor TvdDXFImage::InsertColor(const TvdDXFInsert& I) const {
  TColor C = I.FColor;
  if (C == clNone && FCurrentInsert) C = FBlockLayerColor;
  if (C == clNone || C == clByBlock) C = FBlockColor;
  return C;
}

TColor TvdDXFImage::ResolveColor(TColor C) const {
  if (C == clByBlock)
    C = FBlockColor;
  else if (C == clNone && FCurrentInsert)
    C = FBlockLayerColor;
  if (C == clNone || C == clForeground || C == clByBlock) C = FDefaultColor;
  return C;
}

void TvdDXFImage::PaintCopy(TvdDXFInsert& I) {
  TViewRecord View;
  SaveView(View);
  const TColor OldBlockColor = FBlockColor, OldLayerColor = FBlockLayerColor;
  FBlockColor = InsertColor(I);
  I.FOwnerInsert = FCurrentInsert;
  FCurrentInsert = &I;
  // By layer on layer "0" inside the block: the innermost enclosing insert's layer that is not "0".
  if (const TvdDXFLayer* L = I.EffectiveLayer(); L && L->FName != "0") {
    const TColor C = L->EntityColor();
    FBlockLayerColor = C == clNone ? clForeground : C;
  }
  ++FInsertDepth;
  struct Unwind {
    TvdDXFImage& G;
    const TViewRecord& V;
    TColor C;
    TColor L;
    ~Unwind() {
      --G.FInsertDepth;
      G.RestoreView(V);
      G.FBlockColor = C;
      G.FBlockLayerColor = L;
    }
  } Back{*this, View, OldBlockColor, OldLayerColor};
  PaintBlock(I.FBlock);
}

void TvdDXFImage::PaintBlock(TvdDXFEntity* E) {
  if (!E || !FCanvas) return;
  for (int I = 0; I < E->Count(); ++I) DrawEntity(*FCanvas, E->GetEntity(I));
}

void TvdDXFImage::PaintSpline(TvdDXFEntity* E) {
  auto& S = static_cast<TvdDXFSpline&>(*E);
  FPolyPoints.clear();
  FPolyCounts.clear();
  ApplyPen(*S.FPenLine, S.FPenLine->FLineWeight);
  if (S.FFitPoints.size() > S.FControlPoints.size()) {
    PaintPolyline(E);
    return;
  }
  BuildDevicePoints(S.FPoints);
  if (IsSolidPattern(S.FPenLine->FLines))
    DrawDevicePolyline();
  else
    DrawDashes(FCanvas, FDevicePoints);
}

void TvdDXFImage::PaintHatch(TvdDXFEntity* E) {
  auto& H = static_cast<TvdDXFHatch&>(*E);
  TCanvas& C = *FCanvas;
  ApplyPen(H, 0);
  {
    TRegion Region;
    TCanvasStateGuard Guard(C);
    for (const TvdHatchPath& Path : H.FPaths) {
      FPolyPoints.clear();
      for (const TvdHatchEdge& R : Path) FPolyPoints.push_back(GetPoint(TPoint3F{R.X, R.Y, 0}));
      ClipToWindow(FPolyPoints);
      Region = TRegion::FromPolygon(FPolyPoints, WINDING) ^ Region;
    }
    const std::optional<TRegion>& Clip = C.GetClipRegion();
    if (C.IsMetafile() && Clip) {
      const TRect Box = Clip->BoundingBox();
      if (Box.Right != Box.Left) Region = Region & *Clip;
    }
    if (H.FSolid) {
      SetSolidBrush(C, C.GetPen().Color);
      ApplyBrushMode();
      C.FillRegion(Region, C.GetBrush());
    } else {
      // Logical and device coordinates coincide here, so the region needs no offset. The pattern
      // lines stay inside whatever the caller clipped to as well.
      if (Clip) Region = Region & *Clip;
      C.SelectClipRegion(Region);
      FPolyPoints.clear();
      for (const TPoint3F& P : H.PatternLines()) FPolyPoints.push_back(GetPoint(P));
      const std::size_t Q = FPolyPoints.size() / 2;
      FPolyCounts.assign(Q, 2);
      if (Q > 0) C.PolyPolyline(std::span<const TPoint>(FPolyPoints.data(), Q * 2), FPolyCounts);
    }
  }
  // The guard has restored the clip; the brush ends clear as after every painter.
  SetBrushStyle(C, bsClear);
}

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
  if (FCurrentInsert) H = FCurrentInsert->ScaleHeight(H);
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
  for (const TvdDXFInsert* I = FCurrentInsert; I && Depth <= MaxInsertDepth; I = I->FOwnerInsert, ++Depth)
    Turn += I->FAngle;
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

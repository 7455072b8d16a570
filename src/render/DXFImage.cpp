// The drawing graphic: its life, extents and fitting, the draw loop with its culling, loading and
// saving, and the clipboard. The painters live in the files named after what they paint.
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
#include "render/DevicePoints.h"

namespace {

TvdDXFImage* GDrawingImage = nullptr;
int GDrawDepth = 0;  // Draws running, one inside another
TvdDXFImage* GLoadingImage = nullptr;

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

// A point through the references entered and the view, scaled to pixels but not yet offset.
TPoint3F TvdDXFImage::ViewScaled(TPoint3F P) const {
  if (FPlacement) TransformPoint(*FPlacement, P);
  // Turned into the view first: the scales belong to the view's axes, which may differ.
  if (FConverter->FIs3D) ToView(P);
  return Scaled(P, FViewScale);
}

TPoint TvdDXFImage::GetPoint(TPoint3F P) const {
  P = ViewScaled(P);
  return TPoint{Nearest(P.X) + FOffset.X, FOffset.Y - Nearest(P.Y)};
}

void TvdDXFImage::DevicePoint(TPoint3F P, double& X, double& Y) const {
  P = ViewScaled(P);
  X = double(P.X) + FOffset.X;
  Y = FOffset.Y - double(P.Y);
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

// Everything a running Draw has worked out, put aside while another Draw of the same graphic runs
// inside it (a repaint while a print is under way) and given back when that one ends; the scratch
// lists move out whole, as a canvas call of the outer Draw may still be reading them. A Draw inside
// another graphic's Draw gives the drawing graphic back to it.
struct TvdDXFImage::TDrawState {
  TvdDXFImage& G;
  TvdDXFImage* Drawing = GDrawingImage;
  const bool OuterRuns = GDrawDepth > 0;
  const bool Nested = G.FDrawing;
  TCanvas* Canvas = nullptr;
  TViewRecord View;
  TPoint Base;
  TRect DrawRect;
  TColor BlockColor = clNone, BlockLayerColor = clNone;
  int InsertDepth = 0;
  long ArrayWork = 0;
  std::vector<TPoint> DevicePoints, PolyPoints;
  std::vector<int> PolyCounts;
  const TCanvas* CullCanvas = G.FCullCanvas;
  TRect CullDevice = G.FCullDevice;

  explicit TDrawState(TvdDXFImage& Graphic) : G(Graphic) {
    ++GDrawDepth;
    G.FDrawing = true;
    if (!Nested) return;
    Canvas = G.FCanvas;
    G.SaveView(View);
    Base = G.FBase;
    DrawRect = G.FDrawRect;
    BlockColor = G.FBlockColor;
    BlockLayerColor = G.FBlockLayerColor;
    InsertDepth = G.FInsertDepth;
    ArrayWork = G.FArrayWork;
    DevicePoints.swap(G.FDevicePoints);
    PolyPoints.swap(G.FPolyPoints);
    PolyCounts.swap(G.FPolyCounts);
  }
  ~TDrawState() {
    --GDrawDepth;
    if (OuterRuns) GDrawingImage = Drawing;
    G.FDrawing = Nested;
    G.FCullCanvas = CullCanvas;
    G.FCullDevice = CullDevice;
    if (!Nested) return;
    G.FCanvas = Canvas;
    G.RestoreView(View);
    G.FBase = Base;
    G.FDrawRect = DrawRect;
    G.FBlockColor = BlockColor;
    G.FBlockLayerColor = BlockLayerColor;
    G.FInsertDepth = InsertDepth;
    G.FArrayWork = ArrayWork;
    G.FDevicePoints.swap(DevicePoints);
    G.FPolyPoints.swap(PolyPoints);
    G.FPolyCounts.swap(PolyCounts);
  }
  TDrawState(const TDrawState&) = delete;
  TDrawState& operator=(const TDrawState&) = delete;
};

void TvdDXFImage::Draw(TCanvas& Canvas, const TRect& R) {
  const TDrawState Outer(*this);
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
  FPlacement = nullptr;
  FInsertDepth = 0;
  FArrayWork = 0;
  if (!GetTransparent()) {
    SetSolidBrush(Canvas, FBackColor);
    Canvas.FillRect(R);
  }
  SetBrushStyle(Canvas, bsClear);
  FCullCanvas = Canvas.IsMetafile() ? nullptr : &Canvas;
  FCullDevice = TRect{0, 0, Canvas.GetDeviceCaps(HORZRES), Canvas.GetDeviceCaps(VERTRES)};
  for (int I = 0; I < FConverter->SectionCount(2); ++I) DrawEntity(Canvas, FConverter->EntityAt(I));
}

void TvdDXFImage::DrawEntity(TCanvas& Canvas, TvdDXFEntity* E) {
  if (!E || !IsLayerVisible(E)) return;
  if (!FConverter->FIs3D) {
    TBox3F Box = EmptyBox3F;
    E->GetBox(Box);
    // Off the device only the few that reach past their box are drawn all the same: construction
    // lines have no box, a point symbol reaches past its point. Asked only then, as most entities
    // of a zoomed view are off it.
    if (!BoxOnCanvas(Canvas, Box)) {
      const auto* Insert = EntityAs<TvdDXFInsert>(E);
      const bool NoCull = (Insert && Insert->FAngle != 0) || E->Is(TvdDXFXLine::Class()) ||
                          (E->Is(TvdDXFPoint::Class()) && FConverter->PointMode() != 0);
      if (!NoCull) return;
    }
  }
  E->DoNotify();
}

bool TvdDXFImage::BoxOnCanvas(TCanvas& Canvas, const TBox3F& Box) const {
  if (Box.Right() < Box.Left() || Box.Bottom() > Box.Top()) return false;
  TPoint A, B;
  if (!FPlacement && !FConverter->FIs3D) {
    // GetPoint of the plain view, for the many boxes of a frame.
    const auto Plain = [this](float X, float Y) {
      const TPoint3F P = Scaled(TPoint3F{X, Y, 0}, FViewScale);
      return TPoint{Nearest(P.X) + FOffset.X, FOffset.Y - Nearest(P.Y)};
    };
    A = Plain(Box.Left(), Box.Top());
    B = Plain(Box.Right(), Box.Bottom());
  } else {
    A = GetPoint(TPoint3F{Box.Left(), Box.Top(), 0});
    B = GetPoint(TPoint3F{Box.Right(), Box.Bottom(), 0});
  }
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
  // Off the device of the running Draw: what RectVisible would find first, without asking the
  // device for its size again.
  if (&Canvas == FCullCanvas) {
    const TRect& D = FCullDevice;
    const TRect R{std::max(Rect.Left, D.Left), std::max(Rect.Top, D.Top), std::min(Rect.Right, D.Right),
                  std::min(Rect.Bottom, D.Bottom)};
    if (R.IsEmpty()) return false;
  }
  return Canvas.IsMetafile() || Canvas.RectVisible(Rect);
}

bool TvdDXFImage::IsLayerVisible(TvdDXFEntity* E) const {
  TvdDXFLayer* Layer = E->FLayer;
  if ((!Layer || Layer->FName == "0") && FPlacement) Layer = EffectiveLayer(*FPlacement);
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
void TvdDXFImage::SaveView(TViewRecord& V) const {
  V.Translate = FTranslate;
  V.ViewScale = FViewScale;
  V.Offset = FOffset;
  V.CurrentInsert = FCurrentInsert;
  V.Placement = FPlacement;
}

void TvdDXFImage::RestoreView(const TViewRecord& V) {
  FTranslate = V.Translate;
  FViewScale = V.ViewScale;
  FOffset = V.Offset;
  FCurrentInsert = V.CurrentInsert;
  FPlacement = V.Placement;
}

#pragma once
// The drawing graphic: a CAD drawing that behaves like any picture. It owns a reference to a drawing
// database, reports load progress, computes the drawing's extents and natural size, fits the drawing
// to any rectangle of any canvas (drawing Y up, device Y down) and paints every visible entity with
// the painter bound to it when the entity was created.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "platform/Graphic.h"

class TvdDXFCircle;
class TvdDXFInsert;
struct TvdPlacement;
class TvdDXFPolyline;
class TvdLines;

class TvdDXFImage : public TGraphic {
 public:
  TvdDXFImage();
  ~TvdDXFImage() override;

  std::string ClassName() const override { return "TvdDXFImage"; }

  // Platform graphic operations.
  void Assign(const TGraphic& Source) override;
  bool AssignTo(TGraphic& Dest) const override;
  void Draw(TCanvas& Canvas, const TRect& R) override;
  bool GetEmpty() const override;
  int GetHeight() const override;
  int GetWidth() const override;
  TPaletteHandle GetPalette() const override;
  void SetHeight(int) override {}
  void SetWidth(int) override {}
  void LoadFromFile(const std::string& FileName) override;
  void SaveToFile(const std::string& FileName) override;
  void LoadFromStream(TStream& S) override;
  void SaveToStream(TStream& S) override;
  void LoadFromClipboardFormat(std::uint16_t Format, HGLOBAL Data, TPaletteHandle Palette) override;
  void SaveToClipboardFormat(std::uint16_t& Format, HGLOBAL& Data, TPaletteHandle& Palette) override;
  // A new database of the class this graphic reads.
  virtual TvdDXFConverter* CreateConverter();

  // View transformation and extents.
  TPoint GetPoint(TPoint3F P) const;
  void GetExtents();
  void CalcPixelsPerUnit();
  void FitToSize(int W, int H);
  void CalcOffset();
  void DrawEntity(TCanvas& Canvas, TvdDXFEntity* E);
  bool IsLayerVisible(TvdDXFEntity* E) const;
  void SetColorMode(std::uint8_t M);
  double InsertRotation() const;

  // Progress and the database's load hooks.
  void DoProgress(TProgressStage Stage);
  void LoadStarted(TvdDXFConverter*) { DoProgress(psStarting); }
  void LoadProgress(TvdDXFConverter*) { DoProgress(psRunning); }
  void LoadEnded(TvdDXFConverter*);

  // Painting: the painter table and the steps the painters share.
  void AssignPainter(TvdDXFEntity* E);
  void PaintLine(TvdDXFEntity* E);
  void PaintPoint(TvdDXFEntity* E);
  void PaintSolid(TvdDXFEntity* E);
  void Paint3dFace(TvdDXFEntity* E);
  void PaintPolyline(TvdDXFEntity* E);
  // A circle, arc or ellipse of a continuous pattern, in as many chords as its size on the device
  // asks for.
  void PaintCurve(const TvdDXFCircle& K);
  void PaintInsert(TvdDXFEntity* E);
  // One copy of a reference (Offset from the first copy of an array): its block drawn with the
  // reference as the current one.
  void PaintCopy(TvdDXFInsert& I, const TPoint3F& Offset = {});
  // The reference's own attribute records, where they lie.
  void PaintAttribs(TvdDXFInsert& I);
  // The colour the by-block entities of insert I take, from inside the insert around it.
  TColor InsertColor(const TvdDXFInsert& I) const;
  // An entity's colour as drawn: by block, by layer on layer "0" inside an insert, the foreground.
  TColor ResolveColor(TColor C) const;
  // False for an invalid box, one far off the device, or one outside the device's clip.
  bool BoxOnCanvas(TCanvas& Canvas, const TBox3F& Box) const;
  void PaintBlock(TvdDXFEntity* E);
  void PaintSpline(TvdDXFEntity* E);
  void PaintHatch(TvdDXFEntity* E);
  void PaintText(TvdDXFEntity* E);
  // A ray or construction line across the part of the device the view shows.
  void PaintXLine(TvdDXFEntity* E);
  // A multiline: its style looked up first when that still waits (a box that was never asked
  // for), then its pieces like a reference.
  void PaintMLine(TvdDXFEntity* E);
  // A point as the drawing's point mode asks: a symbol around the device point P.
  void PaintPointSymbol(TPoint P, int Mode);
  // The size of point symbols in pixels: the point size in drawing units through the view, or a
  // share of the height of the rectangle drawn into.
  double PointSymbolPixels() const;
  // The part of the device a picture drawn now can reach: the target rectangle, within the clip.
  TRect ReachableRect() const;

  // Pen from an entity's pen and line weight (millimetres), colour resolved and mode applied.
  void ApplyPen(TvdDXFPenEntity& E, float LineWeight);
  void ApplyBrushMode();
  void ApplyTextMode();
  void BuildDevicePoints(const std::vector<TPoint3F>& L);
  void ClearDevicePoints() { FDevicePoints.clear(); }
  void DrawDevicePolyline();
  void PaintEdge(TvdLines* Pattern, const TPoint3F& P, const TPoint3F& Q);
  // GetPoint without the rounding to whole pixels.
  void DevicePoint(TPoint3F P, double& X, double& Y) const;
  // GetPoint's way to the device before the offset and the rounding.
  TPoint3F ViewScaled(TPoint3F P) const;
  // A world point in the coordinates of a view along a 3D direction (with its twist).
  void ToView(TPoint3F& P) const;
  // The visible edges of a polyface mesh's faces.
  void PaintFaces(TvdDXFPolyline& P);
  // A polyline's widened segments as filled bands (a bulged one as a thick arc).
  void PaintWidths(TvdDXFPolyline& P);

  struct TViewRecord {
    TPoint3F Translate;
    TPoint3F ViewScale;
    TPoint Offset;
    TvdDXFInsert* CurrentInsert = nullptr;
    const TvdPlacement* Placement = nullptr;
  };
  void SaveView(TViewRecord& V) const;
  void RestoreView(const TViewRecord& V);

  TvdDXFConverter* Converter() const { return FConverter; }
  std::uint8_t ColorMode() const { return FColorMode; }

  // Deepest chain of block references painted; a deeper chain is not entered.
  static constexpr int MaxInsertDepth = 64;
  // Copies and rows of arrays looked at in one drawing, culled or not. Counts are 16 bits each, so
  // one array alone could ask for a billion copies; rows off the device cost one test each, and
  // beyond this many the remaining copies are left out rather than hang the drawing.
  static constexpr long MaxArrayWork = 1L << 18;

  TColor FBackColor = clWhite;
  TColor FBlockColor = clNone;
  TColor FBlockLayerColor = clNone;  // of the current insert's layer (layer "0" looks outwards)
  TCanvas* FCanvas = nullptr;
  TvdDXFConverter* FConverter = nullptr;
  TColor FDefaultColor = clBlack;
  TPoint FOffset;
  // Scratch of the painters: device points, and the point counts of the polylines or polygons.
  std::vector<TPoint> FPolyPoints;
  std::vector<int> FPolyCounts;
  TPoint3F FTranslate;
  TPoint3F FViewScale;
  TPoint FBase;
  TvdDXFInsert* FCurrentInsert = nullptr;
  // The chain of references the running Draw has entered, innermost first (FCurrentInsert's).
  const TvdPlacement* FPlacement = nullptr;
  double FLeft = 0;
  double FRight = 0;
  double FBottom = 0;
  double FTop = 0;
  double FPixelsPerUnit = 0;
  TBox3F FExtentsBox{};
  TRect FDrawRect{};  // the rectangle of the running Draw
  std::string FMessage;
  std::vector<TPoint> FDevicePoints;
  std::uint16_t FClipboardFormat = 0;
  std::uint8_t FCharset = 1;
  std::uint8_t FColorMode = 0;

 protected:
  // For subclasses whose constructor runs Init itself, so that their CreateConverter is the one used.
  struct TDeferInit {};
  explicit TvdDXFImage(TDeferInit) {}
  // The constructor's work: clipboard format, database, the four hooks.
  void Init();
  // Drops this graphic's reference to its database, unhooking it when others still hold it.
  void LetGoOfConverter();

 private:
  struct TDrawState;
  bool FDrawing = false;  // a Draw of this graphic runs
  int FInsertDepth = 0;
  long FArrayWork = 0;
  bool FOwnsHooks = false;  // the database's hooks call this graphic
  // The canvas of the running Draw that is not a metafile, and its device's size, for culling.
  const TCanvas* FCullCanvas = nullptr;
  TRect FCullDevice{};
};

// Sets an entity's painter hook from the painter table (AssignPainter of every graphic); the hook
// paints on the graphic whose Draw runs.
void BindPainter(TvdDXFEntity* E);
// The graphic whose Draw runs (or ran last); painters draw through it.
TvdDXFImage* DrawingImage();
// The graphic whose LoadFromStream runs, else none.
TvdDXFImage* LoadingImage();
// Makes Image the loading graphic (none when no load runs); for subclasses with a loader of their own.
void SetLoadingImage(TvdDXFImage* Image);
// The one palette of all drawing graphics: 216 colours of six levels each.
TPaletteHandle DrawingPalette();
// The clipboard formats "Veldarin DXF Image" and "Veldarin DWG Image".
std::uint16_t DXFClipboardFormat();
std::uint16_t DWGClipboardFormat();

// Registers the entity classes and the drawing picture formats ("dxf", "dwg") with their clipboard
// formats, and the plot formats (RegisterHPGLFormats). Calling it again does nothing.
void RegisterDrawingFormats();

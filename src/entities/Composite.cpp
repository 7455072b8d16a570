// Leaders, multilines, multileaders, meshes and tables.
#include "entities/Composite.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "database/VDLines.h"
#include "entities/Lines.h"
#include "entities/MText.h"

namespace {

// Reports whether all three coordinates are finite. The piece builders skip any point that fails,
// so a NaN or infinite value read from a file never reaches a line or a solid.
bool Finite(const TPoint3F& P) {
  return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z);
}

// Euclidean length of a vector, used to normalise a multileader's dogleg direction; for example
// (3,4,0) gives 5.
double Length(double X, double Y, double Z) {
  return std::sqrt(X * X + Y * Y + Z * Z);
}

// Uppercases only the ASCII letters and leaves every other byte as it is, so name comparisons
// ignore case without depending on the locale.
std::string UpperAscii(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return S;
}

// The child of Parent that is a table (or section) named Name, or none.
TvdDXFTable* ChildTable(const TvdDXFEntity* Parent, const char* Name) {
  // A null parent yields none, so callers may pass a section the converter has not read.
  if (!Parent) return nullptr;
  for (int I = 0; I < Parent->Count(); ++I)
    if (auto* T = EntityAs<TvdDXFTable>(Parent->GetEntity(I)); T && UpperAscii(T->FName) == Name) return T;
  return nullptr;
}

// A point read coordinate by coordinate into the last entry of a list: a 10 code starts a new one.
void ReadListPoint(TvdDXFConverter& Converter, std::vector<TPoint3F>& List, int Base) {
  // The value is read before the code test, so X, Y and Z each come from the current group.
  const double V = Converter.ValueFloat();
  // Only the X code (Base) opens a new entry; Y and Z codes fill the newest one. For the codes 10,
  // 20, 30, 10, 20 two points are made, and the second keeps Z at its default.
  if (Converter.FCode == Base) List.push_back(TPoint3F{});
  // A Y or Z code that comes before any X has no entry to fill and is dropped.
  if (List.empty()) return;
  TPoint3F& P = List.back();
  // Any code other than Base and Base+10 is taken as Z, so callers must pass only Base, Base+10 or
  // Base+20.
  if (Converter.FCode == Base)
    P.X = static_cast<float>(V);
  else if (Converter.FCode == Base + 10)
    P.Y = static_cast<float>(V);
  else
    P.Z = static_cast<float>(V);
}

// Works like ReadListPoint but fills one fixed point and never creates an entry; again any code
// other than Base and Base+10 sets Z.
void ReadPoint(TvdDXFConverter& Converter, TPoint3F& P, int Base) {
  const float V = static_cast<float>(Converter.ValueFloat());
  if (Converter.FCode == Base)
    P.X = V;
  else if (Converter.FCode == Base + 10)
    P.Y = V;
  else
    P.Z = V;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TvdDXFComposite

VD_DEFINE_ENTITY_CLASS(TvdDXFComposite, TvdDXFInsert)

TvdDXFComposite::TvdDXFComposite() : FPrivateBlock(std::make_unique<TvdDXFBlock>()) {
  // The inherited block pointer is aimed at the private block, so the reference machinery draws
  // the generated pieces. The composite owns that block through FPrivateBlock.
  FBlock = FPrivateBlock.get();
}

TvdDXFComposite::~TvdDXFComposite() = default;

std::string TvdDXFComposite::GetName() const {
  return TvdDXFEntity::GetName();
}

void TvdDXFComposite::ReadProperty(TvdDXFConverter& Converter) {
  // Only layer (8) and colour (62) reach the reference's reader. Its point, scale and block-name
  // codes are ignored, so a record cannot move or replace the private block.
  switch (Converter.FCode) {
    case 8:
    case 62:
      TvdDXFInsert::ReadProperty(Converter);
      break;
    case 6:
      // The converter turns the line type name into a pattern; FLines does not own it.
      FLines = Converter.LineTypeLines(Converter.FValue);
      break;
    case 370:
      // Line weight arrives in hundredths of a millimetre, so 35 becomes 0.35.
      FLineWeight = static_cast<float>(Converter.ValueInt() / 100.0);
      break;
    default:
      break;
  }
}

void TvdDXFComposite::SetLineWeight(int Hundredths) {
  FLineWeight = static_cast<float>(Hundredths / 100.0);
}

void TvdDXFComposite::SetLineType(TvdDXFEntity* LineType) {
  // The current pattern is passed along with the type, and the result replaces it.
  FLines = LinesOfLineType(LineType, FLines);
}

void TvdDXFComposite::ClearPieces() {
  // Drops every piece and resets the box, so a rebuild starts from nothing. Multilines can rebuild
  // several times through GetBox.
  FPrivateBlock->FEntities.clear();
  FPrivateBlock->FBox = EmptyBox3F;
}

void TvdDXFComposite::AddPiece(std::unique_ptr<TvdDXFEntity> Piece) {
  // Null pieces are ignored, and once MaxPieces is reached further pieces are discarded. This
  // bounds the memory a damaged file can claim.
  if (!Piece || PieceCount() >= MaxPieces) return;
  FPrivateBlock->FEntities.push_back(std::move(Piece));
}

void TvdDXFComposite::AddPolyline(TvdDXFConverter& Converter, std::span<const TPoint3F> Points, bool Closed,
                                  TColor Color, TvdLines* Lines) {
  // The pattern comes from the argument, else the entity's own, else the layer's, else none.
  if (!Lines) Lines = FLines ? FLines : (FLayer ? FLayer->FLines : nullptr);
  const std::size_t N = Points.size();
  if (N < 2) return;
  // A closed path with three or more points gets the wrap-around segment. With exactly two points,
  // closing would retrace the same segment, so only one is made. Four points closed give 4
  // segments; open, they give 3.
  const std::size_t Segments = Closed && N > 2 ? N : N - 1;
  for (std::size_t I = 0; I < Segments && PieceCount() < MaxPieces; ++I) {
    const TPoint3F& A = Points[I];
    // The modulo gives the closing segment from the last point back to the first.
    const TPoint3F& B = Points[(I + 1) % N];
    // A segment with a non-finite end is skipped on its own, so the rest of the path still draws.
    if (!Finite(A) || !Finite(B)) continue;
    auto Line = std::make_unique<TvdDXFLine>();
    // The creation hook sees each piece before its fields are set.
    if (Converter.OnCreateEntity) Converter.OnCreateEntity(Line.get());
    Line->FPoint1 = A;
    Line->FPoint2 = B;
    Line->FLines = Lines;
    Line->FLineWeight = FLineWeight;
    Line->FPen->Color = Color;
    // Each segment is loaded before it joins the block, because AddPiece expects pieces that are
    // already loaded.
    Line->Loaded(Converter);
    AddPiece(std::move(Line));
  }
}

void TvdDXFComposite::AddTriangle(TvdDXFConverter& Converter, const TPoint3F& A, const TPoint3F& B,
                                  const TPoint3F& C, TColor Color) {
  if (!Finite(A) || !Finite(B) || !Finite(C)) return;
  auto Solid = std::make_unique<TvdDXFSolid>();
  if (Converter.OnCreateEntity) Converter.OnCreateEntity(Solid.get());
  Solid->FPoint1 = A;
  Solid->FPoint2 = B;
  Solid->FPoint3 = C;
  // A solid whose fourth point repeats the third draws as a triangle.
  Solid->FPoint4 = C;
  Solid->FPen->Color = Color;
  Solid->Loaded(Converter);
  AddPiece(std::move(Solid));
}

void TvdDXFComposite::AddArrow(TvdDXFConverter& Converter, const TPoint3F& Tip, const TPoint3F& From,
                               double Size, TColor Color) {
  // The differences are taken in double to reduce float cancellation near large coordinates.
  const double DX = double(Tip.X) - From.X, DY = double(Tip.Y) - From.Y;
  const double L = std::hypot(DX, DY);
  // A zero-length direction, or a size that is not positive or not finite, draws nothing. The
  // negated comparisons also reject NaN.
  if (!(L > 0) || !std::isfinite(L) || !(Size > 0) || !std::isfinite(Size)) return;
  // Unit vector from From towards Tip. The centre of the arrow's base lies Size back from the tip,
  // against this vector.
  const double UX = DX / L, UY = DY / L;
  // A closed arrow is three times as long as it is wide.
  const double BX = Tip.X - UX * Size, BY = Tip.Y - UY * Size, W = Size / 6;
  // The two base corners sit W to either side of the base centre, along the perpendicular (-UY,
  // UX), at the tip's Z. Tip (0,0), From (10,0), Size 3: U is (-1,0), the base centre is (3,0) and
  // the corners are (3,-0.5) and (3,0.5).
  AddTriangle(Converter, Tip, MakePoint3F(BX - UY * W, BY + UX * W, Tip.Z),
              MakePoint3F(BX + UY * W, BY - UX * W, Tip.Z), Color);
}

void TvdDXFComposite::FinishPieces(TvdDXFConverter& Converter) {
  // The box is computed once from the pieces and marked ready, with nothing left pending, before
  // the reference loads.
  FPrivateBlock->FBox = FPrivateBlock->ChildrenBox();
  FPrivateBlock->FBoxReady = true;
  FPrivateBlock->FPending = 0;
  // The pieces are already in drawing coordinates, so the insertion point is zeroed.
  FPoint = TPoint3F{};
  // The reference's Loaded runs only after the box is final.
  TvdDXFInsert::Loaded(Converter);
  // Nothing for a reference to wait for: the pieces are the block.
  FConverter = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Curves through points

void CurveThrough(std::span<const TPoint3F> Points, int Steps, std::vector<TPoint3F>& Out) {
  const std::size_t N = Points.size();
  // With fewer than three points, or no steps, the points are copied through unchanged.
  if (N < 3 || Steps < 1) {
    Out.insert(Out.end(), Points.begin(), Points.end());
    return;
  }
  for (std::size_t I = 0; I + 1 < N; ++I) {
    // At the ends the missing neighbour is the end point itself, so the curve starts exactly at
    // the first point and ends at the last.
    const TPoint3F& P0 = Points[I == 0 ? 0 : I - 1];
    const TPoint3F& P1 = Points[I];
    const TPoint3F& P2 = Points[I + 1];
    const TPoint3F& P3 = Points[std::min(I + 2, N - 1)];
    // Each span yields Steps samples, from T=0 up to but not including T=1. The next span supplies
    // that point, and the final point is appended after the loop. Three points at 16 steps give
    // 2×16+1 = 33 points.
    for (int S = 0; S < Steps; ++S) {
      const double T = double(S) / Steps, T2 = T * T, T3 = T2 * T;
      // Catmull-Rom blend of one coordinate: at T=0 it returns B (P1), and at T=1 the terms sum to
      // D (P2).
      const auto C = [&](float A, float B, float D, float E) {
        return 0.5 *
               (2 * B + (-A + D) * T + (2 * A - 5 * B + 4 * D - E) * T2 + (-A + 3 * B - 3 * D + E) * T3);
      };
      Out.push_back(
          MakePoint3F(C(P0.X, P1.X, P2.X, P3.X), C(P0.Y, P1.Y, P2.Y, P3.Y), C(P0.Z, P1.Z, P2.Z, P3.Z)));
    }
  }
  Out.push_back(Points[N - 1]);
}

// ---------------------------------------------------------------------------------------------
// TvdDXFLeader

VD_DEFINE_ENTITY_CLASS(TvdDXFLeader, TvdDXFComposite)

namespace {

// The arrow size and scale a dimension style record of the DXF tables holds (41, 40), read from
// its text; 0 for what it does not hold.
void StyleArrow(const TvdDXFConverter& Converter, const std::string& Name, double& Size, double& Scale) {
  // Both outputs are cleared first, so every early return reports that nothing is held.
  Size = 0;
  Scale = 0;
  if (Name.empty()) return;
  // Looks in the tables section's DIMSTYLE table; a drawing without one yields zeros.
  const TvdDXFTable* Styles = ChildTable(Converter.FTablesSection, "DIMSTYLE");
  if (!Styles) return;
  const std::string Wanted = UpperAscii(Name);
  for (const auto& Child : Styles->FEntities) {
    const auto* Style = EntityAs<TvdDXFDimStyle>(Child.get());
    // Matches by name, ignoring case; the first matching record wins.
    if (!Style || UpperAscii(Style->FName) != Wanted) continue;
    Size = Style->FArrowSize;
    Scale = Style->FScale;
    return;
  }
}

}  // namespace

VD_DEFINE_ENTITY_CLASS(TvdDXFDimStyle, TvdDXFEntity)

std::string TvdDXFDimStyle::GetName() const {
  // An unnamed record falls back to the base name.
  return FName.empty() ? TvdDXFEntity::GetName() : FName;
}

void TvdDXFDimStyle::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 2:
      FName = Converter.FValue;
      break;
    case 40:
      FScale = Converter.ValueFloat();
      break;
    case 41:
      FArrowSize = Converter.ValueFloat();
      break;
    default:
      break;
  }
}

void TvdDXFLeader::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 3:
      FStyleName = Converter.FValue;
      break;
    case 10:
    case 20:
    case 30:
      // Vertices arrive as repeated 10/20/30 groups, and each 10 starts a new vertex.
      ReadListPoint(Converter, FVertices, 10);
      break;
    case 71:
      FArrowOn = Converter.ValueInt() != 0;
      break;
    case 72:
      // Only the value 1 selects the curve; any other value keeps straight segments.
      FSpline = Converter.ValueInt() == 1;
      break;
    case 1002:
      // 1002 resets the pairing, so a value never pairs with a code from an earlier group.
      FLastXDataCode = 0;
      break;
    case 1070:
      // Overrides come in pairs: the variable's code, then its value.
      FLastXDataCode = FLastXDataCode == 0 ? Converter.ValueInt() : 0;
      break;
    case 1040: {
      const double V = Converter.ValueFloat();
      // Only finite values are taken, and any 1040 clears the pending code whether it was used or
      // not.
      if (FLastXDataCode == 41 && std::isfinite(V)) FArrowSizeOverride = V;
      if (FLastXDataCode == 40 && std::isfinite(V)) FScaleOverride = V;
      FLastXDataCode = 0;
      break;
    }
    default:
      // Every other code, including layer, colour, line type and weight, goes to the composite.
      TvdDXFComposite::ReadProperty(Converter);
      break;
  }
}

void TvdDXFLeader::Loaded(TvdDXFConverter& Converter) {
  ClearPieces();
  // A size read with the record wins. Otherwise the style's values are used, and the extended-data
  // overrides take precedence over the named style.
  double Size = FArrowSize;
  if (!(Size > 0)) {
    double StyleSize = 0, StyleScale = 0;
    StyleArrow(Converter, FStyleName, StyleSize, StyleScale);
    if (FArrowSizeOverride > 0) StyleSize = FArrowSizeOverride;
    if (FScaleOverride > 0) StyleScale = FScaleOverride;
    // Style size 0.25 with scale 2 gives 0.5. With the size missing and scale 4, the fallback
    // gives 0.18 × 4 = 0.72. With neither, the header's arrow size is used.
    if (StyleSize > 0 || StyleScale > 0)
      Size = (StyleSize > 0 ? StyleSize : 0.18) * (StyleScale > 0 ? StyleScale : 1.0);
    else
      Size = Converter.HeaderArrowSize();
  }
  std::vector<TPoint3F> Path;
  // A curved leader samples 16 points per span through its vertices.
  if (FSpline)
    CurveThrough(FVertices, 16, Path);
  else
    Path = FVertices;
  // The path is drawn in the entity's own colour and pattern.
  AddPolyline(Converter, Path, false);
  // The arrow is placed at the first point of the path.
  if (FArrowOn && Path.size() >= 2) {
    // The arrow points along the first stretch that has a length.
    const TPoint3F& Tip = Path.front();
    for (std::size_t I = 1; I < Path.size(); ++I)
      if (Path[I].X != Tip.X || Path[I].Y != Tip.Y) {
        AddArrow(Converter, Tip, Path[I], Size);
        break;
      }
  }
  // Runs even when no piece was made, so the box and the reference state are always set.
  FinishPieces(Converter);
}

// ---------------------------------------------------------------------------------------------
// Multilines

VD_DEFINE_ENTITY_CLASS(TvdDXFMLineStyle, TvdDXFEntity)

void TvdDXFMLineStyle::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 2:
      FName = Converter.FValue;
      break;
    case 70:
      FFlags = static_cast<std::uint32_t>(Converter.ValueInt());
      break;
    case 71:
      // Reading 71 is what enables element collection at 49: until then FDeclared is -1 and every
      // 49 is dropped. The declared count is never compared with the elements read.
      FDeclared = Converter.ValueInt();
      break;
    case 49:
      // Each element starts with its offset; a style never holds more than a few.
      if (FDeclared >= 0 && FElements.size() < 1024) FElements.push_back(TElement{Converter.ValueFloat()});
      break;
    case 62:
      // The fill colour comes before the elements.
      if (!FElements.empty()) {
        // A colour read before any element has nowhere to go and is ignored. Indexes 0 (by block)
        // and 256 (by layer) become clNone, so the element takes the entity's colour.
        const std::int32_t Index = Converter.ValueInt();
        FElements.back().Color = Index == 0 || Index == 256 ? clNone : Converter.ValueColor();
      }
      break;
    case 6:
      if (!FElements.empty()) {
        const std::string Name = UpperAscii(Converter.FValue);
        // By-layer and by-block store no pattern, so AddPolyline falls back to the entity's or the
        // layer's.
        FElements.back().Lines =
            Name == "BYLAYER" || Name == "BYBLOCK" ? nullptr : Converter.LineTypeLines(Converter.FValue);
      }
      break;
    default:
      break;
  }
}

VD_DEFINE_ENTITY_CLASS(TvdDXFMLine, TvdDXFComposite)

void TvdDXFMLine::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 2:
      FStyleName = Converter.FValue;
      break;
    case 40:
      FScale = Converter.ValueFloat();
      break;
    case 70:
      FJustification = Converter.ValueInt();
      break;
    case 71:
      FFlags = Converter.ValueInt();
      break;
    case 11:
      // Each 11 starts a new vertex and then falls through to set its X.
      FVertices.push_back(TVertex{});
      [[fallthrough]];
    case 21:
    case 31:
      // Y and Z codes before any vertex are dropped.
      if (!FVertices.empty()) ReadPoint(Converter, FVertices.back().Point, 11);
      break;
    case 12:
    case 22:
    case 32:
      if (!FVertices.empty()) ReadPoint(Converter, FVertices.back().Direction, 12);
      break;
    case 13:
    case 23:
    case 33:
      if (!FVertices.empty()) ReadPoint(Converter, FVertices.back().Miter, 13);
      break;
    case 74:
      // An element's parameters: the first is its distance from the vertex along the miter.
      FParamsLeft = Converter.ValueInt();
      if (!FVertices.empty() && FVertices.back().Offsets.size() < 1024)
        FVertices.back().Offsets.push_back(std::numeric_limits<float>::quiet_NaN());
      break;
    case 41:
      // Only the first 41 of an element fills the slot, while it is still NaN. Later ones only
      // count down FParamsLeft, and any beyond the declared count are ignored.
      if (FParamsLeft > 0 && !FVertices.empty() && !FVertices.back().Offsets.empty()) {
        float& Offset = FVertices.back().Offsets.back();
        if (std::isnan(Offset)) Offset = static_cast<float>(Converter.ValueFloat());
        --FParamsLeft;
      }
      break;
    default:
      TvdDXFComposite::ReadProperty(Converter);
      break;
  }
}

void TvdDXFMLine::Loaded(TvdDXFConverter& Converter) {
  // Records the converter, so the first GetBox looks up the style and builds the pieces.
  FStyleConverter = &Converter;
  GetBox(FBox);
}

bool TvdDXFMLine::GetBox(TBox3F& Box) {
  // While FStyleConverter is set, each call looks up the style again and rebuilds.
  if (TvdDXFConverter* Converter = FStyleConverter) {
    const TvdDXFMLineStyle* Style = FStyle;
    // With no style name, the style named STANDARD is looked up.
    const std::string Wanted = UpperAscii(FStyleName.empty() ? std::string("STANDARD") : FStyleName);
    // The OBJECTS section is searched only when no DWG style pointer is set.
    if (const TvdDXFTable* Objects = Style ? nullptr : ChildTable(Converter->FMain.get(), "OBJECTS")) {
      for (const auto& Child : Objects->FEntities) {
        const auto* S = EntityAs<TvdDXFMLineStyle>(Child.get());
        if (S && UpperAscii(S->FName) == Wanted) {
          Style = S;
          break;
        }
      }
    }
    // Without the style yet the lines are drawn from their stored offsets; the style, once read,
    // adds its colours and patterns. A DWG record names its style by handle (FStyle).
    if (Style || !Converter->Loading()) FStyleConverter = nullptr;
    Build(*Converter, Style);
  }
  // The box is the reference's, taken from the private block that Build just filled.
  return TvdDXFInsert::GetBox(Box);
}

void TvdDXFMLine::Build(TvdDXFConverter& Converter, const TvdDXFMLineStyle* Style) {
  ClearPieces();
  const std::size_t NV = FVertices.size();
  // With no vertices, an empty block is still finished.
  if (NV == 0) return FinishPieces(Converter);
  // The elements: the style's, else the standard style's two lines.
  std::vector<TvdDXFMLineStyle::TElement> Elements;
  if (Style && !Style->FElements.empty())
    Elements = Style->FElements;
  else
    Elements = {TvdDXFMLineStyle::TElement{0.5}, TvdDXFMLineStyle::TElement{-0.5}};
  const std::size_t NE = Elements.size();
  // Offsets from the style when the record stores none: justified and scaled.
  double Top = Elements[0].Offset, Bottom = Top;
  for (const auto& E : Elements) {
    Top = std::max(Top, E.Offset);
    Bottom = std::min(Bottom, E.Offset);
  }
  // With elements at +0.5 and -0.5, Top is 0.5 and Bottom is -0.5. Justification 0 shifts the
  // offsets to 0 and -1, 2 shifts them to 1 and 0, and any other value leaves them as they are.
  const double Shift = FJustification == 0 ? Top : FJustification == 2 ? Bottom : 0.0;
  // A non-finite scale is treated as 1.
  const double Scale = std::isfinite(FScale) ? FScale : 1.0;
  const auto ElementPoint = [&](const TVertex& V, std::size_t E) {
    double D = 0;
    // A finite offset stored with the vertex is used as it is, unscaled and unshifted.
    if (E < V.Offsets.size() && std::isfinite(V.Offsets[E])) {
      D = V.Offsets[E];
    } else {
      // Along the miter, so far that the element lies its offset away from the segment.
      D = (Elements[E].Offset - Shift) * Scale;
      // Cross is the Z of direction × miter, which for unit vectors is the sine of the angle
      // between them. For a miter at 30° to the segment Cross is 0.5, so D doubles. Below 0.01 the
      // division is skipped, which avoids far-off points for nearly parallel miters.
      const double Cross = double(V.Direction.X) * V.Miter.Y - double(V.Direction.Y) * V.Miter.X;
      if (std::fabs(Cross) > 0.01) D /= Cross;
    }
    return MakePoint3F(V.Point.X + V.Miter.X * D, V.Point.Y + V.Miter.Y * D, V.Point.Z + V.Miter.Z * D);
  };
  // Bit 2 closes every element's line back to its first vertex.
  const bool Closed = (FFlags & 2) != 0;
  std::vector<TPoint3F> Points(NV);
  // Makes one polyline per element and stops once the piece limit is reached; Points is refilled
  // for each element.
  for (std::size_t E = 0; E < NE && PieceCount() < MaxPieces; ++E) {
    for (std::size_t I = 0; I < NV; ++I) Points[I] = ElementPoint(FVertices[I], E);
    AddPolyline(Converter, Points, Closed, Elements[E].Color, Elements[E].Lines);
  }
  // Joints across the lines: miters where the style shows them, caps at open ends.
  const std::uint32_t StyleFlags = Style ? Style->FFlags : 0;
  // Draws one segment at a vertex, from the element with the lowest style offset to the one with
  // the highest, spanning the whole band. Ties keep the first index.
  const auto Across = [&](const TVertex& V) {
    std::vector<TPoint3F> Cap(2);
    std::size_t Lo = 0, Hi = 0;
    for (std::size_t E = 0; E < NE; ++E) {
      if (Elements[E].Offset < Elements[Lo].Offset) Lo = E;
      if (Elements[E].Offset > Elements[Hi].Offset) Hi = E;
    }
    Cap[0] = ElementPoint(V, Lo);
    Cap[1] = ElementPoint(V, Hi);
    AddPolyline(Converter, Cap, false);
  };
  // Style bit 2 draws joints at the interior vertices, or at every vertex when the line is closed.
  // Four open vertices get joints at indexes 1 and 2.
  if (StyleFlags & 2)
    for (std::size_t I = Closed ? 0 : 1; I + (Closed ? 0 : 1) < NV; ++I) Across(FVertices[I]);
  // Caps are drawn only on open lines with more than one element. Style bits 16 (start) and 256
  // (end) ask for them, and the line's bits 4 and 8 suppress them.
  if (!Closed && NE > 1) {
    if ((StyleFlags & 16) && !(FFlags & 4)) Across(FVertices.front());
    if ((StyleFlags & 256) && !(FFlags & 8)) Across(FVertices.back());
  }
  FinishPieces(Converter);
}

// ---------------------------------------------------------------------------------------------
// Meshes

VD_DEFINE_ENTITY_CLASS(TvdDXFMesh, TvdDXFComposite)

void TvdDXFMesh::ReadProperty(TvdDXFConverter& Converter) {
  switch (Converter.FCode) {
    case 10:
    case 20:
    case 30:
      ReadListPoint(Converter, FVertices, 10);
      break;
    case 93:
    case 94:
    case 95:
    case 92:
      // Codes 92 to 95 switch which list the following 90 values belong to. Only 93 feeds the face
      // list, so 90 values in the other lists are ignored.
      FListKind = Converter.FCode;
      break;
    case 90:
      if (FListKind == 93) FFaceList.push_back(Converter.ValueInt());
      break;
    default:
      TvdDXFComposite::ReadProperty(Converter);
      break;
  }
}

void TvdDXFMesh::Loaded(TvdDXFConverter& Converter) {
  ClearPieces();
  const std::size_t NV = FVertices.size();
  // Each undirected edge is recorded, so a side shared by two faces draws once.
  std::unordered_set<std::uint64_t> Edges;
  std::vector<TPoint3F> Edge(2);
  for (std::size_t I = 0; I < FFaceList.size() && PieceCount() < MaxPieces;) {
    // The list is a count followed by that many indexes. The list 3,0,1,2,4,1,2,3,4 is a triangle
    // followed by a quad.
    const std::int64_t N = FFaceList[I++];
    // A count that runs past the list ends it.
    if (N < 0 || static_cast<std::uint64_t>(N) > FFaceList.size() - I) break;
    const std::size_t First = I;
    I += static_cast<std::size_t>(N);
    for (std::size_t K = 0; K < static_cast<std::size_t>(N); ++K) {
      const std::int64_t A = FFaceList[First + K];
      // The modulo closes each face from its last index back to its first.
      const std::int64_t B = FFaceList[First + (K + 1) % static_cast<std::size_t>(N)];
      // Out-of-range indexes and edges that join a vertex to itself are skipped one by one.
      if (A < 0 || B < 0 || static_cast<std::uint64_t>(A) >= NV || static_cast<std::uint64_t>(B) >= NV ||
          A == B)
        continue;
      // The smaller index goes into the high half and the larger into the low half, so edges 5–2
      // and 2–5 share one key. Both are non-negative 32-bit values.
      const std::uint64_t Key =
          (static_cast<std::uint64_t>(std::min(A, B)) << 32) | static_cast<std::uint64_t>(std::max(A, B));
      if (!Edges.insert(Key).second) continue;
      Edge[0] = FVertices[static_cast<std::size_t>(A)];
      Edge[1] = FVertices[static_cast<std::size_t>(B)];
      // Each edge becomes its own two-point polyline.
      AddPolyline(Converter, Edge, false);
    }
  }
  FinishPieces(Converter);
}

// ---------------------------------------------------------------------------------------------
// Multileaders

VD_DEFINE_ENTITY_CLASS(TvdDXFMLeader, TvdDXFComposite)

void TvdDXFMLeader::ReadProperty(TvdDXFConverter& Converter) {
  const int Code = Converter.FCode;
  // The context data nest: leaders inside the context, leader lines inside a leader.
  if (Code >= 300 && Code <= 305) {
    const std::string& V = Converter.FValue;
    // A 300 whose text contains CONTEXT_DATA enters the context, and a 301 leaves it from any
    // depth.
    if (Code == 300 && V.find("CONTEXT_DATA") != std::string::npos) FDepth = 1;
    if (Code == 301) FDepth = 0;
    // A 302 opens a new branch and a 303 closes it; at most 4096 branches are kept. A 304 at depth
    // 1 is the content text, and at depth 2 it opens a leader line, at most 4096 per branch; 305
    // closes that line.
    if (Code == 302 && FDepth >= 1) {
      FDepth = 2;
      if (FBranches.size() < 4096) FBranches.emplace_back();
    }
    if (Code == 303 && FDepth == 2) FDepth = 1;
    if (Code == 304 && FDepth == 1) FText = V;
    if (Code == 304 && FDepth == 2) {
      FDepth = 3;
      if (!FBranches.empty() && FBranches.back().Lines.size() < 4096) FBranches.back().Lines.emplace_back();
    }
    if (Code == 305 && FDepth == 3) FDepth = 2;
    // These codes never reach the other readers.
    return;
  }
  if (FDepth == 3) {
    // Inside a leader line only point codes count, and each 10 adds a vertex.
    if ((Code == 10 || Code == 20 || Code == 30) && !FBranches.empty() && !FBranches.back().Lines.empty())
      ReadListPoint(Converter, FBranches.back().Lines.back().Points, 10);
    return;
  }
  if (FDepth == 2) {
    if (FBranches.empty()) return;
    TBranch& B = FBranches.back();
    switch (Code) {
      case 10:
      case 20:
      case 30:
        // The branch's last leader point; any one of its coordinate codes marks it as present.
        ReadPoint(Converter, B.Last, 10);
        B.HasLast = true;
        break;
      case 11:
      case 21:
      case 31:
        ReadPoint(Converter, B.Dogleg, 11);
        break;
      case 40:
        B.DoglegLength = Converter.ValueFloat();
        break;
      default:
        break;
    }
    return;
  }
  // Codes not listed at context level are dropped, so layer or colour codes inside the context
  // never reach the composite.
  if (FDepth == 1) {
    switch (Code) {
      case 40:
        FContentScale = Converter.ValueFloat();
        break;
      case 41:
        FTextHeight = Converter.ValueFloat();
        break;
      case 140:
        FArrowSize = Converter.ValueFloat();
        break;
      case 12:
      case 22:
      case 32:
        ReadPoint(Converter, FTextPoint, 12);
        break;
      case 13:
      case 23:
      case 33:
        ReadPoint(Converter, FTextDirection, 13);
        break;
      case 171:
        FAttachment = Converter.ValueInt();
        break;
      case 290:
        FHasText = Converter.ValueInt() != 0;
        break;
      case 296:
        FHasBlock = Converter.ValueInt() != 0;
        break;
      case 341:
        FBlockHandle = Converter.FValue;
        break;
      case 15:
      case 25:
      case 35:
        ReadPoint(Converter, FBlockPoint, 15);
        break;
      case 16:
      case 26:
      case 36:
        ReadPoint(Converter, FBlockScale, 16);
        break;
      case 46:
        FBlockRotation = Converter.ValueFloat();
        break;
      default:
        break;
    }
    return;
  }
  switch (Code) {
    case 170:
      FLineType = Converter.ValueInt();
      break;
    case 290:
      FLanding = Converter.ValueInt() != 0;
      break;
    case 291:
      FDogleg = Converter.ValueInt() != 0;
      break;
    case 41:
      FDoglegLength = Converter.ValueFloat();
      break;
    case 42:
      FArrowSize2 = Converter.ValueFloat();
      break;
    case 344:
      // A block handle read inside the context (341) takes precedence over 344.
      if (FBlockHandle.empty()) FBlockHandle = Converter.FValue;
      break;
    default:
      TvdDXFComposite::ReadProperty(Converter);
      break;
  }
}

void TvdDXFMLeader::Loaded(TvdDXFConverter& Converter) {
  ClearPieces();
  // The context's arrow size wins. Otherwise the 42 value is multiplied by the content scale, so
  // 2.5 at scale 2 gives 5. If the result is not positive and finite, the header size is used.
  double Arrow = FArrowSize > 0 ? FArrowSize : FArrowSize2 * (FContentScale > 0 ? FContentScale : 1.0);
  if (!std::isfinite(Arrow) || Arrow <= 0) Arrow = Converter.HeaderArrowSize();
  std::vector<TPoint3F> Path, Curve;
  for (const TBranch& B : FBranches) {
    TPoint3F LandingEnd = B.Last;
    if (FDogleg && B.HasLast) {
      // The branch's own dogleg length wins over the entity's.
      const double DL = B.DoglegLength > 0 ? B.DoglegLength : FDoglegLength;
      const double L = Length(B.Dogleg.X, B.Dogleg.Y, B.Dogleg.Z);
      if (L > 0 && std::isfinite(L) && std::isfinite(DL) && DL > 0) {
        // The landing runs from Last along the normalised dogleg direction for DL. Last (0,0,0),
        // Dogleg (2,0,0) and DL 3 give an end at (3,0,0).
        LandingEnd = MakePoint3F(B.Last.X + B.Dogleg.X / L * DL, B.Last.Y + B.Dogleg.Y / L * DL,
                                 B.Last.Z + B.Dogleg.Z / L * DL);
        const TPoint3F Landing[2] = {B.Last, LandingEnd};
        AddPolyline(Converter, Landing, false);
      }
    }
    // Line type 0 hides the leader lines and arrows but keeps the landings.
    if (FLineType == 0) continue;
    for (const TLine& Line : B.Lines) {
      Path = Line.Points;
      // Each leader line is extended to the branch's last point, so it meets the landing.
      if (B.HasLast) Path.push_back(B.Last);
      if (Path.size() < 2) continue;
      Curve.clear();
      if (FLineType == 2)
        CurveThrough(Path, 16, Curve);
      else
        Curve = Path;
      AddPolyline(Converter, Curve, false);
      // As for LEADER, the arrow sits on the line's first point and aims along the first step that
      // moves in X or Y.
      const TPoint3F& Tip = Curve.front();
      for (std::size_t I = 1; I < Curve.size(); ++I)
        if (Curve[I].X != Tip.X || Curve[I].Y != Tip.Y) {
          AddArrow(Converter, Tip, Curve[I], Arrow);
          break;
        }
    }
  }
  // A block content: its block placed, scaled and turned as the context says.
  if (FHasBlock && !FBlockHandle.empty() && Converter.FBlocksSection && PieceCount() < MaxPieces) {
    const std::string Wanted = UpperAscii(FBlockHandle);
    for (const auto& Child : Converter.FBlocksSection->FEntities) {
      auto* Block = EntityAs<TvdDXFBlock>(Child.get());
      // Blocks are matched by record handle, ignoring case; the first match is placed.
      if (!Block || UpperAscii(Block->FRecordHandle) != Wanted) continue;
      auto Ref = std::make_unique<TvdDXFInsert>();
      if (Converter.OnCreateEntity) Converter.OnCreateEntity(Ref.get());
      Ref->FBlock = Block;
      Ref->FPoint = FBlockPoint;
      // The scale is applied only when every component is finite; otherwise the reference keeps
      // its own.
      if (Finite(FBlockScale)) Ref->FScale = FBlockScale;
      if (std::isfinite(FBlockRotation))
        Ref->SetAngle(
            static_cast<float>(std::fmod(FBlockRotation, 8 * std::atan(1.0)) * 45 / std::atan(1.0)));
      // Loaded before AddPiece, as AddPiece expects.
      Ref->Loaded(Converter);
      AddPiece(std::move(Ref));
      break;
    }
  }
  // A height that is not positive, or is at or above 1e30, skips the text.
  if (FHasText && !FText.empty() && FTextHeight > 0 && FTextHeight < 1e30) {
    auto Text = std::make_unique<TvdDXFMText>();
    if (Converter.OnCreateEntity) Converter.OnCreateEntity(Text.get());
    Text->FText = FText;
    Text->FHeight = static_cast<float>(FTextHeight);
    Text->FPoint = FTextPoint;
    Text->FXAxis = FTextDirection;
    // Any attachment value read maps into 1 to 9, so 0 becomes 1 and 12 becomes 9.
    Text->FAttachment = static_cast<std::uint8_t>(std::clamp(FAttachment, 1, 9));
    Text->FLayer = nullptr;
    Text->Loaded(Converter);
    AddPiece(std::move(Text));
  }
  FinishPieces(Converter);
}

// ---------------------------------------------------------------------------------------------
// Tables

VD_DEFINE_ENTITY_CLASS(TvdDXFAcadTable, TvdDXFInsert)

void TvdDXFAcadTable::ReadProperty(TvdDXFConverter& Converter) {
  // Only the reference part: the first block name, point and direction; the cells reuse codes.
  switch (Converter.FCode) {
    case 2:
      // Only the first 2 sets the block name; later ones belong to the cells.
      if (!(FSeen & 1)) TvdDXFInsert::ReadProperty(Converter);
      FSeen |= 1;
      break;
    // The point bit is set by 20, not by 10, so both X and Y of the first point pass before later
    // point codes are blocked.
    case 10:
      if (!(FSeen & 2)) TvdDXFInsert::ReadProperty(Converter);
      break;
    case 20:
      if (!(FSeen & 2)) TvdDXFInsert::ReadProperty(Converter);
      FSeen |= 2;
      break;
    case 30:
      if (!(FSeen & 4)) TvdDXFInsert::ReadProperty(Converter);
      FSeen |= 4;
      break;
    case 11:
      // X is kept until its 21 arrives, and the 21 computes the angle.
      if (!(FSeen & 8)) FDirectionX = Converter.ValueFloat();
      break;
    case 21:
      if (!(FSeen & 8)) {
        // The direction of the table's X axis turns the reference.
        const double Y = Converter.ValueFloat(), X = FDirectionX;
        // A zero or non-finite direction leaves the angle unchanged. Direction (0,1) gives 90
        // degrees.
        if (std::isfinite(X) && std::isfinite(Y) && (X != 0 || Y != 0))
          SetAngle(static_cast<float>(std::atan2(Y, X) * 180 / 3.14159265358979323846));
      }
      FSeen |= 8;
      break;
    case 8:
    case 62:
      TvdDXFInsert::ReadProperty(Converter);
      break;
    default:
      break;
  }
}

VD_DEFINE_ENTITY_CLASS(TvdDXFArcDimension, TvdDXFDimension)

std::string TvdDXFArcDimension::GetName() const {
  std::string Name = TvdDXFEntity::GetName();
  // The base name is spelled with an underscore, and the block name is appended when there is a
  // block.
  if (Name == "ARCDIMENSION") Name = "ARC_DIMENSION";
  if (FBlock) Name += " " + FBlock->FName;
  return Name;
}

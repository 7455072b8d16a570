#pragma once
// Entities drawn through generated pieces: leaders, multilines, multileaders and meshes. Like a
// multiline text, each lays out lines, filled triangles and texts in a private block that the
// reference machinery places unchanged, so that boxes, culling, layers and colours follow the rules
// of block references. Tables, and dimension kinds without a class of their own, are references to
// the anonymous block that holds their graphics.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"

class TvdDXFComposite : public TvdDXFInsert {
  VD_ENTITY_CLASS(TvdDXFComposite)
  TvdDXFComposite();
  ~TvdDXFComposite() override;

  // Layer and colour as a reference reads them, the line type (6) and line weight (370); none of a
  // reference's other codes.
  void ReadProperty(TvdDXFConverter& Converter) override;
  void SetLineWeight(int Hundredths) override;
  // None: continuous; a line type: its pattern.
  void SetLineType(TvdDXFEntity* LineType) override;
  // The base name, a blank and the private block's name: the record name stays the first word.
  std::string GetName() const override;

  // Empties the private block.
  void ClearPieces();
  // Segments through Points (and back to the first when Closed) in Color (clNone: the entity's)
  // with the pattern Lines (none: the entity's own or its layer's).
  void AddPolyline(TvdDXFConverter& Converter, std::span<const TPoint3F> Points, bool Closed,
                   TColor Color = clNone, TvdLines* Lines = nullptr);
  // A filled triangle.
  void AddTriangle(TvdDXFConverter& Converter, const TPoint3F& A, const TPoint3F& B, const TPoint3F& C,
                   TColor Color = clNone);
  // A filled closed arrow Size long whose tip is Tip and whose back lies towards From.
  void AddArrow(TvdDXFConverter& Converter, const TPoint3F& Tip, const TPoint3F& From, double Size,
                TColor Color = clNone);
  // Takes any other piece (a text, a reference); it is loaded already.
  void AddPiece(std::unique_ptr<TvdDXFEntity> Piece);
  // The private block's box from its pieces, and the reference placed (no move, turn or scale).
  void FinishPieces(TvdDXFConverter& Converter);
  // The number of pieces made so far.
  int PieceCount() const { return FPrivateBlock->Count(); }

  // Pieces one entity may make; a damaged file that asks for more gets the first ones.
  static constexpr int MaxPieces = 1 << 20;

  std::unique_ptr<TvdDXFBlock> FPrivateBlock;
  TvdLines* FLines = nullptr;  // own pattern, not owned; none: by layer
  float FLineWeight = 0;       // millimetres
};

// DIMSTYLE (a table record): what leaders take from it.
class TvdDXFDimStyle : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFDimStyle)
  void ReadProperty(TvdDXFConverter& Converter) override;
  std::string GetName() const override;

  std::string FName;
  double FArrowSize = 0;  // DIMASZ (41); 0: not read
  double FScale = 0;      // DIMSCALE (40); 0: not read
};

// LEADER: its vertices as segments or as a curve through them, with an arrowhead.
class TvdDXFLeader : public TvdDXFComposite {
  VD_ENTITY_CLASS(TvdDXFLeader)
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  std::vector<TPoint3F> FVertices;
  std::string FStyleName;  // dimension style (3)
  // Arrow size and dimension scale from extended data overrides; 0: not given.
  double FArrowSizeOverride = 0;
  double FScaleOverride = 0;
  double FArrowSize = 0;  // as read from a DWG record (R13, R14); 0: from the style
  std::int32_t FLastXDataCode = 0;
  bool FArrowOn = true;  // 71
  bool FSpline = false;  // 72
};

// MLINESTYLE (an object): the elements' offsets, colours and patterns.
class TvdDXFMLineStyle : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFMLineStyle)
  void ReadProperty(TvdDXFConverter& Converter) override;

  struct TElement {
    double Offset = 0;
    TColor Color = clNone;
    TvdLines* Lines = nullptr;
  };
  std::string FName;
  std::vector<TElement> FElements;
  std::uint32_t FFlags = 0;     // 2 miters shown, 16 start square cap, 256 end square cap
  std::int32_t FDeclared = -1;  // 71 read: elements follow
};

// MLINE: parallel lines through the element points of each vertex.
class TvdDXFMLine : public TvdDXFComposite {
  VD_ENTITY_CLASS(TvdDXFMLine)
  // Resolves the style once the drawing holds it (the objects come after the entities in DXF).
  bool GetBox(TBox3F& Box) override;
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  struct TVertex {
    TPoint3F Point;
    TPoint3F Direction;
    TPoint3F Miter;
    // The first parameter of each element: its distance from the vertex along the miter; NaN when
    // the record gave none.
    std::vector<float> Offsets;
  };
  // Builds the pieces with Style (none: the standard style's elements at +0.5 and -0.5).
  void Build(TvdDXFConverter& Converter, const TvdDXFMLineStyle* Style);

  std::vector<TVertex> FVertices;
  std::string FStyleName;
  double FScale = 1;
  std::int32_t FJustification = 0;  // 0 top, 1 zero, 2 bottom
  std::int32_t FFlags = 0;          // 2 closed, 4 no start caps, 8 no end caps
  std::int32_t FParamsLeft = 0;     // element parameters (41) still to come for the current element
  TvdDXFConverter* FStyleConverter = nullptr;  // set while the style is still to be found
  TvdDXFMLineStyle* FStyle = nullptr;          // the style a DWG record refers to; not owned
};

// MESH: the base faces as outlines, each edge once.
class TvdDXFMesh : public TvdDXFComposite {
  VD_ENTITY_CLASS(TvdDXFMesh)
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  std::vector<TPoint3F> FVertices;
  std::vector<std::int32_t> FFaceList;  // n, then n vertex indexes, for each face
  std::int32_t FListKind = 0;           // 93: face list entries follow (90); otherwise other lists
};

// MULTILEADER: leader lines with arrowheads and landings, and a multiline-text content.
class TvdDXFMLeader : public TvdDXFComposite {
  VD_ENTITY_CLASS(TvdDXFMLeader)
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  struct TLine {
    std::vector<TPoint3F> Points;
  };
  struct TBranch {
    TPoint3F Last;    // the last leader point, where the landing starts
    TPoint3F Dogleg;  // the landing's direction
    double DoglegLength = 0;
    bool HasLast = false;
    std::vector<TLine> Lines;
  };
  std::vector<TBranch> FBranches;
  std::string FText;
  TPoint3F FTextPoint;
  TPoint3F FTextDirection{1, 0, 0};
  double FTextHeight = 0;
  double FArrowSize = 0;   // context 140
  double FArrowSize2 = 0;  // 42 after the context
  double FContentScale = 1;
  double FDoglegLength = 0;  // 41 after the context
  std::string FBlockHandle;  // a block content: its block record's handle
  TPoint3F FBlockPoint;
  TPoint3F FBlockScale{1, 1, 1};
  double FBlockRotation = 0;
  std::int32_t FAttachment = 1;
  std::int32_t FLineType = 1;  // 0 none, 1 straight, 2 curve
  std::int32_t FDepth = 0;     // 0 outside the context, 1 context, 2 leader, 3 leader line
  bool FHasText = false;
  bool FHasBlock = false;
  bool FLanding = true;
  bool FDogleg = true;
};

// ACAD_TABLE: a reference to the anonymous block of its grid and texts, placed at its insertion
// point and turned to its direction; the table's own cell data are not read.
class TvdDXFAcadTable : public TvdDXFInsert {
  VD_ENTITY_CLASS(TvdDXFAcadTable)
  void ReadProperty(TvdDXFConverter& Converter) override;

  double FDirectionX = 0;
  std::uint8_t FSeen = 0;  // 1 block name, 2 point, 4 its Z, 8 direction
};

// ARC_DIMENSION of a DWG file: a dimension under its own name.
class TvdDXFArcDimension : public TvdDXFDimension {
  VD_ENTITY_CLASS(TvdDXFArcDimension)
  std::string GetName() const override;
};

// The points of a curve through Points (a Catmull-Rom curve, Steps samples per span).
void CurveThrough(std::span<const TPoint3F> Points, int Steps, std::vector<TPoint3F>& Out);

#pragma once
// A drawing as the writers take it: tables, blocks and entities in plain values, independent of
// the file format. Texts and names are bytes in the drawing's code page (1251 here); angles are in
// radians; colours are AutoCAD colour indexes (256 by layer, 0 by block).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace dwgw {

struct Vec2 {
  double X = 0, Y = 0;
};
struct Vec3 {
  double X = 0, Y = 0, Z = 0;
};

// Properties every entity has. An empty line type means by layer.
struct Props {
  std::string Layer = "0";
  std::int32_t Color = 256;
  std::string LineType;
  std::int32_t LineWeight = -1;  // hundredths of a millimetre; -1 by layer
};

struct Line {
  Props P;
  Vec3 A, B;
};
struct Circle {
  Props P;
  Vec3 Center;
  double Radius = 1;
};
struct Arc {
  Props P;
  Vec3 Center;
  double Radius = 1;
  double Start = 0, End = 0;
};
struct Ellipse {
  Props P;
  Vec3 Center;
  Vec3 MajorAxis{1, 0, 0};  // from the centre
  double Ratio = 1;         // minor to major
  double Start = 0, End = 6.283185307179586;
};
struct Point {
  Props P;
  Vec3 At;
};
struct Solid {
  Props P;
  Vec2 Corner[4];      // in the order the format keeps: 1, 2, 3, 4 (3 and 4 crossed)
  bool Trace = false;  // written as a TRACE, the same shape
};
struct Face {
  Props P;
  Vec3 Corner[4];
  std::int32_t InvisibleEdges = 0;
};
struct Text {
  Props P;
  Vec2 At;
  double Height = 1;
  double Rotation = 0;
  double WidthFactor = 1;
  std::string Value;
  std::string Style = "STANDARD";
  std::int32_t HAlign = 0;  // 0 left, 1 centre, 2 right, 4 middle
  std::int32_t VAlign = 0;  // 0 baseline, 1 bottom, 2 middle, 3 top
  Vec2 AlignAt;             // used when an alignment is set
};
struct Attrib {
  Text T;
  std::string Tag;
  std::int32_t Flags = 0;
};
struct Attdef {
  Text T;  // T.Value is the default
  std::string Tag;
  std::string Prompt;
  std::int32_t Flags = 0;
};
struct MText {
  Props P;
  Vec3 At;
  double Height = 1;
  double Width = 0;
  double Rotation = 0;
  std::int32_t Attachment = 1;  // 1 top left .. 9 bottom right
  std::string Value;
  std::string Style = "STANDARD";
};
struct LwVertex {
  double X = 0, Y = 0, Bulge = 0;
  double StartWidth = 0, EndWidth = 0;  // of the segment that starts here, in drawing units
};
struct LwPolyline {
  Props P;
  std::vector<LwVertex> Points;
  bool Closed = false;
  double Width = 0;  // constant width (readers of this family draw it as a pen width)
  double Elevation = 0;
};
// An old-style polyline: 2D (with bulges) or 3D, its vertices as separate records.
struct Polyline {
  Props P;
  bool Is3D = false;
  bool Closed = false;
  std::vector<Vec3> Points;
  std::vector<double> Bulges;  // 2D only; may be empty
};
// A polygon mesh of M rows of N vertices (row by row).
struct Mesh {
  Props P;
  std::int32_t M = 2, N = 2;
  std::vector<Vec3> Points;
};
struct Spline {
  Props P;
  std::int32_t Degree = 3;
  std::vector<double> Knots;
  std::vector<Vec3> Control;
  bool Closed = false;
};
struct HatchPath {
  std::vector<Vec2> Points;
  bool Outer = true;  // outermost path; the others are holes
};
struct HatchLine {
  double Angle = 0;
  Vec2 Base, Offset;
  std::vector<double> Dashes;
};
struct Hatch {
  Props P;
  std::string Pattern = "SOLID";
  bool SolidFill = true;
  double PatternAngle = 0, PatternScale = 1;
  std::vector<HatchLine> Lines;  // the pattern's lines, scaled and turned already
  std::vector<HatchPath> Paths;
};
struct Insert {
  Props P;
  std::string Block;
  Vec3 At;
  Vec3 Scale{1, 1, 1};
  double Rotation = 0;
  std::vector<Attrib> Attribs;
  // More than one column or row makes it an arrayed insert (MINSERT, without attributes).
  std::int32_t Columns = 1, Rows = 1;
  double ColumnSpacing = 0, RowSpacing = 0;
};
// A linear dimension; its graphics live in the anonymous block Block.
struct Dimension {
  Props P;
  std::string Block;
  std::string Style = "STANDARD";
  Vec3 DefPoint;    // 10: on the dimension line
  Vec3 Ext1, Ext2;  // 13, 14: the measured points
  Vec2 TextMid;     // 11
  double Rotation = 0;
  double Measurement = 0;
  std::string UserText;  // empty: the measurement
};
// A paper-space viewport onto model space.
struct Viewport {
  Props P;
  Vec3 Center;  // on the sheet
  double Width = 1, Height = 1;
  Vec2 ViewCenter;  // model space
  double ViewHeight = 1;
  std::int32_t Id = 2;
};

using Entity = std::variant<Line, Circle, Arc, Ellipse, Point, Solid, Face, Text, Attdef, MText, LwPolyline,
                            Polyline, Mesh, Spline, Hatch, Insert, Dimension, Viewport>;

struct LineType {
  std::string Name, Description;
  std::vector<double> Dashes;  // positive dash, negative gap, 0 dot
};
struct Layer {
  std::string Name;
  std::int32_t Color = 7;
  std::string LineType = "CONTINUOUS";
  bool Off = false, Frozen = false, Locked = false;
  std::int32_t LineWeight = -3;  // default
};
struct TextStyle {
  std::string Name;
  std::string Font = "txt";
  double WidthFactor = 1;
};
struct Block {
  std::string Name;
  Vec3 Base;
  bool Anonymous = false;
  std::vector<Entity> Entities;
};

// One value of an extension record: its group code and a string, a real or an integer (group
// codes 60-79 are written as 16-bit integers, 90-99 as 32-bit ones).
struct XValue {
  std::int16_t Code = 1;
  std::variant<std::string, double, std::int32_t> Value;
};
// An extension record (XRECORD): data the drawing carries that is not drawn.
struct XRecord {
  std::string Name;
  std::vector<XValue> Values;
};

struct Drawing {
  std::vector<LineType> LineTypes;  // besides BYLAYER, BYBLOCK and CONTINUOUS
  std::vector<Layer> Layers;        // besides "0"
  std::vector<TextStyle> Styles;    // besides STANDARD
  std::vector<Block> Blocks;
  std::vector<Entity> Model;
  std::vector<Entity> Paper;
  // Extension records, in a dictionary of this name under the named object dictionary.
  std::string RecordsName;
  std::vector<XRecord> Records;
  double LTScale = 1;
  Vec2 PaperSize{420, 297};
  // The extents the header carries; the writers do not compute them.
  Vec3 ExtMin, ExtMax;
};

// UTF-8 to code page 1251 (Latin-1 and Cyrillic; other characters become '?').
std::string ToCp1251(const std::string& Utf8);

}  // namespace dwgw

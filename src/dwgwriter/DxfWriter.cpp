// The DXF writer's sections, header to objects, each record with its handle and owner; the entities are
// made first so that the header's handle seed covers every handle given out.
#include "dwgwriter/DxfWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

namespace {

using namespace dwgw;

// Converts the model's radians to the degrees that DXF angle groups carry; pi/2 gives 90.
double Degrees(double Radians) {
  return Radians * 180.0 / std::numbers::pi;
}

// Builds one DXF text file from a drawing. Run allocates the fixed object and block record
// handles, then writes each section into the buffer F, moving it out before the next. It joins the
// sections behind the header, which it writes last.
class TDxf {
 public:
  // Only a reference to the drawing is kept, so the drawing must outlive the writer.
  explicit TDxf(const Drawing& D) : D(D) {}
  std::string Run();

 private:
  const Drawing& D;
  // Output buffer that every emit helper appends to; Run empties it between sections.
  std::string F;
  // Next free handle. It starts at 1 so that 0 can mean no owner or no handle, as the table
  // headers and a missing first viewport use it.
  std::uint32_t FNext = 1;
  // Hands out handles strictly in call order, so the order of Alloc calls fixes every handle in
  // the file.
  std::uint32_t Alloc() { return FNext++; }
  // Filled by Run before any section is written, because Tables and Blocks both look block records
  // up here by name.
  std::map<std::string, std::uint32_t> FRecords;  // block records by name
  // Handles of the fixed objects. Layers point at hNormal and block records at the layouts across
  // sections, so Run allocates these before anything is written. hFirstViewport stays 0 when paper
  // space has no viewport.
  std::uint32_t hModel = 0, hPaper = 0, hLayoutModel = 0, hLayoutPaper = 0, hNamed = 0, hGroups = 0,
                hLayouts = 0, hMLines = 0, hMLineStd = 0, hPlotSettings = 0, hPlotStyles = 0, hNormal = 0,
                hFirstViewport = 0;

  // One group: the code on its own line, then the value on the next.
  void Pair(int Code, std::string_view Value) {
    F += std::to_string(Code);
    F += '\n';
    F += Value;
    F += '\n';
  }
  void Int(int Code, long long Value) { Pair(Code, std::to_string(Value)); }
  // to_chars gives the shortest round-trip form, which drops the point of whole numbers. ".0" is
  // added so that 2 comes out as "2.0", while "0.5" or "1e-10" are left as they are.
  void Real(int Code, double Value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value);
    std::string s(buf, end);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    Pair(Code, s);
  }
  // Handles go out as uppercase hexadecimal without leading zeros: 255 gives "FF" and 0 gives "0".
  void Hex(int Code, std::uint32_t Value) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, 16);
    std::string s(buf, end);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Pair(Code, s);
  }
  // Y and Z go at Code+10 and Code+20, so Point(10, ...) writes groups 10, 20 and 30.
  void Point(int Code, const Vec3& P) {
    Real(Code, P.X);
    Real(Code + 10, P.Y);
    Real(Code + 20, P.Z);
  }
  void Point2(int Code, double X, double Y) {
    Real(Code, X);
    Real(Code + 10, Y);
  }

  // Table headers have no owner (330 is 0); Count is the number of records written before the
  // matching ENDTAB.
  void Table(const char* Name, std::uint32_t Handle, int Count) {
    Pair(0, "TABLE");
    Pair(2, Name);
    Hex(5, Handle);
    Hex(330, 0);
    Pair(100, "AcDbSymbolTable");
    Int(70, Count);
  }
  void Record(const char* Type, std::uint32_t Handle, std::uint32_t Owner, const char* Subclass) {
    Pair(0, Type);
    // Dimension style records carry their handle under group 105 instead of 5.
    Hex(std::string_view(Type) == "DIMSTYLE" ? 105 : 5, Handle);
    Hex(330, Owner);
    Pair(100, "AcDbSymbolTableRecord");
    Pair(100, Subclass);
  }
  // Header shared by every entity. Groups holding their default value are left out: an empty line
  // type, color 256 and line weight -1. The paper space flag 67 is written only for paper space
  // entities.
  void Common(const char* Type, std::uint32_t Handle, std::uint32_t Owner, const Props& P, bool Paper) {
    Pair(0, Type);
    Hex(5, Handle);
    Hex(330, Owner);
    Pair(100, "AcDbEntity");
    if (Paper) Int(67, 1);
    Pair(8, P.Layer);
    if (!P.LineType.empty()) Pair(6, P.LineType);
    if (P.Color != 256) Int(62, P.Color);
    if (P.LineWeight != -1) Int(370, P.LineWeight);
  }
  // Body shared by TEXT, ATTDEF and ATTRIB. Only TEXT passes Subclass and gets the second AcDbText
  // marker with vertical alignment 73; the attribute kinds write it as 74 after their own
  // subclass. The alignment point 11 is written whenever either alignment is not zero.
  void TextBody(const Text& T, bool Subclass) {
    Pair(100, "AcDbText");
    Point(10, Vec3{T.At.X, T.At.Y, 0});
    Real(40, T.Height);
    Pair(1, T.Value);
    if (T.Rotation != 0) Real(50, Degrees(T.Rotation));
    if (T.WidthFactor != 1) Real(41, T.WidthFactor);
    Pair(7, T.Style);
    if (T.HAlign != 0) Int(72, T.HAlign);
    if (T.HAlign != 0 || T.VAlign != 0) Point(11, Vec3{T.AlignAt.X, T.AlignAt.Y, 0});
    if (Subclass) {
      Pair(100, "AcDbText");
      if (T.VAlign != 0) Int(73, T.VAlign);
    }
  }
  void Entity(const dwgw::Entity& E, std::uint32_t Owner, bool Paper);
  void Tables();
  void Blocks();
  void Objects();
};

// Writes one entity of any kind. Each kind allocates its own handle first and then those of any
// sub-entities in output order, so handles rise through the file. Angles of arcs, text, inserts,
// dimensions and hatches are converted to degrees.
void TDxf::Entity(const dwgw::Entity& E, std::uint32_t Owner, bool Paper) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Line>) {
          Common("LINE", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbLine");
          Point(10, e.A);
          Point(11, e.B);
        } else if constexpr (std::is_same_v<T, Circle>) {
          Common("CIRCLE", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbCircle");
          Point(10, e.Center);
          Real(40, e.Radius);
        } else if constexpr (std::is_same_v<T, Arc>) {
          Common("ARC", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbCircle");
          Point(10, e.Center);
          Real(40, e.Radius);
          Pair(100, "AcDbArc");
          Real(50, Degrees(e.Start));
          Real(51, Degrees(e.End));
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          Common("ELLIPSE", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbEllipse");
          Point(10, e.Center);
          Point(11, e.MajorAxis);
          Point(210, Vec3{0, 0, 1});
          Real(40, e.Ratio);
          // The ellipse's start and end parameters are written as given, without the degree
          // conversion that arcs get.
          Real(41, e.Start);
          Real(42, e.End);
        } else if constexpr (std::is_same_v<T, dwgw::Point>) {
          Common("POINT", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbPoint");
          Point(10, e.At);
        } else if constexpr (std::is_same_v<T, Solid>) {
          // SOLID and TRACE share the AcDbTrace subclass and take only the X and Y of each corner,
          // with Z set to 0.
          Common(e.Trace ? "TRACE" : "SOLID", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbTrace");
          for (int i = 0; i < 4; ++i) Point(10 + i, Vec3{e.Corner[i].X, e.Corner[i].Y, 0});
        } else if constexpr (std::is_same_v<T, Face>) {
          Common("3DFACE", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbFace");
          for (int i = 0; i < 4; ++i) Point(10 + i, e.Corner[i]);
          // The invisible edge flags are written only when at least one edge is hidden.
          if (e.InvisibleEdges) Int(70, e.InvisibleEdges);
        } else if constexpr (std::is_same_v<T, Text>) {
          Common("TEXT", Alloc(), Owner, e.P, Paper);
          TextBody(e, true);
        } else if constexpr (std::is_same_v<T, Attdef>) {
          Common("ATTDEF", Alloc(), Owner, e.T.P, Paper);
          TextBody(e.T, false);
          Pair(100, "AcDbAttributeDefinition");
          Pair(3, e.Prompt);
          Pair(2, e.Tag);
          Int(70, e.Flags);
          if (e.T.VAlign != 0) Int(74, e.T.VAlign);
        } else if constexpr (std::is_same_v<T, MText>) {
          Common("MTEXT", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbMText");
          Point(10, e.At);
          Real(40, e.Height);
          Real(41, e.Width);
          Int(71, e.Attachment);
          Int(72, 1);
          // Text longer than 250 characters is split: full 250-character chunks go under group 3
          // and the remainder under 1. 600 characters give two 3 groups and a 1 of 100; exactly
          // 250 give a single 1.
          std::string_view rest = e.Value;
          while (rest.size() > 250) {
            Pair(3, rest.substr(0, 250));
            rest.remove_prefix(250);
          }
          Pair(1, rest);
          Pair(7, e.Style);
          // The rotation goes out as a direction vector, so 0 gives (1, 0, 0) and pi/2 gives about
          // (0, 1, 0).
          Point(11, Vec3{std::cos(e.Rotation), std::sin(e.Rotation), 0});
        } else if constexpr (std::is_same_v<T, LwPolyline>) {
          Common("LWPOLYLINE", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbPolyline");
          Int(90, static_cast<long long>(e.Points.size()));
          Int(70, e.Closed ? 1 : 0);
          if (e.Width != 0) Real(43, e.Width);
          if (e.Elevation != 0) Real(38, e.Elevation);
          // Decided once for the whole polyline, so either every vertex carries widths or none
          // does.
          const bool widths = std::any_of(e.Points.begin(), e.Points.end(), [](const LwVertex& v) {
            return v.StartWidth != 0 || v.EndWidth != 0;
          });
          for (const LwVertex& v : e.Points) {
            Point2(10, v.X, v.Y);
            // Every vertex carries its widths once one does, zeros included, as the DWG keeps them.
            if (widths) {
              Real(40, v.StartWidth);
              Real(41, v.EndWidth);
            }
            if (v.Bulge != 0) Real(42, v.Bulge);
          }
        } else if constexpr (std::is_same_v<T, Polyline>) {
          // The polyline's handle is kept because its VERTEX and SEQEND entities are owned by it,
          // not by the block.
          const std::uint32_t h = Alloc();
          Common("POLYLINE", h, Owner, e.P, Paper);
          Pair(100, e.Is3D ? "AcDb3dPolyline" : "AcDb2dPolyline");
          Int(66, 1);
          // A 2D polyline keeps its elevation in the Z of group 10, taken from the first point; 3D
          // and empty polylines write 0.
          Point(10, Vec3{0, 0, e.Is3D || e.Points.empty() ? 0 : e.Points.front().Z});
          // Bit 1 marks a closed polyline, bit 8 a 3D one.
          Int(70, (e.Closed ? 1 : 0) | (e.Is3D ? 8 : 0));
          for (std::size_t i = 0; i < e.Points.size(); ++i) {
            Common("VERTEX", Alloc(), h, e.P, Paper);
            Pair(100, "AcDbVertex");
            Pair(100, e.Is3D ? "AcDb3dPolylineVertex" : "AcDb2dVertex");
            Point(10, e.Points[i]);
            // Bulges may be shorter than Points. Vertices past its end, and all 3D vertices, get
            // no bulge.
            if (!e.Is3D && i < e.Bulges.size() && e.Bulges[i] != 0) Real(42, e.Bulges[i]);
            Int(70, e.Is3D ? 32 : 0);
          }
          Common("SEQEND", Alloc(), h, e.P, Paper);
        } else if constexpr (std::is_same_v<T, Mesh>) {
          // Same sequence shape as a polyline: the mesh header owns each vertex and the closing
          // SEQEND. Groups 71 and 72 carry M and N, and Points is written in its stored order.
          const std::uint32_t h = Alloc();
          Common("POLYLINE", h, Owner, e.P, Paper);
          Pair(100, "AcDbPolygonMesh");
          Int(66, 1);
          Point(10, Vec3{});
          Int(70, 16);
          Int(71, e.M);
          Int(72, e.N);
          for (const Vec3& v : e.Points) {
            Common("VERTEX", Alloc(), h, e.P, Paper);
            Pair(100, "AcDbVertex");
            Pair(100, "AcDbPolygonMeshVertex");
            Point(10, v);
            Int(70, 64);
          }
          Common("SEQEND", Alloc(), h, e.P, Paper);
        } else if constexpr (std::is_same_v<T, Spline>) {
          Common("SPLINE", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbSpline");
          Point(210, Vec3{0, 0, 1});
          // A closed spline adds bit 1 to the fixed 8.
          Int(70, 8 | (e.Closed ? 1 : 0));
          Int(71, e.Degree);
          // Knot and control point counts come before the lists; no fit points are written, so 74
          // is 0.
          Int(72, static_cast<long long>(e.Knots.size()));
          Int(73, static_cast<long long>(e.Control.size()));
          Int(74, 0);
          Real(42, 1e-10);
          Real(43, 1e-10);
          for (double k : e.Knots) Real(40, k);
          for (const Vec3& c : e.Control) Point(10, c);
        } else if constexpr (std::is_same_v<T, Hatch>) {
          Common("HATCH", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbHatch");
          Point(10, Vec3{});
          Point(210, Vec3{0, 0, 1});
          Pair(2, e.Pattern);
          Int(70, e.SolidFill ? 1 : 0);
          Int(71, 0);
          Int(91, static_cast<long long>(e.Paths.size()));
          // Each path is a polyline boundary (bit 2), and outer paths add 1 and 16. It has no
          // bulges (72 is 0), is always closed (73 is 1) and has no source boundary objects (97 is
          // 0).
          for (const HatchPath& p : e.Paths) {
            Int(92, 2 | (p.Outer ? 1 | 16 : 0));
            Int(72, 0);
            Int(73, 1);
            Int(93, static_cast<long long>(p.Points.size()));
            for (const Vec2& v : p.Points) Point2(10, v.X, v.Y);
            Int(97, 0);
          }
          Int(75, 0);
          Int(76, 1);
          // Pattern angle, scale and definition lines are written only for pattern fills; a solid
          // fill goes straight to the seed count.
          if (!e.SolidFill) {
            Real(52, Degrees(e.PatternAngle));
            Real(41, e.PatternScale);
            Int(77, 0);
            Int(78, static_cast<long long>(e.Lines.size()));
            for (const HatchLine& l : e.Lines) {
              Real(53, Degrees(l.Angle));
              Point2(43, l.Base.X, l.Base.Y);
              Real(45, l.Offset.X);
              Real(46, l.Offset.Y);
              Int(79, static_cast<long long>(l.Dashes.size()));
              for (double d : l.Dashes) Real(49, d);
            }
          }
          Int(98, 0);
        } else if constexpr (std::is_same_v<T, Insert>) {
          // Kept because the insert's attributes and their SEQEND are owned by it.
          const std::uint32_t h = Alloc();
          Common("INSERT", h, Owner, e.P, Paper);
          Pair(100, "AcDbBlockReference");
          // Group 66 announces the attribute sequence, so it appears only when attributes follow,
          // matching the SEQEND below.
          if (!e.Attribs.empty()) Int(66, 1);
          Pair(2, e.Block);
          Point(10, e.At);
          if (e.Scale.X != 1) Real(41, e.Scale.X);
          if (e.Scale.Y != 1) Real(42, e.Scale.Y);
          if (e.Scale.Z != 1) Real(43, e.Scale.Z);
          if (e.Rotation != 0) Real(50, Degrees(e.Rotation));
          // The array fields are written only for a real array; a 1 by 1 insert omits them.
          if (e.Columns > 1 || e.Rows > 1) {
            Int(70, e.Columns);
            Int(71, e.Rows);
            Real(44, e.ColumnSpacing);
            Real(45, e.RowSpacing);
          }
          for (const Attrib& a : e.Attribs) {
            Common("ATTRIB", Alloc(), h, a.T.P, Paper);
            TextBody(a.T, false);
            Pair(100, "AcDbAttribute");
            Pair(2, a.Tag);
            Int(70, a.Flags);
            if (a.T.VAlign != 0) Int(74, a.T.VAlign);
          }
          if (!e.Attribs.empty()) Common("SEQEND", Alloc(), h, e.P, Paper);
        } else if constexpr (std::is_same_v<T, Dimension>) {
          // Every dimension is written as a rotated dimension in the STANDARD style, and its
          // geometry comes from the named block.
          Common("DIMENSION", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbDimension");
          Pair(2, e.Block);
          Point(10, e.DefPoint);
          Point(11, Vec3{e.TextMid.X, e.TextMid.Y, 0});
          Int(70, 32);
          if (!e.UserText.empty()) Pair(1, e.UserText);
          Pair(3, "STANDARD");
          Int(71, 5);
          Real(42, e.Measurement);
          Pair(100, "AcDbAlignedDimension");
          Point(13, e.Ext1);
          Point(14, e.Ext2);
          Real(50, Degrees(e.Rotation));
          Pair(100, "AcDbRotatedDimension");
        } else if constexpr (std::is_same_v<T, Viewport>) {
          // Only the center, size, id, view center and view height come from the model; the rest
          // are fixed values.
          Common("VIEWPORT", Alloc(), Owner, e.P, Paper);
          Pair(100, "AcDbViewport");
          Point(10, e.Center);
          Real(40, e.Width);
          Real(41, e.Height);
          Int(68, 1);
          Int(69, e.Id);
          Point2(12, 0, 0);
          Point2(13, 0, 0);
          Point2(14, 10, 10);
          Point2(15, 10, 10);
          Point(16, Vec3{0, 0, 1});
          Point(17, Vec3{e.ViewCenter.X, e.ViewCenter.Y, 0});
          Real(42, 50);
          Real(43, 0);
          Real(44, 0);
          Real(45, e.ViewHeight);
          Real(50, 0);
          Real(51, 0);
          Int(72, 100);
          Int(90, 0x8060);
          Pair(1, "");
          Int(281, 0);
          Int(71, 1);
          Int(74, 1);
          Point(110, Vec3{});
          Point(111, Vec3{1, 0, 0});
          Point(112, Vec3{0, 1, 0});
          Int(79, 0);
          Real(146, 0);
        }
      },
      E);
}

// Writes each table with its records, allocating the table handle before its records so every
// record knows its owner. It needs hNormal, the layout handles and FRecords from Run, which the
// layer and block record tables reference.
void TDxf::Tables() {
  Pair(0, "SECTION");
  Pair(2, "TABLES");
  // The *ACTIVE viewport, showing the extents.
  {
    const std::uint32_t t = Alloc();
    Table("VPORT", t, 1);
    Record("VPORT", Alloc(), t, "AcDbViewportTableRecord");
    Pair(2, "*ACTIVE");
    Int(70, 0);
    Point2(10, 0, 0);
    Point2(11, 1, 1);
    Point2(12, (D.ExtMin.X + D.ExtMax.X) / 2, (D.ExtMin.Y + D.ExtMax.Y) / 2);
    Point2(13, 0, 0);
    Point2(14, 10, 10);
    Point2(15, 10, 10);
    Point(16, Vec3{0, 0, 1});
    Point(17, Vec3{});
    const double w = std::max(D.ExtMax.X - D.ExtMin.X, 1.0), h = std::max(D.ExtMax.Y - D.ExtMin.Y, 1.0);
    // The view height covers the extents at the fixed 1.5 aspect with a 5% margin. Extents of 300
    // by 100 give max(100, 200) * 1.05 = 210. An empty drawing, clamped to 1 by 1, gives 1.05.
    const double height = std::max(h, w / 1.5) * 1.05;
    Real(40, height);
    Real(41, 1.5);
    Real(42, 50);
    Real(43, 0);
    Real(44, 0);
    Real(50, 0);
    Real(51, 0);
    Int(71, 0);
    Int(72, 100);
    Int(73, 1);
    Int(74, 3);
    Int(75, 0);
    Int(76, 0);
    Int(77, 0);
    Int(78, 0);
    Pair(0, "ENDTAB");
  }
  {
    const std::uint32_t t = Alloc();
    // The three built-in types come first and the drawing's own follow, so the table count
    // includes them.
    std::vector<LineType> all{LineType{"ByBlock", "", {}}, LineType{"ByLayer", "", {}},
                              LineType{"CONTINUOUS", "Solid line", {}}};
    all.insert(all.end(), D.LineTypes.begin(), D.LineTypes.end());
    Table("LTYPE", t, static_cast<int>(all.size()));
    for (const LineType& lt : all) {
      Record("LTYPE", Alloc(), t, "AcDbLinetypeTableRecord");
      Pair(2, lt.Name);
      Int(70, 0);
      Pair(3, lt.Description);
      Int(72, 65);
      Int(73, static_cast<long long>(lt.Dashes.size()));
      double length = 0;
      // The pattern length is the sum of the absolute dash lengths, since gaps are negative: {0.5,
      // -0.25} gives 0.75.
      for (double d : lt.Dashes) length += std::fabs(d);
      Real(40, length);
      for (double d : lt.Dashes) {
        Real(49, d);
        Int(74, 0);
      }
    }
    Pair(0, "ENDTAB");
  }
  {
    const std::uint32_t t = Alloc();
    // Layer "0" is written first, ahead of the drawing's layers.
    std::vector<Layer> all{Layer{"0", 7, "CONTINUOUS"}};
    all.insert(all.end(), D.Layers.begin(), D.Layers.end());
    Table("LAYER", t, static_cast<int>(all.size()));
    for (const Layer& l : all) {
      Record("LAYER", Alloc(), t, "AcDbLayerTableRecord");
      Pair(2, l.Name);
      // Frozen is bit 1, locked is bit 4.
      Int(70, (l.Frozen ? 1 : 0) | (l.Locked ? 4 : 0));
      // An off layer is written with a negative color and an on one with a positive color,
      // whatever sign Color holds.
      Int(62, l.Off ? -std::abs(l.Color) : std::abs(l.Color));
      Pair(6, l.LineType);
      Int(370, l.LineWeight);
      // Every layer points at the Normal placeholder written in OBJECTS.
      Hex(390, hNormal);
    }
    Pair(0, "ENDTAB");
  }
  {
    const std::uint32_t t = Alloc();
    // STANDARD is written first, before the drawing's own styles.
    std::vector<TextStyle> all{TextStyle{"STANDARD", "txt", 1}};
    all.insert(all.end(), D.Styles.begin(), D.Styles.end());
    Table("STYLE", t, static_cast<int>(all.size()));
    for (const TextStyle& s : all) {
      Record("STYLE", Alloc(), t, "AcDbTextStyleTableRecord");
      Pair(2, s.Name);
      Int(70, 0);
      Real(40, 0);
      Real(41, s.WidthFactor);
      Real(50, 0);
      Int(71, 0);
      Real(42, 2.5);
      Pair(3, s.Font);
      Pair(4, "");
    }
    Pair(0, "ENDTAB");
  }
  // The VIEW and UCS tables are written empty but still take a handle each.
  Table("VIEW", Alloc(), 0);
  Pair(0, "ENDTAB");
  Table("UCS", Alloc(), 0);
  Pair(0, "ENDTAB");
  {
    const std::uint32_t t = Alloc();
    Table("APPID", t, 1);
    Record("APPID", Alloc(), t, "AcDbRegAppTableRecord");
    Pair(2, "ACAD");
    Int(70, 0);
    Pair(0, "ENDTAB");
  }
  {
    const std::uint32_t t = Alloc();
    Table("DIMSTYLE", t, 1);
    Pair(100, "AcDbDimStyleTable");
    Int(71, 0);
    Record("DIMSTYLE", Alloc(), t, "AcDbDimStyleTableRecord");
    Pair(2, "STANDARD");
    Int(70, 0);
    Pair(0, "ENDTAB");
  }
  {
    const std::uint32_t t = Alloc();
    // The table holds the two spaces plus one record per block. Record handles come from FRecords,
    // not Alloc, so they match the owners that Blocks and the entities use.
    Table("BLOCK_RECORD", t, static_cast<int>(2 + D.Blocks.size()));
    auto record = [&](const std::string& Name, std::uint32_t Layout) {
      Record("BLOCK_RECORD", FRecords[Name], t, "AcDbBlockTableRecord");
      Pair(2, Name);
      // Only the two space records link to a layout; block records write 0.
      Hex(340, Layout);
    };
    record("*Model_Space", hLayoutModel);
    record("*Paper_Space", hLayoutPaper);
    for (const Block& b : D.Blocks) record(b.Name, 0);
    Pair(0, "ENDTAB");
  }
  Pair(0, "ENDSEC");
}

// Writes each block record's BLOCK, its entities and its ENDBLK, all owned by the record's handle.
// The two spaces come first with no entities, since their content goes in ENTITIES.
void TDxf::Blocks() {
  Pair(0, "SECTION");
  Pair(2, "BLOCKS");
  auto block = [&](const std::string& Name, const Vec3& Base, bool Anonymous, bool Paper,
                   const std::vector<dwgw::Entity>* Entities) {
    const std::uint32_t record = FRecords[Name];
    Props p;
    // BLOCK and ENDBLK use a default Props; only the paper space pair carries the 67 flag.
    Common("BLOCK", Alloc(), record, p, Paper);
    Pair(100, "AcDbBlockBegin");
    Pair(2, Name);
    Int(70, Anonymous ? 1 : 0);
    Point(10, Base);
    Pair(3, Name);
    Pair(1, "");
    if (Entities)
      for (const dwgw::Entity& e : *Entities) Entity(e, record, false);
    Common("ENDBLK", Alloc(), record, p, Paper);
    Pair(100, "AcDbBlockEnd");
  };
  block("*Model_Space", Vec3{}, false, false, nullptr);
  block("*Paper_Space", Vec3{}, false, true, nullptr);
  for (const Block& b : D.Blocks) block(b.Name, b.Base, b.Anonymous, false, &b.Entities);
  Pair(0, "ENDSEC");
}

// Writes the named object dictionary and everything under it. The standard dictionaries' handles
// come from Run; only the records dictionary and its xrecords are allocated here, after the
// entities and tables.
void TDxf::Objects() {
  Pair(0, "SECTION");
  Pair(2, "OBJECTS");
  // Writes a dictionary header and its name and handle pairs. Callers can add groups after it, as
  // the plot style dictionary does.
  auto dictionary = [&](std::uint32_t Handle, std::uint32_t Owner,
                        const std::vector<std::pair<std::string, std::uint32_t>>& Items,
                        const char* Type = "DICTIONARY") {
    Pair(0, Type);
    Hex(5, Handle);
    Hex(330, Owner);
    Pair(100, "AcDbDictionary");
    Int(281, 1);
    for (const auto& item : Items) {
      Pair(3, item.first);
      Hex(350, item.second);
    }
  };
  std::vector<std::pair<std::string, std::uint32_t>> named{{"ACAD_GROUP", hGroups},
                                                           {"ACAD_LAYOUT", hLayouts},
                                                           {"ACAD_MLINESTYLE", hMLines},
                                                           {"ACAD_PLOTSETTINGS", hPlotSettings},
                                                           {"ACAD_PLOTSTYLENAME", hPlotStyles}};
  // The records dictionary exists only when RecordsName is non-empty; otherwise its handle stays
  // 0, which the checks below test.
  const std::uint32_t hRecords = D.RecordsName.empty() ? 0 : Alloc();
  if (hRecords) named.emplace_back(D.RecordsName, hRecords);
  dictionary(hNamed, 0, named);
  if (hRecords) {
    std::vector<std::pair<std::string, std::uint32_t>> items;
    // Xrecord handles are allocated while the entries are listed, because the dictionary is
    // written before the xrecords. first lets the loop below repeat the same handles in the same
    // order.
    const std::uint32_t first = FNext;
    for (const XRecord& r : D.Records) items.emplace_back(r.Name, Alloc());
    dictionary(hRecords, hNamed, items);
    std::uint32_t h = first;
    for (const XRecord& r : D.Records) {
      Pair(0, "XRECORD");
      Hex(5, h++);
      Hex(330, hRecords);
      Pair(100, "AcDbXrecord");
      Int(280, 1);
      // Each value is written by the kind it holds: text, a real, or else a 32-bit integer.
      for (const XValue& v : r.Values) {
        if (const auto* text = std::get_if<std::string>(&v.Value))
          Pair(v.Code, *text);
        else if (const auto* real = std::get_if<double>(&v.Value))
          Real(v.Code, *real);
        else
          Int(v.Code, std::get<std::int32_t>(v.Value));
      }
    }
  }
  dictionary(hGroups, hNamed, {});
  dictionary(hLayouts, hNamed, {{"Layout1", hLayoutPaper}, {"Model", hLayoutModel}});
  dictionary(hMLines, hNamed, {{"STANDARD", hMLineStd}});
  dictionary(hPlotSettings, hNamed, {});
  // The subclass and 340 default link to Normal are appended after this dictionary's entries.
  dictionary(hPlotStyles, hNamed, {{"Normal", hNormal}}, "ACDBDICTIONARYWDFLT");
  Pair(100, "AcDbDictionaryWithDefault");
  Hex(340, hNormal);
  Pair(0, "ACDBPLACEHOLDER");
  Hex(5, hNormal);
  Hex(330, hPlotStyles);
  Pair(0, "MLINESTYLE");
  Hex(5, hMLineStd);
  Hex(330, hMLines);
  Pair(100, "AcDbMlineStyle");
  Pair(2, "STANDARD");
  Int(70, 0);
  Pair(3, "");
  Int(62, 256);
  Real(51, 90);
  Real(52, 90);
  Int(71, 2);
  // Two elements, at offsets +0.5 and -0.5.
  for (double offset : {0.5, -0.5}) {
    Real(49, offset);
    Int(62, 256);
    Pair(6, "BYLAYER");
  }
  // Writes the model layout first, then Layout1; the two differ in flags, limits and extents.
  for (int i = 0; i < 2; ++i) {
    const bool paper = i == 1;
    Pair(0, "LAYOUT");
    Hex(5, paper ? hLayoutPaper : hLayoutModel);
    Hex(330, hLayouts);
    Pair(100, "AcDbPlotSettings");
    Pair(1, "");
    Pair(2, "none_device");
    Pair(4, "ISO_A3_(420.00_x_297.00_MM)");
    Pair(6, "");
    for (int c = 40; c <= 43; ++c) Real(c, 0);
    Real(44, D.PaperSize.X);
    Real(45, D.PaperSize.Y);
    for (int c : {46, 47, 48, 49, 140, 141}) Real(c, 0);
    Real(142, 1);
    Real(143, 1);
    Int(70, paper ? 0x2A0 : 0x5B0);
    Int(72, 1);
    Int(73, 0);
    Int(74, paper ? 5 : 0);
    Pair(7, "");
    Int(75, 0);
    Real(147, 1);
    Real(148, 0);
    Real(149, 0);
    Pair(100, "AcDbLayout");
    Pair(1, paper ? "Layout1" : "Model");
    Int(70, paper ? 0 : 1);
    Int(71, paper ? 1 : 0);
    Point2(10, 0, 0);
    // The model layout uses fixed 420 by 297 limits, while paper space uses the drawing's
    // PaperSize.
    Point2(11, paper ? D.PaperSize.X : 420, paper ? D.PaperSize.Y : 297);
    Point(12, Vec3{});
    // The model layout takes the drawing's extents; the paper layout's span the paper size from
    // the origin.
    Point(14, paper ? Vec3{} : D.ExtMin);
    Point(15, paper ? Vec3{D.PaperSize.X, D.PaperSize.Y, 0} : D.ExtMax);
    Real(146, 0);
    Point(13, Vec3{});
    Point(16, Vec3{1, 0, 0});
    Point(17, Vec3{0, 1, 0});
    Int(76, 0);
    // This second 330 names the block record the layout belongs to.
    Hex(330, paper ? hPaper : hModel);
    // The paper layout names the first viewport only when paper space has one.
    if (paper && hFirstViewport) Hex(331, hFirstViewport);
  }
  Pair(0, "ENDSEC");
}

// Handles go out in this order: fixed objects, block records, model then paper entities, then
// table records, block markers and xrecords. Entities are written first but placed after the
// blocks. The header is written last but goes first, so $HANDSEED can be the final FNext.
std::string TDxf::Run() {
  hNamed = Alloc();
  hGroups = Alloc();
  hLayouts = Alloc();
  hMLines = Alloc();
  hMLineStd = Alloc();
  hPlotSettings = Alloc();
  hPlotStyles = Alloc();
  hNormal = Alloc();
  hLayoutModel = Alloc();
  hLayoutPaper = Alloc();
  hModel = FRecords["*Model_Space"] = Alloc();
  hPaper = FRecords["*Paper_Space"] = Alloc();
  for (const Block& b : D.Blocks) FRecords[b.Name] = Alloc();

  std::string body;
  // The entities first, so that the header's handle seed covers every handle given out.
  {
    F.clear();
    Pair(0, "SECTION");
    Pair(2, "ENTITIES");
    for (const dwgw::Entity& e : D.Model) Entity(e, hModel, false);
    std::uint32_t first = FNext;
    for (const dwgw::Entity& e : D.Paper) {
      // FNext is the handle this viewport will take, because Entity allocates the entity's own
      // handle before anything else.
      if (std::holds_alternative<Viewport>(e) && !hFirstViewport) hFirstViewport = FNext;
      Entity(e, hPaper, true);
    }
    (void)first;
    Pair(0, "ENDSEC");
    std::string entities = std::move(F);
    F.clear();
    Tables();
    std::string tables = std::move(F);
    F.clear();
    Blocks();
    std::string blocks = std::move(F);
    F.clear();
    Objects();
    std::string objects = std::move(F);
    // The sections are put back into file order.
    body = tables + blocks + entities + objects;
  }

  F.clear();
  Pair(999, "Norvel");
  Pair(0, "SECTION");
  Pair(2, "HEADER");
  Pair(9, "$ACADVER");
  Pair(1, "AC1015");
  Pair(9, "$ACADMAINTVER");
  Int(70, 6);
  Pair(9, "$DWGCODEPAGE");
  Pair(3, "ANSI_1251");
  Pair(9, "$INSBASE");
  Point(10, Vec3{});
  Pair(9, "$EXTMIN");
  Point(10, D.ExtMin);
  Pair(9, "$EXTMAX");
  Point(10, D.ExtMax);
  Pair(9, "$LIMMIN");
  Point2(10, D.ExtMin.X, D.ExtMin.Y);
  Pair(9, "$LIMMAX");
  Point2(10, D.ExtMax.X, D.ExtMax.Y);
  Pair(9, "$LTSCALE");
  Real(40, D.LTScale);
  Pair(9, "$INSUNITS");
  Int(70, 4);
  Pair(9, "$MEASUREMENT");
  Int(70, 1);
  Pair(9, "$HANDSEED");
  // Every handle has been given out by now, so the seed is one past the last.
  Hex(5, FNext);
  Pair(0, "ENDSEC");
  Pair(0, "SECTION");
  Pair(2, "CLASSES");
  // Declares the three object types written in OBJECTS that need a class entry.
  for (const auto& [dxf, cpp] :
       {std::pair{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"},
        std::pair{"ACDBPLACEHOLDER", "AcDbPlaceHolder"}, std::pair{"LAYOUT", "AcDbLayout"}}) {
    Pair(0, "CLASS");
    Pair(1, dxf);
    Pair(2, cpp);
    Pair(3, "ObjectDBX Classes");
    Int(90, 0);
    Int(280, 0);
    Int(281, 0);
  }
  Pair(0, "ENDSEC");
  F += body;
  Pair(0, "EOF");
  return std::move(F);
}

}  // namespace

// Each call makes a fresh writer, so every file's handles start at 1.
std::string WriteDxf(const dwgw::Drawing& D) {
  return TDxf(D).Run();
}

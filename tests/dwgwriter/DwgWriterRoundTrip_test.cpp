// Small drawings through the writers and back through our readers: each entity kind, the layer
// table and the texts in code page 1251 come back as they were written, from the DWG and from its
// DXF twin alike.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "DwgCheck.h"
#include "database/DXFConv.h"
#include "database/Insert.h"
#include "dwgwriter/DwgWriter.h"
#include "dwgwriter/DxfWriter.h"
#include "entities/Circles.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/MText.h"
#include "entities/Polylines.h"
#include "entities/Spline.h"
#include "entities/Text.h"
#include "platform/Stream.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"

namespace {

using namespace dwgw;
constexpr double Pi = std::numbers::pi;

// Registers the formats, then builds the image class matching the format. The bytes go into a
// memory stream that is rewound before loading, so the reader starts at the first byte and not
// after the copied data.
std::unique_ptr<TvdDXFImage> Load(const std::string& Bytes, bool Dwg) {
  RegisterDrawingFormats();
  std::unique_ptr<TvdDXFImage> image;
  if (Dwg)
    image = std::make_unique<TvdDWGImage>();
  else
    image = std::make_unique<TvdDXFImage>();
  TMemoryStream s;
  s.WriteBuffer(Bytes.data(), Bytes.size());
  s.SetPosition(0);
  image->LoadFromStream(s);
  return image;
}

// Each coordinate is allowed 1e-4 of slack. Z defaults to 0 so that flat entities can be checked
// by X and Y alone.
void ExpectPoint(const TPoint3F& P, double X, double Y, double Z = 0) {
  EXPECT_NEAR(P.X, X, 1e-4);
  EXPECT_NEAR(P.Y, Y, 1e-4);
  EXPECT_NEAR(P.Z, Z, 1e-4);
}

// A failed cast throws, carrying the class name that was actually read. The round-trip test
// catches this and records a failure, so a wrong class does not crash the run.
template <class T>
T& As(TvdDXFEntity* E) {
  T* t = EntityAs<T>(E);
  if (!t) throw std::runtime_error("entity of another class: " + E->GetName());
  return *t;
}

// Every case entity goes on the code page 1251 layer that OneEntity declares, and the test checks
// that the same name comes back from both readers.
Props OnLayer() {
  Props p;
  p.Layer = ToCp1251("Слой");
  return p;
}

// Written is the only model entity of its drawing. Check then runs against the single entity read
// back, once from the DWG and once from the DXF.
struct Case {
  const char* Name;
  Entity Written;
  std::function<void(TvdDXFEntity*)> Check;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // The fractions .5, .25 and .125 are exact in binary, so the written coordinates survive any
  // float step and the 1e-4 tolerance only covers reading.
  cases.push_back({"line with Z", Line{OnLayer(), {1.5, 2.25, 0.5}, {101.125, -3.5, 7}}, [](TvdDXFEntity* e) {
                     auto& l = As<TvdDXFLine>(e);
                     ExpectPoint(l.FPoint1, 1.5, 2.25, 0.5);
                     ExpectPoint(l.FPoint2, 101.125, -3.5, 7);
                   }});
  // Neighbouring coordinates whose bytes differ only low down take the short DD codes.
  cases.push_back({"line with close ends",
                   Line{OnLayer(), {1000.001, 2000.5, 0}, {1000.002, 2000.5000001, 0}}, [](TvdDXFEntity* e) {
                     auto& l = As<TvdDXFLine>(e);
                     ExpectPoint(l.FPoint1, 1000.001, 2000.5);
                     ExpectPoint(l.FPoint2, 1000.002, 2000.5000001);
                   }});
  cases.push_back({"circle", Circle{OnLayer(), {10, 20, 0}, 7.5},
                   [](TvdDXFEntity* e) { EXPECT_FLOAT_EQ(As<TvdDXFCircle>(e).FRadius, 7.5f); }});
  // The angles are written in radians and read back in degrees: pi / 6 becomes 30 and 2 pi / 3
  // becomes 120.
  cases.push_back({"arc", Arc{OnLayer(), {10, 20, 0}, 5, Pi / 6, 2 * Pi / 3}, [](TvdDXFEntity* e) {
                     auto& a = As<TvdDXFArc>(e);
                     EXPECT_FLOAT_EQ(a.FRadius, 5);
                     EXPECT_NEAR(a.FStartAngle, 30, 1e-4);
                     EXPECT_NEAR(a.FEndAngle, 120, 1e-4);
                   }});
  // The major axis (20, 10) comes back unchanged as FMajorAxis, and the ratio 0.4 comes back as
  // FRatio.
  cases.push_back({"ellipse", Ellipse{OnLayer(), {5, 6, 0}, {20, 10, 0}, 0.4}, [](TvdDXFEntity* e) {
                     auto& el = As<TvdDXFEllipse>(e);
                     ExpectPoint(el.FMajorAxis, 20, 10);
                     EXPECT_FLOAT_EQ(el.FRatio, 0.4f);
                   }});
  cases.push_back({"point", Point{OnLayer(), {3, 4, 5}},
                   [](TvdDXFEntity* e) { ExpectPoint(As<TvdDXFPoint>(e).FPoint1, 3, 4, 5); }});
  // The four corners must come back in the written order; a reader that swapped the third and
  // fourth would fail on FPoint3 and FPoint4.
  cases.push_back({"solid", Solid{OnLayer(), {{0, 0}, {4, 0}, {0, 3}, {4, 3}}}, [](TvdDXFEntity* e) {
                     auto& s = As<TvdDXFSolid>(e);
                     ExpectPoint(s.FPoint1, 0, 0);
                     ExpectPoint(s.FPoint2, 4, 0);
                     ExpectPoint(s.FPoint3, 0, 3);
                     ExpectPoint(s.FPoint4, 4, 3);
                   }});
  {
    // Written with the extra true member as a trace, yet the check casts to TvdDXFSolid.
    Solid t{OnLayer(), {{0, 0}, {4, 0}, {0, 3}, {4, 3}}, true};
    // Both readers read a trace as a solid.
    cases.push_back({"trace", t, [](TvdDXFEntity* e) { ExpectPoint(As<TvdDXFSolid>(e).FPoint4, 4, 3); }});
  }
  {
    // A 2 by 3 grid holds six points stored row after row. Vertex 4 is row 1, column 1 (1 * 3 +
    // 1), which is (10, 10, 5). The check allows more than six vertices but asserts at least six
    // before indexing.
    Mesh m;
    m.P = OnLayer();
    m.M = 2;
    m.N = 3;
    m.Points = {{0, 0, 1}, {0, 10, 2}, {0, 20, 3}, {10, 0, 4}, {10, 10, 5}, {10, 20, 6}};
    cases.push_back({"polygon mesh", m, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFPolyline>(e);
                       EXPECT_EQ(x.FMeshM, 2);
                       EXPECT_EQ(x.FMeshN, 3);
                       ASSERT_GE(x.Count(), 6);
                       ExpectPoint(x.Vertex(4)->FPoint, 10, 10, 5);
                     }});
  }
  // The 5 passed as the last member comes back unchanged as FInvisibleEdges, with bits 1 and 4
  // set.
  cases.push_back({"3D face", Face{OnLayer(), {{0, 0, 1}, {10, 0, 1.5}, {10, 10, 2}, {0, 10, 2}}, 5},
                   [](TvdDXFEntity* e) {
                     auto& f = As<TvdDXF3dFace>(e);
                     ExpectPoint(f.FPoint1, 0, 0, 1);
                     ExpectPoint(f.FPoint2, 10, 0, 1.5);
                     ExpectPoint(f.FPoint3, 10, 10, 2);
                     ExpectPoint(f.FPoint4, 0, 10, 2);
                     EXPECT_EQ(f.FInvisibleEdges, 5);
                   }});
  {
    Text t;
    t.P = OnLayer();
    t.At = {10, 20};
    t.AlignAt = {10, 20};
    t.Height = 2.5;
    // Pi / 6 radians is read back as 30 degrees, as with the arc.
    t.Rotation = Pi / 6;
    t.WidthFactor = 0.8;
    // Cyrillic text in code page 1251 must come back byte for byte from both formats.
    t.Value = ToCp1251("ул. Мира, 12");
    t.HAlign = 1;
    t.VAlign = 2;
    cases.push_back({"rotated centred text", t, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFText>(e);
                       EXPECT_EQ(x.FText, ToCp1251("ул. Мира, 12"));
                       EXPECT_FLOAT_EQ(x.FHeight, 2.5f);
                       EXPECT_NEAR(x.FRotation, 30, 1e-4);
                       EXPECT_FLOAT_EQ(x.FWidthFactor, 0.8f);
                       EXPECT_EQ(x.FHJustify, 1);
                       EXPECT_EQ(x.FVJustify, 2);
                     }});
  }
  {
    MText m;
    m.P = OnLayer();
    m.At = {1, 2, 0};
    m.Height = 4;
    m.Width = 60;
    m.Attachment = 5;
    // The MText value carries inline codes, a height change and a paragraph break, and the check
    // expects the string back verbatim, with those codes left unresolved.
    m.Value = ToCp1251("{\\H1.5x;ЦЕНТР}\\Pрайон");
    cases.push_back({"multiline text", m, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFMText>(e);
                       EXPECT_EQ(x.FText, ToCp1251("{\\H1.5x;ЦЕНТР}\\Pрайон"));
                       EXPECT_FLOAT_EQ(x.FHeight, 4);
                       EXPECT_FLOAT_EQ(x.FRectWidth, 60);
                       EXPECT_EQ(x.FAttachment, 5);
                     }});
  }
  {
    LwPolyline p;
    p.P = OnLayer();
    // Each vertex gives X, Y, a third value and then its start and end widths. Vertex 1 is checked
    // for position (100, 0.25) and widths 6 and 4.
    p.Points = {{0, 0, 0, 6, 6}, {100, 0.25, 0, 6, 4}, {100, 80, 0, 0, 0}};
    cases.push_back({"light-weight polyline with widths", p, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFPolyline>(e);
                       ASSERT_EQ(x.Count(), 3);
                       ExpectPoint(x.Vertex(1)->FPoint, 100, 0.25);
                       EXPECT_FLOAT_EQ(x.Vertex(1)->FStartWidth, 6);
                       EXPECT_FLOAT_EQ(x.Vertex(1)->FEndWidth, 4);
                       EXPECT_FALSE(x.FClosed);
                     }});
  }
  {
    Polyline p;
    p.P = OnLayer();
    // Is3D and Closed are both set, and the check asserts only FClosed and the last vertex's Z of
    // 110.
    p.Is3D = true;
    p.Closed = true;
    p.Points = {{0, 0, 100}, {50, 0, 105}, {50, 50, 110}};
    cases.push_back({"closed 3D polyline", p, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFPolyline>(e);
                       EXPECT_TRUE(x.FClosed);
                       ASSERT_GE(x.Count(), 3);
                       ExpectPoint(x.Vertex(2)->FPoint, 50, 50, 110);
                     }});
  }
  {
    Polyline p;
    p.P = OnLayer();
    // Unlike the light-weight case, the count must be exactly 4 here, so a reader that added
    // vertices to a plain 2D polyline fails.
    p.Points = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    cases.push_back({"2D polyline", p, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFPolyline>(e);
                       ASSERT_EQ(x.Count(), 4);
                       ExpectPoint(x.Vertex(3)->FPoint, 0, 10);
                     }});
  }
  {
    Spline s;
    s.P = OnLayer();
    s.Control = {{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {30, 10, 0}, {40, 0, 0}};
    // Nine knots for five control points fit a degree 3 clamped spline (5 + 3 + 1). Index 5 is the
    // first of the closing run of 2s.
    s.Knots = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    cases.push_back({"spline", s, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFSpline>(e);
                       ASSERT_EQ(x.FControlPoints.size(), 5u);
                       ExpectPoint(x.FControlPoints[3], 30, 10);
                       ASSERT_GE(x.FKnots.size(), 9u);
                       EXPECT_FLOAT_EQ(x.FKnots[5], 2);
                     }});
  }
  {
    Hatch h;
    h.P = OnLayer();
    // The first path is a closed square and the second is a triangle flagged false, the hole. The
    // check reads X of the hole's second point, 10.
    h.Paths = {{{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, true}, {{{5, 5}, {10, 5}, {10, 10}}, false}};
    cases.push_back({"solid hatch with a hole", h, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFHatch>(e);
                       EXPECT_TRUE(x.FSolid);
                       ASSERT_EQ(x.FPaths.size(), 2u);
                       EXPECT_GE(x.FPaths[0].size(), 4u);
                       EXPECT_GE(x.FPaths[1].size(), 3u);
                       EXPECT_FLOAT_EQ(x.FPaths[1][1].X, 10);
                     }});
    // The same paths are reused, now switched to a named pattern with a single pattern line, so
    // FPatternLineCount must be 1.
    h.SolidFill = false;
    h.Pattern = "ANSI31";
    h.PatternAngle = Pi / 4;
    h.Lines = {{Pi / 4, {0, 0}, {-2.25, 2.25}, {}}};
    cases.push_back({"pattern hatch", h, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFHatch>(e);
                       EXPECT_FALSE(x.FSolid);
                       EXPECT_EQ(x.FPatternName, "ANSI31");
                       EXPECT_EQ(x.FPatternLineCount, 1);
                     }});
  }
  {
    // ДОМ is the block OneEntity defines, a circle plus an attdef tagged НОМЕР. The attribute
    // written here uses the same tag, and rotation pi / 2 reads back as 90 degrees.
    Insert i;
    i.P = OnLayer();
    i.Block = ToCp1251("ДОМ");
    i.At = {100, 200, 0};
    i.Scale = {2, 3, 1};
    i.Rotation = Pi / 2;
    Attrib a;
    a.T.At = {100, 200};
    a.T.Height = 3;
    a.T.Value = "17";
    a.Tag = ToCp1251("НОМЕР");
    i.Attribs.push_back(a);
    cases.push_back({"insert with an attribute", i, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFInsert>(e);
                       ASSERT_NE(x.FBlock, nullptr);
                       EXPECT_EQ(x.FBlock->FName, ToCp1251("ДОМ"));
                       ExpectPoint(x.FPoint, 100, 200);
                       ExpectPoint(x.FScale, 2, 3, 1);
                       EXPECT_NEAR(x.FAngle, 90, 1e-4);
                       ASSERT_EQ(x.FAttribs.size(), 1u);
                       auto& attrib = As<TvdDXFAttrib>(x.FAttribs[0].get());
                       EXPECT_EQ(attrib.FText, "17");
                       EXPECT_EQ(attrib.FTag, ToCp1251("НОМЕР"));
                     }});
  }
  {
    Insert i;
    i.P = OnLayer();
    i.Block = ToCp1251("ДОМ");
    i.At = {5, 6, 0};
    // Four columns 12 apart and two rows 9 apart: the box grows by (4 - 1) * 12 = 36 in width and
    // (2 - 1) * 9 = 9 in height.
    i.Columns = 4;
    i.Rows = 2;
    i.ColumnSpacing = 12;
    i.RowSpacing = 9;
    cases.push_back({"arrayed insert", i, [](TvdDXFEntity* e) {
                       auto& x = As<TvdDXFInsert>(e);
                       ASSERT_NE(x.FBlock, nullptr);
                       EXPECT_EQ(x.FBlock->FName, ToCp1251("ДОМ"));
                       ExpectPoint(x.FPoint, 5, 6);
                       EXPECT_EQ(x.FColumns, 4);
                       EXPECT_EQ(x.FRows, 2);
                       EXPECT_DOUBLE_EQ(x.FColumnSpacing, 12);
                       EXPECT_DOUBLE_EQ(x.FRowSpacing, 9);
                       // The box reaches 3 columns and 1 row beyond the first copy's.
                       TBox3F box;
                       x.GetBox(box);
                       const TBox3F& first = x.FCopyBox;
                       EXPECT_NEAR(box.Right() - box.Left(), first.Right() - first.Left() + 3 * 12, 1e-3);
                       EXPECT_NEAR(box.Top() - box.Bottom(), first.Top() - first.Bottom() + 9, 1e-3);
                       // Both spacings are positive, so the array grows only rightward and upward.
                       // The left X and bottom Y therefore stay those of the first copy.
                       EXPECT_EQ(box.TopLeft.X, first.TopLeft.X);
                       EXPECT_EQ(box.BottomRight.Y, first.BottomRight.Y);
                     }});
  }
  return cases;
}

// Each drawing holds one layer with colour 3 and one block with a circle of radius 4 and an
// attdef. The model holds only E, so section 2 must read back with exactly one entity; block
// contents do not count there.
Drawing OneEntity(const Entity& E) {
  Drawing d;
  d.Layers.push_back({ToCp1251("Слой"), 3});
  Block b;
  b.Name = ToCp1251("ДОМ");
  b.Entities.push_back(Circle{Props{}, {0, 0, 0}, 4});
  Attdef a;
  a.Tag = ToCp1251("НОМЕР");
  a.T.Height = 3;
  b.Entities.push_back(a);
  d.Blocks.push_back(b);
  d.Model.push_back(E);
  d.ExtMax = {100, 100, 0};
  return d;
}

TEST(WriterRoundTrip, EachEntityComesBackFromDwgAndDxf) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Drawing d = OneEntity(c.Written);
    // The DWG is written once and checked structurally. The DXF is written separately for the read
    // through the DXF reader.
    const std::string dwg = WriteDwg(d);
    EXPECT_EQ(CheckDwg(dwg), std::vector<std::string>{});
    for (bool asDwg : {true, false}) {
      SCOPED_TRACE(asDwg ? "DWG" : "DXF");
      std::unique_ptr<TvdDXFImage> image;
      // An ASSERT here leaves the whole test, so a load that throws ends every remaining case and
      // format too.
      ASSERT_NO_THROW(image = Load(asDwg ? dwg : WriteDxf(d), asDwg));
      TvdDXFConverter& db = *image->Converter();
      ASSERT_EQ(db.SectionCount(2), 1);
      TvdDXFEntity* e = db.EntityAt(0);
      ASSERT_NE(e->FLayer, nullptr);
      EXPECT_EQ(e->FLayer->FName, ToCp1251("Слой"));
      // Check uses As, which throws on a class mismatch. Catching the exception keeps the second
      // format and the later cases running.
      try {
        c.Check(e);
      } catch (const std::exception& x) {
        ADD_FAILURE() << x.what();
      }
    }
  }
}

TEST(WriterRoundTrip, LayersKeepColourLineTypeAndState) {
  Drawing d;
  // Every layer points at this dashed line type, 4 on and 2 off, so each layer read back must
  // carry a line pattern.
  d.LineTypes.push_back({ToCp1251("ПУНКТИР"), "", {4, -2}});
  struct Row {
    const char* Name;
    std::int32_t Color;
    bool Off, Frozen;
    TColor Pen;
    bool Hidden;
  };
  // Each row gives the name, the ACI colour written, the off and frozen states, the pen colour
  // expected back and whether flag bit 1 should mark the layer hidden.
  const Row rows[] = {
      {"Улицы", 1, false, false, TvdDXFConverter::ACIColor(1), false},
      {"Вода", 141, false, false, TvdDXFConverter::ACIColor(141), false},
      {"Выключен", 5, true, false, clBlack, true},  // a layer that is off is black and hidden
      {"Заморожен", 6, false, true, TvdDXFConverter::ACIColor(6), true},
  };
  for (const Row& r : rows) {
    Layer l;
    l.Name = ToCp1251(r.Name);
    l.Color = r.Color;
    l.LineType = ToCp1251("ПУНКТИР");
    l.Off = r.Off;
    l.Frozen = r.Frozen;
    d.Layers.push_back(l);
  }
  for (bool asDwg : {true, false}) {
    SCOPED_TRACE(asDwg ? "DWG" : "DXF");
    auto image = Load(asDwg ? WriteDwg(d) : WriteDxf(d), asDwg);
    TvdDXFConverter& db = *image->Converter();
    // There are five layers: the four written and one more that comes back in both formats.
    ASSERT_EQ(db.SectionCount(4), 5);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.Name);
      TvdDXFLayer* found = nullptr;
      // The layer is found by its code page 1251 name. If two layers had the same name, the last
      // one found would be checked.
      for (int i = 0; i < db.SectionCount(4); ++i)
        if (auto* l = EntityAs<TvdDXFLayer>(db.LayerAt(i)); l && l->FName == ToCp1251(r.Name)) found = l;
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->FPen->Color, r.Pen);
      // Both the off layer and the frozen one must have bit 1 set, and the two visible layers must
      // have it clear.
      EXPECT_EQ((found->FFlags & 1) != 0, r.Hidden);
      ASSERT_NE(found->FLines, nullptr);  // the dashed pattern of its line type
    }
  }
}

}  // namespace

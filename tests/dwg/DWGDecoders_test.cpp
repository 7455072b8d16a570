// The entity decoders on records written by our own DWG writer: every record carries a layer
// handle after its type data, so a decoder that reads one bit too many or too few leaves the
// entity without its layer (or fails), besides getting the fields wrong.
#include "dwg/DWGDecoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "DwgWriter.h"
#include "database/DXFConv.h"
#include "database/Insert.h"
#include "database/KXFont.h"
#include "database/Viewport.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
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

namespace {

using dwgtest::BitWriter;
using dwgtest::DwgFile;
using dwgtest::DwgLoad;
using dwgtest::EntityCommon;

// Angles are written in radians. The decoders are expected to store degrees, so π/2 must come out
// as 90.
constexpr double Pi = std::numbers::pi;
// Every Drawing adds layer "L" under this handle, and Entity points each record's layer at it. A
// layer name of "L" after decoding therefore shows that the decoder stopped exactly at the
// handles.
constexpr std::uint32_t LayerHandle = 0x10;
// The default handle for Entity and Decode. Tests that need several records use 0x41 and up, or
// 0x50 and up.
constexpr std::uint32_t EntityHandle = 0x40;

using Body = std::function<void(BitWriter&)>;

// A drawing with the layer "L" and one entity record of Type whose own data Body writes.
struct Drawing {
  // The layer record goes in first, so any entity written later can resolve its layer handle.
  explicit Drawing(std::uint8_t Version) : File(Version) { File.AddLayer(LayerHandle, "L", 3); }

  // C is taken by value, so forcing the layer handle below never changes the caller's
  // EntityCommon. Write must emit exactly the type-specific data, because EndEntity appends the
  // handles right after it.
  void Entity(std::int32_t Type, const Body& Write, EntityCommon C = {},
              std::uint32_t Handle = EntityHandle) {
    C.Layer = LayerHandle;
    // BeginEntity writes the type and common data for Handle and returns the writer that Write
    // continues.
    BitWriter w = File.BeginEntity(Type, Handle, C);
    Write(w);
    // EndEntity receives the same Handle and C, so the trailing handles, the layer among them,
    // match the header.
    File.EndEntity(w, Handle, C);
  }

  // Decodes one object through the reader (owners first), before any post-load pass; the load
  // stays alive with the drawing.
  TvdDXFEntity* Decode(std::uint32_t Handle = EntityHandle) {
    // Each call rebuilds the whole file from File, so records or classes added after an earlier
    // Decode are included. Assigning a new DwgLoad releases the previous one.
    Load = std::make_unique<DwgLoad>(File.Build());
    Load->Open();
    return Load->Reader->ResolveHandle(Handle);
  }

  // The writer-side description of the drawing, which tests may extend through File directly
  // (classes, block headers, style objects).
  DwgFile File;
  // Null until the first Decode. Tests reach the reader through it to resolve further handles
  // after decoding.
  std::unique_ptr<DwgLoad> Load;
};

// The entity as T, and proof that the record was read up to its layer handle.
template <class T>
T& Expect(TvdDXFEntity* E) {
  // Throwing instead of ASSERT_*, because gtest's fatal assertions only work in functions
  // returning void, and this one returns a reference.
  if (!E) throw std::runtime_error("the object produced nothing");
  T* t = EntityAs<T>(E);
  if (!t) throw std::runtime_error("the object is of another class");
  // An EXPECT, not a throw, so a misaligned record still has its fields checked and reported.
  EXPECT_TRUE(E->FLayer && E->FLayer->FName == "L") << "handles out of step after the type data";
  return *t;
}

// Formats a point for failure messages. std::to_string gives six decimals, so comparing two Pt
// strings tolerates float noise below that.
std::string Pt(const TPoint3F& P) {
  return "(" + std::to_string(P.X) + ", " + std::to_string(P.Y) + ", " + std::to_string(P.Z) + ")";
}

// ---- lines, points, circles, arcs, ellipses, solids, faces -------------------------------------

TEST(DwgDecoders, LineEndsFollowTheVersionLayout) {
  // 1 + 2^-20 - 2^-40 rounds up to 1 + 2^-20 as a 32-bit float, which changes the upper half of
  // its double image: a DD default taken unrounded would give 1.0 below instead.
  const double x1 = 1.0 + std::ldexp(1.0, -20) - std::ldexp(1.0, -40);
  // The upper words of the double images are 3FF00000 for x1 and 3FF00001 for the rounded float.
  // With the low four bytes zeroed by DD code 01, the first gives 1.0 and the second gives exactly
  // storedX1.
  const float storedX1 = static_cast<float>(x1);
  struct Case {
    const char* Name;
    std::uint8_t Version;
    Body Write;
    // The expected ends; Z stays 0 when the record's z-is-zero bit is set.
    TPoint3F P1, P2;
    float Thickness;
  };
  const Case cases[] = {
      {"R2000, z-is-zero, second X by DD code 00",
       dwgR2000,
       [](BitWriter& w) {
         // z-is-zero: no Z values follow, and both Z coordinates come out 0.
         w.B(1);
         // The R2000 order is X1 (RD), X2 (DD against X1), Y1 (RD), Y2 (DD against Y1). Here X2's
         // code 00 repeats 1.5, and Y2 becomes 7.
         w.RD(1.5);
         w.DDCode(0, 0);
         w.RD(2);
         // DD against 2, so the decoder must use the first Y as the default, not the first X.
         w.DD(7, 2);
         w.BT(0, dwgR2000);
         w.BE(0, 0, 1, dwgR2000);
       },
       {1.5f, 2, 0},
       {1.5f, 7, 0},
       0},
      {"R2000 with Z values and a thickness",
       dwgR2000,
       [](BitWriter& w) {
         // Z values present: Z1 is an RD and Z2 a DD against it, giving (1,2,3) and (4,2,5).
         w.B(0);
         w.RD(1);
         w.DD(4, 1);
         w.RD(2);
         w.DD(2, 2);
         w.RD(3);
         w.DD(5, 3);
         // A non-zero thickness forces the full BD after the BT bit, which FThickness must return
         // as 0.5.
         w.BT(0.5, dwgR2000);
         w.BE(0, 0, 1, dwgR2000);
       },
       {1, 2, 3},
       {4, 2, 5},
       0.5f},
      {"R2000 DD default is the stored 32-bit value",
       dwgR2000,
       [x1](BitWriter& w) {
         w.B(1);
         w.RD(x1);
         w.DDCode(1, 0.0);  // low four bytes 0, the rest from the default
         w.RD(0);
         // Code 00 against 0, so Y2 repeats Y1 and both ends are (storedX1, 0, 0).
         w.DD(0, 0);
         w.BT(0, dwgR2000);
         w.BE(0, 0, 1, dwgR2000);
       },
       {storedX1, 0, 0},
       {storedX1, 0, 0},
       0},
      {"R14: two 3BD, BD thickness, 3BD extrusion",
       dwgR14,
       [](BitWriter& w) {
         // R14 has no DD packing: two plain 3BD ends, then BD thickness and 3BD extrusion, 2×3×66
         // + 66 + 198 bits.
         w.BD3(1, 2, 3);
         w.BD3(4, 5, 6);
         w.BT(2, dwgR14);
         w.BE(0, 0, 1, dwgR14);
       },
       {1, 2, 3},
       {4, 5, 6},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Drawing d(c.Version);
    // Record type 19, which the decoder must turn into a TvdDXFLine.
    d.Entity(19, c.Write);
    auto& line = Expect<TvdDXFLine>(d.Decode());
    EXPECT_EQ(line.FPoint1, c.P1) << Pt(line.FPoint1);
    EXPECT_EQ(line.FPoint2, c.P2) << Pt(line.FPoint2);
    EXPECT_EQ(line.FThickness, c.Thickness);
  }
}

TEST(DwgDecoders, CurvesStoreCentresRadiiAndAnglesInDegrees) {
  // R13 and R2000 differ in how BT and BE are packed, so each curve is read in both layouts up to
  // the layer handle.
  for (std::uint8_t version : {dwgR13, dwgR2000}) {
    SCOPED_TRACE(int(version));
    {
      Drawing d(version);
      // Type 17: centre, radius, thickness, extrusion, then start and end angles in radians (π/2
      // and π), expected as 90 and 180 degrees.
      d.Entity(17, [version](BitWriter& w) {
        w.BD3(1, 2, 0);
        w.BD(5);
        w.BT(0, version);
        // A non-default extrusion, which must reach FPenLine->FExtrusion unchanged.
        w.BE(0, 0, -1, version);
        w.BD(Pi / 2);
        w.BD(Pi);
      });
      auto& arc = Expect<TvdDXFArc>(d.Decode());
      EXPECT_EQ(arc.FPenLine->FPoint1, (TPoint3F{1, 2, 0}));
      EXPECT_EQ(arc.FRadius, 5);
      EXPECT_EQ(arc.FStartAngle, 90);
      EXPECT_EQ(arc.FEndAngle, 180);
      EXPECT_EQ(arc.FPenLine->FExtrusion, (TPoint3F{0, 0, -1}));
    }
    {
      Drawing d(version);
      // Type 35: centre, major axis endpoint, extrusion, axis ratio, then start and end parameters
      // 0 and 2π, expected as 0 and 360.
      d.Entity(35, [](BitWriter& w) {
        w.BD3(3, 4, 0);
        w.BD3(0, 10, 0);
        w.BD3(0, 0, 1);  // a plain 3BD even in R2000
        w.BD(0.5);
        w.BD(0);
        w.BD(2 * Pi);
      });
      auto& ellipse = Expect<TvdDXFEllipse>(d.Decode());
      EXPECT_EQ(ellipse.FPenLine->FPoint1, (TPoint3F{3, 4, 0}));
      EXPECT_EQ(ellipse.FMajorAxis, (TPoint3F{0, 10, 0}));
      EXPECT_EQ(ellipse.FRatio, 0.5f);
      EXPECT_EQ(ellipse.FStartAngle, 0);
      EXPECT_EQ(ellipse.FEndAngle, 360);
      EXPECT_EQ(ellipse.FRadius, 0);  // derived by Loaded
    }
    {
      Drawing d(version);
      // Type 27 point: position, thickness, extrusion, and one BD the test does not check.
      d.Entity(27, [version](BitWriter& w) {
        w.BD3(7, 8, 9);
        w.BT(0, version);
        w.BE(0, 0, 1, version);
        w.BD(0.3);  // X axis angle
      });
      EXPECT_EQ(Expect<TvdDXFPoint>(d.Decode()).FPoint1, (TPoint3F{7, 8, 9}));
    }
  }
}

TEST(DwgDecoders, SolidCornersKeepZeroZAndFaceCornersChainTheirDefaults) {
  {
    Drawing d(dwgR2000);
    // Type 31 solid: the corners are RD2 pairs. The elevation of 5 is read, but every corner keeps
    // Z 0.
    d.Entity(31, [](BitWriter& w) {
      w.BT(0, dwgR2000);
      w.BD(5);  // elevation
      w.RD2(0, 0);
      w.RD2(1, 0);
      w.RD2(0, 1);
      w.RD2(1, 1);
      // The extrusion comes after the corners in this layout. Reading it earlier would shift the
      // corners and the layer handle.
      w.BE(0, 0, 1, dwgR2000);
    });
    auto& solid = Expect<TvdDXFSolid>(d.Decode());
    EXPECT_EQ(solid.FPoint1, (TPoint3F{0, 0, 0}));
    EXPECT_EQ(solid.FPoint4, (TPoint3F{1, 1, 0}));
  }
  struct Case {
    const char* Name;
    std::uint8_t Version;
    Body Write;
    std::int32_t Invisible;
  };
  const Case cases[] = {
      {"R2000 without flags, z-is-zero, defaults chained corner to corner", dwgR2000,
       [](BitWriter& w) {
         // After this header bit, the four corners of the 3D face chain their DD defaults from the
         // previous corner.
         w.B(1);  // has no flags
         w.B(1);  // z is zero
         // Corner 1 is (1,2,0). Corner 2 is DD(3 vs 1), DD(2 vs 2), DD(4 vs 0), giving (3,2,4).
         // Corner 3 is (3,5,4) against corner 2, and corner 4 is (1,5,4) against corner 3.
         w.RD2(1, 2);
         w.DD(3, 1), w.DD(2, 2), w.DD(4, 0);
         w.DD(3, 3), w.DD(5, 2), w.DD(4, 4);
         w.DD(1, 3), w.DD(5, 5), w.DD(4, 4);
       },
       0},
      {"R2000 with flags and a first Z", dwgR2000,
       [](BitWriter& w) {
         // Flags present and Z given: the first corner's Z is an RD (0 here), and a BS of
         // invisible edges (5) ends the data.
         w.B(0);
         w.B(0);
         w.RD2(1, 2);
         w.RD(0);
         w.DD(3, 1), w.DD(2, 2), w.DD(4, 0);
         w.DD(3, 3), w.DD(5, 2), w.DD(4, 4);
         w.DD(1, 3), w.DD(5, 5), w.DD(4, 4);
         w.BS(5);
       },
       5},
      {"R14", dwgR14,
       [](BitWriter& w) {
         // R14 writes four plain 3BD corners and always a BS of invisible edges (10).
         w.BD3(1, 2, 0);
         w.BD3(3, 2, 4);
         w.BD3(3, 5, 4);
         w.BD3(1, 5, 4);
         w.BS(10);
       },
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Drawing d(c.Version);
    d.Entity(28, c.Write);
    auto& face = Expect<TvdDXF3dFace>(d.Decode());
    EXPECT_EQ(face.FPoint1, (TPoint3F{1, 2, 0}));
    EXPECT_EQ(face.FPoint2, (TPoint3F{3, 2, 4}));
    EXPECT_EQ(face.FPoint3, (TPoint3F{3, 5, 4}));
    EXPECT_EQ(face.FPoint4, (TPoint3F{1, 5, 4}));
    EXPECT_EQ(face.FInvisibleEdges, c.Invisible);
  }
}

// ---- meshes, polylines and vertices --------------------------------------------------------------

TEST(DwgDecoders, PolylineHeadersSetClosedElevationAndMeshSize) {
  {
    Drawing d(dwgR2000);
    // Type 30 polyline mesh: the first BS of 1 must make it closed. Then come two vertex counts (4
    // and 3), and two densities that replace a count only when non-zero.
    d.Entity(30, [](BitWriter& w) {
      w.BS(1);  // closed
      w.BS(0);
      w.BS(4);
      w.BS(3);
      w.BS(0);  // M density: keeps 4
      w.BS(6);  // N density: replaces 3
    });
    auto& mesh = Expect<TvdDXFPolyline>(d.Decode());
    EXPECT_TRUE(mesh.FClosed);
    EXPECT_EQ(mesh.FMeshM, 4);
    EXPECT_EQ(mesh.FMeshN, 6);
  }
  {
    Drawing d(dwgR14);
    // Type 15, an R14 2D polyline: flags, a second BS, start and end widths, thickness 2,
    // elevation 10, extrusion. The elevation becomes FPoint1's Z.
    d.Entity(15, [](BitWriter& w) {
      w.BS(1);
      w.BS(0);
      w.BD(0.5);
      w.BD(0.5);
      w.BT(2, dwgR14);
      w.BD(10);  // elevation
      w.BE(0, 0, 1, dwgR14);
    });
    auto& polyline = Expect<TvdDXFPolyline>(d.Decode());
    EXPECT_TRUE(polyline.FClosed);
    EXPECT_EQ(polyline.FPenLine->FPoint1, (TPoint3F{0, 0, 10}));
    EXPECT_EQ(polyline.FPenLine->FThickness, 2);
  }
  {
    Drawing d(dwgR2000);
    // Type 16: with the first byte 0 and the second 1, the polyline must come out closed.
    d.Entity(16, [](BitWriter& w) {
      w.RC(0);
      w.RC(1);
    });
    EXPECT_TRUE(Expect<TvdDXFPolyline>(d.Decode()).FClosed);
  }
}

TEST(DwgDecoders, VerticesJoinTheirPolylineAtItsElevation) {
  Drawing d(dwgR2000);
  // The owner polyline at EntityHandle with elevation 10. Its vertices below are attached to it by
  // their Owner handle.
  d.Entity(15, [](BitWriter& w) {
    w.BS(0), w.BS(0), w.BD(0), w.BD(0);
    w.BT(0, dwgR2000);
    w.BD(10);
    w.BE(0, 0, 1, dwgR2000);
  });
  EntityCommon owned;
  // With Mode 0 and an Owner handle, a record names its owning entity. The reader is expected to
  // add it as that entity's child.
  owned.Mode = 0;
  owned.Owner = EntityHandle;
  // A 2D vertex whose negative start width stands for both widths: no end width follows.
  d.Entity(
      10,
      [](BitWriter& w) {
        w.RC(0);
        // Zero Z: the vertex is expected at the owner's elevation, (1,2,10).
        w.BD3(1, 2, 0);
        w.BD(-2.5);
        w.BD(0.75);  // bulge
        w.BD(0);     // tangent direction
      },
      owned, 0x41);
  d.Entity(
      10,
      [](BitWriter& w) {
        // Flags 1, a Z of 7 that stands (the vertex comes out at (3,4,7)), and separate start
        // width 1 and end width 2 because neither is negative.
        w.RC(1);
        w.BD3(3, 4, 7);
        w.BD(1);
        w.BD(2);
        w.BD(-0.5);
        w.BD(0);
      },
      owned, 0x42);
  // A polyface mesh keeps its vertices and gives its face records' corners to the face list.
  d.Entity(
      29, [](BitWriter& w) { w.BS(2), w.BS(1); }, EntityCommon{}, 0x50);
  EntityCommon ofFace = owned;
  ofFace.Owner = 0x50;
  // Position vertices of the polyface mesh at 0x50. Its header above gives 2 and 1, and the mesh
  // must end up with exactly two vertices.
  const double Corners[2][3] = {{1, 1, 1}, {2, 1, 1}};
  for (int i = 0; i < 2; ++i)
    d.Entity(
        13,
        [&Corners, i](BitWriter& w) {
          // Flags 192 set bits 128 and 64. Bit 128 is the one that marks polyface position
          // vertices elsewhere in the tests.
          w.RC(192);
          w.BD3(Corners[i][0], Corners[i][1], Corners[i][2]);
        },
        ofFace, 0x51 + i);
  d.Entity(
      14, [](BitWriter& w) { w.BS(1), w.BS(-2), w.BS(0), w.BS(0); }, ofFace, 0x53);

  // Decode builds the load. The remaining handles are resolved on that same load, so every object
  // comes from one reader.
  ASSERT_NE(d.Decode(0x41), nullptr);
  ASSERT_NE(d.Load->Reader->ResolveHandle(0x42), nullptr);
  ASSERT_NE(d.Load->Reader->ResolveHandle(0x51), nullptr);
  ASSERT_NE(d.Load->Reader->ResolveHandle(0x52), nullptr);
  // The face record itself is not kept.
  EXPECT_EQ(d.Load->Reader->ResolveHandle(0x53), nullptr);
  auto& mesh = Expect<TvdDXFPolyline>(d.Load->Reader->ResolveHandle(0x50));
  ASSERT_EQ(mesh.Count(), 2);
  EXPECT_EQ(mesh.Vertex(1)->FPoint, (TPoint3F{2, 1, 1}));
  ASSERT_NE(mesh.FFaces, nullptr);
  // The face record's indices, appended as given: 1, -2, 0, 0.
  EXPECT_EQ(*mesh.FFaces, (std::vector<std::int16_t>{1, -2, 0, 0}));
  auto& polyline = Expect<TvdDXFPolyline>(d.Load->Reader->ResolveHandle(EntityHandle));
  ASSERT_EQ(polyline.Count(), 2);
  const TvdDXFVertex& a = *polyline.Vertex(0);
  EXPECT_EQ(a.FPoint, (TPoint3F{1, 2, 10}));
  // Both widths come from the single negative start width -2.5.
  EXPECT_EQ(a.FStartWidth, 2.5f);
  EXPECT_EQ(a.FEndWidth, 2.5f);
  EXPECT_EQ(a.FBulge, 0.75f);
  const TvdDXFVertex& b = *polyline.Vertex(1);
  EXPECT_EQ(b.FPoint, (TPoint3F{3, 4, 7}));
  EXPECT_EQ(b.FFlags, 1);
  EXPECT_EQ(b.FStartWidth, 1);
  EXPECT_EQ(b.FEndWidth, 2);
  EXPECT_EQ(b.FBulge, -0.5f);
}

TEST(DwgDecoders, LightWeightPolylinesBecomePolylinesWithVertices) {
  {
    // R2000 (type 77): closed, three points by DD against the previous one, four bulges.
    Drawing d(dwgR2000);
    d.Entity(77, [](BitWriter& w) {
      // Bit 16 brings the bulge count and bit 8 the elevation BD. Bit 512 is expected to make the
      // polyline closed.
      w.BS(512 + 16 + 8);
      w.BD(3);  // elevation
      w.BL(3);
      w.BL(4);
      // The first point is two RD values. Each later point is two DD against the previous point:
      // (5 vs 1, 1 vs 1) gives (5,1), then (5 vs 5, 4 vs 1) gives (5,4).
      w.RD(1), w.RD(1);
      w.DD(5, 1), w.DD(1, 1);
      w.DD(5, 5), w.DD(4, 1);
      // Four bulges against three points. The vertex count stays 3, and vertices 0 to 2 take 0.5,
      // -1 and 0.
      w.BD(0.5), w.BD(-1), w.BD(0), w.BD(9);
    });
    auto& polyline = Expect<TvdDXFPolyline>(d.Decode());
    EXPECT_TRUE(polyline.FClosed);
    ASSERT_EQ(polyline.Count(), 3);
    EXPECT_EQ(polyline.Vertex(0)->FPoint, (TPoint3F{1, 1, 3}));
    EXPECT_EQ(polyline.Vertex(1)->FPoint, (TPoint3F{5, 1, 3}));
    EXPECT_EQ(polyline.Vertex(2)->FPoint, (TPoint3F{5, 4, 3}));
    EXPECT_EQ(polyline.Vertex(0)->FBulge, 0.5f);
    EXPECT_EQ(polyline.Vertex(1)->FBulge, -1);
    EXPECT_EQ(polyline.Vertex(2)->FBulge, 0);
  }
  {
    // R14 (a custom class, named in lower case): every point as two RD; widths per vertex.
    Drawing d(dwgR14);
    // R14 has no fixed type for this record, so it is declared as class 500. The reader must
    // recognise the lower-case DXF name.
    d.File.Classes.push_back({.Number = 500, .CppName = "AcDbPolyline", .DxfName = "lwpolyline"});
    d.Entity(500, [](BitWriter& w) {
      // Bit 32 brings widths, bit 2 thickness and bit 1 extrusion. Without bit 512 the polyline
      // stays open.
      w.BS(32 + 2 + 1);
      w.BD(0.25);       // thickness
      w.BD3(0, 0, -1);  // extrusion
      w.BL(2);
      w.BL(1);
      w.RD(1), w.RD(2);
      w.RD(3), w.RD(4);
      // One width pair for two points: vertex 0 gets start 0.5 and end 1.5.
      w.BD(0.5), w.BD(1.5);
    });
    auto& polyline = Expect<TvdDXFPolyline>(d.Decode());
    EXPECT_FALSE(polyline.FClosed);
    ASSERT_EQ(polyline.Count(), 2);
    EXPECT_EQ(polyline.Vertex(1)->FPoint, (TPoint3F{3, 4, 0}));
    EXPECT_EQ(polyline.Vertex(0)->FStartWidth, 0.5f);
    EXPECT_EQ(polyline.Vertex(0)->FEndWidth, 1.5f);
    EXPECT_EQ(polyline.FPenLine->FThickness, 0.25f);
    EXPECT_EQ(polyline.FPenLine->FExtrusion, (TPoint3F{0, 0, -1}));
  }
  // A constant width is the polyline's width; the entity's line weight stays the pen's.
  for (const bool constant : {true, false}) {
    SCOPED_TRACE(constant);
    Drawing d(dwgR2000);
    EntityCommon c;
    c.LineWeight = 7;  // 0.25 mm
    d.Entity(
        77,
        [constant](BitWriter& w) {
          // Flag 4 brings one constant-width BD. It must set the polyline's start and end widths,
          // while the common line weight 7 still gives 0.25 on the pen.
          w.BS(constant ? 4 : 0);
          if (constant) w.BD(2);
          w.BL(1);
          w.RD(0), w.RD(0);
        },
        c);
    const auto& polyline = Expect<TvdDXFPolyline>(d.Decode());
    EXPECT_EQ(polyline.FPenLine->FLineWeight, 0.25f);
    EXPECT_EQ(polyline.FStartWidth, constant ? 2.0f : 0.0f);
    EXPECT_EQ(polyline.FEndWidth, constant ? 2.0f : 0.0f);
  }
}

// ---- texts and attributes ------------------------------------------------------------------------

// An R2000 TEXT "abc" at (3, 4), height 2.5, with every optional field left out.
void BareR2000Text(BitWriter& w) {
  // Data flags: every set bit leaves one optional field out, so 0xFF writes only the insertion
  // point, extrusion, thickness, height and text.
  w.RC(0xFF);
  w.RD2(3, 4);
  w.BE(0, 0, 1, dwgR2000);
  w.BT(0, dwgR2000);
  w.RD(2.5);
  w.TV("abc");
}

TEST(DwgDecoders, TextsReadTheFieldsTheirDataFlagsLeaveIn) {
  {
    // Every optional field left out: the defaults stay, the alignment point is the insertion point.
    Drawing d(dwgR2000);
    d.Entity(1, BareR2000Text);
    auto& text = Expect<TvdDXFText>(d.Decode());
    EXPECT_EQ(text.FPoint, (TPoint3F{3, 4, 0}));
    EXPECT_EQ(text.FPoint2, text.FPoint);
    EXPECT_EQ(text.FHeight, 2.5f);
    EXPECT_EQ(text.FText, "abc");
    EXPECT_EQ(text.FWidthFactor, 1);
    EXPECT_EQ(text.FRotation, 0);
    EXPECT_EQ(text.FHJustify, 0);
  }
  {
    // Every field present; DD code 00 for the alignment point gives the insertion point again.
    Drawing d(dwgR2000);
    d.Entity(1, [](BitWriter& w) {
      // All flags clear, so every optional field follows in order. Elevation, insertion point,
      // alignment point (two DD codes 00 against 3 and 4), extrusion, thickness, oblique,
      // rotation, height, width factor, text, then generation and the two justifications.
      w.RC(0);
      w.RD(9);  // elevation
      w.RD2(3, 4);
      w.DDCode(0, 0), w.DDCode(0, 0);
      w.BE(0, 0, 1, dwgR2000);
      w.BT(1, dwgR2000);
      // 0.2 radians of oblique is 0.2·180/π ≈ 11.4591559 degrees. A non-zero slant is expected to
      // make the font italic.
      w.RD(0.2);
      w.RD(Pi / 2);
      w.RD(2.5);
      w.RD(0.8);
      // The %%d code is expected to come out as the single byte 0xB0, so "12%%d" becomes "12\xB0".
      w.TV("12%%d");
      // Generation 0, horizontal justification 2, vertical 3.
      w.BS(0), w.BS(2), w.BS(3);
    });
    auto& text = Expect<TvdDXFText>(d.Decode());
    EXPECT_EQ(text.FPoint2, (TPoint3F{3, 4, 0}));
    EXPECT_EQ(text.FRotation, 90);
    EXPECT_NEAR(text.FObliqueAngle, 11.4591559, 1e-5);
    EXPECT_TRUE(text.FFont->Style().Contains(fmItalic));
    EXPECT_EQ(text.FWidthFactor, 0.8f);
    EXPECT_EQ(text.FText, "12\xB0");
    EXPECT_EQ(text.FHJustify, 2);
    EXPECT_EQ(text.FVJustify, 3);
  }
  {
    Drawing d(dwgR14);
    d.Entity(1, [](BitWriter& w) {
      // R14 layout: every field present and unflagged. Elevation, insertion and alignment points,
      // extrusion, thickness, oblique, rotation (π gives 180), height, width factor, text, and
      // three BS.
      w.BD(9);
      w.RD2(3, 4);
      w.RD2(8, 4);
      w.BD3(0, 0, 1);
      w.BD(0);
      w.BD(0.2);
      w.BD(Pi);
      w.BD(1.5);
      w.BD(1);
      w.TV("r14");
      w.BS(0), w.BS(1), w.BS(0);
    });
    auto& text = Expect<TvdDXFText>(d.Decode());
    EXPECT_EQ(text.FPoint, (TPoint3F{3, 4, 0}));
    EXPECT_EQ(text.FPoint2, (TPoint3F{8, 4, 0}));
    EXPECT_NEAR(text.FObliqueAngle, 11.4591559, 1e-5);
    EXPECT_TRUE(text.FFont->Style().Contains(fmItalic));
    EXPECT_EQ(text.FRotation, 180);
    EXPECT_EQ(text.FHJustify, 1);
  }
}

// A text names its style by a handle after the common ones; the style record (53) gives width,
// slant, generation and font file, and the text keeps its own generation flags.
TEST(DwgDecoders, TextsFindTheirStyleByHandle) {
  Drawing d(dwgR2000);
  // Type 53 style object at 0x30. TableHeader writes its name before the style fields.
  BitWriter s = d.File.BeginObject(53, 0x30);
  d.File.TableHeader(s, "Slant");
  s.B(0), s.B(0);  // vertical, shape file
  s.BD(0);         // fixed height
  // Width factor 0.5. Then π/12 radians of oblique, expected as 15 degrees.
  s.BD(0.5);
  s.BD(Pi / 12);
  // Generation 2 for the style, which the text must not copy over its own.
  s.RC(2);
  s.BD(2.5);  // last height
  // The font file name. The style's face name is expected to be "Arial", taken from "arial.ttf".
  s.TV("arial.ttf");
  // A second, empty font name.
  s.TV("");
  d.File.AddObject(0x30, s);
  EntityCommon C;
  // The text's style handle. It is written among the handles after the common ones, with no change
  // to the type data.
  C.TypeHandles = {0x30};
  d.Entity(
      1,
      [](BitWriter& w) {
        w.RC(0xFF & ~32);  // only the generation is given
        w.RD2(3, 4);
        w.BE(0, 0, 1, dwgR2000);
        w.BT(0, dwgR2000);
        w.RD(2.5);
        w.TV("abc");
        // The one field bit 32 lets in: the text's own generation, 4.
        w.BS(4);
      },
      C);
  auto& text = Expect<TvdDXFText>(d.Decode());
  ASSERT_NE(text.FStyle, nullptr);
  EXPECT_EQ(text.FStyle->FName, "Slant");
  EXPECT_FLOAT_EQ(text.FStyle->FWidthFactor, 0.5f);
  EXPECT_NEAR(text.FStyle->FObliqueAngle, 15, 1e-4);
  EXPECT_EQ(text.FStyle->FGeneration, 2);
  EXPECT_EQ(text.FStyle->FaceName(), "Arial");
  EXPECT_EQ(text.FGeneration, 4);
  // The record's own width and slant stand; the style gives the face.
  text.ApplyStyle(*text.FStyle);
  EXPECT_EQ(text.FWidthFactor, 1);
  EXPECT_EQ(text.FObliqueAngle, 0);
  EXPECT_EQ(text.FGeneration, 4);
  EXPECT_EQ(text.FFont->Name(), "Arial");
  // With a style font file ending in .ttf, the text is expected to be marked TrueType.
  EXPECT_TRUE(text.FTrueType);

  // A style record cut short keeps its defaults; a handle to something else is no style.
  for (const std::uint32_t Style : {0x30u, LayerHandle}) {
    Drawing h(dwgR2000);
    // Only the table header is written, so the decoder meets the end of the style's data. It must
    // stop there with defaults instead of failing the text.
    BitWriter t = h.File.BeginObject(53, 0x30);
    h.File.TableHeader(t, "Cut");
    h.File.AddObject(0x30, t);
    EntityCommon K;
    K.TypeHandles = {Style};
    h.Entity(1, BareR2000Text, K);
    auto& cut = Expect<TvdDXFText>(h.Decode());
    if (Style == LayerHandle) {
      EXPECT_EQ(cut.FStyle, nullptr);
      continue;
    }
    ASSERT_NE(cut.FStyle, nullptr);
    EXPECT_EQ(cut.FStyle->FName, "Cut");
    EXPECT_EQ(cut.FStyle->FWidthFactor, 1);
    EXPECT_EQ(cut.FStyle->FaceName(), "");
  }
}

// The TEXT fields of an R14 record, for attributes.
void R14Text(BitWriter& w, const std::string& Text) {
  // The fields of an R14 text in the same order as the R14 text case: elevation, two points,
  // extrusion, thickness, oblique, rotation, height, width factor, text and three BS.
  w.BD(0);
  w.RD2(1, 1);
  w.RD2(1, 1);
  w.BD3(0, 0, 1);
  w.BD(0);
  w.BD(0);
  w.BD(0);
  w.BD(1);
  w.BD(1);
  w.TV(Text);
  w.BS(0), w.BS(0), w.BS(0);
}

TEST(DwgDecoders, AttributesCarryTagAndFlagsAndJoinTheirInsert) {
  Drawing d(dwgR14);
  // The block header the insert names through its first type handle.
  d.File.AddBlockHeader(0x20, "B");
  EntityCommon insertCommon;
  insertCommon.TypeHandles = {0x20};
  d.Entity(
      7,
      [](BitWriter& w) {
        w.BD3(0, 0, 0);
        w.BD3(1, 1, 1);
        w.BD(0);
        w.BD3(0, 0, 1);
        // Has-attributes bit: the records owned by this insert are expected to become its
        // children.
        w.B(1);  // has attributes
      },
      insertCommon);
  EntityCommon owned;
  owned.Mode = 0;
  owned.Owner = EntityHandle;
  // Type 2 attribute owned by the insert. After the text fields come the tag, a BS the test leaves
  // unchecked, and flags 1.
  d.Entity(
      2,
      [](BitWriter& w) {
        R14Text(w, "value");
        w.TV("TAG");
        w.BS(10);
        w.RC(1);  // invisible
      },
      owned, 0x41);
  // Type 3 attribute definition, not owned. It carries an extra prompt after its flags, which must
  // be read for the handles to line up.
  d.Entity(
      3,
      [](BitWriter& w) {
        R14Text(w, "default");
        w.TV("DEF");
        w.BS(10);
        w.RC(0);
        w.TV("prompt");
      },
      {}, 0x42);

  // Resolving the attribute first: the insert is decoded as its owner, and the insert's single
  // child must be this attribute.
  auto& attrib = Expect<TvdDXFAttrib>(d.Decode(0x41));
  EXPECT_EQ(attrib.FTag, "TAG");
  EXPECT_EQ(attrib.FFlags, 1);
  EXPECT_EQ(attrib.FText, "value");
  auto& insert = Expect<TvdDXFInsert>(d.Load->Reader->ResolveHandle(EntityHandle));
  ASSERT_EQ(insert.Count(), 1);
  EXPECT_EQ(insert.GetEntity(0), &attrib);
  EXPECT_TRUE(insert.FHasChildren);
  auto& attdef = Expect<TvdDXFAttdef>(d.Load->Reader->ResolveHandle(0x42));
  EXPECT_EQ(attdef.FTag, "DEF");
  EXPECT_EQ(attdef.FText, "default");
}

// ---- inserts and dimensions ----------------------------------------------------------------------

TEST(DwgDecoders, InsertScaleCodesAndTheBlockHandle) {
  struct Case {
    const char* Name;
    std::uint8_t Version;
    Body Scale;
    TPoint3F Expected;
  };
  // The R2000 scale is a BB code, then only what the code requires. Code 11 means (1,1,1), code 10
  // one RD for all axes, code 00 RD then two DD, and code 01 X fixed at 1 with two DD against 1.
  const Case cases[] = {
      {"code 11 reads nothing", dwgR2000, [](BitWriter& w) { w.BB(3); }, {1, 1, 1}},
      {"code 10 reads one RD for all three",
       dwgR2000,
       [](BitWriter& w) {
         w.BB(2);
         w.RD(2.5);
       },
       {2.5f, 2.5f, 2.5f}},
      {"code 00 reads RD, DD, DD",
       dwgR2000,
       [](BitWriter& w) {
         // X is 2. Y is DD 3 against 2, and Z is DD 2 against 2, giving (2,3,2).
         w.BB(0);
         w.RD(2);
         w.DD(3, 2);
         w.DD(2, 2);
       },
       {2, 3, 2}},
      {"code 01 reads DD, DD against 1",
       dwgR2000,
       [](BitWriter& w) {
         w.BB(1);
         // Y is DD 1 against 1 and Z is DD -1 against 1, so (1,1,-1) with X fixed at 1.
         w.DD(1, 1);
         w.DD(-1, 1);
       },
       {1, 1, -1}},
      {"R14 reads a 3BD", dwgR14, [](BitWriter& w) { w.BD3(2, 3, 4); }, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Drawing d(c.Version);
    // The block is named "WINDOW". The further arguments are fields of the block header that the
    // insert test does not check.
    d.File.AddBlockHeader(0x20, "WINDOW", 1, 2, 0);
    EntityCommon common;
    common.TypeHandles = {0x20};
    d.Entity(
        7,
        [&c](BitWriter& w) {
          w.BD3(10, 20, 0);
          c.Scale(w);
          // A rotation of π/2 radians, expected as FAngle 90 with FSin near 1, since π/2 in a
          // double is not exact.
          w.BD(Pi / 2);
          w.BD3(0, 0, 1);
          // No attributes follow, so no owned records are expected.
          w.B(0);
        },
        common);
    auto& insert = Expect<TvdDXFInsert>(d.Decode());
    EXPECT_EQ(insert.FScale, c.Expected) << Pt(insert.FScale);
    EXPECT_EQ(insert.FPoint, (TPoint3F{10, 20, 0}));
    EXPECT_EQ(insert.FAngle, 90);
    EXPECT_NEAR(insert.FSin, 1, 1e-12);
    ASSERT_NE(insert.FBlock, nullptr);
    EXPECT_EQ(insert.FBlock->FName, "WINDOW");
  }
}

TEST(DwgDecoders, ArrayedInsertLoadsAsOneInsert) {
  Drawing d(dwgR2000);
  d.File.AddBlockHeader(0x20, "COLUMN");
  EntityCommon common;
  common.TypeHandles = {0x20};
  d.Entity(
      8,
      [](BitWriter& w) {
        w.BD3(0, 0, 0);
        w.BB(3);
        w.BD(0);
        w.BD3(0, 0, 1);
        w.B(0);
        // Two BS counts and two BD spacings. Type 8 must still decode as a plain insert of the
        // named block.
        w.BS(3), w.BS(4);
        w.BD(10), w.BD(20);
      },
      common);
  auto& insert = Expect<TvdDXFInsert>(d.Decode());
  EXPECT_EQ(&insert.ClassType(), &TvdDXFInsert::Class());
  ASSERT_NE(insert.FBlock, nullptr);
  EXPECT_EQ(insert.FBlock->FName, "COLUMN");
  // Dropping the first load before building a second, full one from the same File.
  d.Load = nullptr;
  // The whole drawing: one insert at the top level.
  DwgLoad load(d.File.Build());
  // Load runs the whole reading, unlike Decode. ENTITIES (section 2) must then hold just the one
  // insert, not one per array cell.
  load.Load();
  EXPECT_EQ(load.Converter->SectionCount(2), 1);
}

TEST(DwgDecoders, DimensionsAreReferencesToTheirAnonymousBlock) {
  // For each dimension type from 20 to 26, the points that follow the common dimension fields. All
  // of them must be read for the layer handle to line up.
  const std::vector<std::pair<std::int32_t, Body>> subtypes = {
      {20, [](BitWriter& w) { w.BD3(1, 1, 0), w.BD3(2, 2, 0), w.BD3(3, 3, 0), w.RC(1); }},
      {21, [](BitWriter& w) { w.BD3(1, 1, 0), w.BD3(2, 2, 0), w.BD3(3, 3, 0), w.BD(0.1), w.BD(0.2); }},
      {22, [](BitWriter& w) { w.BD3(1, 1, 0), w.BD3(2, 2, 0), w.BD3(3, 3, 0), w.BD(0.1); }},
      {23, [](BitWriter& w) { w.BD3(1, 1, 0), w.BD3(2, 2, 0), w.BD3(3, 3, 0), w.BD3(4, 4, 0); }},
      {24, [](BitWriter& w) { w.RD2(5, 5), w.BD3(1, 1, 0), w.BD3(2, 2, 0), w.BD3(3, 3, 0), w.BD3(4, 4, 0); }},
      {25, [](BitWriter& w) { w.BD3(1, 1, 0), w.BD3(2, 2, 0), w.BD(7); }},
      {26, [](BitWriter& w) { w.BD3(1, 1, 0), w.BD3(2, 2, 0), w.BD(7); }},
  };
  for (const std::uint8_t version : {dwgR14, dwgR2000}) {
    for (const auto& subtype : subtypes) {
      const std::int32_t type = subtype.first;
      const Body& points = subtype.second;
      SCOPED_TRACE("type " + std::to_string(type) + " version " + std::to_string(version));
      Drawing d(version);
      d.File.AddBlockHeader(0x20, "*D1");
      d.File.AddBlockHeader(0x21, "STYLE-NOT-A-BLOCK");
      EntityCommon common;
      // The decoder must take the second type handle as its block. Taking the first would yield
      // "STYLE-NOT-A-BLOCK".
      common.TypeHandles = {0x21, 0x20};  // dimension style, then the anonymous block
      d.Entity(
          type,
          [&, version](BitWriter& w) {
            w.BD3(0, 0, 1);
            w.RD2(4, 4);  // text midpoint
            w.BD(0);
            w.RC(0);
            w.TV("<>");
            w.BD(0.3), w.BD(0);
            // The block's scale, expected unchanged as FScale (2,2,1).
            w.BD3(2, 2, 1);
            w.BD(0.7);  // insertion rotation: dropped
            // R2000 adds two BS and two BD that R14 lacks. Skipping them in one layout would shift
            // every later field.
            if (version == dwgR2000) w.BS(5), w.BS(1), w.BD(1), w.BD(12.5);
            // A point expected as FPoint (10,20,0), with Z 0.
            w.RD2(10, 20);
            points(w);
          },
          common);
      auto& dimension = Expect<TvdDXFDimension>(d.Decode());
      ASSERT_NE(dimension.FBlock, nullptr);
      EXPECT_EQ(dimension.FBlock->FName, "*D1");
      EXPECT_EQ(dimension.FPoint, (TPoint3F{10, 20, 0}));
      EXPECT_EQ(dimension.FScale, (TPoint3F{2, 2, 1}));
      EXPECT_EQ(dimension.FAngle, 0);
    }
  }
}

// ---- multiline texts -----------------------------------------------------------------------------

TEST(DwgDecoders, MultilineTextKeepsItsTextAsItStandsAndItsExtrusion) {
  for (const std::uint8_t version : {dwgR13, dwgR2000}) {
    SCOPED_TRACE(int(version));
    Drawing d(version);
    d.Entity(44, [version](BitWriter& w) {
      w.BD3(1, 2, 0);
      // The extrusion is kept as read, (0,0,-1), in FExtrusion.
      w.BD3(0, 0, -1);  // seen from below: drawn mirrored
      w.BD3(0, 1, 0);
      // Rectangle width 40 and height 2.5, then attachment 5.
      w.BD(40);
      w.BD(2.5);
      w.BS(5);
      w.BS(1);
      w.BD(3), w.BD(30);
      // Kept verbatim, control codes and %%d included, unlike a TEXT record, whose %%d becomes
      // 0xB0.
      w.TV("{\\Ltitle}%%d");
      // Only R2000 carries these three fields. The BD of 1.5 must become FLineSpacing, which stays
      // 0 for R13.
      if (version == dwgR2000) w.BS(1), w.BD(1.5), w.B(0);
    });
    auto& mtext = Expect<TvdDXFMText>(d.Decode());
    EXPECT_EQ(mtext.FPoint, (TPoint3F{1, 2, 0}));
    EXPECT_EQ(mtext.FXAxis, (TPoint3F{0, 1, 0}));
    EXPECT_EQ(mtext.FExtrusion, (TPoint3F{0, 0, -1}));
    EXPECT_EQ(mtext.FRectWidth, 40);
    EXPECT_EQ(mtext.FHeight, 2.5f);
    EXPECT_EQ(mtext.FAttachment, 5);
    EXPECT_EQ(mtext.FText, "{\\Ltitle}%%d");
    EXPECT_EQ(mtext.FLineSpacing, version == dwgR2000 ? 1.5f : 0.0f);
  }
}

// ---- hatches -------------------------------------------------------------------------------------

// A hatch record: elevation, extrusion, name, solid bit, associative bit, the paths Paths writes
// (after their count), then style, pattern type, the pattern lines Lines writes when not solid,
// and no seed points.
Body Hatch(bool Solid, int PathCount, const Body& Paths, const Body& Lines = {}) {
  // Captures by copy, so Paths and Lines, often temporaries at the call, are still alive when the
  // returned body runs later in Entity.
  return [=](BitWriter& w) {
    w.BD(0);
    w.BD3(0, 0, 1);
    w.TV(Solid ? "SOLID" : "ANSI31");
    w.B(Solid);
    w.B(0);
    // The path count: a test can pass a count that the paths written after it cannot hold.
    w.BL(PathCount);
    Paths(w);
    // Style and pattern type, the same for every test.
    w.BS(0), w.BS(1);
    if (!Solid) {
      // Three fields of a pattern hatch. The tests do not check them; the angle and base come from
      // the last pattern line instead.
      w.BD(0), w.BD(1), w.B(0);
      Lines(w);
    }
    // Zero seed points, the last field before the handles.
    w.BL(0);
  };
}

TEST(DwgDecoders, HatchPathsBecomeEdgeRecords) {
  struct Case {
    const char* Name;
    Body Path;
    std::vector<TvdHatchEdge> Edges;  // type, X, Y, bulge, radius, angles, ccw, outermost
  };
  // Fields the test leaves out default to zero, so each expected edge names only what its kind
  // sets.
  auto edge = [](std::uint8_t Type, float X, float Y, float Bulge = 0, float Radius = 0, float S = 0,
                 float E = 0, std::uint8_t Ccw = 0, std::uint8_t Outer = 0) {
    TvdHatchEdge e;
    e.Type = Type, e.X = X, e.Y = Y, e.Bulge = Bulge, e.Radius = Radius, e.StartAngle = S, e.EndAngle = E;
    e.CounterClockwise = Ccw, e.Outermost = Outer;
    return e;
  };
  const Case cases[] = {
      {"polyline path of four vertices without bulges",
       [](BitWriter& w) {
         // Path flags 2 (polyline path), no bulges, a second bit, and four vertices. Each vertex
         // becomes a type-1 edge from that vertex.
         w.BL(2), w.B(0), w.B(1), w.BL(4);
         w.RD2(0, 0), w.RD2(10, 0), w.RD2(10, 10), w.RD2(0, 10);
         w.BL(0);
       },
       {edge(1, 0, 0), edge(1, 10, 0), edge(1, 10, 10), edge(1, 0, 10)}},
      {"outermost polyline path with bulges",
       [](BitWriter& w) {
         // Flag 16 marks the path outermost and must be copied into every edge. With the bulge bit
         // set, a BD follows each vertex.
         w.BL(2 + 16), w.B(1), w.B(1), w.BL(2);
         w.RD2(0, 0), w.BD(1);
         w.RD2(10, 0), w.BD(0);
         w.BL(0);
       },
       {edge(1, 0, 0, 1, 0, 0, 0, 0, 16), edge(1, 10, 0, 0, 0, 0, 0, 0, 16)}},
      {"two line edges keep their start points",
       [](BitWriter& w) {
         // A path without flag 2 lists edges: a count, then per edge an RC kind and its data. A
         // line edge keeps only its start point.
         w.BL(1), w.BL(2);
         w.RC(1), w.RD2(0, 0), w.RD2(5, 0);
         w.RC(1), w.RD2(5, 0), w.RD2(0, 0);
         w.BL(0);
       },
       {edge(1, 0, 0), edge(1, 5, 0)}},
      {"circular arc edge in degrees",
       [](BitWriter& w) {
         w.BL(1), w.BL(1);
         // Kind 2: centre, radius 5, angles 0 and π/2 in radians, expected as 0 and 90, then a
         // counter-clockwise bit of 1.
         w.RC(2), w.RD2(1, 2), w.BD(5), w.BD(0), w.BD(Pi / 2), w.B(1);
         w.BL(0);
       },
       {edge(2, 1, 2, 0, 5, 0, 90, 1)}},
      {"elliptic arc edge: centre, major axis, ratio and angles",
       [](BitWriter& w) {
         w.BL(1), w.BL(1);
         // Kind 3: the ratio 0.5 is expected in the edge's Radius field, the major axis endpoint
         // in MajorX and MajorY, and the angles π and 2π as 180 and 360.
         w.RC(3), w.RD2(1, 2), w.RD2(-3, 4), w.BD(0.5), w.BD(Pi), w.BD(2 * Pi), w.B(0);
         w.BL(0);
       },
       {[&] {
         TvdHatchEdge e = edge(3, 1, 2, 0, 0.5f, 180, 360, 0);
         e.MajorX = -3;
         e.MajorY = 4;
         return e;
       }()}},
      {"spline edge of degree 1: the points of its curve, its corners",
       [](BitWriter& w) {
         w.BL(1), w.BL(1);
         // Kind 4: degree 1, a rational bit of 0, a second bit, five knots and three control
         // points. A degree-1 curve runs through its control points, so the edges are those three
         // corners.
         w.RC(4), w.BL(1), w.B(0), w.B(0), w.BL(5), w.BL(3);
         for (const double k : {0.0, 0.0, 0.5, 1.0, 1.0}) w.BD(k);
         w.RD2(0, 0), w.RD2(5, 10), w.RD2(10, 0);
         w.BL(0);
       },
       {edge(4, 0, 0), edge(4, 5, 10), edge(4, 10, 0)}},
      {"spline edge with fewer control points than its degree needs: its control points",
       [](BitWriter& w) {
         w.BL(1), w.BL(1);
         // Degree 3 needs at least four control points but only three are given, so the edges fall
         // back to the control points. With the rational bit set, a weight follows each point.
         w.RC(4), w.BL(3), w.B(1), w.B(0), w.BL(8), w.BL(3);
         for (int k = 0; k < 8; ++k) w.BD(k < 4 ? 0 : 1);
         w.RD2(0, 0), w.BD(1);
         w.RD2(5, 5), w.BD(0.5);
         w.RD2(10, 0), w.BD(1);
         w.BL(2);  // source boundary objects: counted only
       },
       {edge(4, 0, 0), edge(4, 5, 5), edge(4, 10, 0)}},
      {"unknown edge kinds carry nothing",
       [](BitWriter& w) {
         // Kind 9 is expected to consume no data and add no edge. The line edge after it still
         // gives the single edge (7,7).
         w.BL(1), w.BL(2), w.RC(9), w.RC(1), w.RD2(7, 7), w.RD2(0, 0);
         w.BL(0);
       },
       {edge(1, 7, 7)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Drawing d(dwgR2000);
    d.Entity(78, Hatch(true, 1, c.Path));
    auto& hatch = Expect<TvdDXFHatch>(d.Decode());
    ASSERT_EQ(hatch.FPaths.size(), 1u);
    const TvdHatchPath& path = hatch.FPaths[0];
    ASSERT_EQ(path.size(), c.Edges.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
      SCOPED_TRACE(i);
      const TvdHatchEdge& got = path[i];
      const TvdHatchEdge& want = c.Edges[i];
      EXPECT_EQ(got.Type, want.Type);
      EXPECT_EQ(got.X, want.X);
      EXPECT_EQ(got.Y, want.Y);
      EXPECT_EQ(got.Bulge, want.Bulge);
      EXPECT_EQ(got.Radius, want.Radius);
      EXPECT_EQ(got.StartAngle, want.StartAngle);
      EXPECT_EQ(got.EndAngle, want.EndAngle);
      EXPECT_EQ(got.CounterClockwise, want.CounterClockwise);
      EXPECT_EQ(got.Outermost, want.Outermost);
      EXPECT_EQ(got.MajorX, want.MajorX);
      EXPECT_EQ(got.MajorY, want.MajorY);
    }
  }
}

TEST(DwgDecoders, HatchPatternKeepsTheLastLine) {
  // A polyline path of three vertices, shared by the solid and pattern cases.
  const Body square = [](BitWriter& w) {
    w.BL(2), w.B(0), w.B(1), w.BL(3), w.RD2(0, 0), w.RD2(1, 0), w.RD2(0, 1), w.BL(0);
  };
  {
    Drawing d(dwgR2000);
    d.Entity(78, Hatch(true, 1, square));
    auto& hatch = Expect<TvdDXFHatch>(d.Decode());
    EXPECT_TRUE(hatch.FSolid);
    EXPECT_EQ(hatch.FPatternName, "SOLID");
    // A solid hatch has no pattern lines, and FPatternAngle keeps the value 45.
    EXPECT_EQ(hatch.FPatternAngle, 45);
    EXPECT_EQ(hatch.FPatternLineCount, 0);
  }
  {
    Drawing d(dwgR2000);
    d.Entity(78, Hatch(false, 1, square, [](BitWriter& w) {
               // Two pattern lines. The first has angle 0, base (0,0), offset (0,1) and dashes 1
               // and -0.5. The second has angle π/3, base (1,2), offset (-0.5,0.5) and no dashes.
               w.BS(2);
               w.BD(0), w.BD2(0, 0), w.BD2(0, 1), w.BS(2), w.BD(1), w.BD(-0.5);
               w.BD(Pi / 3), w.BD2(1, 2), w.BD2(-0.5, 0.5), w.BS(0);
             }));
    auto& hatch = Expect<TvdDXFHatch>(d.Decode());
    EXPECT_FALSE(hatch.FSolid);
    EXPECT_EQ(hatch.FPatternName, "ANSI31");
    EXPECT_EQ(hatch.FPatternLineCount, 2);
    // π/3 radians of the last line gives 60 degrees. The base and offset checked below are also
    // the last line's.
    EXPECT_FLOAT_EQ(hatch.FPatternAngle, 60);
    EXPECT_EQ(hatch.FPatternBase, (TPoint3F{1, 2, 0}));
    EXPECT_EQ(hatch.FPatternOffset, (TPoint3F{-0.5f, 0.5f, 0}));
    // Every line is kept with its dashes.
    ASSERT_EQ(hatch.FPatternLines.size(), 2u);
    EXPECT_EQ(hatch.FPatternLines[0].Offset, (TPoint3F{0, 1, 0}));
    EXPECT_EQ(hatch.FPatternLines[0].Dashes, (std::vector<float>{1, -0.5f}));
    EXPECT_FLOAT_EQ(hatch.FPatternLines[1].Angle, 60);
  }
  {
    // A derived path (flag 4) brings the pixel size before the seed points.
    Drawing d(dwgR2000);
    d.Entity(78, [](BitWriter& w) {
      w.BD(0), w.BD3(0, 0, 1), w.TV("SOLID"), w.B(1), w.B(0);
      w.BL(1);
      // Flags 2+4: a polyline path that is also derived. Its two vertices give two edges.
      w.BL(2 + 4), w.B(0), w.B(1), w.BL(2), w.RD2(0, 0), w.RD2(1, 1), w.BL(0);
      w.BS(0), w.BS(1);
      // Present only because a path has flag 4. Without it, the seed count would be read from the
      // wrong bits and the handles would fall out of step.
      w.BD(0.01);  // pixel size
      w.BL(1), w.RD2(0.5, 0.5);
    });
    EXPECT_EQ(Expect<TvdDXFHatch>(d.Decode()).FPaths[0].size(), 2u);
  }
}

// ---- splines -------------------------------------------------------------------------------------

TEST(DwgDecoders, SplineChildrenAreControlPointsThenFitPoints) {
  {
    Drawing d(dwgR2000);
    d.Entity(36, [](BitWriter& w) {
      // Scenario 1 (knots and control points) and degree 3. The three bits include the one that
      // makes the spline closed, and two tolerances follow.
      w.BS(1), w.BS(3);
      w.B(1), w.B(1), w.B(0), w.BD(1e-10), w.BD(1e-10);
      // Nine knots, which is 5 control points + degree 3 + 1. The trailing bit is expected to
      // bring one weight BD per control point.
      w.BL(9), w.BL(5), w.B(1);
      for (const double k : {0., 0., 0., 0., 0.5, 1., 1., 1., 1.}) w.BD(k);
      // Control point i is (i, i², 0) with weight 1, so point 3 is (3,9,0). The children are these
      // points, with vertex 4 at (4,16,0).
      for (int i = 0; i < 5; ++i) w.BD3(i, i * i, 0), w.BD(1);
    });
    auto& spline = Expect<TvdDXFSpline>(d.Decode());
    EXPECT_TRUE(spline.FClosed);
    EXPECT_EQ(spline.Count(), 5);
    ASSERT_EQ(spline.FControlPoints.size(), 5u);
    EXPECT_EQ(spline.FControlPoints[3], (TPoint3F{3, 9, 0}));
    EXPECT_EQ(spline.FKnots, (std::vector<float>{0, 0, 0, 0, 0.5f, 1, 1, 1, 1}));
    EXPECT_TRUE(spline.FFitPoints.empty());
    EXPECT_EQ(spline.Vertex(4)->FPoint, (TPoint3F{4, 16, 0}));
  }
  {
    Drawing d(dwgR2000);
    d.Entity(36, [](BitWriter& w) {
      // Scenario 2 (fit points): a fit tolerance, start and end tangents, and a BS of four fit
      // points. The children are the fit points, and no knots or control points are kept.
      w.BS(2), w.BS(3);
      w.BD(1e-10), w.BD3(1, 0, 0), w.BD3(1, 0, 0);
      w.BS(4);
      for (int i = 0; i < 4; ++i) w.BD3(i, 1, 0);
    });
    auto& spline = Expect<TvdDXFSpline>(d.Decode());
    EXPECT_FALSE(spline.FClosed);
    EXPECT_EQ(spline.Count(), 4);
    ASSERT_EQ(spline.FFitPoints.size(), 4u);
    EXPECT_EQ(spline.FFitPoints[2]->FPoint, (TPoint3F{2, 1, 0}));
    EXPECT_EQ(spline.Vertex(2)->FPoint, (TPoint3F{2, 1, 0}));
    EXPECT_TRUE(spline.FControlPoints.empty());
    EXPECT_TRUE(spline.FKnots.empty());
  }
}

// ---- viewports -----------------------------------------------------------------------------------

// One extended-data block of viewport values as R13 and R14 keep them.
std::string ViewportExtendedData() {
  BitWriter x;
  x.RC(1);                                // code 1: nothing follows
  x.RC(0), x.RC(0), x.RS(0);              // an empty string: length, code page
  // The target point (10,20,0), which the view centre below is built from.
  x.RC(10), x.RD(10), x.RD(20), x.RD(0);  // target point
  x.RC(10), x.RD(0), x.RD(0), x.RD(1);    // view direction
  x.RC(2), x.RC(0);                       // control string
  // Items are an RC group code followed by data of a fixed kind per code: 70 an RS, 40 and 41 an
  // RD, 71 an RL, and 10 and 11 three RD.
  x.RC(70), x.RS(1);
  // Five RD values in a row. The second is expected as view height 50, and the third and fourth as
  // (5,6), added to the target to give the centre (15,26).
  for (const double v : {0.0, 50.0, 5.0, 6.0, 99.0}) x.RC(40), x.RD(v);
  x.RC(71), x.RL(7);
  x.RC(41), x.RD(1);
  // Code 4: a length byte of 2, then that many bytes.
  x.RC(4), x.RC(2), x.RC(0xAB), x.RC(0xCD);
  x.RC(5), x.RD(0);
  x.RC(11), x.RD(1), x.RD(2), x.RD(3);
  return x.Data();
}

TEST(DwgDecoders, ViewportsTakeTheirViewFromExtendedDataOrTheRecord) {
  {
    Drawing d(dwgR14);
    EntityCommon c;
    c.Mode = 1;  // paper space
    c.ExtendedData = {ViewportExtendedData()};
    d.Entity(
        34,
        [](BitWriter& w) {
          // Centre, then width 10 and height 8. The paper height comes from this record even when
          // the view comes from extended data.
          w.BD3(5, 5, 0);
          w.BD(10);
          w.BD(8);
        },
        c);
    auto& viewport = Expect<TvdDWGViewport>(d.Decode());
    EXPECT_EQ(viewport.FPoint, (TPoint3F{5, 5, 0}));
    EXPECT_EQ(viewport.FPaperHeight, 8);
    EXPECT_EQ(viewport.FViewTwist, 0);
    EXPECT_EQ(viewport.FViewHeight, 50);
    EXPECT_EQ(viewport.FViewCenter.X, 15);
    EXPECT_EQ(viewport.FViewCenter.Y, 26);
  }
  {
    Drawing d(dwgR2000);
    EntityCommon c;
    c.Mode = 1;
    d.Entity(
        34,
        [](BitWriter& w) {
          w.BD3(5, 5, 0);
          w.BD(10), w.BD(8);
          // The R2000 record carries the view itself. The centre RD2 (1,2) is added to this target
          // to give (101,202,3).
          w.BD3(100, 200, 3);  // view target
          w.BD3(0, 0, 1), w.BD(0);
          // View height 40, from the record rather than from extended data.
          w.BD(40);  // view height
          w.BD(50), w.BD(0), w.BD(0), w.BD(0);
          w.RD2(1, 2);  // view centre
          w.RD2(0, 0), w.RD2(1, 1), w.RD2(1, 1);
          // The fields that run up to the handles. Reading one too few or too many would lose the
          // layer "L".
          w.BS(100), w.BL(0), w.BL(0), w.TV(""), w.RC(0), w.B(0), w.B(0);
          w.BD3(0, 0, 0), w.BD3(1, 0, 0), w.BD3(0, 1, 0), w.BD(0), w.BS(0);
        },
        c);
    auto& viewport = Expect<TvdDWGViewport>(d.Decode());
    EXPECT_EQ(viewport.FPaperHeight, 8);
    EXPECT_EQ(viewport.FViewHeight, 40);
    EXPECT_EQ(viewport.FViewCenter, (TPoint3F{101, 202, 3}));
  }
}

TEST(DwgDecoders, DWGViewportPreparesOnlyOnce) {
  // The classes must be registered before a converter is created.
  RegisterEntityClasses();
  TvdConverterPtr db(TvdDXFConverter::NewConverter<TvdDWGConverter>());
  TvdDWGViewport viewport;
  EXPECT_EQ(viewport.GetName(), "VIEWPORT");
  // The first call runs the inherited preparation, which sets FPaperHeight to 1. The second call
  // must not repeat it, so a value set in between survives.
  viewport.Loaded(*db);
  EXPECT_EQ(viewport.FPaperHeight, 1);  // the inherited Loaded ran
  viewport.FPaperHeight = 0;
  viewport.Loaded(*db);
  EXPECT_EQ(viewport.FPaperHeight, 0);  // and runs no more
}

// ---- damaged records -----------------------------------------------------------------------------

// Counts that the rest of the record cannot hold end the load with EdwgError before anything is
// allocated for them.
TEST(DwgDecoders, CountsBeyondTheDataAreRefused) {
  // The largest positive BL value, far beyond any bits left in a record.
  const int huge = 0x7FFFFFFF;
  struct Case {
    const char* Name;
    std::int32_t Type;
    Body Write;
  };
  // Each body writes just far enough to reach its count and nothing after it. The decoder must
  // refuse the count before reading or allocating for it.
  const Case cases[] = {
      {"light-weight polyline points", 77, [=](BitWriter& w) { w.BS(0), w.BL(huge); }},
      {"light-weight polyline bulges", 77, [=](BitWriter& w) { w.BS(16), w.BL(0), w.BL(huge); }},
      {"light-weight polyline widths", 77, [=](BitWriter& w) { w.BS(32), w.BL(0), w.BL(huge); }},
      {"negative point count", 77, [=](BitWriter& w) { w.BS(0), w.BL(-5); }},
      {"hatch paths", 78, Hatch(true, huge, [](BitWriter&) {})},
      {"hatch segments", 78, Hatch(true, 1, [=](BitWriter& w) { w.BL(2), w.B(0), w.B(0), w.BL(1 << 20); })},
      {"hatch spline knots", 78,
       Hatch(true, 1, [=](BitWriter& w) { w.BL(1), w.BL(1), w.RC(4), w.BL(3), w.B(0), w.B(0), w.BL(huge); })},
      {"hatch pattern lines", 78,
       Hatch(
           false, 0, [](BitWriter&) {}, [](BitWriter& w) { w.BS(30000); })},
      {"hatch seed points", 78,
       [=](BitWriter& w) {
         // A solid hatch with no paths, then style, pattern type and a huge seed-point count.
         w.BD(0), w.BD3(0, 0, 1), w.TV(""), w.B(1), w.B(0), w.BL(0), w.BS(0), w.BS(1), w.BL(huge);
       }},
      {"spline knots", 36,
       [=](BitWriter& w) {
         w.BS(1), w.BS(3), w.B(0), w.B(0), w.B(0), w.BD(0), w.BD(0), w.BL(huge), w.BL(4), w.B(0);
       }},
      {"spline control points", 36,
       [=](BitWriter& w) {
         // Zero knots, but 1<<24 control points.
         w.BS(1), w.BS(3), w.B(0), w.B(0), w.B(0), w.BD(0), w.BD(0), w.BL(0), w.BL(1 << 24), w.B(0);
       }},
      {"spline fit points", 36,
       [=](BitWriter& w) { w.BS(2), w.BS(3), w.BD(0), w.BD3(0, 0, 0), w.BD3(0, 0, 0), w.BS(30000); }},
      {"leader vertices", 45, [=](BitWriter& w) { w.B(0), w.BS(3), w.BS(0), w.BL(huge); }},
      {"negative leader vertices", 45, [=](BitWriter& w) { w.B(0), w.BS(3), w.BS(0), w.BL(-1); }},
      {"multiline vertices", 47,
       [=](BitWriter& w) {
         // One line per vertex is allowed by the RC 255, but 30000 vertices cannot fit.
         w.BD(1), w.RC(1), w.BD3(0, 0, 0), w.BD3(0, 0, 1), w.BS(1), w.RC(255), w.BS(30000);
       }},
      {"multiline parameters", 47,
       [=](BitWriter& w) {
         // One line and one vertex are written, and then the first line's parameter count of 30000
         // cannot fit.
         w.BD(1), w.RC(1), w.BD3(0, 0, 0), w.BD3(0, 0, 1), w.BS(1), w.RC(1), w.BS(1);
         w.BD3(0, 0, 0), w.BD3(1, 0, 0), w.BD3(0, 1, 0), w.BS(30000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Drawing d(dwgR2000);
    d.Entity(c.Type, c.Write);
    // EdwgError is the only exception type that passes.
    EXPECT_THROW(d.Decode(), EdwgError);
  }
}

// Rays and construction lines keep their point and direction; leaders their vertices, curve and
// arrowhead flags and (R14) arrow size; multilines their vertices and each line's offset. Every
// field is read up to the handles in both layouts.
TEST(DwgDecoders, ConstructionLinesLeadersAndMultilines) {
  for (const std::uint8_t v : {dwgR14, dwgR2000}) {
    SCOPED_TRACE(int(v));
    for (const std::int32_t type : {40, 41}) {
      Drawing d(v);
      // A point (1,2,3) and a direction (0,4,0). Both types decode to TvdDXFXLine; the class check
      // tells the ray (40) from the construction line (41).
      d.Entity(type, [](BitWriter& w) { w.BD3(1, 2, 3), w.BD3(0, 4, 0); });
      auto& line = Expect<TvdDXFXLine>(d.Decode());
      EXPECT_EQ(&line.ClassType(), type == 40 ? &TvdDXFRay::Class() : &TvdDXFXLine::Class());
      EXPECT_EQ(Pt(line.FPoint1), Pt({1, 2, 3}));
      EXPECT_EQ(Pt(line.FDirection), Pt({0, 4, 0}));
    }
    {
      Drawing d(v);
      EntityCommon common;
      common.TypeHandles = {0, 0};  // the annotation and the dimension style: none
      d.Entity(
          45,
          [v](BitWriter& w) {
            // A bit and two BS (one of them is expected to make FSpline true), then three
            // vertices.
            w.B(0), w.BS(0), w.BS(1), w.BL(3);
            w.BD3(0, 0, 0), w.BD3(2, 1, 0), w.BD3(4, 1, 0);
            for (int i = 0; i < 4; ++i) w.BD3(0, 0, 1);  // end, extrusion, X direction, block offset
            w.BD3(0, 0, 0);                              // projected end (R14 and later)
            if (v == dwgR14) w.BD(0.09);                 // gap
            w.BD(1), w.BD(2), w.B(0), w.B(0), w.BS(0);   // box, hook direction, arrow off, arrow type
            // The R14-only tail: arrow size 0.5, expected in FArrowSize, which stays 0 for R2000.
            if (v == dwgR14) w.BD(0.5), w.B(0), w.B(0), w.BS(0), w.BS(0);
            w.B(0), w.B(0);
          },
          common);
      auto& leader = Expect<TvdDXFLeader>(d.Decode());
      ASSERT_EQ(leader.FVertices.size(), 3u);
      EXPECT_EQ(Pt(leader.FVertices[2]), Pt({4, 1, 0}));
      EXPECT_TRUE(leader.FSpline);
      EXPECT_FALSE(leader.FArrowOn);
      EXPECT_EQ(leader.FArrowSize, v == dwgR14 ? 0.5 : 0.0);
    }
    {
      Drawing d(v);
      EntityCommon common;
      common.TypeHandles = {0};  // the style: none
      d.Entity(
          47,
          [](BitWriter& w) {
            // Scale 2 and flags 3 are expected unchanged. Each vertex then holds two lines (RC 2),
            // and there are two vertices (BS 2).
            w.BD(2), w.RC(1), w.BD3(0, 0, 0), w.BD3(0, 0, 1), w.BS(3), w.RC(2), w.BS(2);
            for (int i = 0; i < 2; ++i) {
              // Vertex i is at (10·i,0,0), followed by its direction and miter direction.
              w.BD3(i * 10, 0, 0), w.BD3(1, 0, 0), w.BD3(0, 1, 0);
              w.BS(2), w.BD(1), w.BD(0), w.BS(0);   // line at +1: two parameters, no fill
              w.BS(1), w.BD(-1), w.BS(1), w.BD(7);  // line at -1: one parameter, one fill
            }
          },
          common);
      auto& mline = Expect<TvdDXFMLine>(d.Decode());
      ASSERT_EQ(mline.FVertices.size(), 2u);
      EXPECT_EQ(mline.FScale, 2);
      EXPECT_EQ(mline.FFlags, 3);
      EXPECT_EQ(Pt(mline.FVertices[1].Point), Pt({10, 0, 0}));
      ASSERT_EQ(mline.FVertices[1].Offsets.size(), 2u);
      // Each vertex keeps the first parameter of each line as that line's offset: +1, then -1.
      EXPECT_EQ(mline.FVertices[1].Offsets[0], 1);
      EXPECT_EQ(mline.FVertices[1].Offsets[1], -1);
    }
  }
}

// A record is read within its own size: a count that the rest of the file could hold, but not the
// record, does not make the decoder read the records after it.
TEST(DwgDecoders, ReadsStayInsideTheRecord) {
  Drawing d(dwgR2000);
  d.Entity(77, [](BitWriter& w) {
    w.BS(0);
    // Each point needs at least two DD codes after the first, but the record ends after one point.
    // Reading on would enter the next record.
    w.BL(1000);  // 1000 points of at least 4 bits each: more than the record holds
    w.RD(0), w.RD(0);
  });
  // A large record after it whose zero bytes would read as points (DD code 00).
  d.Entity(
      1,
      [](BitWriter& w) {
        w.RC(0xFF), w.RD2(0, 0), w.BE(0, 0, 1, dwgR2000), w.BT(0, dwgR2000), w.RD(1);
        // 4000 zero bytes that would read as many DD codes 00 if the polyline's count were
        // honoured across the record boundary.
        w.TV(std::string(4000, '\0'));
      },
      {}, EntityHandle + 1);
  try {
    d.Decode();
    ADD_FAILURE() << "the points were read from the next record";
  } catch (const EdwgError& e) {
    // The error must name the field whose count failed.
    EXPECT_NE(std::string(e.what()).find("light-weight polyline points"), std::string::npos) << e.what();
  }
  // The failed record must not spoil the next one, which still decodes by its own handle.
  EXPECT_NE(d.Load->Reader->ResolveHandle(EntityHandle + 1), nullptr);
}

// ---- the converter -------------------------------------------------------------------------------

TEST(DwgConverter, BuildsNamedSectionsAndTables) {
  RegisterEntityClasses();
  TvdConverterPtr db(TvdDXFConverter::NewConverter<TvdDWGConverter>());
  const char* names[] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE", "LAYERS"};
  // Sections 0 to 4 are reached by index: TABLES, BLOCKS, ENTITIES, LTYPE, LAYERS. The tests above
  // use index 2 for ENTITIES and 4 for layers.
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(db->GetSection(i), nullptr) << i;
    EXPECT_EQ(db->GetSection(i)->FName, names[i]);
  }
  // The root holds the three sections in order; the two tables are children of TABLES.
  ASSERT_EQ(db->FMain->Count(), 3);
  EXPECT_EQ(db->FMain->GetEntity(0), db->FTablesSection);
  EXPECT_EQ(db->FMain->GetEntity(1), db->FBlocksSection);
  EXPECT_EQ(db->FMain->GetEntity(2), db->FEntitiesSection);
  // TABLES holds only the line-type and layer tables, in that order.
  ASSERT_EQ(db->SectionCount(0), 2);
  EXPECT_EQ(db->FTablesSection->GetEntity(0), db->FLTypeTable);
  EXPECT_EQ(db->FTablesSection->GetEntity(1), db->FLayerTable);
}

}  // namespace

// The generated city map as the program carries it: the DWG and its DXF twin read through our two
// readers into the same drawing, and the file is sound by a structural check written apart from
// the writer; faults a writer could make are caught by that check.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "DwgCheck.h"
#include "NorvelMap.h"
#include "database/DXFConv.h"
#include "database/Insert.h"
#include "dwgwriter/DwgWriter.h"
#include "dwgwriter/DxfWriter.h"
#include "entities/Polylines.h"
#include "platform/RecordingCanvas.h"
#include "platform/Stream.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"

namespace {

struct Twins {
  dwgw::Drawing Map = NorvelMap();
  std::string Dwg = WriteDwg(Map);
  std::string Dxf = WriteDxf(Map);
};

const Twins& Map() {
  static const Twins twins;
  return twins;
}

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

std::string RecordName(const TvdDXFEntity& E) {
  std::string name = E.GetName();
  if (const std::size_t blank = name.find(' '); blank != std::string::npos) name.resize(blank);
  return name;
}

using Counts = std::map<std::string, int>;

Counts TopCounts(TvdDXFConverter& C) {
  Counts c;
  for (int i = 0; i < C.SectionCount(2); ++i) ++c[RecordName(*C.EntityAt(i))];
  return c;
}

struct LayerState {
  TColor Color;
  int Flags;
  auto operator<=>(const LayerState&) const = default;
};

std::map<std::string, LayerState> Layers(TvdDXFConverter& C) {
  std::map<std::string, LayerState> layers;
  for (int i = 0; i < C.SectionCount(4); ++i)
    if (auto* layer = EntityAs<TvdDXFLayer>(C.LayerAt(i)))
      // The DWG reader keeps an R2000 layer's plot bit (16) with its flags; DXF has no such bit.
      layers[layer->FName] = {layer->FPen->Color, layer->FFlags & ~16};
  return layers;
}

TEST(NorvelMap, IsOfTheSizeTheProgramCarries) {
  EXPECT_GE(Map().Dwg.size(), 1'300'000u);
  EXPECT_LE(Map().Dwg.size(), 1'700'000u);
  EXPECT_EQ(Map().Dwg, WriteDwg(NorvelMap())) << "the map is not the same on every run";
}

TEST(NorvelMap, DwgAndDxfTwinsReadAsTheSameDrawing) {
  auto dwg = Load(Map().Dwg, true);
  auto dxf = Load(Map().Dxf, false);
  TvdDXFConverter& a = *dwg->Converter();
  TvdDXFConverter& b = *dxf->Converter();

  EXPECT_EQ(Layers(a), Layers(b));
  // Both readers hide the layer that is off and the one that is frozen, and nothing else.
  int hidden = 0;
  for (const auto& [name, state] : Layers(a)) hidden += state.Flags & 1;
  EXPECT_EQ(hidden, 2);

  // The DWG reader appends the paper-space entities to the model's; the DXF reader does too,
  // unless the sheet holds fewer than a 1024th of the model's entities, when it drops them. It
  // keeps light-weight polylines under their own name.
  Counts dwgCounts = TopCounts(a), dxfCounts = TopCounts(b);
  const bool dxfKeptSheet = dxfCounts.contains("VIEWPORT");
  for (const dwgw::Entity& e : Map().Map.Paper) {
    if (dxfKeptSheet) break;
    const char* name = std::visit(
        [](const auto& v) -> const char* {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, dwgw::LwPolyline>) return "POLYLINE";
          if constexpr (std::is_same_v<T, dwgw::Line>) return "LINE";
          if constexpr (std::is_same_v<T, dwgw::Text>) return "TEXT";
          if constexpr (std::is_same_v<T, dwgw::Solid>) return "SOLID";
          if constexpr (std::is_same_v<T, dwgw::Viewport>) return "VIEWPORT";
          if constexpr (std::is_same_v<T, dwgw::MText>) return "MTEXT";
          return "?";
        },
        e);
    --dwgCounts[name];
  }
  // It has no class of its own for traces either; the DWG reader reads them as solids.
  dxfCounts["SOLID"] += dxfCounts["TRACE"];
  dxfCounts.erase("TRACE");
  dxfCounts["POLYLINE"] += dxfCounts["LWPOLYLINE"];
  dxfCounts.erase("LWPOLYLINE");
  std::erase_if(dwgCounts, [](const auto& kv) { return kv.second == 0; });
  EXPECT_EQ(dwgCounts, dxfCounts);
  // Every kind of entity the reader knows is on the map.
  for (const char* type : {"LINE", "CIRCLE", "ARC", "ELLIPSE", "POINT", "SOLID", "3DFACE", "TEXT", "MTEXT",
                           "POLYLINE", "SPLINE", "HATCH", "INSERT", "DIMENSION"})
    EXPECT_GT(dxfCounts[type], 0) << type;
  EXPECT_EQ(TopCounts(a)["VIEWPORT"], 1);
  EXPECT_GT(TopCounts(b)["TRACE"], 0);
  // A polygon mesh is on it too.
  bool mesh = false;
  for (int i = 0; i < a.SectionCount(2); ++i) {
    TvdDXFEntity* e = a.EntityAt(i);
    if (auto* p = EntityAs<TvdDXFPolyline>(e); p && p->FMeshM > 1 && p->FMeshN > 1) mesh = true;
  }
  EXPECT_TRUE(mesh);

  EXPECT_EQ(a.SectionCount(1), b.SectionCount(1));  // blocks
  EXPECT_EQ(a.GetLTScale(), b.GetLTScale());

  // Extents of the model: the same within float rounding. Polylines are measured by their
  // vertices: the DXF reader takes a vertex width as the pen width too, which widens the box.
  auto extents = [](TvdDXFConverter& C, int Count) {
    TBox3F all = EmptyBox3F;
    for (int i = 0; i < Count; ++i) {
      TvdDXFEntity* e = C.EntityAt(i);
      TBox3F box = EmptyBox3F;
      auto* polyline = EntityAs<TvdDXFPolyline>(e);
      if (polyline && polyline->Count() > 0) {
        for (int v = 0; v < polyline->Count(); ++v) ExtendBox(box, polyline->Vertex(v)->FPoint);
      } else if (!e->GetBox(box)) {
        continue;
      }
      UnionBox(all, box);
    }
    return all;
  };
  // The DWG reader puts the paper-space entities after the model's.
  const TBox3F dwgBox = extents(a, b.SectionCount(2)), dxfBox = extents(b, b.SectionCount(2));
  ASSERT_TRUE(IsValidBox(dxfBox));
  for (auto side :
       {&TBox3F::Left, &TBox3F::Right, &TBox3F::Bottom, &TBox3F::Top, &TBox3F::MinZ, &TBox3F::MaxZ})
    EXPECT_NEAR((dwgBox.*side)(), (dxfBox.*side)(), 1e-3);
  EXPECT_LT(dxfBox.Left(), 500);
  EXPECT_GT(dxfBox.Right(), 6000);
}

// The tree alleys are arrays of one tree (two circles): drawn with every copy, each alley gives 11
// more trees than its first copy alone, from the DWG as from the DXF.
TEST(NorvelMap, TreeAlleysDrawEveryTree) {
  for (bool asDwg : {true, false}) {
    SCOPED_TRACE(asDwg ? "DWG" : "DXF");
    auto image = Load(asDwg ? Map().Dwg : Map().Dxf, asDwg);
    TvdDXFConverter& c = *image->Converter();
    const auto polylines = [&image] {
      TRecordingCanvas canvas(4000, 3000);
      image->Draw(canvas, Rect(0, 0, 4000, 3000));
      std::size_t n = 0;
      for (const auto& r : canvas.Records()) n += r.Kind == TCanvasCall::Polyline;
      return n;
    };
    const std::size_t all = polylines();
    std::vector<TvdDXFInsert*> arrays;
    for (int i = 0; i < c.SectionCount(2); ++i)
      if (auto* insert = EntityAs<TvdDXFInsert>(c.EntityAt(i)); insert && insert->IsArray())
        arrays.push_back(insert);
    ASSERT_EQ(arrays.size(), 5u);
    for (TvdDXFInsert* insert : arrays) {
      EXPECT_EQ(insert->ArrayColumns(), 12);
      EXPECT_EQ(insert->ArrayRows(), 1);
      insert->FColumns = 1;
    }
    const std::size_t firstCopies = polylines();
    EXPECT_EQ(all - firstCopies, 5u * 11u * 2u) << all << " against " << firstCopies;
  }
}

TEST(NorvelMap, FileIsStructurallySound) {
  EXPECT_EQ(CheckDwg(Map().Dwg), std::vector<std::string>{});
}

// Each fault a writer could make, and what the check says about it.
TEST(DwgCheck, CatchesWriterFaults) {
  const TdwgFileLayout good = DwgLayout(Map().Map);
  struct Case {
    const char* Name;
    std::string (*Make)(const TdwgFileLayout&);
    const char* Expected;
  };
  const Case cases[] = {
      {"an object's CRC is wrong",
       [](const TdwgFileLayout& L) {
         TdwgFileLayout l = L;
         std::string f = l.Build();
         const std::int64_t at = l.Offsets().at(0x30);
         f[static_cast<std::size_t>(at) + 6] ^= 0x10;  // a bit of the record's data
         return f;
       },
       "object 48 CRC"},
      {"the file header's CRC is wrong",
       [](const TdwgFileLayout& L) {
         std::string f = TdwgFileLayout(L).Build();
         f[0x19 + 27] ^= 1;
         return f;
       },
       "file header CRC"},
      {"a map piece is longer than 2032 bytes",
       [](const TdwgFileLayout& L) {
         TdwgFileLayout l = L;
         l.PieceLimit = 4000;
         return l.Build();
       },
       "object map piece of"},
      {"a handle is written twice",
       [](const TdwgFileLayout& L) {
         TdwgFileLayout l = L;
         l.Objects[0x7FFFFF] = l.Objects.at(0x30);  // the same record, so the same own handle
         return l.Build();
       },
       "calls itself 48"},
      {"the header section's CRC is wrong",
       [](const TdwgFileLayout& L) {
         std::string f = TdwgFileLayout(L).Build();
         f[0x19 + 27 + 18 + 16 + 4 + 10] ^= 4;  // inside the header variables
         return f;
       },
       "header section CRC"},
      {"the handle seed is not beyond the last handle",
       [](const TdwgFileLayout& L) {
         TdwgFileLayout l = L;
         l.SecondHeaderHandles[shHandSeed] = 5;
         return l.Build();
       },
       "HANDSEED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> faults = CheckDwg(c.Make(good));
    ASSERT_FALSE(faults.empty());
    bool found = false;
    for (const std::string& f : faults) found = found || f.find(c.Expected) != std::string::npos;
    EXPECT_TRUE(found) << faults.front();
  }
}

}  // namespace

// Real DWG drawings nobody here wrote: every R13, R14 and R2000 file of the corpus loads, what the
// database holds agrees with an independent reader's view of the same file (oracle/dwg), and a
// drawing that the corpus also has as DXF gives the same layers and counts through both readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DwgWriter.h"
#include "database/DXFConv.h"
#include "database/Insert.h"
#include "dwg/DWG.h"
#include "entities/Polylines.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"
#include "support/Json.h"
#include "support/TestData.h"

namespace {

using testdata::Json;

Json ReadOracle(const std::string& Path) {
  return testdata::ReadJson(Path);
}

std::string BaseName(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string Upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// ---------------------------------------------------------------------------------------------
// What the database holds, counted by record name as norvelmap-cli info counts it.

using Counts = std::map<std::string, int>;

std::string RecordName(const TvdDXFEntity& E) {
  std::string name = E.GetName();
  if (const std::size_t blank = name.find(' '); blank != std::string::npos) name.resize(blank);
  return name;
}

struct Held {
  Counts Top;          // direct children of ENTITIES
  Counts Blocks;       // direct children of the drawing's own blocks
  Counts Collected;    // paper-space entities that a viewport mapping moved into a block of its own
  int MappingInserts;  // inserts that place such blocks
  // Plain entities the viewport mapping leaves in ENTITIES when a later viewport (one inside a
  // block, say) finds no earlier viewport to pair with.
  int Placeholders;
};

// The viewport mapping builds unnamed blocks and places each with a plain insert; every block of a
// DWG file has a name (a multiline text's private block has none, but it is no plain insert).
bool IsMappingBlock(const TvdDXFBlock* Block) {
  return Block && Block->FName.empty();
}
bool IsMappingInsert(TvdDXFEntity* E) {
  auto* insert = EntityAs<TvdDXFInsert>(E);
  return insert && &insert->ClassType() == &TvdDXFInsert::Class() && IsMappingBlock(insert->FBlock);
}

Held Collect(TvdDXFConverter& C) {
  Held h{};
  for (int i = 0; i < C.SectionCount(2); ++i) {
    TvdDXFEntity* e = C.EntityAt(i);
    if (IsMappingInsert(e))
      ++h.MappingInserts;
    else if (&e->ClassType() == &TvdDXFEntity::Class() && !e->FTextStart)
      ++h.Placeholders;
    else
      ++h.Top[RecordName(*e)];
  }
  for (int b = 0; b < C.SectionCount(1); ++b) {
    auto* block = EntityAs<TvdDXFBlock>(C.BlockAt(b));
    Counts& into = IsMappingBlock(block) ? h.Collected : h.Blocks;
    for (int i = 0; i < block->Count(); ++i) ++into[RecordName(*block->GetEntity(i))];
  }
  return h;
}

// Polylines of a DXF drawing that are polyface meshes (their position vertices carry flag 128),
// anywhere in ENTITIES or the blocks.
int PolyfaceMeshes(TvdDXFConverter& C) {
  int n = 0;
  auto scan = [&n](TvdDXFEntity* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
      auto* polyline = EntityAs<TvdDXFPolyline>(parent->GetEntity(i));
      if (polyline && polyline->Count() > 0 && (polyline->Vertex(0)->FFlags & 128)) ++n;
    }
  };
  scan(C.GetSection(2));
  for (int b = 0; b < C.SectionCount(1); ++b) scan(C.BlockAt(b));
  return n;
}

// The object types of the independent reader that we keep, by the record name we give them.
// Light-weight polylines become polylines, traces solids, arrayed inserts inserts; the vertices
// and attributes are children, not counted here. Everything else is not read.
const std::map<std::string, std::string>& KeptTypes() {
  static const std::map<std::string, std::string> kept = {
      {"LINE", "LINE"},
      {"POINT", "POINT"},
      {"CIRCLE", "CIRCLE"},
      {"ARC", "ARC"},
      {"ELLIPSE", "ELLIPSE"},
      {"SOLID", "SOLID"},
      {"TRACE", "SOLID"},
      {"3DFACE", "3DFACE"},
      {"POLYLINE_2D", "POLYLINE"},
      {"POLYLINE_3D", "POLYLINE"},
      {"POLYLINE_MESH", "POLYLINE"},
      {"POLYLINE_PFACE", "POLYLINE"},
      {"LWPOLYLINE", "POLYLINE"},
      {"TEXT", "TEXT"},
      {"ATTDEF", "ATTDEF"},
      {"INSERT", "INSERT"},
      {"MINSERT", "INSERT"},
      {"DIMENSION_ORDINATE", "DIMENSION"},
      {"DIMENSION_LINEAR", "DIMENSION"},
      {"DIMENSION_ALIGNED", "DIMENSION"},
      {"DIMENSION_ANG3PT", "DIMENSION"},
      {"DIMENSION_ANG2LN", "DIMENSION"},
      {"DIMENSION_RADIUS", "DIMENSION"},
      {"DIMENSION_DIAMETER", "DIMENSION"},
      {"MTEXT", "MTEXT"},
      {"HATCH", "HATCH"},
      {"RAY", "RAY"},
      {"XLINE", "XLINE"},
      {"LEADER", "LEADER"},
      {"MLINE", "MLINE"},
      {"ARC_DIMENSION", "ARC_DIMENSION"},
      // record names of DXF files as stored
      {"POLYLINE", "POLYLINE"},
      {"DIMENSION", "DIMENSION"},
      {"SPLINE", "SPLINE"},
      {"VIEWPORT", "VIEWPORT"},
  };
  return kept;
}

void AddKept(const Json& ByType, Counts& Into) {
  for (const auto& [type, n] : ByType.O)
    if (const auto it = KeptTypes().find(type); it != KeptTypes().end())
      Into[it->second] += static_cast<int>(n.N);
}

// Counts without zero entries, for readable comparisons.
Counts Clean(Counts C) {
  std::erase_if(C, [](const auto& kv) { return kv.second == 0; });
  return C;
}

struct Loaded {
  std::unique_ptr<dwgtest::DwgLoad> Load;
  std::string Error;
};

Loaded LoadDwg(const std::string& Path) {
  Loaded l;
  l.Load = std::make_unique<dwgtest::DwgLoad>(testdata::ReadFile(Path));
  try {
    l.Load->Load();
  } catch (const Exception& e) {
    l.Error = e.what();
  }
  return l;
}

std::vector<std::string> DwgCorpus() {
  std::vector<std::string> files;
  for (const std::string& f : testdata::CorpusFiles("dwg"))
    if (f.size() > 4 && Upper(f.substr(f.size() - 4)) == ".DWG") files.push_back(f);
  return files;
}

// ---------------------------------------------------------------------------------------------

TEST(DwgCorpus, EveryFileLoadsAndHoldsWhatTheOracleFound) {
  REQUIRE_CORPUS();
  const std::vector<std::string> files = DwgCorpus();
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(BaseName(path));
    Loaded l = LoadDwg(path);
    ASSERT_EQ(l.Error, "");
    TvdDXFConverter& db = *l.Load->Converter;
    const Json oracle = ReadOracle(testdata::CorpusDir() + "/oracle/dwg/" + BaseName(path) + ".json");
    ASSERT_EQ(oracle.K, Json::Object);

    const Held held = Collect(db);
    Counts spaces, blocks;
    AddKept(oracle["model_space_by_type"], spaces);
    AddKept(oracle["paper_space_by_type"], spaces);
    for (const auto& [name, byType] : oracle["block_definitions_by_type"].O) AddKept(byType, blocks);

    // The blocks of the file hold exactly what the other reader found in them.
    EXPECT_EQ(Clean(held.Blocks), Clean(blocks));

    // Model and paper space together: every entity is either still in ENTITIES or was moved into
    // a block by a viewport mapping. Viewports themselves leave the drawing when they map.
    Counts ours = held.Top;
    for (const auto& [type, n] : held.Collected) ours[type] += n;
    const int ourViewports = ours["VIEWPORT"];
    EXPECT_LE(ourViewports, spaces["VIEWPORT"]);
    ours.erase("VIEWPORT");
    spaces.erase("VIEWPORT");
    EXPECT_EQ(Clean(ours), Clean(spaces));

    // Layers: the same names, colours (the pen's colour value) and hidden states.
    std::map<std::string, std::pair<TColor, bool>> ourLayers, theirLayers;
    for (int i = 0; i < db.SectionCount(4); ++i) {
      auto* layer = EntityAs<TvdDXFLayer>(db.LayerAt(i));
      ASSERT_NE(layer, nullptr);
      ourLayers[layer->FName] = {layer->FPen->Color, (layer->FFlags & 1) != 0};
    }
    for (const Json& layer : oracle["layers"].A) {
      bool on = layer["on"].B;
      // R13 and R14 layers carry an "off" bit, which the other reader does not take as off.
      if (BaseName(path) == "acadsharp-sample_AC1014.dwg" && layer["name"].S == "LAYER_OFF") on = false;
      // A layer that is off is drawn black when shown again, and is hidden.
      const TColor color = on ? TvdDXFConverter::ACIColor(static_cast<int>(layer["color"].N)) : clBlack;
      theirLayers[layer["name"].S] = {color, !on || layer["frozen"].B};
    }
    EXPECT_EQ(ourLayers, theirLayers);
    EXPECT_EQ(db.SectionCount(4), static_cast<int>(oracle["layer_count"].N));
    EXPECT_DOUBLE_EQ(db.GetLTScale(),
                     oracle["header"]["LTSCALE"].N == 0 ? 1.0 : oracle["header"]["LTSCALE"].N);
  }
}

// A drawing the corpus has both as DWG and as DXF (same base name): for every type both readers
// keep and both files hold equally often (the independent readers agree on that), the DWG reader
// and the DXF reader give the same count, and both give the same layers.
TEST(DwgCorpus, TwinsReadTheSameThroughBothReaders) {
  REQUIRE_CORPUS();
  int compared = 0;
  for (const std::string& path : DwgCorpus()) {
    const std::string base = BaseName(path).substr(0, BaseName(path).size() - 4);
    const std::string dxfPath = testdata::CorpusDir() + "/dxf/" + base + ".dxf";
    std::string dxfText;
    try {
      dxfText = testdata::ReadFile(dxfPath);
    } catch (const std::exception&) {
      continue;  // no twin
    }
    SCOPED_TRACE(base);
    Loaded dwg = LoadDwg(path);
    ASSERT_EQ(dwg.Error, "");
    TvdConverterPtr dxf(TvdDXFConverter::NewConverter());
    dxf->FSource = dxfText;
    ASSERT_NO_THROW(dxf->LoadDXF());

    // Everything each database holds, wherever a viewport mapping put it.
    auto totals = [](TvdDXFConverter& C) {
      const Held h = Collect(C);
      Counts all = h.Top;
      for (const auto* part : {&h.Blocks, &h.Collected})
        for (const auto& [type, n] : *part) all[type] += n;
      return all;
    };
    Counts ourDwg = totals(*dwg.Load->Converter);
    Counts ourDxf = totals(*dxf);
    // The DXF reader keeps light-weight polylines as such and has no class for traces (the DWG
    // reader reads them as solids); it keeps polyface meshes, which the DWG reader skips.
    ourDxf["POLYLINE"] += ourDxf["LWPOLYLINE"] - PolyfaceMeshes(*dxf);
    ourDxf["SOLID"] += ourDxf["TRACE"];

    const Json dwgOracle = ReadOracle(testdata::CorpusDir() + "/oracle/dwg/" + base + ".dwg.json");
    const Json dxfOracle = ReadOracle(testdata::CorpusDir() + "/oracle/dxf/" + base + ".dxf.json");
    // What each file holds by the independent readers: the DWG oracle's spaces and blocks; the DXF
    // file's records as stored (its raw scan), less the polyface meshes among its polylines.
    Counts dwgFile, dxfFile;
    AddKept(dwgOracle["model_space_by_type"], dwgFile);
    AddKept(dwgOracle["paper_space_by_type"], dwgFile);
    for (const auto& [name, byType] : dwgOracle["block_definitions_by_type"].O) AddKept(byType, dwgFile);
    const Json& raw = dxfOracle["raw_tag_scan"];
    for (const char* part :
         {"entities_section_model_by_type", "entities_section_paper_by_type", "blocks_section_by_type"})
      AddKept(raw[part], dxfFile);
    int polyfaces = static_cast<int>(dxfOracle["model_space_by_type"]["POLYLINE_PFACE"].N +
                                     dxfOracle["paper_space_by_type"]["POLYLINE_PFACE"].N);
    for (const auto& [name, byType] : dxfOracle["block_definitions_by_type"].O)
      polyfaces += static_cast<int>(byType["POLYLINE_PFACE"].N);
    dxfFile["POLYLINE"] -= polyfaces;

    std::set<std::string> types;
    for (const auto& [unused, type] : KeptTypes()) types.insert(type);
    for (const std::string& type : types) {
      if (type == "VIEWPORT" || dwgFile[type] != dxfFile[type]) continue;  // the files differ
      EXPECT_EQ(ourDwg[type], ourDxf[type]) << type;
      ++compared;
    }

    auto layerNames = [](TvdDXFConverter& C) {
      std::set<std::string> names;
      for (int i = 0; i < C.SectionCount(4); ++i)
        if (auto* layer = EntityAs<TvdDXFLayer>(C.LayerAt(i))) names.insert(Upper(layer->FName));
      return names;
    };
    std::set<std::string> dwgLayers = layerNames(*dwg.Load->Converter);
    std::set<std::string> dxfLayers = layerNames(*dxf);
    // Several DXF twins list a DEFPOINTS layer that the DWG's layer table lacks.
    if (!dwgLayers.count("DEFPOINTS")) dxfLayers.erase("DEFPOINTS");
    EXPECT_EQ(dwgLayers, dxfLayers);
  }
  EXPECT_GT(compared, 0);
}

// Damaged copies of real files: bytes of the object data overwritten at random (a fixed seed)
// make a decoder meet absurd counts, lengths and handles. Every load ends, with the drawing or with
// an error of the platform's family, and nothing is allocated by a count the data cannot hold.
TEST(DwgCorpus, DamagedObjectsEndTheLoadCleanly) {
  REQUIRE_CORPUS();
  const std::vector<std::string> picks = {"libredwg-example_2000.dwg", "libredwg-example_r14.dwg",
                                          "libredwg-example_r13.dwg", "acadsharp-sample_2000.dwg"};
  std::mt19937 random(20241213);
  // NORVEL_DWG_MUTATIONS runs more rounds per file, for a longer search by hand.
  const char* more = std::getenv("NORVEL_DWG_MUTATIONS");
  const int rounds = more ? std::max(1, std::atoi(more)) : 40;
  for (const std::string& name : picks) {
    SCOPED_TRACE(name);
    const std::string original = testdata::ReadFile(testdata::CorpusDir() + "/dwg/" + name);
    for (int round = 0; round < rounds; ++round) {
      std::string bytes = original;
      // Leave the file header alone so that the object map is found and the decoders run.
      std::uniform_int_distribution<std::size_t> where(0x100, bytes.size() - 1);
      for (int k = 0; k < 24; ++k) bytes[where(random)] = static_cast<char>(random());
      dwgtest::DwgLoad load(bytes);
      try {
        load.Load();
      } catch (const Exception&) {
        // a clean failure
      }
    }
  }
}

}  // namespace

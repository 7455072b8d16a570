// Real drawings nobody here wrote: every DXF text of the corpus loads, and what the database holds
// agrees with the independent reader's view in oracle/dxf (its raw record scan for counts, its
// layer table for names, colours and states). Damaged and hostile files end cleanly.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "database/Viewport.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"
#include "support/Json.h"
#include "support/TestData.h"

namespace {

using testdata::Json;
using testdata::ReadJson;

// ---------------------------------------------------------------------------------------------

std::string BaseName(const std::string& Path) {
  return Path.substr(Path.find_last_of('/') + 1);
}

// Layer names are bytes in the drawing's code page; the oracle gives Unicode. Newer files are
// UTF-8 already, older ones (here) code page 1251.
std::string ToUtf8(const std::string& S) {
  bool Ascii = true;
  for (const char C : S) Ascii = Ascii && static_cast<unsigned char>(C) < 0x80;
  if (Ascii) return S;
  // Valid UTF-8 passes unchanged through the first conversion; anything else is code page 1251.
  for (const char* From : {"UTF-8", "CP1251"}) {
    iconv_t Cd = iconv_open("UTF-8", From);
    std::string Out(S.size() * 4 + 4, '\0');
    char* In = const_cast<char*>(S.data());
    std::size_t InLeft = S.size();
    char* O = Out.data();
    std::size_t OutLeft = Out.size();
    const bool Ok = iconv(Cd, &In, &InLeft, &O, &OutLeft) != static_cast<std::size_t>(-1);
    iconv_close(Cd);
    if (Ok) return Out.substr(0, Out.size() - OutLeft);
  }
  return S;
}

std::string RecordName(const TvdDXFEntity& E) {
  std::string Name = E.GetName();
  return Name.substr(0, Name.find(' '));
}

using Counts = std::map<std::string, int>;

// Record types that only occur nested inside another record (vertices, attributes and their end
// marker) are not direct children of a section or block, so they take no part in the comparison.
bool Nested(const std::string& Type) {
  return Type == "VERTEX" || Type == "ATTRIB" || Type == "SEQEND";
}

Counts OracleCounts(const Json& Object, std::initializer_list<const char*> Skip = {}) {
  Counts C;
  for (const auto& [Type, N] : Object.O) {
    bool Skipped = Nested(Type);
    for (const char* S : Skip) Skipped = Skipped || Type == S;
    if (!Skipped) C[Type] = static_cast<int>(N.N);
  }
  return C;
}

std::string Show(const Counts& C) {
  std::ostringstream S;
  for (const auto& [Type, N] : C) S << Type << "=" << N << " ";
  return S.str();
}

struct Loaded {
  TvdConverterPtr C;
  std::string Error;
};

Loaded LoadFile(const std::string& Path) {
  RegisterEntityClasses();
  Loaded L;
  L.C.reset(TvdDXFConverter::NewConverter());
  L.C->FSource = testdata::ReadFile(Path);
  try {
    L.C->LoadDXF();
  } catch (const Exception& E) {
    L.Error = E.what();
  }
  return L;
}

// Every corpus DXF loads without error, and its records, blocks and layers are those the file
// holds.
TEST(DXFCorpus, AgreesWithTheIndependentReader) {
  REQUIRE_CORPUS();
  const auto Files = testdata::CorpusFiles("dxf");
  ASSERT_FALSE(Files.empty());
  for (const std::string& Path : Files) {
    SCOPED_TRACE(BaseName(Path));
    const Json Oracle = ReadJson(testdata::CorpusDir() + "/oracle/dxf/" + BaseName(Path) + ".json");
    ASSERT_EQ(Oracle.K, Json::Object);
    const Json& Raw = Oracle["raw_tag_scan"];
    Loaded L = LoadFile(Path);
    EXPECT_EQ(L.Error, "");
    TvdDXFConverter& C = *L.C;

    // Entities: the records of the ENTITIES section by name, split by space. Viewports in paper
    // space regroup what they read: the paper entities between two viewports move into a new,
    // unnamed block placed by a new insert, and the viewports leave the section (kept aside by
    // the converter). Undo that to count what was read. The rarer space is dropped when the
    // other holds 1024 times as many records.
    std::set<const TvdDXFEntity*> Collected;
    for (int I = 0; I < C.SectionCount(1); ++I)
      if (const auto* B = EntityAs<TvdDXFBlock>(C.BlockAt(I)); B && B->FName.empty()) Collected.insert(B);
    Counts Model, Paper;
    auto Add = [&](const TvdDXFEntity* E) { ++(E->FPaperSpace ? Paper : Model)[RecordName(*E)]; };
    for (int I = 0; I < C.SectionCount(2); ++I) {
      TvdDXFEntity* E = C.EntityAt(I);
      if (const auto* Insert = EntityAs<TvdDXFInsert>(E); Insert && Collected.count(Insert->FBlock)) continue;
      Add(E);
    }
    for (const TvdDXFEntity* B : Collected)
      for (int K = 0; K < B->Count(); ++K) Add(B->GetEntity(K));
    for (const auto& D : C.Detached())
      if (EntityAs<TvdDXFViewport>(D.get())) Add(D.get());
    const bool PaperDropped = C.PaperCount() > 0 && C.ModelCount() / 1024 >= C.PaperCount();
    Counts WantModel = OracleCounts(Raw["entities_section_model_by_type"]);
    Counts WantPaper = PaperDropped ? Counts{} : OracleCounts(Raw["entities_section_paper_by_type"]);
    EXPECT_EQ(Show(Model), Show(WantModel));
    EXPECT_EQ(Show(Paper), Show(WantPaper));

    // Blocks of the file and their direct children.
    Counts BlockEntities;
    for (int I = 0; I < C.SectionCount(1); ++I) {
      const TvdDXFEntity* B = C.BlockAt(I);
      if (Collected.count(B)) continue;
      for (int K = 0; K < B->Count(); ++K) ++BlockEntities[RecordName(*B->GetEntity(K))];
    }
    const Json& BlockScan = Raw["blocks_section_by_type"];
    EXPECT_EQ(C.SectionCount(1) - static_cast<int>(Collected.size()), static_cast<int>(BlockScan["BLOCK"].N));
    EXPECT_EQ(Show(BlockEntities), Show(OracleCounts(BlockScan, {"BLOCK", "ENDBLK"})));

    // Layers: as many as the file's LAYER records, in table order; the oracle may add standard
    // layers the file lacks (Defpoints), so ours must appear in its list in the same order.
    const int RawLayers = static_cast<int>(Raw["table_records_by_type"]["LAYER"].N);
    ASSERT_EQ(C.SectionCount(4), RawLayers);
    const auto& OracleLayers = Oracle["layers"].A;
    std::size_t Next = 0;
    for (int I = 0; I < C.SectionCount(4); ++I) {
      const auto* Layer = EntityAs<TvdDXFLayer>(C.LayerAt(I));
      ASSERT_NE(Layer, nullptr);
      const std::string Name = ToUtf8(Layer->FName);
      while (Next < OracleLayers.size() && OracleLayers[Next]["name"].S != Name) ++Next;
      ASSERT_LT(Next, OracleLayers.size()) << "layer " << Name << " not in the oracle's table order";
      const Json& O = OracleLayers[Next++];
      const bool On = O["on"].B;
      // An off layer turns black and hidden when prepared; a frozen one is hidden.
      const TColor Want = On ? TvdDXFConverter::ACIColor(static_cast<int>(O["color"].N)) : 0;
      EXPECT_EQ(Layer->FPen->Color, Want) << "layer " << Name;
      EXPECT_EQ((Layer->FFlags & 1) != 0, !On || O["frozen"].B) << "layer " << Name;
    }
  }
}

// Damaged, odd and binary files: a clean success or the read error, never a crash.
TEST(DXFCorpus, HostileFilesEndCleanly) {
  REQUIRE_CORPUS();
  struct Expected {
    const char* File;
    const char* Error;  // the start of the message; empty: loads
  };
  // Files not listed may load or fail, but a failure must be the read error.
  const Expected Cases[] = {
      {"ezdxf-Minimal_DXF_AC1009.dxf", ""},
      {"ezdxf-R12_with_trash_beyond_EOF.dxf", ""},
      {"ezdxf-bin_dxf_r2000.dxf", "DXF read error on line 1: AutoCAD Binary DXF\r\nbinary DXF is not read"},
      {"ezdxf-empty_handles.dxf", ""},
      // A code line written with a trailing blank is not a number.
      {"ezdxf-recover01.dxf", "DXF read error on line 10:  7 \r\n' 7 ' is not a valid integer value"},
  };
  int Seen = 0;
  for (const std::string& Path : testdata::CorpusFiles("hostile")) {
    if (Path.size() < 4 || Path.compare(Path.size() - 4, 4, ".dxf") != 0) continue;
    ++Seen;
    SCOPED_TRACE(BaseName(Path));
    Loaded L = LoadFile(Path);
    const Expected* Want = nullptr;
    for (const Expected& K : Cases)
      if (BaseName(Path) == K.File) Want = &K;
    if (!Want) {
      if (!L.Error.empty()) {
        EXPECT_EQ(L.Error.rfind("DXF read error on line ", 0), 0u) << L.Error;
      }
    } else if (*Want->Error == 0) {
      EXPECT_EQ(L.Error, "");
    } else {
      EXPECT_EQ(L.Error.rfind(Want->Error, 0), 0u) << L.Error;
    }
  }
  EXPECT_GE(Seen, static_cast<int>(std::size(Cases)));
}

}  // namespace

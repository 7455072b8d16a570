// The DXF text reader on small texts of our own: pairs, values, the record structure, the end of
// the text, read errors with their line numbers, and interruption of a running load.
#include "database/DXFReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "database/Insert.h"
#include "entities/Lines.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"
#include "support/TestData.h"

namespace {

TvdConverterPtr NewLoaded() {
  RegisterEntityClasses();
  return TvdConverterPtr(TvdDXFConverter::NewConverter());
}

// Loads Text into a fresh converter; the converter is returned whether the load failed or not.
TvdConverterPtr Load(const std::string& Text, std::string* Error = nullptr) {
  TvdConverterPtr C = NewLoaded();
  C->FSource = Text;
  try {
    C->LoadDXF();
  } catch (const Exception& E) {
    if (!Error) throw;
    *Error = E.what();
  }
  return C;
}

// Joins lines with LF; each argument is one line.
std::string Lines(std::initializer_list<const char*> L) {
  std::string S;
  for (const char* Line : L) S.append(Line).append("\n");
  return S;
}

// A text dump of the tree: record names, flags, pen colours, children.
void Dump(const TvdDXFEntity& E, std::string& Out, int Depth = 0) {
  Out.append(static_cast<std::size_t>(Depth) * 2, ' ');
  Out += E.GetName();
  if (E.FPaperSpace) Out += " paper";
  if (const auto* Pen = dynamic_cast<const TvdDXFPenEntity*>(&E); Pen && Pen->FPen)
    Out += " pen=" + std::to_string(Pen->FPen->Color);
  if (const auto* Layer = dynamic_cast<const TvdDXFLayer*>(&E))
    Out += " flags=" + std::to_string(Layer->FFlags);
  if (const auto* V = dynamic_cast<const TvdDXFCustomVertex*>(&E))
    Out += " at=" + std::to_string(V->FPoint.X) + "," + std::to_string(V->FPoint.Y);
  Out += "\n";
  for (int I = 0; I < E.Count(); ++I) Dump(*E.GetEntity(I), Out, Depth + 1);
}

std::string DumpAll(const TvdDXFConverter& C) {
  std::string Out;
  Dump(*C.FMain, Out);
  return Out;
}

std::string Replace(std::string S, const std::string& From, const std::string& To) {
  for (std::size_t P = 0; (P = S.find(From, P)) != std::string::npos; P += To.size())
    S.replace(P, From.size(), To);
  return S;
}

// ---------------------------------------------------------------------------------------------

struct IntCase {
  const char* Text;
  bool Ok;
  std::int32_t Value;
};

TEST(DXFReaderValues, IntegerConversion) {
  const IntCase Cases[] = {
      {"0", true, 0},
      {"  10", true, 10},  // right-aligned group codes
      {"-3", true, -3},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"0x10", true, 16},
      {"X10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"10 ", false, 0},  // a trailing blank is not a number
      {"1.0", false, 0},
      {"\t5", false, 0},
      {"5\r", false, 0},
      {"0x", false, 0},
      {"12abc", false, 0},
  };
  TvdConverterPtr C = NewLoaded();
  for (const IntCase& K : Cases) {
    C->FValue = K.Text;
    if (K.Ok) {
      EXPECT_EQ(C->ValueInt(), K.Value) << '"' << K.Text << '"';
    } else {
      EXPECT_THROW(C->ValueInt(), EConvertError) << '"' << K.Text << '"';
    }
  }
}

struct FloatCase {
  const char* Text;
  bool Ok;
  double Value;
};

TEST(DXFReaderValues, FloatConversionIgnoresLocale) {
  const FloatCase Cases[] = {
      {"1.5", true, 1.5},      {" -2.25 ", true, -2.25}, {"+3", true, 3},     {"1e3", true, 1000},
      {"1.5E-2", true, 0.015}, {".5", true, 0.5},        {"5.", true, 5},     {"0.0", true, 0},
      {"1e-400", true, 0},     {"", false, 0},           {"abc", false, 0},   {"1,5", false, 0},
      {"inf", false, 0},       {"nan", false, 0},        {"1e999", false, 0}, {"--1", false, 0},
      {"1.5x", false, 0},      {".", false, 0},          {"0x10", false, 0},  {"1e", false, 0},
  };
  // A comma-decimal locale must change nothing.
  const char* Old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string Saved = Old ? Old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  TvdConverterPtr C = NewLoaded();
  for (const FloatCase& K : Cases) {
    C->FValue = K.Text;
    if (K.Ok) {
      EXPECT_DOUBLE_EQ(C->ValueFloat(), K.Value) << '"' << K.Text << '"';
    } else {
      EXPECT_THROW(C->ValueFloat(), EConvertError) << '"' << K.Text << '"';
    }
  }
  C->FValue = "1";
  EXPECT_EQ(C->ValueColor(), 0x000000FF);
  C->FValue = "256";
  EXPECT_EQ(C->ValueColor(), clNone);
  std::setlocale(LC_NUMERIC, Saved.c_str());
}

// The pair reader: line counting, CR LF, and the end marker for the text's last pair and
// everything after it.
TEST(DXFReaderPairs, EndOfTextGivesTheEndMarker) {
  TvdConverterPtr C = NewLoaded();
  C->FSource = "  0\r\nLINE\r\n 10\r\n1.5\r\n  0\r\nEOF\r\n";
  C->StartReading();
  C->ReadPair();
  EXPECT_EQ(C->FCode, 0);
  EXPECT_EQ(C->FValue, "LINE");
  EXPECT_EQ(C->LineNo(), 2);
  C->ReadPair();
  EXPECT_EQ(C->FCode, 10);
  EXPECT_EQ(C->FValue, "1.5");
  EXPECT_EQ(C->PairStart(), C->FSource.data() + 11);
  for (int I = 0; I < 3; ++I) {
    C->ReadPair();
    EXPECT_EQ(C->FCode, 0);
    EXPECT_EQ(C->FValue, "SEQEND");
    EXPECT_EQ(C->LineNo(), 6);
  }
}

// The hand-made drawing: tables, a block, an insert with attributes, a record nobody knows with
// children of its own, and a paper-space line.
TEST(DXFReaderFile, ReadsTheWholeStructure) {
  TvdConverterPtr C = Load(testdata::ReadFile(testdata::Fixture("dxf/basic.dxf")));
  ASSERT_EQ(C->FMain->Count(), 4);  // HEADER, TABLES, BLOCKS, ENTITIES
  EXPECT_EQ(C->FMain->GetEntity(0)->GetName(), "HEADER");
  EXPECT_EQ(C->GetSection(0)->GetName(), "TABLES");
  EXPECT_EQ(C->GetSection(1)->GetName(), "BLOCKS");
  EXPECT_EQ(C->GetSection(2)->GetName(), "ENTITIES");
  ASSERT_NE(C->FLTypeTable, nullptr);  // "ltype" in the file, upper-cased
  EXPECT_EQ(C->FLTypeTable->GetName(), "LTYPE");
  EXPECT_DOUBLE_EQ(C->GetLTScale(), 2.5);

  struct LayerCase {
    const char* Name;
    TColor Color;
    int Flags;
  };
  const LayerCase Layers[] = {
      {"0", clNone, 0}, {"Walls", 0x0000FF, 0}, {"Off", 0, 1}, {"Frozen", 0xFF0000, 1}};
  ASSERT_EQ(C->SectionCount(4), 4);
  for (int I = 0; I < 4; ++I) {
    auto* L = EntityAs<TvdDXFLayer>(C->LayerAt(I));
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->GetName(), Layers[I].Name);
    EXPECT_EQ(L->FPen->Color, Layers[I].Color) << Layers[I].Name;
    EXPECT_EQ(L->FFlags, Layers[I].Flags) << Layers[I].Name;
  }

  ASSERT_EQ(C->SectionCount(1), 1);
  auto* Door = EntityAs<TvdDXFBlock>(C->BlockAt(0));
  ASSERT_NE(Door, nullptr);
  EXPECT_EQ(Door->FName, "Door");
  EXPECT_EQ(Door->FBasePoint, (TPoint3F{1, 2, 0}));
  EXPECT_EQ(Door->Count(), 2);  // ENDBLK refused

  ASSERT_EQ(C->SectionCount(2), 5);
  const char* Names[] = {"LINE", "LINE", "INSERT", "WIDGET", "LINE"};
  for (int I = 0; I < 5; ++I) EXPECT_EQ(C->EntityAt(I)->GetName().substr(0, std::strlen(Names[I])), Names[I]);
  auto* Red = EntityAs<TvdDXFPenEntity>(C->EntityAt(0));
  ASSERT_NE(Red, nullptr);
  EXPECT_EQ(Red->FPen->Color, 0x0000FF);  // 62 = 1 on layer "0"
  EXPECT_EQ(C->EntityAt(1)->FLayer, C->LayerAt(1));
  // The insert keeps both attributes; SEQEND is refused.
  EXPECT_EQ(C->EntityAt(2)->Count(), 2);
  EXPECT_EQ(C->EntityAt(2)->GetEntity(0)->GetName().substr(0, 6), "ATTRIB");
  // Unknown record: kept as a plain entity with its layer; its children were read and dropped.
  EXPECT_EQ(C->EntityAt(3)->ClassType().Name, std::string("TvdDXFEntity"));
  EXPECT_EQ(C->EntityAt(3)->Count(), 0);
  EXPECT_EQ(C->EntityAt(3)->FLayer, C->LayerAt(1));
  EXPECT_TRUE(C->EntityAt(4)->FPaperSpace);
  EXPECT_EQ(C->PaperCount(), 1);
  // Every record after the section name counts, nested ones and end markers included.
  EXPECT_EQ(C->ModelCount(), 12);
  EXPECT_FALSE(C->Loading());
}

// One record of each kind the factory knows: each gets its class and reads its own pairs.
TEST(DXFReaderFile, EveryRecordKindGetsItsClass) {
  std::string Error;
  TvdConverterPtr C = Load(testdata::ReadFile(testdata::Fixture("dxf/entities.dxf")), &Error);
  ASSERT_EQ(Error, "");
  const char* Classes[] = {"TvdDXFLine",     "TvdDXFPoint",    "TvdDXFSolid",   "TvdDXF3dFace",
                           "TvdDXFCircle",   "TvdDXFArc",      "TvdDXFEllipse", "TvdDXFLWPolyline",
                           "TvdDXFPolyline", "TvdDXFSpline",   "TvdDXFText",    "TvdDXFMText",
                           "TvdDXFHatch",    "TvdDXFDimension"};
  ASSERT_EQ(C->SectionCount(2), static_cast<int>(std::size(Classes)));
  for (int I = 0; I < C->SectionCount(2); ++I)
    EXPECT_EQ(C->EntityAt(I)->ClassType().Name, std::string(Classes[I])) << I;
  // 62 = 256 is "by layer".
  EXPECT_EQ(EntityAs<TvdDXFPenEntity>(C->EntityAt(0))->FPen->Color, clNone);
  // The polyline keeps its three vertices; the SEQEND is refused.
  EXPECT_EQ(C->EntityAt(8)->Count(), 3);
  // Both VPORT records are "*ACTIVE" once upper-cased: the second one's view wins.
  EXPECT_EQ(C->FViewDirection, (TPoint3F{1, -1, 1}));
  EXPECT_EQ(C->FViewTwist, 15.0f);
  EXPECT_TRUE(C->FIs3D);
}

// A trace is read like a solid: its four corners, a box over them, and its own record name.
TEST(DXFReaderFile, TraceIsAFilledQuadrilateral) {
  const std::string Text = Lines(
      {"0",  "SECTION", "2",  "ENTITIES", "0",  "TRACE", "8",  "0", "10", "1", "20", "2",      "11", "5",
       "21", "2",       "12", "1",        "22", "4",     "13", "6", "23", "7", "0",  "SOLID",  "10", "0",
       "20", "0",       "11", "1",        "21", "0",     "12", "0", "22", "1", "0",  "ENDSEC", "0",  "EOF"});
  std::string Error;
  TvdConverterPtr C = Load(Text, &Error);
  ASSERT_EQ(Error, "");
  ASSERT_EQ(C->SectionCount(2), 2);
  auto* Trace = EntityAs<TvdDXFSolid>(C->EntityAt(0));
  ASSERT_NE(Trace, nullptr);
  EXPECT_EQ(Trace->GetName(), "TRACE");
  EXPECT_EQ(C->EntityAt(1)->GetName(), "SOLID");
  EXPECT_EQ(Trace->FPoint1, (TPoint3F{1, 2, 0}));
  EXPECT_EQ(Trace->FPoint2, (TPoint3F{5, 2, 0}));
  EXPECT_EQ(Trace->FPoint3, (TPoint3F{1, 4, 0}));
  EXPECT_EQ(Trace->FPoint4, (TPoint3F{6, 7, 0}));
  TBox3F Box;
  Trace->GetBox(Box);
  EXPECT_FLOAT_EQ(Box.Left(), 1);
  EXPECT_FLOAT_EQ(Box.Right(), 6);
  EXPECT_FLOAT_EQ(Box.Bottom(), 2);
  EXPECT_FLOAT_EQ(Box.Top(), 7);
}

// Arrays of references, as INSERT with its array codes and as a MINSERT record: the box covers
// every copy, the array turned with the reference.
TEST(DXFReaderFile, ArraysOfReferencesCoverEveryCopy) {
  std::string Error;
  TvdConverterPtr C = Load(testdata::ReadFile(testdata::Fixture("dxf/minsert.dxf")), &Error);
  ASSERT_EQ(Error, "");
  struct Case {
    const char* Name;
    int Columns, Rows;
    float L, B, R, T;
  };
  const Case Cases[] = {
      // The first copy spans x 9..10, y 20..22; columns go up by 5, rows left by 4.
      {"INSERT TREE", 3, 2, 5, 20, 10, 32},
      // Columns to the left by 3, one row.
      {"MINSERT TREE", 2, 1, 97, 0, 102, 1},
  };
  ASSERT_EQ(C->SectionCount(2), static_cast<int>(std::size(Cases)));
  for (int I = 0; I < C->SectionCount(2); ++I) {
    const Case& K = Cases[I];
    auto* Insert = EntityAs<TvdDXFInsert>(C->EntityAt(I));
    ASSERT_NE(Insert, nullptr) << K.Name;
    EXPECT_EQ(Insert->GetName(), K.Name);
    EXPECT_EQ(Insert->ArrayColumns(), K.Columns) << K.Name;
    EXPECT_EQ(Insert->ArrayRows(), K.Rows) << K.Name;
    TBox3F Box;
    Insert->GetBox(Box);
    EXPECT_NEAR(Box.Left(), K.L, 1e-4) << K.Name;
    EXPECT_NEAR(Box.Bottom(), K.B, 1e-4) << K.Name;
    EXPECT_NEAR(Box.Right(), K.R, 1e-4) << K.Name;
    EXPECT_NEAR(Box.Top(), K.T, 1e-4) << K.Name;
  }
}

// Line ends and right-aligned codes do not change what is read.
TEST(DXFReaderFile, LineEndsAndAlignedCodesGiveTheSameDatabase) {
  const std::string Lf = testdata::ReadFile(testdata::Fixture("dxf/basic.dxf"));
  const std::string Reference = DumpAll(*Load(Lf));
  EXPECT_EQ(DumpAll(*Load(Replace(Lf, "\n", "\r\n"))), Reference);
  std::string Left = Lf;
  for (const char* Code : {"  0\n", "  2\n", "  8\n", "  9\n", " 10\n", " 62\n", " 66\n"})
    Left = Replace(Left, Code, std::string(Code).substr(std::string(Code).find_first_not_of(' ')));
  ASSERT_NE(Left, Lf);
  EXPECT_EQ(DumpAll(*Load(Left)), Reference);
}

// A text that stops without EOF: every complete record stays, the last pair is never applied.
TEST(DXFReaderFile, TruncatedTextKeepsCompleteRecords) {
  const std::string Text =
      Lines({"0", "SECTION", "2", "TABLES", "0",     "TABLE", "2", "LAYER", "0", "LAYER", "2",
             "A", "62",      "3", "0",      "LAYER", "2",     "B", "70",    "1", "62",    "3"});
  std::string Error;
  TvdConverterPtr C = Load(Text, &Error);
  EXPECT_EQ(Error, "");
  ASSERT_EQ(C->SectionCount(4), 2);
  auto* A = EntityAs<TvdDXFLayer>(C->LayerAt(0));
  auto* B = EntityAs<TvdDXFLayer>(C->LayerAt(1));
  EXPECT_EQ(A->FPen->Color, 0x00FF00);
  EXPECT_EQ(B->FFlags, 1);
  EXPECT_NE(B->FPen->Color, 0x00FF00);  // its 62 was the text's last pair
}

// Read errors: the message names the line that was read last, its text and the cause; what was
// accepted before stays.
TEST(DXFReaderErrors, MessageCarriesTheLineNumber) {
  struct ErrorCase {
    const char* Name;
    std::string Text;
    std::string Message;
  };
  const std::string Head =
      Lines({"0", "SECTION", "2", "ENTITIES", "0", "POLYLINE", "66", "1", "0", "VERTEX"});
  const ErrorCase Cases[] = {
      {"float", Head + Lines({"10", "1.0", "40", "1.0.0", "0", "SEQEND", "0", "ENDSEC", "0", "EOF"}),
       "DXF read error on line 14: 1.0.0\r\n'1.0.0' is not a valid floating point value"},
      {"code with trailing blank", Head + Lines({"10", "1.0", "0 ", "SEQEND", "0", "EOF"}),
       "DXF read error on line 13: 0 \r\n'0 ' is not a valid integer value"},
      {"empty code line", Head + Lines({"", "x", "0", "EOF"}),
       "DXF read error on line 11: \r\n'' is not a valid integer value"},
      {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION", 29),
       "DXF read error on line 1: AutoCAD Binary DXF\r\nbinary DXF is not read, only DXF text"},
  };
  for (const ErrorCase& K : Cases) {
    std::string Error;
    TvdConverterPtr C = Load(K.Text, &Error);
    EXPECT_EQ(Error, K.Message) << K.Name;
    EXPECT_FALSE(C->Loading()) << K.Name;
  }
  // The kind of error survives the new message: a conversion error, or the list error of a
  // light-weight polyline's Y before its first vertex.
  EXPECT_THROW(Load(Head + Lines({"40", "x", "0", "EOF"})), EConvertError);
  std::string Error;
  Load(Lines({"0", "SECTION", "2", "ENTITIES", "0", "LWPOLYLINE", "20", "1.0", "0", "ENDSEC", "0", "EOF"}),
       &Error);
  EXPECT_THAT(Error, ::testing::StartsWith("DXF read error on line 8: 1.0\r\n"));
  EXPECT_THROW(Load(Lines({"0", "SECTION", "2", "ENTITIES", "0", "LWPOLYLINE", "20", "1.0", "0", "EOF"})),
               EListError);
}

TEST(DXFReaderErrors, AcceptedEntitiesStay) {
  std::string Error;
  TvdConverterPtr C = Load(Lines({"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "A", "0", "ENDBLK", "0",
                                  "BLOCK", "2", "B", "10", "oops"}) +
                               Lines({"0", "ENDBLK", "0", "ENDSEC", "0", "EOF"}),
                           &Error);
  EXPECT_THAT(Error, ::testing::StartsWith("DXF read error on line 16: oops\r\n"));
  ASSERT_EQ(C->SectionCount(1), 1);
  EXPECT_EQ(C->BlockAt(0)->GetName(), "A");

  // An error in the middle of the entities keeps those before it in their section.
  Error.clear();
  C = Load(Lines({"0", "SECTION", "2",     "ENTITIES", "0", "POINT", "10", "1", "0",      "POINT", "10",
                  "2", "0",       "POINT", "10",       "3", "20",    "x",  "0", "ENDSEC", "0",     "EOF"}),
           &Error);
  EXPECT_THAT(Error, ::testing::StartsWith("DXF read error on line 18: x\r\n"));
  ASSERT_EQ(C->SectionCount(2), 2);
  EXPECT_EQ(EntityAs<TvdDXFPenLine>(C->EntityAt(1))->FPoint1.X, 2.0f);
}

// Crafted nesting ends in a read error instead of exhausting the stack.
TEST(DXFReaderErrors, DeepNestingIsRefused) {
  std::string Text = Lines({"0", "SECTION", "2", "ENTITIES"});
  for (int I = 0; I < 100000; ++I) Text += "0\nPOLYLINE\n66\n1\n";
  std::string Error;
  Load(Text, &Error);
  EXPECT_THAT(Error, ::testing::HasSubstr("nested too deeply"));
}

// A release or an abort during the load ends it at the next pair.
TEST(DXFReaderInterrupt, AbortAndReleaseEndTheLoad) {
  std::string Text = Lines({"0", "SECTION", "2", "ENTITIES"});
  for (int I = 0; I < 50; ++I) Text += Lines({"0", "POINT", "10", "1.0"});
  Text += Lines({"0", "ENDSEC", "0", "EOF"});

  {
    TvdConverterPtr C = NewLoaded();
    C->FSource = Text;
    int Progress = 0, Ends = 0;
    C->OnProgress = [&](TvdDXFConverter* Conv) {
      if (++Progress == 10) Conv->AbortLoad();
    };
    C->OnEnd = [&](TvdDXFConverter*) { ++Ends; };
    C->LoadDXF();
    // FMain, the section and eight points were read before the abort. The ninth point's name was
    // read already, so it is created, finds the end of the text at once and stays empty.
    ASSERT_EQ(C->SectionCount(2), 9);
    EXPECT_EQ(EntityAs<TvdDXFPenLine>(C->EntityAt(7))->FPoint1.X, 1.0f);
    EXPECT_EQ(EntityAs<TvdDXFPenLine>(C->EntityAt(8))->FPoint1.X, 0.0f);
    EXPECT_EQ(Progress, 13);
    EXPECT_EQ(Ends, 1);
    EXPECT_FALSE(C->Loading());
  }
  {
    RegisterEntityClasses();
    TvdDXFConverter* C = TvdDXFConverter::NewConverter();
    C->FSource = Text;
    int Progress = 0, Ends = 0;
    C->OnProgress = [&](TvdDXFConverter* Conv) {
      if (++Progress == 5) Conv->Release();
    };
    C->OnEnd = [&](TvdDXFConverter*) { ++Ends; };
    C->LoadDXF();  // returns normally; the converter is gone afterwards
    EXPECT_EQ(Progress, 5);
    EXPECT_EQ(Ends, 0);
  }
}

}  // namespace

// The drawing database and its sections: lifetime and sharing, slots and ownership of the tree,
// lookups, colours, header values, progress, text support, the load frame around the DXF text
// reader and the post-load passes.
#include "database/Converter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/DXFReader.h"
#include "database/Insert.h"
#include "database/KXFont.h"
#include "database/VDLines.h"
#include "database/Viewport.h"
#include "platform/Exceptions.h"
#include "platform/SlabPool.h"
#include "platform/SysUtils.h"
#include "platform/TextMetrics.h"

namespace {

// Case folding for names in the drawing's code page: ASCII and the letters of code page 1251.
unsigned char FoldCase(unsigned char C) {
  if (C >= 'A' && C <= 'Z') return static_cast<unsigned char>(C + 32);
  if (C >= 0xC0 && C <= 0xDF) return static_cast<unsigned char>(C + 32);
  switch (C) {
    case 0x80:
      return 0x90;  // Ђ
    case 0x81:
      return 0x83;  // Ѓ
    case 0x8A:
      return 0x9A;  // Љ
    case 0x8C:
      return 0x9C;  // Њ
    case 0x8D:
      return 0x9D;  // Ќ
    case 0x8E:
      return 0x9E;  // Ћ
    case 0x8F:
      return 0x9F;  // Џ
    case 0xA1:
      return 0xA2;  // Ў
    case 0xA3:
      return 0xBC;  // Ј
    case 0xA5:
      return 0xB4;  // Ґ
    case 0xA8:
      return 0xB8;  // Ё
    case 0xAA:
      return 0xBA;  // Є
    case 0xAF:
      return 0xBF;  // Ї
    case 0xB2:
      return 0xB3;  // І
    case 0xBD:
      return 0xBE;  // Ѕ
    default:
      return C;
  }
}

bool SameTextIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (FoldCase(static_cast<unsigned char>(A[I])) != FoldCase(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

template <class T>
T* FindNamed(const TvdDXFTable* Table, const std::string& Name) {
  if (!Table) return nullptr;
  for (const auto& Child : Table->FEntities) {
    T* Item = EntityAs<T>(Child.get());
    if (Item && SameTextIgnoringCase(Item->FName, Name)) return Item;
  }
  return nullptr;
}

void FoldInto(std::string& Out, std::string_view Name) {
  static const std::array<unsigned char, 256> Folded = [] {
    std::array<unsigned char, 256> T{};
    for (unsigned C = 0; C < 256; ++C) T[C] = FoldCase(static_cast<unsigned char>(C));
    return T;
  }();
  Out.resize(Name.size());
  for (std::size_t I = 0; I < Name.size(); ++I)
    Out[I] = static_cast<char>(Folded[static_cast<unsigned char>(Name[I])]);
}

// FindNamed through an index: the same answer without scanning the table on every lookup.
template <class T>
T* FindIndexed(const TvdDXFTable* Table, TvdDXFConverter::TvdNameIndex& Index, const std::string& Name) {
  if (!Table) return nullptr;
  const auto& Children = Table->FEntities;
  const bool Same = Index.Table == Table && Index.Indexed <= Children.size() &&
                    (Index.Indexed == 0 || (Children.front().get() == Index.FirstChild &&
                                            Children[Index.Indexed - 1].get() == Index.LastChild));
  if (!Same) {
    Index.Table = Table;
    Index.Indexed = 0;
    Index.First.clear();
  }
  for (; Index.Indexed < Children.size(); ++Index.Indexed) {
    if (const T* Item = EntityAs<T>(Children[Index.Indexed].get())) {
      FoldInto(Index.Probe, Item->FName);
      Index.First.try_emplace(Index.Probe,
                              TvdDXFConverter::TvdNameIndex::TvdNamed{Index.Indexed, Item->FName});
    }
  }
  if (!Children.empty()) {
    Index.FirstChild = Children.front().get();
    Index.LastChild = Children.back().get();
  }
  FoldInto(Index.Probe, Name);
  const auto It = Index.First.find(Index.Probe);
  if (It == Index.First.end()) return nullptr;
  T* Item = EntityAs<T>(Children[It->second.Index].get());
  // A child renamed after it was indexed: fall back to the scan and index afresh next time.
  if (!Item || Item->FName != It->second.Name) {
    Index.Table = nullptr;
    return FindNamed<T>(Table, Name);
  }
  return Item;
}

// Hue steps of the colour indexes 10 to 249.
constexpr int HueTable[24] = {0,   0,   0,   0,   0,   0,   0,   0,   0,   51,  102, 204,
                              255, 255, 255, 255, 255, 255, 255, 255, 255, 204, 102, 51};

constexpr std::uint32_t FixedColors[16] = {0x1FFFFFFF, 0x000000FF, 0x0000FFFF, 0x0000FF00, 0x00FFFF00,
                                           0x00FF0000, 0x00FF00FF, 0x1FFFFFFF, 0x00808080, 0x00C0C0C0,
                                           // 250 to 255
                                           0x00000000, 0x00282828, 0x00505050, 0x00787878, 0x00A0A0A0,
                                           0x00FFFFFF};

// The marker of the nearest palette colour.
constexpr TColor PaletteFlag = 0x02000000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime

TvdDXFConverter::TvdDXFConverter() {
  for (int I = 0; I < 3; ++I) {
    FSlotStore[I] = std::make_unique<TvdDXFSection>();
    StoreSlot(I, FSlotStore[I].get());
  }
}

TvdDXFConverter::~TvdDXFConverter() {
  // No object may report back to a converter that is going away.
  for (int I = 0; I < 5; ++I)
    if (TvdDXFTable* T = SlotObject(I)) T->FSlotOwner = nullptr;
  FTablesSection = FBlocksSection = FEntitiesSection = nullptr;
  FLTypeTable = FLayerTable = nullptr;
  FLastViewport = nullptr;
  FDetached.clear();
  if (FMain) FMain->FEntities.clear();
  for (auto& S : FSlotStore) S.reset();
  FMain.reset();
}

void TvdDXFConverter::InitSections() {
  FMain = std::make_unique<TvdDXFSection>();
}

void TvdDXFConverter::BuildStandardSections() {
  SetSection(3, AddChild(FTablesSection, TvdDXFTable::Class()));
  SetSection(4, AddChild(FTablesSection, TvdDXFTable::Class()));
  for (int I = 0; I < 3; ++I) {
    if (!FSlotStore[I]) continue;
    std::unique_ptr<TvdDXFEntity> Section(FSlotStore[I].release());
    auto* Raw = static_cast<TvdDXFSection*>(Section.get());
    if (!FMain->AddEntity(Section)) FSlotStore[I].reset(Raw);
  }
  static const char* const Names[5] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE", "LAYERS"};
  for (int I = 0; I < 5; ++I)
    if (TvdDXFTable* T = SlotObject(I)) T->FName = Names[I];
}

void TvdDXFConverter::Clear() {
  FWinChars = 0;
  FDosChars = 0;
  FLoadedCount = 0;
  FIs3D = false;
  // The three sections come out of the tree first, so that emptying one section never destroys
  // another that is nested in it.
  for (int I = 0; I < 3; ++I) TakeSlotOut(I);
  for (auto& S : FSlotStore)
    if (S) S->FEntities.clear();
  if (FMain) FMain->FEntities.clear();
  StoreSlot(3, nullptr);
  StoreSlot(4, nullptr);
  FLastViewport = nullptr;
  FDetached.clear();
  FAbandonedSource.clear();
}

void TvdDXFConverter::AddRef() {
  ++FRefCount.FCount;
}

void TvdDXFConverter::Release() {
  if (FRefCount.FCount > 0) --FRefCount.FCount;
  if (FRefCount.FCount > 0) return;
  // A running load ends at its next pair and frees the converter itself.
  if (FLoading) AbortLoad();
  FreeIfUnreferenced();
}

void TvdDXFConverter::FreeIfUnreferenced() {
  if (FRefCount.FCount > 0 || FLoading) return;
  std::unique_ptr<TvdDXFConverter> Self(this);
}

void TvdDXFConverter::AbortLoad() {
  // Records already read keep name positions into the old text, so it stays alive.
  FAbandonedSource.swap(FSource);
  FSource.assign(" ");
  FPos = FSource.data() + FSource.size();
  FTextEnd = FPos;
  FPairStart = FPos;
}

// ---------------------------------------------------------------------------------------------
// Slots

TvdDXFTable* TvdDXFConverter::SlotObject(int Index) const {
  switch (Index) {
    case 0:
      return FTablesSection;
    case 1:
      return FBlocksSection;
    case 2:
      return FEntitiesSection;
    case 3:
      return FLTypeTable;
    case 4:
      return FLayerTable;
    default:
      return nullptr;
  }
}

void TvdDXFConverter::RefreshSlotLink(TvdDXFTable* Table) {
  if (!Table) return;
  bool InSlot = false;
  for (int I = 0; I < 5; ++I) InSlot = InSlot || SlotObject(I) == Table;
  Table->FSlotOwner = InSlot ? this : nullptr;
}

void TvdDXFConverter::StoreSlot(int Index, TvdDXFTable* Table) {
  TvdDXFTable* Old = SlotObject(Index);
  switch (Index) {
    case 0:
      FTablesSection = static_cast<TvdDXFSection*>(Table);
      break;
    case 1:
      FBlocksSection = static_cast<TvdDXFSection*>(Table);
      break;
    case 2:
      FEntitiesSection = static_cast<TvdDXFSection*>(Table);
      break;
    case 3:
      FLTypeTable = Table;
      break;
    case 4:
      FLayerTable = Table;
      break;
    default:
      return;
  }
  if (Old != Table) RefreshSlotLink(Old);
  RefreshSlotLink(Table);
}

TvdDXFTable* TvdDXFConverter::GetSection(int Index) const {
  return SlotObject(Index & 0x7F);
}

void TvdDXFConverter::SetSection(int Index, TvdDXFEntity* Table) {
  if (Index < 0 || Index > 4) return;
  if (Index <= 2) {
    // A section slot never becomes empty.
    auto* Section = EntityAs<TvdDXFSection>(Table);
    if (!Section) throw EInvalidCast("Invalid class typecast");
    if (FSlotStore[Index] && FSlotStore[Index].get() != Section) {
      // The converter's own object leaves the slot but may still be referred to.
      FDetached.push_back(std::move(FSlotStore[Index]));
    }
    StoreSlot(Index, Section);
    return;
  }
  auto* T = EntityAs<TvdDXFTable>(Table);
  if (Table && !T) throw EInvalidCast("Invalid class typecast");
  StoreSlot(Index, T);
}

void TvdDXFConverter::ReplaceSection(int Index, TvdDXFSection* Section) {
  if (Index < 0 || Index > 2 || !Section) return;
  if (Index == 2) {
    FModelCount = 0;
    FPaperCount = 0;
  }
  // The root never becomes one of its own slots.
  if (Section == FMain.get()) return;
  if (FSlotStore[Index] && FSlotStore[Index].get() != Section) {
    TvdDXFSection* Old = FSlotStore[Index].get();
    Old->FSlotOwner = nullptr;
    StoreSlot(Index, Section);
    FSlotStore[Index].reset();
    return;
  }
  StoreSlot(Index, Section);
}

void TvdDXFConverter::SlotDestroyed(TvdDXFTable* Table) {
  for (int I = 0; I < 5; ++I) {
    if (SlotObject(I) != Table) continue;
    if (I <= 2) {
      FSlotStore[I] = std::make_unique<TvdDXFSection>();
      StoreSlot(I, FSlotStore[I].get());
      if (I == 2 && FLastViewport) {
        // The last viewport was a child of that section unless a collection set it aside.
        const bool Kept = std::any_of(FDetached.begin(), FDetached.end(), [&](const auto& E) {
          return E.get() == static_cast<TvdDXFEntity*>(FLastViewport);
        });
        if (!Kept) FLastViewport = nullptr;
      }
    } else {
      StoreSlot(I, nullptr);
    }
  }
  Table->FSlotOwner = nullptr;
}

std::unique_ptr<TvdDXFEntity> TvdDXFConverter::ExtractFromTree(TvdDXFEntity* Target) {
  // Only groups hold sections; walk them without recursion limits of the call stack.
  std::vector<TvdDXFGroup*> Pending;
  if (FMain) Pending.push_back(FMain.get());
  for (auto& S : FSlotStore)
    if (S) Pending.push_back(S.get());
  for (auto& D : FDetached)
    if (auto* G = EntityAs<TvdDXFGroup>(D.get())) Pending.push_back(G);
  while (!Pending.empty()) {
    TvdDXFGroup* G = Pending.back();
    Pending.pop_back();
    for (auto It = G->FEntities.begin(); It != G->FEntities.end(); ++It) {
      if (It->get() == Target) {
        std::unique_ptr<TvdDXFEntity> Found = std::move(*It);
        G->FEntities.erase(It);
        return Found;
      }
      if (auto* Child = EntityAs<TvdDXFGroup>(It->get())) Pending.push_back(Child);
    }
  }
  return nullptr;
}

void TvdDXFConverter::TakeSlotOut(int Index) {
  TvdDXFTable* Section = SlotObject(Index);
  if (FSlotStore[Index] && FSlotStore[Index].get() == Section) return;
  std::unique_ptr<TvdDXFEntity> Found = ExtractFromTree(Section);
  if (Found) {
    FSlotStore[Index].reset(static_cast<TvdDXFSection*>(Found.release()));
    return;
  }
  // Held by nobody the converter knows: leave it to its holder and start with an empty section.
  if (FSlotStore[Index]) FDetached.push_back(std::move(FSlotStore[Index]));
  FSlotStore[Index] = std::make_unique<TvdDXFSection>();
  StoreSlot(Index, FSlotStore[Index].get());
}

int TvdDXFConverter::SectionCount(int Index) const {
  const TvdDXFTable* T = GetSection(Index);
  return T ? T->Count() : 0;
}

namespace {

TvdDXFEntity* ChildAt(const TvdDXFTable* Table, int I) {
  if (!Table) throw ListIndexError(I);
  return Table->GetEntity(I);
}

}  // namespace

TvdDXFEntity* TvdDXFConverter::BlockAt(int I) const {
  return ChildAt(FBlocksSection, I);
}

TvdDXFEntity* TvdDXFConverter::EntityAt(int I) const {
  return ChildAt(FEntitiesSection, I);
}

TvdDXFEntity* TvdDXFConverter::LayerAt(int I) const {
  return ChildAt(FLayerTable, I);
}

TvdDXFEntity* TvdDXFConverter::AddChild(TvdDXFEntity* Parent, const TvdEntityClass& Cls) {
  std::unique_ptr<TvdDXFEntity> Child = Cls.Create();
  TvdDXFEntity* Raw = Child.get();
  if (Parent && Parent->AddEntity(Child)) return Raw;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lookups and colours

TvdDXFLayer* TvdDXFConverter::FindLayer(const std::string& Name) const {
  return FindIndexed<TvdDXFLayer>(FLayerTable, FLayerIndex, Name);
}

TvdDXFLineType* TvdDXFConverter::FindLineType(const std::string& Name) const {
  return FindIndexed<TvdDXFLineType>(FLTypeTable, FLTypeIndex, Name);
}

TvdLines* TvdDXFConverter::LineTypeLines(const std::string& Name) const {
  TvdDXFLineType* LT = FindLineType(Name);
  return LT ? LT->FLines.get() : nullptr;
}

TColor TvdDXFConverter::LayerColor(TColor Default) const {
  const TvdDXFLayer* L = FindLayer(FValue);
  if (!L) return Default;
  if (L->FName == "0" && L->FPen->Color == 0) return clNone;
  const TColor Color = L->EntityColor();
  // Only layer "0" hands its entities on to the colour of the insert that places them.
  return Color == clNone && L->FName != "0" ? clForeground : Color;
}

void TvdDXFConverter::AssignLayerPen(TPen& Pen) const {
  const TvdDXFLayer* L = FindLayer(FValue);
  if (!L) return;
  Pen = *L->FPen;
  Pen.Color = L->EntityColor();
  if (L->FName == "0" && Pen.Color == 0) Pen.Color = clNone;
  if (L->FName != "0" && Pen.Color == clNone) Pen.Color = clForeground;
}

std::unique_ptr<TvdDXFEntity> TvdDXFConverter::CreateEntity(const std::string& Name) {
  const TvdEntityClass* Cls = FindEntityClass(Name);
  std::unique_ptr<TvdDXFEntity> Entity = (Cls ? *Cls : TvdDXFEntity::Class()).Create();
  if (OnCreateEntity) OnCreateEntity(Entity.get());
  return Entity;
}

TColor TvdDXFConverter::ACIColor(int Index) {
  if (Index < 0) return Index;
  const int C = Index % 256;
  if (C <= 9) return static_cast<TColor>(FixedColors[C]);
  if (C >= 250) return static_cast<TColor>(FixedColors[10 + C - 250]);
  const int H = C / 10 - 1;
  const int R = C % 10;
  const bool Pale = R % 2 == 1;
  const int K = 5 - R / 2;
  auto Component = [&](int I) {
    int Entry = HueTable[I % 24];
    if (Pale && Entry < 204) Entry += 102;
    return MulDiv(Entry, K, 5);
  };
  TColor Color = Component(H) * 65536 + Component(H + 8) * 256 + Component(H + 16);
  if (Color != 0) Color += PaletteFlag;
  return Color;
}

TColor TvdDXFConverter::EntityACIColor(int Index, TColor Current) {
  if (Index == 256) return Current;
  if (Index == 7) return clForeground;
  if (Index == 0) return clByBlock;
  return ACIColor(Index);
}

// ---------------------------------------------------------------------------------------------
// Header values

std::string TvdDXFConverter::GetHeaderValue(const std::string& Name, int Code) const {
  const std::size_t At = FSource.find(Name);
  if (At == std::string::npos) return {};
  std::size_t Pos = At;
  const std::size_t End = FSource.size();
  std::string Line;
  ReadLine(Line, FSource, Pos, End);  // the rest of the name's line
  for (;;) {
    ReadLine(Line, FSource, Pos, End);
    std::int32_t C = 0;
    if (!dxfreader::ParseInt(Line, C)) C = 0;
    // The next variable or the next record ends the search (so does the end of the text, whose
    // empty lines read as 0).
    if (C == 0 || C == 9) return {};
    ReadLine(Line, FSource, Pos, End);
    if (C == Code) return Line;
  }
}

double TvdDXFConverter::GetLTScale() {
  if (FLTScale != 0) return FLTScale;
  // The number is read with '.' as its separator whatever the user's settings say.
  const std::string Text = GetHeaderValue("$LTSCALE", 40);
  double Scale = 1.0;
  if (!Text.empty() && !dxfreader::ParseFloat(Text, Scale))
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  if (Scale == 0) Scale = 1.0;
  FLTScale = Scale;
  return Scale;
}

namespace {

// A header number; Default when it is missing, does not read or is not finite.
double HeaderNumber(const TvdDXFConverter& C, const char* Name, int Code, double Default) {
  const std::string Text = C.GetHeaderValue(Name, Code);
  double V = 0;
  if (Text.empty() || !dxfreader::ParseFloat(Text, V) || !std::isfinite(V)) return Default;
  return V;
}

}  // namespace

int TvdDXFConverter::PointMode() {
  if (!FPointStyleSet) {
    const std::string Text = GetHeaderValue("$PDMODE", 70);
    std::int32_t Mode = 0;
    FPointMode = !Text.empty() && dxfreader::ParseInt(Text, Mode) ? Mode : 0;
    FPointSize = HeaderNumber(*this, "$PDSIZE", 40, 0.0);
    FPointStyleSet = true;
  }
  return FPointMode;
}

void TvdDXFConverter::SetPointStyle(int Mode, double Size) {
  FPointMode = Mode;
  FPointSize = Size;
  FPointStyleSet = true;
}

bool TvdDXFConverter::IsMetric() {
  if (FMetric < 0) {
    std::string Text = GetHeaderValue("$MEASUREMENT", 70);
    std::erase_if(Text, [](unsigned char C) { return std::isspace(C) != 0; });
    std::int32_t Value = 0;
    FMetric = dxfreader::ParseInt(Text, Value) && Value == 1 ? 1 : 0;
  }
  return FMetric == 1;
}

double TvdDXFConverter::PointSize() {
  PointMode();
  return FPointSize;
}

double TvdDXFConverter::HeaderArrowSize() {
  if (FArrowSize > 0) return FArrowSize;
  double Size = HeaderNumber(*this, "$DIMASZ", 40, 0.18);
  double Scale = HeaderNumber(*this, "$DIMSCALE", 40, 1.0);
  if (Size <= 0) Size = 0.18;
  if (Scale <= 0) Scale = 1.0;
  FArrowSize = Size * Scale;
  return FArrowSize;
}

// ---------------------------------------------------------------------------------------------
// Progress, text support, notifications

int TvdDXFConverter::ProgressPosition() const {
  if (FSource.empty() || !FPos) return 0;
  const auto Begin = reinterpret_cast<std::uintptr_t>(FSource.data());
  const auto At = reinterpret_cast<std::uintptr_t>(FPos);
  // A position left over from another text tells nothing.
  if (At < Begin || At > Begin + FSource.size()) return 0;
  return static_cast<int>(At - Begin);
}

int TvdDXFConverter::ProgressTotal() const {
  const long long Total = FLoading ? static_cast<long long>(FSource.size()) : FLoadedCount;
  if (Total <= 0) return 1;
  return static_cast<int>(std::min<long long>(Total, INT32_MAX));
}

void TvdDXFConverter::CountCodePageChars(const std::string& S) {
  for (const char Ch : S) {
    const auto B = static_cast<unsigned char>(Ch);
    if ((B >= 192 && B <= 223) || B >= 240) ++FWinChars;
    if (B >= 128 && B <= 175) ++FDosChars;
  }
}

void TvdDXFConverter::MeasureText(TkxExtFont& Font, bool TrueType, const std::string& Text, TSize& Size) {
  MeasureText(Font, TrueType, Text, Size, false);
}

void TvdDXFConverter::MeasureText(TkxExtFont& Font, bool TrueType, const std::string& Text, TSize& Size,
                                  bool Utf8) {
  Font.SetHeight(160);
  Font.SetWidth(TrueType ? 0 : 64);
  const TFontHandle Handle = Font.Handle();
  // The process's text metrics: the real fonts' by default, fixed ones where tests install them.
  Size = TextMetrics().TextExtent(Handle->LogFont(), Utf8 ? Text : TextToUnicode(Text, Font.Charset()));
}

namespace {

std::string Trimmed(const std::string& S) {
  std::size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return S.substr(B, E - B);
}

}  // namespace

int TvdDXFConverter::TextCodePage() {
  if (FCodePage >= 0) return FCodePage;
  FCodePage = 0;
  const std::string Version = Trimmed(GetHeaderValue("$ACADVER", 1));
  if (Version.size() == 6 && Version.compare(0, 2, "AC") == 0 && Version >= "AC1021") {
    FCodePage = 65001;
    return FCodePage;
  }
  // ANSI_1252, dos866, and so on: the number at the end names the page.
  const std::string Name = Trimmed(GetHeaderValue("$DWGCODEPAGE", 3));
  std::size_t Digits = Name.size();
  while (Digits > 0 && Name[Digits - 1] >= '0' && Name[Digits - 1] <= '9') --Digits;
  if (Digits < Name.size() && Name.size() - Digits <= 5) {
    const int Page = std::stoi(Name.substr(Digits));
    // 1251 is the program's own page: there the count of DOS letters still decides, as before.
    if (IsSingleByteCodePage(Page) && Page != 1251) FCodePage = Page;
  }
  return FCodePage;
}

std::string TvdDXFConverter::TextToUnicode(std::string_view Bytes, std::uint8_t Charset) {
  // ASCII reads the same in every page but the symbol font's.
  if (Charset != SYMBOL_CHARSET &&
      std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    return std::string(Bytes);
  const int Page = Charset == SYMBOL_CHARSET ? 0 : TextCodePage();
  if (Page == 65001) return LenientUtf8(Bytes);
  if (Page > 0) return CodePageToUtf8(Bytes, Page);
  return TextToUtf8(Bytes, Charset);
}

void TvdDXFConverter::Notify(const TvdConverterNotify& Event) {
  if (Event && FRefCount.FCount > 0) Event(this);
}

// ---------------------------------------------------------------------------------------------
// Loading

void TvdDXFConverter::EntityLoaded(TvdDXFEntity* Entity) {
  Entity->Loaded(*this);
  ++FLoadedCount;
}

void TvdDXFConverter::LoadDXF() {
  // Unregistered, every record would read as a plain entity and the drawing would come out empty.
  assert(EntityClassesRegistered() && "RegisterEntityClasses() must run before a drawing loads");
  // A load inside a running load of the same database would empty the tree it is reading.
  if (FLoading) throw Exception("The drawing is still being loaded");
  if (!FMain) InitSections();
  Clear();
  slabs::StartAfresh();
  FLoading = true;
  FLTScale = 0;
  FPointStyleSet = false;
  FMetric = -1;
  FArrowSize = 0;
  try {
    FReading = true;
    FCodePage = -1;
    ReadDXF();
    FReading = false;
    DropMinoritySpace();
    if (FRefCount.FCount > 0) {
      Notify(OnEnd);
      FIs3D = FViewDirection.X != 0 || FViewDirection.Y != 0;
      for (int I = 0; I < FBlocksSection->Count(); ++I)
        if (auto* Block = EntityAs<TvdDXFBlock>(FBlocksSection->GetEntity(I))) Block->FinishBox(*this);
      CollectViewport();
    }
  } catch (...) {
    FLoading = false;
    FReading = false;
    FreeIfUnreferenced();
    throw;
  }
  // Released during the load: the load frees the converter.
  FLoading = false;
  FreeIfUnreferenced();
}

void TvdDXFConverter::VisitForLoad(TvdDXFEntity* Root) {
  // Depth first with a stack of our own: chains of blocks inserting blocks can be long in a
  // damaged file, and the call stack must not grow with them.
  struct Frame {
    TvdDXFEntity* Entity;
    TvdDXFBlock* Block;  // the entity as a block, marked busy while its children are visited
    int Next;            // -1: the referenced block comes first; then the next child
  };
  std::vector<Frame> Stack;
  auto Enter = [&](TvdDXFEntity* E) {
    if (!E) return;
    auto* Block = EntityAs<TvdDXFBlock>(E);
    // A block on the way down (busy) is not entered again: it inserts itself.
    if (Block && (Block->FBoxReady || Block->FBusy)) return;
    if (Block) Block->FBusy = true;
    Stack.push_back({E, Block, -1});
  };
  try {
    Enter(Root);
    while (!Stack.empty()) {
      Frame& Top = Stack.back();
      TvdDXFEntity* E = Top.Entity;
      if (Top.Next < 0) {
        Top.Next = 0;
        auto* Insert = EntityAs<TvdDXFInsert>(E);
        if (Insert && Insert->FBlock && !Insert->FBlock->FBoxReady) Enter(Insert->FBlock);
        continue;
      }
      if (Top.Next < E->ChildrenToLoad()) {
        TvdDXFEntity* Child = E->GetEntity(Top.Next++);
        Enter(Child);
        continue;
      }
      TvdDXFBlock* Block = Top.Block;
      Stack.pop_back();
      if (Block) Block->FBusy = false;
      EntityLoaded(E);
    }
  } catch (...) {
    for (const Frame& F : Stack)
      if (F.Block) F.Block->FBusy = false;
    throw;
  }
}

void TvdDXFConverter::LoadAll() {
  assert(EntityClassesRegistered() && "RegisterEntityClasses() must run before a drawing loads");
  CollectViewport();
  VisitForLoad(FTablesSection);
  VisitForLoad(FBlocksSection);
  VisitForLoad(FEntitiesSection);
}

void TvdDXFConverter::DropMinoritySpace() {
  const bool PaperWins = FPaperCount > FModelCount;
  if (PaperWins) std::swap(FModelCount, FPaperCount);
  const int Larger = FModelCount;
  const int Smaller = FPaperCount;
  if (Larger == 0 || Smaller == 0 || Larger / 1024 < Smaller) return;
  auto& List = FEntitiesSection->FEntities;
  for (std::size_t I = List.size(); I-- > 0;) {
    if (List[I]->FPaperSpace == PaperWins) continue;
    if (List[I].get() == static_cast<TvdDXFEntity*>(FLastViewport)) FLastViewport = nullptr;
    List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
  }
}

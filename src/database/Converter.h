#pragma once
// The drawing database (TvdDXFConverter): the tree of sections, tables, blocks and entities that a
// reader builds, the source file's content, the lookups entities need while they are read and
// prepared, the post-load passes, and the reference count by which graphics share it. Its
// operations live in three sources, one per concern:
//   Converter.cpp  the database and its sections: lifetime and sharing, slots, lookups, colours,
//                  header values, progress, text support, the load frame and the post-load passes
//   DXFReader.cpp  the DXF reading: pairs and values, and every entity's reading of its record
//   Viewport.cpp   the regrouping of paper-space entities into model space (CollectViewport)
//
// Converters are shared through a reference count: create one with NewConverter<T>() (constructor
// plus InitSections), give it up with Release(); TvdConverterPtr does the release for a scope.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

class TkxExtFont;
class TvdLines;
class TvdDXFViewport;

// How many graphics share a converter. Anyone may read it; only the converter's AddRef and Release
// change it.
class TvdRefCount {
 public:
  operator int() const { return FCount; }

 private:
  friend class TvdDXFConverter;
  int FCount = 1;
};

class TvdDXFConverter {
 public:
  TvdDXFConverter();
  TvdDXFConverter(const TvdDXFConverter&) = delete;
  TvdDXFConverter& operator=(const TvdDXFConverter&) = delete;
  virtual ~TvdDXFConverter();

  // Creates a converter of class T (constructor, then InitSections) with one reference.
  template <class T = TvdDXFConverter>
  static T* NewConverter() {
    auto converter = std::make_unique<T>();
    converter->InitSections();
    return converter.release();
  }

  // Creates FMain; descendants add their named sections and tables (BuildStandardSections).
  virtual void InitSections();

  void Clear();
  // Sharing: a second graphic takes the converter with AddRef; each holder gives it up with
  // Release. The last Release frees the converter, or, during a DXF load, aborts the load, which
  // frees it at its end.
  void AddRef();
  void Release();
  // Makes a running DXF load see the end of its text at the next pair.
  void AbortLoad();

  // Loading
  // Reads FSource as DXF text. A call while a load of this database runs raises an error instead
  // of emptying the tree that load is reading.
  void LoadDXF();
  // The post-load pass of the DWG and HPGL readers: one Loaded per object, children first, a block
  // before the first reference that needs it.
  void LoadAll();
  void EntityLoaded(TvdDXFEntity* Entity);
  void DropMinoritySpace();
  // Maps paper-space entities through a viewport (Viewport.cpp).
  void CollectViewport();
  // A DXF load is running.
  bool Loading() const { return FLoading; }
  // The DXF text is being read (a reference whose block is not read yet keeps waiting for it).
  bool Reading() const { return FReading; }
  // Loaded calls made through EntityLoaded since the last Clear.
  int LoadedCount() const { return FLoadedCount; }
  // Entities read since the ENTITIES section began, in model space and in paper space (exchanged
  // once paper space has won, DropMinoritySpace).
  int ModelCount() const { return FModelCount; }
  int PaperCount() const { return FPaperCount; }
  // The viewport whose mapping the last collection used, or none.
  TvdDXFViewport* LastViewport() const { return FLastViewport; }
  // Objects taken out of the tree that something may still refer to (a collection's leftovers).
  const std::vector<std::unique_ptr<TvdDXFEntity>>& Detached() const { return FDetached; }

  // Structure
  TvdDXFTable* GetSection(int Index) const;
  void SetSection(int Index, TvdDXFEntity* Table);  // wrong class: EInvalidCast
  int SectionCount(int Index) const;
  TvdDXFEntity* BlockAt(int I) const;
  TvdDXFEntity* EntityAt(int I) const;
  TvdDXFEntity* LayerAt(int I) const;
  // Creates an entity of Cls and offers it to Parent; the entity when taken, otherwise none.
  TvdDXFEntity* AddChild(TvdDXFEntity* Parent, const TvdEntityClass& Cls);
  // Makes Section the object of slot Index (0 to 2), freeing the previous one when the converter
  // owns it (it is not a child of FMain). Used by a section that reads its name; the ENTITIES
  // section also starts the two space counters afresh.
  void ReplaceSection(int Index, TvdDXFSection* Section);

  // Lookups
  TvdDXFLayer* FindLayer(const std::string& Name) const;
  TvdDXFLineType* FindLineType(const std::string& Name) const;
  TvdLines* LineTypeLines(const std::string& Name) const;
  TColor LayerColor(TColor Default) const;  // for the layer named by FValue
  void AssignLayerPen(TPen& Pen) const;     // from the layer named by FValue
  std::unique_ptr<TvdDXFEntity> CreateEntity(const std::string& Name);
  static TColor ACIColor(int Index);
  // An entity's colour index (code 62, a DWG entity's index) over its Current colour: 256 (by layer)
  // keeps Current, 0 clByBlock, 7 the foreground colour, the rest ACIColor.
  static TColor EntityACIColor(int Index, TColor Current);

  // Header values
  std::string GetHeaderValue(const std::string& Name, int Code) const;
  double GetLTScale();
  // How points are shown ($PDMODE) and their size ($PDSIZE): read from the DXF header on first use
  // unless a reader set them (SetPointStyle). A value that does not read counts as 0.
  int PointMode();
  double PointSize();
  // Set by a reader that knows them from its own header (DWG).
  void SetPointStyle(int Mode, double Size);
  // Whether the drawing is metric ($MEASUREMENT 1), read from the DXF header on first use.
  bool IsMetric();
  // The dimension arrow size ($DIMASZ) times the dimension scale ($DIMSCALE) of the header, as the
  // default for leaders whose style says nothing; 0.18 and 1 when the header does not tell.
  double HeaderArrowSize();

  // Progress
  int ProgressPosition() const;
  int ProgressTotal() const;

  // Text support
  void CountCodePageChars(const std::string& S);
  bool IsDosText() const { return FWinChars < FDosChars; }
  // The counts behind IsDosText: letters typical of code page 1251 and of code page 866.
  int WinChars() const { return FWinChars; }
  int DosChars() const { return FDosChars; }
  // Sets Font to height 160 and width 0 (TrueType) or 64, makes its handle, and measures Text with
  // it with the process's text metrics: Size = the extent of Text in pixels.
  void MeasureText(TkxExtFont& Font, bool TrueType, const std::string& Text, TSize& Size);
  // The same for a text that is UTF-8 already (Utf8) or bytes of the drawing's code page.
  void MeasureText(TkxExtFont& Font, bool TrueType, const std::string& Text, TSize& Size, bool Utf8);
  // The code page of the drawing's texts: 65001 (UTF-8) for DXF files of version AC1021 and later,
  // else the page their $DWGCODEPAGE names when it is one we read; 0 when the file does not say,
  // and the font's character set decides as before.
  int TextCodePage();
  // Set by a reader that knows the page from its own header (DWG); 0: the character set decides.
  void SetTextCodePage(int Page) { FCodePage = Page; }
  // Bytes of a drawing text as UTF-8: by the text code page when known, else by Charset.
  std::string TextToUnicode(std::string_view Bytes, std::uint8_t Charset);

  // Notifications: Event with the converter, while some graphic still holds it.
  void Notify(const TvdConverterNotify& Event);

  // The DXF reader (DXFReader.cpp).
  // Puts the read position at the start of FSource, with no line read yet.
  void StartReading();
  // The reader has consumed the whole text.
  bool AtEndOfText() const { return FPos >= FTextEnd; }
  // Reads the next code/value pair into FCode and FValue.
  void ReadPair();
  std::int32_t ValueInt() const;
  double ValueFloat() const;
  TColor ValueColor() const;
  void ReadZ(TPoint3F& P) const;
  // Steps 2 to 5 of LoadDXF: positions over FSource, FLineNo = 0, FValue's capacity, OnStart, FMain
  // read from the text; a platform error gets the "DXF read error on line %d: %s\r\n%s" message.
  void ReadDXF();
  // Text lines the pair reader has consumed, and where the current pair began.
  int LineNo() const { return FLineNo; }
  const char* PairStart() const { return FPairStart; }

  // The fields in the order of the Part's table: the reader's state stays next to the current pair
  // it fills, which the pair reader's speed depends on. Those no other code needs are private.
  // Slots 0 to 2 (never none) and the root.
  TvdDXFSection* FTablesSection = nullptr;
  TvdDXFSection* FBlocksSection = nullptr;
  TvdDXFSection* FEntitiesSection = nullptr;
  std::unique_ptr<TvdDXFSection> FMain;
  std::string FSource;
  int FPendingRefs = 0;
  TPoint3F FViewDirection{0, 0, 1};
  float FViewTwist = 0;
  TvdRefCount FRefCount;

 private:
  // Reader state: positions inside FSource.
  const char* FPos = nullptr;
  const char* FPairStart = nullptr;
  const char* FTextEnd = nullptr;

 public:
  int FCode = 0;  // of the current pair

 private:
  int FWinChars = 0;
  int FDosChars = 0;
  int FLoadedCount = 0;
  int FLineNo = 0;
  int FModelCount = 0;
  int FPaperCount = 0;

 public:
  std::string FValue;  // of the current pair
  // Slots 3 and 4, not owned (children of the TABLES section).
  TvdDXFTable* FLTypeTable = nullptr;
  TvdDXFTable* FLayerTable = nullptr;

  // Lookup indexes of the two tables by case-folded name: the first child in table order under each
  // name, over the children that had joined the table by the last lookup (a child's name is read
  // before it joins). Caught up with children added since; rebuilt when the table is another one or
  // its indexed part changed.
  struct TvdNameIndex {
    const TvdDXFTable* Table = nullptr;
    std::size_t Indexed = 0;
    const TvdDXFEntity* FirstChild = nullptr;
    const TvdDXFEntity* LastChild = nullptr;
    struct TvdNamed {
      std::size_t Index;  // in the table
      std::string Name;   // as it was when indexed
    };
    std::unordered_map<std::string, TvdNamed> First;  // by folded name
    std::string Probe;
  };

 private:
  TvdDXFViewport* FLastViewport = nullptr;  // not owned
  mutable TvdNameIndex FLayerIndex;
  mutable TvdNameIndex FLTypeIndex;

 public:
  double FLTScale = 0;

 private:
  int FPointMode = 0;
  double FPointSize = 0;
  bool FPointStyleSet = false;
  std::int8_t FMetric = -1;  // -1: not read yet
  double FArrowSize = 0;     // 0: not read yet

 public:
  TvdConverterNotify OnStart;
  TvdConverterNotify OnEnd;
  TvdConverterNotify OnProgress;
  TvdEntityNotify OnCreateEntity;

 private:
  bool FLoading = false;
  bool FReading = false;
  int FCodePage = 0;  // of the texts (TextCodePage); -1: still to be read from the header

 public:
  bool FIs3D = false;

 private:
  // Objects taken out of the tree that something may still refer to (a viewport collection's
  // leftovers); freed by Clear and with the converter.
  std::vector<std::unique_ptr<TvdDXFEntity>> FDetached;

 protected:
  // What the DWG and HPGL converters build after the inherited InitSections: LTYPE and LAYER tables
  // under the TABLES section as slots 3 and 4, slots 0 to 2 added to FMain, and the five names
  // "TABLES", "BLOCKS", "ENTITIES", "LTYPE", "LAYERS".
  void BuildStandardSections();

 private:
  friend class TvdDXFTable;
  // The reading of one record and its children (DXFReader.cpp) moves the reader and counts spaces.
  friend class TvdDXFEntity;

  TvdDXFTable* SlotObject(int Index) const;
  // Stores Table in slot Index (0 to 4) and keeps the slot links of the old and the new object.
  void StoreSlot(int Index, TvdDXFTable* Table);
  void RefreshSlotLink(TvdDXFTable* Table);
  // Called by a table that is destroyed while a slot still refers to it.
  void SlotDestroyed(TvdDXFTable* Table);
  // Makes the converter the owner of the section of slot Index, taking it out of the tree.
  void TakeSlotOut(int Index);
  std::unique_ptr<TvdDXFEntity> ExtractFromTree(TvdDXFEntity* Target);
  void VisitForLoad(TvdDXFEntity* Root);
  // The one place a converter frees itself: once no graphic holds it and no load runs on it.
  void FreeIfUnreferenced();

  // Owns the object of slot 0 to 2 while it is not a child of FMain.
  std::unique_ptr<TvdDXFSection> FSlotStore[3];
  // The text an aborted load was reading; entity name positions still point into it.
  std::string FAbandonedSource;
};

struct TvdConverterRelease {
  void operator()(TvdDXFConverter* Converter) const {
    if (Converter) Converter->Release();
  }
};
// Holds one reference for a scope.
using TvdConverterPtr = std::unique_ptr<TvdDXFConverter, TvdConverterRelease>;

#pragma once
// The drawing database (TvdDXFConverter) and the entity framework every drawing object derives from.
//
// Entity classes are created by class, not by type: every class has a TvdEntityClass record (its
// static Class()) holding its name, its parent's record and a creation function, so tables of classes
// (DXF record names, DWG object types, painters) can create objects and check kinds.
//
// The DXF record-name factory of the converter knows a fixed list of names (EntityNames). Which class
// each name creates is set in one place, RegisterEntityClasses() of src/entities/Register.h, which
// every picture class calls before it creates a converter; a name with no registered class gives a
// plain TvdDXFEntity. A load that starts before the registration stops on an assertion in debug
// builds.
//
// The reader operations (ReadPair, ValueInt, ValueFloat, ValueColor, ReadZ, ReadDXF) and the entity's
// Read, ReadProperties and ReadChildren are declared here but defined with the DXF text reader, in
// DXFReader.cpp.
//
// Converters are shared through a reference count: create one with NewConverter<T>() (constructor
// plus InitSections), give it up with Release(); TvdConverterPtr does the release for a scope.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/Extrusion.h"
#include "platform/Graphics.h"
#include "platform/SlabPool.h"
#include "platform/Types.h"

// The colour of index 7, black or white by the background, written out by an entity or taken from
// a layer other than "0": unlike clNone it does not take the colour of an enclosing insert.
inline constexpr TColor clForeground = 0x1FFFFFFE;
// By block written out (index 0): the colour of the insert that places the entity. clNone stays
// "by layer on layer 0", which inside an insert takes the colour of the insert's layer.
inline constexpr TColor clByBlock = 0x1FFFFFFD;

class TCanvas;
class TvdLines;
class TkxExtFont;
class TvdDXFEntity;
class TvdDXFConverter;
class TvdDXFTable;
class TvdDXFSection;
class TvdDXFBlock;
class TvdDXFLayer;
class TvdDXFLineType;
class TvdDXFViewport;

// ---------------------------------------------------------------------------------------------
// Class references

// One record per entity class: the virtual constructor and the "is this class or a descendant" test.
struct TvdEntityClass {
  const char* Name;              // the class name, "TvdDXFLine"
  const TvdEntityClass* Parent;  // none for TvdDXFEntity
  std::unique_ptr<TvdDXFEntity> (*CreateFn)();

  // A new entity of this class with its constructor values.
  std::unique_ptr<TvdDXFEntity> Create() const { return CreateFn(); }
  // True when this class is Other or derives from it.
  bool InheritsFrom(const TvdEntityClass& Other) const;
};

// Declares the class record of an entity class; put it first in the class body.
#define VD_ENTITY_CLASS(Cls)            \
 public:                                \
  static const TvdEntityClass& Class(); \
  const TvdEntityClass& ClassType() const override;

// Defines the class record, in the class's .cpp file.
#define VD_DEFINE_ENTITY_CLASS(Cls, ParentCls)                                                            \
  const TvdEntityClass& Cls::Class() {                                                                    \
    static const TvdEntityClass record{#Cls, &ParentCls::Class(), []() -> std::unique_ptr<TvdDXFEntity> { \
                                         return std::make_unique<Cls>();                                  \
                                       }};                                                                \
    return record;                                                                                        \
  }                                                                                                       \
  const TvdEntityClass& Cls::ClassType() const {                                                          \
    return Class();                                                                                       \
  }

// E as a T when it is of class T or a descendant, otherwise none.
template <class T>
T* EntityAs(TvdDXFEntity* E);

// Makes Cls the class the converter's factory creates for the DXF record name RecordName. Only the
// names of the factory table are accepted (exact, case-sensitive); false for any other name.
bool RegisterEntityClass(const char* RecordName, const TvdEntityClass& Cls);
// Called by the registrar once every class and hook is in place.
void MarkEntityClassesRegistered();
// True once the registrar has run; loads assert it.
bool EntityClassesRegistered();
// The class registered for RecordName, or none (the factory then uses TvdDXFEntity).
const TvdEntityClass* FindEntityClass(const std::string& RecordName);

// The factory's record names, in search order.
inline constexpr int EntityNameCount = 44;
extern const char* const EntityNames[EntityNameCount];

// The shared continuous pattern (no elements) for entities without a line type of their own or of
// their layer. Lives as long as the program.
TvdLines* DefaultLines();
// The pattern an entity takes from SetLineType: none gives the default continuous pattern, a
// TvdDXFLineType its pattern, anything else leaves Current.
TvdLines* LinesOfLineType(TvdDXFEntity* LineType, TvdLines* Current);

// ---------------------------------------------------------------------------------------------
// Entities

using TvdEntityNotify = std::function<void(TvdDXFEntity*)>;
using TvdConverterNotify = std::function<void(TvdDXFConverter*)>;

// An entity's painter hook: a function and the data it was bound with. Two words and no heap
// block, since every entity of a drawing carries one.
class TvdEntityHook {
 public:
  using TFunction = void (*)(const void* Data, TvdDXFEntity* Entity);
  TvdEntityHook() = default;
  TvdEntityHook(std::nullptr_t) {}
  TvdEntityHook(TFunction Function, const void* Data) : FFunction(Function), FData(Data) {}
  explicit operator bool() const { return FFunction != nullptr; }
  void operator()(TvdDXFEntity* Entity) const { FFunction(FData, Entity); }

 private:
  TFunction FFunction = nullptr;
  const void* FData = nullptr;
};

class TvdDXFEntity {
  // A drawing holds many small entities (a vertex for every point of its curves) that it frees
  // together.
  NORVEL_SLAB_ALLOCATED()

 public:
  static const TvdEntityClass& Class();
  // The class of this object (its virtual constructor lives there: ClassType().Create()).
  virtual const TvdEntityClass& ClassType() const;

  TvdDXFEntity() = default;
  TvdDXFEntity(const TvdDXFEntity&) = delete;
  TvdDXFEntity& operator=(const TvdDXFEntity&) = delete;
  virtual ~TvdDXFEntity();

  // True when this object is of class Cls or of a descendant.
  bool Is(const TvdEntityClass& Cls) const { return ClassType().InheritsFrom(Cls); }

  // The twelve operations. GetBox's result tells that the entity is hidden; no caller relies on it.
  virtual bool GetBox(TBox3F& Box);                       // base: EmptyBox3F
  virtual int Count() const;                              // base: 0
  virtual TvdDXFEntity* GetEntity(int Index) const;       // base: none
  virtual void Loaded(TvdDXFConverter& Converter);        // base: nothing
  virtual void ReadProperty(TvdDXFConverter& Converter);  // base: code 8 sets FLayer
  // (the virtual constructor is ClassType().Create())
  virtual void DoNotify();  // calls FOnNotify
  virtual std::string GetName() const;
  // Offers Child; when accepted the entity takes it (Child becomes empty) and returns true; a refused
  // child stays with the caller. Base: refuses.
  virtual bool AddEntity(std::unique_ptr<TvdDXFEntity>& Child);
  virtual void SetColor(TColor Color);               // base: nothing
  virtual void SetLineWeight(int Hundredths);        // base: nothing
  virtual void SetLineType(TvdDXFEntity* LineType);  // base: nothing

  // Reading from DXF text (defined in DXFReader.cpp).
  void Read(TvdDXFConverter& Converter);
  void ReadProperties(TvdDXFConverter& Converter);
  void ReadChildren(TvdDXFConverter& Converter);

  // True when Color is negative or the layer is hidden; then Box is made invalid (Left 1, Right 0).
  bool IsHidden(TColor Color, TBox3F& Box) const;

  TvdEntityHook FOnNotify;        // the painter hook
  TvdDXFLayer* FLayer = nullptr;  // not owned
  // The record's "0" line and the start of the next record inside the converter's FSource; none
  // (nullptr) for entities not read from DXF. Valid while that text is unchanged.
  const char* FTextStart = nullptr;
  const char* FTextEnd = nullptr;
  bool FHasChildren = false;
  bool FPaperSpace = false;
};

// SEQEND, ENDSEC, ENDTAB, ENDBLK, EOF: ends a child sequence; containers refuse it.
template <class T>
T* EntityAs(TvdDXFEntity* E) {
  return E && E->Is(T::Class()) ? static_cast<T*>(E) : nullptr;
}

class TvdDXFSeqend : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFSeqend)
};

class TvdDXFPenEntity : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFPenEntity)
  TvdDXFPenEntity();
  ~TvdDXFPenEntity() override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // Takes Color unless the pen's colour is negative (an entity of a layer that is off stays off).
  void SetColor(TColor Color) override;

  std::unique_ptr<TPen> FPen;  // colour clNone at creation
};

class TvdDXFPenTableItem : public TvdDXFPenEntity {
  VD_ENTITY_CLASS(TvdDXFPenTableItem)
  void ReadProperty(TvdDXFConverter& Converter) override;
  std::string GetName() const override;

  std::string FName;
};

class TvdDXFLineType : public TvdDXFPenTableItem {
  VD_ENTITY_CLASS(TvdDXFLineType)
  TvdDXFLineType();
  ~TvdDXFLineType() override;
  void ReadProperty(TvdDXFConverter& Converter) override;

  std::unique_ptr<TvdLines> FLines;  // owned, empty at creation
};

class TvdDXFLayer : public TvdDXFPenTableItem {
  VD_ENTITY_CLASS(TvdDXFLayer)
  // A layer that is off (negative colour) becomes black and hidden.
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  // The colour the layer's entities take: its own, also while the layer is off, so that they show
  // in it once the user turns the layer on (the hidden bit keeps them out of sight until then).
  TColor EntityColor() const;

  TvdLines* FLines = nullptr;  // the line type's pattern, not owned
  TColor FOffColor = clNone;   // the colour of a layer that was read switched off
  std::uint8_t FFlags = 0;     // bit 0: hidden
};

// The child at Index of an owned child list; an index outside it is the list index error.
TvdDXFEntity* EntityAtIndex(const std::vector<std::unique_ptr<TvdDXFEntity>>& List, int Index);

class TvdDXFGroup : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFGroup)
  bool GetBox(TBox3F& Box) override;
  int Count() const override;
  TvdDXFEntity* GetEntity(int Index) const override;  // outside the list: EListError
  void Loaded(TvdDXFConverter& Converter) override;

  // The union of the children's boxes (virtual Count/GetEntity), as Loaded computes it.
  TBox3F ChildrenBox();

  std::vector<std::unique_ptr<TvdDXFEntity>> FEntities;  // owned children
  TBox3F FBox{};
};

class TvdDXFTable : public TvdDXFGroup {
  VD_ENTITY_CLASS(TvdDXFTable)
  TvdDXFTable();
  // A table that a converter slot still refers to leaves that slot (a section slot gets a new empty
  // section), so a table destroyed while a load goes on never leaves a dangling slot behind.
  ~TvdDXFTable() override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  std::string GetName() const override;
  bool AddEntity(std::unique_ptr<TvdDXFEntity>& Child) override;  // everything but end markers

  std::string FName;  // upper case

 private:
  friend class TvdDXFConverter;
  TvdDXFConverter* FSlotOwner = nullptr;  // the converter one of whose slots refers to this table
};

class TvdDXFSection : public TvdDXFTable {
  VD_ENTITY_CLASS(TvdDXFSection)
  void ReadProperty(TvdDXFConverter& Converter) override;
};

class TvdDXFBlock : public TvdDXFGroup {
  VD_ENTITY_CLASS(TvdDXFBlock)
  TvdDXFBlock();
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  std::string GetName() const override;
  bool AddEntity(std::unique_ptr<TvdDXFEntity>& Child) override;

  // Computes a box that had to wait for blocks defined later.
  void FinishBox(TvdDXFConverter& Converter);

  std::string FName;  // as read
  // The handle of its block record (330), by which newer records refer to the block.
  std::string FRecordHandle;
  int FPending = -1;
  TPoint3F FBasePoint;
  std::uint8_t FFlags = 0;
  bool FBoxReady = false;
  // Set while the block's box is being computed or the block is being prepared: a block that
  // inserts itself, directly or through other blocks, is not entered again.
  bool FBusy = false;
};

class TvdDXFCustomVertex : public TvdDXFEntity {
  VD_ENTITY_CLASS(TvdDXFCustomVertex)
  bool GetBox(TBox3F& Box) override;  // both corners = FPoint
  void ReadProperty(TvdDXFConverter& Converter) override;

  TPoint3F FPoint;
};

class TvdDXFVertex : public TvdDXFCustomVertex {
  VD_ENTITY_CLASS(TvdDXFVertex)
  void ReadProperty(TvdDXFConverter& Converter) override;

  float FBulge = 0;
  float FStartWidth = 0;
  float FEndWidth = 0;
  std::uint8_t FFlags = 0;

  // A polyface face record (flags 128 without 64) has no bulge, widths or height of its own: the
  // numbers of its four corners (DXF 71-74: 1-based, negative before an invisible edge, 0 for
  // none) are kept in FBulge, FStartWidth, FEndWidth and FPoint.Z, so no vertex grows for them.
  std::int16_t FaceCorner(int I) const;
  void SetFaceCorner(int I, std::int16_t Corner);
};

class TvdDXFPenLine : public TvdDXFPenEntity {
  VD_ENTITY_CLASS(TvdDXFPenLine)
  TvdDXFPenLine();
  bool GetBox(TBox3F& Box) override;  // both corners = FPoint1
  void Loaded(TvdDXFConverter& Converter) override;
  void ReadProperty(TvdDXFConverter& Converter) override;
  void SetLineWeight(int Hundredths) override;
  // None: the default continuous pattern; a TvdDXFLineType: its pattern; anything else: no change.
  void SetLineType(TvdDXFEntity* LineType) override;

  // Widens Box by half the line weight on each side when the weight is positive.
  void InflateByLineWeight(TBox3F& Box) const;
  // Own pattern, else the layer's, else DefaultLines(); then normalised.
  void PrepareLines();

  TvdLines* FLines = nullptr;  // not owned
  TPoint3F FExtrusion{0, 0, 1};
  TPoint3F FPoint1;
  float FLineWeight = 0;  // millimetres; 0 or less: none
  float FThickness = 0;
};

// ---------------------------------------------------------------------------------------------
// The drawing database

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
  void AddRef();
  // Drops one reference; the last one frees the converter, or, during a DXF load, aborts the load,
  // which frees it at its end.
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
  // Maps paper-space entities through a viewport (defined with the viewport classes, Viewport.cpp).
  void CollectViewport();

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
  // owns it (it is not a child of FMain). Used by a section that reads its name.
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
  // unless a reader set them (FPointStyleSet). A value that does not read counts as 0.
  int PointMode();
  double PointSize();
  // The dimension arrow size ($DIMASZ) times the dimension scale ($DIMSCALE) of the header, as the
  // default for leaders whose style says nothing; 0.18 and 1 when the header does not tell.
  double HeaderArrowSize();

  // Progress
  int ProgressPosition() const;
  int ProgressTotal() const;

  // Text support
  void CountCodePageChars(const std::string& S);
  bool IsDosText() const { return FWinChars < FDosChars; }
  // Sets Font to height 160 and width 0 (TrueType) or 64, makes its handle, and measures Text with
  // it with the process's text metrics: Size = the extent of Text in pixels.
  void MeasureText(TkxExtFont& Font, bool TrueType, const std::string& Text, TSize& Size);
  // The same for a text that is UTF-8 already (Utf8) or bytes of the drawing's code page.
  void MeasureText(TkxExtFont& Font, bool TrueType, const std::string& Text, TSize& Size, bool Utf8);
  // The code page of the drawing's texts: 65001 (UTF-8) for DXF files of version AC1021 and later,
  // else the page their $DWGCODEPAGE names when it is one we read; 0 when the file does not say,
  // and the font's character set decides as before.
  int TextCodePage();
  // Bytes of a drawing text as UTF-8: by the text code page when known, else by Charset.
  std::string TextToUnicode(std::string_view Bytes, std::uint8_t Charset);

  // Notifications
  void Notify(const TvdConverterNotify& Event);

  // The DXF reader (defined in DXFReader.cpp).
  void ReadPair();
  std::int32_t ValueInt() const;
  double ValueFloat() const;
  TColor ValueColor() const;
  void ReadZ(TPoint3F& P) const;
  // Steps 2 to 5 of LoadDXF: positions over FSource, FLineNo = 0, FValue's capacity, OnStart, FMain
  // read from the text; a platform error gets the "DXF read error on line %d: %s\r\n%s" message.
  void ReadDXF();

  // Slots 0 to 2 (never none) and the root.
  TvdDXFSection* FTablesSection = nullptr;
  TvdDXFSection* FBlocksSection = nullptr;
  TvdDXFSection* FEntitiesSection = nullptr;
  std::unique_ptr<TvdDXFSection> FMain;
  std::string FSource;
  int FPendingRefs = 0;
  TPoint3F FViewDirection{0, 0, 1};
  float FViewTwist = 0;
  int FRefCount = 1;
  // Reader state: positions inside FSource.
  const char* FPos = nullptr;
  const char* FPairStart = nullptr;
  const char* FTextEnd = nullptr;
  int FCode = 0;
  int FWinChars = 0;
  int FDosChars = 0;
  int FLoadedCount = 0;
  int FLineNo = 0;
  int FModelCount = 0;
  int FPaperCount = 0;
  std::string FValue;
  // Slots 3 and 4, not owned (children of the TABLES section).
  TvdDXFTable* FLTypeTable = nullptr;
  TvdDXFTable* FLayerTable = nullptr;
  TvdDXFViewport* FLastViewport = nullptr;  // not owned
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
  mutable TvdNameIndex FLayerIndex;
  mutable TvdNameIndex FLTypeIndex;
  double FLTScale = 0;
  int FPointMode = 0;
  double FPointSize = 0;
  bool FPointStyleSet = false;
  double FArrowSize = 0;  // 0: not read yet
  TvdConverterNotify OnStart;
  TvdConverterNotify OnEnd;
  TvdConverterNotify OnProgress;
  TvdEntityNotify OnCreateEntity;
  bool FLoading = false;
  // While the text is read: a reference whose block is not read yet keeps waiting for it.
  bool FReading = false;
  int FCodePage = 0;  // of the texts (TextCodePage); -1: still to be read from the header
  bool FIs3D = false;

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

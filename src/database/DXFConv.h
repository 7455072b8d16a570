#pragma once
// The entity framework every drawing object derives from: class records, the record-name factory,
// and the framework classes from the plain entity down to sections, blocks, vertices and pen lines.
// The drawing database they are read into (TvdDXFConverter) has its own header, Converter.h, which
// this one brings along so that entity code sees both.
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
// The entity's Read, ReadProperties and ReadChildren are defined with the DXF text reader, in
// DXFReader.cpp.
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
inline constexpr int EntityNameCount = 45;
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
  // How many of the children are objects of their own that the load must visit: all of them,
  // unless the entity keeps them as plain values and makes records only when asked.
  virtual int ChildrenToLoad() const { return Count(); }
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

// The database the entities are read into.
#include "database/Converter.h"

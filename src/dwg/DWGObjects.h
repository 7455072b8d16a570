#pragma once
// DWG object records: the decoder base classes, the common entity data and handles, the resolve
// step that hands an entity to its owner, and the table records the reader keeps (block headers,
// layers, line types, the *ACTIVE viewport record).
//
// A decoder lives for one record. The reader creates it with a new database entity (FEntity,
// not owned by the decoder), sets FHandle and FVersion, and drives it:
//   1. ReadExtendedData for each extended-data block (entity decoders only),
//   2. ReadObjectData from the bit after the extended data,
//   3. ResolveOwner, which turns the stored handles into database objects through
//      TdwgReader::ResolveHandle and returns the owner that is to receive FEntity (or none).
// During ReadObjectData handles are kept as plain numbers; only ResolveOwner resolves them.
//
// Writing an entity decoder: derive from TdwgEntity, override ReadEntityData and read the type's
// fields into Target<TvdDXFSomething>(). Type-specific handles that follow the common handles are
// read by overriding ReadObjectData (call the base first); resolving them belongs in an override
// of ResolveOwner (usually before calling the base, which returns the owner).
#include <cstdint>
#include <string>
#include <typeinfo>

#include "database/Extrusion.h"
#include "dwg/DWGBits.h"
#include "platform/Exceptions.h"

class TdwgReader;
class TvdDXFEntity;

// Decoder base.
class TdwgObject {
 public:
  TdwgObject() = default;
  virtual ~TdwgObject() = default;
  TdwgObject(const TdwgObject&) = delete;
  TdwgObject& operator=(const TdwgObject&) = delete;

  TvdDXFEntity* FEntity = nullptr;  // the entity being filled; not owned
  std::uint32_t FHandle = 0;        // the handle under which the object map lists the object
  std::uint8_t FVersion = 0;        // dwgR13, dwgR14 or dwgR2000

  // Resolves the stored handles and returns the owner that is to receive FEntity, or none.
  virtual TvdDXFEntity* ResolveOwner(TdwgReader& Reader) = 0;
  // Reads the record from the bit after the extended data.
  virtual void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) = 0;

  // FEntity as the class the decoder fills; EInvalidCast when it is another.
  template <class T>
  T& Target() const {
    T* t = dynamic_cast<T*>(FEntity);
    if (!t) throw EInvalidCast(std::string("DWG decoder entity is not a ") + typeid(T).name());
    return *t;
  }
};

// Base of every entity decoder: the common entity data, its handles and the common resolve step.
class TdwgEntity : public TdwgObject {
 public:
  std::uint8_t FEntityMode = 0;  // 0 owner handle present, 1 paper space, 2 model space
  std::uint8_t FWeight = 0;      // line weight, hundredths of a millimetre
  bool FNoLineType = false;      // no line type handle follows
  std::int32_t FColorIndex = 0;  // 0 by block, 1..255, 256 by layer
  std::uint32_t FOwnerHandle = 0;
  std::uint32_t FLayerHandle = 0;
  std::uint32_t FLineTypeHandle = 0;

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
  // The type-specific data between the common data and the handles; nothing here.
  virtual void ReadEntityData(const TdwgBits& Bits, TdwgCursor& Pos);
  // Receives the bit range [First, End) of each extended-data block; nothing here.
  virtual void ReadExtendedData(const TdwgBits& Bits, TdwgCursor First, TdwgCursor End);
};

// Table records. Each starts with the shared header (ReadTableHeader).
class TdwgTableRecord : public TdwgObject {
 protected:
  // R13/R14 RL size, BL reactors, TV name, then the 64 and 16 flags. Returns the flags.
  std::uint32_t ReadTableHeader(const TdwgBits& Bits, TdwgCursor& Pos, std::string& Name) const;
};

// Block header (type 49) into a TvdDXFBlock.
class TdwgBlock : public TdwgTableRecord {
 public:
  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// Layer (type 51) into a TvdDXFLayer.
class TdwgLayer : public TdwgTableRecord {
 public:
  std::uint32_t FLineTypeHandle = 0;
  std::int32_t FColorIndex = 0;  // negative when the layer is off

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// Line type (type 57) into a TvdDXFLineType.
class TdwgLType : public TdwgTableRecord {
 public:
  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// Viewport record (type 65); only the one named *ACTIVE counts. Its TvdDXFVport is discarded.
class TdwgVPort : public TdwgTableRecord {
 public:
  std::string FName;
  float FTwist = 0;  // degrees
  TPoint3F FViewDirection;

  TvdDXFEntity* ResolveOwner(TdwgReader& Reader) override;
  void ReadObjectData(const TdwgBits& Bits, TdwgCursor& Pos) override;
};

// R2000 line weight index to hundredths of a millimetre; 24 and above (by layer, by block,
// default) give 0.
std::uint8_t DwgLineWeight(std::uint32_t Index);

// Radians to degrees at extended precision, narrowed to 32 bits.
float DwgDegrees(double Radians);

#pragma once
// The DWG reader: reads one DWG file of version R13, R14 or R2000 into a drawing database. It
// checks the version, reads the section locators, the header variables it needs, the class list
// and the object map, then decodes every object of the map once, in ascending handle order; an
// object referred to earlier (a layer, a block header, an owner) is decoded at that reference.
//
// Every offset and size taken from the file is checked against the file: a section that lies
// outside it is skipped, an object that lies outside it produces nothing, and a value that runs
// past the end of the data raises EdwgError. Objects are marked as being read before they are
// decoded, so a record that refers to itself (or a chain that comes back) resolves to none
// instead of recursing; nesting deeper than MaxNesting raises EdwgError.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwg/DWGBits.h"
#include "dwg/DWGObjects.h"

class TvdDXFConverter;
class TvdDXFEntity;
class TvdDXFSection;
class TStream;

// Progress of a load: stage 0 start, 1 running, 2 end; current and total as the reader counts them.
using TdwgProgressEvent = std::function<void(std::uint8_t Stage, std::int32_t Current, std::int32_t Total)>;

// One pair of the object map.
struct TdwgMapPair {
  std::int32_t Handle = 0;
  // Below 0: not read yet, the object lies at file offset -State. 0 or above: read (or being read),
  // and FEntity is what it produced (none when it produced nothing).
  std::int64_t State = 0;
  TvdDXFEntity* Entity = nullptr;
};

// A decoder with the new database entity it fills.
struct TdwgDecoder {
  std::unique_ptr<TdwgObject> Object;
  std::unique_ptr<TvdDXFEntity> Entity;
  explicit operator bool() const { return Object != nullptr; }
};

class TdwgReader {
 public:
  // Deepest nesting of objects read at references inside other objects.
  static constexpr int MaxNesting = 64;

  TdwgReader(TvdDXFConverter& Converter, TStream& Stream);
  ~TdwgReader();
  TdwgReader(const TdwgReader&) = delete;
  TdwgReader& operator=(const TdwgReader&) = delete;

  // The whole load. EdwgError for a bad version or damaged data; stream and decoder errors pass.
  void ReadDrawing();

  // The database entity for a handle, reading the object first when it has not been read; none
  // when the handle is not in the map or the object produced nothing (or is being read).
  TvdDXFEntity* ResolveHandle(std::uint32_t Handle);
  // Decodes the record at a file offset; the entity its owner accepted, or none.
  TvdDXFEntity* ReadObject(std::int64_t Offset, std::uint32_t Handle);
  // Search by halving: the pair of the handle, or none; Index is the pair index where it was found
  // or would be inserted.
  TdwgMapPair* FindHandle(std::uint32_t Handle, std::size_t& Index);
  // A decoder and its new database entity for an object type; empty when the type is not read.
  TdwgDecoder CreateDecoder(std::int32_t Type);
  // The class map: 58 or 59 for a mapped custom class, otherwise the number itself.
  std::int32_t MapClass(std::int32_t Number) const;
  // The bytes from Offset to the end of the file once it is loaded (Size is then ignored);
  // before that, Size bytes read from the stream at Offset. EdwgError when Offset lies outside
  // the file.
  TdwgBits ReadBlock(std::int64_t Offset, std::int64_t Size);
  void DoProgress(std::uint8_t Stage);

  void ReadFileHeader();
  void ReadHeaderVariables(std::int64_t Offset, std::int64_t Size);
  void ReadClasses(std::int64_t Offset, std::int64_t Size);
  void ReadObjectMap(std::int64_t Offset, std::int64_t Size);
  void ReadObjects();

  // Number of values in the object map (two per object), the total of the progress reports.
  std::int32_t MapValueCount() const { return static_cast<std::int32_t>(FObjectMap.size() * 2); }

  TvdDXFConverter* FConverter;
  std::vector<std::int32_t> FClassMap;  // by class number - 500: 58, 59 or 0
  std::vector<TdwgMapPair> FObjectMap;  // sorted by ascending handle
  std::unique_ptr<TvdDXFSection> FPaperEntities;
  std::string FData;  // the whole file once loaded
  TStream* FStream;
  std::int32_t FProgressCount = 0;
  TdwgProgressEvent OnProgress;
  std::uint8_t FVersion = 0;

 private:
  std::vector<std::uint8_t> FScratch;  // blocks read before the file is loaded
  bool FLoaded = false;
  int FNesting = 0;
};

#pragma once
// Byte streams: the abstract stream, a stream in memory, a file stream, and the clipboard stream
// that works on a movable memory block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Moves the position; returns the new position. A position below 0 raises EStreamError.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t newSize);

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
  std::int64_t Size() { return GetSize(); }

  // Exactly count bytes or EStreamError ("Stream read error" / "Stream write error").
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  // Copies count bytes from source at its position (count 0: the whole source from its start);
  // returns the number copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
  // The rest of the stream from the position, as bytes.
  std::string ReadAll();
};

// A stream over a growing block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return FSize; }
  void SetSize(std::int64_t newSize) override;

  // The stream's bytes (Size of them); null when it holds none.
  void* Memory() const { return FMemory; }
  std::size_t Capacity() const { return FCapacity; }
  void Clear();
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

 protected:
  // Makes room for newCapacity bytes and returns the memory (null for 0). Subclasses replace it to
  // keep the bytes elsewhere; they may return memory smaller than asked, which makes writes stop
  // at its end. The base keeps the bytes in a vector.
  virtual void* Realloc(std::size_t& newCapacity);
  void SetPointer(void* memory, std::size_t size);
  void SetCapacityAndMemory(void* memory, std::size_t capacity) {
    FMemory = memory;
    FCapacity = capacity;
  }
  // Subclasses that replace Realloc call this in their destructor (the base one cannot reach them).
  void ReleaseMemory();

 private:
  bool Reserve(std::size_t needed);
  void* FMemory = nullptr;
  std::size_t FCapacity = 0;
  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
  std::vector<unsigned char> FOwned;
};

// File open modes: one access mode or'ed with one sharing mode; fmCreate replaces the file.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyNone = 0x0040;
constexpr unsigned fmCreate = 0xFF00;

// A file. Opening for reading never locks others out (shared read access); failures raise
// EFOpenError "Cannot open file "<name>". <reason>" or EFCreateError "Cannot create file ...".
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

// A movable block of memory, the unit in which data passes through the clipboard. Lock gives the
// bytes' address and counts locks; the block can only change size while unlocked.
class TGlobalMemory {
 public:
  explicit TGlobalMemory(std::size_t size = 0) : FData(size) {}
  std::size_t Size() const { return FData.size(); }
  void* Lock();
  void Unlock();
  int LockCount() const { return FLocks; }
  // Returns false (and changes nothing) while locked.
  bool Resize(std::size_t size);
  const unsigned char* Data() const { return FData.data(); }

 private:
  std::vector<unsigned char> FData;
  int FLocks = 0;
};
// A block handle: the block lives while any holder (the clipboard, a graphic, a stream) has it.
using HGLOBAL = std::shared_ptr<TGlobalMemory>;

// A memory stream that works on a movable block.
// Over a given block: its bytes are read in place, the stream never writes past the block's end
// (a write there is refused, WriteBuffer raises), and the block is left to its owner: unlocked on
// destruction, never freed. Created without a block: it grows like a memory stream, and
// ReleaseHandle hands its block (exactly Size bytes) to the caller.
class TClipboardStream : public TMemoryStream {
 public:
  explicit TClipboardStream(HGLOBAL handle = nullptr);
  ~TClipboardStream() override;

  // The block: for a stream without a block of its own, the block that holds what was written,
  // detached from the stream (which keeps its size but no memory); for a stream over a block, that
  // block unchanged.
  HGLOBAL ReleaseHandle();
  const HGLOBAL& Handle() const { return FHandle; }

 protected:
  void* Realloc(std::size_t& newCapacity) override;

 private:
  HGLOBAL FHandle;
  bool FOverBlock = false;
  bool FLocked = false;
};

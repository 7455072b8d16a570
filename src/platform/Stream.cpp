// The stream base, the memory stream with its size limit, the file stream, and the clipboard stream over
// a movable memory block.
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

// --- TStream --------------------------------------------------------------------------------------

std::int64_t TStream::GetSize() {
  // Learns the size by seeking to the end, then seeks back to the saved position, so callers see
  // no change of position.
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t /*newSize*/) {
  // Streams that cannot be resized raise; the file and memory streams override this.
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A short read becomes an error; a count of zero never calls Read.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // A count of zero means the whole source from its start, not nothing.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) throw EStreamError("Stream read error");
  const std::int64_t result = count;
  // Copies in blocks of at most 64 KiB: a count of 100000 moves 65536 bytes, then 34464; the
  // requested count is returned.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
  while (count > 0) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= static_cast<std::int64_t>(n);
  }
  return result;
}

std::string TStream::ReadAll() {
  std::string out;
  const std::int64_t size = Size();
  const std::int64_t pos = Position();
  // Size less position is only a hint for reserving; reading goes on until Read returns zero.
  if (size > pos) out.reserve(static_cast<std::size_t>(size - pos));
  char buffer[1 << 14];
  for (;;) {
    const std::size_t n = Read(buffer, sizeof buffer);
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

// --- TMemoryStream --------------------------------------------------------------------------------

namespace {
constexpr std::size_t kMemoryDelta = 8192;  // growth step, a power of two
// Larger than any picture or drawing could need; asking for more is an error, not an allocation.
constexpr std::size_t kMaxMemory = std::size_t{1} << 36;
}  // namespace

TMemoryStream::~TMemoryStream() = default;

void* TMemoryStream::Realloc(std::size_t& newCapacity) {
  // Rounds up to a multiple of 8192 unless the size equals what is held: 10000 becomes 16384, and
  // the rounded capacity goes back through the reference.
  if (newCapacity > 0 && newCapacity != FOwned.size())
    newCapacity = (newCapacity + kMemoryDelta - 1) & ~(kMemoryDelta - 1);
  if (newCapacity == 0) {
    // Swapping with an empty vector releases the storage, which clear would keep.
    std::vector<unsigned char>().swap(FOwned);
    return nullptr;
  }
  FOwned.resize(newCapacity);
  return FOwned.data();
}

void TMemoryStream::SetPointer(void* memory, std::size_t size) {
  FMemory = memory;
  FSize = static_cast<std::int64_t>(size);
}

// Drops the memory but keeps size and position, which ReleaseHandle relies on.
void TMemoryStream::ReleaseMemory() {
  FMemory = nullptr;
  FCapacity = 0;
  std::vector<unsigned char>().swap(FOwned);
}

bool TMemoryStream::Reserve(std::size_t needed) {
  // Nothing to do when the capacity suffices and memory exists, or when nothing is needed.
  if (needed <= FCapacity && (FMemory || needed == 0)) return true;
  if (needed > kMaxMemory) return false;
  std::size_t capacity = needed;
  void* memory = nullptr;
  try {
    memory = Realloc(capacity);
  } catch (const std::bad_alloc&) {
    return false;  // the stream stays as it was; the write or resize fails
  } catch (const std::length_error&) {
    return false;
  }
  // An overriding Realloc may give less than asked, as a fixed block does; the stream adopts what
  // it got and reports failure.
  if (capacity < needed || (needed > 0 && !memory)) {
    // The memory cannot grow as far as asked: keep what it can hold.
    FMemory = memory;
    FCapacity = memory ? capacity : 0;
    return false;
  }
  FMemory = memory;
  FCapacity = capacity;
  return true;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  if (FPosition < 0 || FPosition >= FSize || count == 0 || !FMemory) return 0;
  // Bounded by both size and capacity, so a size set by SetPointer beyond the memory never reads
  // past it.
  const auto available =
      static_cast<std::size_t>(std::min<std::int64_t>(FSize, static_cast<std::int64_t>(FCapacity)) -
                               std::min<std::int64_t>(FPosition, static_cast<std::int64_t>(FCapacity)));
  const std::size_t n = std::min(count, available);
  if (n) std::memcpy(buffer, static_cast<const unsigned char*>(FMemory) + FPosition, n);
  FPosition += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  // Refuses negative positions and requests beyond the memory limit, returning zero.
  if (FPosition < 0 || count == 0 || static_cast<std::uint64_t>(FPosition) > kMaxMemory || count > kMaxMemory)
    return 0;
  // With 8192 bytes held, position 8000 plus 500 bytes wants 8500, which Reserve turns into 16384
  // bytes of capacity.
  const std::int64_t wanted = FPosition + static_cast<std::int64_t>(count);
  if (wanted > FSize || !FMemory) {
    if (!Reserve(static_cast<std::size_t>(wanted))) {
      // Only what fits into the memory that could be had.
      const auto room = static_cast<std::int64_t>(FCapacity) - FPosition;
      // The partial count makes WriteBuffer raise, while Write itself reports how much went in.
      if (room <= 0 || !FMemory) return 0;
      count = static_cast<std::size_t>(room);
    }
  }
  std::memcpy(static_cast<unsigned char*>(FMemory) + FPosition, buffer, count);
  FPosition += static_cast<std::int64_t>(count);
  FSize = std::max(FSize, FPosition);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == soCurrent) base = FPosition;
  if (origin == soEnd) base = FSize;
  const std::int64_t pos = base + offset;
  // Positions past the end are allowed; only a negative one raises, and a later Write there grows
  // the stream.
  if (pos < 0) throw EStreamError("Stream seek error");
  FPosition = pos;
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Stream size error");
  // Capacity comes first, so the size never claims memory that is not there; the position is
  // pulled back if it now lies beyond the end.
  if (static_cast<std::uint64_t>(newSize) > kMaxMemory || !Reserve(static_cast<std::size_t>(newSize)))
    throw EStreamError("Out of memory while expanding memory stream");
  FSize = newSize;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  std::size_t zero = 0;
  // Frees through Realloc so an override decides what clearing means, as the clipboard stream does
  // by unlocking its block.
  FMemory = Realloc(zero);
  FCapacity = 0;
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  // Reads the whole source from its start, whatever its position, and leaves this stream at
  // position zero.
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  SetSize(size);
  if (size) stream.ReadBuffer(FMemory, static_cast<std::size_t>(size));
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) {
  // Writes the whole content regardless of the current position.
  if (FSize > 0 && FMemory) stream.WriteBuffer(FMemory, static_cast<std::size_t>(FSize));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// --- TFileStream ----------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : FFileName(fileName) {
  // Sharing modes do not lock on this platform: readers always share.
  if ((mode & fmCreate) == fmCreate) {
    // Creates the file or truncates an existing one; every fmCreate bit must be set to take this
    // path.
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    return;
  }
  int flags = O_RDONLY;
  // The low two bits of mode choose the access.
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  struct stat st {};
  // Opening a folder read-only succeeds, so it is caught here and reported as EISDIR after closing
  // the descriptor.
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (pos < 0) throw EStreamError("Stream seek error");
  return pos;
}

void TFileStream::SetSize(std::int64_t newSize) {
  if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Stream size error");
  // Truncating below the position moves the position to the new end.
  if (Position() > newSize) Seek(newSize, soBeginning);
}

// --- TGlobalMemory, TClipboardStream ----------------------------------------------------------------

void* TGlobalMemory::Lock() {
  // Counts locks; Resize is refused while any is held.
  ++FLocks;
  // A block of no bytes still has an address, as a locked empty block has on the original.
  return FData.empty() ? static_cast<void*>(this) : FData.data();
}

void TGlobalMemory::Unlock() {
  if (FLocks > 0) --FLocks;
}

// Refused while locked, since resizing could move memory that a holder of Lock still points at.
bool TGlobalMemory::Resize(std::size_t size) {
  if (FLocks > 0) return false;
  FData.resize(size);
  return true;
}

TClipboardStream::TClipboardStream(HGLOBAL handle) : FHandle(std::move(handle)) {
  // Over a given block the stream locks it at once and takes the block's size as both its capacity
  // and content size.
  if (FHandle) {
    FOverBlock = true;
    void* memory = FHandle->Lock();
    FLocked = true;
    SetCapacityAndMemory(memory, FHandle->Size());
    SetPointer(memory, FHandle->Size());
  }
}

TClipboardStream::~TClipboardStream() {
  // The block stays with its owner: unlocked, never freed here.
  if (FLocked && FHandle) FHandle->Unlock();
  FLocked = false;
  if (FOverBlock) SetCapacityAndMemory(nullptr, 0);
}

void* TClipboardStream::Realloc(std::size_t& newCapacity) {
  if (!FOverBlock) return TMemoryStream::Realloc(newCapacity);
  // Over a given block the memory never moves or grows.
  if (newCapacity == 0) {
    // Clearing unlocks the block and leaves the stream without memory.
    if (FLocked) FHandle->Unlock();
    FLocked = false;
    return nullptr;
  }
  // Capacity stays at the block's size, so Reserve fails beyond it and Write stores only what
  // fits: 150 bytes at position 0 of a 100-byte block store 100.
  if (!FLocked) return nullptr;
  newCapacity = FHandle->Size();
  return Memory();
}

HGLOBAL TClipboardStream::ReleaseHandle() {
  // A stream over a given block hands back that same block.
  if (FOverBlock) return FHandle;
  // Already handed over and nothing written since: the same block again.
  if (FHandle && !Memory()) return FHandle;
  // Hand over exactly what was written; the stream keeps its size but no memory.
  const auto size = static_cast<std::size_t>(Size());
  auto block = std::make_shared<TGlobalMemory>(size);
  if (size && Memory()) {
    void* dest = block->Lock();
    std::memcpy(dest, Memory(), size);
    block->Unlock();
  }
  // The copy is made before releasing the stream's own memory, which would otherwise be lost.
  ReleaseMemory();
  FHandle = block;
  return block;
}

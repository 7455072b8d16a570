// The slab allocator: per-thread slabs cut by pointer bumps, a count per slab that returns it to the
// system when its last record is freed, and slab sizes that follow the memory alive.
#include "platform/SlabPool.h"

#include <atomic>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace slabs {

#ifndef NORVEL_PLAIN_HEAP
namespace {

constexpr std::size_t MaxRecord = 1024;
constexpr std::size_t Align = alignof(std::max_align_t);

constexpr std::size_t RoundUp(std::size_t N) {
  return (N + Align - 1) / Align * Align;
}

// At the start of every slab. Count starts at Bias and loses one per freed record; when the owning
// thread stops cutting from the slab it takes away Bias less the records it cut, so the count
// reaches zero exactly when the last record is freed, whichever comes last.
struct TSlabHeader {
  std::atomic<std::int64_t> Count;
  std::size_t Size;
};
// At the start of every chunk: the slab it belongs to.
struct TChunkHeader {
  TSlabHeader* Slab;
};
std::atomic<std::size_t> GSlabs{0};
std::atomic<std::size_t> GSlabBytes{0};

constexpr std::int64_t Bias = std::int64_t{1} << 40;
constexpr std::size_t ChunkHeaderSize = RoundUp(sizeof(TChunkHeader));
constexpr std::size_t SlabHeaderSize = ChunkHeaderSize + RoundUp(sizeof(TSlabHeader));
static_assert(SlabSize % ChunkSize == 0 && MaxRecord + SlabHeaderSize <= ChunkSize);

TSlabHeader* HeaderOf(void* P) {
  return reinterpret_cast<TChunkHeader*>(reinterpret_cast<std::uintptr_t>(P) & ~(ChunkSize - 1))->Slab;
}

void Drop(TSlabHeader* Slab, std::int64_t Amount) {
  if (Slab->Count.fetch_sub(Amount, std::memory_order_acq_rel) == Amount) {
    const std::size_t Size = Slab->Size;
    Slab->~TSlabHeader();
    GSlabs.fetch_sub(1, std::memory_order_relaxed);
    GSlabBytes.fetch_sub(Size, std::memory_order_relaxed);
    // The slab header sits after the first chunk's header, at the slab's start plus that.
    ::operator delete (reinterpret_cast<char*>(Slab) - ChunkHeaderSize, std::align_val_t{ChunkSize});
  }
}

// The size of the next slab: half of the slab memory alive, in whole chunks, from one chunk up to
// SlabSize.
std::size_t NextSlabSize() {
  std::size_t Size = GSlabBytes.load(std::memory_order_relaxed) / 2 / ChunkSize * ChunkSize;
  if (Size < ChunkSize) Size = ChunkSize;
  if (Size > SlabSize) Size = SlabSize;
  return Size;
}

// The slab a thread cuts its records from.
struct TCutter {
  TSlabHeader* Slab = nullptr;
  char* Next = nullptr;
  char* ChunkEnd = nullptr;
  char* End = nullptr;
  std::int64_t Cut = 0;

  TCutter() = default;
  TCutter(const TCutter&) = delete;
  TCutter& operator=(const TCutter&) = delete;
  ~TCutter() { Seal(); }

  void Seal() {
    if (!Slab) return;
    TSlabHeader* Old = Slab;
    Slab = nullptr;
    Next = ChunkEnd = End = nullptr;
    Drop(Old, Bias - Cut);
  }

  void NewSlab() {
    Seal();
    const std::size_t Size = NextSlabSize();
    char* Memory = static_cast<char*>(::operator new (Size, std::align_val_t{ChunkSize}));
    GSlabs.fetch_add(1, std::memory_order_relaxed);
    GSlabBytes.fetch_add(Size, std::memory_order_relaxed);
#ifdef __linux__
    // One fault and one page-table entry for a whole large slab where the system has large pages.
    if (Size == SlabSize) madvise(Memory, Size, MADV_HUGEPAGE);
#endif
    Slab = new (Memory + ChunkHeaderSize) TSlabHeader{{Bias}, Size};
    new (Memory) TChunkHeader{Slab};
    Next = Memory + SlabHeaderSize;
    ChunkEnd = Memory + ChunkSize;
    End = Memory + Size;
    Cut = 0;
  }

  void* Take(std::size_t Size) {
    if (static_cast<std::size_t>(ChunkEnd - Next) < Size) {
      if (ChunkEnd == End) {
        NewSlab();
      } else {
        // The next chunk of the same slab.
        new (ChunkEnd) TChunkHeader{Slab};
        Next = ChunkEnd + ChunkHeaderSize;
        ChunkEnd += ChunkSize;
      }
    }
    void* P = Next;
    Next += Size;
    ++Cut;
    return P;
  }
};

}  // namespace
#endif

#ifndef NORVEL_PLAIN_HEAP
namespace {
// Records of every size share the thread's slab: none is reused before its whole slab is free.
thread_local TCutter Cutter;
}  // namespace
#endif

void* Allocate(std::size_t Size) {
#ifdef NORVEL_PLAIN_HEAP
  return ::operator new(Size);
#else
  if (Size == 0 || Size > MaxRecord) return ::operator new(Size);
  return Cutter.Take(RoundUp(Size));
#endif
}

void StartAfresh() {
#ifndef NORVEL_PLAIN_HEAP
  Cutter.Seal();
#endif
}

void Free(void* P, std::size_t Size) noexcept {
  if (!P) return;
#ifdef NORVEL_PLAIN_HEAP
  static_cast<void>(Size);
  ::operator delete(P);
#else
  if (Size == 0 || Size > MaxRecord) {
    ::operator delete(P);
    return;
  }
  Drop(HeaderOf(P), 1);
#endif
}

std::size_t SlabCount() {
#ifdef NORVEL_PLAIN_HEAP
  return 0;
#else
  return GSlabs.load(std::memory_order_relaxed);
#endif
}

std::size_t SlabBytes() {
#ifdef NORVEL_PLAIN_HEAP
  return 0;
#else
  return GSlabBytes.load(std::memory_order_relaxed);
#endif
}

}  // namespace slabs

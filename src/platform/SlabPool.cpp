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
};
std::atomic<std::size_t> GSlabs{0};

constexpr std::int64_t Bias = std::int64_t{1} << 40;
constexpr std::size_t HeaderSize = RoundUp(sizeof(TSlabHeader));

TSlabHeader* HeaderOf(void* P) {
  return reinterpret_cast<TSlabHeader*>(reinterpret_cast<std::uintptr_t>(P) & ~(SlabSize - 1));
}

void Drop(TSlabHeader* Slab, std::int64_t Amount) {
  if (Slab->Count.fetch_sub(Amount, std::memory_order_acq_rel) == Amount) {
    Slab->~TSlabHeader();
    GSlabs.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete (static_cast<void*>(Slab), std::align_val_t{SlabSize});
  }
}

// The slab a thread cuts its records from.
struct TCutter {
  TSlabHeader* Slab = nullptr;
  char* Next = nullptr;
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
    Next = End = nullptr;
    Drop(Old, Bias - Cut);
  }

  void* Take(std::size_t Size) {
    if (static_cast<std::size_t>(End - Next) < Size) {
      Seal();
      void* Memory = ::operator new (SlabSize, std::align_val_t{SlabSize});
      GSlabs.fetch_add(1, std::memory_order_relaxed);
#ifdef __linux__
      // One fault and one page-table entry for the whole slab where the system has large pages.
      madvise(Memory, SlabSize, MADV_HUGEPAGE);
#endif
      Slab = new (Memory) TSlabHeader{Bias};
      Next = static_cast<char*>(Memory) + HeaderSize;
      End = static_cast<char*>(Memory) + SlabSize;
      Cut = 0;
    }
    void* P = Next;
    Next += Size;
    ++Cut;
    return P;
  }
};

}  // namespace
#endif

void* Allocate(std::size_t Size) {
#ifdef NORVEL_PLAIN_HEAP
  return ::operator new(Size);
#else
  if (Size == 0 || Size > MaxRecord) return ::operator new(Size);
  // Records of every size share the thread's slab: none is reused before its whole slab is free.
  thread_local TCutter Cutter;
  return Cutter.Take(RoundUp(Size));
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

}  // namespace slabs

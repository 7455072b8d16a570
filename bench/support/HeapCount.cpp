// Replaces the global allocation functions: each block carries its size one alignment before it.
#include "HeapCount.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace heapcount {
// Bytes alive now, counted by the sizes asked for; the header in front of each block is not
// included.
std::atomic<std::size_t> Live{0};
// Highest value Live has reached since StartPeak last reset it.
std::atomic<std::size_t> Peak{0};
std::atomic<long long> Allocations{0};
}  // namespace heapcount

namespace {

// Records one allocation of Size bytes: counts it, adds it to Live and raises Peak when the new
// total is above it.
void Count(std::size_t Size) {
  heapcount::Allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t Now = heapcount::Live += Size;
  std::size_t Peak = heapcount::Peak.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads Peak, so the loop ends once this store succeeds or
  // another thread has stored a peak at least as large as Now.
  while (Now > Peak && !heapcount::Peak.compare_exchange_weak(Peak, Now)) {
  }
}

void* Allocate(std::size_t Size) {
  // One max_align_t of header in front holds the size for Free and keeps the returned pointer as
  // aligned as malloc's own.
  void* P = std::malloc(Size + sizeof(std::max_align_t));
  if (!P) throw std::bad_alloc();
  *static_cast<std::size_t*>(P) = Size;
  Count(Size);
  return static_cast<char*>(P) + sizeof(std::max_align_t);
}

void Free(void* P) {
  if (!P) return;
  // Steps back over the header Allocate wrote; P must come from Allocate, not from the aligned
  // operator new.
  void* Base = static_cast<char*>(P) - sizeof(std::max_align_t);
  heapcount::Live -= *static_cast<std::size_t*>(Base);
  std::free(Base);
}

// Never below sizeof(max_align_t), so the size field always fits in the header slot.
std::size_t AlignOf(std::align_val_t Align) {
  return std::max(static_cast<std::size_t>(Align), sizeof(std::max_align_t));
}

}  // namespace

void* operator new(std::size_t Size) {
  return Allocate(Size);
}
void* operator new[](std::size_t Size) {
  return Allocate(Size);
}
void operator delete(void* P) noexcept {
  Free(P);
}
void operator delete[](void* P) noexcept {
  Free(P);
}
void operator delete(void* P, std::size_t) noexcept {
  Free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
  Free(P);
}
// Over-aligned blocks (the slabs entities are cut from): the size sits one alignment before the
// block.
void* operator new(std::size_t Size, std::align_val_t Align) {
  const std::size_t A = AlignOf(Align);
  // Rounds Size up to a multiple of A and adds one A for the header; e.g. Size 100 with A 64 gives
  // 128 + 64 = 192 bytes, and the block starts at offset 64.
  char* P = static_cast<char*>(std::aligned_alloc(A, (Size + A - 1) / A * A + A));
  if (!P) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(P) = Size;
  Count(Size);
  return P + A;
}
// Align must be the one given to new, or Base lands on the wrong header.
void operator delete(void* P, std::align_val_t Align) noexcept {
  if (!P) return;
  char* Base = static_cast<char*>(P) - AlignOf(Align);
  heapcount::Live -= *reinterpret_cast<std::size_t*>(Base);
  std::free(Base);
}
void operator delete(void* P, std::size_t, std::align_val_t Align) noexcept {
  operator delete(P, Align);
}

#pragma once
// Memory for the many small records that a drawing creates together and frees together (its
// entities). Records are cut in turn from slabs, so creating one costs a pointer bump instead of a
// heap call, and a slab goes back to the system as soon as every record cut from it is freed. Each
// thread cuts from a slab of its own; any thread may free.
//
// Slabs grow with what is held: the first are one chunk, later ones half of all slab memory alive,
// up to SlabSize. So a small drawing holds little more than its records, and a drawing that is
// closed takes its large slabs with it.
//
// Under AddressSanitizer every record is a plain heap block, so use after free is still caught.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define NORVEL_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVEL_PLAIN_HEAP 1
#endif
#endif

namespace slabs {

// Slabs are made of chunks aligned to their size, each of which names its slab at its start: a
// record finds its slab from its own address. No record crosses a chunk's end.
inline constexpr std::size_t ChunkSize = std::size_t{64} << 10;
// The largest slab.
inline constexpr std::size_t SlabSize = std::size_t{2} << 20;

// Memory for one record of Size bytes, aligned for any scalar; records over 1024 bytes come from the
// ordinary heap.
void* Allocate(std::size_t Size);
// Gives back a record of Allocate; Size as it was asked for.
void Free(void* P, std::size_t Size) noexcept;

// The calling thread's next record comes from a new slab. A drawing that starts loading calls it, so
// that none of its records shares a slab with the records of the drawing before it: closing either
// then frees every slab it used, and the memory held does not depend on where a slab happened to
// be cut when the load began.
void StartAfresh();

// Slabs the process holds now and their bytes (none under AddressSanitizer).
std::size_t SlabCount();
std::size_t SlabBytes();

}  // namespace slabs

// Class-level allocation through the slabs, for the class and its descendants; put it in the body of
// a class whose objects are many and small. Objects over 1024 bytes use the ordinary heap.
#define NORVEL_SLAB_ALLOCATED()                                     \
 public:                                                            \
  static void* operator new(std::size_t Size) {                     \
    return slabs::Allocate(Size);                                   \
  }                                                                 \
  static void operator delete(void* P, std::size_t Size) noexcept { \
    slabs::Free(P, Size);                                           \
  }

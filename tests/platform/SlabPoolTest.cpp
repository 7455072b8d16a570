// The slab allocator: records intact across several slabs, slabs returned when their records are freed
// on any thread, and slab sizes that follow what is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/SlabPool.h"

namespace {

struct TRecord {
  void* P;
  std::size_t Size;
};

// Records of mixed sizes, each filled with its own byte, enough for several slabs.
std::vector<TRecord> CutRecords(std::size_t Bytes) {
  std::vector<TRecord> Records;
  std::size_t Total = 0;
  for (std::size_t I = 0; Total < Bytes; ++I) {
    const std::size_t Size = 8 + (I * 37) % 1100;  // some above the largest slab record
    void* P = slabs::Allocate(Size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(P) % alignof(std::max_align_t), 0u);
    std::memset(P, static_cast<int>(I & 0xFF), Size);
    Records.push_back({P, Size});
    Total += Size;
  }
  return Records;
}

TEST(SlabPool, RecordsStayIntactAndSlabsGoBackWhenTheirRecordsAreFreedOnAnyThread) {
  const std::size_t Before = slabs::SlabCount();
  std::vector<TRecord> Records;
  // Cut on one thread (its slab is given up when it ends), freed on this one.
  std::thread Cutter([&] { Records = CutRecords(3 * slabs::SlabSize); });
  Cutter.join();
  for (std::size_t I = 0; I < Records.size(); ++I) {
    const auto* Bytes = static_cast<const unsigned char*>(Records[I].P);
    ASSERT_EQ(Bytes[0], I & 0xFF);
    ASSERT_EQ(Bytes[Records[I].Size - 1], I & 0xFF);
  }
  for (const TRecord& R : Records) slabs::Free(R.P, R.Size);
  EXPECT_EQ(slabs::SlabCount(), Before);

  // On this thread the slab being cut stays for the next records; the full ones go back.
  Records = CutRecords(3 * slabs::SlabSize);
  for (const TRecord& R : Records) slabs::Free(R.P, R.Size);
  EXPECT_LE(slabs::SlabCount(), Before + 1);
}

// A drawing that starts afresh shares no slab with the one before it: once the drawing before is
// freed, exactly the slabs cut for the new one are left.
TEST(SlabPool, ADrawingStartedAfreshSharesNoSlabWithTheOneBefore) {
#ifdef NORVEL_PLAIN_HEAP
  GTEST_SKIP() << "records are plain heap blocks in this build";
#endif
  std::thread Loader([] {
    // What other threads hold (this one holds nothing yet).
    const std::size_t Others = slabs::SlabBytes();
    std::vector<TRecord> Before = CutRecords(slabs::SlabSize / 3);
    for (int Round = 0; Round < 4; ++Round) {
      slabs::StartAfresh();
      const std::size_t Old = slabs::SlabBytes();
      std::vector<TRecord> Next = CutRecords(slabs::SlabSize / 3);
      const std::size_t Cut = slabs::SlabBytes() - Old;
      for (const TRecord& R : Before) slabs::Free(R.P, R.Size);
      EXPECT_EQ(slabs::SlabBytes(), Others + Cut) << Round;
      Before = std::move(Next);
    }
    for (const TRecord& R : Before) slabs::Free(R.P, R.Size);
  });
  Loader.join();
}

// Cuts Bytes of records on a thread of its own and reports the slab bytes held while they lived.
std::size_t HeldWhileCut(std::size_t Bytes) {
  std::size_t Held = 0;
  std::thread Cutter([&] {
    std::vector<TRecord> Records = CutRecords(Bytes);
    Held = slabs::SlabBytes();
    for (const TRecord& R : Records) slabs::Free(R.P, R.Size);
  });
  Cutter.join();
  return Held;
}

TEST(SlabPool, SlabsGrowWithWhatIsHeldAndASmallDrawingAfterALargeOneHoldsLittle) {
#ifdef NORVEL_PLAIN_HEAP
  GTEST_SKIP() << "records are plain heap blocks in this build";
#endif
  const std::size_t Before = slabs::SlabBytes();
  const std::size_t Small = std::max(slabs::ChunkSize, Before / 2);
  // A few kilobytes of records take one small slab, not a large one.
  EXPECT_LE(HeldWhileCut(20000) - Before, Small);
  // Many megabytes grow the slabs, at most by a few chunks over what the records need.
  const std::size_t Large = HeldWhileCut(12u << 20);
  EXPECT_GE(Large - Before, std::size_t{10} << 20);  // the records over 1024 bytes are heap blocks
  EXPECT_LE(Large - Before, (std::size_t{12} << 20) * 3 / 2 + slabs::SlabSize);
  // All given back, and the next small drawing is small again.
  EXPECT_EQ(slabs::SlabBytes(), Before);
  EXPECT_LE(HeldWhileCut(20000) - Before, Small);
}

}  // namespace

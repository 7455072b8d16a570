// Memory, file and clipboard streams: reading, writing, seeking, their errors, and handing over a
// block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Stream.h"

TEST(MemoryStreamTest, ReadsWritesSeeksAndRaisesOnShortReads) {
  TMemoryStream s;
  s.WriteBuffer("hello world", 11);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Position(), 11);
  s.SetPosition(6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s.Read(buf, 1), 0u);
  s.Seek(-5, soEnd);
  EXPECT_THROW(s.ReadBuffer(buf, 6), EStreamError);
  EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
  // Writing past the end leaves the gap inside the stream.
  s.Seek(20, soBeginning);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 21);
  s.SetSize(5);
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadAll(), "hello");
  // Absurd sizes fail as stream errors instead of asking for the memory.
  s.Seek(std::int64_t{1} << 60, soBeginning);
  EXPECT_THROW(s.WriteBuffer("x", 1), EStreamError);
  EXPECT_THROW(s.SetSize(std::int64_t{1} << 60), EStreamError);
  EXPECT_EQ(s.Size(), 5);
}

TEST(FileStreamTest, RoundTripAndClearErrors) {
  char path[] = "/tmp/norvel_streamXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    TFileStream out(path, fmCreate);
    out.WriteBuffer("abc", 3);
  }
  {
    // Two readers at once: reading shares.
    TFileStream a(path, fmOpenRead | fmShareDenyNone), b(path, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(a.Size(), 3);
    EXPECT_EQ(b.ReadAll(), "abc");
    char c[4];
    EXPECT_THROW(a.ReadBuffer(c, 4), EStreamError);
  }
  std::remove(path);
  try {
    TFileStream missing(path, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(std::string("Cannot open file \"") + path + "\""),
              std::string::npos);
  }
  EXPECT_THROW(TFileStream("/nonexistent-dir/x", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream("/tmp", fmOpenRead), EFOpenError);
}

TEST(ClipboardStreamTest, OverABlockReadsInPlaceRefusesToGrowAndLeavesTheBlock) {
  auto block = std::make_shared<TGlobalMemory>(100);
  auto* bytes = static_cast<unsigned char*>(block->Lock());
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>(i);
  block->Unlock();
  {
    TClipboardStream s(block);
    EXPECT_EQ(block->LockCount(), 1);
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Memory(), block->Data());  // in place, not copied
    unsigned char in[101];
    EXPECT_EQ(s.Read(in, sizeof in), 100u);
    EXPECT_EQ(in[99], 99);
    // Writing inside the block works; past its end it is refused.
    s.SetPosition(98);
    EXPECT_EQ(s.Write("xyz", 3), 2u);
    EXPECT_EQ(block->Data()[99], 'y');
    EXPECT_THROW(s.WriteBuffer("q", 1), EStreamError);
    EXPECT_THROW(s.SetSize(200), EStreamError);
    EXPECT_EQ(block->Size(), 100u);
    EXPECT_EQ(s.ReleaseHandle(), block);
  }
  EXPECT_EQ(block->LockCount(), 0);  // unlocked
  EXPECT_EQ(block.use_count(), 1);   // and left to its owner
  EXPECT_EQ(block->Size(), 100u);
}

TEST(ClipboardStreamTest, WrittenStreamHandsOverExactlyItsBytes) {
  HGLOBAL block;
  {
    TClipboardStream s;
    s.WriteBuffer("0123456789", 10);
    block = s.ReleaseHandle();
    ASSERT_TRUE(block);
    EXPECT_EQ(s.Size(), 10);  // keeps its size, no memory
    EXPECT_EQ(s.Memory(), nullptr);
    char c;
    s.SetPosition(0);
    EXPECT_EQ(s.Read(&c, 1), 0u);
    EXPECT_EQ(s.ReleaseHandle(), block);  // a second release hands over the same block
  }
  ASSERT_EQ(block->Size(), 10u);
  EXPECT_EQ(block->LockCount(), 0);
  EXPECT_EQ(std::memcmp(block->Data(), "0123456789", 10), 0);
  // The block read back through a stream over it.
  TClipboardStream back(block);
  EXPECT_EQ(back.ReadAll(), "0123456789");
}

// Global memory: handles, contents, lock and wire counts, accounting, the
// memory limit, and calls with handles that are not live blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"

namespace qvx::platform {
namespace {

class GlobalMemoryTest : public ::testing::Test {
 protected:
  System system;
  ScopedSystem scope{&system};
};

TEST_F(GlobalMemoryTest, AccountingReturnsToZeroAfterEveryBlockIsFreed) {
  const uint32_t sizes[] = {1, 100, 0x12000, 262144};
  std::vector<HGLOBAL> blocks;
  uint64_t total = 0;
  for (uint32_t size : sizes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(block, 0);
    blocks.push_back(block);
    total += size;
  }
  MemoryStats stats = GetMemoryStats();
  EXPECT_EQ(stats.liveBlocks, 4u);
  EXPECT_EQ(stats.liveBytes, total);
  EXPECT_EQ(stats.peakBytes, total);
  EXPECT_EQ(stats.allocations, 4u);
  EXPECT_EQ(system.Live().blocks, 4u);

  // Locked and wired blocks are freed all the same.
  ASSERT_NE(GlobalLock(blocks[1]), nullptr);
  ASSERT_NE(GlobalWire(blocks[2]), nullptr);
  for (HGLOBAL block : blocks) EXPECT_EQ(GlobalFree(block), 0);

  stats = GetMemoryStats();
  EXPECT_EQ(stats.liveBlocks, 0u);
  EXPECT_EQ(stats.liveBytes, 0u);
  EXPECT_EQ(stats.peakBytes, total);  // the peak stays
  EXPECT_EQ(stats.allocations, 4u);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(GlobalMemoryTest, ZeroInitialisedBlocksHoldZerosAndOthersDoNot) {
  constexpr uint32_t kBytes = 4096;
  HGLOBAL zeroed = GlobalAlloc(GHND, kBytes);
  HGLOBAL plain = GlobalAlloc(GMEM_MOVEABLE, kBytes);
  ASSERT_NE(zeroed, 0);
  ASSERT_NE(plain, 0);
  const auto* zeroBytes = static_cast<const uint8_t*>(GlobalLock(zeroed));
  const auto* plainBytes = static_cast<const uint8_t*>(GlobalLock(plain));
  ASSERT_NE(zeroBytes, nullptr);
  ASSERT_NE(plainBytes, nullptr);
  uint32_t zerosInZeroed = 0;
  uint32_t zerosInPlain = 0;
  for (uint32_t i = 0; i < kBytes; ++i) {
    zerosInZeroed += zeroBytes[i] == 0;
    zerosInPlain += plainBytes[i] == 0;
  }
  EXPECT_EQ(zerosInZeroed, kBytes);
  // A caller that forgot GMEM_ZEROINIT must not get zeros by luck.
  EXPECT_EQ(zerosInPlain, 0u);
}

TEST_F(GlobalMemoryTest, ZeroBytesGiveAOneByteBlock) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(block, 0);
  EXPECT_EQ(GlobalSize(block), 1u);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  bytes[0] = 7;  // the one byte is usable
  EXPECT_EQ(GlobalFree(block), 0);
  EXPECT_EQ(GetMemoryStats().liveBytes, 0u);
}

TEST_F(GlobalMemoryTest, LockAndWireGiveTheSameFixedAddressAndCount) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(block, 0);
  void* first = GlobalLock(block);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5A, 64);
  EXPECT_EQ(GlobalLock(block), first);
  EXPECT_EQ(GlobalWire(block), first);
  EXPECT_EQ(GlobalWire(block), first);
  EXPECT_EQ(static_cast<uint8_t*>(GlobalWire(block))[63], 0x5A);

  // Lock count 2: the first unlock leaves it locked, the second does not,
  // and a third has nothing to take.
  EXPECT_EQ(GlobalUnlock(block), TRUE);
  EXPECT_EQ(GlobalUnlock(block), FALSE);
  EXPECT_EQ(GlobalUnlock(block), FALSE);
  EXPECT_EQ(system.kernel.blocks.Get(block)->lockCount, 0);

  // Wire count 3: each unwire of a wired block says TRUE, then FALSE.
  EXPECT_EQ(GlobalUnWire(block), TRUE);
  EXPECT_EQ(GlobalUnWire(block), TRUE);
  EXPECT_EQ(GlobalUnWire(block), TRUE);
  EXPECT_EQ(GlobalUnWire(block), FALSE);
  EXPECT_EQ(system.kernel.blocks.Get(block)->wireCount, 0);
  EXPECT_EQ(GlobalFree(block), 0);
}

TEST_F(GlobalMemoryTest, FreedHandlesAreNotHandedOutAgainAtOnce) {
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(first), 0);
  HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  // The stale handle still fails, and does not reach the new block.
  EXPECT_EQ(GlobalLock(first), nullptr);
  EXPECT_EQ(GlobalFree(first), first);
  EXPECT_EQ(GlobalSize(second), 8u);
}

TEST_F(GlobalMemoryTest, MemoryLimitRefusesWhatWouldPassItUntilSpaceIsFreed) {
  SetMemoryLimit(1000);
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 600);
  ASSERT_NE(a, 0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 401), 0);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 400);  // exactly at the limit
  EXPECT_NE(b, 0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), 0);
  const MemoryStats atLimit = GetMemoryStats();
  EXPECT_EQ(atLimit.liveBytes, 1000u);
  EXPECT_EQ(atLimit.allocations, 2u);  // refusals are not allocations

  EXPECT_EQ(GlobalFree(a), 0);
  EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 600), 0);
  SetMemoryLimit(0);  // no limit
  EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 1 << 20), 0);
}

TEST_F(GlobalMemoryTest, AnAbsurdSizeFailsWithoutEffect) {
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0xFFFFFFFFu), 0);
  const MemoryStats stats = GetMemoryStats();
  EXPECT_EQ(stats.liveBlocks, 0u);
  EXPECT_EQ(stats.allocations, 0u);
}

// Every call that takes a block handle, with its failure value, run against
// handles that are not live blocks.
TEST_F(GlobalMemoryTest, HandlesThatAreNotLiveBlocksFailWithoutEffect) {
  HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, 32);
  ASSERT_NE(GlobalLock(live), nullptr);
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 32);
  ASSERT_EQ(GlobalFree(freed), 0);
  HDC dc = CreateCompatibleDC(0);
  ASSERT_NE(dc, 0);

  struct BadHandle {
    const char* name;
    HGLOBAL handle;
  };
  const BadHandle badHandles[] = {
      {"null", 0},
      {"freed block", freed},
      {"device context", dc},
      {"stock pen", GetStockObject(BLACK_PEN)},
      {"memory kind, slot 0", MakeHandle(HandleKind::Memory, 0)},
      {"memory kind, slot never used", MakeHandle(HandleKind::Memory, 4000)},
      {"all bits set", 0xFFFF},
  };
  struct Call {
    const char* name;
    std::function<bool(HGLOBAL)> failed;  // true when the call reported failure
  };
  const Call calls[] = {
      {"GlobalLock", [](HGLOBAL h) { return GlobalLock(h) == nullptr; }},
      {"GlobalUnlock", [](HGLOBAL h) { return GlobalUnlock(h) == FALSE; }},
      {"GlobalWire", [](HGLOBAL h) { return GlobalWire(h) == nullptr; }},
      {"GlobalUnWire", [](HGLOBAL h) { return GlobalUnWire(h) == FALSE; }},
      {"GlobalFree", [](HGLOBAL h) { return GlobalFree(h) == h; }},
      {"GlobalSize", [](HGLOBAL h) { return GlobalSize(h) == 0; }},
      {"GlobalNoteZeroed", [](HGLOBAL h) { return GlobalNoteZeroed(h) == FALSE; }},
  };
  const MemoryStats before = GetMemoryStats();
  for (const BadHandle& bad : badHandles) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(call.name) + " with " + bad.name);
      EXPECT_TRUE(call.failed(bad.handle));
    }
  }
  const MemoryStats after = GetMemoryStats();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(system.kernel.blocks.Get(live)->lockCount, 1);
  EXPECT_EQ(system.kernel.blocks.Get(live)->wireCount, 0);
  EXPECT_EQ(DeleteDC(dc), TRUE);  // the DC was not harmed either
}

// A large block its user set back to zeros serves the next zeroed request of
// its size; whatever else could have written it since keeps it from doing so.
TEST_F(GlobalMemoryTest, AFreedBlockNotedZeroServesTheNextZeroedRequestOfItsSize) {
  constexpr uint32_t kSize = 1u << 20;
  auto written = [&](bool noteZeroed, const std::function<void(HGLOBAL, uint8_t*)>& afterNote) {
    HGLOBAL block = GlobalAlloc(GHND, kSize);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    bytes[10] = 7;
    bytes[kSize - 1] = 9;
    bytes[10] = 0;
    bytes[kSize - 1] = 0;
    GlobalUnlock(block);
    if (noteZeroed) {
      EXPECT_EQ(GlobalNoteZeroed(block), TRUE);
    }
    afterNote(block, bytes);
    EXPECT_EQ(GlobalFree(block), 0);
    return bytes;
  };
  struct Case {
    const char* name;
    bool noteZeroed;
    std::function<void(HGLOBAL, uint8_t*)> afterNote;
    uint16_t nextFlags;
    uint32_t nextSize;
    bool reused;  // the kept block serves it (otherwise the C library may still hand out the same address)
  };
  const Case cases[] = {
      {"noted, then a zeroed request of the size", true, [](HGLOBAL, uint8_t*) {}, GHND, kSize, true},
      {"never noted", false, [](HGLOBAL, uint8_t*) {}, GHND, kSize, false},
      {"locked and written after the note", true,
       [](HGLOBAL h, uint8_t*) { static_cast<uint8_t*>(GlobalLock(h))[5] = 1; }, GHND, kSize, false},
      {"wired after the note", true, [](HGLOBAL h, uint8_t*) { GlobalWire(h); }, GHND, kSize, false},
      {"a request without zeros", true, [](HGLOBAL, uint8_t*) {}, GMEM_MOVEABLE, kSize, false},
      {"a request of another size", true, [](HGLOBAL, uint8_t*) {}, GHND, kSize / 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryStats before = GetMemoryStats();
    const uint8_t* old = written(c.noteZeroed, c.afterNote);
    HGLOBAL next = GlobalAlloc(c.nextFlags, c.nextSize);
    ASSERT_NE(next, 0);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(next));
    if (c.reused) {
      EXPECT_EQ(bytes, old) << "the kept block";
    }
    const uint8_t expected = (c.nextFlags & GMEM_ZEROINIT) ? 0 : 0xCD;
    for (uint32_t i = 0; i < c.nextSize; ++i) ASSERT_EQ(bytes[i], expected) << i;
    EXPECT_EQ(GetMemoryStats().liveBytes, before.liveBytes + c.nextSize) << "a kept block is not live";
    GlobalFree(next);
    system.kernel.spare = SpareBlock{};  // each case from nothing kept
  }
}

TEST(GlobalMemoryWithoutSystem, CallsFailWhenNoSystemIsCurrent) {
  ScopedSystem none(nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, 16), 0);
  EXPECT_EQ(GlobalLock(0x1001), nullptr);
  EXPECT_EQ(GlobalUnlock(0x1001), FALSE);
  EXPECT_EQ(GlobalWire(0x1001), nullptr);
  EXPECT_EQ(GlobalUnWire(0x1001), FALSE);
  EXPECT_EQ(GlobalFree(0x1001), 0x1001);
  EXPECT_EQ(GlobalSize(0x1001), 0u);
  EXPECT_EQ(GetMemoryStats().liveBlocks, 0u);
  SetMemoryLimit(10);  // nothing to set, nothing breaks
  InjectFault(FaultKind::Allocation, 1);
  EXPECT_EQ(FallibleCallCount(FaultKind::Allocation), 0u);
}

TEST(GlobalMemorySystems, EachSystemKeepsItsOwnBlocks) {
  System first;
  System second;
  HGLOBAL block;
  {
    ScopedSystem scope(&first);
    block = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(block, 0);
  }
  {
    ScopedSystem scope(&second);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GetMemoryStats().liveBlocks, 0u);
  }
  ScopedSystem scope(&first);
  EXPECT_EQ(GlobalSize(block), 10u);
  EXPECT_EQ(GlobalFree(block), 0);
}

}  // namespace
}  // namespace qvx::platform

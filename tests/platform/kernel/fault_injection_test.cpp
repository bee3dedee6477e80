// Fault injection: exactly the nth allocation, lock or wire counted from
// InjectFault fails, without effect, and every other call succeeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/system.h"

namespace qvx::platform {
namespace {

class FaultInjectionTest : public ::testing::Test {
 protected:
  System system;
  ScopedSystem scope{&system};
};

// One fallible kernel call; returns true when it succeeded.
bool CallOnce(FaultKind kind, HGLOBAL block) {
  switch (kind) {
    case FaultKind::Allocation: {
      HGLOBAL made = GlobalAlloc(GMEM_MOVEABLE, 16);
      if (made != 0) GlobalFree(made);
      return made != 0;
    }
    case FaultKind::Lock: return GlobalLock(block) != nullptr;
    case FaultKind::Wire: return GlobalWire(block) != nullptr;
    default: return false;
  }
}

TEST_F(FaultInjectionTest, ExactlyTheNthCallOfTheKindFails) {
  struct Case {
    const char* name;
    FaultKind kind;
    uint64_t n;
    uint32_t warmUp;  // calls of the kind made before InjectFault
  };
  const Case cases[] = {
      {"first allocation", FaultKind::Allocation, 1, 0},
      {"third allocation", FaultKind::Allocation, 3, 0},
      {"second allocation after five", FaultKind::Allocation, 2, 5},
      {"first lock", FaultKind::Lock, 1, 0},
      {"fourth lock after two", FaultKind::Lock, 4, 2},
      {"first wire", FaultKind::Wire, 1, 0},
      {"seventh wire", FaultKind::Wire, 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System fresh;
    ScopedSystem scoped(&fresh);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    ASSERT_NE(block, 0);
    for (uint32_t i = 0; i < c.warmUp; ++i) ASSERT_TRUE(CallOnce(c.kind, block));
    InjectFault(c.kind, c.n);
    const uint64_t countBefore = FallibleCallCount(c.kind);
    std::vector<uint64_t> failed;
    for (uint64_t call = 1; call <= c.n + 5; ++call)
      if (!CallOnce(c.kind, block)) failed.push_back(call);
    EXPECT_EQ(failed, std::vector<uint64_t>{c.n});
    // Failed calls are counted too.
    EXPECT_EQ(FallibleCallCount(c.kind), countBefore + c.n + 5);
  }
}

TEST_F(FaultInjectionTest, AFailedCallHasNoEffect) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(block, 0);
  const MemoryStats before = GetMemoryStats();

  InjectFault(FaultKind::Allocation, 1);
  EXPECT_EQ(GlobalAlloc(GHND, 100), 0);
  const MemoryStats after = GetMemoryStats();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(after.allocations, before.allocations);

  InjectFault(FaultKind::Lock, 1);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(system.kernel.blocks.Get(block)->lockCount, 0);
  EXPECT_EQ(GlobalUnlock(block), FALSE);

  InjectFault(FaultKind::Wire, 1);
  EXPECT_EQ(GlobalWire(block), nullptr);
  EXPECT_EQ(system.kernel.blocks.Get(block)->wireCount, 0);
  EXPECT_EQ(GlobalUnWire(block), FALSE);
}

TEST_F(FaultInjectionTest, AnyCountsEveryKindTogether) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);  // Any call 1
  ASSERT_NE(block, 0);
  InjectFault(FaultKind::Any, 3);
  EXPECT_NE(GlobalLock(block), nullptr);        // 1st from now
  EXPECT_NE(GlobalWire(block), nullptr);        // 2nd
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), 0);  // 3rd fails, whatever its kind
  EXPECT_NE(GlobalLock(block), nullptr);        // used up
  EXPECT_EQ(FallibleCallCount(FaultKind::Any), 5u);
  EXPECT_EQ(FallibleCallCount(FaultKind::Allocation), 2u);
  EXPECT_EQ(FallibleCallCount(FaultKind::Lock), 2u);
  EXPECT_EQ(FallibleCallCount(FaultKind::Wire), 1u);
}

TEST_F(FaultInjectionTest, ZeroSwitchesAPendingFaultOff) {
  InjectFault(FaultKind::Allocation, 2);
  InjectFault(FaultKind::Allocation, 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(CallOnce(FaultKind::Allocation, 0));
}

TEST_F(FaultInjectionTest, ANewInjectionReplacesThePendingOne) {
  InjectFault(FaultKind::Allocation, 1);
  InjectFault(FaultKind::Allocation, 2);
  EXPECT_TRUE(CallOnce(FaultKind::Allocation, 0));
  EXPECT_FALSE(CallOnce(FaultKind::Allocation, 0));
  EXPECT_TRUE(CallOnce(FaultKind::Allocation, 0));
}

TEST_F(FaultInjectionTest, KindsDoNotDisturbEachOther) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
  InjectFault(FaultKind::Wire, 1);
  EXPECT_NE(GlobalLock(block), nullptr);
  EXPECT_TRUE(CallOnce(FaultKind::Allocation, 0));
  EXPECT_EQ(GlobalWire(block), nullptr);
}

// A sweep in the way the renderer's tests run one: count the calls of a
// successful run, then fail each of them in turn; each failure leaves no
// block behind.
HGLOBAL MakeRecord() {
  HGLOBAL record = GlobalAlloc(GMEM_MOVEABLE, 32);
  if (record == 0) return 0;
  auto* fields = static_cast<HGLOBAL*>(GlobalWire(record));
  if (fields == nullptr) {
    GlobalFree(record);
    return 0;
  }
  HGLOBAL buffer = GlobalAlloc(GHND, 1024);
  if (buffer == 0 || GlobalLock(buffer) == nullptr) {
    if (buffer != 0) GlobalFree(buffer);
    GlobalUnWire(record);
    GlobalFree(record);
    return 0;
  }
  fields[0] = buffer;
  return record;
}

TEST(FaultInjectionSweep, FailingEachCallOfACreatorLeavesNothingLive) {
  uint64_t calls;
  {
    System system;
    ScopedSystem scope(&system);
    ASSERT_NE(MakeRecord(), 0);
    calls = FallibleCallCount(FaultKind::Any);
  }
  ASSERT_EQ(calls, 4u);  // two allocations, a wire and a lock
  for (uint64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    System system;
    ScopedSystem scope(&system);
    InjectFault(FaultKind::Any, n);
    EXPECT_EQ(MakeRecord(), 0);
    EXPECT_EQ(GetMemoryStats().liveBlocks, 0u);
    EXPECT_EQ(GetMemoryStats().liveBytes, 0u);
  }
}

}  // namespace
}  // namespace qvx::platform

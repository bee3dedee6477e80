// Every creation path under fault injection: failing the nth allocation,
// wire, window or any fallible call either makes the creator return null
// with nothing kept, or (for the DC, bitmap, pen and palette calls, whose
// failures a View survives) gives a View that still tears down completely.
#include <array>
#include <string>

#include "device_fixture.h"

namespace devicetest {
namespace {

using namespace platform;
using namespace qvx;

struct Baseline {
  uint32_t liveObjects;
  uint32_t liveBlocks;
  uint64_t liveBytes;
};

Baseline Take(const System& system) {
  MemoryStats stats = GetMemoryStats();
  return {system.Live().Total(), stats.liveBlocks, stats.liveBytes};
}

void ExpectAt(const Baseline& baseline, const System& system) {
  Baseline now = Take(system);
  EXPECT_EQ(now.liveObjects, baseline.liveObjects);
  EXPECT_EQ(now.liveBlocks, baseline.liveBlocks);
  EXPECT_EQ(now.liveBytes, baseline.liveBytes);
}

// Kinds whose failure must make the creators fail.
constexpr FaultKind kFatalKinds[] = {FaultKind::Allocation, FaultKind::Wire, FaultKind::Window};

const char* NameOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::Allocation: return "allocation";
    case FaultKind::Wire: return "wire";
    case FaultKind::Window: return "window";
    case FaultKind::Any: return "any";
    default: return "other";
  }
}

class CreationFaultTest : public DeviceTest {};

TEST_F(CreationFaultTest, OpenDeviceFailsCleanlyAtEveryAllocationAndWire) {
  const Baseline baseline = Take(system);
  for (FaultKind kind : {FaultKind::Allocation, FaultKind::Wire, FaultKind::Any}) {
    // How many calls of this kind a successful open makes.
    uint64_t before = FallibleCallCount(kind);
    Device* probe = OpenDevice(kInstance, SW_SHOWNORMAL);
    ASSERT_NE(probe, nullptr);
    const uint64_t calls = FallibleCallCount(kind) - before;
    EXPECT_EQ(CloseDevice(probe), 0);
    ASSERT_GE(calls, 2u);
    for (uint64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(NameOf(kind)) + " " + std::to_string(n));
      InjectFault(kind, n);
      EXPECT_EQ(OpenDevice(kInstance, SW_SHOWNORMAL), nullptr);
      InjectFault(kind, 0);
      ExpectAt(baseline, system);
    }
  }
}

TEST_F(CreationFaultTest, CreateViewFailsCleanlyAtEveryAllocationWireAndWindow) {
  const Baseline baseline = Take(system);
  for (FaultKind kind : kFatalKinds) {
    uint64_t before = FallibleCallCount(kind);
    View* probe = CreateView(0, 0, 64, 48, "probe", 1, device);
    ASSERT_NE(probe, nullptr);
    const uint64_t calls = FallibleCallCount(kind) - before;
    DestroyView(probe);
    ExpectAt(baseline, system);
    ASSERT_GE(calls, 1u);
    for (uint64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(NameOf(kind)) + " " + std::to_string(n));
      InjectFault(kind, n);
      EXPECT_EQ(CreateView(0, 0, 64, 48, "faulty", 1, device), nullptr);
      InjectFault(kind, 0);
      ExpectAt(baseline, system);
    }
  }
}

// Failing any one fallible call: the allocations, wires and the window make
// CreateView fail; a View whose DC, bitmap, pen or palette could not be made
// is still safe to clear, count, restore and destroy.
TEST_F(CreationFaultTest, CreateViewSurvivesOrFailsCleanlyAtEveryCall) {
  const Baseline baseline = Take(system);
  uint64_t fatalCalls = 0;
  std::array<uint64_t, kFaultKindCount> before{};
  for (int k = 0; k < kFaultKindCount; ++k) before[k] = FallibleCallCount(static_cast<FaultKind>(k));
  View* probe = CreateView(0, 0, 64, 48, "probe", 1, device);
  ASSERT_NE(probe, nullptr);
  for (FaultKind kind : kFatalKinds) fatalCalls += FallibleCallCount(kind) - before[static_cast<int>(kind)];
  const uint64_t calls = FallibleCallCount(FaultKind::Any) - before[static_cast<int>(FaultKind::Any)];
  DestroyView(probe);
  ExpectAt(baseline, system);

  uint64_t failed = 0;
  for (uint64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    InjectFault(FaultKind::Any, n);
    View* view = CreateView(0, 0, 64, 48, "faulty", 1, device);
    InjectFault(FaultKind::Any, 0);
    if (view == nullptr) {
      ++failed;
    } else {
      EXPECT_EQ(view->active, 1);
      ASSERT_EQ(LockView(view), 1);
      Camera camera = CameraFor(view);
      ClearView(&camera);
      FillColors(view, [](int x, int y) { return Word(x * 4, y * 5, 90); });
      CountColors(view);
      RestoreColors(view);
      PollMessages(view);
      UnlockView(view);
      DestroyView(view);
    }
    ExpectAt(baseline, system);
  }
  EXPECT_GE(failed, fatalCalls);
  EXPECT_LT(failed, calls) << "DC, bitmap, pen and palette failures leave a usable View";
}

TEST_F(CreationFaultTest, LockViewFailsWithoutKeepingAWire) {
  View* view = CreateView(0, 0, 16, 16, "lock", 1, device);
  ASSERT_NE(view, nullptr);
  for (uint64_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    InjectFault(FaultKind::Wire, n);
    EXPECT_EQ(LockView(view), 0);
    InjectFault(FaultKind::Wire, 0);
    EXPECT_EQ(view->locked, 0);
    EXPECT_EQ(system.kernel.blocks.Get(view->colorBufferHandle)->wireCount, 0);
    EXPECT_EQ(system.kernel.blocks.Get(view->depthBufferHandle)->wireCount, 0);
  }
  EXPECT_EQ(LockView(view), 1);

  // A failed second lock leaves the first one's pointers as they were, so
  // the View stays drawable: nothing null is stored into it.
  uint32_t* const colors = view->colorBuffer;
  float* const depths = view->depthBuffer;
  for (uint64_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    InjectFault(FaultKind::Wire, n);
    EXPECT_EQ(LockView(view), 0);
    InjectFault(FaultKind::Wire, 0);
    EXPECT_EQ(view->locked, 1);
    EXPECT_EQ(view->colorBuffer, colors);
    EXPECT_EQ(view->depthBuffer, depths);
    EXPECT_EQ(system.kernel.blocks.Get(view->colorBufferHandle)->wireCount, 1);
    EXPECT_EQ(system.kernel.blocks.Get(view->depthBufferHandle)->wireCount, 1);
  }
  Camera camera = CameraFor(view);
  ClearView(&camera);
  EXPECT_EQ(view->depthBuffer[16 * 16 - 1], camera.clearDepth);
  UnlockView(view);
  DestroyView(view);
}

}  // namespace
}  // namespace devicetest

// The fault, memory-limit and Stop sweeps again, with two instances of each
// demo on one desktop as tasks taking turns: every fallible call failed in
// turn (those of setting up, and points spread over the rest), memory
// limits spread below the peak, and Stop chosen in the first
// instance at polls spread over the whole run. Every run must end with both
// exit codes 0 and nothing left alive; with Stop, the second instance's
// pictures must be those of an undisturbed run, and the first one's may
// differ in the one View that was being drawn.
//
// QVX_SWEEP_POINTS=400 (any number) sets how many limits and Stop points are
// swept; the default keeps CI quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::RunOptions;
using apps_test::ScriptedUser;
using Program = apps_test::DemoProgram;

constexpr int kDefaultPoints = 24;
constexpr uint64_t kEveryCallUpTo = 48;

int SweepPoints() {
  const char* text = std::getenv("QVX_SWEEP_POINTS");
  return text && *text ? std::max(2, std::atoi(text)) : kDefaultPoints;
}

RunOptions TwoInstances() {
  RunOptions options;
  options.instances = 2;
  return options;
}

// The task that made the window.
int TaskOf(platform::HWND window) { return platform::CurrentSystem()->user.windows.Get(window)->task; }

class TwoTaskSweep : public testing::TestWithParam<Program> {};

TEST_P(TwoTaskSweep, EveryFailedCallEndsBothCleanly) {
  ScriptedUser counting;
  const apps_test::RunResult plain = RunDemo(GetParam().demo, counting, TwoInstances());
  apps_test::ExpectCleanEnd(plain);
  const uint64_t calls = plain.fallibleCalls;
  ASSERT_GT(calls, 20u);
  // Every call of the first instance's setting up and the start of the
  // second's, then points spread over the rest (every call with
  // QVX_SWEEP_POINTS at least the number of calls).
  std::set<uint64_t> points;
  for (uint64_t n = 1; n <= std::min<uint64_t>(calls, kEveryCallUpTo); ++n) points.insert(n);
  const uint64_t count = static_cast<uint64_t>(SweepPoints());
  for (uint64_t k = 0; k < count; ++k) points.insert(1 + (calls - 1) * k / (count - 1));
  std::printf("[ calls    ] %s twice: %zu of %llu fallible calls failed in turn\n", GetParam().name, points.size(),
              static_cast<unsigned long long>(calls));
  for (uint64_t n : points) {
    SCOPED_TRACE(testing::Message() << "fallible call " << n << " of " << calls << " fails");
    ScriptedUser user;
    RunOptions options = TwoInstances();
    options.faultAt = n;
    apps_test::ExpectCleanEnd(RunDemo(GetParam().demo, user, options));
    if (HasFailure()) break;
  }
}

TEST_P(TwoTaskSweep, EveryMemoryLimitEndsBothCleanly) {
  ScriptedUser unlimitedUser;
  const apps_test::RunResult unlimited = RunDemo(GetParam().demo, unlimitedUser, TwoInstances());
  apps_test::ExpectCleanEnd(unlimited);
  const uint64_t peak = unlimited.memory.peakBytes;
  ASSERT_GT(peak, 0u);
  const int count = SweepPoints();
  std::set<uint64_t> limits = {1, peak - 1};
  for (int k = 0; k < count; ++k) limits.insert(1 + (peak - 1) * k / (count - 1));
  limits.erase(peak);
  int ranOut = 0;
  for (uint64_t limit : limits) {
    SCOPED_TRACE(testing::Message() << "limited to " << limit << " of " << peak << " bytes");
    ScriptedUser user;
    RunOptions options = TwoInstances();
    options.before = [limit] { platform::SetMemoryLimit(limit); };
    const apps_test::RunResult result = RunDemo(GetParam().demo, user, options);
    apps_test::ExpectCleanEnd(result);
    EXPECT_LE(result.memory.peakBytes, limit);
    ranOut += user.shots.size() != unlimitedUser.shots.size() ? 1 : 0;
    if (HasFailure()) break;
  }
  EXPECT_GT(ranOut, 0) << "no limit was low enough to matter";
}

// The pictures at the first wait of one instance's windows, in reading order.
struct InstanceShots {
  std::vector<platform::WindowPicture> first, second;
};

class SortingUser : public ScriptedUser {
 public:
  InstanceShots byTask;
  bool OnWait() override {
    const bool firstWait = waits == 0;
    const bool more = ScriptedUser::OnWait();
    if (firstWait)
      for (const apps_test::WindowShot& shot : shots)
        (TaskOf(shot.window) == 0 ? byTask.first : byTask.second).push_back(shot.picture);
    return more;
  }
};

int Differing(const std::vector<platform::WindowPicture>& a, const std::vector<platform::WindowPicture>& b) {
  EXPECT_EQ(a.size(), b.size());
  int differing = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) differing += a[i].indices != b[i].indices ? 1 : 0;
  return differing;
}

TEST_P(TwoTaskSweep, StopInTheFirstInstanceAtAnyPollLeavesTheSecondWhole) {
  SortingUser plainUser;
  apps_test::ExpectCleanEnd(RunDemo(GetParam().demo, plainUser, TwoInstances()));
  const uint64_t polls = plainUser.polls;
  ASSERT_GT(polls, 1000u);
  const int count = SweepPoints();
  int spoiled = 0;
  for (int k = 0; k < count; ++k) {
    const uint64_t stopAt = 1 + (polls - 1) * static_cast<uint64_t>(k) / static_cast<uint64_t>(count - 1);
    SCOPED_TRACE(testing::Message() << "Stop at poll " << stopAt << " of " << polls);
    SortingUser user;
    bool chosen = false;
    user.watch = [&](ScriptedUser& u) {
      if (chosen || u.polls != stopAt) return;
      for (platform::HWND window : platform::ListWindows())
        if (TaskOf(window) == 0 && platform::ChooseSystemMenuCommand(window, qvx::kStopCommand)) chosen = true;
    };
    apps_test::ExpectCleanEnd(RunDemo(GetParam().demo, user, TwoInstances()));
    EXPECT_EQ(Differing(user.byTask.second, plainUser.byTask.second), 0);
    const int firstDiffering = Differing(user.byTask.first, plainUser.byTask.first);
    EXPECT_LE(firstDiffering, 1);
    spoiled += firstDiffering;
    if (HasFailure()) break;
  }
  EXPECT_GT(spoiled, 0) << "no Stop point fell in the first instance's rendering";
}

INSTANTIATE_TEST_SUITE_P(Demos, TwoTaskSweep, testing::ValuesIn(apps_test::kDemoPrograms), apps_test::DemoProgramName);

}  // namespace

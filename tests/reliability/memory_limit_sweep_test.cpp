// Memory running out for good: each program runs under a memory limit, for
// limits spread from nothing to just below what an unlimited run needs at
// its peak. Unlike a single injected fault, every allocation past the limit
// fails, those of the clean-up paths and the colour passes included. Each run
// must end with exit code 0, no window open and nothing alive, however far
// it got. (The single-fault sweep over every fallible call is the apps' own.)
//
// QVX_SWEEP_POINTS (as for the Stop sweep) sets the number of limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::RunOptions;
using apps_test::ScriptedUser;

constexpr int kDefaultLimits = 24;

using Program = apps_test::DemoProgram;

class MemoryLimitSweep : public testing::TestWithParam<Program> {};

TEST_P(MemoryLimitSweep, EveryLimitEndsCleanly) {
  const Program& program = GetParam();
  ScriptedUser unlimitedUser;
  const apps_test::RunResult unlimited = RunDemo(program.demo, unlimitedUser);
  apps_test::ExpectCleanEnd(unlimited);
  const uint64_t peak = unlimited.memory.peakBytes;
  ASSERT_GT(peak, 0u);

  const char* text = std::getenv("QVX_SWEEP_POINTS");
  const int count = text && *text ? std::max(2, std::atoi(text)) : kDefaultLimits;
  std::set<uint64_t> limits = {1, peak - 1};
  for (int k = 0; k < count; ++k) limits.insert(1 + (peak - 1) * k / (count - 1));
  limits.erase(peak);

  int ranOut = 0;  // runs that did not get to their first wait with all windows
  for (uint64_t limit : limits) {
    SCOPED_TRACE(testing::Message() << program.name << " limited to " << limit << " of " << peak << " bytes");
    ScriptedUser user;
    RunOptions options;
    options.before = [limit] { platform::SetMemoryLimit(limit); };
    const apps_test::RunResult result = RunDemo(program.demo, user, options);
    apps_test::ExpectCleanEnd(result);
    EXPECT_LE(result.memory.peakBytes, limit);
    ranOut += user.shots.size() != unlimitedUser.shots.size() ? 1 : 0;
    if (HasFailure()) break;
  }
  EXPECT_GT(ranOut, 0) << "no limit was low enough to matter";
  std::printf("[ limits   ] %s: %zu memory limits below the peak of %llu bytes, %d of them ended the demo early\n",
              program.name, limits.size(), static_cast<unsigned long long>(peak), ranOut);
}

INSTANTIATE_TEST_SUITE_P(Demos, MemoryLimitSweep, testing::ValuesIn(apps_test::kDemoPrograms),
                         apps_test::DemoProgramName);

}  // namespace

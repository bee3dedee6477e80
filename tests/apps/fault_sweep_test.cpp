// Every fallible platform call the demos make, failed in turn: each run must
// still end with exit code 0, no window open and nothing of its own alive.
#include <gtest/gtest.h>

#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::RunOptions;
using apps_test::ScriptedUser;

using Program = apps_test::DemoProgram;

class FaultSweep : public testing::TestWithParam<Program> {};

TEST_P(FaultSweep, EveryFailureEndsCleanly) {
  ScriptedUser counting;
  const uint64_t calls = RunDemo(GetParam().demo, counting).fallibleCalls;
  ASSERT_GT(calls, 10u);
  for (uint64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(testing::Message() << "fallible call " << n << " of " << calls << " fails");
    ScriptedUser user;
    RunOptions options;
    options.faultAt = n;
    apps_test::ExpectCleanEnd(RunDemo(GetParam().demo, user, options));
    if (HasFailure()) break;  // one failing call is report enough
  }
}

INSTANTIATE_TEST_SUITE_P(Demos, FaultSweep, testing::ValuesIn(apps_test::kDemoPrograms), apps_test::DemoProgramName);

}  // namespace

// WinMain: the first instance registers the render window class, a later one
// shares it; the demo gets the four start-up arguments unchanged and its
// result is the exit code; the command line means nothing.
#include <gtest/gtest.h>

#include <string>

#include "apps/entry/entry.h"
#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "support/golden.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::kInstance;
using apps_test::RunDemo;
using apps_test::RunOptions;
using apps_test::ScriptedUser;

struct DemoCall {
  int calls = 0;
  platform::HINSTANCE instance = 0;
  platform::HINSTANCE previousInstance = 0;
  std::string commandLine;
  int16_t showCommand = 0;
};
DemoCall lastCall;

int16_t RecordingDemo(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                      int16_t showCommand) {
  ++lastCall.calls;
  lastCall.instance = instance;
  lastCall.previousInstance = previousInstance;
  lastCall.commandLine = commandLine;
  lastCall.showCommand = showCommand;
  return 7;
}

bool ClassRegistered() {
  platform::WNDCLASS probe;
  probe.lpfnWndProc = qvx::MAINWNDPROC;
  probe.lpszClassName = qvx::kWindowClassName;
  // Registering fails exactly when a class of the name exists.
  return platform::RegisterClass(&probe) == 0;
}

TEST(WinMain, FirstInstanceRegistersTheClassAndReturnsTheDemosResult) {
  platform::System system;
  platform::ScopedSystem current(&system);
  qvx::RegisterProgramResources(kInstance);
  lastCall = {};
  EXPECT_EQ(qvx::WinMain(RecordingDemo, kInstance, 0, "a b", platform::SW_SHOWMINIMIZED), 7);
  EXPECT_EQ(lastCall.calls, 1);
  EXPECT_EQ(lastCall.instance, kInstance);
  EXPECT_EQ(lastCall.previousInstance, 0);
  EXPECT_EQ(lastCall.commandLine, "a b");
  EXPECT_EQ(lastCall.showCommand, platform::SW_SHOWMINIMIZED);
  EXPECT_TRUE(ClassRegistered());
}

TEST(WinMain, FailedRegistrationEndsAtOnceWithZero) {
  platform::System system;
  platform::ScopedSystem current(&system);
  qvx::RegisterProgramResources(kInstance);
  ASSERT_NE(qvx::RegisterWindowClass(kInstance), 0);  // taken: the program's own registration fails
  lastCall = {};
  EXPECT_EQ(qvx::WinMain(RecordingDemo, kInstance, 0, "", platform::SW_SHOWNORMAL), 0);
  EXPECT_EQ(lastCall.calls, 0);
  EXPECT_TRUE(platform::ListWindows().empty());
}

TEST(WinMain, LaterInstanceDoesNotRegisterAndRunsTheDemo) {
  platform::System system;
  platform::ScopedSystem current(&system);
  lastCall = {};
  EXPECT_EQ(qvx::WinMain(RecordingDemo, 0x0202, kInstance, "", platform::SW_SHOWNORMAL), 7);
  EXPECT_EQ(lastCall.calls, 1);
  EXPECT_EQ(lastCall.previousInstance, kInstance);
  EXPECT_FALSE(ClassRegistered());
}

// A second copy started while the first runs: the first registered the class
// (under its own instance), the second renders its own windows under it.
TEST(WinMain, SecondCopyOpensItsOwnWindowsUnderTheSharedClass) {
  for (qvx::DemoSequence demo : {qvx::FourViewportDemo, qvx::SixViewDemo}) {
    ScriptedUser first;
    apps_test::ExpectCleanEnd(RunDemo(demo, first));
    ASSERT_FALSE(first.shots.empty());

    ScriptedUser second;
    RunOptions options;
    options.previousInstance = 0x0202;  // the first copy, still running
    options.before = [] { ASSERT_NE(qvx::RegisterWindowClass(0x0202), 0); };
    apps_test::ExpectCleanEnd(RunDemo(demo, second, options));
    ASSERT_EQ(second.shots.size(), first.shots.size());
    for (size_t i = 0; i < first.shots.size(); ++i)
      EXPECT_EQ(golden::CompareWindows(first.shots[i].picture, second.shots[i].picture), "") << "window " << i + 1;
  }
}

TEST(WinMain, AnyCommandLineIsAcceptedAndChangesNothing) {
  ScriptedUser plain;
  RunDemo(qvx::FourViewportDemo, plain);
  ASSERT_EQ(plain.shots.size(), 1u);
  for (const char* commandLine : {"--help", "-x /y \"quoted arg\" -- 42", "\t\xff\xfe", "file.txt"}) {
    SCOPED_TRACE(commandLine);
    ScriptedUser user;
    RunOptions options;
    options.commandLine = commandLine;
    apps_test::RunResult result = RunDemo(qvx::FourViewportDemo, user, options);
    apps_test::ExpectCleanEnd(result);
    ASSERT_EQ(user.shots.size(), 1u);
    EXPECT_EQ(golden::CompareWindows(plain.shots[0].picture, user.shots[0].picture), "");
  }
}

TEST(ProgramResources, BothIconsAreThereForTheInstance) {
  platform::System system;
  platform::ScopedSystem current(&system);
  EXPECT_EQ(platform::LoadIcon(kInstance, "QVX_ICON"), 0);
  qvx::RegisterProgramResources(kInstance);
  EXPECT_NE(platform::LoadIcon(kInstance, "QVX_ICON"), 0);
  EXPECT_NE(platform::LoadIcon(kInstance, platform::MakeIntResource(1)), 0);
  // 16 colours: every pixel is one of them or transparent.
  const platform::IconImage& image = qvx::ProgramIconImage();
  int transparent = 0;
  for (uint8_t pixel : image.pixels) transparent += pixel >= 16;
  EXPECT_LT(transparent, 32 * 32 / 10);
}

}  // namespace

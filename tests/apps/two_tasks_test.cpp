// Two programs on one desktop as cooperative tasks: two instances of the
// six-view demo (the second sharing the first's window class), and the
// six-view demo beside the four-viewport demo. Both run to their end with
// exit code 0 and their pictures whole, their polls interleave, and Stop in
// one leaves the other's pictures as an undisturbed run makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "platform/user/task.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::ScriptedUser;
using apps_test::WindowShot;

constexpr platform::HINSTANCE kSecondInstance = apps_test::kInstance + 1;

// A scripted user that also notes, at the first wait, which task made each window.
class TaskUser : public ScriptedUser {
 public:
  std::map<platform::HWND, int> taskOf;
  bool OnWait() override {
    if (waits == 0)
      for (platform::HWND window : platform::ListWindows())
        taskOf[window] = platform::CurrentSystem()->user.windows.Get(window)->task;
    return ScriptedUser::OnWait();
  }
  // The first wait's pictures of one task's windows, in reading order.
  std::vector<const WindowShot*> ShotsOf(int task) const {
    std::vector<const WindowShot*> shots;
    for (const WindowShot& shot : this->shots)
      if (taskOf.at(shot.window) == task) shots.push_back(&shot);
    return shots;
  }
};

struct TwoRun {
  std::vector<int16_t> exitCodes;
  apps_test::RunResult left;  // what is left after both
  size_t classes = 0;
};

// Runs the two demos as tasks of one fresh System, the second as a second
// instance when it is the same program.
TwoRun RunTwo(qvx::DemoSequence first, qvx::DemoSequence second, TaskUser& user) {
  platform::System system;
  platform::ScopedSystem current(&system);
  system.host = &user;
  qvx::RegisterProgramResources(apps_test::kInstance);
  qvx::RegisterProgramResources(kSecondInstance);
  const platform::HINSTANCE previous = first == second ? apps_test::kInstance : 0;
  TwoRun run;
  run.exitCodes = platform::RunTasks(
      {
          [first] { return qvx::WinMain(first, apps_test::kInstance, 0, "", platform::SW_SHOWNORMAL); },
          [second, previous] { return qvx::WinMain(second, kSecondInstance, previous, "", platform::SW_SHOWNORMAL); },
      },
      {0, static_cast<uint16_t>(first == second ? 0 : 1)});
  run.left.live = system.Live();
  run.left.memory = platform::GetMemoryStats();
  run.left.windowsLeft = platform::ListWindows().size();
  run.left.exitCode = 0;
  run.classes = system.user.classes.size();
  system.host = nullptr;
  return run;
}

// The pictures of one program run alone, in reading order.
const std::vector<WindowShot>& AloneShots(qvx::DemoSequence demo) {
  static std::map<qvx::DemoSequence, std::vector<WindowShot>> cache;
  auto found = cache.find(demo);
  if (found != cache.end()) return found->second;
  ScriptedUser user;
  apps_test::ExpectCleanEnd(RunDemo(demo, user));
  return cache[demo] = user.shots;
}

// How many of the task's pictures differ from those of the program run alone.
int DifferingPictures(const TaskUser& user, int task, qvx::DemoSequence demo) {
  const std::vector<WindowShot>& alone = AloneShots(demo);
  const std::vector<const WindowShot*> shots = user.ShotsOf(task);
  EXPECT_EQ(shots.size(), alone.size());
  int differing = 0;
  for (size_t i = 0; i < std::min(shots.size(), alone.size()); ++i) {
    const platform::WindowPicture& a = shots[i]->picture;
    const platform::WindowPicture& b = alone[i].picture;
    const bool same = a.indices == b.indices && a.paletteSize == b.paletteSize &&
                      std::equal(a.palette, a.palette + a.paletteSize, b.palette, [](auto& x, auto& y) {
                        return x.peRed == y.peRed && x.peGreen == y.peGreen && x.peBlue == y.peBlue;
                      });
    differing += same ? 0 : 1;
  }
  return differing;
}

TEST(TwoTasks, TwoInstancesBothRunToTheirEndWithTheirPicturesWhole) {
  TaskUser user;
  std::vector<int> pollTasks;
  user.watch = [&](ScriptedUser&) { pollTasks.push_back(platform::CurrentTask()); };
  const TwoRun run = RunTwo(qvx::SixViewDemo, qvx::SixViewDemo, user);
  EXPECT_EQ(run.exitCodes, (std::vector<int16_t>{0, 0}));
  apps_test::ExpectCleanEnd(run.left);
  EXPECT_EQ(run.classes, 1u);  // the second instance used the first one's class
  ASSERT_EQ(user.shots.size(), 12u);
  EXPECT_EQ(DifferingPictures(user, 0, qvx::SixViewDemo), 0);
  EXPECT_EQ(DifferingPictures(user, 1, qvx::SixViewDemo), 0);
  // Every window of the second instance lies a cascade step from the first's.
  const auto first = user.ShotsOf(0), second = user.ShotsOf(1);
  for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
    EXPECT_EQ(second[i]->frame.left - first[i]->frame.left, platform::kTaskCascadeXPx);
    EXPECT_EQ(second[i]->frame.top - first[i]->frame.top, platform::kTaskCascadeYPx);
  }
  // Both programs can be seen: the second copy lies whole on the screen and
  // none of its windows covers the caption of any of the first copy's top row.
  for (const WindowShot* shot : second) {
    EXPECT_GE(shot->frame.left, 0);
    EXPECT_GE(shot->frame.top, 0);
    EXPECT_LE(shot->frame.right, 1024);
    EXPECT_LE(shot->frame.bottom, 768);
    for (const WindowShot* mine : first) {
      if (mine->frame.top != first.front()->frame.top) continue;
      EXPECT_GE(shot->frame.top, mine->frame.top + 24) << "covers the caption of " << mine->title;
    }
  }
  // The polls interleave: while both render, every poll hands the turn on.
  size_t alternations = 0;
  for (size_t i = 1; i < pollTasks.size(); ++i) alternations += pollTasks[i] != pollTasks[i - 1];
  EXPECT_GT(alternations, pollTasks.size() / 2);
  EXPECT_GT(alternations, 100000u);
}

TEST(TwoTasks, TwoDifferentProgramsBothRunToTheirEnd) {
  TaskUser user;
  const TwoRun run = RunTwo(qvx::SixViewDemo, qvx::FourViewportDemo, user);
  EXPECT_EQ(run.exitCodes, (std::vector<int16_t>{0, 0}));
  apps_test::ExpectCleanEnd(run.left);
  EXPECT_EQ(DifferingPictures(user, 0, qvx::SixViewDemo), 0);
  EXPECT_EQ(DifferingPictures(user, 1, qvx::FourViewportDemo), 0);
  EXPECT_EQ(run.classes, 2u);  // each program registered the class under its own name
  // The second program's window lies beside the first one's, covering none of them.
  for (const WindowShot* other : user.ShotsOf(1))
    for (const WindowShot* mine : user.ShotsOf(0)) {
      const bool apart = other->frame.left >= mine->frame.right || other->frame.right <= mine->frame.left ||
                         other->frame.top >= mine->frame.bottom || other->frame.bottom <= mine->frame.top;
      EXPECT_TRUE(apart) << other->title << " over " << mine->title;
    }
}

// Stop chosen in one instance's window stops that instance's rendering only.
TEST(TwoTasks, StopInOneInstanceLeavesTheOthersPicturesWhole) {
  for (int stopped : {0, 1}) {
    SCOPED_TRACE(stopped);
    TaskUser user;
    bool chosen = false;
    user.watch = [&](ScriptedUser& u) {
      if (chosen || u.polls < 150000) return;
      for (platform::HWND window : platform::ListWindows()) {
        if (platform::CurrentSystem()->user.windows.Get(window)->task != stopped) continue;
        if (platform::ChooseSystemMenuCommand(window, qvx::kStopCommand)) chosen = true;
      }
    };
    const TwoRun run = RunTwo(qvx::SixViewDemo, qvx::SixViewDemo, user);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(run.exitCodes, (std::vector<int16_t>{0, 0}));
    apps_test::ExpectCleanEnd(run.left);
    EXPECT_EQ(DifferingPictures(user, stopped, qvx::SixViewDemo), 1);
    EXPECT_EQ(DifferingPictures(user, 1 - stopped, qvx::SixViewDemo), 0);
  }
}

}  // namespace

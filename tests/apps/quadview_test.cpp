// The four-viewport demo: the finished window (golden), and Stop during the
// second quadrant, which leaves the later quadrants black and the preview grey.
#include <gtest/gtest.h>

#include "apps/quadview/quadview.h"
#include "render/device/device.h"
#include "support/golden.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::CountDrawn;
using apps_test::RunDemo;
using apps_test::RunResult;
using apps_test::ScriptedUser;

constexpr int kSize = 200;
constexpr int kHalf = 100;

// Watches the View's colour buffer for the moment each quadrant is cleared:
// the buffer starts zeroed and ClearView writes the background word, so a far
// corner of a quadrant, which the model never covers, turns non-zero when that
// quadrant's turn begins.
struct QuadrantWatch {
  uint64_t startPoll[4] = {};
  platform::WindowPicture atStart[4];  // the window when each quadrant began

  void Look(const ScriptedUser& user) {
    std::vector<platform::HWND> windows = platform::ListWindows();
    if (windows.size() != 1) return;
    auto* view = reinterpret_cast<qvx::View*>(platform::GetWindowLong(windows[0], 0));
    if (view == nullptr || view->colorBuffer == nullptr) return;
    const int corners[4] = {0, kSize - 1, (kSize - 1) * kSize, kSize * kSize - 1};
    for (int q = 0; q < 4; ++q) {
      if (startPoll[q] == 0 && view->colorBuffer[corners[q]] != 0) {
        startPoll[q] = user.polls;
        platform::CaptureWindow(windows[0], &atStart[q]);
      }
    }
  }
};

TEST(FourViewportDemo, EndsWithFourQuadrantsInTrueColoursAndNothingLeft) {
  ScriptedUser user;
  QuadrantWatch watch;
  user.watch = [&](ScriptedUser& u) { watch.Look(u); };
  RunResult result = RunDemo(qvx::FourViewportDemo, user);
  apps_test::ExpectCleanEnd(result);
  ASSERT_EQ(user.shots.size(), 1u);
  const apps_test::WindowShot& shot = user.shots[0];
  EXPECT_EQ(shot.title, "Quorvex 1991");
  EXPECT_EQ(shot.frame.left, 10);
  EXPECT_EQ(shot.frame.top, 100);
  EXPECT_EQ(shot.picture.width, kSize);
  EXPECT_EQ(shot.picture.height, kSize);
  EXPECT_FALSE(apps_test::HasGreyRamp(shot.picture));
  EXPECT_TRUE(MatchesGolden("qvxdemo2", shot.picture));
  EXPECT_EQ(user.closeOfferedBy, shot.window);

  // Quadrants are taken in reading order, and clearing a later one leaves the
  // earlier ones as they were: quadrant 0 is the same when quadrants 1 and 3 begin.
  for (int q = 1; q < 4; ++q) EXPECT_GT(watch.startPoll[q], watch.startPoll[q - 1]) << q;
  const platform::WindowPicture& early = watch.atStart[1];
  const platform::WindowPicture& late = watch.atStart[3];
  ASSERT_EQ(early.indices.size(), late.indices.size());
  int changed = 0;
  for (int y = 0; y < kHalf; ++y)
    for (int x = 0; x < kHalf; ++x) changed += early.indices[y * kSize + x] != late.indices[y * kSize + x];
  EXPECT_EQ(changed, 0);
  EXPECT_GT(CountDrawn(early, 0, 0, kHalf, kHalf), 500);
}

TEST(FourViewportDemo, StopDuringQuadrantOneLeavesTheRestBlackAndTheWindowGrey) {
  ScriptedUser counting;
  QuadrantWatch watch;
  counting.watch = [&](ScriptedUser& u) { watch.Look(u); };
  RunDemo(qvx::FourViewportDemo, counting);
  ASSERT_LT(watch.startPoll[1] + 100, watch.startPoll[2]);
  const int fullQuadrantOne = CountDrawn(watch.atStart[2], kHalf, 0, kSize, kHalf);

  ScriptedUser user;
  user.stopAtPoll = (watch.startPoll[1] + watch.startPoll[2]) / 2;
  RunResult result = RunDemo(qvx::FourViewportDemo, user);
  apps_test::ExpectCleanEnd(result);
  EXPECT_TRUE(user.stopChosen);
  ASSERT_EQ(user.shots.size(), 1u);
  const platform::WindowPicture& picture = user.shots[0].picture;
  EXPECT_TRUE(apps_test::HasGreyRamp(picture));
  EXPECT_EQ(user.shots[0].title, "Quorvex 1991");
  EXPECT_GT(CountDrawn(picture, 0, 0, kHalf, kHalf), 500);
  const int quadrantOne = CountDrawn(picture, kHalf, 0, kSize, kHalf);
  EXPECT_GT(quadrantOne, 0);
  EXPECT_LT(quadrantOne, fullQuadrantOne);
  EXPECT_EQ(CountDrawn(picture, 0, kHalf, kHalf, kSize), 0);
  EXPECT_EQ(CountDrawn(picture, kHalf, kHalf, kSize, kSize), 0);
}

}  // namespace

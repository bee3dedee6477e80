// The six-view demo as a user meets it: six finished windows titled
// "Quorvex 1991" (goldens), only View 6 closable and only after the pause,
// the pause's 10000 polls, and Stop during rendering and colour counting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apps/sixview/sixview.h"
#include "support/golden.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::RunResult;
using apps_test::ScriptedUser;
using apps_test::TitleOf;
using apps_test::WindowsByPosition;

constexpr int kViews = 6;

// Follows one window's title poll by poll: every change with the poll that
// first saw it.
struct TitleLog {
  size_t viewIndex = 0;  // which View (0..5, reading order) to follow
  platform::HWND window = 0;
  struct Change {
    std::string title;
    uint64_t poll;
  };
  std::vector<Change> changes;

  void Look(const ScriptedUser& user) {
    if (window == 0) {
      std::vector<platform::HWND> windows = WindowsByPosition();
      if (windows.size() <= viewIndex) return;
      window = windows[viewIndex];
    }
    std::string title = TitleOf(window);
    if (changes.empty() || changes.back().title != title) changes.push_back({title, user.polls});
  }
  // First and last poll that saw `title` (its last appearance), or {0, 0}.
  std::pair<uint64_t, uint64_t> Span(const std::string& title, uint64_t endPoll) const {
    for (size_t i = changes.size(); i-- > 0;)
      if (changes[i].title == title)
        return {changes[i].poll, i + 1 < changes.size() ? changes[i + 1].poll - 1 : endPoll};
    return {0, 0};
  }
};

class SixViewDemo : public testing::Test {
 protected:
  // One undisturbed run, shared by the tests of this suite.
  struct FullRun {
    ScriptedUser user;
    RunResult result;
  };
  static const FullRun& Full() {
    static FullRun* run = [] {
      auto* r = new FullRun;
      r->result = RunDemo(qvx::SixViewDemo, r->user);
      return r;
    }();
    return *run;
  }
};

TEST_F(SixViewDemo, EndsWithSixFinishedWindowsAndNothingLeft) {
  const FullRun& run = Full();
  apps_test::ExpectCleanEnd(run.result);
  EXPECT_EQ(run.user.waits, 1);  // closing View 6 ended the program
  ASSERT_EQ(run.user.shots.size(), size_t{kViews});
  for (int i = 0; i < kViews; ++i) {
    const apps_test::WindowShot& shot = run.user.shots[i];
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(shot.title, "Quorvex 1991");
    EXPECT_EQ(shot.picture.width, 256);
    EXPECT_EQ(shot.picture.height, 256);
    EXPECT_TRUE(MatchesGolden("qvx1_view" + std::to_string(i + 1), shot.picture));
  }
  // The wire-frame, hidden-line and non-shading Views keep their preview
  // palettes (View 3 tinted); the shaded ones show counted colours.
  EXPECT_TRUE(apps_test::HasGreyRamp(run.user.shots[0].picture));
  EXPECT_TRUE(apps_test::HasGreyRamp(run.user.shots[1].picture));
  const platform::PALETTEENTRY& tinted = run.user.shots[2].picture.palette[51];
  EXPECT_EQ(tinted.peRed, 255);
  EXPECT_EQ(tinted.peGreen, 102);
  EXPECT_EQ(tinted.peBlue, 102);
  for (int i = 3; i < kViews; ++i) EXPECT_FALSE(apps_test::HasGreyRamp(run.user.shots[i].picture)) << i + 1;
}

TEST_F(SixViewDemo, OnlyViewSixClosesAndOnlyAfterThePause) {
  ScriptedUser user;
  TitleLog log;
  log.viewIndex = 5;
  uint64_t closeOfferedAtPoll = 0;
  user.watch = [&](ScriptedUser& u) {
    log.Look(u);
    if (closeOfferedAtPoll == 0 && platform::FindWindowOffering(platform::SC_CLOSE) != 0) closeOfferedAtPoll = u.polls;
  };
  RunResult result = RunDemo(qvx::SixViewDemo, user);
  apps_test::ExpectCleanEnd(result);

  // Close appears at the first poll that already sees the final titles.
  auto final = log.Span("Quorvex 1991", user.polls);
  ASSERT_NE(final.first, 0u);
  EXPECT_GE(closeOfferedAtPoll, final.first);
  // The pause: the polls between View 6's last colour pass and the final titles.
  auto pause = log.Span("Phong Shading", user.polls);
  EXPECT_EQ(pause.second - pause.first + 1, 10000u);

  ASSERT_EQ(user.shots.size(), size_t{kViews});
  EXPECT_EQ(user.closeOfferedBy, user.shots[5].window);
  EXPECT_EQ(user.stopOfferedBy, 0);  // greyed while waiting
  for (int i = 0; i < kViews - 1; ++i) {
    platform::HMENU menu = platform::GetSystemMenu(user.shots[i].window, platform::FALSE);
    EXPECT_EQ(platform::GetMenuState(menu, platform::SC_CLOSE, platform::MF_BYCOMMAND), -1) << i + 1;
    EXPECT_EQ(platform::GetMenuState(menu, qvx::kStopCommand, platform::MF_BYCOMMAND), -1) << i + 1;
  }
}

TEST_F(SixViewDemo, StopWhileViewTwoRendersLeavesItPartlyDrawnAndTheRestComplete) {
  ScriptedUser counting;
  TitleLog log;
  log.viewIndex = 1;
  counting.watch = [&](ScriptedUser& u) { log.Look(u); };
  RunDemo(qvx::SixViewDemo, counting);
  auto rendering = log.Span("Rendering Hidden Line", counting.polls);
  ASSERT_LT(rendering.first + 100, rendering.second);

  ScriptedUser user;
  user.stopAtPoll = (rendering.first + rendering.second) / 2;
  RunResult result = RunDemo(qvx::SixViewDemo, user);
  apps_test::ExpectCleanEnd(result);
  EXPECT_TRUE(user.stopChosen);
  ASSERT_EQ(user.shots.size(), size_t{kViews});

  const std::vector<apps_test::WindowShot>& full = Full().user.shots;
  const int drawn = apps_test::CountDrawn(user.shots[1].picture, 0, 0, 256, 256);
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, apps_test::CountDrawn(full[1].picture, 0, 0, 256, 256));
  for (int i : {0, 2, 3, 4, 5}) {
    EXPECT_EQ(golden::CompareWindows(full[i].picture, user.shots[i].picture), "") << "View " << i + 1;
    EXPECT_EQ(user.shots[i].title, "Quorvex 1991");
  }
  EXPECT_EQ(user.shots[1].title, "Quorvex 1991");
}

// Stop while View 5's colours are counted: counting runs to its end and
// loads the counted palette, but the restore that follows skips the stopped
// View, so its grey preview shows through the counted palette. View 6 is
// counted and restored as ever.
TEST_F(SixViewDemo, StopDuringColourCountingSkipsThatViewsRestore) {
  ScriptedUser user;
  TitleLog log;
  log.viewIndex = 4;
  user.watch = [&](ScriptedUser& u) {
    log.Look(u);
    if (!u.stopChosen && !log.changes.empty() && log.changes.back().title == "Counting RGB")
      u.stopChosen = platform::ChooseSystemMenuCommand(platform::FindWindowOffering(qvx::kStopCommand),
                                                       qvx::kStopCommand) == platform::TRUE;
  };
  RunResult result = RunDemo(qvx::SixViewDemo, user);
  apps_test::ExpectCleanEnd(result);
  EXPECT_TRUE(user.stopChosen);
  ASSERT_EQ(user.shots.size(), size_t{kViews});

  const std::vector<apps_test::WindowShot>& full = Full().user.shots;
  const platform::WindowPicture& stopped = user.shots[4].picture;
  const platform::WindowPicture& restored = full[4].picture;
  EXPECT_EQ(0, std::memcmp(stopped.palette, restored.palette, sizeof stopped.palette));
  EXPECT_NE(stopped.indices, restored.indices);
  for (int i : {0, 1, 2, 3, 5})
    EXPECT_EQ(golden::CompareWindows(full[i].picture, user.shots[i].picture), "") << "View " << i + 1;
  EXPECT_EQ(user.shots[4].title, "Quorvex 1991");
}

}  // namespace

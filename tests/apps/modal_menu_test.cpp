// The system menu opened while the six-view demo renders: its loop runs
// inside the poll that delivered the click, so rendering waits for it, and
// Stop chosen in it stops the View that was rendering when it opened, however
// long the menu stayed open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/sixview/sixview.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::RunResult;
using apps_test::ScriptedUser;
using apps_test::TitleOf;
using apps_test::WindowsByPosition;

constexpr int kViews = 6;

// Opens View 6's system menu some polls into the rendering of one View, keeps
// it open for a number of modal waits, then chooses Stop in it.
class MenuUser : public ScriptedUser {
 public:
  size_t busyView = 1;  // reading order: 1 is Hidden Line
  const char* busyTitle = "Rendering Hidden Line";
  uint64_t pollsIntoIt = 3000;
  int waitsBeforeChoosing = 50;

  std::vector<platform::HWND> windows;
  uint64_t busyPolls = 0;
  bool clicked = false;
  uint64_t pollAtClick = 0;
  uint64_t pollAtChoice = 0;
  int modalWaits = 0;
  std::string busyTitleAtChoice;

  MenuUser() {
    watch = [this](ScriptedUser&) { Watch(); };
  }

  void Watch() {
    if (clicked) return;
    if (windows.empty()) windows = WindowsByPosition();
    if (windows.size() != kViews) return;
    if (TitleOf(windows[busyView]) != busyTitle || ++busyPolls < pollsIntoIt) return;
    clicked = true;
    pollAtClick = polls;
    platform::WindowLayout layout;
    ASSERT_TRUE(platform::GetWindowLayout(windows[kViews - 1], &layout));
    const int16_t x = static_cast<int16_t>((layout.systemMenuBox.left + layout.systemMenuBox.right) / 2);
    const int16_t y = static_cast<int16_t>((layout.systemMenuBox.top + layout.systemMenuBox.bottom) / 2);
    platform::DesktopMouseDown(x, y, 1000);
    platform::DesktopMouseUp(x, y, 1050);
  }

  bool OnModalWait() override {
    if (++modalWaits < waitsBeforeChoosing) return true;
    pollAtChoice = polls;
    busyTitleAtChoice = TitleOf(windows[busyView]);
    // Stop is the drop-down's first item.
    platform::RECT stop;
    EXPECT_TRUE(platform::GetOpenMenuItemRect(0, &stop));
    const int16_t x = static_cast<int16_t>((stop.left + stop.right) / 2);
    const int16_t y = static_cast<int16_t>((stop.top + stop.bottom) / 2);
    platform::DesktopMouseDown(x, y, 5000);
    platform::DesktopMouseUp(x, y, 5050);
    return true;
  }
};

TEST(ModalMenu, StopChosenInAMenuStopsTheViewThatWasRenderingWhenItOpened) {
  ScriptedUser plain;
  apps_test::ExpectCleanEnd(RunDemo(qvx::SixViewDemo, plain));
  ASSERT_EQ(plain.shots.size(), static_cast<size_t>(kViews));

  MenuUser user;
  const RunResult result = RunDemo(qvx::SixViewDemo, user);
  apps_test::ExpectCleanEnd(result);
  ASSERT_TRUE(user.clicked);
  // The menu stayed open for all its waits while the program made no poll.
  EXPECT_EQ(user.modalWaits, user.waitsBeforeChoosing);
  EXPECT_EQ(user.pollAtChoice, user.pollAtClick);
  EXPECT_EQ(user.busyTitleAtChoice, user.busyTitle);
  EXPECT_EQ(platform::GetOpenMenuWindow(), 0);

  ASSERT_EQ(user.shots.size(), static_cast<size_t>(kViews));
  for (int i = 0; i < kViews; ++i) {
    SCOPED_TRACE(i + 1);
    const bool same = user.shots[i].picture.indices == plain.shots[i].picture.indices;
    // Only the View rendering when the menu opened was cut short; View 6,
    // whose menu it was, rendered whole.
    EXPECT_EQ(same, static_cast<size_t>(i) != user.busyView);
  }
  EXPECT_LT(apps_test::CountDrawn(user.shots[user.busyView].picture, 0, 0, 256, 256),
            apps_test::CountDrawn(plain.shots[user.busyView].picture, 0, 0, 256, 256));
}

}  // namespace

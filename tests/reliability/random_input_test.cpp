// A restless user: while each program renders, counts, restores and waits,
// the desktop gets input every few hundred polls, from a fixed pseudo-random
// generator: presses, releases, double clicks and drags on captions,
// system-menu boxes, minimise buttons, icons, drop-down items and anywhere on
// or off the screen, and the desktop's keys (Alt+F4, Alt+Space, Escape, the
// arrows, Return). Input reaches the desktop from inside the message calls,
// as a live front end delivers it. Whatever the user does, the run must end
// with exit code 0, no window open and nothing alive.
//
// QVX_INPUT_RUNS=200 sets the number of runs per program (default 6).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::ScriptedUser;
using namespace platform;

constexpr int kDefaultRuns = 6;

class RestlessUser {
 public:
  explicit RestlessUser(uint32_t seed) : random_(seed) {}

  int events = 0;

  void OnPoll(const ScriptedUser& user) {
    if (user.polls < nextEventPoll_) return;
    nextEventPoll_ = user.polls + 50 + random_() % 1500;
    Act();
  }

 private:
  int Pick(int count) { return static_cast<int>(random_() % static_cast<uint32_t>(count)); }

  // A point of the window's frame the user aims at, or anywhere at all.
  POINT Aim() {
    std::vector<HWND> windows = ListWindows();
    POINT point;
    if (windows.empty() || Pick(8) == 0) {
      point.x = static_cast<int16_t>(Pick(1400) - 200);  // off the screen too
      point.y = static_cast<int16_t>(Pick(1100) - 200);
      return point;
    }
    WindowLayout layout;
    GetWindowLayout(windows[static_cast<size_t>(Pick(static_cast<int>(windows.size())))], &layout);
    RECT open;
    const RECT parts[] = {layout.systemMenuBox, layout.minimizeBox, layout.caption,
                          layout.client,        layout.icon,        layout.frame};
    RECT target = parts[Pick(6)];
    if (GetOpenMenuWindow() != 0 && Pick(2) == 0 && GetOpenMenuItemRect(static_cast<int16_t>(Pick(8)), &open))
      target = open;
    const int width = std::max(1, target.right - target.left);
    const int height = std::max(1, target.bottom - target.top);
    point.x = static_cast<int16_t>(target.left + Pick(width));
    point.y = static_cast<int16_t>(target.top + Pick(height));
    return point;
  }

  void Act() {
    ++events;
    nowMs_ += 1 + random_() % 700;  // sometimes within a double click's time
    switch (Pick(8)) {
      case 0:
      case 1:
      case 2: {  // a click
        POINT p = Aim();
        DesktopMouseDown(p.x, p.y, nowMs_);
        DesktopMouseUp(p.x, p.y, nowMs_ + 30);
        break;
      }
      case 3: {  // a double click
        POINT p = Aim();
        DesktopMouseDown(p.x, p.y, nowMs_);
        DesktopMouseUp(p.x, p.y, nowMs_ + 20);
        DesktopMouseDown(p.x, p.y, nowMs_ + 60);
        DesktopMouseUp(p.x, p.y, nowMs_ + 80);
        nowMs_ += 80;
        break;
      }
      case 4: {  // a drag, ending anywhere
        POINT from = Aim();
        POINT to = Aim();
        DesktopMouseDown(from.x, from.y, nowMs_);
        DesktopMouseMove(static_cast<int16_t>((from.x + to.x) / 2), static_cast<int16_t>((from.y + to.y) / 2),
                         nowMs_ + 10);
        DesktopMouseMove(to.x, to.y, nowMs_ + 20);
        DesktopMouseUp(to.x, to.y, nowMs_ + 30);
        break;
      }
      case 5: {  // a press left held, or a release without a press
        POINT p = Aim();
        if (Pick(2) == 0)
          DesktopMouseDown(p.x, p.y, nowMs_);
        else
          DesktopMouseUp(p.x, p.y, nowMs_);
        break;
      }
      default: {  // a key
        struct Key {
          uint16_t virtualKey;
          uint8_t modifiers;
        };
        const Key keys[] = {{VK_F4, kModAlt},    {VK_SPACE, kModAlt},   {VK_ESCAPE, kModNone}, {VK_UP, kModNone},
                            {VK_DOWN, kModNone}, {VK_RETURN, kModNone}, {'S', kModNone},       {'C', kModAlt},
                            {'N', kModAlt},      {VK_F4, kModCtrl}};
        const Key& key = keys[Pick(10)];
        DesktopKey(key.virtualKey, key.modifiers, true);
        DesktopKey(key.virtualKey, key.modifiers, false);
        break;
      }
    }
    DesktopTick(nowMs_);
  }

  std::mt19937 random_;
  uint64_t nowMs_ = 1000;
  uint64_t nextEventPoll_ = 0;
};

using Program = apps_test::DemoProgram;

class RandomInput : public testing::TestWithParam<Program> {};

TEST_P(RandomInput, WhateverTheUserDoesTheRunEndsCleanly) {
  const char* text = std::getenv("QVX_INPUT_RUNS");
  const int runs = text && *text ? std::max(1, std::atoi(text)) : kDefaultRuns;
  int events = 0;
  int stops = 0;      // runs in which the user chose Stop (it beeps)
  int shortRuns = 0;  // runs the user ended before the program's wait
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(testing::Message() << GetParam().name << ", seed " << run);
    RestlessUser restless(20261222u + static_cast<uint32_t>(run));
    ScriptedUser user;
    uint64_t beeps = 0;
    user.watch = [&restless, &beeps](ScriptedUser& u) {
      restless.OnPoll(u);
      beeps = BeepCount();
    };
    apps_test::ExpectCleanEnd(RunDemo(GetParam().demo, user));
    events += restless.events;
    stops += beeps > 0 ? 1 : 0;
    shortRuns += user.shots.empty() ? 1 : 0;
    if (HasFailure()) break;
  }
  std::printf("[ input    ] %s: %d runs, %d input events; Stop chosen in %d, closed before the wait in %d\n",
              GetParam().name, runs, events, stops, shortRuns);
}

INSTANTIATE_TEST_SUITE_P(Demos, RandomInput, testing::ValuesIn(apps_test::kDemoPrograms), apps_test::DemoProgramName);

}  // namespace

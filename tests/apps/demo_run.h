// Runs a demo program in-process, as a user would meet it: a fresh platform
// System, WinMain with the four start-up arguments, and a scripted user
// (the System's host) that can choose Stop at a given poll, looks at every
// window when the program waits, and then closes the window offering Close.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "platform/desktop/desktop.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/task.h"
#include "platform/user/user.h"
#include "render/device/device.h"

namespace apps_test {

constexpr platform::HINSTANCE kInstance = 0x0101;

// One of the two programs, for the tests that run each of them.
struct DemoProgram {
  const char* name;
  qvx::DemoSequence demo;
};
inline void PrintTo(const DemoProgram& program, std::ostream* out) { *out << program.name; }
inline const DemoProgram kDemoPrograms[] = {{"Qvx1", qvx::SixViewDemo}, {"QvxDemo2", qvx::FourViewportDemo}};
inline std::string DemoProgramName(const testing::TestParamInfo<DemoProgram>& info) { return info.param.name; }

// A window as the user sees it when the program first waits.
struct WindowShot {
  platform::HWND window = 0;
  std::string title;
  platform::RECT frame;
  platform::WindowPicture picture;
};

inline std::string TitleOf(platform::HWND window) {
  char text[128] = {};
  platform::GetWindowText(window, text, sizeof text);
  return text;
}

// Live windows in reading order of their screen position (top row first).
inline std::vector<platform::HWND> WindowsByPosition() {
  std::vector<platform::HWND> windows = platform::ListWindows();
  std::sort(windows.begin(), windows.end(), [](platform::HWND a, platform::HWND b) {
    platform::RECT ra, rb;
    platform::GetWindowRect(a, &ra);
    platform::GetWindowRect(b, &rb);
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  return windows;
}

class ScriptedUser : public platform::HostHooks {
 public:
  uint64_t stopAtPoll = 0;                   // choose Stop (in the window offering it) at this poll; 0 never
  std::function<void(ScriptedUser&)> watch;  // runs at every poll, after the count

  uint64_t polls = 0;
  bool stopChosen = false;
  int waits = 0;
  std::vector<WindowShot> shots;      // at the first wait, in reading order
  platform::HWND closeOfferedBy = 0;  // at the first wait
  platform::HWND stopOfferedBy = 0;   // at the first wait

  void OnPoll() override {
    ++polls;
    if (polls == stopAtPoll)
      stopChosen = platform::ChooseSystemMenuCommand(platform::FindWindowOffering(qvx::kStopCommand),
                                                     qvx::kStopCommand) == platform::TRUE;
    if (watch) watch(*this);
  }

  bool OnWait() override {
    if (++waits == 1) {
      for (platform::HWND window : WindowsByPosition()) {
        WindowShot shot;
        shot.window = window;
        shot.title = TitleOf(window);
        platform::GetWindowRect(window, &shot.frame);
        platform::CaptureWindow(window, &shot.picture);
        shots.push_back(std::move(shot));
      }
      closeOfferedBy = platform::FindWindowOffering(platform::SC_CLOSE);
      stopOfferedBy = platform::FindWindowOffering(qvx::kStopCommand);
    }
    // A program that still waits after a few closes would wait for ever.
    if (waits > 8) return false;
    platform::HWND closer = platform::FindWindowOffering(platform::SC_CLOSE);
    if (closer == 0) return false;
    return platform::ChooseSystemMenuCommand(closer, platform::SC_CLOSE) == platform::TRUE;
  }
};

// What is left after a run.
struct RunResult {
  int16_t exitCode = -1;           // the first instance's
  std::vector<int16_t> exitCodes;  // every instance's, in order
  platform::System::LiveCounts live;
  platform::MemoryStats memory;
  size_t windowsLeft = 0;
  uint64_t fallibleCalls = 0;
};

struct RunOptions {
  int instances = 1;  // more than 1: that many instances of the demo as tasks of one desktop
  platform::HINSTANCE previousInstance = 0;
  const char* commandLine = "";
  int16_t showCommand = platform::SW_SHOWNORMAL;
  uint64_t faultAt = 0;          // InjectFault(Any, faultAt) before WinMain; 0 none
  std::function<void()> before;  // runs in the System just before WinMain
};

inline RunResult RunDemo(qvx::DemoSequence demo, ScriptedUser& user, const RunOptions& options = {}) {
  platform::System system;
  platform::ScopedSystem current(&system);
  system.host = &user;
  qvx::RegisterProgramResources(kInstance);
  if (options.before) options.before();
  if (options.faultAt != 0) platform::InjectFault(platform::FaultKind::Any, options.faultAt);
  const uint64_t callsBefore = platform::FallibleCallCount(platform::FaultKind::Any);

  RunResult result;
  if (options.instances <= 1) {
    result.exitCodes = {
        qvx::WinMain(demo, kInstance, options.previousInstance, options.commandLine, options.showCommand)};
  } else {
    // Instance k has handle kInstance + k and the one before as its previous instance.
    std::vector<std::function<int16_t()>> entries;
    for (int k = 0; k < options.instances; ++k) {
      const platform::HINSTANCE instance = static_cast<platform::HINSTANCE>(kInstance + k);
      if (k > 0) qvx::RegisterProgramResources(instance);
      const platform::HINSTANCE previous = k > 0 ? static_cast<platform::HINSTANCE>(instance - 1) : 0;
      entries.push_back([demo, instance, previous, &options] {
        return qvx::WinMain(demo, instance, previous, options.commandLine, options.showCommand);
      });
    }
    result.exitCodes = platform::RunTasks(std::move(entries));
  }
  result.exitCode = result.exitCodes.empty() ? -1 : result.exitCodes[0];
  result.fallibleCalls = platform::FallibleCallCount(platform::FaultKind::Any) - callsBefore;
  result.live = system.Live();
  result.memory = platform::GetMemoryStats();
  result.windowsLeft = platform::ListWindows().size();
  system.host = nullptr;
  return result;
}

// A clean end: exit code 0 and nothing of the program's left alive.
inline void ExpectCleanEnd(const RunResult& result) {
  EXPECT_EQ(result.exitCode, 0);
  for (size_t i = 0; i < result.exitCodes.size(); ++i) EXPECT_EQ(result.exitCodes[i], 0) << "instance " << i + 1;
  EXPECT_EQ(result.live.Total(), 0u) << "blocks " << result.live.blocks << ", windows " << result.live.windows
                                     << ", dcs " << result.live.dcs << ", bitmaps " << result.live.bitmaps << ", pens "
                                     << result.live.pens << ", palettes " << result.live.palettes << ", menus "
                                     << result.live.menus;
  EXPECT_EQ(result.memory.liveBlocks, 0u);
  EXPECT_EQ(result.memory.liveBytes, 0u);
  EXPECT_EQ(result.windowsLeft, 0u);
}

// True when every entry of the picture's palette is the grey level of its index.
inline bool HasGreyRamp(const platform::WindowPicture& picture) {
  if (picture.paletteSize != 256) return false;
  for (int i = 0; i < 256; ++i) {
    const platform::PALETTEENTRY& e = picture.palette[i];
    if (e.peRed != i || e.peGreen != i || e.peBlue != i) return false;
  }
  return true;
}

// Pixels of the picture that are not index 0 inside [left, right) x [top, bottom).
inline int CountDrawn(const platform::WindowPicture& picture, int left, int top, int right, int bottom) {
  int drawn = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) drawn += picture.indices[y * picture.width + x] != 0;
  return drawn;
}

}  // namespace apps_test

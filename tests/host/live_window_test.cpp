// The live window's pacing of frames, with SDL's dummy video driver; and its
// first exposure on an X display (run by live_window_xvfb_test.sh under a
// private X server).
#include "host/live_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/session.h"
#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace {

using namespace platform;

LRESULT PlainProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

class LiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    WNDCLASS windowClass;
    windowClass.lpfnWndProc = PlainProcedure;
    windowClass.style = CS_OWNDC;
    windowClass.lpszClassName = "LiveTestClass";
    ASSERT_TRUE(RegisterClass(&windowClass));
    window_ = CreateWindow("LiveTestClass", "Live", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 10, 10, 70, 72, 0, 0, 1,
                           nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
    std::string error;
    ASSERT_EQ(live_.Open(host::LiveSettings{}, &error), host::LiveOpenResult::Ready) << error;
  }

  // Polls as a renderer does, changing a pixel at every poll when
  // `drawing`, until `done()` or a billion polls; returns the frames
  // presented meanwhile. A billion polls take seconds, many frame intervals.
  template <typename Done>
  uint64_t Render(host::Session* session, bool drawing, Done done) {
    uint64_t before = live_.PresentCount();
    HDC dc = GetDC(window_);
    for (int i = 0; i < 1000000000 && !done(); ++i) {
      if (drawing) SetPixel(dc, static_cast<int16_t>(i % 64), static_cast<int16_t>(i / 64 % 48), PALETTEINDEX(i % 2));
      session->OnPoll();
    }
    return live_.PresentCount() - before;
  }

  System system_;
  ScopedSystem current_{&system_};
  HWND window_ = 0;
  host::LiveWindow live_;
};

// SDL is loaded when the window opens. Where it cannot be, a display being
// there, the window fails with one line naming the library; the window then
// takes every later call without calling into SDL.
TEST(LiveWindowWithoutSdl, FailsNamingTheLibraryAndStaysInert) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  struct Case {
    const char* library;
    const char* reason;  // part of the message
  } cases[] = {
      {"libqvx-no-such-sdl.so.0", "libqvx-no-such-sdl.so.0"},
      {"libz.so.1", "libz.so.1: it has no SDL_"},  // a library, but not SDL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    host::LiveSettings settings;
    settings.sdlLibrary = c.library;
    host::LiveWindow live;
    std::string error;
    EXPECT_EQ(live.Open(settings, &error), host::LiveOpenResult::Failed);
    EXPECT_EQ(error.rfind("SDL: cannot load ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("--headless"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(live.Present(0, true));
    live.Pump(nullptr);
    live.Wait(nullptr, 1);
    live.Beep();
    live.ToggleFullscreen();
    live.Hide();
    EXPECT_EQ(live.PresentCount(), 0u);
  }
}

TEST_F(LiveWindowTest, FramesAtMostSixtyASecondAndOnlyOnChange) {
  using Clock = std::chrono::steady_clock;
  host::Session session(host::SessionSettings{}, &live_);
  // While the screen changes it is shown again and again, a frame interval
  // apart at least: ten more frames take eight intervals or more (nine, less
  // one that an exposure of the window may force).
  Render(&session, true, [&] { return live_.PresentCount() > 0; });
  const uint64_t first = live_.PresentCount();
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Render(&session, true, [&] { return live_.PresentCount() >= first + 10; }), 10u);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_GE(ms, 8.0 * host::kFrameIntervalMs - 1);  // the clock it keeps counts whole milliseconds
  // The last change is shown, once at most ...
  EXPECT_LE(Render(&session, false, [&] { return !live_.ScreenChanged(); }), 1u);
  EXPECT_FALSE(live_.ScreenChanged());
  // ... and then, with nothing changing, nothing is presented, for a good
  // many frame intervals.
  const Clock::time_point still = Clock::now();
  EXPECT_EQ(Render(&session, false, [&] { return Clock::now() - still >= std::chrono::milliseconds(200); }), 0u);
}

// The window's first exposure is taken as it opens, before the program
// runs: the first present and the exposure's are both paid by Open, and the
// program's first look at the window finds nothing to present again. Waited
// for by a round trip to the X server, never by the clock, so a slow server
// makes no difference. Only under the private server the script starts (a
// desktop's window manager may show the window later).
TEST(LiveWindowOnX11, TheFirstExposureIsTakenAsTheWindowOpens) {
  if (std::getenv("QVX_TEST_PRIVATE_X11") == nullptr) GTEST_SKIP() << "run by live_window_xvfb_test.sh";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  struct Quiet : host::LiveListener {
    int closes = 0;
    void OnCloseRequested() override { ++closes; }
    void OnScreenshotKey() override {}
    void OnRecordKey() override {}
  } listener;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    System system;
    ScopedSystem current(&system);
    host::LiveSettings settings;
    settings.scale = 1;
    host::LiveWindow live;
    std::string error;
    ASSERT_EQ(live.Open(settings, &error), host::LiveOpenResult::Ready) << error;
    EXPECT_EQ(live.PresentCount(), 2u) << "the first frame, and again once exposed";
    live.Pump(&listener);
    EXPECT_FALSE(live.ScreenChanged()) << "an exposure came after the window opened";
    EXPECT_TRUE(live.Present(0, false));
    EXPECT_EQ(live.PresentCount(), 2u);
    EXPECT_EQ(listener.closes, 0);
  }
}

}  // namespace

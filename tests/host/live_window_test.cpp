// The live window's pacing of frames, with SDL's dummy video driver.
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

  // Polls as a renderer does for `seconds`, changing a pixel at every poll
  // when `drawing`; returns the frames presented meanwhile.
  uint64_t Render(host::Session* session, double seconds, bool drawing) {
    uint64_t before = live_.PresentCount();
    HDC dc = GetDC(window_);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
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
  host::Session session(host::SessionSettings{}, &live_);
  uint64_t drawn = Render(&session, 0.5, true);
  EXPECT_GE(drawn, 5u);    // the screen is shown while it changes
  EXPECT_LE(drawn, 32u);   // 0.5 s at 60 a second, and a frame to spare
  EXPECT_LE(Render(&session, 0.1, false), 1u);  // the last change is shown
  EXPECT_EQ(Render(&session, 0.2, false), 0u);  // then nothing changes, nothing is presented
}

}  // namespace

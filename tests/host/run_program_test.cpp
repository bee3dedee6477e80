// RunProgram with tiny programs of our own: the start-up arguments, closing
// as the user would when headless, --stop-after, the pictures of the first
// wait, pacing, failures, and the live window under SDL's dummy driver.
#include "host/host.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <dirent.h>

#include "host/png.h"
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace {

using namespace platform;

constexpr uint16_t kStop = 0x7A5C;  // the Tiny program's own Stop command, passed through ProgramInfo

// What the tiny programs saw and how they behave; reset by every test.
struct TinyRun {
  // Behaviour.
  int renderPolls = 0;          // PeekMessage turns before the wait (0: none)
  bool offerStop = false;       // a Stop item in the system menu while rendering
  int offerStopFromPoll = 0;    // ... added only from this turn on
  bool greyCloseWhileRendering = false;
  bool closeAfterRendering = true;  // Close enabled again once rendering is done
  bool refuseClose = false;     // SC_CLOSE ignored
  int pushQuitAtPoll = 0;       // live: an SDL_QUIT arrives at this turn
  bool clickClose = false;      // live: click the system-menu box, then Close
  int menuLoops = 0;            // system-menu loops the procedure saw end
  int pollsInMenuLoop = 0;      // program turns made while a menu loop ran
  bool menuOpenAfterLoop = false;
  int clickScale = 1;           // live: window pixels per desktop pixel
  bool drawEachPoll = false;    // a pixel changes at every turn: the screen changes
  bool beep = false;            // MessageBeep while rendering
  std::string removeBeforeWait; // a folder taken away before the wait
  std::vector<std::pair<SDL_Keycode, uint16_t>> keysAtWait;  // live: pressed before the wait
  // What was seen.
  int calls = 0;
  HINSTANCE instance = 0;
  HINSTANCE previous = 99;
  std::string commandLine;
  int16_t showCommand = -1;
  int stopSeenAtPoll = 0;       // the turn whose message was the Stop command
  int closeCommands = 0;        // WM_SYSCOMMAND SC_CLOSE seen
  bool destroyed = false;
  bool liveVideo = false;       // SDL video was up while the program ran
  int polls = 0;
};
TinyRun run;

HWND tinyWindow = 0;

void PushClick(int desktopX, int desktopY) {
  for (uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = desktopX * run.clickScale + run.clickScale / 2;
    event.button.y = desktopY * run.clickScale + run.clickScale / 2;
    event.button.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
  }
}

LRESULT TinyProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      if (wParam == kStop) {
        if (!run.stopSeenAtPoll) run.stopSeenAtPoll = run.polls;
        return 0;
      }
      if (wParam == SC_MOUSEMENU && run.clickClose) {
        // The menu is open and its loop about to run: the user clicks Close
        // in it, and the loop takes that click while the program waits.
        HMENU menu = GetSystemMenu(window, FALSE);
        for (int16_t position = 0; position < GetMenuItemCount(menu); ++position) {
          RECT item;
          if (GetMenuItemID(menu, position) == SC_CLOSE && GetOpenMenuItemRect(position, &item))
            PushClick((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        }
        const int pollsBefore = run.polls;
        DefWindowProc(window, message, wParam, lParam);
        ++run.menuLoops;
        run.pollsInMenuLoop += run.polls - pollsBefore;
        run.menuOpenAfterLoop = GetOpenMenuWindow() != 0;
        return 0;
      }
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        ++run.closeCommands;
        // Repaint so a picture taken after this would differ from the first wait's.
        HDC dc = GetDC(window);
        PatBlt(dc, 0, 0, 64, 48, WHITENESS);
        if (run.refuseClose) return 0;
      }
      return DefWindowProc(window, message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      for (int16_t y = 0; y < 48; ++y)
        for (int16_t x = 0; x < 64; ++x) SetPixel(dc, x, y, PALETTEINDEX(static_cast<uint16_t>(x + y) % 16));
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      run.destroyed = true;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// Turns the message queue as the renderer does, until `done` says so or
// `limit` turns have passed.
template <typename Done>
void Turn(int limit, Done done) {
  for (int i = 0; i < limit && !done(); ++i) {
    MSG message;
    ++run.polls;
    if (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  }
}

int16_t TinyWinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int16_t showCommand) {
  ++run.calls;
  run.instance = instance;
  run.previous = previous;
  run.commandLine = commandLine ? commandLine : "(null)";
  run.showCommand = showCommand;
  run.liveVideo = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = TinyProcedure;
  windowClass.hInstance = instance;
  windowClass.style = CS_OWNDC;
  windowClass.lpszClassName = "TinyClass";
  if (!RegisterClass(&windowClass)) return 90;
  tinyWindow = CreateWindow("TinyClass", "Tiny One", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 80, 64 + 6,
                            48 + 24, 0, 0, instance, nullptr);
  if (!tinyWindow) return 91;
  ShowWindow(tinyWindow, showCommand);
  HMENU menu = GetSystemMenu(tinyWindow, FALSE);
  if (run.greyCloseWhileRendering) ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED, SC_CLOSE, "Close");
  if (run.offerStop && run.offerStopFromPoll == 0) InsertMenu(menu, 0, MF_BYPOSITION, kStop, "Stop");
  for (int i = 0; i < run.renderPolls; ++i) {
    if (run.offerStop && run.offerStopFromPoll && run.polls == run.offerStopFromPoll)
      InsertMenu(menu, 0, MF_BYPOSITION, kStop, "Stop");
    if (run.pushQuitAtPoll && run.polls == run.pushQuitAtPoll) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    if (run.drawEachPoll) {
      HDC dc = GetDC(tinyWindow);
      SetPixel(dc, static_cast<int16_t>(i % 64), static_cast<int16_t>(i / 64 % 48), PALETTEINDEX(i % 3 == 0 ? 1 : 2));
    }
    if (run.beep && i == 0) MessageBeep(0);
    Turn(1, [] { return false; });
  }
  if (!run.removeBeforeWait.empty()) rmdir(run.removeBeforeWait.c_str());
  for (auto [key, modifiers] : run.keysAtWait) {
    for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event{};
      event.type = type;
      event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.sym = key;
      event.key.keysym.mod = modifiers;
      SDL_PushEvent(&event);
    }
  }
  if (run.greyCloseWhileRendering && run.closeAfterRendering && IsWindow(tinyWindow))
    ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND, SC_CLOSE, "Close");
  if (run.clickClose) {
    WindowLayout layout;
    GetWindowLayout(tinyWindow, &layout);
    PushClick((layout.systemMenuBox.left + layout.systemMenuBox.right) / 2,
              (layout.systemMenuBox.top + layout.systemMenuBox.bottom) / 2);
    // The host takes the click within a millisecond or two of turns; the
    // procedure clicks Close once the menu's loop runs.
    auto start = std::chrono::steady_clock::now();
    Turn(100000000, [&] {
      return run.menuLoops != 0 || std::chrono::steady_clock::now() - start > std::chrono::seconds(5);
    });
  }
  MSG message;
  while (GetMessage(&message, 0, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  if (IsWindow(tinyWindow)) {
    DestroyWindow(tinyWindow);
    return 42;  // the loop ended with the window still there
  }
  return static_cast<int16_t>(message.wParam);
}

int RunTiny(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "tiny");
  arguments.push_back(nullptr);
  host::ProgramInfo info;
  info.name = "Tiny";
  info.description = "Tiny test program";
  info.version = "9.9";
  info.stopCommand = kStop;
  return host::RunProgram(static_cast<int>(arguments.size() - 1), const_cast<char**>(arguments.data()), info,
                          TinyWinMain);
}

class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run = TinyRun();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char name[] = "run_program_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string folder_;
};

TEST_F(RunProgramTest, HeadlessClosesTheWindowAsTheUserWouldWithTheStartUpArguments) {
  EXPECT_EQ(RunTiny({"--headless", "one", "--", "--two"}), 0);
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(run.instance, 1);
  EXPECT_EQ(run.previous, 0);
  EXPECT_EQ(run.commandLine, "one --two");
  EXPECT_EQ(run.showCommand, SW_SHOWNORMAL);
  EXPECT_FALSE(run.liveVideo);
  EXPECT_EQ(run.closeCommands, 1);
  EXPECT_TRUE(run.destroyed);
}

TEST_F(RunProgramTest, HeadlessWithNothingOfferingCloseEndsTheWait) {
  run.greyCloseWhileRendering = true;
  run.closeAfterRendering = false;
  EXPECT_EQ(RunTiny({"--headless"}), 42);  // GetMessage gave 0 with the window still there
  EXPECT_EQ(run.closeCommands, 0);
}

TEST_F(RunProgramTest, AWindowThatRefusesCloseIsAskedOnceThenTheWaitEnds) {
  run.refuseClose = true;
  EXPECT_EQ(RunTiny({"--headless"}), 42);
  EXPECT_EQ(run.closeCommands, 1);
}

TEST_F(RunProgramTest, StopAfterChoosesStopAtThatPoll) {
  struct Case {
    const char* after;
    int offerFrom;  // 0: offered from the start
    int seenFrom, seenTo;
  };
  const Case cases[] = {
      {"1234", 0, 1234, 1234},
      {"1", 0, 1, 1},
      {"100", 500, 500, 500 + 256},  // not offered yet: chosen soon after it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    run = TinyRun();
    run.renderPolls = 5000;
    run.offerStop = true;
    run.offerStopFromPoll = c.offerFrom;
    run.greyCloseWhileRendering = true;
    EXPECT_EQ(RunTiny({"--headless", "--stop-after", c.after}), 0);
    EXPECT_GE(run.stopSeenAtPoll, c.seenFrom);
    EXPECT_LE(run.stopSeenAtPoll, c.seenTo);
    EXPECT_TRUE(run.destroyed);  // Close, enabled after rendering, was chosen
  }
  run = TinyRun();
  run.renderPolls = 3000;
  run.offerStop = true;
  EXPECT_EQ(RunTiny({"--headless"}), 0);
  EXPECT_EQ(run.stopSeenAtPoll, 0);
}

TEST_F(RunProgramTest, PicturesAreThoseOfTheFirstWait) {
  std::string screenshot = folder_ + "/screen.png";
  std::string windows = folder_ + "/windows";
  EXPECT_EQ(RunTiny({"--headless", "--screenshot", screenshot.c_str(), "--windows", windows.c_str()}), 0);
  platform::ScreenPicture screen;
  std::string error;
  ASSERT_TRUE(host::ReadScreenPng(screenshot, &screen, &error)) << error;
  EXPECT_EQ(screen.width, 1024);
  EXPECT_EQ(screen.height, 768);
  platform::WindowPicture window;
  ASSERT_TRUE(host::ReadWindowPng(windows + "/01-Tiny_One.png", &window, &error)) << error;
  ASSERT_EQ(window.width, 64);
  ASSERT_EQ(window.height, 48);
  // The gradient of the first paint, not the white of the later close.
  EXPECT_EQ(window.indices[0], 0);
  EXPECT_EQ(window.indices[5 * 64 + 7], 12);
}

TEST_F(RunProgramTest, UnwritablePicturesStopTheRunBeforeItStarts) {
  std::string missing = folder_ + "/missing/screen.png";
  std::string deepFolder = folder_ + "/missing/deeper";
  for (const std::vector<const char*>& arguments :
       {std::vector<const char*>{"--headless", "--screenshot", missing.c_str()},
        std::vector<const char*>{"--headless", "--windows", deepFolder.c_str()},
        std::vector<const char*>{"--headless", "--record", deepFolder.c_str()}}) {
    run = TinyRun();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTiny(arguments), 2);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.rfind("host: cannot write ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(run.calls, 0);
  }
}

TEST_F(RunProgramTest, APictureThatCannotBeWrittenAtTheWaitEndsTheRunWithCode2) {
  std::string gone = folder_ + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0777), 0);
  std::string screenshot = gone + "/screen.png";
  run.removeBeforeWait = gone;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunTiny({"--headless", "--screenshot", screenshot.c_str()}), 2);
  std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.rfind("host: cannot write " + screenshot + ": ", 0), 0u) << error;
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(run.closeCommands, 0);  // the wait ended at once: GetMessage gave 0
}

TEST_F(RunProgramTest, WithoutADisplayTheRunIsHeadless) {
  setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
  EXPECT_EQ(RunTiny({}), 0);
  EXPECT_FALSE(run.liveVideo);
  EXPECT_EQ(run.closeCommands, 1);  // closed by the host, as headless runs are
}

// With no display server, or one that cannot be reached, and no driver asked
// for, SDL falls back on a driver without a screen ("offscreen"); a window
// there would wait for a click that never comes, so the run is headless.
TEST_F(RunProgramTest, NoDisplayServerOrAnUnreachableOneMeansHeadless) {
  const char* given = getenv("DISPLAY");
  const std::string saved = given ? given : "";
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  for (const char* display : {static_cast<const char*>(nullptr), ":9999"}) {
    SCOPED_TRACE(display ? display : "no DISPLAY");
    if (display)
      setenv("DISPLAY", display, 1);
    else
      unsetenv("DISPLAY");
    run = TinyRun();
    EXPECT_EQ(RunTiny({}), 0);
    EXPECT_FALSE(run.liveVideo);
    EXPECT_EQ(run.closeCommands, 1);  // closed by the host, as headless runs are
  }
  if (given)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST_F(RunProgramTest, OptionsErrorsHelpAndVersionDoNotRunTheProgram) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunTiny({"--bogus"}), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tiny: option '--bogus' is not known\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunTiny({"--version"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tiny 9.9\nTiny test program\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunTiny({"--help"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Usage: Tiny ", 0), 0u);
  EXPECT_EQ(run.calls, 0);
}

TEST_F(RunProgramTest, SpeedPacesThePolls) {
  run.renderPolls = 20000;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunTiny({"--headless", "--speed", "100000"}), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.19);  // 20000 polls at 100000 a second
  EXPECT_LT(seconds, 2.0);
  run = TinyRun();
  run.renderPolls = 20000;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunTiny({"--headless"}), 0);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 0.6);  // unpaced: not the 1.2 s of the live pace
}

TEST_F(RunProgramTest, KeepOpenWaitsUntilKilled) {
  std::string screenshot = folder_ + "/kept.png";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = RunTiny({"--headless", "--keep-open", "--screenshot", screenshot.c_str()});
    _exit(code == 0 ? 100 : 101);  // only reached if it did not stay open
  }
  // The first wait is reached (the screenshot appears) and the program stays.
  struct stat info {};
  for (int i = 0; i < 200 && stat(screenshot.c_str(), &info) != 0; ++i) usleep(10000);
  EXPECT_EQ(stat(screenshot.c_str(), &info), 0);
  usleep(200000);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
}

// The live window, with SDL's dummy video driver: events are pushed as SDL
// would deliver them.
TEST_F(RunProgramTest, LiveWindowClosedByTheUserClosesTheProgramWindow) {
  // An SDL_QUIT (the window's close button, or SIGTERM) while Close is offered.
  run.renderPolls = 10;
  run.pushQuitAtPoll = 5;
  EXPECT_EQ(RunTiny({"--speed", "max"}), 0);
  EXPECT_TRUE(run.liveVideo);
  EXPECT_EQ(run.closeCommands, 1);
  EXPECT_TRUE(run.destroyed);
}

TEST_F(RunProgramTest, LiveCloseWhileRenderingStopsAndEndsCleanly) {
  run.renderPolls = 400000;
  run.offerStop = true;
  run.greyCloseWhileRendering = true;
  run.pushQuitAtPoll = 1000;
  EXPECT_EQ(RunTiny({"--speed", "max"}), 0);
  EXPECT_TRUE(run.liveVideo);
  // Stop reached the window within a few milliseconds' worth of polls.
  EXPECT_GT(run.stopSeenAtPoll, 1000);
  EXPECT_LT(run.stopSeenAtPoll, 400000);
  EXPECT_TRUE(run.destroyed);
}

TEST_F(RunProgramTest, LiveClicksReachTheDesktopThroughTheScale) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    run = TinyRun();
    run.clickClose = true;
    run.clickScale = scale;
    std::string scaleText = std::to_string(scale);
    EXPECT_EQ(RunTiny({"--speed", "max", "--scale", scaleText.c_str()}), 0);
    EXPECT_TRUE(run.liveVideo);
    EXPECT_EQ(run.closeCommands, 1);
    EXPECT_TRUE(run.destroyed);
    // The menu was modal: its loop took the click on Close while the
    // program made no turn, and ended with the menu closed.
    EXPECT_EQ(run.menuLoops, 1);
    EXPECT_EQ(run.pollsInMenuLoop, 0);
    EXPECT_FALSE(run.menuOpenAfterLoop);
  }
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(RunProgramTest, RecordWritesNumberedFramesOnChangeAtMostThirtyASecond) {
  std::string folder = folder_ + "/frames";
  double totalSeconds = 0;
  for (int pass = 0; pass < 2; ++pass) {
    run = TinyRun();
    run.renderPolls = 6000;
    run.drawEachPoll = true;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTiny({"--headless", "--speed", "20000", "--record", folder.c_str()}), 0);
    totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> frames = FilesIn(folder);
    SCOPED_TRACE(testing::Message() << frames.size() << " frames in " << totalSeconds << " s after pass " << pass);
    EXPECT_GE(frames.size(), (pass + 1) * 3u);
    // Each run may take a frame at its start and one at its first wait.
    EXPECT_LE(frames.size(), static_cast<size_t>(totalSeconds * 30 + 2 * (pass + 1)));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "Tiny-frame-000001.png");
    // Numbers run on without a gap, the second run after the first.
    EXPECT_EQ(frames.back(), "Tiny-frame-" + std::string(6 - std::to_string(frames.size()).size(), '0') +
                                 std::to_string(frames.size()) + ".png");
  }
  platform::ScreenPicture frame;
  EXPECT_TRUE(host::ReadScreenPng(folder + "/Tiny-frame-000001.png", &frame, nullptr));
  EXPECT_EQ(frame.width, 1024);
}

// Host keys, desktop keys and the beep, in the live window (dummy driver).
TEST_F(RunProgramTest, LiveKeysScreenshotRecordAndAltF4) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  mkdir("capture", 0777);
  std::fclose(std::fopen("capture/Tiny-0041.png", "w"));  // numbering goes on from the highest
  run.keysAtWait = {{SDLK_F5, KMOD_LCTRL}, {SDLK_F5, KMOD_RCTRL}, {SDLK_F7, KMOD_LCTRL}, {SDLK_F4, KMOD_LALT}};
  testing::internal::CaptureStderr();
  int code = RunTiny({"--speed", "max"});
  std::string error = testing::internal::GetCapturedStderr();
  std::vector<std::string> captures = FilesIn("capture");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(run.liveVideo);
  EXPECT_EQ(run.closeCommands, 1);  // Alt+F4 went to the desktop, which chose Close
  // Ctrl+F7 started recording: the screen of that moment is its first frame.
  EXPECT_EQ(captures, (std::vector<std::string>{"Tiny-0041.png", "Tiny-0042.png", "Tiny-0043.png",
                                                "Tiny-frame-000001.png"}));
  EXPECT_EQ(error, "capture/Tiny-0042.png\ncapture/Tiny-0043.png\nhost: recording into capture\n");
}

TEST_F(RunProgramTest, BeepsNeverBlockOrFailWhereThereIsNoSound) {
  for (const char* audio : {"dummy", "no-such-audio-driver"}) {
    SCOPED_TRACE(audio);
    run = TinyRun();
    run.beep = true;
    run.renderPolls = 10;
    run.keysAtWait = {{SDLK_F4, KMOD_LALT}};
    setenv("SDL_AUDIODRIVER", audio, 1);
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTiny({"--speed", "max"}), 0);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(run.destroyed);
    if (std::string(audio) != "dummy") {
      EXPECT_EQ(error.rfind("SDL: no sound for beeps: ", 0), 0u) << error;
    }
  }
}

TEST_F(RunProgramTest, LiveFullscreenStartsAndCloses) {
  run.keysAtWait = {{SDLK_RETURN, KMOD_LALT}, {SDLK_RETURN, KMOD_LALT}, {SDLK_F4, KMOD_LALT}};
  EXPECT_EQ(RunTiny({"--speed", "max", "--fullscreen"}), 0);
  EXPECT_TRUE(run.liveVideo);
  EXPECT_TRUE(run.destroyed);
}

}  // namespace

// RunProgram with tiny programs of our own: the start-up arguments, closing
// as the user would when headless, --stop-after, the pictures of the first
// wait, pacing, failures, and the live window under SDL's dummy driver.
#include "host/host.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host/png.h"
#include "host/png_read.h"
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "recording_list.h"

namespace {

using namespace platform;

constexpr uint16_t kStop = 0x7A5C;  // the Tiny program's own Stop command, passed through ProgramInfo

// What the tiny programs saw and how they behave; reset by every test.
struct TinyRun {
  // Behaviour.
  int renderPolls = 0;           // PeekMessage turns before the wait (0: none)
  bool renderUntilStop = false;  // ... or fewer: rendering ends once Stop is seen
  bool offerStop = false;        // a Stop item in the system menu while rendering
  int offerStopFromPoll = 0;     // ... added only from this turn on
  bool greyCloseWhileRendering = false;
  bool closeAfterRendering = true;  // Close enabled again once rendering is done
  bool refuseClose = false;         // SC_CLOSE ignored
  int pushQuitAtPoll = 0;           // live: an SDL_QUIT arrives at this turn
  bool clickClose = false;          // live: click the system-menu box, then Close
  int menuLoops = 0;                // system-menu loops the procedure saw end
  int pollsInMenuLoop = 0;          // program turns made while a menu loop ran
  bool menuOpenAfterLoop = false;
  int clickScale = 1;                                        // live: window pixels per desktop pixel
  bool drawEachPoll = false;                                 // a pixel changes at every turn: the screen changes
  bool beep = false;                                         // MessageBeep while rendering
  std::string removeBeforeWait;                              // a folder taken away before the wait
  int returnBeforeWait = 0;                                  // the program returns this before its wait (0: it waits)
  bool noisyWindow = false;                                  // a second window, of noise that compresses badly
  std::vector<std::pair<SDL_Keycode, uint16_t>> keysAtWait;  // live: pressed before the wait
  // What was seen.
  int calls = 0;
  HINSTANCE instance = 0;
  HINSTANCE previous = 99;
  std::string commandLine;
  int16_t showCommand = -1;
  int stopSeenAtPoll = 0;  // the turn whose message was the Stop command
  int closeCommands = 0;   // WM_SYSCOMMAND SC_CLOSE seen
  bool destroyed = false;
  bool liveVideo = false;  // SDL video was up while the program ran
  int polls = 0;
  HINSTANCE otherInstance = 0;  // the Other program's start-up arguments (--with Other)
  HINSTANCE otherPrevious = 99;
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
    default: return DefWindowProc(window, message, wParam, lParam);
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
  tinyWindow = CreateWindow("TinyClass", "Tiny One", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 80, 64 + 6, 48 + 24,
                            0, 0, instance, nullptr);
  if (!tinyWindow) return 91;
  ShowWindow(tinyWindow, showCommand);
  HMENU menu = GetSystemMenu(tinyWindow, FALSE);
  if (run.greyCloseWhileRendering) ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED, SC_CLOSE, "Close");
  if (run.offerStop && run.offerStopFromPoll == 0) InsertMenu(menu, 0, MF_BYPOSITION, kStop, "Stop");
  for (int i = 0; i < run.renderPolls && !(run.renderUntilStop && run.stopSeenAtPoll); ++i) {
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
  if (run.noisyWindow) {
    HWND noisy = CreateWindow("TinyClass", "Noisy", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 300, 200, 160 + 6,
                              120 + 24, 0, 0, instance, nullptr);
    ShowWindow(noisy, showCommand);
    HDC dc = GetDC(noisy);
    uint32_t seed = 12345;
    for (int16_t y = 0; y < 120; ++y)
      for (int16_t x = 0; x < 160; ++x) {
        seed = seed * 1103515245u + 12345u;
        SetPixel(dc, x, y, PALETTEINDEX(static_cast<uint16_t>(seed >> 16) % 16));
      }
  }
  if (!run.removeBeforeWait.empty()) rmdir(run.removeBeforeWait.c_str());
  if (run.returnBeforeWait) return static_cast<int16_t>(run.returnBeforeWait);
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
    // The host takes the click at its next look at its events, one every
    // millisecond at most (a hundred million turns take far longer); the
    // procedure clicks Close once the menu's loop runs.
    Turn(100000000, [] { return run.menuLoops != 0; });
    if (run.menuLoops == 0) DestroyWindow(tinyWindow);  // no menu to click Close in: end, not wait forever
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
  // A second built-in program that --with can name: it polls a little and
  // ends with 5.
  host::ProgramInfo other;
  other.name = "Other";
  other.description = "Other test program";
  other.version = "1.0";
  const host::BuiltInProgram builtIns[] = {
      {info, TinyWinMain},
      {other,
       [](HINSTANCE instance, HINSTANCE previous, const char*, int16_t) -> int16_t {
         run.otherInstance = instance;
         run.otherPrevious = previous;
         for (int i = 0; i < 100; ++i) {
           MSG message;
           PeekMessage(&message, 0, 0, 0, PM_REMOVE);
         }
         return 5;
       }},
  };
  return host::RunProgram(static_cast<int>(arguments.size() - 1), const_cast<char**>(arguments.data()), info,
                          TinyWinMain, builtIns, 2);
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

TEST_F(RunProgramTest, SeveralProgramsRunSideBySideAndTheFirstOnesExitCodeIsTheRuns) {
  // A second Tiny gets the first one's instance as its previous one; its
  // registering fails (the class is the first one's), so it ends with 90.
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunTiny({"--headless", "--instances", "2"}), 0);
  std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.calls, 2);
  EXPECT_EQ(run.instance, 2);
  EXPECT_EQ(run.previous, 1);
  EXPECT_NE(reported.find("Tiny (instance 1) ended with exit code 0"), std::string::npos) << reported;
  EXPECT_NE(reported.find("Tiny (instance 2) ended with exit code 90"), std::string::npos) << reported;
  EXPECT_TRUE(run.destroyed);

  run = TinyRun();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunTiny({"--headless", "--with", "other"}), 0);
  reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(run.otherInstance, 2);
  EXPECT_EQ(run.otherPrevious, 0);  // another program: no previous instance
  EXPECT_NE(reported.find("Other (instance 2) ended with exit code 5"), std::string::npos) << reported;
}

TEST_F(RunProgramTest, BadTaskOptionsEndTheRunBeforeItStarts) {
  for (std::vector<const char*> arguments : {std::vector<const char*>{"--headless", "--with", "Nothing"},
                                             {"--headless", "--instances", "0"},
                                             {"--headless", "--instances", "9"},
                                             {"--headless", "--instances", "8", "--with", "Other"}}) {
    run = TinyRun();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTiny(arguments), 2) << arguments[2];
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(run.calls, 0);
  }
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

std::vector<std::string> FilesIn(const std::string& folder);

// Every picture that cannot be written is refused before the program runs,
// with one line on stderr and nothing made: a target that is not a regular
// file is never replaced, and a name too long fails here, not at the end.
TEST_F(RunProgramTest, UnwritablePicturesStopTheRunBeforeItStarts) {
  const std::string missing = folder_ + "/missing/screen.png";
  const std::string deepFolder = folder_ + "/missing/deeper";
  const std::string fifo = folder_ + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = folder_ + "/link.png";
  ASSERT_EQ(symlink("elsewhere.png", link.c_str()), 0);
  const std::string tooLong = folder_ + "/" + std::string(252, 'n') + ".png";
  const std::string both = folder_ + "/both";
  const std::string bothSpelledOtherwise = both + "/";
  const std::vector<std::vector<const char*>> cases = {
      {"--headless", "--screenshot", missing.c_str()},
      {"--headless", "--windows", deepFolder.c_str()},
      {"--headless", "--record", deepFolder.c_str()},
      {"--headless", "--screenshot", fifo.c_str()},
      {"--headless", "--screenshot", link.c_str()},
      {"--headless", "--screenshot", "/dev/null"},
      {"--headless", "--screenshot", tooLong.c_str()},
      {"--headless", "--screenshot", both.c_str(), "--windows", both.c_str()},
      {"--headless", "--screenshot", both.c_str(), "--record", bothSpelledOtherwise.c_str()},
  };
  const std::vector<std::string> before = FilesIn(folder_);
  for (const std::vector<const char*>& arguments : cases) {
    SCOPED_TRACE(testing::Message() << arguments[1] << " " << std::string(arguments[2]).substr(0, 60));
    run = TinyRun();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTiny(arguments), 2);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.rfind("host: cannot write ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(run.calls, 0);
    EXPECT_EQ(FilesIn(folder_), before);
  }
  struct stat info {};
  ASSERT_EQ(lstat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The outcome of a run in a child process of its own.
struct ChildOutcome {
  bool signalled = false;
  int code = -1;       // exit code, or the signal
  std::string errors;  // what it wrote on stderr
};

// Starts RunTiny(arguments) in a child process. Its stderr goes to
// `errorPath`; prepare() runs in the child first (redirections, limits).
template <typename Prepare>
pid_t StartTinyChild(std::vector<const char*> arguments, const std::string& errorPath, Prepare prepare) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child != 0) return child;
  int errorFd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errorFd < 0 || dup2(errorFd, STDERR_FILENO) < 0) _exit(120);
  close(errorFd);
  prepare();
  int code = RunTiny(std::move(arguments));
  std::fflush(nullptr);
  _exit(code);
}

ChildOutcome WaitForChild(pid_t child, const std::string& errorPath) {
  ChildOutcome outcome;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return outcome;
  outcome.signalled = WIFSIGNALED(status);
  outcome.code = outcome.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  if (FILE* file = std::fopen(errorPath.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) outcome.errors.append(buffer, got);
    std::fclose(file);
  }
  return outcome;
}

// --help and --version to a full disk or a closed output fail as GNU tools
// do: exit 1 and the reason.
TEST_F(RunProgramTest, HelpAndVersionToAFullOrClosedOutputFail) {
  const std::string errors = folder_ + "/errors.txt";
  struct Case {
    const char* option;
    bool closed;
    const char* reason;
  } cases[] = {
      {"--help", false, "No space left on device"},
      {"--version", false, "No space left on device"},
      {"--help", true, "Bad file descriptor"},
      {"--version", true, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << (c.closed ? " closed" : " full"));
    pid_t child = StartTinyChild({c.option}, errors, [&c] {
      if (c.closed) {
        close(STDOUT_FILENO);
      } else {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(121);
      }
    });
    ASSERT_GT(child, 0);
    ChildOutcome outcome = WaitForChild(child, errors);
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.errors, std::string("Tiny: cannot write to standard output: ") + c.reason + "\n");
  }
}

// "--screenshot -" writes the PNG to standard output; a full one is the
// run's failure, with the system's reason.
TEST_F(RunProgramTest, ScreenshotToStandardOutput) {
  const std::string errors = folder_ + "/errors.txt";
  const std::string piped = folder_ + "/piped.png";
  pid_t child = StartTinyChild({"--headless", "--screenshot", "-"}, errors, [&piped] {
    int out = open(piped.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(121);
  });
  ASSERT_GT(child, 0);
  ChildOutcome outcome = WaitForChild(child, errors);
  EXPECT_EQ(outcome.code, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  platform::ScreenPicture screen;
  std::string error;
  ASSERT_TRUE(host::ReadScreenPng(piped, &screen, &error)) << error;
  EXPECT_EQ(screen.width, 1024);
  EXPECT_EQ(screen.height, 768);

  child = StartTinyChild({"--headless", "--screenshot", "-"}, errors, [] {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(121);
  });
  ASSERT_GT(child, 0);
  outcome = WaitForChild(child, errors);
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.errors, "host: cannot write the screenshot to standard output: No space left on device\n");
}

// A program that returns before it ever waits still gets the pictures asked
// for, of the screen as it left it, and the user is told why they show that.
TEST_F(RunProgramTest, AProgramThatNeverWaitsGetsThePicturesOfItsEnd) {
  run.returnBeforeWait = 3;
  const std::string screenshot = folder_ + "/screen.png";
  const std::string windows = folder_ + "/windows";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunTiny({"--headless", "--screenshot", screenshot.c_str(), "--windows", windows.c_str()}), 3);
  std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "host: the program ended without waiting for the user; the pictures show the screen at its end\n");
  platform::ScreenPicture screen;
  EXPECT_TRUE(host::ReadScreenPng(screenshot, &screen, &error)) << error;
  platform::WindowPicture window;
  ASSERT_TRUE(host::ReadWindowPng(windows + "/01-Tiny_One.png", &window, &error)) << error;
  EXPECT_EQ(window.width, 64);
}

// Window pictures are a set: when one cannot be written (here: larger than
// the process may write), those written before it are removed again, and
// the system's reason is given.
TEST_F(RunProgramTest, WindowPicturesThatFailPartWayAreAllRemoved) {
  const std::string errors = folder_ + "/errors.txt";
  const std::string windows = folder_ + "/windows";
  // The first picture (a gradient) fits in the limit, the second (noise) does not.
  run.noisyWindow = true;
  pid_t child = StartTinyChild({"--headless", "--windows", windows.c_str()}, errors, [] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      8192, 8192
    };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
  });
  ASSERT_GT(child, 0);
  ChildOutcome outcome = WaitForChild(child, errors);
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.errors, "host: cannot write " + windows + "/02-Noisy.png: File too large\n");
  EXPECT_EQ(FilesIn(windows), std::vector<std::string>{});
  // Without the limit both are written. (The host closes the top window,
  // the noisy one, and the program ends with its first window left: 42.)
  run = TinyRun();
  run.noisyWindow = true;
  EXPECT_EQ(RunTiny({"--headless", "--windows", windows.c_str()}), 42);
  EXPECT_EQ(FilesIn(windows), (std::vector<std::string>{"01-Tiny_One.png", "02-Noisy.png"}));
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

// A run that is headless without --headless says once why, and how to see
// the picture; one that asked for it says nothing.
TEST_F(RunProgramTest, WithoutADisplayTheRunIsHeadlessAndSaysWhy) {
  setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunTiny({}), 0);
  std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.rfind("Tiny: running headless (no display: SDL_VIDEODRIVER=no-such-video-driver: ", 0), 0u) << error;
  EXPECT_NE(error.find("); --screenshot FILE.png saves the screen\n"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_FALSE(run.liveVideo);
  EXPECT_EQ(run.closeCommands, 1);  // closed by the host, as headless runs are
  run = TinyRun();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunTiny({"--headless"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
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
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTiny({}), 0);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, std::string("Tiny: running headless (no display: ") +
                         (display ? "the X display \":9999\" cannot be opened"
                                  : "neither DISPLAY nor WAYLAND_DISPLAY is set") +
                         "); --screenshot FILE.png saves the screen\n");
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

// A busy machine only makes a run slower, so the pace is checked from below,
// and from above only against paces far slower, with a margin that no load
// uses up.
TEST_F(RunProgramTest, SpeedPacesThePolls) {
  run.renderPolls = 20000;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunTiny({"--headless", "--speed", "100000"}), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.19);  // 20000 polls at 100000 a second
  EXPECT_LT(seconds, 10.0);  // not a pace of thousands a second
  // Unpaced: two million polls, two minutes at the live pace, take a
  // fraction of a second.
  run = TinyRun();
  run.renderPolls = 2000000;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunTiny({"--headless"}), 0);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);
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
  int status = 0;
  pid_t ended = 0;
  while (stat(screenshot.c_str(), &info) != 0 && (ended = waitpid(child, &status, WNOHANG)) == 0) usleep(10000);
  ASSERT_EQ(ended, 0) << "the program ended before its first wait, status " << status;
  usleep(200000);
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
  // Rendering goes on until Stop arrives, however many polls the host takes
  // to look at its events (it does so by the clock, not by the poll).
  run.renderPolls = 2000000000;
  run.renderUntilStop = true;
  run.offerStop = true;
  run.greyCloseWhileRendering = true;
  run.pushQuitAtPoll = 1000;
  EXPECT_EQ(RunTiny({"--speed", "max"}), 0);
  EXPECT_TRUE(run.liveVideo);
  EXPECT_GT(run.stopSeenAtPoll, 1000);  // after the close request, not before
  EXPECT_TRUE(run.destroyed);           // and Close, enabled at the wait, ended it
}

// SDL's dummy display is 1024 x 768: a larger scale asked for is brought
// down to what it shows, with a warning, and clicks land through the scale
// the window has.
TEST_F(RunProgramTest, LiveClicksReachTheDesktopThroughTheScale) {
  struct Case {
    const char* scale;
    const char* warning;
  } cases[] = {
      {"1", ""},
      {"16", "host: --scale 16 does not fit the display (1024x768): using 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    run = TinyRun();
    run.clickClose = true;
    run.clickScale = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTiny({"--speed", "max", "--scale", c.scale}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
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

// Each run's recording is numbered afresh, and its list gives every frame
// the time it was on the screen: at least a thirtieth of a second (but for
// the frame before the one taken at the wait), and together the time the
// run took from its first frame.
TEST_F(RunProgramTest, RecordingsKeepTimeAndStartAfresh) {
  std::string folder = folder_ + "/frames";
  for (int pass = 1; pass <= 2; ++pass) {
    run = TinyRun();
    run.renderPolls = 6000;
    run.drawEachPoll = true;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTiny({"--headless", "--speed", "20000", "--record", folder.c_str()}), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string take = "Tiny-rec-000" + std::to_string(pass);
    std::vector<recording_list::Entry> entries = recording_list::Read(folder + "/" + take + ".ffconcat");
    SCOPED_TRACE(testing::Message() << entries.size() << " entries in " << seconds << " s in " << take);
    ASSERT_GE(entries.size(), 4u);
    size_t frames = entries.size() - 1;  // the last one is named twice
    EXPECT_LE(frames, static_cast<size_t>(seconds * 30 + 2));
    double total = 0;
    for (size_t i = 0; i < frames; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s-%06zu.png", take.c_str(), i + 1);
      EXPECT_EQ(entries[i].file, name);
      if (i + 2 < frames) {
        EXPECT_GE(entries[i].seconds, 0.033) << i;
      }
      EXPECT_GE(entries[i].seconds, 0.0) << i;
      total += entries[i].seconds;
    }
    EXPECT_EQ(entries.back().file, entries[frames - 1].file);
    EXPECT_LE(total, seconds);
    EXPECT_GE(total, 0.2);  // 6000 polls paced at 20000 a second
  }
  std::vector<std::string> files = FilesIn(folder);
  EXPECT_EQ(files.size(), static_cast<size_t>(std::count_if(files.begin(), files.end(),
                                                            [](const std::string& f) {
                                                              return f.rfind("Tiny-rec-0001-", 0) == 0 ||
                                                                     f.rfind("Tiny-rec-0002-", 0) == 0;
                                                            })) +
                              2);
  platform::ScreenPicture frame;
  EXPECT_TRUE(host::ReadScreenPng(folder + "/Tiny-rec-0002-000001.png", &frame, nullptr));
  EXPECT_EQ(frame.width, 1024);
}

// Every entry of a folder whose name starts with '.': temporary files.
std::vector<std::string> HiddenIn(const std::string& folder) {
  std::vector<std::string> hidden;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name[0] == '.' && name != "." && name != "..") hidden.push_back(name);
    }
    closedir(dir);
  }
  return hidden;
}

// Waits (polling the file system) until `done` says so; false after a
// minute, which only a hung child takes.
template <typename Done>
bool WaitUntil(Done done) {
  for (int i = 0; i < 60000; ++i) {
    if (done()) return true;
    usleep(1000);
  }
  return false;
}

// SIGINT and SIGTERM in the middle of a recording, after a different number
// of frames each time: the process ends by that signal (130 or 143 in a
// shell), no temporary file is left, and the list is finished and names
// only frames that are there. Then the same at a --keep-open wait.
TEST_F(RunProgramTest, InterruptsEndTheRunByTheirSignalLeavingNoTemporaryFile) {
  const std::string errors = folder_ + "/errors.txt";
  for (int round = 0; round < 8; ++round) {
    const int signal = round % 2 ? SIGTERM : SIGINT;
    const size_t afterFrames = 1 + round;
    SCOPED_TRACE(testing::Message() << "signal " << signal << " after " << afterFrames << " frames");
    const std::string folder = folder_ + "/frames" + std::to_string(round);
    const std::string list = folder + "/Tiny-rec-0001.ffconcat";
    run = TinyRun();
    run.renderPolls = 4000000;
    run.drawEachPoll = true;
    pid_t child = StartTinyChild({"--headless", "--speed", "200000", "--record", folder.c_str()}, errors, [] {});
    ASSERT_GT(child, 0);
    auto framesListed = [&] {
      std::ifstream in(list);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= 2 * afterFrames;
    };
    EXPECT_TRUE(WaitUntil(framesListed));
    kill(child, signal);
    ChildOutcome outcome = WaitForChild(child, errors);
    EXPECT_TRUE(outcome.signalled);
    EXPECT_EQ(outcome.code, signal) << outcome.errors;
    EXPECT_EQ(HiddenIn(folder), std::vector<std::string>{});
    std::vector<recording_list::Entry> entries = recording_list::Read(list);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back().file, entries[entries.size() - 2].file);  // finished
    std::vector<std::string> files = FilesIn(folder);
    EXPECT_EQ(files.size(), entries.size());  // the frames and the list
    for (const recording_list::Entry& entry : entries)
      EXPECT_TRUE(std::binary_search(files.begin(), files.end(), entry.file)) << entry.file;
  }
  const std::string screenshot = folder_ + "/kept.png";
  run = TinyRun();
  pid_t child = StartTinyChild({"--headless", "--keep-open", "--screenshot", screenshot.c_str()}, errors, [] {});
  ASSERT_GT(child, 0);
  EXPECT_TRUE(WaitUntil([&] { return access(screenshot.c_str(), F_OK) == 0; }));
  kill(child, SIGINT);
  ChildOutcome outcome = WaitForChild(child, errors);
  EXPECT_TRUE(outcome.signalled);
  EXPECT_EQ(outcome.code, SIGINT);
  EXPECT_EQ(HiddenIn(folder_), std::vector<std::string>{});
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
                                                "Tiny-rec-0001-000001.png", "Tiny-rec-0001.ffconcat"}));
  EXPECT_EQ(error,
            "capture/Tiny-0042.png\ncapture/Tiny-0043.png\nhost: recording into capture/Tiny-rec-0001.ffconcat\n");
}

// Without a driver named, the beep finds the machine's sound, or stays
// silent where there is none, with nothing on stderr either way.
TEST_F(RunProgramTest, BeepsNeverBlockOrFailWhereThereIsNoSound) {
  for (const char* audio : {"dummy", "no-such-audio-driver", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(audio ? audio : "no driver named");
    run = TinyRun();
    run.beep = true;
    run.renderPolls = 10;
    run.keysAtWait = {{SDLK_F4, KMOD_LALT}};
    if (audio)
      setenv("SDL_AUDIODRIVER", audio, 1);
    else
      unsetenv("SDL_AUDIODRIVER");
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTiny({"--speed", "max"}), 0);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(run.destroyed);
    if (audio && std::string(audio) != "dummy") {
      EXPECT_EQ(error.rfind("SDL: no sound for beeps: ", 0), 0u) << error;
      EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    } else {
      EXPECT_EQ(error, "");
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

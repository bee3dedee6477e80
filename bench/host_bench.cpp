// The host's costs: one message-queue poll as the platform calls it (once per
// rendered pixel), a click's way from SDL to the program's message queue,
// and writing pictures.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/live_window.h"
#include "host/png.h"
#include "host/png_read.h"
#include "host/session.h"
#include "platform/desktop/desktop.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace {

using namespace platform;

constexpr uint16_t kStop = 59801;

LRESULT PlainProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// A System with one captioned window, as a rendering program has it.
struct OneWindow {
  System system;
  ScopedSystem current{&system};
  HWND window = 0;
  OneWindow() {
    WNDCLASS windowClass;
    windowClass.lpfnWndProc = PlainProcedure;
    windowClass.lpszClassName = "BenchClass";
    RegisterClass(&windowClass);
    window = CreateWindow("BenchClass", "Bench", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 100, 262, 280, 0, 0, 1,
                          nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    InsertMenu(GetSystemMenu(window, FALSE), 0, MF_BYPOSITION, kStop, "Stop");
    MSG message;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) DispatchMessage(&message);  // the first paint
  }
};

// Opens the live window under SDL's dummy driver (SDL_VIDEODRIVER=x11
// measures under X); on failure the benchmark is skipped with the reason.
bool OpenLive(benchmark::State& state, host::LiveWindow* live) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  std::string error;
  if (live->Open(host::LiveSettings{}, &error) == host::LiveOpenResult::Ready) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// The hook alone: headless, unpaced (a counter and a countdown).
void BM_OnPollHeadless(benchmark::State& state) {
  host::Session session(host::SessionSettings{}, nullptr);
  for (auto _ : state) session.OnPoll();
  benchmark::DoNotOptimize(session.Polls());
}
BENCHMARK(BM_OnPollHeadless);

// A whole PeekMessage on an empty queue, without and with the host's hook.
void BM_PeekMessage(benchmark::State& state) {
  OneWindow setup;
  host::Session session(host::SessionSettings{}, nullptr);
  if (state.range(0)) setup.system.host = &session;
  MSG message;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  setup.system.host = nullptr;
}
BENCHMARK(BM_PeekMessage)->Arg(0)->Arg(1)->ArgName("host");

// The hook with a live window (SDL's dummy driver): events pumped and the
// clock read every few hundred polls, nothing to present.
void BM_OnPollLive(benchmark::State& state) {
  OneWindow setup;
  host::LiveWindow live;
  if (!OpenLive(state, &live)) return;
  host::Session session(host::SessionSettings{}, &live);
  for (auto _ : state) session.OnPoll();
  benchmark::DoNotOptimize(session.Polls());
}
BENCHMARK(BM_OnPollLive);

// One frame of the live window (dummy driver): compose the screen, upload
// the texture, present.
void BM_PresentFrame(benchmark::State& state) {
  OneWindow setup;
  host::LiveWindow live;
  if (!OpenLive(state, &live)) return;
  for (auto _ : state) {
    if (!live.Present(0, true)) state.SkipWithError("present failed");
  }
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMillisecond);

// From a click entering SDL's queue to its WM_SYSCOMMAND leaving the
// program's queue, while the program polls as it renders (dummy driver).
void BM_ClickToMessage(benchmark::State& state) {
  OneWindow setup;
  host::LiveWindow live;
  if (!OpenLive(state, &live)) return;
  host::Session session(host::SessionSettings{}, &live);
  setup.system.host = &session;
  WindowLayout layout;
  GetWindowLayout(setup.window, &layout);
  for (auto _ : state) {
    // Open the drop-down directly; the click on its Stop item goes through SDL.
    int16_t boxX = (layout.systemMenuBox.left + layout.systemMenuBox.right) / 2;
    int16_t boxY = (layout.systemMenuBox.top + layout.systemMenuBox.bottom) / 2;
    DesktopMouseDown(boxX, boxY, SDL_GetTicks64());
    DesktopMouseUp(boxX, boxY, SDL_GetTicks64());
    RECT item;
    if (!GetOpenMenuItemRect(0, &item)) {
      state.SkipWithError("the drop-down did not open");
      break;
    }
    auto start = std::chrono::steady_clock::now();
    for (uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event event{};
      event.type = type;
      event.button.button = SDL_BUTTON_LEFT;
      event.button.x = (item.left + item.right) / 2;
      event.button.y = (item.top + item.bottom) / 2;
      event.button.timestamp = SDL_GetTicks();
      SDL_PushEvent(&event);
    }
    MSG message;
    for (;;) {
      if (PeekMessage(&message, 0, 0, 0, PM_REMOVE) && message.message == WM_SYSCOMMAND && message.wParam == kStop)
        break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  setup.system.host = nullptr;
}
BENCHMARK(BM_ClickToMessage)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A screenshot: the sample program's screen when it can be read, else a
// synthetic one of the same kind (flat desktop, two gradient windows).
ScreenPicture SampleScreen() {
  ScreenPicture screen;
  std::string source = __FILE__;
  std::string golden = source.substr(0, source.find_last_of('/')) + "/../tests/golden/sample_screen.png";
  if (host::ReadScreenPng(golden, &screen, nullptr)) return screen;
  screen.width = 1024;
  screen.height = 768;
  screen.pixels.assign(1024 * 768, 0x2F5F7F);
  for (int y = 40; y < 400; ++y)
    for (int x = 40; x < 600; ++x) screen.pixels[y * 1024 + x] = static_cast<uint32_t>((x + y) & 0xFF) * 0x010101;
  return screen;
}

void BM_WriteScreenPng(benchmark::State& state) {
  ScreenPicture screen = SampleScreen();
  std::string path = "host_bench_screen.png";
  for (auto _ : state) {
    if (!host::WriteScreenPng(path, screen, nullptr)) state.SkipWithError("cannot write");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteScreenPng)->Unit(benchmark::kMillisecond);

void BM_WriteWindowPng(benchmark::State& state) {
  WindowPicture picture;
  picture.width = 256;
  picture.height = 256;
  picture.paletteSize = 256;
  for (int i = 0; i < 256; ++i) picture.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  picture.indices.resize(256 * 256);
  for (int i = 0; i < 256 * 256; ++i) picture.indices[i] = static_cast<uint8_t>((i % 256 + i / 256) / 2);
  std::string path = "host_bench_window.png";
  for (auto _ : state) {
    if (!host::WriteWindowPng(path, picture, nullptr)) state.SkipWithError("cannot write");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteWindowPng)->Unit(benchmark::kMillisecond);

}  // namespace

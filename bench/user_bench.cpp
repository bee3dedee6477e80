// The two costs of USER and the desktop that matter: PeekMessage on an empty
// queue (once per rendered pixel) and composing the whole screen (once per
// presented frame or screenshot).
#include <benchmark/benchmark.h>

#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace {

using namespace platform;

LRESULT Procedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// The render windows' class and style.
void RegisterRenderClass() {
  WNDCLASS windowClass;
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = Procedure;
  windowClass.cbWndExtra = sizeof(void*);
  windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
  windowClass.lpszClassName = "BenchClass";
  RegisterClass(&windowClass);
}

HWND MakeWindow(int16_t x, int16_t y, int16_t width, int16_t height) {
  HWND window = CreateWindow("BenchClass", "Bench", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, x, y,
                             static_cast<int16_t>(width + 6), static_cast<int16_t>(height + 24), 0, 0, 0, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  return window;
}

void Drain() {
  MSG message;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) DispatchMessage(&message);
}

// Six windows of 256 x 256 showing a picture through their own grey
// palettes, as the six-view demo has them.
void MakeSixViews() {
  LOGPALETTE grey;
  grey.palNumEntries = 256;
  for (int i = 0; i < 256; ++i)
    grey.palPalEntry[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  for (int i = 0; i < 6; ++i) {
    HWND window =
        MakeWindow(static_cast<int16_t>(4 + (i % 3) * 268), static_cast<int16_t>(4 + (i / 3) * 310), 256, 256);
    HDC dc = GetDC(window);
    SelectPalette(dc, CreatePalette(&grey), FALSE);
    RealizePalette(dc);
    Drain();
    for (int16_t y = 0; y < 256; ++y)
      for (int16_t x = 0; x < 256; ++x) SetPixel(dc, x, y, PALETTEINDEX(static_cast<uint16_t>((x ^ y) & 0xFF)));
  }
}

void BM_PeekMessageEmptyQueue(benchmark::State& state) {
  System system;
  ScopedSystem scope(&system);
  RegisterRenderClass();
  MakeWindow(10, 10, 256, 256);
  Drain();
  MSG message;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}
BENCHMARK(BM_PeekMessageEmptyQueue);

// With a host whose OnPoll only counts, as a paced front end's does between
// its clock checks.
class CountingHost : public HostHooks {
 public:
  uint64_t polls = 0;
  void OnPoll() override { ++polls; }
};

void BM_PeekMessageEmptyQueueWithHost(benchmark::State& state) {
  System system;
  ScopedSystem scope(&system);
  CountingHost host;
  system.host = &host;
  RegisterRenderClass();
  MakeWindow(10, 10, 256, 256);
  Drain();
  MSG message;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  benchmark::DoNotOptimize(host.polls);
  system.host = nullptr;
}
BENCHMARK(BM_PeekMessageEmptyQueueWithHost);

void BM_ComposeScreenSixViews(benchmark::State& state) {
  System system;
  ScopedSystem scope(&system);
  RegisterRenderClass();
  MakeSixViews();
  ScreenPicture screen;
  ComposeScreen(&screen);
  for (auto _ : state) {
    ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_ComposeScreenSixViews)->Unit(benchmark::kMicrosecond);

}  // namespace

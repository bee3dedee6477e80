// GDI and kernel costs on the renderer's hot paths: SetPixel once per pixel
// on the memory DC and the window DC, the one-row BitBlt of a Gouraud span,
// and the allocate-and-free of a block.
#include <benchmark/benchmark.h>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace {

using namespace platform;

constexpr int16_t kSidePx = 256;

// A System with a 256 x 256 window (its own DC) and a memory DC over a
// bitmap of the same size, both with a grey palette selected, as a View has.
struct Scene {
  System system;
  ScopedSystem scope{&system};
  HWND window = 0;
  HDC windowDc = 0;
  HDC memoryDc = 0;

  Scene() {
    WNDCLASS windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.lpszClassName = "BenchClass";
    RegisterClass(&windowClass);
    window =
        CreateWindow("BenchClass", "bench", WS_CAPTION | WS_SYSMENU, 0, 0, kSidePx + 6, kSidePx + 24, 0, 0, 0, nullptr);
    windowDc = GetDC(window);
    memoryDc = CreateCompatibleDC(windowDc);
    SelectObject(memoryDc, CreateCompatibleBitmap(windowDc, kSidePx, kSidePx));
    LOGPALETTE grey;
    grey.palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
      grey.palPalEntry[i] = PALETTEENTRY{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    greyPalette = CreatePalette(&grey);
    SelectPalette(windowDc, greyPalette, FALSE);
    RealizePalette(windowDc);
    SelectPalette(memoryDc, greyPalette, FALSE);
    RealizePalette(memoryDc);

    // What colour counting leaves: 240 colours at 6-bit precision (times 4)
    // and the top 16 grey levels.
    LOGPALETTE counted = grey;
    uint32_t state = 1;
    for (int i = 0; i < 240; ++i) {
      state = state * 1664525u + 1013904223u;
      counted.palPalEntry[i] =
          PALETTEENTRY{static_cast<uint8_t>((state >> 8) & 0xFC), static_cast<uint8_t>((state >> 16) & 0xFC),
                       static_cast<uint8_t>((state >> 24) & 0xFC), 0};
    }
    countedPalette = CreatePalette(&counted);
  }

  HPALETTE greyPalette = 0;
  HPALETTE countedPalette = 0;
};

// The colours a SetPixel benchmark writes.
enum class Colors {
  kIndex,   // PALETTEINDEX of a grey level: the preview pixel of every rendered pixel
  kFew,     // 16 palette-RGB colours, as a flat-shaded picture has
  kMany,    // 1024 palette-RGB colours in turn: more than the cache holds without collisions
  kAllNew,  // a palette-RGB gradient with a new colour at every pixel: every lookup misses
};

COLORREF ColorFor(Colors colors, uint32_t n, int16_t x, int16_t y) {
  switch (colors) {
    case Colors::kIndex: return PALETTEINDEX(n & 0xFF);
    case Colors::kFew: return PALETTERGB(static_cast<uint8_t>(n % 16 * 16), 90, 200);
    case Colors::kMany: return PALETTERGB(n & 0xFF, (n >> 2) & 0xFF, 40);
    case Colors::kAllNew: return PALETTERGB(static_cast<uint8_t>(x), static_cast<uint8_t>(y), (n >> 16) & 0xFF);
  }
  return 0;
}

// Walks the surface pixel by pixel, as a span filler does.
// kCounted: through the counted palette (as the colour restore pass draws)
// rather than the grey preview palette.
template <bool kWindow, Colors kColors, bool kCounted = true>
void BM_SetPixel(benchmark::State& state) {
  Scene scene;
  const HDC dc = kWindow ? scene.windowDc : scene.memoryDc;
  if (dc == 0) {
    state.SkipWithError("no DC");
    return;
  }
  if (kCounted) SelectPalette(dc, scene.countedPalette, FALSE);
  int16_t x = 0, y = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SetPixel(dc, x, y, ColorFor(kColors, n, x, y)));
    ++n;
    if (++x == kSidePx) {
      x = 0;
      if (++y == kSidePx) y = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetPixel<false, Colors::kIndex>)->Name("SetPixel/memoryDC/paletteIndex");
BENCHMARK(BM_SetPixel<false, Colors::kFew>)->Name("SetPixel/memoryDC/paletteRgb/16colours");
BENCHMARK(BM_SetPixel<false, Colors::kMany>)->Name("SetPixel/memoryDC/paletteRgb/1024colours");
BENCHMARK(BM_SetPixel<false, Colors::kAllNew>)->Name("SetPixel/memoryDC/paletteRgb/allNew");
BENCHMARK(BM_SetPixel<false, Colors::kMany, false>)->Name("SetPixel/memoryDC/paletteRgb/1024colours/greyPalette");
BENCHMARK(BM_SetPixel<false, Colors::kAllNew, false>)->Name("SetPixel/memoryDC/paletteRgb/allNew/greyPalette");
BENCHMARK(BM_SetPixel<true, Colors::kIndex>)->Name("SetPixel/windowDC/paletteIndex");
BENCHMARK(BM_SetPixel<true, Colors::kFew>)->Name("SetPixel/windowDC/paletteRgb/16colours");
BENCHMARK(BM_SetPixel<true, Colors::kMany>)->Name("SetPixel/windowDC/paletteRgb/1024colours");

// One 256-pixel row from the bitmap to the window, as each Gouraud span is.
void BM_BitBltRow(benchmark::State& state) {
  Scene scene;
  int16_t y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BitBlt(scene.windowDc, 0, y, kSidePx, 1, scene.memoryDc, 0, y, SRCCOPY));
    if (++y == kSidePx) y = 0;
  }
  state.SetItemsProcessed(state.iterations() * kSidePx);
}
BENCHMARK(BM_BitBltRow)->Name("BitBlt/row256/samePalette");

// The same row between DCs whose palettes differ: every index is mapped.
void BM_BitBltRowMapped(benchmark::State& state) {
  Scene scene;
  SelectPalette(scene.windowDc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  for (int16_t x = 0; x < kSidePx; ++x) SetPixel(scene.memoryDc, x, 0, PALETTEINDEX(x));
  for (auto _ : state)
    benchmark::DoNotOptimize(BitBlt(scene.windowDc, 0, 0, kSidePx, 1, scene.memoryDc, 0, 0, SRCCOPY));
  state.SetItemsProcessed(state.iterations() * kSidePx);
}
BENCHMARK(BM_BitBltRowMapped)->Name("BitBlt/row256/mappedPalette");

void BM_GlobalAllocFree(benchmark::State& state) {
  System system;
  ScopedSystem scope(&system);
  const uint32_t bytes = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    benchmark::DoNotOptimize(block);
    GlobalFree(block);
  }
}
BENCHMARK(BM_GlobalAllocFree)->Name("GlobalAlloc+GlobalFree")->Arg(64)->Arg(0x12000);

}  // namespace

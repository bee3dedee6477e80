// The device's whole-View passes on a 256 x 256 View, each with the message
// polls it makes: clearing a viewport, counting colours, restoring colours.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "apps/builtin_model/demo_scene.h"
#include "apps/builtin_model/model_passes.h"
#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/scene/scene.h"

namespace {

constexpr platform::HINSTANCE kInstance = 0x0101;
constexpr int16_t kSize = 256;

// A System with one locked 256 x 256 View whose colour buffer holds a
// picture of some 500 colours: smooth ramps and a few flat areas.
struct BenchView {
  platform::System system;
  platform::ScopedSystem scope{&system};
  qvx::Device* device = nullptr;
  qvx::View* view = nullptr;

  BenchView() {
    qvx::RegisterWindowClass(kInstance);
    device = qvx::OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    view = qvx::CreateView(0, 0, kSize, kSize, "bench", 1, device);
    qvx::LockView(view);
    qvx::PollMessages(view);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        uint8_t red = static_cast<uint8_t>(x);
        uint8_t green = static_cast<uint8_t>(y < 128 ? y * 2 : 0);
        uint8_t blue = static_cast<uint8_t>((x / 64) * 80);
        view->colorBuffer[y * kSize + x] = platform::PALETTERGB(red, green, blue);
      }
  }
  ~BenchView() {
    qvx::UnlockView(view);
    qvx::DestroyView(view);
    qvx::CloseDevice(device);
  }
};

void BM_ClearView(benchmark::State& state) {
  BenchView bench;
  qvx::Camera camera;
  camera.view = bench.view;
  camera.vpRight = kSize;
  camera.vpBottom = kSize;
  camera.mode = qvx::kGouraudMode;
  camera.backgroundColor = qvx::Vector3{0.1f, 0.2f, 0.3f};
  camera.clearDepth = 1.0f;
  for (auto _ : state) {
    qvx::ClearView(&camera);
    benchmark::DoNotOptimize(bench.view->depthBuffer[kSize * kSize - 1]);
  }
}
BENCHMARK(BM_ClearView)->Unit(benchmark::kMicrosecond);

void BM_CountColors(benchmark::State& state) {
  BenchView bench;
  for (auto _ : state) qvx::CountColors(bench.view);
}
BENCHMARK(BM_CountColors)->Unit(benchmark::kMillisecond);

void BM_RestoreColors(benchmark::State& state) {
  BenchView bench;
  qvx::CountColors(bench.view);
  for (auto _ : state) qvx::RestoreColors(bench.view);
}
BENCHMARK(BM_RestoreColors)->Unit(benchmark::kMillisecond);

// RestoreColors as the demos run it: once after each count, so every
// nearest-colour answer is found afresh for the newly counted palette. The
// count itself is not timed.
void BM_RestoreColorsAfterCount(benchmark::State& state) {
  BenchView bench;
  for (auto _ : state) {
    state.PauseTiming();
    qvx::CountColors(bench.view);
    state.ResumeTiming();
    qvx::RestoreColors(bench.view);
  }
}
BENCHMARK(BM_RestoreColorsAfterCount)->Unit(benchmark::kMillisecond);

// RestoreColors of a picture of 16 colours, all of which the palette holds:
// after the first pass every pixel's colour is a cache hit, so this is what
// the pass costs in SetPixel calls and polls alone.
void BM_RestoreColorsSixteenColours(benchmark::State& state) {
  BenchView bench;
  for (int i = 0; i < kSize * kSize; ++i)
    bench.view->colorBuffer[i] = platform::PALETTERGB(static_cast<uint8_t>((i / 997) % 16 * 16), 40, 80);
  qvx::CountColors(bench.view);
  for (auto _ : state) qvx::RestoreColors(bench.view);
}
BENCHMARK(BM_RestoreColorsSixteenColours)->Unit(benchmark::kMillisecond);

// The demo's model drawn into the bench View in the mode given, as the
// six-view demo draws its flat, Gouraud and Phong Views: the pictures its
// colour passes count and restore.
void DrawDemoPicture(BenchView& bench, qvx::RenderMode mode) {
  constexpr qvx::Vector3 kPassColors[qvx::kModelPasses] = {{1.0f, 0.4f, 0.4f}, {0.4f, 1.0f, 0.4f}, {0.4f, 0.4f, 1.0f}};
  qvx::ModelTriangle triangle;
  qvx::LinkModelTriangle(&triangle);
  qvx::Camera* camera = qvx::CreateCamera(0, 0, kSize, kSize, bench.view);
  qvx::Light* light = qvx::NewLight(mode == qvx::kFlatMode ? qvx::kDirectionalLight : qvx::kPointLight);
  camera->lights = light;
  qvx::SetUpDemoLight(light);
  qvx::SetUpDemoSurface(camera);
  camera->hither = 0.0f;
  camera->yon = 1e10f;
  qvx::SetUpDemoWindow(camera);
  qvx::SetUpDemoEye(camera);
  camera->mode = mode;
  qvx::ClearView(camera);
  qvx::DrawModelPasses(kPassColors, qvx::Vector3{1.0f, 1.0f, 1.0f}, &triangle, camera);
  qvx::FreeLight(light);
  qvx::FreeCamera(camera);
}

// Sets the View's palette back to its grey ramp, so that the next count
// makes a new version of the entries and the restore after it matches every
// colour afresh, as in the demos, where each View's palette is counted once.
void GreyPalette(BenchView& bench) {
  platform::PALETTEENTRY grey[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t level = static_cast<uint8_t>(i);
    grey[i] = platform::PALETTEENTRY{level, level, level, 0};
  }
  platform::SetPaletteEntries(bench.view->palette, 0, 256, grey);
}

// CountColors of the demo's pictures, one count after another in one System.
void BM_CountColorsDemo(benchmark::State& state) {
  BenchView bench;
  DrawDemoPicture(bench, static_cast<qvx::RenderMode>(state.range(0)));
  for (auto _ : state) qvx::CountColors(bench.view);
}
BENCHMARK(BM_CountColorsDemo)
    ->ArgName("mode")
    ->Arg(qvx::kFlatMode)
    ->Arg(qvx::kGouraudMode)
    ->Arg(qvx::kPhongMode)
    ->Unit(benchmark::kMillisecond);

// The same, each count the first of its System: the histogram's block comes
// from the C library, not from the block the count before left.
void BM_CountColorsDemoFirstOfSystem(benchmark::State& state) {
  BenchView bench;
  DrawDemoPicture(bench, static_cast<qvx::RenderMode>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    bench.system.kernel.spare = platform::SpareBlock{};
    state.ResumeTiming();
    qvx::CountColors(bench.view);
  }
}
BENCHMARK(BM_CountColorsDemoFirstOfSystem)
    ->ArgName("mode")
    ->Arg(qvx::kFlatMode)
    ->Arg(qvx::kGouraudMode)
    ->Arg(qvx::kPhongMode)
    ->Unit(benchmark::kMillisecond);

// RestoreColors of the demo's pictures right after their count, every
// colour matched afresh for the newly counted palette. The count is not
// timed.
void BM_RestoreColorsDemo(benchmark::State& state) {
  BenchView bench;
  DrawDemoPicture(bench, static_cast<qvx::RenderMode>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    GreyPalette(bench);
    qvx::CountColors(bench.view);
    state.ResumeTiming();
    qvx::RestoreColors(bench.view);
  }
}
BENCHMARK(BM_RestoreColorsDemo)
    ->ArgName("mode")
    ->Arg(qvx::kFlatMode)
    ->Arg(qvx::kGouraudMode)
    ->Arg(qvx::kPhongMode)
    ->Unit(benchmark::kMillisecond);

}  // namespace

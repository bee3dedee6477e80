// Models from files: loading, and drawing a million triangles into a
// 1024 x 1024 View in each mode, with the colour passes of the shaded ones.
// The mesh (tests/support/million_triangles.h) is written once as binary PLY
// to /tmp/qvx-million-triangles.ply (also what the whole-program figures use).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "apps/entry/entry.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "model/isolated_reader.h"
#include "model/model.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/scene/scene.h"
#include "tests/support/million_triangles.h"

namespace {

constexpr platform::HINSTANCE kInstance = 0x0101;
constexpr int16_t kSide = 1024;
const std::string kMillionPath = "/tmp/qvx-million-triangles.ply";
const std::string kWusonPath = "/usr/share/assimp/models/PLY/Wuson.ply";

const std::string& MillionTriangleFile() {
  struct stat status;
  if (stat(kMillionPath.c_str(), &status) == 0) return kMillionPath;
  std::ofstream out(kMillionPath, std::ios::binary);
  out << qvx_test::MillionTrianglePly();
  return kMillionPath;
}

void Load(benchmark::State& state, const std::string& path, qvx::model::UpAxis up) {
  for (auto _ : state) {
    qvx::model::Model model;
    std::string error;
    qvx::model::LoadOptions options;
    options.up = up;
    if (!qvx::model::LoadModel(path, options, &model, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.counters["polygons"] = static_cast<double>(model.PolygonCount());
    state.counters["model_MB"] = static_cast<double>(model.Bytes()) / (1 << 20);
  }
}

void BM_LoadWuson(benchmark::State& state) { Load(state, kWusonPath, qvx::model::UpAxis::Y); }
BENCHMARK(BM_LoadWuson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read by the isolated reader: the difference is the child
// process (fork, limits, filter, the answer's copy). Real time, since most
// of it is the child's.
void BM_LoadWusonIsolated(benchmark::State& state) {
  for (auto _ : state) {
    qvx::model::Model model;
    const qvx::model::ReadResult read =
        qvx::model::ReadModelIsolated(kWusonPath, qvx::model::LoadOptions{}, qvx::model::ReaderLimits{}, &model);
    if (!read.Loaded()) {
      state.SkipWithError(read.reason.c_str());
      return;
    }
  }
}
BENCHMARK(BM_LoadWusonIsolated)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same from a process with another thread (a progress line's, a
// collection's): the reader is then a program of its own, started afresh.
void BM_LoadWusonIsolatedProgram(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
  });
  for (auto _ : state) {
    qvx::model::Model model;
    const qvx::model::ReadResult read =
        qvx::model::ReadModelIsolated(kWusonPath, qvx::model::LoadOptions{}, qvx::model::ReaderLimits{}, &model);
    if (!read.Loaded()) {
      state.SkipWithError(read.reason.c_str());
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  done.notify_one();
  other.join();
}
BENCHMARK(BM_LoadWusonIsolatedProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadMillionTriangles(benchmark::State& state) { Load(state, MillionTriangleFile(), qvx::model::UpAxis::Z); }
BENCHMARK(BM_LoadMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 1024 x 1024 View, the million-triangle model loaded and framed from
// above with the demos' surface and light, as qvx-render sets them.
struct MillionScene {
  platform::System system;
  platform::ScopedSystem scope{&system};
  qvx::model::Model model;
  qvx::Device* device = nullptr;
  qvx::View* view = nullptr;
  qvx::Camera* camera = nullptr;
  qvx::Light* light = nullptr;

  MillionScene() {
    std::string error;
    qvx::model::LoadOptions options;
    options.up = qvx::model::UpAxis::Z;
    qvx::model::LoadModel(MillionTriangleFile(), options, &model, &error);
    qvx::RegisterWindowClass(kInstance);
    device = qvx::OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    view = qvx::CreateView(0, 0, kSide, kSide, "bench", 1, device);
    qvx::LockView(view);
    qvx::PollMessages(view);
    camera = qvx::CreateCamera(0, 0, kSide, kSide, view);
    qvx::model::SetDemoSurface(camera);
    qvx::model::PlaceCamera(qvx::model::FrameOn(model.bounds, qvx::model::Direction::Top), model.bounds, camera);
    light = qvx::NewLight(qvx::kPointLight);
    qvx::model::PlaceDemoLight(camera, light);
    qvx::AddLight(light, camera);
  }
  ~MillionScene() {
    qvx::RemoveLight(light, camera);
    qvx::FreeLight(light);
    qvx::FreeCamera(camera);
    qvx::UnlockView(view);
    qvx::DestroyView(view);
    qvx::CloseDevice(device);
  }
};

void BM_DrawMillionTriangles(benchmark::State& state) {
  MillionScene scene;
  if (scene.model.PolygonCount() == 0) {
    state.SkipWithError("the mesh did not load");
    return;
  }
  const qvx::RenderMode mode = static_cast<qvx::RenderMode>(state.range(0));
  scene.camera->mode = mode;
  scene.light->kind = mode <= qvx::kFlatMode ? qvx::kDirectionalLight : qvx::kPointLight;
  scene.camera->edgesOn = mode == qvx::kNonShadingMode ? 1 : 0;
  for (auto _ : state) {
    qvx::ClearView(scene.camera);
    qvx::model::DrawModel(&scene.model, scene.camera);
  }
  state.counters["triangles_per_s"] = benchmark::Counter(static_cast<double>(scene.model.PolygonCount()),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawMillionTriangles)->DenseRange(1, 6)->Unit(benchmark::kMillisecond)->Iterations(2);

// The colour passes after the shaded modes: count, then restore.
void BM_ColourPassesAfterAMillionTriangles(benchmark::State& state) {
  MillionScene scene;
  scene.camera->mode = qvx::kGouraudMode;
  qvx::ClearView(scene.camera);
  qvx::model::DrawModel(&scene.model, scene.camera);
  for (auto _ : state) {
    qvx::CountColors(scene.view);
    qvx::RestoreColors(scene.view);
  }
}
BENCHMARK(BM_ColourPassesAfterAMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

// qvx-render's drawing of the million triangles, loaded once, at 1024 x 1024
// from above: its whole job without the process and the load (the View and
// Camera made, the picture drawn, the colour passes of the shaded modes), in
// bands on 1, 2, 4 and 8 threads. Non-shading without outlines, as
// --no-edges draws it; the hidden-line mode, whose outlines keep it on one
// thread, is left out.
void BM_QvxRenderInBands(benchmark::State& state) {
  static qvx::model::Model* model = [] {
    auto* loaded = new qvx::model::Model;
    std::string error;
    qvx::model::LoadOptions options;
    options.up = qvx::model::UpAxis::Z;
    qvx::model::LoadModel(MillionTriangleFile(), options, loaded, &error);
    return loaded;
  }();
  if (model->PolygonCount() == 0) {
    state.SkipWithError("the mesh did not load");
    return;
  }
  qvx::render_app::RenderOptions options;
  options.mode = static_cast<qvx::RenderMode>(state.range(0));
  options.width = options.height = kSide;
  options.direction = qvx::model::Direction::Top;
  options.up = qvx::model::UpAxis::Z;
  options.edges = false;
  options.threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    platform::System system;
    platform::ScopedSystem current(&system);
    qvx::RegisterProgramResources(kInstance);
    qvx::render_app::Progress progress(false);
    qvx::render_app::RenderJob job;
    job.options = &options;
    job.model = model;
    job.progress = &progress;
    const int16_t code = qvx::render_app::RunRenderJob(&job, kInstance, 0, platform::SW_SHOWNORMAL);
    if (code != 0 || !job.error.empty()) {
      state.SkipWithError(job.error.empty() ? "the job failed" : job.error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_QvxRenderInBands)
    ->ArgsProduct({{qvx::kWireFrameMode, qvx::kNonShadingMode, qvx::kFlatMode, qvx::kGouraudMode, qvx::kPhongMode},
                   {1, 2, 4, 8}})
    ->ArgNames({"mode", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

// qvx-render's job for Wuson at 512 x 512 in Phong mode, loaded once, with
// every picture kept: the work qvx.render(model, size=512) hands to the
// library from Python, measured beside it in docs/performance.md.
void BM_QvxRenderWuson512(benchmark::State& state) {
  static qvx::model::Model* model = [] {
    auto* loaded = new qvx::model::Model;
    std::string error;
    qvx::model::LoadModel(kWusonPath, qvx::model::LoadOptions{}, loaded, &error);
    return loaded;
  }();
  if (model->PolygonCount() == 0) {
    state.SkipWithError("Wuson.ply did not load (assimp-testmodels)");
    return;
  }
  const char* argv[] = {"qvx-render",  "Wuson.ply",     "--size",     "512x512", "-o",        "shown.png", "--preview",
                        "preview.png", "--true-colour", "colour.png", "--depth", "depth.png", "--quiet"};
  const qvx::render_app::ParseResult parsed = qvx::render_app::ParseRenderOptions(13, argv);
  for (auto _ : state) {
    platform::System system;
    platform::ScopedSystem current(&system);
    qvx::render_app::Progress progress(false);
    qvx::render_app::RenderJob job;
    job.options = &parsed.options;
    job.model = model;
    job.progress = &progress;
    if (qvx::render_app::RunRenderJob(&job, kInstance, 0, platform::SW_SHOWNORMAL) != 0) {
      state.SkipWithError("the job failed");
      return;
    }
  }
}
BENCHMARK(BM_QvxRenderWuson512)->Unit(benchmark::kMillisecond);

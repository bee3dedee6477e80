// The polygon pipeline on its own: transform and projection of a triangle,
// outcode counting, a rejected triangle (one message-queue turn), and
// clipping, with the raster work kept small (wire frame into the bitmap only).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace {

using namespace qvx;

constexpr platform::HINSTANCE kInstance = 1;

// One 256 x 256 View; world (x, y, z) projects to pixel (128 + x / z, 128 + y / z).
struct Bench {
  Bench() {
    RegisterWindowClass(kInstance);
    device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    view = CreateView(0, 0, 256, 256, "bench", 1, device);
    LockView(view);
    PollMessages(view);
    camera.view = view;
    camera.vpRight = 256;
    camera.vpBottom = 256;
    camera.hither = 0.0f;
    camera.yon = 100.0f;
    camera.viewDistance = 1.0f;
    camera.scaleX = camera.scaleY = 1.0f;
    camera.wireBitmapOnly = 1;
    camera.viewDirection = Vector3{0, 0, 1};
    SetIdentity(&camera.viewMatrix);
    SetIdentity(&camera.transform);
    for (int i = 0; i < 3; ++i) {
      vertices[i].objectPosition = &positions[i];
      vertices[i].objectNormal = &normals[i];
      vertices[i].next = i < 2 ? &vertices[i + 1] : nullptr;
      normals[i] = Vector3{0.1f * i, 0.2f, -1.0f};
    }
    polygon.kind = kSmoothPolygon;
    polygon.vertexCount = 3;
    polygon.vertices = &vertices[0];
  }
  ~Bench() {
    DestroyView(view);
    CloseDevice(device);
  }
  void Place(float x0, float y0, float x1, float y1, float x2, float y2, float z) {
    positions[0] = Vector3{x0 * z, y0 * z, z};
    positions[1] = Vector3{x1 * z, y1 * z, z};
    positions[2] = Vector3{x2 * z, y2 * z, z};
  }

  platform::System system;
  platform::ScopedSystem scope{&system};
  Device* device = nullptr;
  View* view = nullptr;
  Camera camera;
  Vector3 positions[3];
  Vector3 normals[3];
  Vertex vertices[3];
  Polygon polygon;
};

void BM_TransformAndProjectSmoothTriangle(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = kPhongMode;  // normals too
  bench.Place(-10, -10, 20, -5, 0, 30, 2);
  for (auto _ : state) {
    TransformPolygon(&bench.polygon, &bench.camera);
    benchmark::DoNotOptimize(bench.vertices[2].screenY);
  }
}
BENCHMARK(BM_TransformAndProjectSmoothTriangle);

void BM_CountOutcodes(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = kWireFrameMode;
  bench.Place(-200, -10, 20, 300, 0, 30, 2);
  TransformPolygon(&bench.polygon, &bench.camera);
  for (auto _ : state) {
    CountOutcodes(&bench.polygon, &bench.camera);
    benchmark::DoNotOptimize(bench.camera.outTotal);
  }
}
BENCHMARK(BM_CountOutcodes);

void BM_DrawPolygonRejected(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = kGouraudMode;
  bench.Place(-200, -10, -150, -5, -190, 30, 2);  // wholly left
  for (auto _ : state) DrawPolygon(&bench.polygon, &bench.camera);
}
BENCHMARK(BM_DrawPolygonRejected);

// A wire-frame triangle inside, and the same size crossing two sides and the
// near plane: the difference is the clipper (scratch block, passes, restore).
void BM_DrawPolygonWireFrame(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = kWireFrameMode;
  const bool clipped = state.range(0) != 0;
  if (clipped) {
    bench.Place(-140, -20, 20, -140, 40, 40, 2);
    bench.positions[2] = Vector3{40, 40, -0.5f};  // in front of the near plane
  } else {
    bench.Place(-40, -20, 20, -40, 40, 40, 2);
  }
  for (auto _ : state) DrawPolygon(&bench.polygon, &bench.camera);
  state.SetLabel(clipped ? "clipped at left, top and near" : "inside");
}
BENCHMARK(BM_DrawPolygonWireFrame)->Arg(0)->Arg(1);

}  // namespace

// Rasteriser throughput on a 256 x 256 View with the per-pixel message polls
// in place: pixels per second of a large triangle in every filled mode,
// hidden pixels, outlines, and triangles per second of small triangles, both
// straight into FillPolygon and through DrawPolygon.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/raster/raster.h"
#include "render/scene/scene.h"

namespace {

using namespace qvx;

constexpr platform::HINSTANCE kInstance = 1;
constexpr int16_t kSize = 256;
constexpr float kFar = 1.0e30f;

// Counts every poll, those taken on credit too. With `grant`, each poll it
// sees grants that many more on credit, as the programs' hosts do between
// their clock reads (host/session.h: 255 unpaced).
class CountingHost : public platform::HostHooks {
 public:
  void OnPoll() override {
    polls += granted - pollCredit + 1;
    granted = grant;
    pollCredit = grant;
  }
  uint64_t Polls() const { return polls + (granted - pollCredit); }
  uint64_t polls = 0;
  uint32_t grant = 0;
  uint32_t granted = 0;
};

// A fresh System with one 256 x 256 View, its buffers locked and cleared.
struct Bench {
  Bench() {
    RegisterWindowClass(kInstance);
    device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    view = CreateView(0, 0, kSize, kSize, "bench", 1, device);
    LockView(view);
    PollMessages(view);  // the first paint
    system.host = &host;
    camera.view = view;
    camera.vpRight = kSize;
    camera.vpBottom = kSize;
    camera.surfaceColor = Vector3{0.8f, 0.6f, 0.4f};
    camera.litColor = Vector3{0.5f, 0.5f, 0.5f};
    camera.edgeColor = Vector3{1.0f, 1.0f, 1.0f};
    camera.ambientColor = Vector3{0.2f, 0.2f, 0.2f};
    camera.diffuseCoefficient = 0.8f;
    camera.specularCoefficient = 0.3f;
    camera.specularExponent = 8.0f;
    camera.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
    light.kind = kDirectionalLight;
    light.direction = Vector3{0.0f, 0.0f, 1.0f};
    light.color = Vector3{1.0f, 1.0f, 1.0f};
    camera.lights = &light;
    fill.kind = kDirectionalLight;
    fill.direction = Vector3{0.6f, 0.0f, 0.8f};
    fill.color = Vector3{0.3f, 0.3f, 0.3f};
    ClearDepths();
  }
  // qvx-render's default: a directional key light and a directional fill.
  void KeyAndFill() { light.next = &fill; }
  ~Bench() {
    system.host = nullptr;
    UnlockView(view);
    DestroyView(view);
    CloseDevice(device);
  }
  void ClearDepths() {
    for (int i = 0; i < kSize * kSize; ++i) view->depthBuffer[i] = kFar;
  }
  // Far depths back on a small box of pixels, columns and rows first..last.
  void ClearDepthBox(int first, int last) {
    for (int y = first; y <= last; ++y)
      for (int x = first; x <= last; ++x) view->depthBuffer[y * kSize + x] = kFar;
  }

  platform::System system;
  platform::ScopedSystem scope{&system};
  CountingHost host;
  Device* device = nullptr;
  View* view = nullptr;
  Camera camera;
  Light light;
  Light fill;
};

struct Triangle {
  Triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    const int xs[3] = {x0, x1, x2};
    const int ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
      v[i].screenX = static_cast<int16_t>(xs[i]);
      v[i].screenY = static_cast<int16_t>(ys[i]);
      v[i].color = Vector3{0.3f * i, 0.5f, 1.0f - 0.3f * i};
      v[i].worldNormal = Vector3{0.3f * (i - 1), 0.2f, -0.9f};
      v[i].worldPosition = Vector3{static_cast<float>(xs[i]), static_cast<float>(ys[i]), 10.0f};
      if (i < 2) v[i].next = &v[i + 1];
    }
    polygon.vertexCount = 3;
    polygon.vertices = &v[0];
  }
  void SetDepth(float depth) {
    for (Vertex& vertex : v) vertex.depth = depth;
  }
  Vertex v[3];
  Polygon polygon;
};

void ReportPixels(benchmark::State& state, uint64_t pixels) {
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
  state.counters["ns/pixel"] =
      benchmark::Counter(static_cast<double>(pixels) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Half the View, about 33000 pixels, every pixel drawn: each triangle is a
// little nearer than the last.
void BM_FillLargeTriangle(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = static_cast<RenderMode>(state.range(0));
  bench.host.grant = static_cast<uint32_t>(state.range(1));
  if (state.range(2) == 2) bench.KeyAndFill();
  Triangle triangle(0, 0, 255, 0, 0, 255);
  float depth = 1.0e6f;
  for (auto _ : state) {
    triangle.SetDepth(depth);
    FillPolygon(&triangle.polygon, &bench.camera);
    depth -= 1.0f;
    if (depth < 1.0f) {
      depth = 1.0e6f;
      bench.ClearDepths();
    }
  }
  state.SetItemsProcessed(state.iterations());
  ReportPixels(state, bench.host.Polls());
}
BENCHMARK(BM_FillLargeTriangle)
    ->ArgsProduct({benchmark::CreateDenseRange(2, 6, 1), {0, 255}, {1}})
    ->Args({6, 0, 2})
    ->Args({6, 255, 2})
    ->ArgNames({"mode", "credit", "lights"})
    ->Unit(benchmark::kMicrosecond);

// The same triangle behind what is there: every pixel fails the depth test.
void BM_FillHiddenTriangle(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = static_cast<RenderMode>(state.range(0));
  for (int i = 0; i < kSize * kSize; ++i) bench.view->depthBuffer[i] = 0.0f;
  Triangle triangle(0, 0, 255, 0, 0, 255);
  triangle.SetDepth(5.0f);
  uint64_t pixels = 0;
  for (auto _ : state) {
    FillPolygon(&triangle.polygon, &bench.camera);
    pixels += 256 * 257 / 2;
  }
  state.SetItemsProcessed(state.iterations());
  ReportPixels(state, pixels);
}
BENCHMARK(BM_FillHiddenTriangle)->Arg(3)->Arg(5)->Arg(6)->ArgName("mode")->Unit(benchmark::kMicrosecond);

// A triangle of 15 pixels: the set-up of the edge table dominates. Its
// pixels get far depths back before every fill.
void BM_FillSmallTriangle(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = static_cast<RenderMode>(state.range(0));
  bench.host.grant = static_cast<uint32_t>(state.range(1));
  if (state.range(2) == 2) bench.KeyAndFill();
  Triangle triangle(100, 100, 105, 100, 100, 105);
  triangle.SetDepth(5.0f);
  for (auto _ : state) {
    bench.ClearDepthBox(100, 105);
    FillPolygon(&triangle.polygon, &bench.camera);
  }
  state.SetItemsProcessed(state.iterations());
  ReportPixels(state, bench.host.Polls());
}
BENCHMARK(BM_FillSmallTriangle)
    ->ArgsProduct({benchmark::CreateDenseRange(3, 6, 1), {0, 255}, {1}})
    ->Args({6, 255, 2})
    ->ArgNames({"mode", "credit", "lights"});

// The same small triangle behind what is there: the set-up of the edge
// table (emptying the 1024 buckets, three Edges, the scanline loop over the
// triangle's rows) plus 21 depth tests.
void BM_SetUpSmallTriangle(benchmark::State& state) {
  Bench bench;
  bench.camera.mode = static_cast<RenderMode>(state.range(0));
  for (int i = 0; i < kSize * kSize; ++i) bench.view->depthBuffer[i] = 0.0f;
  Triangle triangle(100, 100, 105, 100, 100, 105);
  triangle.SetDepth(5.0f);
  for (auto _ : state) FillPolygon(&triangle.polygon, &bench.camera);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetUpSmallTriangle)->Arg(3)->Arg(5)->Arg(6)->ArgName("mode");

// The outline of the large triangle over fresh depths (cleared every 256).
void BM_EdgeOutlines(benchmark::State& state) {
  Bench bench;
  Triangle triangle(0, 0, 255, 0, 0, 255);
  float depth = 1.0e6f;
  for (auto _ : state) {
    triangle.SetDepth(depth);
    DrawEdgeOutlines(&triangle.polygon, &bench.camera);
    depth -= 1.0f;
    if (depth < 1.0f) {
      depth = 1.0e6f;
      bench.ClearDepths();
    }
  }
  state.SetItemsProcessed(state.iterations());
  ReportPixels(state, bench.host.Polls());
}
BENCHMARK(BM_EdgeOutlines)->Unit(benchmark::kMicrosecond);

// A small triangle through the whole pipeline: transform, projection,
// outcodes, dispatch, fill. View space is world space, the view distance 1,
// one pixel per unit about the View's top-left corner.
void BM_DrawPolygonSmallTriangle(benchmark::State& state) {
  Bench bench;
  Camera& camera = bench.camera;
  camera.mode = static_cast<RenderMode>(state.range(0));
  camera.hither = 0.0f;
  camera.yon = 1.0e7f;
  camera.viewDistance = 1.0f;
  camera.scaleX = camera.scaleY = 1.0f;
  camera.originX = -kSize / 2;
  camera.originY = -kSize / 2;
  SetIdentity(&camera.viewMatrix);
  SetIdentity(&camera.transform);
  Vector3 positions[3];
  Vector3 normals[3] = {{0, 0, -1}, {0.1f, 0, -1}, {0, 0.1f, -1}};
  Vector3 faceNormal{0, 0, -1};
  Vertex v[3];
  const float xs[3] = {100, 105, 100};
  const float ys[3] = {100, 100, 105};
  for (int i = 0; i < 3; ++i) {
    v[i].objectPosition = &positions[i];
    v[i].objectNormal = &normals[i];
    if (i < 2) v[i].next = &v[i + 1];
  }
  Polygon polygon;
  polygon.kind = kSmoothPolygon;
  polygon.vertexCount = 3;
  polygon.vertices = &v[0];
  polygon.faceNormal = &faceNormal;
  // At depth 4 (view-space z 5).
  for (int i = 0; i < 3; ++i) positions[i] = Vector3{xs[i] * 5, ys[i] * 5, 5};
  for (auto _ : state) {
    bench.ClearDepthBox(100, 105);
    DrawPolygon(&polygon, &camera);
  }
  state.SetItemsProcessed(state.iterations());
  ReportPixels(state, bench.host.Polls());
}
BENCHMARK(BM_DrawPolygonSmallTriangle)->DenseRange(3, 6)->ArgName("mode");

}  // namespace

// The per-pixel cost of Phong shading (LightPixel with one point light) and
// of making a vector unit.
#include <benchmark/benchmark.h>

#include <array>

#include "render/scene/phong_pixel.h"
#include "render/scene/power.h"
#include "render/scene/scene.h"

namespace qvx {
namespace {

// A Camera on a surface with diffuse and specular reflectance, seen along
// `viewDirection`.
Camera LitSurface(Vector3 viewDirection) {
  Camera camera;
  camera.surfaceColor = Vector3{0.9f, 0.6f, 0.3f};
  camera.ambientColor = Vector3{0.2f, 0.2f, 0.2f};
  camera.diffuseCoefficient = 0.7f;
  camera.specularCoefficient = 0.4f;
  camera.specularExponent = 12.0f;
  camera.viewDirection = viewDirection;
  return camera;
}

// A surface with diffuse and specular reflectance, lit by one point light,
// seen along -z: what a Phong span asks for every pixel.
void BM_LightPixelPointLight(benchmark::State& state) {
  Camera camera = LitSurface(Vector3{0.0f, 0.0f, -1.0f});
  Light light;
  light.kind = kPointLight;
  light.position = Vector3{2.0f, 3.0f, 10.0f};
  light.color = Vector3{1.0f, 1.0f, 1.0f};
  AddLight(&light, &camera);
  Vector3 normal{0.1f, 0.2f, 0.97467943f};
  Vector3 position{-1.0f, -1.0f, 0.0f};
  for (auto _ : state) {
    // Step along a span, as the scan conversion does.
    position.x += 0.001f;
    if (position.x > 1.0f) position.x = -1.0f;
    LightPixel(&position, &normal, &camera);
    benchmark::DoNotOptimize(camera.litColor);
  }
}
BENCHMARK(BM_LightPixelPointLight);

void BM_NormalizeVector(benchmark::State& state) {
  Vector3 source{3.0f, 4.0f, 12.0f};
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    Vector3 v = source;
    NormalizeVector(&v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_NormalizeVector);

// The Phong span's pixel: the running normal made unit and lit, by one point
// light (arg 0) or one directional light (arg 1), the normal and the point
// stepped along a span; the viewer sees the highlight (the specular base is
// not 0).
void BM_PhongPixel(benchmark::State& state) {
  Camera camera = LitSurface(Vector3{0.0f, 0.0f, 1.0f});
  Light light;
  light.kind = state.range(0) == 0 ? kPointLight : kDirectionalLight;
  light.position = Vector3{2.0f, 3.0f, -10.0f};
  light.direction = Vector3{-0.2f, -0.3f, 0.93273791f};
  light.color = Vector3{1.0f, 1.0f, 1.0f};
  AddLight(&light, &camera);
  Vector3 normal{0.1f, 0.2f, -0.97f};
  Vector3 position{-1.0f, -1.0f, 0.0f};
  for (auto _ : state) {
    position.x += 0.001f;
    normal.x += 0.0002f;
    if (position.x > 1.0f) {
      position.x = -1.0f;
      normal.x = 0.1f;
    }
    scene::LightPhongPixel(position, normal, &camera);
    benchmark::DoNotOptimize(camera.litColor);
  }
}
BENCHMARK(BM_PhongPixel)->Arg(0)->Arg(1)->ArgName("directional");

// The specular power with the demo's exponent, bases as lighting makes them.
void BM_SpecularPower(benchmark::State& state) {
  std::array<double, 256> bases;
  for (size_t i = 0; i < bases.size(); ++i) bases[i] = 0.5 + 0.49 * static_cast<double>(i) / bases.size();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene::Power(bases[i], 12.0));
    i = (i + 1) & 255;
  }
}
BENCHMARK(BM_SpecularPower);

}  // namespace
}  // namespace qvx

// The per-pixel cost of Phong shading (LightPixel with one point light) and
// of making a vector unit.
#include <benchmark/benchmark.h>

#include "render/scene/scene.h"

namespace qvx {
namespace {

// A surface with diffuse and specular reflectance, lit by one point light,
// seen along -z: what a Phong span asks for every pixel.
void BM_LightPixelPointLight(benchmark::State& state) {
  Camera camera;
  camera.surfaceColor = Vector3{0.9f, 0.6f, 0.3f};
  camera.ambientColor = Vector3{0.2f, 0.2f, 0.2f};
  camera.diffuseCoefficient = 0.7f;
  camera.specularCoefficient = 0.4f;
  camera.specularExponent = 12.0f;
  camera.viewDirection = Vector3{0.0f, 0.0f, -1.0f};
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

}  // namespace
}  // namespace qvx

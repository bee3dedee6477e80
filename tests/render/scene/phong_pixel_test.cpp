// The Phong pixel's inline lighting against UnitNormal and LightPixel, bit
// for bit, over random points, normals, Cameras and light lists: the lit
// colour and every Light's direction after each pixel.
#include "render/scene/phong_pixel.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace qvx::scene {
namespace {

bool SameBits(const Vector3& a, const Vector3& b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

std::string Show(const Vector3& v) {
  std::ostringstream out;
  out.precision(9);
  out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
  return out.str();
}

// A Camera and up to three Lights, linked as a Camera's list.
struct Scene {
  Camera camera;
  std::array<Light, 3> lights;
  int count = 0;

  void Link() {
    camera.lights = count > 0 ? &lights[0] : nullptr;
    for (int i = 0; i < count; ++i) lights[i].next = i + 1 < count ? &lights[i + 1] : nullptr;
  }
};

class Draw {
 public:
  explicit Draw(uint32_t seed) : random_(seed) {}

  // Mostly ordinary values of -range..range; now and then one of the values
  // at which lighting's rules change.
  float Value(float range) {
    switch (random_() % 64) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      case 2: return std::numeric_limits<float>::quiet_NaN();
      case 3: return std::numeric_limits<float>::infinity();
      case 4: return 3.0e38f;
      case 5: return 1.0e-30f;
      default: return Uniform(-range, range);
    }
  }
  float Uniform(float low, float high) {
    return low + (high - low) * static_cast<float>((random_() >> 8) * (1.0 / 16777216.0));
  }
  Vector3 Vector(float range) { return Vector3{Value(range), Value(range), Value(range)}; }
  // A unit vector, as the Camera's view direction and a Light's are.
  Vector3 Unit() {
    Vector3 v{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    NormalizeVector(&v);
    return v;
  }
  uint32_t Below(uint32_t n) { return random_() % n; }

 private:
  std::mt19937 random_;
};

Scene RandomScene(Draw& draw) {
  Scene scene;
  Camera& c = scene.camera;
  c.surfaceColor = Vector3{draw.Uniform(0, 1), draw.Uniform(0, 1), draw.Uniform(0, 1)};
  c.ambientColor = Vector3{draw.Uniform(0, 0.5f), draw.Uniform(0, 0.5f), draw.Uniform(0, 0.5f)};
  if (draw.Below(16) == 0) c.surfaceColor = draw.Vector(2.0f);
  c.diffuseCoefficient = draw.Uniform(0, 1);
  c.specularCoefficient = draw.Below(8) == 0 ? 0.0f : draw.Uniform(0, 1);
  // Whole exponents (the power's short path), and now and then another.
  c.specularExponent = draw.Below(8) == 0 ? draw.Uniform(0, 70) : static_cast<float>(1 + draw.Below(64));
  c.viewDirection = draw.Unit();
  c.litColor = draw.Vector(1.0f);  // what an earlier pixel left
  // One point light or one directional light most of the time (the inline
  // cases), else an empty list, a spot light, a kind that lights nothing,
  // or two or three Lights.
  const uint32_t shape = draw.Below(10);
  scene.count = shape < 4 ? 1 : shape < 7 ? 1 : shape == 7 ? 0 : static_cast<int>(1 + draw.Below(3));
  for (int i = 0; i < scene.count; ++i) {
    Light& light = scene.lights[i];
    const uint32_t kind = draw.Below(16);
    light.kind = shape < 4   ? kPointLight
                 : shape < 7 ? kDirectionalLight
                 : kind < 6  ? kPointLight
                 : kind < 12 ? kDirectionalLight
                 : kind < 15 ? kSpotLight
                             : LightKind{7};
    light.position = draw.Vector(100.0f);
    light.direction = draw.Below(16) == 0 ? draw.Vector(1.0f) : draw.Unit();
    light.color = Vector3{draw.Uniform(0, 1.5f), draw.Uniform(0, 1.5f), draw.Uniform(0, 1.5f)};
    if (draw.Below(32) == 0) light.color = draw.Vector(2.0f);
    light.spotCutoff = draw.Uniform(-0.2f, 1.0f);
    light.spotExponent = static_cast<float>(draw.Below(20));
  }
  scene.Link();
  return scene;
}

TEST(PhongPixelTest, AgreesWithLightPixelBitForBit) {
  constexpr int kScenes = 4000;
  constexpr int kPixelsPerScene = 100;
  int inline_pixels = 0;
  for (uint32_t seed = 1; seed <= kScenes; ++seed) {
    Draw draw(seed);
    Scene fast = RandomScene(draw);
    Scene plain = fast;
    plain.Link();
    if (fast.count == 1 && (fast.lights[0].kind == kPointLight || fast.lights[0].kind == kDirectionalLight))
      inline_pixels += kPixelsPerScene;
    for (int i = 0; i < kPixelsPerScene; ++i) {
      // Points about the lights, now and then on one of them (a zero ray);
      // normals of any length, now and then zero.
      Vector3 position = draw.Vector(100.0f);
      if (fast.count > 0 && draw.Below(16) == 0) position = fast.lights[0].position;
      Vector3 normal = draw.Below(16) == 0 ? Vector3{} : draw.Vector(3.0f);
      LightPhongPixel(position, normal, &fast.camera);
      const Vector3 unit = UnitNormal(normal);
      LightPixel(&position, &unit, &plain.camera);
      ASSERT_TRUE(SameBits(fast.camera.litColor, plain.camera.litColor))
          << "seed " << seed << " pixel " << i << ": " << Show(fast.camera.litColor) << " against "
          << Show(plain.camera.litColor) << ", point " << Show(position) << ", normal " << Show(normal);
      for (int l = 0; l < fast.count; ++l)
        ASSERT_TRUE(SameBits(fast.lights[l].direction, plain.lights[l].direction))
            << "seed " << seed << " pixel " << i << " light " << l << ": " << Show(fast.lights[l].direction)
            << " against " << Show(plain.lights[l].direction);
    }
  }
  // Most pixels took the inline cases, so the comparison covers them.
  EXPECT_GT(inline_pixels, kScenes * kPixelsPerScene / 2);
}

}  // namespace
}  // namespace qvx::scene

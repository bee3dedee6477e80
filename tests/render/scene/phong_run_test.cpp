// A run of Phong pixels lit at once, in vectors and one by one, against the
// plain path it stands for: UnitNormal and LightPixel per pixel, then the
// grey level and colour word the pixel writers form from litColor. Every
// output must agree bit for bit, over random scenes lit by one point or
// directional light or by two directional lights, with the values at which lighting's rules change mixed
// in (zero, negative zero, NaN, infinities, huge and tiny components, a point
// on the light, surfaces outside 0..1, exponents beyond the power's short
// path), and for every run length.
#include "render/scene/phong_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "render/raster/pixel.h"
#include "render/scene/phong_pixel.h"
#include "render/scene/scene.h"

namespace qvx::scene {
namespace {

class Draw {
 public:
  explicit Draw(uint32_t seed) : random_(seed) {}
  float Value(float range) {
    switch (random_() % 48) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      case 2: return std::numeric_limits<float>::quiet_NaN();
      case 3: return -std::numeric_limits<float>::infinity();
      case 4: return 3.0e38f;
      case 5: return 1.0e-40f;  // subnormal
      default: return Uniform(-range, range);
    }
  }
  float Uniform(float low, float high) {
    return low + (high - low) * static_cast<float>((random_() >> 8) * (1.0 / 16777216.0));
  }
  Vector3 Vector(float range) { return Vector3{Value(range), Value(range), Value(range)}; }
  Vector3 Unit() {
    Vector3 v{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    NormalizeVector(&v);
    return v;
  }
  uint32_t Below(uint32_t n) { return random_() % n; }

 private:
  std::mt19937 random_;
};

bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

TEST(PhongRunTest, RunsLightEveryPixelAsLightPixelDoes) {
  constexpr int kScenes = 3000;
  // The machine's own vectors where it has them: say which path ran.
  RecordProperty("vectors", RunsLitInVectors() ? "yes" : "no");
  int compared = 0;
  for (uint32_t seed = 1; seed <= kScenes; ++seed) {
    Draw draw(seed);
    Camera camera;
    Light light;
    Light fill;
    const bool two = seed % 3 == 0;  // a key and a fill light, both directional
    light.kind = seed % 2 == 0 && !two ? kPointLight : kDirectionalLight;
    light.position = draw.Vector(100.0f);
    light.direction = draw.Below(16) == 0 ? draw.Vector(1.0f) : draw.Unit();
    light.color = Vector3{draw.Uniform(0, 1.5f), draw.Uniform(0, 1.5f), draw.Uniform(0, 1.5f)};
    if (draw.Below(16) == 0) light.color = draw.Vector(2.0f);
    if (two) {
      fill.kind = kDirectionalLight;
      fill.direction = draw.Below(16) == 0 ? draw.Vector(1.0f) : draw.Unit();
      fill.color = Vector3{draw.Uniform(0, 0.8f), draw.Uniform(0, 0.8f), draw.Uniform(0, 0.8f)};
      if (draw.Below(16) == 0) fill.color = draw.Vector(2.0f);
      light.next = &fill;
    }
    camera.lights = &light;
    camera.surfaceColor = Vector3{draw.Uniform(0, 1), draw.Uniform(0, 1), draw.Uniform(0, 1)};
    if (draw.Below(8) == 0) camera.surfaceColor = draw.Vector(3.0e9f);  // words past the 32-bit range too
    camera.ambientColor = Vector3{draw.Uniform(0, 0.5f), draw.Uniform(0, 0.5f), draw.Uniform(0, 0.5f)};
    camera.diffuseCoefficient = draw.Uniform(0, 1);
    camera.specularCoefficient = draw.Below(8) == 0 ? 0.0f : draw.Uniform(0, 1);
    camera.specularExponent = draw.Below(6) == 0 ? draw.Uniform(-2, 70) : static_cast<float>(1 + draw.Below(66));
    camera.viewDirection = draw.Below(32) == 0 ? draw.Vector(1.0f) : draw.Unit();
    RunScene taken;
    ASSERT_TRUE(TakeRunScene(&camera, &taken));
    ASSERT_TRUE(SceneStands(&camera, taken));

    const int count = 1 + static_cast<int>(seed % kRunPixels);
    RunPixels pixels;
    for (int i = 0; i < kRunPixels; ++i) {
      Vector3 p = draw.Vector(100.0f);
      if (draw.Below(12) == 0) p = light.position;  // a zero ray
      const Vector3 n = draw.Below(12) == 0 ? Vector3{} : draw.Vector(3.0f);
      pixels.px[i] = p.x;
      pixels.py[i] = p.y;
      pixels.pz[i] = p.z;
      pixels.nx[i] = n.x;
      pixels.ny[i] = n.y;
      pixels.nz[i] = n.z;
    }
    RunLight vectors;
    RunLight plain;
    LightRun(taken, pixels, count, &vectors);
    LightRunPlain(taken, pixels, count, &plain);
    for (int i = 0; i < count; ++i) {
      const Vector3 position{pixels.px[i], pixels.py[i], pixels.pz[i]};
      const Vector3 unit = UnitNormal(Vector3{pixels.nx[i], pixels.ny[i], pixels.nz[i]});
      LightPixel(&position, &unit, &camera);
      const Vector3& lit = camera.litColor;
      const uint16_t grey = raster::PreviewLevelOf(&lit);
      const uint32_t word = raster::ColorWordOf(&lit);
      for (const RunLight* run : {&vectors, &plain}) {
        const char* way = run == &vectors ? "run" : "plain run";
        ASSERT_TRUE(Same(run->r[i], lit.x) && Same(run->g[i], lit.y) && Same(run->b[i], lit.z))
            << way << ", seed " << seed << " pixel " << i << ": " << run->r[i] << "," << run->g[i] << "," << run->b[i]
            << " against " << lit.x << "," << lit.y << "," << lit.z;
        if (light.kind == kPointLight) {
          ASSERT_TRUE(Same(run->dx[i], light.direction.x) && Same(run->dy[i], light.direction.y) &&
                      Same(run->dz[i], light.direction.z))
              << way << ", seed " << seed << " pixel " << i;
        }
        ASSERT_EQ(run->grey[i], grey) << way << ", seed " << seed << " pixel " << i;
        ASSERT_EQ(run->word[i], word) << way << ", seed " << seed << " pixel " << i;
      }
      ++compared;
    }
    // LightPixel left the Light's ray as scratch: the scene it was taken
    // from stands, and a change to what lighting reads does not.
    EXPECT_TRUE(SceneStands(&camera, taken));
    camera.specularExponent = std::nextafter(camera.specularExponent, 100.0f);
    EXPECT_FALSE(SceneStands(&camera, taken));
  }
  EXPECT_GT(compared, kScenes * 7);
}

// A scene of two directional lights stands only while both are as taken,
// and alone.
TEST(PhongRunTest, TwoLightSceneStandsOnlyWhileBothLightsAreAsTaken) {
  Camera camera;
  Light key;
  key.kind = kDirectionalLight;
  key.direction = Vector3{0.0f, 0.6f, 0.8f};
  key.color = Vector3{1.0f, 1.0f, 1.0f};
  Light fill = key;
  fill.direction = Vector3{0.6f, 0.0f, 0.8f};
  fill.color = Vector3{0.3f, 0.3f, 0.3f};
  key.next = &fill;
  camera.lights = &key;
  RunScene taken;
  ASSERT_TRUE(TakeRunScene(&camera, &taken));
  EXPECT_TRUE(SceneStands(&camera, taken));
  // Not a run's scene: a point light or a spot among two, or three lights.
  for (LightKind kind : {kPointLight, kSpotLight}) {
    Light other = fill;
    other.kind = kind;
    Camera changed = camera;
    Light first = key;
    first.next = &other;
    changed.lights = &first;
    RunScene scene;
    EXPECT_FALSE(TakeRunScene(&changed, &scene)) << kind;
  }
  struct Change {
    const char* name;
    void (*apply)(Light* key, Light* fill, Light* third);
  };
  const Change changes[] = {
      {"the fill's direction", [](Light*, Light* f, Light*) { f->direction.y = 0.1f; }},
      {"the fill's colour", [](Light*, Light* f, Light*) { f->color.z = 0.5f; }},
      {"the fill's kind", [](Light*, Light* f, Light*) { f->kind = kPointLight; }},
      {"a third light", [](Light*, Light* f, Light* t) { f->next = t; }},
      {"the fill taken away", [](Light* k, Light*, Light*) { k->next = nullptr; }},
      {"the key's direction", [](Light* k, Light*, Light*) { k->direction.x = 0.1f; }},
  };
  for (const Change& change : changes) {
    Camera changed = camera;
    Light changedKey = key;
    Light changedFill = fill;
    Light third = fill;
    changedKey.next = &changedFill;
    changed.lights = &changedKey;
    RunScene before;
    ASSERT_TRUE(TakeRunScene(&changed, &before));
    change.apply(&changedKey, &changedFill, &third);
    EXPECT_FALSE(SceneStands(&changed, before)) << change.name;
  }
}

// What a run is lit for: one point or directional light alone in the list,
// and every field lighting reads.
TEST(PhongRunTest, SceneStandsOnlyWhileNothingLightingReadsHasChanged) {
  Camera camera;
  Light light;
  light.kind = kDirectionalLight;
  light.direction = Vector3{0.0f, 0.6f, 0.8f};
  light.color = Vector3{1.0f, 1.0f, 1.0f};
  camera.lights = &light;
  camera.surfaceColor = Vector3{0.5f, 0.5f, 0.5f};
  RunScene taken;
  ASSERT_TRUE(TakeRunScene(&camera, &taken));
  Light other = light;
  Light second;
  struct Change {
    const char* name;
    void (*apply)(Camera*, Light*, Light*, Light*);
  };
  const Change changes[] = {
      {"the light's direction", [](Camera*, Light* l, Light*, Light*) { l->direction.x = 0.1f; }},
      {"the light's colour", [](Camera*, Light* l, Light*, Light*) { l->color.y = 0.5f; }},
      {"the light's kind", [](Camera*, Light* l, Light*, Light*) { l->kind = kPointLight; }},
      {"a second light", [](Camera*, Light* l, Light*, Light* s) { l->next = s; }},
      {"another light", [](Camera* c, Light*, Light* o, Light*) { c->lights = o; }},
      {"the surface", [](Camera* c, Light*, Light*, Light*) { c->surfaceColor.z = 0.25f; }},
      {"the ambient light", [](Camera* c, Light*, Light*, Light*) { c->ambientColor.x = 0.25f; }},
      {"the view direction", [](Camera* c, Light*, Light*, Light*) { c->viewDirection.z = -1.0f; }},
      {"the diffuse coefficient", [](Camera* c, Light*, Light*, Light*) { c->diffuseCoefficient = 0.3f; }},
      {"the specular coefficient", [](Camera* c, Light*, Light*, Light*) { c->specularCoefficient = 0.3f; }},
      {"the exponent", [](Camera* c, Light*, Light*, Light*) { c->specularExponent = 3.0f; }},
      {"a zero's sign", [](Camera* c, Light*, Light*, Light*) { c->ambientColor.y = -0.0f; }},
  };
  for (const Change& change : changes) {
    Camera changed = camera;
    Light changedLight = light;
    changed.lights = &changedLight;
    RunScene before;
    ASSERT_TRUE(TakeRunScene(&changed, &before));
    change.apply(&changed, &changedLight, &other, &second);
    EXPECT_FALSE(SceneStands(&changed, before)) << change.name;
  }
  // A directional light's position, and a point light's direction (its
  // scratch), are not read.
  light.position.x = 5.0f;
  camera.litColor = Vector3{0.1f, 0.2f, 0.3f};
  EXPECT_TRUE(SceneStands(&camera, taken));
}

}  // namespace
}  // namespace qvx::scene

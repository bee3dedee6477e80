// Phong spans lit by one point light or one directional light take the
// inline lighting; the same list with a second Light of a kind that lights
// nothing goes through LightPixel and must light every pixel the same. Both
// draw the same random triangles, with a host hook that moves the light (or
// recolours the surface) at one poll in the middle of the drawing; every
// pixel's depth and colour word must agree, and at every poll the lit colour
// and the light's direction.
#include <cstring>
#include <random>
#include <vector>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

struct Seen {
  Vector3 lit;
  Vector3 direction;
};

// Records the lit colour and the light's direction at every poll, and makes
// one change at poll `changeAt`.
class WatchingHost : public platform::HostHooks {
 public:
  void OnPoll() override {
    ++polls;
    seen.push_back(Seen{camera->litColor, light->direction});
    if (polls != changeAt) return;
    if (change == 0) light->position.x += 1.5f;
    if (change == 1) light->direction = Vector3{0.6f, 0.0f, 0.8f};
    if (change == 2) camera->surfaceColor = Vector3{0.9f, 0.1f, 0.5f};
  }
  Camera* camera = nullptr;
  Light* light = nullptr;
  uint64_t polls = 0;
  uint64_t changeAt = 0;
  int change = 0;
  std::vector<Seen> seen;
};

class PhongOneLightTest : public RasterFixture {};

bool Same(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(PhongOneLightTest, InlineLightingMatchesLightPixelPixelForPixelAndPollForPoll) {
  camera.mode = kPhongMode;
  camera.ambientColor = Vector3{0.15f, 0.15f, 0.15f};
  camera.diffuseCoefficient = 0.6f;
  camera.specularCoefficient = 0.5f;
  camera.specularExponent = 12.0f;
  camera.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
  WatchingHost watch;
  watch.camera = &camera;
  system.host = &watch;
  std::mt19937 random(20261225);
  auto uniform = [&random](float low, float high) {
    return low + (high - low) * static_cast<float>((random() >> 8) * (1.0 / 16777216.0));
  };
  uint64_t compared = 0;
  for (int round = 0; round < 300; ++round) {
    Light light;
    light.kind = round % 2 == 0 ? kPointLight : kDirectionalLight;
    light.position = Vector3{uniform(-8, 8), uniform(-8, 8), uniform(-12, -4)};
    light.direction = Vector3{0.3f, -0.5f, 0.8124038f};
    light.color = Vector3{uniform(0.5f, 1), uniform(0.5f, 1), uniform(0.5f, 1)};
    Light dark;  // a kind that lights nothing
    dark.kind = LightKind{7};
    camera.surfaceColor = Vector3{uniform(0, 1), uniform(0, 1), uniform(0, 1)};
    std::vector<Vertex> corners;
    for (int i = 0; i < 3; ++i) {
      Vertex v = At(static_cast<int>(random() % 40) - 4, static_cast<int>(random() % 36), uniform(2, 9));
      v.worldNormal = Vector3{uniform(-1, 1), uniform(-1, 1), uniform(-1, 0.2f)};
      v.worldPosition = Vector3{uniform(-10, 10), uniform(-10, 10), uniform(-10, 10)};
      corners.push_back(v);
    }
    const Light lightAsMade = light;
    const Vector3 surfaceAsMade = camera.surfaceColor;
    watch.changeAt = 1 + random() % 40;
    watch.change = static_cast<int>(random() % 4);  // 3: no change
    std::vector<float> depths[2];
    std::vector<uint32_t> colors[2];
    std::vector<Seen> seen[2];
    for (int way = 0; way < 2; ++way) {
      light = lightAsMade;
      light.next = way == 0 ? nullptr : &dark;
      camera.surfaceColor = surfaceAsMade;
      camera.lights = &light;
      watch.light = &light;
      watch.polls = 0;
      watch.seen.clear();
      for (int i = 0; i < 32 * 32; ++i) {
        view->depthBuffer[i] = (i * 7) % 5 == 0 ? 5.0f : kFar;
        view->colorBuffer[i] = 0;
      }
      Shape shape(corners);
      FillPolygon(shape.get(), &camera);
      depths[way].assign(view->depthBuffer, view->depthBuffer + 32 * 32);
      colors[way].assign(view->colorBuffer, view->colorBuffer + 32 * 32);
      seen[way] = watch.seen;
    }
    camera.lights = nullptr;
    ASSERT_EQ(std::memcmp(depths[0].data(), depths[1].data(), depths[0].size() * sizeof(float)), 0)
        << "round " << round;
    ASSERT_EQ(colors[0], colors[1]) << "round " << round;
    ASSERT_EQ(seen[0].size(), seen[1].size()) << "round " << round;
    for (size_t k = 0; k < seen[0].size(); ++k) {
      ASSERT_TRUE(Same(seen[0][k].lit, seen[1][k].lit)) << "round " << round << " poll " << k;
      ASSERT_TRUE(Same(seen[0][k].direction, seen[1][k].direction)) << "round " << round << " poll " << k;
    }
    compared += seen[0].size();
  }
  // Enough lit pixels for the comparison to mean something.
  EXPECT_GT(compared, 300u * 20u);
}

}  // namespace
}  // namespace qvx::raster_test

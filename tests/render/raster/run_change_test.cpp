// The spans form a run of pixels at once (depths, colours, Phong's lighting)
// and then draw them one by one. A poll in the middle of a run can run code
// that changes what the run was formed from: this test makes each such
// change at a poll inside a run, in every filled mode, and holds the result
// to the plain path. In Phong mode the plain path is the pixel-by-pixel
// lighting (the same light list with a light that lights nothing after it
// takes LightPixel at every pixel): every pixel's depth, colour word, bitmap
// and window index must agree, and at every poll the lit colour and the
// light's ray. In the other modes a fill forms its colours once, so a change
// to the Camera or its light leaves the fill as it was without it, and a
// pixel covered or uncovered in the depth buffer ahead of the run is drawn
// as it would be had it been so from the start. Each is drawn twice: with
// the host looking at every poll, and with the host's credit covering all
// but every fourth, so that runs drawn on credit meet runs that poll.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

constexpr int kSize = 32;
constexpr float kNear = -1.0f;  // nearer than the triangle everywhere

struct Seen {
  Vector3 lit;
  Vector3 direction;
};

// What a drawing leaves, and what each poll saw.
struct Result {
  std::vector<float> depths;
  std::vector<uint32_t> colors;
  std::vector<int> bitmap;
  std::vector<int> window;
  std::vector<Seen> polls;
};

// The scene a change works on: the Camera, its light (and with two lights
// a directional fill after it), a light that lights nothing, a second light
// and another one to swap in.
struct Lights {
  Light light;
  Light fill;
  Light dark;
  Light second;
  Light other;
};

using Change = std::function<void(Camera*, Lights*, View*, int x, int y)>;

// At poll `at` that it sees, finds the pixel the poll follows (the last one
// whose depth moved since the poll before) and makes the change there; then
// grants `grant` polls of credit.
class ChangingHost : public platform::HostHooks {
 public:
  void OnPoll() override {
    ++polls;
    Light* first = camera->lights;
    seen.push_back(Seen{camera->litColor, first != nullptr ? first->direction : Vector3{}});
    const float* depths = view->depthBuffer;
    int drawn = -1;
    for (int i = 0; i < kSize * kSize; ++i)
      if (std::memcmp(&depths[i], &before[i], sizeof(float)) != 0) drawn = i;
    before.assign(depths, depths + kSize * kSize);
    if (polls == at && drawn >= 0) {
      change(camera, lights, view, drawn % kSize, drawn / kSize);
      before.assign(depths, depths + kSize * kSize);
    }
    pollCredit = grant;
  }
  Camera* camera = nullptr;
  Lights* lights = nullptr;
  View* view = nullptr;
  Change change;
  uint64_t at = 0;
  uint64_t polls = 0;
  uint32_t grant = 0;
  std::vector<float> before;
  std::vector<Seen> seen;
};

class RunChangeTest : public RasterFixture {
 protected:
  bool twoLights = false;
  // Draws the triangle in `mode` with the depth buffer as `depths` gives
  // it, the change made at poll `at` (0: none); with `plain`, a light that
  // lights nothing follows the Camera's lights. With twoLights, the light is
  // directional and a directional fill follows it.
  Result Draw(RenderMode mode, LightKind kind, bool plain, const std::vector<float>& depths, const Change& change,
              uint64_t at, uint32_t credit) {
    Lights lights;
    lights.light.kind = kind;
    lights.light.position = Vector3{3.0f, -4.0f, -9.0f};
    lights.light.direction = Vector3{0.36f, -0.48f, 0.8f};
    lights.light.color = Vector3{0.9f, 0.8f, 0.7f};
    lights.dark.kind = LightKind{7};
    lights.second = lights.light;
    lights.second.kind = kDirectionalLight;
    lights.second.direction = Vector3{0.0f, 0.6f, 0.8f};
    lights.other = lights.light;
    lights.other.position = Vector3{-6.0f, 2.0f, -7.0f};
    lights.other.color = Vector3{0.3f, 1.0f, 0.6f};
    lights.fill.kind = kDirectionalLight;
    lights.fill.direction = Vector3{-0.48f, 0.0f, 0.877f};
    lights.fill.color = Vector3{0.25f, 0.3f, 0.35f};
    Light* last = &lights.light;
    if (twoLights) {
      lights.light.kind = kDirectionalLight;
      lights.light.next = &lights.fill;
      last = &lights.fill;
    }
    if (plain) {
      last->next = &lights.dark;
      lights.other.next = &lights.dark;
    }
    camera.lights = &lights.light;
    camera.mode = mode;
    camera.surfaceColor = Vector3{0.7f, 0.5f, 0.3f};
    camera.ambientColor = Vector3{0.15f, 0.1f, 0.05f};
    camera.litColor = Vector3{0.4f, 0.6f, 0.8f};
    camera.backgroundColor = Vector3{0.1f, 0.2f, 0.3f};
    camera.diffuseCoefficient = 0.7f;
    camera.specularCoefficient = 0.5f;
    camera.specularExponent = 9.0f;
    camera.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
    std::copy(depths.begin(), depths.end(), view->depthBuffer);
    for (int i = 0; i < kSize * kSize; ++i) view->colorBuffer[i] = 0;

    ChangingHost watch;
    watch.camera = &camera;
    watch.lights = &lights;
    watch.view = view;
    watch.change = change;
    watch.at = at;
    watch.grant = credit;
    watch.before = depths;
    system.host = &watch;
    auto corner = [](int x, int y, float depth, Vector3 color, Vector3 normal) {
      Vertex v = Colored(x, y, color, depth);
      v.worldNormal = normal;
      v.worldPosition = Vector3{static_cast<float>(x) * 0.3f, static_cast<float>(y) * 0.3f, depth};
      return v;
    };
    Shape shape{corner(-3, 1, 4.0f, Vector3{0.9f, 0.1f, 0.2f}, Vector3{-0.5f, 0.2f, -0.9f}),
                corner(34, 4, 6.0f, Vector3{0.1f, 0.8f, 0.3f}, Vector3{0.6f, -0.1f, -0.7f}),
                corner(9, 31, 5.0f, Vector3{0.2f, 0.3f, 1.0f}, Vector3{0.1f, 0.7f, -0.6f})};
    FillPolygon(shape.get(), &camera);
    system.host = &host;
    camera.lights = nullptr;

    Result result;
    result.depths.assign(view->depthBuffer, view->depthBuffer + kSize * kSize);
    result.colors.assign(view->colorBuffer, view->colorBuffer + kSize * kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        result.bitmap.push_back(BitmapIndex(x, y));
        result.window.push_back(WindowIndex(x, y));
      }
    result.polls = watch.seen;
    // The window back as it was, its paint taken, for the next drawing.
    if (platform::IsIconic(view->window)) platform::ShowWindow(view->window, platform::SW_RESTORE);
    platform::MSG message;
    while (platform::PeekMessage(&message, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&message);
    return result;
  }
};

// Where the buffers differ, or "".
std::string Difference(const Result& a, const Result& b, bool polls) {
  for (int i = 0; i < kSize * kSize; ++i) {
    if (std::memcmp(&a.depths[i], &b.depths[i], sizeof(float)) != 0 || a.colors[i] != b.colors[i] ||
        a.bitmap[i] != b.bitmap[i] || a.window[i] != b.window[i])
      return "pixel " + std::to_string(i % kSize) + "," + std::to_string(i / kSize) + " depth " +
             std::to_string(a.depths[i]) + " vs " + std::to_string(b.depths[i]) + " color " +
             std::to_string(a.colors[i]) + " vs " + std::to_string(b.colors[i]) + " bitmap " +
             std::to_string(a.bitmap[i]) + " vs " + std::to_string(b.bitmap[i]) + " window " +
             std::to_string(a.window[i]) + " vs " + std::to_string(b.window[i]);
  }
  if (!polls) return "";
  if (a.polls.size() != b.polls.size())
    return std::to_string(a.polls.size()) + " polls against " + std::to_string(b.polls.size());
  for (size_t k = 0; k < a.polls.size(); ++k)
    if (std::memcmp(&a.polls[k], &b.polls[k], sizeof(Seen)) != 0) return "poll " + std::to_string(k);
  return "";
}

// The depths the triangle meets: far, with every seventh pixel covered.
std::vector<float> Occluded() {
  std::vector<float> depths(kSize * kSize, kFar);
  for (int i = 0; i < kSize * kSize; i += 7) depths[i] = kNear;
  return depths;
}

// The first covered pixel right of x on row y, within seven columns (every
// seventh pixel is covered); -1 if none.
int CoveredAhead(const View* view, int x, int y) {
  for (int ahead = x + 1; ahead <= x + 7 && ahead < kSize; ++ahead)
    if (view->depthBuffer[y * kSize + ahead] == kNear) return y * kSize + ahead;
  return -1;
}

struct NamedChange {
  const char* name;
  Change change;
  bool moved;  // the change moves the depth buffer: the other modes' expectation changes with it
};

const std::vector<NamedChange>& Changes() {
  static const std::vector<NamedChange> changes = {
      {"the light moved", [](Camera*, Lights* l, View*, int, int) { l->light.position.x += 2.5f; }, false},
      {"the light turned",
       [](Camera*, Lights* l, View*, int, int) {
         l->light.direction = {0.6f, 0.0f, 0.8f};
       },
       false},
      {"the fill turned",
       [](Camera*, Lights* l, View*, int, int) {
         l->fill.direction = {0.0f, -0.6f, 0.8f};
       },
       false},
      {"the fill recoloured",
       [](Camera*, Lights* l, View*, int, int) {
         l->fill.color = {0.9f, 0.1f, 0.1f};
       },
       false},
      {"the light recoloured",
       [](Camera*, Lights* l, View*, int, int) {
         l->light.color = {0.2f, 0.4f, 1.0f};
       },
       false},
      {"the light a spot", [](Camera*, Lights* l, View*, int, int) { l->light.kind = kSpotLight; }, false},
      {"a second light",
       [](Camera* c, Lights* l, View*, int, int) {
         Light* last = c->lights;
         while (last->next != nullptr) last = last->next;
         last->next = &l->second;
       },
       false},
      {"another light", [](Camera* c, Lights* l, View*, int, int) { c->lights = &l->other; }, false},
      {"the surface",
       [](Camera* c, Lights*, View*, int, int) {
         c->surfaceColor = {0.2f, 0.9f, 0.4f};
       },
       false},
      {"the ambient light",
       [](Camera* c, Lights*, View*, int, int) {
         c->ambientColor = {0.5f, 0.0f, 0.2f};
       },
       false},
      {"the reflectance",
       [](Camera* c, Lights*, View*, int, int) {
         c->diffuseCoefficient = 0.3f;
         c->specularCoefficient = 0.9f;
         c->specularExponent = 2.0f;
       },
       false},
      {"the view direction",
       [](Camera* c, Lights*, View*, int, int) {
         c->viewDirection = {0.0f, 0.6f, 0.8f};
       },
       false},
      {"the lit and background colours",
       [](Camera* c, Lights*, View*, int, int) {
         c->litColor = {1.0f, 0.0f, 0.0f};
         c->backgroundColor = {0.0f, 1.0f, 0.0f};
       },
       false},
      {"the window minimised",
       [](Camera*, Lights*, View* v, int, int) { platform::ShowWindow(v->window, platform::SW_MINIMIZE); }, false},
      {"a pixel ahead covered",
       [](Camera*, Lights*, View* v, int x, int y) {
         if (x + 2 < kSize) v->depthBuffer[y * kSize + x + 2] = kNear;
       },
       true},
      {"a pixel ahead uncovered",
       [](Camera*, Lights*, View* v, int x, int y) {
         const int covered = CoveredAhead(v, x, y);
         if (covered >= 0) v->depthBuffer[covered] = kFar;
       },
       true},
  };
  return changes;
}

TEST_F(RunChangeTest, PhongRunsSeeEveryChangeAtAPollAsThePixelByPixelPathDoes) {
  const std::vector<float> depths = Occluded();
  const Change none = [](Camera*, Lights*, View*, int, int) {};
  int compared = 0;
  for (uint32_t credit : {0u, 3u})
    for (int lit = 0; lit < 3; ++lit) {
      // A point light, a directional one, a directional key and fill.
      const LightKind kind = lit == 0 ? kPointLight : kDirectionalLight;
      twoLights = lit == 2;
      const uint64_t polls = Draw(kPhongMode, kind, false, depths, none, 0, credit).polls.size();
      ASSERT_GT(polls, 300u / (credit + 1));
      for (const NamedChange& change : Changes()) {
        // Early, in the middle and late in the fill; each at some pixel of a run.
        for (uint64_t at : {polls / 7, polls / 2 + 1, polls - polls / 5}) {
          const Result runs = Draw(kPhongMode, kind, false, depths, change.change, at, credit);
          const Result plain = Draw(kPhongMode, kind, true, depths, change.change, at, credit);
          EXPECT_EQ(Difference(runs, plain, true), "") << change.name << " at poll " << at << ", "
                                                       << (lit == 0   ? "point light"
                                                           : lit == 1 ? "directional light"
                                                                      : "key and fill")
                                                       << ", credit " << credit;
          ++compared;
        }
      }
    }
  twoLights = false;
  EXPECT_EQ(compared, 2 * 3 * 3 * static_cast<int>(Changes().size()));
}

TEST_F(RunChangeTest, OtherModesDrawEachChangeAtAPollAsIfMadeBeforeOrNotAtAll) {
  const std::vector<float> depths = Occluded();
  const Change none = [](Camera*, Lights*, View*, int, int) {};
  for (uint32_t credit : {0u, 3u})
    for (RenderMode mode : {kHiddenLineMode, kNonShadingMode, kFlatMode, kGouraudMode}) {
      const Result unchanged = Draw(mode, kPointLight, false, depths, none, 0, credit);
      const uint64_t polls = unchanged.polls.size();
      ASSERT_GT(polls, 300u / (credit + 1)) << "mode " << mode;
      for (const NamedChange& change : Changes()) {
        if (std::string(change.name) == "the window minimised") continue;  // RowChangeTest's
        for (uint64_t at : {polls / 7, polls / 2 + 1, polls - polls / 5}) {
          // The depth buffer as the change leaves it, made before the fill:
          // found by making the change on a copy at the pixel the poll follows.
          std::vector<float> expectedDepths = depths;
          if (change.moved) {
            std::vector<float> changedAt;
            const Change note = [&](Camera* c, Lights* l, View* v, int x, int y) {
              std::vector<float> now(v->depthBuffer, v->depthBuffer + kSize * kSize);
              change.change(c, l, v, x, y);
              for (int i = 0; i < kSize * kSize; ++i)
                if (std::memcmp(&now[i], &v->depthBuffer[i], sizeof(float)) != 0) expectedDepths[i] = v->depthBuffer[i];
            };
            Draw(mode, kPointLight, false, depths, note, at, credit);
          }
          const Result changed = Draw(mode, kPointLight, false, depths, change.change, at, credit);
          const Result expected =
              change.moved ? Draw(mode, kPointLight, false, expectedDepths, none, 0, credit) : unchanged;
          EXPECT_EQ(Difference(changed, expected, false), "")
              << change.name << " at poll " << at << ", mode " << mode << ", credit " << credit;
          if (change.moved) {
            EXPECT_NE(expectedDepths, depths) << change.name << " at poll " << at << ", mode " << mode;
          }
        }
      }
    }
}

}  // namespace
}  // namespace qvx::raster_test

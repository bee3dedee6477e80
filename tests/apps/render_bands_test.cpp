// qvx-render drawing a View in bands of rows on several threads: every
// picture it keeps (the bitmap as shown and as drawn, with its palette, the
// colour buffer, the depth buffer, the desktop of --mode all) is the same,
// byte for byte, whatever the number of threads, in every mode, at sizes
// that do not divide evenly and with more threads than rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "tests/apps/demo_run.h"

namespace qvx::render_app {
namespace {

// A sphere of 12 x 8 quads (smooth normals from the loader) and a flat
// box with faces at angles, offset beside it: polygons of many sizes that
// overlap in depth and cross many rows.
std::string SphereAndBox() {
  std::ostringstream obj;
  constexpr int kAround = 12;
  constexpr int kUp = 8;
  const double pi = std::acos(-1.0);
  for (int j = 0; j <= kUp; ++j)
    for (int i = 0; i < kAround; ++i) {
      const double theta = pi * j / kUp;
      const double phi = 2 * pi * i / kAround;
      obj << "v " << std::sin(theta) * std::cos(phi) << ' ' << std::cos(theta) << ' ' << std::sin(theta) * std::sin(phi)
          << '\n';
    }
  for (int j = 0; j < kUp; ++j)
    for (int i = 0; i < kAround; ++i) {
      const int a = j * kAround + i + 1;
      const int b = j * kAround + (i + 1) % kAround + 1;
      obj << "f " << a << ' ' << b << ' ' << b + kAround << ' ' << a + kAround << '\n';
    }
  const int base = (kUp + 1) * kAround;
  const double box[8][3] = {{0.6, -1.2, -0.4}, {1.8, -1.0, -0.4}, {1.8, 0.4, -0.2}, {0.6, 0.3, -0.2},
                            {0.6, -1.2, 0.9},  {1.8, -1.0, 0.9},  {1.8, 0.4, 1.1},  {0.6, 0.3, 1.1}};
  for (const auto& p : box) obj << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};
  for (const auto& f : faces)
    obj << "f " << base + f[0] << ' ' << base + f[1] << ' ' << base + f[2] << ' ' << base + f[3] << '\n';
  return obj.str();
}

struct Pictures {
  std::vector<WindowPictures> windows;
  bool hasDesktop = false;
  platform::ScreenPicture desktop;
  int mostThreads = 0;
};

Pictures Render(RenderOptions options, model::Model* model, int threads) {
  options.threads = threads;
  platform::System system;
  platform::ScopedSystem current(&system);
  RegisterProgramResources(apps_test::kInstance);
  Progress progress(false);
  RenderJob job;
  job.options = &options;
  job.model = model;
  job.progress = &progress;
  const int16_t code = RunRenderJob(&job, apps_test::kInstance, 0, platform::SW_SHOWNORMAL);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(job.error.empty()) << job.error;
  EXPECT_EQ(system.Live().Total(), 0u);
  return Pictures{job.windows, job.hasDesktop, job.desktop, job.mostThreads};
}

bool SamePicture(const model::Picture& a, const model::Picture& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height && a.bytes == b.bytes && a.grey == b.grey &&
         a.paletteSize == b.paletteSize && std::memcmp(a.palette, b.palette, sizeof a.palette) == 0;
}

// Pixels of the preview drawn over its black: the picture shows something.
int Drawn(const model::Picture& preview) {
  int drawn = 0;
  for (uint8_t index : preview.bytes)
    if (preview.palette[index].peRed + preview.palette[index].peGreen + preview.palette[index].peBlue != 0) ++drawn;
  return drawn;
}

struct Case {
  const char* name;
  int width;
  int height;
  bool allModes;
  RenderMode mode;
  bool edges;  // --edges / --no-edges
  int eye;     // 0 framed; 1 near the model, which then passes every side of the View; 2 inside the sphere,
               // whose polygons then reach behind the eye and are clipped at hither
};

class RenderBandsTest : public ::testing::TestWithParam<Case> {};

TEST_P(RenderBandsTest, EveryPictureIsTheSameOnAnyNumberOfThreads) {
  const Case& c = GetParam();
  const std::string obj = SphereAndBox();
  model::Model model;
  std::string error;
  ASSERT_TRUE(model::LoadModelFromMemory(obj.data(), obj.size(), "obj", model::LoadOptions{}, &model, &error)) << error;
  RenderOptions options;
  options.width = c.width;
  options.height = c.height;
  options.allModes = c.allModes;
  options.mode = c.mode;
  options.edges = c.edges;
  options.output = "shown.png";
  options.preview = "preview.png";
  options.trueColour = "colour.png";
  options.depth = "depth.png";
  if (c.eye == 1) {
    options.eye = Vector3{0.3f, 0.4f, 2.2f};
    options.lookAt = Vector3{0.5f, -0.2f, 0.0f};
  } else if (c.eye == 2) {
    options.eye = Vector3{0.1f, 0.2f, 0.3f};
    options.lookAt = Vector3{0.9f, -0.6f, -0.5f};
  }
  const Pictures one = Render(options, &model, 1);
  ASSERT_EQ(one.windows.size(), c.allModes ? 6u : 1u);
  EXPECT_EQ(one.mostThreads, 1);
  for (const WindowPictures& window : one.windows) {
    ASSERT_TRUE(window.hasShown && window.hasPreview && window.hasColour);
    EXPECT_GT(Drawn(window.preview), 0) << ModeName(window.mode) << ": a picture worth comparing";
  }
  for (int threads : {2, 3, 7, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Pictures banded = Render(options, &model, threads);
    // On several threads whenever a mode without outlines was drawn.
    const bool bandable = c.allModes || (c.mode != kHiddenLineMode && !(c.mode != kWireFrameMode && c.edges));
    EXPECT_EQ(banded.mostThreads > 1, bandable);
    EXPECT_LE(banded.mostThreads, std::min(threads, c.height));
    ASSERT_EQ(banded.windows.size(), one.windows.size());
    for (size_t i = 0; i < one.windows.size(); ++i) {
      const WindowPictures& a = one.windows[i];
      const WindowPictures& b = banded.windows[i];
      SCOPED_TRACE(ModeName(a.mode));
      EXPECT_TRUE(SamePicture(a.shown, b.shown)) << "the bitmap after the colour passes, and its palette";
      EXPECT_TRUE(SamePicture(a.preview, b.preview)) << "the bitmap as drawn";
      EXPECT_TRUE(SamePicture(a.colour, b.colour)) << "the colour buffer";
      EXPECT_EQ(a.hasDepth, b.hasDepth);
      EXPECT_TRUE(SamePicture(a.depth, b.depth)) << "the depth buffer";
    }
    EXPECT_EQ(banded.hasDesktop, one.hasDesktop);
    EXPECT_TRUE(banded.desktop.pixels == one.desktop.pixels) << "the desktop with every window";
  }
}

// --mode all draws every mode: the shaded ones in bands, wire frame and the
// two with outlines whole. --no-edges puts non-shading in bands too.
const Case kCases[] = {
    {"AllModes37x23", 37, 23, true, kPhongMode, false, 0},
    {"AllModes5x3MoreThreadsThanRows", 5, 3, true, kPhongMode, false, 0},
    {"AllModesNearEye64x61", 64, 61, true, kPhongMode, false, 1},
    {"AllModesEyeInside45x53", 45, 53, true, kPhongMode, false, 2},
    {"NonShadingWithoutEdges41x29", 41, 29, false, kNonShadingMode, false, 0},
    {"PhongWithEdgesDrawnWhole33x17", 33, 17, false, kPhongMode, true, 0},
    {"GouraudTall7x100", 7, 100, false, kGouraudMode, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderBandsTest, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::render_app

// qvx-render --mode all: the screen holds the six windows at every size.
// Where they fit on the platform's 1024 x 768 screen it stays that size;
// larger windows get a screen as large as they need, and every window's
// picture shows on it whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "apps/entry/entry.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "apps/qvx_render/render_scene.h"
#include "model/model.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "tests/apps/demo_run.h"

namespace qvx::render_app {
namespace {

constexpr char kCube[] =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

uint32_t Shown(const model::Picture& picture, int x, int y) {
  const platform::PALETTEENTRY& entry = picture.palette[picture.bytes[static_cast<size_t>(y) * picture.width + x]];
  return (uint32_t{entry.peRed} << 16) | (uint32_t{entry.peGreen} << 8) | entry.peBlue;
}

// Whether the picture shows whole on the screen with its top-left at x, y.
bool ShowsAt(const platform::ScreenPicture& screen, const model::Picture& picture, int x, int y) {
  if (x < 0 || y < 0 || x + picture.width > screen.width || y + picture.height > screen.height) return false;
  for (int row = 0; row < picture.height; ++row)
    for (int column = 0; column < picture.width; ++column)
      if (screen.pixels[static_cast<size_t>(y + row) * screen.width + x + column] != Shown(picture, column, row))
        return false;
  return true;
}

TEST(RenderDesktop, TheScreenHoldsTheSixWindowsAtEverySize) {
  model::Model model;
  std::string error;
  ASSERT_TRUE(model::LoadModelFromMemory(kCube, sizeof kCube - 1, "obj", model::LoadOptions{}, &model, &error))
      << error;
  const struct {
    int width, height;
    int16_t screenWidth, screenHeight;
  } cases[] = {
      {256, 256, 1024, 768},  // the six-view demo's own: the screen as it was
      {300, 328, 1024, 768},  // the tallest that still fit
      {400, 60, 1246, 768},   // wider
      {40, 420, 1024, 952},   // taller
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    RenderOptions options;
    options.allModes = true;
    options.width = c.width;
    options.height = c.height;
    options.output = "unused.png";
    options.threads = 1;
    const DesktopSize size = DesktopSizeFor(options);
    EXPECT_EQ(size.width, c.screenWidth);
    EXPECT_EQ(size.height, c.screenHeight);

    platform::System system;
    platform::ScopedSystem current(&system);
    RegisterProgramResources(apps_test::kInstance);
    Progress progress(false);
    RenderJob job;
    job.options = &options;
    job.model = &model;
    job.progress = &progress;
    ASSERT_EQ(RunRenderJob(&job, apps_test::kInstance, 0, platform::SW_SHOWNORMAL), 0) << job.error;
    ASSERT_TRUE(job.hasDesktop);
    EXPECT_EQ(job.desktop.width, c.screenWidth);
    EXPECT_EQ(job.desktop.height, c.screenHeight);
    ASSERT_EQ(job.windows.size(), 6u);
    // The client area's place in its window's frame, found on the first
    // window; every window shows its picture there.
    int borderX = -1, borderY = -1;
    for (int y = 0; y <= 24 && borderX < 0; ++y)
      for (int x = 0; x <= 6 && borderX < 0; ++x)
        if (ShowsAt(job.desktop, job.windows[0].shown, PlaceOfView(options, 0).x + x, PlaceOfView(options, 0).y + y)) {
          borderX = x;
          borderY = y;
        }
    ASSERT_GE(borderX, 0) << "the first window's picture is not on the screen";
    for (size_t i = 0; i < 6; ++i) {
      const ViewPlace place = PlaceOfView(options, i);
      EXPECT_TRUE(ShowsAt(job.desktop, job.windows[i].shown, place.x + borderX, place.y + borderY)) << "window " << i;
    }
  }
}

}  // namespace
}  // namespace qvx::render_app

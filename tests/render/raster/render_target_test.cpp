// The render targets. A View's platform target keeps the rows and surfaces
// of its DCs while the platform's SurfaceEpoch stands still, so every
// platform call that can move a surface, change a DC's palette, a window's
// client area or its minimised state must move the epoch: the contract test
// makes each such change through the platform's own calls only and holds
// the rows and surfaces the target then gives to GetPixelRow and
// GetPixelSurface. A memory target draws what the View would hold in the
// rows it holds, on a thread with no platform System, and nothing outside
// them.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/device/render_target.h"
#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

bool SameRow(const platform::PixelRow& kept, const platform::PixelRow& taken) {
  return kept.pixels == taken.pixels && kept.width == taken.width && kept.paletteCount == taken.paletteCount &&
         kept.palette == taken.palette && kept.wholeSurface == taken.wholeSurface &&
         kept.screenVersion == taken.screenVersion && kept.paletteObject == taken.paletteObject;
}

bool SameSurface(const platform::PixelSurface& kept, const platform::PixelSurface& taken) {
  return kept.pixels == taken.pixels && kept.width == taken.width && kept.height == taken.height &&
         kept.size == taken.size && kept.paletteCount == taken.paletteCount &&
         kept.screenVersion == taken.screenVersion;
}

class RenderTargetContractTest : public RasterFixture {
 protected:
  // Rows 0..height-1 and the surfaces through the View's target, against
  // the DCs now; the number of rows that differ.
  int StaleRows() {
    int stale = 0;
    for (int y = 0; y < view->height; ++y) {
      TargetRow row;
      TargetFor(view)->TakeRow(&row, y);
      const bool iconic = platform::IsIconic(view->window) != platform::FALSE;
      const platform::PixelRow window =
          iconic ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, static_cast<int16_t>(y));
      if (!SameRow(row.window, window) ||
          !SameRow(row.bitmap, platform::GetPixelRow(view->memoryDC, static_cast<int16_t>(y))) || row.iconic != iconic)
        ++stale;
    }
    TargetSurfaces surfaces;
    TargetFor(view)->TakeSurfaces(&surfaces);
    const bool iconic = platform::IsIconic(view->window) != platform::FALSE;
    if (!SameSurface(surfaces.window, iconic ? platform::PixelSurface{} : platform::GetPixelSurface(view->windowDC)) ||
        !SameSurface(surfaces.bitmap, platform::GetPixelSurface(view->memoryDC)))
      ++stale;
    return stale;
  }
};

TEST_F(RenderTargetContractTest, EveryPlatformChangeThatMovesASurfaceSaysSo) {
  auto palette = [](int entries) {
    platform::LOGPALETTE logical;
    logical.palNumEntries = static_cast<uint16_t>(entries);
    for (int i = 0; i < entries; ++i) logical.palPalEntry[i] = {static_cast<uint8_t>(60 * i), 0, 0, 0};
    return platform::CreatePalette(&logical);
  };
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"minimised", [this] { platform::ShowWindow(view->window, platform::SW_MINIMIZE); }},
      {"minimised and restored",
       [this] {
         platform::ShowWindow(view->window, platform::SW_MINIMIZE);
         StaleRows();
         platform::ShowWindow(view->window, platform::SW_RESTORE);
       }},
      {"another palette in the window's DC",
       [&] { platform::SelectPalette(view->windowDC, palette(4), platform::FALSE); }},
      {"another palette in the bitmap's DC",
       [&] { platform::SelectPalette(view->memoryDC, palette(8), platform::FALSE); }},
      {"another bitmap in the memory DC",
       [this] { platform::SelectObject(view->memoryDC, platform::CreateCompatibleBitmap(view->windowDC, 20, 12)); }},
      {"the window made smaller", [this] { platform::MoveWindow(view->window, 0, 0, 20, 30, platform::TRUE); }},
      {"the window made larger", [this] { platform::MoveWindow(view->window, 0, 0, 60, 70, platform::TRUE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    OpenView(32, 32);
    ASSERT_EQ(StaleRows(), 0);  // taken before the change, so that rows kept past it would show
    c.change();
    EXPECT_EQ(StaleRows(), 0) << "a platform change that can move a surface must call NoteSurfacesChanged";
  }
}

// What a memory target holds against the View drawn with the same Camera.
class MemoryTargetTest : public RasterFixture {
 protected:
  void DrawScene(Camera* through) {
    Shape near{Colored(3, 2, {0.9f, 0.2f, 0.1f}, 2.0f), Colored(29, 9, {0.1f, 0.8f, 0.3f}, 1.0f),
               Colored(12, 30, {0.2f, 0.3f, 0.9f}, 3.0f)};
    Shape far{At(-5, 12, 0.5f), At(40, 4, 4.0f), At(20, 40, 0.5f)};
    for (RenderMode mode : {kNonShadingMode, kGouraudMode}) {
      through->mode = mode;
      FillPolygon(near.get(), through);
      FillPolygon(far.get(), through);
    }
  }
};

TEST_F(MemoryTargetTest, BandsDrawnOnAThreadWithoutASystemHoldWhatTheViewHolds) {
  camera.clearDepth = kFar;
  ClearView(&camera);
  DrawScene(&camera);
  const MemoryFormat format = MemoryFormatOf(view);
  for (const TargetRows band : {TargetRows{0, 32}, TargetRows{0, 7}, TargetRows{7, 19}, TargetRows{31, 32}}) {
    SCOPED_TRACE(std::to_string(band.begin) + ".." + std::to_string(band.end));
    std::unique_ptr<MemoryTarget> target = MemoryTarget::Make(view->width, view->height, 32, format);
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->Hold(band.begin, band.end));
    const uint64_t polls = host.polls;
    std::thread([&] {
      ASSERT_EQ(platform::CurrentSystem(), nullptr);
      Camera rows = camera;
      rows.view = target->view();
      rows.vpTop = static_cast<int16_t>(band.begin);
      rows.vpBottom = static_cast<int16_t>(band.end);
      ClearView(&rows);
      Camera through = camera;
      through.view = target->view();
      DrawScene(&through);
    }).join();
    EXPECT_EQ(host.polls, polls) << "a memory target polls nothing";
    // Put into a View of the same size, the rows read back as the View drawn.
    View* other = CreateView(40, 0, view->width, view->height, "put", 2, device);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(LockView(other), 1);
    EXPECT_TRUE(PutRows(*target, other, PutPlanes{}));
    for (int y = band.begin; y < band.end; ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      for (int x = 0; x < view->width; ++x) {
        ASSERT_EQ(target->BitmapRow(y)[x], BitmapIndex(x, y));
        ASSERT_EQ(target->WindowRow(y)[x], WindowIndex(x, y));
        ASSERT_EQ(target->Colors(y)[x], Color(x, y));
        ASSERT_EQ(target->Depths(y)[x], Depth(x, y));
        const int16_t px = static_cast<int16_t>(x);
        const int16_t py = static_cast<int16_t>(y);
        ASSERT_EQ(platform::GetPixelIndex(other->memoryDC, px, py), BitmapIndex(x, y));
        ASSERT_EQ(platform::GetPixelIndex(other->windowDC, px, py), WindowIndex(x, y));
        ASSERT_EQ(other->colorBuffer[y * view->width + x], Color(x, y));
        ASSERT_EQ(other->depthBuffer[y * view->width + x], Depth(x, y));
      }
    }
    UnlockView(other);
    DestroyView(other);
  }
}

TEST_F(MemoryTargetTest, RowsOutsideTheBandAreNeitherReadNorWritten) {
  std::unique_ptr<MemoryTarget> target = MemoryTarget::Make(32, 32, 4, MemoryFormatOf(view));
  ASSERT_TRUE(target);
  EXPECT_FALSE(target->Hold(0, 5)) << "more rows than it was made for";
  EXPECT_FALSE(target->Hold(30, 34)) << "rows past the picture";
  ASSERT_TRUE(target->Hold(10, 14));
  Camera through = camera;
  through.view = target->view();
  through.vpTop = 10;
  through.vpBottom = 14;
  through.clearDepth = kFar;
  ClearView(&through);
  // Spans on every row, outlines and single pixels over the whole picture:
  // under the sanitizers, any access outside the four rows held shows.
  Shape big{Colored(-4, -6, {0.5f, 0.5f, 0.5f}), Colored(40, 2, {0.5f, 0.5f, 0.5f}),
            Colored(16, 45, {0.5f, 0.5f, 0.5f})};
  through.mode = kGouraudMode;
  FillPolygon(big.get(), &through);
  DrawEdgeOutlines(big.get(), &through);
  for (int y = -1; y < 34; ++y) PutShadedPixel(5, static_cast<int16_t>(y), &through.surfaceColor, target->view());
  int drawn = 0;
  for (int y = 10; y < 14; ++y)
    for (int x = 0; x < 32; ++x) drawn += target->Depths(y)[x] < kFar ? 1 : 0;
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(target->view()->colorBuffer, nullptr) << "the View record shows no buffer of its own";
  EXPECT_EQ(target->view()->depthBuffer, nullptr);
}

}  // namespace
}  // namespace qvx::raster_test

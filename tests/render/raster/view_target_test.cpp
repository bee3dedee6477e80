// The span loops take a row of the window and of the bitmap from the View's
// platform target, which looks the surfaces up once while the SurfaceEpoch
// stands still, instead of looking the DCs up for every row. This test holds such rows to GetPixelRow
// on the same DCs, row by row (and rows above and below the surface), for
// whole surfaces, stores cut short inside a row and at a row's end, an empty
// store, a minimised window, another palette, and a second View drawn in
// between; and the outlines' surfaces to GetPixelSurface.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/device/render_target.h"
#include "render/raster/pixel.h"
#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

void ExpectSameRow(const platform::PixelRow& kept, const platform::PixelRow& taken) {
  EXPECT_EQ(kept.pixels, taken.pixels);
  EXPECT_EQ(kept.width, taken.width);
  EXPECT_EQ(kept.paletteCount, taken.paletteCount);
  EXPECT_EQ(kept.palette, taken.palette);
  EXPECT_EQ(kept.wholeSurface, taken.wholeSurface);
  EXPECT_EQ(kept.screenVersion, taken.screenVersion);
  EXPECT_EQ(kept.paletteObject, taken.paletteObject);
}

void ExpectSameSurface(const platform::PixelSurface& kept, const platform::PixelSurface& taken) {
  EXPECT_EQ(kept.pixels, taken.pixels);
  EXPECT_EQ(kept.width, taken.width);
  EXPECT_EQ(kept.height, taken.height);
  EXPECT_EQ(kept.size, taken.size);
  EXPECT_EQ(kept.paletteCount, taken.paletteCount);
  EXPECT_EQ(kept.screenVersion, taken.screenVersion);
}

class ViewTargetTest : public RasterFixture {
 protected:
  std::vector<uint8_t>& Store(platform::HDC dc) { return system.gdi.dcs.Get(dc)->surface->pixels; }

  // Every row from two above the View to two below, as the span loops take
  // it, against GetPixelRow now.
  void ExpectRowsAsGetPixelRow() {
    for (int y = -2; y < view->height + 2; ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      TargetRow row;
      TargetFor(view)->TakeRow(&row, y);
      const bool iconic = platform::IsIconic(view->window) != platform::FALSE;
      ExpectSameRow(row.window,
                    iconic ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, static_cast<int16_t>(y)));
      ExpectSameRow(row.bitmap, platform::GetPixelRow(view->memoryDC, static_cast<int16_t>(y)));
      EXPECT_EQ(row.iconic, iconic);
      EXPECT_EQ(row.epoch, platform::SurfaceEpoch());
    }
    TargetSurfaces surfaces;
    TargetFor(view)->TakeSurfaces(&surfaces);
    const bool iconic = platform::IsIconic(view->window) != platform::FALSE;
    ExpectSameSurface(surfaces.window, iconic ? platform::PixelSurface{} : platform::GetPixelSurface(view->windowDC));
    ExpectSameSurface(surfaces.bitmap, platform::GetPixelSurface(view->memoryDC));
  }
};

TEST_F(ViewTargetTest, RowsFromTheKeptSurfacesAreTheRowsGetPixelRowGives) {
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"whole surfaces", [] {}},
      {"the bitmap's store cut inside a row", [this] { Store(view->memoryDC).resize(32 * 20 + 7); }},
      {"the bitmap's store cut at a row's end", [this] { Store(view->memoryDC).resize(32 * 20); }},
      {"the window's store cut inside a row", [this] { Store(view->windowDC).resize(32 * 5 + 31); }},
      {"the bitmap's store empty", [this] { Store(view->memoryDC).clear(); }},
      {"guard bytes past the bitmap's end", [this] { Store(view->memoryDC).resize(32 * 32 + 40); }},
      {"minimised", [this] { platform::ShowWindow(view->window, platform::SW_MINIMIZE); }},
      {"another palette in the window's DC",
       [this] {
         platform::LOGPALETTE four;
         four.palNumEntries = 4;
         for (int i = 0; i < 4; ++i) four.palPalEntry[i] = {static_cast<uint8_t>(60 * i), 0, 0, 0};
         platform::SelectPalette(view->windowDC, platform::CreatePalette(&four), platform::FALSE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    OpenView(32, 32);
    ExpectRowsAsGetPixelRow();  // taken before the change, so that a stale target would show
    c.change();
    platform::NoteSurfacesChanged();  // what the platform's own changes do; direct store edits do not
    ExpectRowsAsGetPixelRow();
  }
}

TEST_F(ViewTargetTest, AnotherViewDrawnInBetweenGivesItsOwnRows) {
  View* other = CreateView(40, 0, 24, 16, "other", 1, device);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(LockView(other), 1);
  ExpectRowsAsGetPixelRow();
  TargetRow row;
  TargetFor(other)->TakeRow(&row, 3);
  ExpectSameRow(row.bitmap, platform::GetPixelRow(other->memoryDC, 3));
  ExpectSameRow(row.window, platform::GetPixelRow(other->windowDC, 3));
  EXPECT_EQ(row.colors, other->colorBuffer + 3 * 24);
  ExpectRowsAsGetPixelRow();  // and back, at the same epoch
  UnlockView(other);
  DestroyView(other);
}

}  // namespace
}  // namespace qvx::raster_test

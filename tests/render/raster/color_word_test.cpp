// One colour-byte rule for every writer: the background word ClearView
// writes and the word a fill in the same colour writes agree for every
// colour, those far beyond 0..1 included.
#include <cmath>
#include <limits>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

struct WordCase {
  Vector3 color;
  uint32_t word;  // each channel x 255, truncated, its low byte
};

class ColorWordTest : public RasterFixture {};

TEST_F(ColorWordTest, ClearViewAndFillsWriteTheSameWordForEveryColour) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const WordCase cases[] = {
      {{1.0f, 0.5f, 0.2f}, 0x02337FFF},     // 255, 127.5, 51.000004
      {{2.0f, -0.5f, 0.0f}, 0x020081FE},    // 510 and -127: low bytes
      {{3.0e7f, 0.0f, 0.0f}, 0x02000080},   // 7650000000: beyond 32 bits, low byte 0x80
      {{0.0f, -3.0e7f, 0.0f}, 0x02008000},  // -7650000000: low byte 0x80 as well
      {{0.0f, 0.0f, 1.0e30f}, 0x02000000},  // a multiple of 256
      {{nan, 0.25f, 0.0f}, 0x02003F00},     // NaN: 0
  };
  for (const RenderMode mode : {kHiddenLineMode, kNonShadingMode}) {
    for (const WordCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", colour " << c.color.x << " " << c.color.y << " "
                                        << c.color.z);
      camera.mode = mode;
      camera.backgroundColor = c.color;
      camera.surfaceColor = c.color;  // the non-shading fill's colour
      camera.clearDepth = kFar;
      ClearView(&camera);
      ASSERT_EQ(Color(0, 0), c.word) << "ClearView";
      Shape square({At(4, 4), At(12, 4), At(12, 12), At(4, 12)});
      FillPolygon(square.get(), &camera);
      ASSERT_EQ(Depth(8, 8), 1.0f) << "the fill drew";
      EXPECT_EQ(Color(8, 8), c.word) << "fill";
    }
  }
}

}  // namespace
}  // namespace qvx::raster_test

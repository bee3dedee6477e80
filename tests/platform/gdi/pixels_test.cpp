// Single pixels: what SetPixel returns, and clipping at every edge.
#include <string>

#include "gdi_test_support.h"

namespace qvx::platform {
namespace {

class PixelsTest : public GdiTest {};

TEST_F(PixelsTest, EveryPointAroundTheSurfaceIsWrittenOnlyWhenInside) {
  constexpr int16_t kWidth = 5, kHeight = 4;
  HDC dc = MemoryDc(kWidth, kHeight, GreyPalette());
  AddGuard(dc);
  std::vector<uint8_t> expected(kWidth * kHeight, 0);
  uint8_t next = 1;
  for (int16_t y = -3; y < kHeight + 3; ++y) {
    for (int16_t x = -3; x < kWidth + 3; ++x) {
      SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
      const bool inside = x >= 0 && y >= 0 && x < kWidth && y < kHeight;
      const COLORREF set = SetPixel(dc, x, y, PALETTEINDEX(next));
      EXPECT_EQ(set, inside ? RGB(next, next, next) : CLR_INVALID);
      EXPECT_EQ(GetPixel(dc, x, y), inside ? RGB(next, next, next) : CLR_INVALID);
      EXPECT_EQ(GetPixelIndex(dc, x, y), inside ? next : -1);
      if (inside) expected[y * kWidth + x] = next;
      ++next;
    }
  }
  EXPECT_EQ(Indices(dc), expected);
  EXPECT_TRUE(GuardIntact(dc));
}

TEST_F(PixelsTest, TheEndsOfTheCoordinateRangeAreOutside) {
  HDC dc = MemoryDc(3, 3);
  AddGuard(dc);
  const int16_t extremes[] = {-32768, -1, 3, 32767};
  for (int16_t x : extremes)
    for (int16_t y : {int16_t{0}, int16_t{-32768}, int16_t{32767}})
      EXPECT_EQ(SetPixel(dc, x, y, PALETTEINDEX(1)), CLR_INVALID);
  for (int16_t y : extremes) EXPECT_EQ(SetPixel(dc, 0, y, PALETTEINDEX(1)), CLR_INVALID);
  EXPECT_EQ(Indices(dc), std::vector<uint8_t>(9, 0));
  EXPECT_TRUE(GuardIntact(dc));
}

TEST_F(PixelsTest, SetPixelReturnsTheColourOfTheEntryItWrote) {
  HDC dc = MemoryDc(1, 1);  // the default palette
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(250, 10, 10)), RGB(255, 0, 0));
  EXPECT_EQ(SetPixel(dc, 0, 0, PALETTERGB(170, 200, 235)), RGB(166, 202, 240));
  EXPECT_EQ(SetPixel(dc, 0, 0, PALETTEINDEX(8)), RGB(192, 220, 192));
  EXPECT_EQ(SetPixel(dc, 0, 0, PALETTEINDEX(300)), RGB(0, 0, 0));  // beyond the palette: index 0
}

}  // namespace
}  // namespace qvx::platform

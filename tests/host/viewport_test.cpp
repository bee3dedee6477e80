// The live window's scale arithmetic and the mouse mapping through it.
#include "host/viewport.h"

#include <gtest/gtest.h>

namespace {

TEST(Viewport, LargestIntegerScaleCentredWithALetterbox) {
  struct Case {
    int windowWidth, windowHeight;
    int scale, x, y;
  };
  const Case cases[] = {
      {1024, 768, 1, 0, 0},                                  // exact fit
      {2048, 1536, 2, 0, 0},                                 // exact double
      {1920, 1080, 1, 448, 156},                             // 1.4x high fits only once: letterbox all round
      {2560, 1440, 1, 768, 336}, {1280, 1024, 1, 128, 128},  // a window covering a 1280 x 1024 screen
      {3840, 2160, 2, 896, 312}, {2047, 1536, 1, 511, 384},  // one pixel short of scale 2
      {3072, 1600, 2, 512, 32},                              // height decides
      {800, 600, 1, 0, 0},                                   // too small: scale 1, top-left kept
      {0, -5, 1, 0, 0},                                      // nonsense sizes count as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight);
    host::Viewport v = host::FitViewport(c.windowWidth, c.windowHeight, 1024, 768);
    EXPECT_EQ(v.scale, c.scale);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
    EXPECT_EQ(v.widthPx, 1024 * c.scale);
    EXPECT_EQ(v.heightPx, 768 * c.scale);
  }
  EXPECT_EQ(host::LargestFittingScale(1920, 1080, 1024, 768), 1);
  EXPECT_EQ(host::LargestFittingScale(3840, 2160, 1024, 768), 2);
  EXPECT_EQ(host::LargestFittingScale(640, 480, 1024, 768), 1);
}

// A scale asked for never makes a window larger than the display shows.
TEST(Viewport, WindowScaleIsTheRequestAtMostWhatTheDisplayShows) {
  struct Case {
    int requested, displayWidth, displayHeight, scale;
  } cases[] = {
      {16, 1920, 1080, 1}, {16, 3840, 2160, 2}, {2, 3840, 2160, 2}, {1, 3840, 2160, 1},
      {0, 3840, 2160, 2},  {0, 800, 600, 1},    {3, 800, 600, 1},   {3, 0, 0, 3},  // display unknown
      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::WindowScale(c.requested, c.displayWidth, c.displayHeight, 1024, 768), c.scale)
        << c.requested << " on " << c.displayWidth << "x" << c.displayHeight;
  }
}

TEST(Viewport, MouseMapsThroughTheScaleAndLetterboxClicksAreRefused) {
  host::Viewport v = host::FitViewport(3840, 2160, 1024, 768);  // scale 2 at (896, 312)
  struct Case {
    int windowX, windowY;
    bool inside;
    int16_t x, y;
  };
  const Case cases[] = {
      {896, 312, true, 0, 0},         {897, 313, true, 0, 0},
      {898, 314, true, 1, 1},         {896 + 2047, 312 + 1535, true, 1023, 767},
      {895, 400, false, 0, 0},        {900, 311, false, 0, 0},
      {896 + 2048, 400, false, 0, 0}, {900, 312 + 1536, false, 0, 0},
      {-1, -1, false, 0, 0},          {5000, 5000, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.windowX << ", " << c.windowY << ")");
    int16_t x = -7;
    int16_t y = -7;
    ASSERT_EQ(host::WindowToDesktop(v, c.windowX, c.windowY, 1024, 768, &x, &y), c.inside);
    if (c.inside) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    } else {
      EXPECT_EQ(x, -7);  // untouched
    }
  }
  // Every window pixel of a scale-3 picture lands on the desktop pixel it shows.
  host::Viewport three = host::FitViewport(3 * 1024 + 10, 3 * 768, 1024, 768);
  for (int windowX = three.x; windowX < three.x + three.widthPx; windowX += 7) {
    int16_t x = 0;
    int16_t y = 0;
    ASSERT_TRUE(host::WindowToDesktop(three, windowX, 5, 1024, 768, &x, &y));
    EXPECT_EQ(x, (windowX - three.x) / 3);
    EXPECT_EQ(y, 1);
  }
}

}  // namespace

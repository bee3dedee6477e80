// The golden-picture helper everyone's tests use: it must catch a single
// changed index, palette entry or pixel, and say where the actual picture went.
#include "support/golden.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

platform::WindowPicture SmallWindow() {
  platform::WindowPicture picture;
  picture.width = 4;
  picture.height = 3;
  picture.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  picture.paletteSize = 12;
  for (int i = 0; i < 12; ++i) picture.palette[i] = {uint8_t(i * 20), uint8_t(i), uint8_t(255 - i), 0};
  return picture;
}

TEST(Golden, WindowComparisonFindsEveryKindOfDifference) {
  platform::WindowPicture expected = SmallWindow();
  EXPECT_EQ(golden::CompareWindows(expected, expected), "");
  platform::WindowPicture index = expected;
  index.indices[6] = 0;
  EXPECT_EQ(golden::CompareWindows(expected, index), "1 indices differ, first at (2, 1): 0, expected 6");
  platform::WindowPicture entry = expected;
  entry.palette[11].peBlue ^= 1;
  EXPECT_NE(golden::CompareWindows(expected, entry).find("palette entry 11"), std::string::npos);
  platform::WindowPicture size = expected;
  size.width = 3;
  size.height = 4;
  EXPECT_NE(golden::CompareWindows(expected, size).find("size 3x4, expected 4x3"), std::string::npos);
  // A palette padded with black past its last entry is the same picture.
  platform::WindowPicture padded = expected;
  padded.paletteSize = 40;
  EXPECT_EQ(golden::CompareWindows(expected, padded), "");
}

TEST(Golden, ScreenComparisonFindsOnePixel) {
  platform::ScreenPicture expected;
  expected.width = 3;
  expected.height = 2;
  expected.pixels = {1, 2, 3, 4, 5, 6};
  platform::ScreenPicture actual = expected;
  EXPECT_EQ(golden::CompareScreens(expected, actual), "");
  actual.pixels[5] = 0x123456;
  EXPECT_EQ(golden::CompareScreens(expected, actual), "1 pixels differ, first at (2, 1): 0x123456, expected 0x6");
}

TEST(Golden, MissingOrDifferentGoldensFailAndKeepTheActualPicture) {
  unsetenv("QVX_UPDATE_GOLDEN");
  std::string actualPath = std::string(QVX_BINARY_DIR) + "/golden-actual/no_such_golden_picture.png";
  unlink(actualPath.c_str());
  testing::AssertionResult missing = MatchesGolden("no_such_golden_picture", SmallWindow());
  EXPECT_FALSE(missing);
  EXPECT_NE(std::string(missing.message()).find("QVX_UPDATE_GOLDEN=1"), std::string::npos) << missing.message();
  EXPECT_NE(std::string(missing.message()).find(actualPath), std::string::npos) << missing.message();
  platform::WindowPicture written;
  EXPECT_TRUE(host::ReadWindowPng(actualPath, &written, nullptr));
  EXPECT_EQ(written.indices, SmallWindow().indices);
  unlink(actualPath.c_str());

  // The sample program's screen, one pixel changed.
  platform::ScreenPicture screen;
  ASSERT_TRUE(host::ReadScreenPng(std::string(QVX_GOLDEN_DIR) + "/sample_screen.png", &screen, nullptr));
  EXPECT_TRUE(MatchesGolden("sample_screen", screen));
  screen.pixels[7 * screen.width + 5] ^= 0x000100;
  testing::AssertionResult different = MatchesGolden("sample_screen.png", screen);
  EXPECT_FALSE(different);
  EXPECT_NE(std::string(different.message()).find("1 pixels differ, first at (5, 7)"), std::string::npos)
      << different.message();
  unlink((std::string(QVX_BINARY_DIR) + "/golden-actual/sample_screen.png").c_str());
}

}  // namespace

// A picture through both colour passes: gradients and colour bars counted
// into the palette and restored, compared with the reference window picture.
#include <string>

#include "device_fixture.h"
#include "host/png.h"
#include "platform/desktop/desktop.h"
#include "support/golden.h"

namespace devicetest {
namespace {

using namespace platform;
using namespace qvx;

// Top half: smooth red, green, blue and grey ramps in four bands of 32 rows,
// left to right, 253 cells of 128 pixels each. Bottom half: eight colour
// bars darkening downwards in 16 steps of 256 pixels a cell. There are more
// cells than palette entries: the bars, more frequent, all stay; of the
// equally frequent ramp cells those met first in scan order stay, and the
// grey ramp, met last, shows in bands of the nearest kept colours.
uint32_t TestPattern(int x, int y) {
  const uint8_t ramp = static_cast<uint8_t>(x);
  if (y < 32) return Word(ramp, 0, 0);
  if (y < 64) return Word(0, ramp, 0);
  if (y < 96) return Word(0, 0, ramp);
  if (y < 128) return Word(ramp, ramp, ramp);
  static const uint32_t kBars[8] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
  const uint32_t bar = kBars[x / 32];          // 0x00BBGGRR
  const int shade = 255 - (y - 128) / 8 * 16;  // 255 down to 15
  auto scale = [&](uint32_t channel) { return static_cast<uint8_t>(channel * shade / 255); };
  return Word(scale(bar & 0xFF), scale((bar >> 8) & 0xFF), scale((bar >> 16) & 0xFF));
}

class RestorePictureTest : public DeviceTest {};

TEST_F(RestorePictureTest, GradientsAndBarsMatchTheReference) {
  View* view = MakeView(256, 256, 1, 40, 30);
  FillColors(view, TestPattern);
  CountColors(view);
  RestoreColors(view);
  PollMessages(view);

  WindowPicture window;
  ASSERT_TRUE(CaptureWindow(view->window, &window));
  ASSERT_EQ(window.width, 256);
  ASSERT_EQ(window.height, 256);
  auto shown = [&](int x, int y) { return window.palette[window.indices[y * 256 + x]]; };
  EXPECT_TRUE(SameEntry(shown(170, 128), PALETTEENTRY{252, 0, 0, 0})) << "the red bar is kept";
  EXPECT_TRUE(SameEntry(shown(0, 128), PALETTEENTRY{255, 255, 255, 0})) << "white: grey entry 255 is nearest";
  EXPECT_TRUE(SameEntry(shown(200, 10), PALETTEENTRY{200, 0, 0, 0})) << "the red ramp is kept";
  EXPECT_TRUE(MatchesGolden("device_restore", window));

  // The whole screen as the user sees it, for looking at.
  ScreenPicture screen;
  ComposeScreen(&screen);
  std::string error;
  EXPECT_TRUE(host::WriteScreenPng(std::string(QVX_BINARY_DIR) + "/device_restore_screen.png", screen, &error))
      << error;
}

}  // namespace
}  // namespace devicetest

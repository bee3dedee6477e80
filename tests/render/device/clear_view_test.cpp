// Clearing a viewport: which of the preview (bitmap and window), the colour
// buffer and the depth buffer change, for each mode and keepImage value and
// for viewports that are empty, inverted or reach past the View.
#include <string>

#include "device_fixture.h"

namespace devicetest {
namespace {

using namespace platform;
using namespace qvx;

constexpr int16_t kWidth = 12;
constexpr int16_t kHeight = 9;
constexpr uint32_t kOldWord = 0xDEADBEEF;
constexpr float kOldDepth = 7.5f;
constexpr int16_t kWhite = 255;  // grey-ramp index of white

struct ClearCase {
  const char* name;
  int16_t left, top, right, bottom;
  RenderMode mode;
  int16_t keepImage;
  bool previewCleared;
  bool colorCleared;
  bool depthCleared;
};

const ClearCase kCases[] = {
    {"shaded", 2, 1, 9, 6, kGouraudMode, 0, true, true, true},
    {"whole view", 0, 0, kWidth, kHeight, kFlatMode, 0, true, true, true},
    {"wire frame", 2, 1, 9, 6, kWireFrameMode, 0, true, false, false},
    {"keep image", 2, 1, 9, 6, kGouraudMode, 1, false, false, true},
    {"keep image counts any non-zero value", 2, 1, 9, 6, kPhongMode, -3, false, false, true},
    {"keep image in wire frame", 2, 1, 9, 6, kWireFrameMode, 1, false, false, false},
    {"empty width", 4, 1, 4, 6, kGouraudMode, 0, false, false, false},
    {"empty height", 2, 3, 9, 3, kGouraudMode, 0, false, false, false},
    {"inverted", 9, 6, 2, 1, kGouraudMode, 0, false, false, false},
    // The viewport is the caller's: only the View's cells are written.
    {"past every edge", -5, -4, 40, 30, 5, 0, true, true, true},
    {"wholly right of the view", 20, 0, 30, kHeight, 5, 0, false, false, false},
    {"wholly above the view", 0, -10, kWidth, -2, 5, 0, false, false, false},
};

class ClearViewTest : public DeviceTest {};

TEST_F(ClearViewTest, ClearsWhatTheModeAndKeepImageSay) {
  View* view = MakeView(kWidth, kHeight);
  for (const ClearCase& c : kCases) {
    SCOPED_TRACE(c.name);
    PatBlt(view->memoryDC, 0, 0, kWidth, kHeight, WHITENESS);
    PatBlt(view->windowDC, 0, 0, kWidth, kHeight, WHITENESS);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      view->colorBuffer[i] = kOldWord;
      view->depthBuffer[i] = kOldDepth;
    }
    Camera camera = CameraFor(view);
    camera.vpLeft = c.left;
    camera.vpTop = c.top;
    camera.vpRight = c.right;
    camera.vpBottom = c.bottom;
    camera.mode = c.mode;
    camera.keepImage = c.keepImage;
    camera.backgroundColor = Vector3{0.2f, 0.4f, 0.6f};
    camera.clearDepth = -2.25f;
    ClearView(&camera);

    const uint32_t background = Word(51, 102, 153);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        const int i = y * kWidth + x;
        EXPECT_EQ(GetPixelIndex(view->memoryDC, x, y), inside && c.previewCleared ? 0 : kWhite);
        EXPECT_EQ(GetPixelIndex(view->windowDC, x, y), inside && c.previewCleared ? 0 : kWhite);
        EXPECT_EQ(view->colorBuffer[i], inside && c.colorCleared ? background : kOldWord);
        EXPECT_EQ(view->depthBuffer[i], inside && c.depthCleared ? -2.25f : kOldDepth);
      }
    }
  }
}

TEST_F(ClearViewTest, StoppedViewIsClearedAllTheSame) {
  View* view = MakeView(kWidth, kHeight);
  view->active = 0;
  Camera camera = CameraFor(view);
  camera.clearDepth = 3.0f;
  ClearView(&camera);
  EXPECT_EQ(view->depthBuffer[kWidth * kHeight - 1], 3.0f);
  EXPECT_EQ(view->colorBuffer[0], 0x02000000u);
}

TEST_F(ClearViewTest, MinimisedWindowKeepsItsPictureWhileTheBitmapClears) {
  View* view = MakeView(kWidth, kHeight);
  PatBlt(view->memoryDC, 0, 0, kWidth, kHeight, WHITENESS);
  PatBlt(view->windowDC, 0, 0, kWidth, kHeight, WHITENESS);
  ShowWindow(view->window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(view->window));
  Camera camera = CameraFor(view);
  ClearView(&camera);
  EXPECT_EQ(GetPixelIndex(view->memoryDC, 3, 3), 0);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 3, 3), kWhite);
}

struct BackgroundCase {
  Vector3 color;
  uint32_t word;
};

TEST_F(ClearViewTest, BackgroundWordTruncatesEachChannelAndKeepsItsLowByte) {
  const BackgroundCase cases[] = {
      {{1.0f, 0.5f, 0.0f}, 0x02007FFF},    {{0.0f, 0.0f, 0.0f}, 0x02000000},
      {{1.0f, 1.0f, 1.0f}, 0x02FFFFFF},    {{0.999f, 0.004f, 0.0039f}, 0x020001FE},  // 254.7, 1.02, 0.99
      {{2.0f, 0.0f, 0.0f}, 0x020000FE},     // 510: the low byte only, nothing spills
      {{-0.5f, 0.0f, 0.0f}, 0x02000081},    // trunc(-127.5) = -127 = 0x..81
      {{3.0e7f, 0.0f, 0.0f}, 0x02000080},   // 7650000000: beyond 32 bits, its low byte
      {{0.0f, 0.0f, 1.0e30f}, 0x02000000},  // a multiple of 256: 0
  };
  View* view = MakeView(2, 2);
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.color.x << " " << c.color.y << " " << c.color.z);
    Camera camera = CameraFor(view);
    camera.backgroundColor = c.color;
    ClearView(&camera);
    EXPECT_EQ(view->colorBuffer[3], c.word);
  }
}

TEST_F(ClearViewTest, UnlockedViewOnlyClearsThePreview) {
  View* view = CreateView(0, 0, 8, 8, "never locked", 1, device);
  ASSERT_NE(view, nullptr);
  PatBlt(view->memoryDC, 0, 0, 8, 8, WHITENESS);
  Camera camera = CameraFor(view);
  ClearView(&camera);
  EXPECT_EQ(GetPixelIndex(view->memoryDC, 4, 4), 0);
  DestroyView(view);
}

}  // namespace
}  // namespace devicetest

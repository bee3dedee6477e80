// Spans of one colour (hidden line, non-shading, flat) are drawn in
// stretches of columns whose polls the host's credit covers: through a row
// taken once, the palette's index formed once, the screen's versions and the
// credit counted once for the stretch. This test holds them to the plain
// loop they replace: whole rows of spans, every pixel's depth bits, colour
// word, bitmap and window index, the number of polls and how far the
// screen's version grew, with the host's credit running out before, inside
// and after a span.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "render/raster/pixel.h"
#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

// Depths a span and a buffer can hold: ordinary ones, equal ones, signed
// zeros, subnormals, the largest, infinities and NaN.
float SpecialOrRandom(std::mt19937& random) {
  static const float kSpecial[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   1.0f,
                                   std::numeric_limits<float>::denorm_min(),
                                   -std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   kFar};
  if (random() % 4 == 0) return kSpecial[random() % (sizeof kSpecial / sizeof kSpecial[0])];
  return std::uniform_real_distribution<float>(-2.0f, 3.0f)(random);
}

// Counts every poll, those the credit covered too, and grants `credit`
// again at each one it sees.
class CreditHost : public platform::HostHooks {
 public:
  void OnPoll() override {
    ++looked;
    polls += granted - pollCredit + 1;
    granted = grant;
    pollCredit = grant;
  }
  uint64_t Polls() const { return polls + (granted - pollCredit); }
  uint64_t polls = 0;
  uint64_t looked = 0;   // OnPoll calls
  uint32_t grant = 0;    // what each OnPoll grants
  uint32_t granted = 0;  // what the last one granted
};

struct Span {
  int left;
  int right;
  float leftDepth;
  float rightDepth;
};

class FlatSpanCreditTest : public RasterFixture {};

TEST_F(FlatSpanCreditTest, RowsOfSpansMatchThePlainLoopPixelForPixelAndPollForPoll) {
  std::mt19937 random(424242);
  camera.mode = kFlatMode;
  camera.litColor = Vector3{0.3f, 0.8f, 0.45f};
  const uint16_t grey = raster::PreviewLevelOf(&camera.litColor);
  const uint32_t word = raster::ColorWordOf(&camera.litColor);
  constexpr int16_t kRow = 11;
  const uint32_t credits[] = {0, 1, 2, 3, 5, 15, 16, 17, 40, 1u << 30};
  int drawn = 0;
  for (int trial = 0; trial < 600; ++trial) {
    // One to three spans, in order or not, reaching past either side.
    std::vector<Span> spans;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < count; ++k) {
      const int a = static_cast<int>(random() % 48) - 8;
      const int b = random() % 5 == 0 ? a - 1 - static_cast<int>(random() % 3) : a + static_cast<int>(random() % 40);
      spans.push_back(Span{a, b, SpecialOrRandom(random), SpecialOrRandom(random)});
    }
    std::vector<float> buffer(32);
    for (float& depth : buffer) depth = random() % 3 == 0 || trial % 2 == 0 ? kFar : SpecialOrRandom(random);
    // The buffer's own words and indices, so that a pixel drawn shows.
    const uint32_t credit = credits[trial % (sizeof credits / sizeof credits[0])];

    for (int x = 0; x < 32; ++x) {
      Depth(x, kRow) = buffer[static_cast<size_t>(x)];
      view->colorBuffer[kRow * 32 + x] = 0;
      platform::SetPixel(view->memoryDC, static_cast<int16_t>(x), kRow, platform::PALETTEINDEX(0));
      platform::SetPixel(view->windowDC, static_cast<int16_t>(x), kRow, platform::PALETTEINDEX(0));
    }
    std::vector<Edge> edges(spans.size() * 2);
    for (size_t k = 0; k < spans.size(); ++k) {
      edges[2 * k].xPixel = static_cast<int16_t>(spans[k].left);
      edges[2 * k].depth = spans[k].leftDepth;
      edges[2 * k + 1].xPixel = static_cast<int16_t>(spans[k].right);
      edges[2 * k + 1].depth = spans[k].rightDepth;
    }
    for (size_t i = 0; i + 1 < edges.size(); ++i) edges[i].next = &edges[i + 1];
    CreditHost watch;
    watch.grant = credit;
    system.host = &watch;
    const uint64_t screenBefore = platform::ScreenVersion();
    FillSpans(&edges[0], &camera, kRow);
    const uint64_t screenGrew = platform::ScreenVersion() - screenBefore;
    system.host = &host;

    // The plain loop.
    std::vector<float> depths = buffer;
    std::vector<bool> written(32, false);
    uint64_t polls = 0;
    for (const Span& span : spans) {
      if (span.right < span.left) continue;
      const int n = span.right + 1 - span.left;
      const float dz =
          static_cast<float>((static_cast<double>(span.rightDepth) - static_cast<double>(span.leftDepth)) / n);
      float z = span.leftDepth;
      for (int x = span.left; x <= span.right; ++x) {
        z = z + dz;
        if (x < 0 || x >= 32 || !(z < depths[static_cast<size_t>(x)])) continue;
        depths[static_cast<size_t>(x)] = z;
        written[static_cast<size_t>(x)] = true;
        ++polls;
      }
    }
    const std::string where = "trial " + std::to_string(trial) + " credit " + std::to_string(credit);
    for (int x = 0; x < 32; ++x) {
      const size_t i = static_cast<size_t>(x);
      ASSERT_EQ(std::memcmp(&Depth(x, kRow), &depths[i], sizeof(float)), 0) << where << " x " << x;
      ASSERT_EQ(Color(x, kRow), written[i] ? word : 0u) << where << " x " << x;
      ASSERT_EQ(BitmapIndex(x, kRow), written[i] ? grey : 0) << where << " x " << x;
      ASSERT_EQ(WindowIndex(x, kRow), written[i] ? grey : 0) << where << " x " << x;
      drawn += written[i];
    }
    ASSERT_EQ(watch.Polls(), polls) << where;
    // The first poll finds no credit; then every (credit + 1)th looks.
    ASSERT_EQ(watch.looked, (polls + credit) / (uint64_t{credit} + 1)) << where;
    ASSERT_EQ(screenGrew, polls) << where;  // one for each pixel into the window
  }
  EXPECT_GT(drawn, 3000);
}

}  // namespace
}  // namespace qvx::raster_test

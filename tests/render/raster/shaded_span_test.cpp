// Gouraud and Phong spans: the running colour, the running normal made unit,
// the window copy of a Gouraud row and lighting only of visible pixels.
#include <cmath>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

constexpr Vector3 kBlack{0.0f, 0.0f, 0.0f};
constexpr Vector3 kWhite{1.0f, 1.0f, 1.0f};

uint32_t Grey(uint32_t level) { return 0x02000000u | level << 16 | level << 8 | level; }

using GouraudSpanTest = RasterFixture;

TEST_F(GouraudSpanTest, RunningColourStartsAtTheLeftAndStopsOneStepShortOfTheRight) {
  camera.mode = kGouraudMode;
  // Row 10 runs over five pixels from black at column 10 to white at 14.
  Shape quad{Colored(10, 10, kBlack), Colored(14, 10, kWhite), Colored(14, 12, kWhite), Colored(10, 12, kBlack)};
  FillPolygon(quad.get(), &camera);
  const uint32_t levels[5] = {0, 51, 102, 153, 204};
  for (int x = 10; x <= 14; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Color(x, 10), Grey(levels[x - 10]));
    EXPECT_EQ(BitmapIndex(x, 10), static_cast<int>(levels[x - 10]));
    // The row reached the window in one copy of the bitmap.
    EXPECT_EQ(WindowIndex(x, 10), static_cast<int>(levels[x - 10]));
  }
  EXPECT_EQ(host.polls, 10u);  // one per drawn pixel, two rows
}

TEST_F(GouraudSpanTest, ColourStepsDownTheEdges) {
  camera.mode = kGouraudMode;
  // The left edge runs from red at row 10 to blue at row 14 (four rows: a
  // quarter per row); the right edge carries the same colours.
  const Vector3 red{1.0f, 0.0f, 0.0f};
  const Vector3 blue{0.0f, 0.0f, 1.0f};
  Shape quad{Colored(10, 10, red), Colored(12, 10, red), Colored(12, 14, blue), Colored(10, 14, blue)};
  FillPolygon(quad.get(), &camera);
  const uint32_t words[4] = {0x020000FFu, 0x023F00BFu, 0x027F007Fu, 0x02BF003Fu};
  for (int y = 10; y < 14; ++y) EXPECT_EQ(Color(11, y), words[y - 10]) << y;
}

TEST_F(GouraudSpanTest, HiddenPixelsStillStepTheColour) {
  camera.mode = kGouraudMode;
  Depth(11, 10) = 0.0f;
  Shape quad{Colored(10, 10, kBlack), Colored(14, 10, kWhite), Colored(14, 12, kWhite), Colored(10, 12, kBlack)};
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(Color(11, 10), 0u);
  EXPECT_EQ(Color(12, 10), Grey(102));
  EXPECT_EQ(host.polls, 9u);
}

TEST_F(GouraudSpanTest, ColourStepIsScaledToTheByteRangeBeforeItIsRounded) {
  // The step is (right - left) / n x 255 in double, rounded to a float once;
  // rounding the quotient first and scaling it after moves these running
  // channels across a whole level at the pixel marked.
  camera.mode = kGouraudMode;
  const struct {
    float left, right;
    uint32_t red[5];
  } cases[] = {
      {0.452f, 0.637f, {115, 124, 134, 143, 152}},  // 153 at the last pixel the other way
      {0.128f, 0.468f, {32, 49, 67, 84, 102}},      // 101 at the last pixel the other way
  };
  int y = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    const Vector3 left{c.left, 0.0f, 0.0f};
    const Vector3 right{c.right, 0.0f, 0.0f};
    Shape quad{Colored(10, y, left), Colored(14, y, right), Colored(14, y + 2, right), Colored(10, y + 2, left)};
    FillPolygon(quad.get(), &camera);
    for (int x = 10; x <= 14; ++x) EXPECT_EQ(Color(x, y), 0x02000000u | c.red[x - 10]) << x;
    y += 10;
  }
}

TEST_F(GouraudSpanTest, GreyIsSummedBlueRedGreenInSinglePrecision) {
  // Corner colours whose running channels give a grey one level away when
  // summed in another order or in double precision.
  camera.mode = kGouraudMode;
  const struct {
    Vector3 color;
    int grey;
    uint32_t word;
  } cases[] = {
      {{0.939127803f, 0.198101491f, 0.192182451f}, 112, 0x023132EFu},  // others give 113
      {{0.430471778f, 0.648140132f, 0.23903513f}, 112, 0x023CA56Du},   // others give 111
  };
  int x = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grey);
    Shape quad{Colored(x, 10, c.color), Colored(x + 2, 10, c.color), Colored(x + 2, 11, c.color),
               Colored(x, 11, c.color)};
    FillPolygon(quad.get(), &camera);
    for (int column = x; column <= x + 2; ++column) {
      EXPECT_EQ(BitmapIndex(column, 10), c.grey) << column;
      EXPECT_EQ(Color(column, 10), c.word) << column;
    }
    x += 4;
  }
}

TEST_F(GouraudSpanTest, IconicWindowGetsNoCopy) {
  camera.mode = kGouraudMode;
  platform::ShowWindow(view->window, platform::SW_MINIMIZE);
  ASSERT_TRUE(platform::IsIconic(view->window));
  Shape quad{Colored(10, 10, kWhite), Colored(14, 10, kWhite), Colored(14, 12, kWhite), Colored(10, 12, kWhite)};
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(BitmapIndex(12, 10), 255);
  EXPECT_EQ(Color(12, 10), 0x02FFFFFFu);
  EXPECT_EQ(WindowPixelsSet(), 0);
}

TEST_F(GouraudSpanTest, EverySpanIsCopiedToTheWindowEvenWithNothingDrawn) {
  camera.mode = kGouraudMode;
  platform::ShowWindow(view->window, platform::SW_MINIMIZE);
  Shape quad{Colored(10, 10, kWhite), Colored(14, 10, kWhite), Colored(14, 12, kWhite), Colored(10, 12, kWhite)};
  FillPolygon(quad.get(), &camera);  // into the bitmap only
  platform::ShowWindow(view->window, platform::SW_RESTORE);
  ASSERT_EQ(WindowIndex(12, 10), 0);
  // The same quad again: every pixel ties and none is drawn or polled, yet
  // each span's row of the bitmap reaches the window.
  const uint64_t polls = host.polls;
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(host.polls, polls);
  for (int y = 10; y < 12; ++y)
    for (int x = 10; x <= 14; ++x) EXPECT_EQ(WindowIndex(x, y), 255) << x << "," << y;
  EXPECT_EQ(WindowPixelsSet(), 10);
}

// A directional light shining along -x onto surfaces of colour 1 with
// diffuse coefficient 1 and no ambient or specular light: a pixel's red,
// green and blue are each 255 times the x of the unit normal it was lit with.
class PhongSpanTest : public RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    camera.mode = kPhongMode;
    camera.surfaceColor = kWhite;
    camera.ambientColor = kBlack;
    camera.diffuseCoefficient = 1.0f;
    camera.specularCoefficient = 0.0f;
    camera.specularExponent = 1.0f;
    camera.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
    light.kind = kDirectionalLight;
    light.direction = Vector3{-1.0f, 0.0f, 0.0f};
    light.color = kWhite;
    camera.lights = &light;
  }

  static Vertex WithNormal(int x, int y, Vector3 normal) {
    Vertex v = At(x, y);
    v.worldNormal = normal;
    v.worldPosition = Vector3{static_cast<float>(x), static_cast<float>(y), 0.0f};
    return v;
  }

  Light light;
};

TEST_F(PhongSpanTest, SecondPixelIsLitWithTheInterpolatedNormalMadeUnit) {
  // Two pixels per row, normal (1, 0, 0) on the left, (0, 1, 0) on the right:
  // the second pixel's running normal (0.5, 0.5, 0) is lit as
  // (1/sqrt 2, 1/sqrt 2, 0), giving 180 rather than 127.
  const Vector3 x{1.0f, 0.0f, 0.0f};
  const Vector3 y{0.0f, 1.0f, 0.0f};
  Shape quad{WithNormal(10, 10, x), WithNormal(11, 10, y), WithNormal(11, 12, y), WithNormal(10, 12, x)};
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(Color(10, 10), Grey(255));
  EXPECT_EQ(Color(11, 10), Grey(180));
  EXPECT_EQ(BitmapIndex(11, 10), 180);
  EXPECT_EQ(WindowIndex(11, 10), 180);
  EXPECT_EQ(host.polls, 4u);
}

TEST_F(PhongSpanTest, SameNormalOnBothEdgesIsNormalisedEverywhere) {
  // A normal of length 2 at every corner lights as the unit normal.
  const Vector3 longNormal{2.0f * 0.6f, 2.0f * 0.8f, 0.0f};
  Shape quad{WithNormal(4, 4, longNormal), WithNormal(12, 4, longNormal), WithNormal(12, 8, longNormal),
             WithNormal(4, 8, longNormal)};
  FillPolygon(quad.get(), &camera);
  for (int y = 4; y < 8; ++y)
    for (int x = 4; x <= 12; ++x) EXPECT_EQ(Color(x, y), Grey(153)) << x << "," << y;  // 0.6 x 255
}

TEST_F(PhongSpanTest, ZeroLengthNormalIsLitAsNoDirection) {
  // From (1, 0, 0) to (-1, 0, 0) over two pixels: the second pixel's normal
  // is exactly zero. It gets the ambient light only, and no division by zero.
  camera.ambientColor = Vector3{0.2f, 0.2f, 0.2f};
  const Vector3 plus{1.0f, 0.0f, 0.0f};
  const Vector3 minus{-1.0f, 0.0f, 0.0f};
  Shape quad{WithNormal(10, 10, plus), WithNormal(11, 10, minus), WithNormal(11, 11, minus), WithNormal(10, 11, plus)};
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(Color(10, 10), Grey(255));
  EXPECT_EQ(Color(11, 10), Grey(51));
}

TEST_F(PhongSpanTest, HiddenPixelIsNotLit) {
  // A point light records the last point it lit in its direction.
  light.kind = kPointLight;
  light.position = Vector3{0.0f, 0.0f, -10.0f};
  light.direction = Vector3{0.0f, 0.0f, 7.0f};
  for (int y = 10; y < 12; ++y)
    for (int x = 10; x <= 11; ++x) Depth(x, y) = 0.0f;  // something nearer everywhere
  const Vector3 z{0.0f, 0.0f, -1.0f};
  Shape quad{WithNormal(10, 10, z), WithNormal(11, 10, z), WithNormal(11, 12, z), WithNormal(10, 12, z)};
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(light.direction.z, 7.0f);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(host.polls, 0u);
  // With the way clear the same light does light the pixels.
  for (int y = 10; y < 12; ++y)
    for (int x = 10; x <= 11; ++x) Depth(x, y) = kFar;
  FillPolygon(quad.get(), &camera);
  EXPECT_NE(light.direction.z, 7.0f);
  EXPECT_EQ(Written().size(), 4u);
}

TEST_F(PhongSpanTest, HiddenPixelsStillStepTheNormalAndThePosition) {
  // One row of three pixels, normal (1, 0, 0) to (0, 1, 0) and position x 10
  // to 12, the middle pixel hidden. The third pixel is lit two steps on:
  // normal (1/3, 2/3, 0), giving 114 (one step would give 228), at x 10 + 4/3.
  // A black point light after the white one records that point's ray.
  Light recorder;
  recorder.kind = kPointLight;
  recorder.position = Vector3{0.0f, 10.0f, -1.0f};
  light.next = &recorder;
  Depth(11, 10) = 0.0f;
  const Vector3 x{1.0f, 0.0f, 0.0f};
  const Vector3 y{0.0f, 1.0f, 0.0f};
  Shape quad{WithNormal(10, 10, x), WithNormal(12, 10, y), WithNormal(12, 11, y), WithNormal(10, 11, x)};
  FillPolygon(quad.get(), &camera);
  light.next = nullptr;
  EXPECT_EQ(Color(10, 10), Grey(255));
  EXPECT_EQ(Color(11, 10), 0u);
  EXPECT_EQ(Color(12, 10), Grey(114));
  // The ray from (0, 10, -1) to (34/3, 10, 0): x over z is 34/3.
  EXPECT_NEAR(recorder.direction.x / recorder.direction.z, 34.0 / 3.0, 1e-3);
  EXPECT_EQ(host.polls, 2u);
}

TEST_F(PhongSpanTest, IconicWindowGetsNoPixels) {
  platform::ShowWindow(view->window, platform::SW_MINIMIZE);
  const Vector3 x{1.0f, 0.0f, 0.0f};
  Shape quad{WithNormal(10, 10, x), WithNormal(14, 10, x), WithNormal(14, 14, x), WithNormal(10, 14, x)};
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(BitmapIndex(12, 12), 255);
  EXPECT_EQ(WindowPixelsSet(), 0);
}

}  // namespace
}  // namespace qvx::raster_test

// Nothing is written outside the View's buffers, the bucket table or the
// edge pool: pixels on column width or row height (a viewport ending at the
// View's edge admits them) are skipped, and so are edges beyond the table's
// capacities. The View's buffers are swapped for copies with guard cells.
#include <vector>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

constexpr int kGuard = 64;
constexpr uint32_t kColorGuard = 0xDEADBEEFu;
constexpr float kDepthGuard = -123.0f;

class BufferBoundsTest : public RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    const size_t cells = static_cast<size_t>(view->width) * view->height;
    colors_.assign(cells + 2 * kGuard, kColorGuard);
    depths_.assign(cells + 2 * kGuard, kDepthGuard);
    for (size_t i = 0; i < cells; ++i) {
      colors_[kGuard + i] = 0;
      depths_[kGuard + i] = kFar;
    }
    savedColors_ = view->colorBuffer;
    savedDepths_ = view->depthBuffer;
    view->colorBuffer = colors_.data() + kGuard;
    view->depthBuffer = depths_.data() + kGuard;
  }

  void TearDown() override {
    view->colorBuffer = savedColors_;
    view->depthBuffer = savedDepths_;
    RasterFixture::TearDown();
  }

  void ExpectGuardsIntact() {
    const size_t cells = static_cast<size_t>(view->width) * view->height;
    for (int i = 0; i < kGuard; ++i) {
      ASSERT_EQ(colors_[i], kColorGuard) << i;
      ASSERT_EQ(colors_[kGuard + cells + i], kColorGuard) << i;
      ASSERT_EQ(depths_[i], kDepthGuard) << i;
      ASSERT_EQ(depths_[kGuard + cells + i], kDepthGuard) << i;
    }
  }

  std::vector<uint32_t> colors_;
  std::vector<float> depths_;
  uint32_t* savedColors_ = nullptr;
  float* savedDepths_ = nullptr;
};

TEST_F(BufferBoundsTest, PolygonOnTheRightAndBottomBoundsStaysInside) {
  // The viewport covers the whole 32 x 32 View; clipping leaves corners on
  // column 32 and row 32.
  for (int16_t mode : {kHiddenLineMode, kNonShadingMode, kFlatMode, kGouraudMode, kPhongMode}) {
    SCOPED_TRACE(mode);
    camera.mode = mode;
    Shape quad{At(20, 20), At(32, 20), At(32, 32), At(20, 32)};
    for (int i = 0; i < 4; ++i) {
      quad[i].color = Vector3{0.5f, 0.5f, 0.5f};
      quad[i].worldNormal = Vector3{0.0f, 0.0f, 1.0f};
    }
    FillPolygon(quad.get(), &camera);
    DrawEdgeOutlines(quad.get(), &camera);
    DrawWireFrame(quad.get(), &camera);
    ExpectGuardsIntact();
    // The View's last column and row are drawn.
    EXPECT_NE(Color(31, 25), 0u);
    EXPECT_NE(Color(25, 31), 0u);
    EXPECT_NE(Color(31, 31), 0u);
    for (int i = 0; i < 32 * 32; ++i) {
      view->colorBuffer[i] = 0;
      view->depthBuffer[i] = kFar;
    }
  }
}

TEST_F(BufferBoundsTest, PixelWritersSkipPixelsOutsideTheView) {
  const Vector3 white{1.0f, 1.0f, 1.0f};
  PutShadedPixel(32, 5, &white, view);
  PutShadedPixel(5, 32, &white, view);
  PutShadedPixel(-1, 5, &white, view);
  PutShadedPixel(5, -1, &white, view);
  camera.vpRight = 40;
  camera.vpBottom = 40;
  PutOutlinePixel(100, 100, &white, &camera);  // clamped to (40, 40): outside
  PutOutlinePixel(36, 0, &white, &camera);
  ExpectGuardsIntact();
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(host.polls, 0u);  // a skipped pixel is not polled either
}

TEST_F(BufferBoundsTest, ViewportLargerThanTheViewDrawsOnlyTheViewsPixels) {
  camera.vpRight = 40;
  camera.vpBottom = 40;
  for (int16_t mode : {kNonShadingMode, kGouraudMode, kPhongMode}) {
    camera.mode = mode;
    Shape triangle{At(10, 10), At(39, 12), At(15, 39)};
    FillPolygon(triangle.get(), &camera);
    DrawEdgeOutlines(triangle.get(), &camera);
  }
  Vertex a = At(35, 0);
  Vertex b = At(35, 30);
  const Centroid centroid{0, 0};
  DrawOutlineEdge(&a, &b, &centroid, &camera);  // wholly right of the View
  ExpectGuardsIntact();
  EXPECT_NE(Color(31, 12), 0u);
}

TEST_F(BufferBoundsTest, SpanFillersGivenRowsOutsideTheView) {
  Edge left;
  Edge right;
  left.xPixel = -3;
  right.xPixel = 40;
  left.next = &right;
  for (int16_t mode : {kNonShadingMode, kGouraudMode}) {
    camera.mode = mode;
    FillSpans(&left, &camera, -1);
    FillSpans(&left, &camera, 32);
    FillSpans(&left, &camera, 5);
  }
  FillPhongSpans(&left, &camera, 32);
  FillPhongSpans(&left, &camera, 6);
  ExpectGuardsIntact();
  EXPECT_EQ(Spans(5), (std::vector<std::pair<int, int>>{{0, 31}}));
  EXPECT_EQ(Spans(6), (std::vector<std::pair<int, int>>{{0, 31}}));
}

TEST_F(BufferBoundsTest, SpanStartingLeftOfTheViewStepsOverTheColumnsItSkips) {
  // The same span twice: on row 5 from column -3, on row 7 from column 0.
  // Skipped columns still step the depth, the colour and the normal, so
  // column x of row 5 gets what column x + 3 of row 7 gets.
  Light light;
  light.kind = kDirectionalLight;
  light.direction = Vector3{-1.0f, 0.0f, 0.0f};
  light.color = Vector3{1.0f, 1.0f, 1.0f};
  camera.lights = &light;
  camera.surfaceColor = Vector3{1.0f, 1.0f, 1.0f};
  camera.diffuseCoefficient = 1.0f;
  for (int16_t mode : {kNonShadingMode, kGouraudMode, kPhongMode}) {
    SCOPED_TRACE(mode);
    camera.mode = mode;
    for (int i = 0; i < 32 * 32; ++i) {
      view->colorBuffer[i] = 0;
      view->depthBuffer[i] = kFar;
    }
    Edge left;
    Edge right;
    left.next = &right;
    left.depth = 0.25f;
    right.depth = 0.75f;
    // Gouraud colours; Phong normals, from (1, 0, 0) to (0, 1, 0).
    left.shade = Vector3{1.0f, 0.0f, 0.3f};
    right.shade = Vector3{0.0f, 1.0f, 0.7f};
    left.worldPosition = Vector3{0.0f, 0.0f, 0.0f};
    right.worldPosition = Vector3{31.0f, 0.0f, 0.0f};
    const int16_t firsts[2] = {-3, 0};
    const int16_t rows[2] = {5, 7};
    for (int i = 0; i < 2; ++i) {
      left.xPixel = firsts[i];
      right.xPixel = static_cast<int16_t>(firsts[i] + 31);
      if (mode == kPhongMode)
        FillPhongSpans(&left, &camera, rows[i]);
      else
        FillSpans(&left, &camera, rows[i]);
    }
    ExpectGuardsIntact();
    EXPECT_EQ(Spans(5), (std::vector<std::pair<int, int>>{{0, 28}}));
    for (int x = 0; x <= 28; ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(Color(x, 5), Color(x + 3, 7));
      EXPECT_EQ(view->depthBuffer[5 * 32 + x], view->depthBuffer[7 * 32 + x + 3]);
    }
    // The values do change along the span, or the comparison shows nothing.
    EXPECT_NE(view->depthBuffer[5 * 32], view->depthBuffer[5 * 32 + 28]);
    if (mode != kNonShadingMode) {
      EXPECT_NE(Color(0, 5), Color(28, 5));
    }
    // A span wholly left of the View draws nothing.
    const uint64_t polls = host.polls;
    left.xPixel = -20;
    right.xPixel = -1;
    if (mode == kPhongMode)
      FillPhongSpans(&left, &camera, 9);
    else
      FillSpans(&left, &camera, 9);
    EXPECT_TRUE(Spans(9).empty());
    EXPECT_EQ(host.polls, polls);
  }
  camera.lights = nullptr;
}

TEST_F(BufferBoundsTest, EdgesBeyondThePoolAreSkipped) {
  // A comb of 1200 vertices alternating between rows 4 and 28: every edge
  // is non-horizontal, more than the pool holds.
  std::vector<Vertex> corners;
  for (int i = 0; i < 1200; ++i) corners.push_back(At(i % 32, i % 2 == 0 ? 4 : 28));
  Shape comb(std::move(corners));
  std::vector<Edge> pool(kEdgePoolCount + 8);
  for (size_t i = kEdgePoolCount; i < pool.size(); ++i) pool[i].endY = 4321;
  Edge* savedPool = device->edgePool;
  device->edgePool = pool.data();
  FillPolygon(comb.get(), &camera);
  device->edgePool = savedPool;
  for (size_t i = kEdgePoolCount; i < pool.size(); ++i) {
    EXPECT_EQ(pool[i].endY, 4321);
    EXPECT_EQ(pool[i].next, nullptr);
  }
  ExpectGuardsIntact();
}

TEST_F(BufferBoundsTest, EdgesStartingOutsideTheBucketTableAreSkipped) {
  const platform::HGLOBAL memoryHandle = device->memoryHandle;
  const platform::HGLOBAL poolHandle = device->edgePoolHandle;
  const int16_t showCommand = device->showCommand;
  Shape tall{At(5, -300), At(25, -300), At(25, 2000), At(5, 2000)};
  FillPolygon(tall.get(), &camera);
  Shape low{At(5, 1500), At(25, 1500), At(25, 3000)};
  FillPolygon(low.get(), &camera);
  EXPECT_EQ(device->memoryHandle, memoryHandle);
  EXPECT_EQ(device->edgePoolHandle, poolHandle);
  EXPECT_EQ(device->showCommand, showCommand);
  ExpectGuardsIntact();
}

}  // namespace
}  // namespace qvx::raster_test

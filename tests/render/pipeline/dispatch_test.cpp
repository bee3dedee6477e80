// DispatchPolygon through DrawPolygon: what each mode and kind draws.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "pipeline_fixture.h"
#include "render/pipeline/pipeline.h"

namespace {

using pipelinetest::Build;
using pipelinetest::PipelineTest;
using pipelinetest::Shape;

constexpr uint32_t kEdgeWord = 0x020000FF;  // the fixture's red edge colour

class DispatchTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    light.kind = qvx::kDirectionalLight;
    light.direction = qvx::Vector3{0, 0.6f, 0.8f};
    light.color = qvx::Vector3{1, 1, 1};
    camera.lights = &light;
  }

  // A triangle inside the viewport facing the viewer.
  qvx::Polygon* Triangle(Shape* shape, int16_t kind) {
    return Build(shape, kind, {{12, 10, 2, {0, 0, -1}}, {50, 14, 2, {0, -0.5f, -1}}, {20, 36, 3, {0.5f, 0, -1}}});
  }

  std::set<uint32_t> WrittenColors() const {
    std::set<uint32_t> words;
    for (int i = 0; i < kWidth * kHeight; ++i)
      if (view->colorBuffer[i] != 0) words.insert(view->colorBuffer[i]);
    return words;
  }

  qvx::Light light;
};

TEST_F(DispatchTest, OutlinePolygonInPhongModeIsOnlyAWireFrame) {
  camera.mode = qvx::kPhongMode;
  Shape shape;
  qvx::DrawPolygon(Triangle(&shape, qvx::kOutlinePolygon), &camera);
  EXPECT_EQ(DepthWrites(), 0);
  EXPECT_TRUE(WrittenColors().empty());
  EXPECT_GT(LitBitmapPixels(), 0);
  EXPECT_EQ(counter.polls, 1u);  // the wire frame's one turn
}

// Any kind in wire-frame mode, and an outline polygon in every mode, is
// clipped like a filled one: crossing the right side, it runs along column
// vpRight.
TEST_F(DispatchTest, WireFrameAcrossTheRightSideRunsAlongColumnVpRight) {
  for (int16_t mode : {qvx::kWireFrameMode, qvx::kGouraudMode}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    Clear();
    camera.mode = mode;
    Shape shape;
    qvx::DrawPolygon(Build(&shape, mode == qvx::kWireFrameMode ? qvx::kSmoothPolygon : qvx::kOutlinePolygon,
                           {{30, 12, 1}, {63, 24, 1}, {30, 36, 1}}),
                     &camera);
    int onColumn = 0;
    for (int y = 0; y < kHeight; ++y) {
      onColumn += y >= 21 && y <= 26 && BitmapIndex(56, y) != 0;
      for (int x = 57; x < kWidth; ++x) EXPECT_EQ(BitmapIndex(x, y), 0) << x << ", " << y;
    }
    EXPECT_GE(onColumn, 5);  // the segment from row 21 to row 26 made by the clipper
  }
}

TEST_F(DispatchTest, PlainKindsInShadedModesAndModesBelowOneDrawNothing) {
  struct Case {
    int16_t mode, kind;
  };
  using namespace qvx;
  // 3, 0 and -4 are plain kinds too; 7 draws as Phong; 0 and -1 are no mode.
  const Case cases[] = {{kGouraudMode, kPlainPolygon},
                        {kGouraudMode, 3},
                        {kPhongMode, kPlainPolygon},
                        {kPhongMode, 3},
                        {7, 0},
                        {kGouraudMode, -4},
                        {0, kSmoothPolygon},
                        {-1, kOutlinePolygon},
                        {0, kFacetedPolygon}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << c.kind);
    camera.mode = c.mode;
    counter.polls = 0;
    Shape shape;
    qvx::DrawPolygon(Triangle(&shape, c.kind), &camera);
    EXPECT_EQ(DepthWrites(), 0);
    EXPECT_EQ(LitBitmapPixels(), 0);
    EXPECT_EQ(counter.polls, 0u);
    EXPECT_EQ(camera.mode, c.mode);
  }
}

// A faceted polygon among smooth ones: filled with the one colour that the
// flat lighting gives it, also where the mode interpolates or lights per
// pixel. The Camera's mode is never changed for it: a hook that reads the
// Camera at every poll of the fill sees the mode the caller set.
TEST_F(DispatchTest, FacetedPolygonIsFilledFlatInGouraudAndPhongModes) {
  class ModeWatch : public pipelinetest::PollCounter {
   public:
    void OnPoll() override {
      PollCounter::OnPoll();
      seen.insert(watched->mode);
    }
    const qvx::Camera* watched = nullptr;
    std::set<int> seen;
  };
  camera.mode = qvx::kFlatMode;
  Shape reference;
  qvx::DrawPolygon(Triangle(&reference, qvx::kFacetedPolygon), &camera);
  const std::set<uint32_t> flat = WrittenColors();
  ASSERT_EQ(flat.size(), 1u);
  for (int16_t mode : {qvx::kGouraudMode, qvx::kPhongMode, int16_t{9}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    Clear();
    camera.mode = mode;
    ModeWatch watch;
    watch.watched = &camera;
    system.host = &watch;
    Shape shape;
    qvx::DrawPolygon(Triangle(&shape, qvx::kFacetedPolygon), &camera);
    system.host = &counter;
    EXPECT_EQ(WrittenColors(), flat);
    EXPECT_GT(watch.polls, 100u) << "polled while filling";
    EXPECT_EQ(watch.seen, std::set<int>{mode});
    EXPECT_EQ(camera.mode, mode);
  }
}

TEST_F(DispatchTest, OutlinesFollowTheModeAndEdgesOn) {
  struct Case {
    int16_t mode, edgesOn;
    bool outlined;
  };
  const Case cases[] = {
      {qvx::kHiddenLineMode, 0, true},  // always
      {qvx::kNonShadingMode, 0, false}, {qvx::kNonShadingMode, 1, true}, {qvx::kFlatMode, 1, true},
      {qvx::kGouraudMode, 1, true},     {qvx::kPhongMode, 0, false},     {qvx::kPhongMode, 1, true},
      {qvx::kGouraudMode, 2, false},  // a flag counts only when it is 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " edgesOn " << c.edgesOn);
    Clear();
    camera.mode = c.mode;
    camera.edgesOn = c.edgesOn;
    Shape shape;
    qvx::DrawPolygon(Triangle(&shape, qvx::kSmoothPolygon), &camera);
    EXPECT_EQ(WrittenColors().count(kEdgeWord), c.outlined ? 1u : 0u);
    EXPECT_GT(DepthWrites(), 0);
  }
}

TEST_F(DispatchTest, GouraudModeLightsTheCorners) {
  camera.mode = qvx::kGouraudMode;
  Shape shape;
  qvx::DrawPolygon(Triangle(&shape, qvx::kSmoothPolygon), &camera);
  for (const qvx::Vertex& vertex : shape.vertices) EXPECT_GT(vertex.color.x, 0.2f);  // above the ambient share
  EXPECT_GT(WrittenColors().size(), 1u);                                             // interpolated
}

// Flat mode, a smooth triangle with one corner left of the viewport: the
// face normal is the mean over the four corners of the clipped polygon, two
// of them made by the clipper, not over the caller's three.
TEST_F(DispatchTest, FlatModeAveragesTheNormalsOfTheClippedPolygon) {
  camera.mode = qvx::kFlatMode;
  Shape shape;
  qvx::Polygon* polygon =
      Build(&shape, qvx::kSmoothPolygon, {{0, 20, 1, {1, 0, 0}}, {30, 10, 1, {0, 0, -1}}, {30, 30, 1, {0, 0, -1}}});
  qvx::DrawPolygon(polygon, &camera);
  // Both new corners lie 8 / 30 of the way from the outside corner:
  // (1 - 8/30, 0, -8/30) made unit.
  const double x = 1 - 8.0 / 30;
  const double z = -8.0 / 30;
  const double length = std::sqrt(x * x + z * z);
  EXPECT_NEAR(polygon->worldNormal.x, 2 * (x / length) / 4, 1e-6);
  EXPECT_EQ(polygon->worldNormal.y, 0.0f);
  EXPECT_NEAR(polygon->worldNormal.z, (2 * (z / length) - 2) / 4, 1e-6);
}

}  // namespace

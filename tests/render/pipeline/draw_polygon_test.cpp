// DrawPolygon: the stopped View, the trivial reject, what goes to the clipper
// and what comes back to the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "pipeline_fixture.h"
#include "platform/kernel/kernel.h"
#include "render/pipeline/pipeline.h"

namespace {

using pipelinetest::Build;
using pipelinetest::BuildWorld;
using pipelinetest::PipelineTest;
using pipelinetest::ScreenPoint;
using pipelinetest::Shape;

using DrawPolygonTest = PipelineTest;

TEST_F(DrawPolygonTest, StoppedViewLeavesEverythingAsItWas) {
  Shape shape;
  qvx::Polygon* polygon = Build(&shape, qvx::kSmoothPolygon, {{10, 10, 1}, {40, 12, 1}, {20, 30, 1}});
  for (qvx::Vertex& vertex : shape.vertices) {
    vertex.worldPosition = vertex.worldNormal = vertex.color = qvx::Vector3{7, 8, 9};
    vertex.depth = -3;
    vertex.screenX = vertex.screenY = 999;
  }
  std::deque<qvx::Vertex> before = shape.vertices;
  camera.outTotal = camera.outMax = 77;
  camera.mode = qvx::kPhongMode;
  view->active = 0;
  qvx::DrawPolygon(polygon, &camera);
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(std::memcmp(&before[i], &shape.vertices[i], sizeof(qvx::Vertex)), 0) << "Vertex " << i;
  EXPECT_EQ(camera.outTotal, 77);  // not even counted
  EXPECT_EQ(counter.polls, 0u);
  EXPECT_EQ(DepthWrites(), 0);
  EXPECT_EQ(LitBitmapPixels(), 0);
}

TEST_F(DrawPolygonTest, PolygonWhollyOutsideOnePlaneIsRejectedAfterOnePoll) {
  struct Case {
    const char* what;
    std::initializer_list<ScreenPoint> points;
  };
  const Case cases[] = {
      {"left", {{0, 10, 1}, {7, 20, 1}, {2, 30, 1}}},
      {"right", {{57, 10, 1}, {63, 20, 1}, {60, 30, 1}}},
      {"above", {{10, 0, 1}, {40, 7, 1}, {20, 2, 1}}},
      {"below", {{10, 41, 1}, {40, 47, 1}, {20, 45, 1}}},
      {"in front of the near plane", {{10, 10, -0.5}, {40, 12, -0.5}, {20, 30, -0.25}}},
      {"beyond the far plane", {{10, 10, 101}, {40, 12, 150}, {20, 30, 200}}},
      {"no vertices", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shape shape;
    qvx::Polygon* polygon = Build(&shape, qvx::kSmoothPolygon, c.points);
    const uint64_t allocations = platform::GetMemoryStats().allocations;
    counter.polls = 0;
    qvx::DrawPolygon(polygon, &camera);
    EXPECT_EQ(camera.outMax, polygon->vertexCount);
    EXPECT_EQ(counter.polls, 1u);
    EXPECT_EQ(DepthWrites(), 0);
    EXPECT_EQ(LitBitmapPixels(), 0);
    EXPECT_EQ(platform::GetMemoryStats().allocations, allocations);  // the clipper never ran
  }
}

TEST_F(DrawPolygonTest, VerticesOnTheBorderAreDrawnWithoutClipping) {
  Shape shape;
  qvx::Polygon* polygon = Build(&shape, qvx::kPlainPolygon, {{8, 8, 1}, {56, 8, 1}, {8, 40, 1}});
  const uint64_t allocations = platform::GetMemoryStats().allocations;
  qvx::DrawPolygon(polygon, &camera);
  EXPECT_EQ(camera.outTotal, 0);
  EXPECT_EQ(platform::GetMemoryStats().allocations, allocations);
  EXPECT_LT(Depth(8, 8), camera.clearDepth);
  EXPECT_LT(Depth(55, 8), camera.clearDepth);
}

// One corner left and two right: no single plane holds all three, so the
// triangle is clipped to a band from column vpLeft to column vpRight.
TEST_F(DrawPolygonTest, PolygonAcrossBothSidesIsClippedAndTheCallersListComesBack) {
  Shape shape;
  qvx::Polygon* polygon = Build(&shape, qvx::kPlainPolygon, {{0, 24, 1}, {63, 12, 1}, {63, 36, 1}});
  const Shape::Links links = shape.SaveLinks();
  const uint32_t liveBlocks = platform::GetMemoryStats().liveBlocks;
  qvx::DrawPolygon(polygon, &camera);
  EXPECT_EQ(camera.outMax, 2);
  EXPECT_TRUE(shape.Intact(links));
  EXPECT_EQ(platform::GetMemoryStats().liveBlocks, liveBlocks);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (x < 8 || x > 56 || y < 8 || y > 40) {
        ASSERT_EQ(Depth(x, y), camera.clearDepth) << x << ", " << y;
      }
    }
  EXPECT_LT(Depth(8, 24), camera.clearDepth);
  EXPECT_LT(Depth(56, 24), camera.clearDepth);  // the column vpRight itself is drawn
}

// One corner left, two above, and every edge passes outside the viewport's
// corner: the clipper removes all Vertices and nothing is drawn or polled.
TEST_F(DrawPolygonTest, PolygonMissingTheViewportDrawsNothingAndDoesNotPoll) {
  Shape shape;
  qvx::Polygon* polygon = Build(&shape, qvx::kPlainPolygon, {{0, 12, 1}, {12, 0, 1}, {9, 2, 1}});
  const Shape::Links links = shape.SaveLinks();
  const platform::MemoryStats before = platform::GetMemoryStats();
  qvx::DrawPolygon(polygon, &camera);
  const platform::MemoryStats after = platform::GetMemoryStats();
  EXPECT_EQ(after.allocations, before.allocations + 1);  // it did go to the clipper
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(counter.polls, 0u);
  EXPECT_EQ(DepthWrites(), 0);
  EXPECT_TRUE(shape.Intact(links));
}

// When the scratch block cannot be had or locked the polygon is not drawn,
// nothing is polled, and no block is left behind.
TEST_F(DrawPolygonTest, ScratchFailureDrawsNothing) {
  for (platform::FaultKind fault : {platform::FaultKind::Allocation, platform::FaultKind::Lock}) {
    SCOPED_TRACE(fault == platform::FaultKind::Allocation ? "allocation" : "lock");
    Shape shape;
    qvx::Polygon* polygon = Build(&shape, qvx::kPlainPolygon, {{0, 24, 1}, {40, 12, 1}, {40, 36, 1}});
    const Shape::Links links = shape.SaveLinks();
    const uint32_t liveBlocks = platform::GetMemoryStats().liveBlocks;
    counter.polls = 0;
    platform::InjectFault(fault, 1);
    qvx::DrawPolygon(polygon, &camera);
    platform::InjectFault(fault, 0);
    EXPECT_EQ(DepthWrites(), 0);
    EXPECT_EQ(counter.polls, 0u);
    EXPECT_EQ(platform::GetMemoryStats().liveBlocks, liveBlocks);
    EXPECT_TRUE(shape.Intact(links));
  }
}

// With the near plane close to the eye, a single violation can make far
// more than six crossings: the two near-plane Vertices project far out on
// both sides and are split again at every viewport bound. (Found by search:
// one violation, ten temporary Vertices.) The clipper takes a further block
// instead of writing past the first; if that fails, nothing is drawn.
TEST_F(DrawPolygonTest, PolygonNeedingMoreThanSixVerticesPerViolationTakesMoreRoom) {
  camera.hither = -0.98f;
  for (uint64_t failingAllocation : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "failing allocation " << failingAllocation);
    Clear();
    Shape shape;
    qvx::Polygon* polygon = BuildWorld(&shape, 2,
                                       {{33.506588f, 28.0302486f, 2.16803265f},
                                        {-44.7567024f, -57.7809715f, -1.83344114f},
                                        {42.9456558f, 44.8878555f, 1.17348254f},
                                        {39.1572227f, 51.8598061f, 1.34249938f}});
    qvx::TransformPolygon(polygon, &camera);
    qvx::CountOutcodes(polygon, &camera);
    ASSERT_EQ(camera.outTotal, 1);  // one corner in front of the near plane, nothing else
    const Shape::Links links = shape.SaveLinks();
    const platform::MemoryStats before = platform::GetMemoryStats();
    platform::InjectFault(platform::FaultKind::Allocation, failingAllocation);
    qvx::DrawPolygon(polygon, &camera);
    platform::InjectFault(platform::FaultKind::Allocation, 0);
    const platform::MemoryStats after = platform::GetMemoryStats();
    EXPECT_EQ(after.allocations, before.allocations + (failingAllocation ? 1 : 2));
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(DepthWrites() > 0, failingAllocation == 0);
    EXPECT_TRUE(shape.Intact(links));
  }
}

}  // namespace

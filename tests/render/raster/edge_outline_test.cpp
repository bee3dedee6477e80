// Depth-tested outlines: which pixels an edge covers, the probe beside the
// edge and its turn at the viewport border, the bias and the pixel writer.
#include <set>
#include <utility>
#include <vector>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

using Pixels = std::vector<std::pair<int, int>>;
using EdgeOutlineTest = RasterFixture;

Pixels Sorted(Pixels pixels) {
  std::set<std::pair<int, int>> byRow;
  for (auto [x, y] : pixels) byRow.insert({y, x});
  Pixels out;
  for (auto [y, x] : byRow) out.push_back({x, y});
  return out;
}

TEST_F(EdgeOutlineTest, EdgeCoversItsPixelsButNotTheFarEndpoint) {
  const struct {
    const char* name;
    Vertex a, b;
    Pixels pixels;
  } cases[] = {
      {"vertical",
       At(10, 10),
       At(10, 20),
       {{10, 10}, {10, 11}, {10, 12}, {10, 13}, {10, 14}, {10, 15}, {10, 16}, {10, 17}, {10, 18}, {10, 19}}},
      {"vertical, given bottom first",
       At(10, 20),
       At(10, 10),
       {{10, 10}, {10, 11}, {10, 12}, {10, 13}, {10, 14}, {10, 15}, {10, 16}, {10, 17}, {10, 18}, {10, 19}}},
      {"horizontal",
       At(10, 10),
       At(20, 10),
       {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}, {15, 10}, {16, 10}, {17, 10}, {18, 10}, {19, 10}}},
      {"horizontal, given right first",
       At(20, 10),
       At(10, 10),
       {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}, {15, 10}, {16, 10}, {17, 10}, {18, 10}, {19, 10}}},
      // Shallow: one pixel per column, y truncated.
      {"shallow", At(10, 10), At(16, 13), {{10, 10}, {11, 10}, {12, 11}, {13, 11}, {14, 12}, {15, 12}}},
      // 45 degrees rising to the right is steep: stepped down from (15, 10),
      // so (15, 10) is drawn and (10, 15) is not.
      {"45 degrees", At(10, 15), At(15, 10), {{15, 10}, {14, 11}, {13, 12}, {12, 13}, {11, 14}}},
      {"45 degrees falling", At(10, 10), At(13, 13), {{10, 10}, {11, 11}, {12, 12}}},
      {"equal endpoints", At(12, 12), At(12, 12), {}},
  };
  const Centroid centroid{16, 16};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 32 * 32; ++i) {
      view->colorBuffer[i] = 0;
      view->depthBuffer[i] = kFar;
    }
    host.polls = 0;
    DrawOutlineEdge(&c.a, &c.b, &centroid, &camera);
    EXPECT_EQ(Written(), Sorted(c.pixels));
    EXPECT_EQ(host.polls, c.pixels.size());
  }
}

TEST_F(EdgeOutlineTest, ProbeLooksAwayFromTheCentroidAndTurnsAtTheBorder) {
  // The View's viewport is 0..32: an endpoint is well inside on 2..30.
  const struct {
    const char* name;
    Vertex a, b;
    Centroid centroid;
    int probeX, probeY;  // where the probe lies from the pixel
  } cases[] = {
      {"shallow, centroid below", At(10, 10), At(20, 10), {15, 15}, 0, -1},
      {"shallow, centroid above", At(10, 20), At(20, 20), {15, 15}, 0, 1},
      {"shallow, two rows from the top", At(10, 2), At(20, 2), {15, 15}, 0, -1},
      {"shallow, next to the top", At(10, 1), At(20, 1), {15, 15}, 0, 1},
      {"shallow, endpoint next to the right", At(10, 10), At(31, 10), {15, 15}, 0, 1},
      {"steep, centroid right", At(10, 10), At(10, 20), {15, 15}, -1, 0},
      {"steep, centroid left", At(30, 10), At(30, 20), {15, 15}, 1, 0},
      {"steep, next to the right", At(31, 10), At(31, 20), {15, 15}, -1, 0},
      {"steep, endpoint on the top", At(10, 0), At(10, 10), {15, 15}, 1, 0},
      {"steep, endpoint on the left", At(0, 10), At(2, 20), {15, 15}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 32 * 32; ++i) {
      view->colorBuffer[i] = 0;
      view->depthBuffer[i] = kFar;
    }
    // Two pixels of the edge, its third and its fifth.
    const bool shallow = c.a.screenY == c.b.screenY;
    const int hiddenX = shallow ? c.a.screenX + 2 : c.a.screenX + (c.b.screenX - c.a.screenX) * 2 / 10;
    const int hiddenY = shallow ? c.a.screenY : c.a.screenY + 2;
    const int shownX = shallow ? c.a.screenX + 4 : c.a.screenX + (c.b.screenX - c.a.screenX) * 4 / 10;
    const int shownY = shallow ? c.a.screenY : c.a.screenY + 4;
    // Something nearer at the probe of one, and on the other side of the other.
    Depth(hiddenX + c.probeX, hiddenY + c.probeY) = 0.0f;
    if (shownX - c.probeX >= 0) Depth(shownX - c.probeX, shownY - c.probeY) = 0.0f;
    DrawOutlineEdge(&c.a, &c.b, &c.centroid, &camera);
    EXPECT_EQ(Color(hiddenX, hiddenY), 0u);
    EXPECT_EQ(Depth(hiddenX, hiddenY), kFar);  // the hidden pixel keeps its depth
    EXPECT_NE(Color(shownX, shownY), 0u);
  }
}

TEST_F(EdgeOutlineTest, BiasedDepthIsStoredAtThePixelAndAnEqualProbeDraws) {
  const Centroid centroid{15, 25};  // below: the probe looks one row up
  Vertex a = At(10, 9, 10.0f);
  Vertex b = At(20, 9, 10.0f);
  DrawOutlineEdge(&a, &b, &centroid, &camera);
  // 0.001 of the start depth towards the viewer, the same along the edge.
  EXPECT_FLOAT_EQ(Depth(10, 9), 9.99f);
  EXPECT_EQ(Depth(19, 9), Depth(10, 9));
  // One row down, the probe reads exactly the depth this edge will test
  // with: not farther, so drawn.
  Vertex c = At(10, 10, 10.0f);
  Vertex d = At(20, 10, 10.0f);
  DrawOutlineEdge(&c, &d, &centroid, &camera);
  EXPECT_EQ(Spans(10), (std::vector<std::pair<int, int>>{{10, 19}}));
}

TEST_F(EdgeOutlineTest, DepthAdvancesBeforeTheFirstTest) {
  const Centroid centroid{15, 25};
  Vertex a = At(10, 10, 0.0f);
  Vertex b = At(15, 10, 10.0f);  // bias 0: five steps of 2
  DrawOutlineEdge(&a, &b, &centroid, &camera);
  const float expected[5] = {2.0f, 4.0f, 6.0f, 8.0f, 10.0f};
  for (int x = 10; x < 15; ++x) EXPECT_EQ(Depth(x, 10), expected[x - 10]) << x;
  EXPECT_EQ(Depth(15, 10), kFar);
}

TEST_F(EdgeOutlineTest, PolygonOutlineRunsEveryEdgeThenTheClosingOne) {
  Shape square{At(10, 10), At(20, 10), At(20, 20), At(10, 20)};
  DrawEdgeOutlines(square.get(), &camera);
  // Top, right, bottom (stepped from its left end) and the closing left
  // edge (stepped from its top): (20, 20) ends both edges that reach it.
  Pixels expected;
  for (int i = 10; i < 20; ++i) {
    expected.push_back({i, 10});
    expected.push_back({20, i});
    expected.push_back({i, 20});
    expected.push_back({10, i});
  }
  EXPECT_EQ(Written(), Sorted(expected));
  EXPECT_EQ(host.polls, 40u);  // (10, 10) is drawn twice
  EXPECT_EQ(Color(20, 20), 0u);
}

TEST_F(EdgeOutlineTest, CentroidSumsWrapAtSixteenBits) {
  // A steep edge on column 10 and 1098 corners at (30, 25): the column sum
  // 32960 wraps to -32576, so the centroid column is -29 rather than 29. The
  // edge then lies right of the centroid and probes column 11, not column 9.
  std::vector<Vertex> corners{At(10, 5), At(10, 25)};
  corners.resize(1100, At(30, 25));
  Shape polygon(corners);
  Depth(11, 15) = 0.0f;  // nearer, at the probe of (10, 15)
  Depth(9, 12) = 0.0f;   // nearer, on the side that is not probed
  DrawEdgeOutlines(polygon.get(), &camera);
  EXPECT_EQ(Color(10, 15), 0u);
  EXPECT_EQ(Depth(10, 15), kFar);
  EXPECT_NE(Color(10, 12), 0u);
}

TEST_F(EdgeOutlineTest, PolygonOfFewerThanTwoVerticesHasNoOutline) {
  Shape none{};
  Shape one{At(10, 10)};
  DrawEdgeOutlines(none.get(), &camera);
  DrawEdgeOutlines(one.get(), &camera);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(host.polls, 0u);
}

TEST_F(EdgeOutlineTest, OutlineIsDrawnOnAStoppedView) {
  view->active = 0;
  Shape square{At(10, 10), At(20, 10), At(20, 20), At(10, 20)};
  DrawEdgeOutlines(square.get(), &camera);
  EXPECT_EQ(Written().size(), 39u);
}

TEST_F(EdgeOutlineTest, OutlinePixelIsClampedIntoTheViewportAndWrittenEverywhere) {
  camera.vpLeft = 2;
  camera.vpTop = 3;
  camera.vpRight = 20;
  camera.vpBottom = 25;
  const Vector3 color{0.25f, 0.5f, 1.0f};
  PutOutlinePixel(-5, 40, &color, &camera);
  PutOutlinePixel(30, 1, &color, &camera);
  EXPECT_EQ(Written(), (Pixels{{20, 3}, {2, 25}}));
  // Bytes 63, 127, 255; grey (0.5 + 1 + 0.25) / 3 x 255 = 148.
  EXPECT_EQ(Color(2, 25), 0x02FF7F3Fu);
  EXPECT_EQ(BitmapIndex(2, 25), 148);
  EXPECT_EQ(WindowIndex(2, 25), 148);
  EXPECT_EQ(host.polls, 2u);
}

TEST_F(EdgeOutlineTest, IconicWindowGetsNoOutlinePixels) {
  platform::ShowWindow(view->window, platform::SW_MINIMIZE);
  ASSERT_TRUE(platform::IsIconic(view->window));
  Shape square{At(10, 10), At(20, 10), At(20, 20), At(10, 20)};
  DrawEdgeOutlines(square.get(), &camera);
  EXPECT_EQ(Written().size(), 39u);
  EXPECT_EQ(BitmapIndex(15, 10), 255);
  EXPECT_EQ(WindowPixelsSet(), 0);
}

using WireFrameTest = RasterFixture;

TEST_F(WireFrameTest, ClosedOutlineIntoBitmapAndWindowWithOnePoll) {
  Shape triangle{At(5, 5), At(20, 5), At(5, 20)};
  DrawWireFrame(triangle.get(), &camera);
  for (auto [x, y] : Pixels{{5, 5}, {12, 5}, {20, 5}, {12, 13}, {5, 12}, {5, 19}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(BitmapIndex(x, y), 255);  // the white pen through the grey palette
    EXPECT_EQ(WindowIndex(x, y), 255);
  }
  EXPECT_EQ(BitmapIndex(10, 10), 0);
  EXPECT_EQ(host.polls, 1u);
  EXPECT_TRUE(Written().empty());  // no colour words
  EXPECT_EQ(Depth(12, 5), kFar);   // no depths
}

TEST_F(WireFrameTest, BitmapOnlyLeavesTheWindowAlone) {
  camera.wireBitmapOnly = 1;
  Shape triangle{At(5, 5), At(20, 5), At(5, 20)};
  DrawWireFrame(triangle.get(), &camera);
  EXPECT_EQ(BitmapIndex(12, 5), 255);
  EXPECT_EQ(WindowPixelsSet(), 0);
}

TEST_F(WireFrameTest, IconicWindowIsStillDrawnInto) {
  platform::ShowWindow(view->window, platform::SW_MINIMIZE);
  Shape triangle{At(5, 5), At(20, 5), At(5, 20)};
  DrawWireFrame(triangle.get(), &camera);
  EXPECT_EQ(WindowIndex(12, 5), 255);
}

TEST_F(WireFrameTest, StoppedViewDrawsNothingAndDoesNotPoll) {
  view->active = 0;
  Shape triangle{At(5, 5), At(20, 5), At(5, 20)};
  DrawWireFrame(triangle.get(), &camera);
  EXPECT_EQ(BitmapIndex(12, 5), 0);
  EXPECT_EQ(host.polls, 0u);
}

}  // namespace
}  // namespace qvx::raster_test

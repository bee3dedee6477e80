// The clipper's insertion and removal passes on hand-made projected lists.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "pipeline_fixture.h"
#include "render/pipeline/pipeline.h"

namespace {

using pipelinetest::ScreenCamera;
using pipelinetest::ScreenPositions;
using Positions = std::vector<std::pair<int, int>>;

struct Corner {
  int16_t x, y;
  float depth = 1;
};

// A projected list and scratch room for the passes under test.
struct ClipList {
  std::deque<qvx::Vertex> vertices;
  qvx::Polygon polygon;
  qvx::Vertex scratch[32];
  qvx::ClipCursor cursor;

  explicit ClipList(std::initializer_list<Corner> corners) {
    for (const Corner& corner : corners) {
      qvx::Vertex vertex;
      vertex.screenX = corner.x;
      vertex.screenY = corner.y;
      vertex.depth = corner.depth;
      vertices.push_back(vertex);
    }
    for (size_t i = 0; i + 1 < vertices.size(); ++i) vertices[i].next = &vertices[i + 1];
    polygon.kind = qvx::kPlainPolygon;
    polygon.vertexCount = static_cast<int16_t>(vertices.size());
    polygon.vertices = vertices.empty() ? nullptr : &vertices.front();
    cursor.slot = scratch;
    cursor.end = scratch + 32;
  }

  int Used() const { return static_cast<int>(cursor.slot - scratch); }

  void ClipX(qvx::Camera* camera) {
    qvx::InsertXCrossings(&polygon, camera, &cursor, camera->vpLeft);
    qvx::InsertXCrossings(&polygon, camera, &cursor, camera->vpRight);
    qvx::RemoveOutsideX(&polygon, camera);
  }
};

int Length(const qvx::Polygon* polygon) {
  int length = 0;
  for (const qvx::Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) ++length;
  return length;
}

// The x passes (the y passes are the same walk on the other coordinate,
// exercised through DrawPolygon and the randomized test).
TEST(ClipX, SplitsCrossingEdgesInOutlineOrderAndDropsOutsideCorners) {
  struct Case {
    const char* what;
    std::initializer_list<Corner> corners;
    Positions expected;
  };
  const Case cases[] = {
      // The new Vertex of the closing edge (last to first) ends the list.
      {"one corner left becomes a quadrilateral",
       {{0, 20}, {30, 10}, {30, 30}},
       {{8, 17}, {30, 10}, {30, 30}, {8, 22}}},
      {"a corner on vpLeft stays and makes no Vertex", {{8, 20}, {0, 10}, {30, 30}}, {{8, 20}, {8, 15}, {30, 30}}},
      // The edge from left to right gets its Vertex on vpLeft, then on vpRight.
      {"an edge crossing both planes, in travel order",
       {{0, 10}, {64, 10}, {30, 30}},
       {{8, 10}, {56, 10}, {56, 14}, {30, 30}, {8, 15}}},
      {"all on the border: nothing changes", {{8, 8}, {56, 8}, {8, 40}}, {{8, 8}, {56, 8}, {8, 40}}},
      {"wholly left: everything dropped", {{0, 10}, {7, 10}, {3, 30}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvx::Camera camera = ScreenCamera();
    ClipList list(c.corners);
    list.ClipX(&camera);
    EXPECT_EQ(ScreenPositions(&list.polygon), c.expected);
    EXPECT_EQ(list.polygon.vertexCount, Length(&list.polygon));
  }
}

// The y passes walk the same way on rows, with the column interpolated.
TEST(ClipY, SplitsAtTopAndBottomWithTheColumnTruncated) {
  qvx::Camera camera = ScreenCamera();
  ClipList list({{20, 0}, {10, 30}, {30, 50}});
  qvx::InsertYCrossings(&list.polygon, &camera, &list.cursor, camera.vpTop);
  qvx::InsertYCrossings(&list.polygon, &camera, &list.cursor, camera.vpBottom);
  qvx::RemoveOutsideY(&list.polygon, &camera);
  // (20, 0) -> (10, 30) meets row 8 at column 17.3; (10, 30) -> (30, 50) meets
  // row 40 at column 20. The closing edge (30, 50) -> (20, 0) is split at row
  // 8 first (column 21.6, kept as 21), and the bottom pass then splits what
  // is left of it, (30, 50) -> (21, 8), at column 27.9.
  EXPECT_EQ(ScreenPositions(&list.polygon), (Positions{{17, 8}, {10, 30}, {20, 40}, {27, 40}, {21, 8}}));
  EXPECT_EQ(list.polygon.vertexCount, 5);
}

// The row of a new Vertex is interpolated and truncated toward zero.
TEST(ClipX, TruncatesTheInterpolatedRowTowardZero) {
  struct Case {
    Corner a, b;
    int row;
  };
  const Case cases[] = {
      {{-2, 0}, {18, 5}, 2},    // 2.5
      {{18, 5}, {-2, 0}, 2},    // the same edge the other way
      {{-2, 0}, {18, -5}, -2},  // -2.5 gives -2, not -3
  };
  for (const Case& c : cases) {
    qvx::Camera camera = ScreenCamera();
    ClipList list({c.a, c.b});
    qvx::InsertXCrossings(&list.polygon, &camera, &list.cursor, camera.vpLeft);
    ASSERT_EQ(list.Used(), 2);  // the edge and the closing edge back
    EXPECT_EQ(list.vertices[0].next->screenX, 8);
    EXPECT_EQ(list.vertices[0].next->screenY, c.row);
  }
}

// Depth, and for smooth polygons in lit modes position and normal, are
// interpolated in screen space; the normal is made unit again.
TEST(ClipX, InterpolatesDepthAlwaysAndShadingOnlyForSmoothLitPolygons) {
  for (int16_t mode : {qvx::kNonShadingMode, qvx::kPhongMode}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    qvx::Camera camera = ScreenCamera();
    camera.mode = mode;
    ClipList list({{0, 20, 2.0f}, {16, 20, 4.0f}});
    list.polygon.kind = qvx::kSmoothPolygon;
    list.vertices[0].worldPosition = qvx::Vector3{0, 0, 0};
    list.vertices[1].worldPosition = qvx::Vector3{4, 8, 2};
    list.vertices[0].worldNormal = qvx::Vector3{1, 0, 0};
    list.vertices[1].worldNormal = qvx::Vector3{0, 1, 0};
    qvx::InsertXCrossings(&list.polygon, &camera, &list.cursor, camera.vpLeft);
    const qvx::Vertex* made = list.vertices[0].next;
    EXPECT_EQ(made->depth, 3.0f);  // halfway
    if (mode == qvx::kPhongMode) {
      EXPECT_EQ(made->worldPosition.x, 2.0f);
      EXPECT_EQ(made->worldPosition.y, 4.0f);
      EXPECT_FLOAT_EQ(made->worldNormal.x, std::sqrt(0.5f));
      EXPECT_FLOAT_EQ(made->worldNormal.y, std::sqrt(0.5f));
    } else {
      EXPECT_EQ(made->worldPosition.x, 0.0f);  // left blank
      EXPECT_EQ(made->worldNormal.x, 0.0f);
    }
  }
}

// A near-plane crossing is found in world space with the depths as parameter
// and then projected from its world position, not interpolated on screen.
TEST(ClipDepth, NewVerticesAreProjectedFromTheirWorldPositions) {
  qvx::Camera camera = ScreenCamera();
  camera.mode = qvx::kWireFrameMode;
  qvx::Vertex vertices[3];
  vertices[0].worldPosition = qvx::Vector3{-4, 2, 0.5f};  // depth -0.5: in front of the near plane
  vertices[1].worldPosition = qvx::Vector3{10, 4, 2};     // depth 1
  vertices[2].worldPosition = qvx::Vector3{6, -6, 3};     // depth 2
  vertices[0].next = &vertices[1];
  vertices[1].next = &vertices[2];
  qvx::Polygon polygon;
  polygon.kind = qvx::kPlainPolygon;
  polygon.vertexCount = 3;
  polygon.vertices = &vertices[0];
  qvx::ProjectPolygon(&polygon, &camera);
  qvx::Vertex scratch[8];
  qvx::ClipCursor cursor;
  cursor.slot = scratch;
  cursor.end = scratch + 8;
  qvx::InsertDepthCrossings(&polygon, &camera, &cursor, camera.hither);
  ASSERT_EQ(cursor.slot - scratch, 2);
  EXPECT_EQ(scratch[0].depth, 0.0f);
  EXPECT_EQ(scratch[1].depth, 0.0f);
  qvx::RemoveOutsideDepth(&polygon, &camera);
  qvx::ProjectPolygon(&polygon, &camera);
  // A third of the way from (-4, 2, 0.5) to (10, 4, 2) is (0.67, 2.67, 1):
  // pixel (0, 2). Interpolating the screen positions (-8, 4) and (5, 2) would
  // give (-3, 3).
  EXPECT_EQ(ScreenPositions(&polygon), (Positions{{0, 2}, {5, 2}, {2, -2}, {-2, 0}}));
  EXPECT_EQ(polygon.vertexCount, 4);
  for (const qvx::Vertex* vertex = polygon.vertices; vertex; vertex = vertex->next)
    EXPECT_GE(vertex->depth, camera.hither - 1e-6f);
}

TEST(RemoveOutsideDepth, DropsDepthsThatAreNotNumbers) {
  qvx::Camera camera = ScreenCamera();
  ClipList list({{10, 10, NAN}, {20, 10, 5}, {30, 30, NAN}, {12, 30, 101}, {14, 30, 100}});
  qvx::RemoveOutsideDepth(&list.polygon, &camera);
  EXPECT_EQ(ScreenPositions(&list.polygon), (Positions{{20, 10}, {14, 30}}));
  EXPECT_EQ(list.polygon.vertexCount, 2);
}

TEST(InterpolateAt, IsTheLineThroughBothEndsAndGuardsEqualParameters) {
  EXPECT_EQ(qvx::InterpolateAt(10, 20, 0, 4, 1), 12.5);
  EXPECT_EQ(qvx::InterpolateAt(10, 20, 0, 4, 8), 30.0);  // beyond b
  EXPECT_EQ(qvx::InterpolateAt(10, 20, 3, 3, 7), 10.0);
}

// Every vertex-plane combination of one vertex against the counters.
TEST(CountOutcodes, CountsEachPlaneOncePerVertex) {
  qvx::Camera camera = ScreenCamera();
  const int16_t columns[] = {7, 8, 56, 57};
  const int16_t rows[] = {7, 8, 40, 41};
  const float depths[] = {-1, 0, 100, 101, NAN};
  for (int16_t x : columns)
    for (int16_t y : rows)
      for (float depth : depths) {
        ClipList list({{x, y, depth}});
        qvx::CountOutcodes(&list.polygon, &camera);
        const int left = x<8, right = x> 56, top = y<8, bottom = y> 40;
        const int near = !(depth >= 0), far = depth > 100;
        EXPECT_EQ(camera.outLeft, left);
        EXPECT_EQ(camera.outRight, right);
        EXPECT_EQ(camera.outTop, top);
        EXPECT_EQ(camera.outBottom, bottom);
        EXPECT_EQ(camera.outNear, near);
        EXPECT_EQ(camera.outFar, far);
        EXPECT_EQ(camera.outTotal, left + right + top + bottom + near + far);
        EXPECT_EQ(camera.outMax, left + right + top + bottom + near + far > 0 ? 1 : 0);
      }
  ClipList empty({});
  qvx::CountOutcodes(&empty.polygon, &camera);
  EXPECT_EQ(camera.outMax, 0);
  EXPECT_EQ(camera.outTotal, 0);
}

}  // namespace

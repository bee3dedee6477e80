// Transform into world space and projection onto the viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline_fixture.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace {

using qvx::Vector3;

// A Camera of its own: viewport 0..right, origin (3, 5), 10 pixels per unit.
qvx::Camera ProjectionCamera(int16_t right, double viewDistance) {
  qvx::Camera camera;
  camera.vpLeft = 0;
  camera.vpTop = 0;
  camera.vpRight = right;
  camera.vpBottom = 100;
  camera.originX = 3;
  camera.originY = 5;
  camera.scaleX = camera.scaleY = 10.0f;
  camera.viewDistance = static_cast<float>(viewDistance);
  qvx::SetIdentity(&camera.viewMatrix);
  return camera;
}

TEST(ProjectPolygon, TruncatesTowardZeroAboutTheViewportCentre) {
  struct Case {
    const char* what;
    int16_t vpRight;
    double viewDistance;
    Vector3 world;
    int screenX, screenY;
    float depth;
  };
  // The centre is (3 + right / 2, 5 + 50); on the projection plane (z equal
  // to the view distance) one unit is 10 pixels.
  const Case cases[] = {
      {"-0.9 pixels lands on the centre", 256, 2, {-0.09f, 0.09f, 2}, 131, 55, 0},
      {"2.7 gives 2, -2.7 gives -2", 256, 2, {0.27f, -0.27f, 2}, 133, 53, 0},
      {"twice as deep, half as far out", 256, 2, {1, -1, 4}, 136, 50, 2},
      {"half width 255 / 2 truncated", 255, 2, {0, 0, 2}, 130, 55, 0},
      {"view-space z 0 goes to the centre", 256, 2, {7, 9, 0}, 131, 55, -2},
      {"view distance 0 goes to the centre", 256, 0, {7, 9, 3}, 131, 55, 3},
      {"behind the eye the picture turns over", 256, 2, {1, 1, -2}, 121, 45, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvx::Camera camera = ProjectionCamera(c.vpRight, c.viewDistance);
    qvx::Vertex vertex;
    vertex.worldPosition = c.world;
    qvx::Polygon polygon;
    polygon.vertices = &vertex;
    polygon.vertexCount = 1;
    qvx::ProjectPolygon(&polygon, &camera);
    EXPECT_EQ(vertex.screenX, c.screenX);
    EXPECT_EQ(vertex.screenY, c.screenY);
    EXPECT_EQ(vertex.depth, c.depth);
  }
}

TEST(ProjectPolygon, AddsTheOffsetBeforeTheRotation) {
  qvx::Camera camera = ProjectionCamera(256, 2);
  // Rotation: X = -qy, Y = qx, Z = qz; offset (-1, 0, -3).
  camera.viewMatrix.m[0][0] = 0;
  camera.viewMatrix.m[1][0] = -1;
  camera.viewMatrix.m[0][1] = 1;
  camera.viewMatrix.m[1][1] = 0;
  camera.viewMatrix.m[3][0] = -1;
  camera.viewMatrix.m[3][2] = -3;
  qvx::Vertex vertex;
  vertex.worldPosition = Vector3{1, 2, 5};  // q = (0, 2, 2): view space (-2, 0, 2)
  qvx::Polygon polygon;
  polygon.vertices = &vertex;
  polygon.vertexCount = 1;
  qvx::ProjectPolygon(&polygon, &camera);
  EXPECT_EQ(vertex.screenX, 131 - 20);  // an offset after the rotation would give 131 - 30
  EXPECT_EQ(vertex.screenY, 55);
  EXPECT_EQ(vertex.depth, 0.0f);
}

// A projection beyond 16 bits keeps its side of the viewport: a plain 16-bit
// cast would wrap 65546 to 10 and -65516 to 20, both inside.
TEST(ProjectPolygon, SaturatesFarPositionsSoTheyCountOutside) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Vector3 world;  // under the fixture's camera: pixel = x / z
    int screenX, screenY;
    int outLeft, outRight, outTop, outBottom, outNear;
  };
  const Case cases[] = {
      {"past 65536", {65546, 20, 1}, 32767, 20, 0, 1, 0, 0, 0},
      {"past -65536", {-65516, 20, 1}, -32768, 20, 1, 0, 0, 0, 0},
      {"huge", {1e30f, -1e30f, 1}, 32767, -32768, 0, 1, 1, 0, 0},
      // NaN spreads to every view coordinate (NaN times 0 is NaN).
      {"not a number", {kNaN, 20, 1}, -32768, -32768, 1, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvx::Camera camera;
    camera.vpLeft = 8;
    camera.vpTop = 8;
    camera.vpRight = 56;
    camera.vpBottom = 40;
    camera.originX = -24;
    camera.originY = -16;
    camera.scaleX = camera.scaleY = 1;
    camera.viewDistance = 1;
    camera.hither = 0;
    camera.yon = 100;
    qvx::SetIdentity(&camera.viewMatrix);
    qvx::Vertex vertex;
    vertex.worldPosition = c.world;
    qvx::Polygon polygon;
    polygon.vertices = &vertex;
    polygon.vertexCount = 1;
    qvx::ProjectPolygon(&polygon, &camera);
    EXPECT_EQ(vertex.screenX, c.screenX);
    EXPECT_EQ(vertex.screenY, c.screenY);
    qvx::CountOutcodes(&polygon, &camera);
    EXPECT_EQ(camera.outLeft, c.outLeft);
    EXPECT_EQ(camera.outRight, c.outRight);
    EXPECT_EQ(camera.outTop, c.outTop);
    EXPECT_EQ(camera.outBottom, c.outBottom);
    EXPECT_EQ(camera.outNear, c.outNear);  // a NaN position has a NaN depth: near
  }
}

TEST(ProjectPolygon, SaturatesAnInfiniteViewCoordinate) {
  qvx::Camera camera = ProjectionCamera(256, 2);
  camera.viewMatrix.m[0][0] = 4;  // 3e38 times 4 is beyond the float range
  qvx::Vertex vertex;
  vertex.worldPosition = Vector3{-3e38f, 0, 2};
  qvx::Polygon polygon;
  polygon.vertices = &vertex;
  polygon.vertexCount = 1;
  qvx::ProjectPolygon(&polygon, &camera);
  EXPECT_EQ(vertex.screenX, -32768);
  EXPECT_EQ(vertex.screenY, 55);
}

TEST(ProjectPolygon, EmptyListIsLeftAlone) {
  qvx::Camera camera = ProjectionCamera(256, 2);
  qvx::Polygon polygon;
  qvx::ProjectPolygon(&polygon, &camera);
  EXPECT_EQ(polygon.vertices, nullptr);
}

class TransformPolygonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = ProjectionCamera(256, 2);
    qvx::SetIdentity(&camera.transform);
    camera.viewDirection = Vector3{0, 0, 1};
    for (int i = 0; i < 3; ++i) {
      vertices[i].objectPosition = &positions[i];
      vertices[i].objectNormal = &normals[i];
      vertices[i].worldNormal = kUntouched;
      if (i < 2) vertices[i].next = &vertices[i + 1];
    }
    polygon.vertices = &vertices[0];
    polygon.vertexCount = 3;
    polygon.faceNormal = &faceNormal;
    polygon.worldNormal = kUntouched;
  }

  static constexpr Vector3 kUntouched{7, 7, 7};
  Vector3 positions[3] = {{1, 2, 3}, {0, 0, 2}, {-1, 1, 4}};
  Vector3 normals[3] = {{0, 0, 3}, {2, 0, 0}, {0, 0, -0.5f}};
  Vector3 faceNormal{0, 0, 10};
  qvx::Vertex vertices[3];
  qvx::Polygon polygon;
  qvx::Camera camera;
};

TEST_F(TransformPolygonTest, TransformsNormalsOnlyWhereModeAndKindUseThem) {
  struct Case {
    int16_t mode, kind;
    bool vertexNormals, faceNormal;
  };
  const Case cases[] = {
      {qvx::kNonShadingMode, qvx::kSmoothPolygon, false, false},
      {qvx::kNonShadingMode, qvx::kFacetedPolygon, false, false},
      {qvx::kFlatMode, qvx::kSmoothPolygon, true, false},
      {qvx::kPhongMode, 9, true, false},  // any kind above faceted is smooth
      {qvx::kFlatMode, qvx::kFacetedPolygon, false, true},
      {qvx::kGouraudMode, qvx::kFacetedPolygon, false, true},
      {qvx::kPhongMode, qvx::kOutlinePolygon, false, false},
      {qvx::kGouraudMode, qvx::kPlainPolygon, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << c.kind);
    SetUp();
    camera.mode = c.mode;
    polygon.kind = c.kind;
    qvx::TransformPolygon(&polygon, &camera);
    EXPECT_EQ(vertices[0].worldPosition.z, 3.0f);  // positions always
    EXPECT_EQ(vertices[0].worldNormal.z == kUntouched.z, !c.vertexNormals);
    EXPECT_EQ(polygon.worldNormal.z == kUntouched.z, !c.faceNormal);
    EXPECT_EQ(vertices[1].screenX, 131);  // and projected: (0, 0, 2) is the centre
  }
}

TEST_F(TransformPolygonTest, NormalisesAndTurnsNormalsFacingAwayTowardsTheViewer) {
  struct Case {
    int16_t twoSided;
    Vector3 expected[3];
  };
  // viewDirection (0, 0, 1): a normal with positive z faces away.
  const Case cases[] = {
      {1, {{0, 0, -1}, {1, 0, 0}, {0, 0, -1}}},
      {0, {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}}},
      {2, {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}}},  // a flag counts only when it is 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "twoSided " << c.twoSided);
    SetUp();
    camera.mode = qvx::kGouraudMode;
    camera.twoSided = c.twoSided;
    polygon.kind = qvx::kSmoothPolygon;
    qvx::TransformPolygon(&polygon, &camera);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(vertices[i].worldNormal.x, c.expected[i].x) << i;
      EXPECT_EQ(vertices[i].worldNormal.y, c.expected[i].y) << i;
      EXPECT_EQ(vertices[i].worldNormal.z, c.expected[i].z) << i;
    }
  }
}

TEST_F(TransformPolygonTest, FaceNormalIsUnitAndNeverTurned) {
  camera.mode = qvx::kFlatMode;
  camera.twoSided = 1;
  polygon.kind = qvx::kFacetedPolygon;
  qvx::TransformPolygon(&polygon, &camera);
  EXPECT_EQ(polygon.worldNormal.x, 0.0f);
  EXPECT_EQ(polygon.worldNormal.y, 0.0f);
  EXPECT_EQ(polygon.worldNormal.z, 1.0f);  // faces away, stays: the flat lighting decides
}

// Positions are row vectors times the transform, translation in row 3;
// normals take the same 3 x 3, so a non-uniform scale tilts them.
TEST_F(TransformPolygonTest, AppliesTheModellingTransform) {
  qvx::SetMatrixScale(2, 1, 1, &camera.transform);
  qvx::SetMatrixTranslation(5, 0, -1, &camera.transform);
  camera.transform.m[0][1] = 1;  // x also feeds y
  normals[0] = Vector3{1, 1, 0};
  camera.mode = qvx::kPhongMode;
  polygon.kind = qvx::kSmoothPolygon;
  qvx::TransformPolygon(&polygon, &camera);
  EXPECT_EQ(vertices[0].worldPosition.x, 7.0f);  // 1 * 2 + 5
  EXPECT_EQ(vertices[0].worldPosition.y, 3.0f);  // 1 * 1 + 2
  EXPECT_EQ(vertices[0].worldPosition.z, 2.0f);  // 3 - 1
  // (1, 1, 0) -> (2, 2, 0), then normalised (the inverse transpose would give another direction)
  EXPECT_FLOAT_EQ(vertices[0].worldNormal.x, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(vertices[0].worldNormal.y, std::sqrt(0.5f));
}

TEST(AverageVertexNormals, MeanIsNotNormalisedAgain) {
  qvx::Vertex vertices[3];
  vertices[0].worldNormal = Vector3{1, 0, 0};
  vertices[1].worldNormal = Vector3{0, 1, 0};
  vertices[2].worldNormal = Vector3{0, 0, 1};
  vertices[0].next = &vertices[1];
  vertices[1].next = &vertices[2];
  qvx::Polygon polygon;
  polygon.vertices = &vertices[0];
  polygon.vertexCount = 3;
  qvx::AverageVertexNormals(&polygon);
  const float third = static_cast<float>(1.0 / 3.0);
  EXPECT_EQ(polygon.worldNormal.x, third);
  EXPECT_EQ(polygon.worldNormal.y, third);
  EXPECT_EQ(polygon.worldNormal.z, third);  // length about 0.577
}

}  // namespace

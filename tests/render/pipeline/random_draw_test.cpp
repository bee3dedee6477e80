// Thousands of random polygons, many crossing every clip plane and some with
// NaN or huge coordinates, drawn through random viewports (some ending at the
// View's last column or row) in every mode: nothing outside the clip region
// may change in the colour buffer, the depth buffer or the bitmap, and the
// caller's Polygon must come back intact. Run under the sanitizers too.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "pipeline_fixture.h"
#include "render/pipeline/pipeline.h"

namespace {

using pipelinetest::PipelineTest;
using pipelinetest::ScreenPoint;
using pipelinetest::Shape;
using pipelinetest::WorldOf;

constexpr uint32_t kGuardColor = 0xDEADBEEF;
constexpr float kGuardDepth = -12345.0f;
constexpr uint16_t kGuardIndex = 77;

class RandomDrawTest : public PipelineTest {
 protected:
  // Inside the clip region (column vpRight and row vpBottom included): a
  // cleared picture; everywhere else: guard values.
  bool InRegion(int x, int y) const {
    return x >= camera.vpLeft && x <= camera.vpRight && y >= camera.vpTop && y <= camera.vpBottom;
  }

  void PlaceGuards() {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = InRegion(x, y);
        view->colorBuffer[y * kWidth + x] = inside ? 0 : kGuardColor;
        view->depthBuffer[y * kWidth + x] = inside ? camera.clearDepth : kGuardDepth;
        platform::SetPixel(view->memoryDC, x, y, platform::PALETTEINDEX(inside ? 0 : kGuardIndex));
      }
  }

  ::testing::AssertionResult GuardsHold() const {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (InRegion(x, y)) continue;
        if (Color(x, y) != kGuardColor || Depth(x, y) != kGuardDepth || BitmapIndex(x, y) != kGuardIndex)
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") outside the clip region changed";
      }
    return ::testing::AssertionSuccess();
  }

  // Pixels of the clip region that the draws reached, in the depth buffer
  // and in the bitmap.
  int RegionDepthWrites() const {
    int written = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) written += InRegion(x, y) && Depth(x, y) != camera.clearDepth;
    return written;
  }
  int RegionBitmapWrites() const {
    int written = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) written += InRegion(x, y) && BitmapIndex(x, y) > 0;
    return written;
  }

  std::mt19937 random{20261222};

  double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
  int Integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  // Mostly ordinary values around the viewport; now and then a value that
  // breaks arithmetic.
  double Wild(double ordinary) {
    switch (Integer(0, 60)) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -1e30;
      case 3: return 1e6;
      default: return ordinary;
    }
  }

  void RandomViewport() {
    const int16_t left = static_cast<int16_t>(Integer(0, kWidth / 2));
    const int16_t top = static_cast<int16_t>(Integer(0, kHeight / 2));
    // A third of the viewports end at the View's last column or row, so the
    // clip region reaches one past the buffers.
    const int16_t right = static_cast<int16_t>(Integer(0, 2) == 0 ? kWidth : Integer(left + 1, kWidth));
    const int16_t bottom = static_cast<int16_t>(Integer(0, 2) == 0 ? kHeight : Integer(top + 1, kHeight));
    SetViewport(left, top, right, bottom);
    camera.hither = static_cast<float>(Uniform(-0.5, 0.5));
    camera.yon = static_cast<float>(Uniform(3, 40));
  }

  void RandomPolygon(Shape* shape) {
    const int count = Integer(3, 12);
    const double margin = 30;
    for (int i = 0; i < count; ++i) {
      ScreenPoint point;
      point.x = Uniform(camera.vpLeft - margin, camera.vpRight + margin);
      point.y = Uniform(camera.vpTop - margin, camera.vpBottom + margin);
      point.depth = Uniform(camera.hither - 1.5, camera.yon + 2);
      qvx::Vector3 world = WorldOf(point);
      world.x = static_cast<float>(Wild(world.x));
      world.y = static_cast<float>(Wild(world.y));
      world.z = static_cast<float>(Wild(world.z));
      shape->positions.push_back(world);
      shape->normals.push_back(qvx::Vector3{static_cast<float>(Uniform(-1, 1)), static_cast<float>(Uniform(-1, 1)),
                                            static_cast<float>(Uniform(-1, -0.1))});
      qvx::Vertex vertex;
      vertex.objectPosition = &shape->positions.back();
      vertex.objectNormal = &shape->normals.back();
      shape->vertices.push_back(vertex);
    }
    for (size_t i = 0; i + 1 < shape->vertices.size(); ++i) shape->vertices[i].next = &shape->vertices[i + 1];
    shape->faceNormal = qvx::Vector3{static_cast<float>(Uniform(-1, 1)), 0.3f, -1};
    shape->polygon.kind = static_cast<int16_t>(Integer(-1, 6));
    shape->polygon.vertexCount = static_cast<int16_t>(count);
    shape->polygon.vertices = &shape->vertices.front();
    shape->polygon.faceNormal = &shape->faceNormal;
    shape->polygon.worldNormal = qvx::Vector3{0, 0, -1};
  }
};

TEST_F(RandomDrawTest, NothingOutsideTheClipRegionChangesAndTheCallersPolygonComesBack) {
  qvx::Light light;
  light.kind = qvx::kDirectionalLight;
  light.direction = qvx::Vector3{0.3f, 0.2f, 0.9f};
  light.color = qvx::Vector3{0.9f, 0.8f, 0.7f};
  camera.lights = &light;
  camera.specularCoefficient = 0.4f;
  camera.specularExponent = 8;
  const uint32_t liveBlocks = platform::GetMemoryStats().liveBlocks;
  const uint64_t allocations = platform::GetMemoryStats().allocations;
  constexpr int kViewports = 200;
  constexpr int kPolygonsPerViewport = 40;
  int depthDrawn = 0;
  int bitmapDrawn = 0;
  for (int round = 0; round < kViewports; ++round) {
    RandomViewport();
    PlaceGuards();
    for (int i = 0; i < kPolygonsPerViewport; ++i) {
      const int16_t mode = static_cast<int16_t>(Integer(0, 7));
      camera.mode = mode;
      camera.edgesOn = static_cast<int16_t>(Integer(0, 1));
      camera.twoSided = static_cast<int16_t>(Integer(0, 1));
      Shape shape;
      RandomPolygon(&shape);
      const Shape::Links links = shape.SaveLinks();
      qvx::DrawPolygon(&shape.polygon, &camera);
      ASSERT_TRUE(shape.Intact(links)) << "round " << round << " polygon " << i;
      ASSERT_EQ(camera.mode, mode);
    }
    ASSERT_TRUE(GuardsHold()) << "round " << round << ": viewport (" << camera.vpLeft << ", " << camera.vpTop
                              << ") to (" << camera.vpRight << ", " << camera.vpBottom << ")";
    depthDrawn += RegionDepthWrites() > 0;
    bitmapDrawn += RegionBitmapWrites() > 0;
  }
  // The draws did reach the buffers.
  EXPECT_GT(depthDrawn, kViewports * 3 / 4);
  EXPECT_GT(bitmapDrawn, kViewports * 3 / 4);
  EXPECT_GT(platform::GetMemoryStats().allocations - allocations, 1000u);  // and many went through the clipper
  EXPECT_EQ(platform::GetMemoryStats().liveBlocks, liveBlocks) << "scratch blocks left behind";
}

}  // namespace

// A fresh platform System with a Device and one locked View, a Camera whose
// projection puts world points on exact pixels, and polygons built from
// pixel positions, for the pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace pipelinetest {

constexpr platform::HINSTANCE kInstance = 0x0101;

// Counts the message-queue turns rendering gives (one OnPoll per PeekMessage,
// and PollMessages on an empty queue peeks once).
class PollCounter : public platform::HostHooks {
 public:
  void OnPoll() override { ++polls; }
  uint64_t polls = 0;
};

// A point on the screen: pixel column and row and a depth.
struct ScreenPoint {
  double x = 0;
  double y = 0;
  double depth = 0;
  qvx::Vector3 normal{0, 0, -1};
};

// A caller's polygon with its Vertices and the Vector3s they point to.
struct Shape {
  std::deque<qvx::Vector3> positions;  // deques keep their elements in place
  std::deque<qvx::Vector3> normals;
  std::deque<qvx::Vertex> vertices;
  qvx::Vector3 faceNormal{0, 0, -1};
  qvx::Polygon polygon;

  Shape() = default;
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  // The links and count as the caller made them, to check that a draw gives
  // them back.
  struct Links {
    qvx::Vertex* first = nullptr;
    int16_t count = 0;
    std::vector<qvx::Vertex*> next;
  };
  Links SaveLinks() const {
    Links links{polygon.vertices, polygon.vertexCount, {}};
    for (const qvx::Vertex& vertex : vertices) links.next.push_back(vertex.next);
    return links;
  }
  ::testing::AssertionResult Intact(const Links& links) const {
    if (polygon.vertices != links.first) return ::testing::AssertionFailure() << "first Vertex moved";
    if (polygon.vertexCount != links.count)
      return ::testing::AssertionFailure() << "count " << polygon.vertexCount << ", was " << links.count;
    for (size_t i = 0; i < vertices.size(); ++i)
      if (vertices[i].next != links.next[i]) return ::testing::AssertionFailure() << "Vertex " << i << " relinked";
    return ::testing::AssertionSuccess();
  }
};

// World position of a screen point under PipelineTest's Camera: view space is
// world space, the view distance 1 and the scale 1 pixel per unit about a
// centre at pixel (0, 0), so x = column times z, with z = depth + 1.
inline qvx::Vector3 WorldOf(const ScreenPoint& point) {
  const double z = point.depth + 1.0;
  return qvx::Vector3{static_cast<float>(point.x * z), static_cast<float>(point.y * z), static_cast<float>(z)};
}

// Fills `shape` with one Vertex per point, linked in order.
inline qvx::Polygon* Build(Shape* shape, int16_t kind, std::initializer_list<ScreenPoint> points) {
  for (const ScreenPoint& point : points) {
    shape->positions.push_back(WorldOf(point));
    shape->normals.push_back(point.normal);
    qvx::Vertex vertex;
    vertex.objectPosition = &shape->positions.back();
    vertex.objectNormal = &shape->normals.back();
    shape->vertices.push_back(vertex);
  }
  for (size_t i = 0; i + 1 < shape->vertices.size(); ++i) shape->vertices[i].next = &shape->vertices[i + 1];
  shape->polygon.kind = kind;
  shape->polygon.vertexCount = static_cast<int16_t>(shape->vertices.size());
  shape->polygon.vertices = shape->vertices.empty() ? nullptr : &shape->vertices.front();
  shape->polygon.faceNormal = &shape->faceNormal;
  return &shape->polygon;
}

// Fills `shape` with one Vertex per world position, linked in order.
inline qvx::Polygon* BuildWorld(Shape* shape, int16_t kind, std::initializer_list<qvx::Vector3> positions) {
  for (const qvx::Vector3& position : positions) {
    shape->positions.push_back(position);
    shape->normals.push_back(qvx::Vector3{0, 0, -1});
    qvx::Vertex vertex;
    vertex.objectPosition = &shape->positions.back();
    vertex.objectNormal = &shape->normals.back();
    shape->vertices.push_back(vertex);
  }
  for (size_t i = 0; i + 1 < shape->vertices.size(); ++i) shape->vertices[i].next = &shape->vertices[i + 1];
  shape->polygon.kind = kind;
  shape->polygon.vertexCount = static_cast<int16_t>(shape->vertices.size());
  shape->polygon.vertices = shape->vertices.empty() ? nullptr : &shape->vertices.front();
  shape->polygon.faceNormal = &shape->faceNormal;
  return &shape->polygon;
}

// The screen positions of a list, in list order.
inline std::vector<std::pair<int, int>> ScreenPositions(const qvx::Polygon* polygon) {
  std::vector<std::pair<int, int>> positions;
  for (const qvx::Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next)
    positions.emplace_back(vertex->screenX, vertex->screenY);
  return positions;
}

// A Camera on its own whose viewport is (8, 8) to (56, 40) with the projection
// centre at pixel (0, 0): world (x, y, z) lands on pixel (x / z, y / z) with
// depth z - 1 (see WorldOf). Depths 0 to 100 are kept.
inline qvx::Camera ScreenCamera() {
  qvx::Camera camera;
  camera.vpLeft = 8;
  camera.vpTop = 8;
  camera.vpRight = 56;
  camera.vpBottom = 40;
  camera.originX = -24;
  camera.originY = -16;
  camera.hither = 0.0f;
  camera.yon = 100.0f;
  camera.viewDistance = 1.0f;
  camera.scaleX = camera.scaleY = 1.0f;
  qvx::SetIdentity(&camera.viewMatrix);
  qvx::SetIdentity(&camera.transform);
  camera.viewDirection = qvx::Vector3{0, 0, 1};
  camera.mode = qvx::kNonShadingMode;
  return camera;
}

class PipelineTest : public ::testing::Test {
 protected:
  static constexpr int16_t kWidth = 64;
  static constexpr int16_t kHeight = 48;

  void SetUp() override {
    system.host = &counter;
    ASSERT_NE(qvx::RegisterWindowClass(kInstance), 0);
    device = qvx::OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    ASSERT_NE(device, nullptr);
    view = qvx::CreateView(10, 10, kWidth, kHeight, "pipeline", 1, device);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(qvx::LockView(view), 1);
    qvx::PollMessages(view);  // the first paint
    camera = ScreenCamera();
    camera.view = view;
    camera.surfaceColor = qvx::Vector3{1, 1, 1};
    camera.edgeColor = qvx::Vector3{1, 0, 0};
    camera.ambientColor = qvx::Vector3{0.2f, 0.2f, 0.2f};
    camera.diffuseCoefficient = 0.8f;
    camera.clearDepth = 1.0e7f;
    Clear();
    counter.polls = 0;
  }

  void TearDown() override {
    if (view) qvx::DestroyView(view);
    if (device) {
      EXPECT_EQ(qvx::CloseDevice(device), 0);
    }
    EXPECT_EQ(platform::GetMemoryStats().liveBlocks, 0u) << "blocks left after teardown";
  }

  // Viewport bounds with the projection centre kept at pixel (0, 0).
  void SetViewport(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    camera.view = view;
    camera.vpLeft = left;
    camera.vpTop = top;
    camera.vpRight = right;
    camera.vpBottom = bottom;
    camera.originX = static_cast<int16_t>(-((right - left) / 2));
    camera.originY = static_cast<int16_t>(-((bottom - top) / 2));
  }

  // The whole View back to black, the far depth everywhere.
  void Clear() {
    for (int i = 0; i < kWidth * kHeight; ++i) {
      view->colorBuffer[i] = 0;
      view->depthBuffer[i] = camera.clearDepth;
    }
    platform::PatBlt(view->memoryDC, 0, 0, kWidth, kHeight, platform::BLACKNESS);
  }

  float Depth(int x, int y) const { return view->depthBuffer[y * kWidth + x]; }
  uint32_t Color(int x, int y) const { return view->colorBuffer[y * kWidth + x]; }
  int16_t BitmapIndex(int x, int y) const { return platform::GetPixelIndex(view->memoryDC, x, y); }

  int DepthWrites() const {
    int written = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) written += view->depthBuffer[i] != camera.clearDepth;
    return written;
  }
  int LitBitmapPixels() const {
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) lit += BitmapIndex(x, y) != 0;
    return lit;
  }

  platform::System system;
  platform::ScopedSystem scope{&system};
  PollCounter counter;
  qvx::Device* device = nullptr;
  qvx::View* view = nullptr;
  qvx::Camera camera;
};

}  // namespace pipelinetest

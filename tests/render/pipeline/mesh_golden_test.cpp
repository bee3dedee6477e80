// A lit sphere of 288 smooth triangles drawn in each of the six modes into a
// 128 x 128 View, compared with tests/golden/mesh_<mode>.png (regenerate
// with QVX_UPDATE_GOLDEN=1 and look at every picture before committing).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pipeline_fixture.h"
#include "platform/desktop/desktop.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"
#include "support/golden.h"

namespace {

using qvx::Vector3;

// A unit sphere of rings x segments, as triangles with outward unit normals.
struct Triangle {
  Vector3 corners[3];
};

std::vector<Triangle> Sphere(int rings, int segments) {
  auto point = [&](int ring, int segment) {
    const double polar = M_PI * ring / rings;
    const double azimuth = 2 * M_PI * segment / segments;
    return Vector3{static_cast<float>(std::sin(polar) * std::cos(azimuth)),
                   static_cast<float>(std::sin(polar) * std::sin(azimuth)), static_cast<float>(std::cos(polar))};
  };
  std::vector<Triangle> triangles;
  for (int ring = 0; ring < rings; ++ring)
    for (int segment = 0; segment < segments; ++segment) {
      const Vector3 a = point(ring, segment), b = point(ring, segment + 1);
      const Vector3 c = point(ring + 1, segment), d = point(ring + 1, segment + 1);
      if (ring > 0) triangles.push_back({{a, b, d}});
      if (ring < rings - 1) triangles.push_back({{a, d, c}});
    }
  return triangles;
}

class MeshGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvx::RegisterWindowClass(pipelinetest::kInstance), 0);
    device = qvx::OpenDevice(pipelinetest::kInstance, platform::SW_SHOWNORMAL);
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(qvx::CloseDevice(device), 0);
    }
  }

  // Draws the sphere in one mode and returns the window's picture.
  platform::WindowPicture Render(qvx::RenderMode mode) {
    platform::WindowPicture picture;
    qvx::View* view = qvx::CreateView(20, 20, 128, 128, "mesh", 1, device);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return picture;
    EXPECT_EQ(qvx::LockView(view), 1);
    qvx::Camera* camera = qvx::CreateCamera(0, 0, 128, 128, view);
    EXPECT_NE(camera, nullptr);
    if (camera == nullptr) {
      qvx::DestroyView(view);
      return picture;
    }
    qvx::Light light;
    light.kind = qvx::kDirectionalLight;  // directional, from above, right and in front of the viewer
    light.direction = Vector3{-0.3f, 0.5f, -0.8f};
    qvx::NormalizeVector(&light.direction);
    light.color = Vector3{1, 1, 1};
    camera->lights = &light;
    camera->mode = mode;
    camera->surfaceColor = Vector3{0.9f, 0.35f, 0.2f};
    camera->ambientColor = Vector3{0.25f, 0.25f, 0.3f};
    camera->edgeColor = Vector3{1, 1, 0.6f};
    camera->backgroundColor = Vector3{0.05f, 0.1f, 0.2f};
    camera->diffuseCoefficient = 0.7f;
    camera->specularCoefficient = 0.6f;
    camera->specularExponent = 20;
    camera->edgesOn = mode == qvx::kNonShadingMode ? 1 : 0;
    camera->eye = Vector3{3, -3, 2};
    camera->lookAt = Vector3{0, 0, 0};
    camera->windowWidth = camera->windowHeight = 0.5f;
    camera->viewDistance = 1;
    camera->hither = 0;
    camera->yon = 100;
    qvx::UpdateProjectionScale(camera);
    qvx::UpdateViewDirection(camera);
    qvx::UpdateViewMatrix(camera);
    qvx::ClearView(camera);

    Vector3 positions[3];
    Vector3 normals[3];
    qvx::Vertex vertices[3];
    for (int i = 0; i < 3; ++i) {
      vertices[i].objectPosition = &positions[i];
      vertices[i].objectNormal = &normals[i];
      vertices[i].next = i < 2 ? &vertices[i + 1] : nullptr;
    }
    qvx::Polygon polygon;
    polygon.kind = qvx::kSmoothPolygon;
    polygon.vertexCount = 3;
    polygon.vertices = &vertices[0];
    for (const Triangle& triangle : Sphere(10, 16)) {
      for (int i = 0; i < 3; ++i) positions[i] = normals[i] = triangle.corners[i];
      qvx::DrawPolygon(&polygon, camera);
    }
    if (mode >= qvx::kFlatMode) {
      qvx::CountColors(view);
      qvx::RestoreColors(view);
    }
    EXPECT_EQ(platform::CaptureWindow(view->window, &picture), platform::TRUE);
    qvx::FreeCamera(camera);
    qvx::DestroyView(view);
    return picture;
  }

  platform::System system;
  platform::ScopedSystem scope{&system};
  qvx::Device* device = nullptr;
};

TEST_F(MeshGoldenTest, SphereInEveryMode) {
  const char* names[] = {"wire_frame", "hidden_line", "non_shading", "flat", "gouraud", "phong"};
  for (int mode = qvx::kWireFrameMode; mode <= qvx::kPhongMode; ++mode) {
    SCOPED_TRACE(names[mode - 1]);
    const platform::WindowPicture picture = Render(static_cast<qvx::RenderMode>(mode));
    ASSERT_EQ(picture.width, 128);
    EXPECT_TRUE(MatchesGolden(std::string("mesh_") + names[mode - 1], picture));
  }
}

}  // namespace

// The Camera: creation on a View, the derived viewing state and the setters.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/system.h"
#include "render/device/device.h"
#include "render/scene/scene.h"

namespace qvx {
namespace {

// A fresh platform and a 256 x 256 View record (no window: the Camera only
// reads the View's size).
class CameraTest : public testing::Test {
 protected:
  CameraTest() : scope_(&system_) {
    view_.width = 256;
    view_.height = 256;
  }

  // The eye-space coordinates of a world point under the Camera's viewMatrix.
  static Vector3 ToEye(const Camera* camera, Vector3 world) {
    double q[3];
    ApplyViewing(&camera->viewMatrix, &world, q);
    return Vector3{static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2])};
  }

  platform::System system_;
  platform::ScopedSystem scope_;
  View view_;
};

TEST_F(CameraTest, ViewportIsClampedToTheViewAndSetsScaleAndOrigin) {
  struct Case {
    int16_t left, top, right, bottom;
    int16_t vpLeft, vpTop, vpRight, vpBottom;
  };
  const Case cases[] = {
      {-5, -5, 300, 300, 0, 0, 256, 256},
      {10, 20, 100, 200, 10, 20, 100, 200},
      {128, -1, 256, 257, 128, 0, 256, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.top << ", " << c.right << ", " << c.bottom);
    Camera* camera = CreateCamera(c.left, c.top, c.right, c.bottom, &view_);
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(&view_, camera->view);
    EXPECT_EQ(c.vpLeft, camera->vpLeft);
    EXPECT_EQ(c.vpTop, camera->vpTop);
    EXPECT_EQ(c.vpRight, camera->vpRight);
    EXPECT_EQ(c.vpBottom, camera->vpBottom);
    EXPECT_EQ(c.vpLeft, camera->originX);
    EXPECT_EQ(c.vpTop, camera->originY);
    EXPECT_EQ(static_cast<float>(c.vpRight - c.vpLeft), camera->scaleX);
    EXPECT_EQ(static_cast<float>(c.vpBottom - c.vpTop), camera->scaleY);
    FreeCamera(camera);
  }
  EXPECT_EQ(0u, system_.Live().blocks);
}

TEST_F(CameraTest, NewCameraLooksFromOneOneOneAtTheOrigin) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  EXPECT_FLOAT_EQ(-0.5773503f, camera->viewDirection.x);
  EXPECT_FLOAT_EQ(-0.5773503f, camera->viewDirection.y);
  EXPECT_FLOAT_EQ(-0.5773503f, camera->viewDirection.z);
  const float row3[4] = {-1.0f, -1.0f, -1.0f, 1.0f};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(row3[j], camera->viewMatrix.m[3][j]);
    EXPECT_EQ(j == 3 ? 1.0f : 0.0f, camera->viewMatrix.m[j][3]);
  }
  const Vector3 lookAt = ToEye(camera, Vector3{0.0f, 0.0f, 0.0f});
  EXPECT_NEAR(0.0f, lookAt.x, 1e-6);
  EXPECT_NEAR(0.0f, lookAt.y, 1e-6);
  EXPECT_FLOAT_EQ(1.7320508f, lookAt.z);
  const Vector3 eye = ToEye(camera, Vector3{1.0f, 1.0f, 1.0f});
  EXPECT_EQ(0.0f, eye.x);
  EXPECT_EQ(0.0f, eye.y);
  EXPECT_EQ(0.0f, eye.z);

  Matrix4 transform = camera->viewMatrix;
  GetTransform(&transform, camera);
  Matrix4 identity;
  SetIdentity(&identity);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(identity.m[i][j], transform.m[i][j]);
  EXPECT_EQ(nullptr, camera->lights);
  EXPECT_EQ(1e7f, camera->clearDepth);
  FreeCamera(camera);
}

TEST_F(CameraTest, NewCameraStartsFromItsDefaults) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  struct Scalar {
    const char* name;
    float value, expected;
  };
  const Scalar scalars[] = {
      {"hither", camera->hither, 0.0f},
      {"yon", camera->yon, 1e7f},
      {"windowWidth", camera->windowWidth, 1.0f},
      {"windowHeight", camera->windowHeight, 1.0f},
      {"viewDistance", camera->viewDistance, 1.0f},
      {"twist", camera->twist, 180.0f},
      {"diffuseCoefficient", camera->diffuseCoefficient, 1.0f},
      {"specularCoefficient", camera->specularCoefficient, 0.0f},
      {"specularExponent", camera->specularExponent, 1.0f},
  };
  for (const Scalar& s : scalars) EXPECT_EQ(s.expected, s.value) << s.name;
  struct Colour {
    const char* name;
    Vector3 value;
    float expected;
  };
  const Colour colours[] = {
      {"surfaceColor", camera->surfaceColor, 1.0f},
      {"edgeColor", camera->edgeColor, 1.0f},
      {"backgroundColor", camera->backgroundColor, 0.0f},
      {"ambientColor", camera->ambientColor, 0.0f},
      {"litColor", camera->litColor, 0.0f},
      {"eye", camera->eye, 1.0f},
      {"lookAt", camera->lookAt, 0.0f},
  };
  for (const Colour& c : colours) {
    EXPECT_EQ(c.expected, c.value.x) << c.name;
    EXPECT_EQ(c.expected, c.value.y) << c.name;
    EXPECT_EQ(c.expected, c.value.z) << c.name;
  }
  EXPECT_EQ(1, camera->mode) << "a wire frame until the caller picks a mode";
  EXPECT_EQ(0, camera->edgesOn);
  EXPECT_EQ(0, camera->wireBitmapOnly);
  EXPECT_EQ(0, camera->keepImage);
  EXPECT_EQ(0, camera->twoSided);

  // The direction was derived from the look-at point, so tracking is on: a
  // new eye keeps the Camera looking at the origin.
  EXPECT_EQ(1, camera->lookAtTracking);
  const Vector3 eye{0.0f, -3.0f, 4.0f};
  SetEye(&eye, camera);
  EXPECT_EQ(0.0f, camera->viewDirection.x);
  EXPECT_FLOAT_EQ(0.6f, camera->viewDirection.y);
  EXPECT_FLOAT_EQ(-0.8f, camera->viewDirection.z);
  FreeCamera(camera);
}

TEST_F(CameraTest, EyeOnTheXAxisSeesTheWorldZAxisAsUp) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  camera->eye = Vector3{-5.0f, 0.0f, 0.0f};
  camera->lookAt = Vector3{0.0f, 0.0f, 0.0f};
  struct Case {
    float twist;
    Vector3 world;
    Vector3 expected;
  };
  // The default twist of 180 degrees negates both picture axes.
  const Case cases[] = {
      {0.0f, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 5.0f}},   {0.0f, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 5.0f}},
      {0.0f, {-5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},   {180.0f, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 5.0f}},
      {180.0f, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 5.0f}}, {90.0f, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "twist " << c.twist << " (" << c.world.x << ", " << c.world.y << ", "
                                    << c.world.z << ")");
    camera->twist = c.twist;
    UpdateViewDirection(camera);
    UpdateViewMatrix(camera);
    const Vector3 q = ToEye(camera, c.world);
    EXPECT_NEAR(c.expected.x, q.x, 1e-6);
    EXPECT_NEAR(c.expected.y, q.y, 1e-6);
    EXPECT_NEAR(c.expected.z, q.z, 1e-6);
  }
  FreeCamera(camera);
}

TEST_F(CameraTest, ViewAlongTheZAxisTakesTheDegenerateBranch) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  struct Case {
    Vector3 direction;
    Vector3 eye;
  };
  const Case cases[] = {{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -5.0f}}, {{0.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 3.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction z " << c.direction.z);
    SetViewDirection(&c.direction, camera);
    camera->eye = c.eye;
    camera->twist = 0.0f;
    UpdateViewMatrix(camera);
    // Identity with column 2 replaced by the direction; row 3 the negated eye.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const float direction[3] = {c.direction.x, c.direction.y, c.direction.z};
        const float expected = j == 2 ? direction[i] : (i == j ? 1.0f : 0.0f);
        EXPECT_EQ(expected, camera->viewMatrix.m[i][j]) << "row " << i << " column " << j;
      }
    }
    EXPECT_EQ(-c.eye.x, camera->viewMatrix.m[3][0]);
    EXPECT_EQ(-c.eye.y, camera->viewMatrix.m[3][1]);
    EXPECT_EQ(-c.eye.z, camera->viewMatrix.m[3][2]);
    EXPECT_EQ(1.0f, camera->viewMatrix.m[3][3]);
  }
  FreeCamera(camera);
}

TEST_F(CameraTest, DirectionLongerThanUnitStillGivesAFiniteMatrix) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  const Vector3 tooLong{0.0f, 0.5f, 2.0f};  // 1 - dz^2 < 0
  SetViewDirection(&tooLong, camera);
  UpdateViewMatrix(camera);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(camera->viewMatrix.m[i][j]));
  FreeCamera(camera);
}

TEST_F(CameraTest, ProjectionScaleFollowsWindowAndSixteenBitViewport) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  const Vector3 window{10.0f, 10.0f, 15.0f};
  SetWindow(&window, camera);
  EXPECT_FLOAT_EQ(25.6f, camera->scaleX);
  EXPECT_FLOAT_EQ(25.6f, camera->scaleY);
  EXPECT_EQ(15.0f, camera->viewDistance);

  // The extent is a 16-bit difference: 20000 - (-20000) wraps to -25536.
  camera->vpLeft = -20000;
  camera->vpRight = 20000;
  camera->vpTop = 7;
  camera->vpBottom = 57;
  camera->windowWidth = 1.0f;
  camera->windowHeight = 2.0f;
  UpdateProjectionScale(camera);
  UpdateViewportOrigin(camera);
  EXPECT_EQ(-25536.0f, camera->scaleX);
  EXPECT_EQ(25.0f, camera->scaleY);
  EXPECT_EQ(-20000, camera->originX);
  EXPECT_EQ(7, camera->originY);
  FreeCamera(camera);
}

TEST_F(CameraTest, SetEyeFollowsTheLookAtPointOnlyWhileTracking) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  const Matrix4 viewMatrix = camera->viewMatrix;

  const Vector3 down{0.0f, 0.0f, -1.0f};
  SetViewDirection(&down, camera);
  EXPECT_EQ(0, camera->lookAtTracking);
  const Vector3 eye{5.0f, 0.0f, 0.0f};
  SetEye(&eye, camera);
  EXPECT_EQ(-1.0f, camera->viewDirection.z);
  EXPECT_EQ(0.0f, camera->viewDirection.x);

  const Vector3 lookAt{1.0f, 3.0f, 0.0f};
  SetLookAt(&lookAt, camera);
  EXPECT_EQ(1, camera->lookAtTracking);
  EXPECT_FLOAT_EQ(-0.8f, camera->viewDirection.x);  // (-4, 3, 0) made unit
  EXPECT_FLOAT_EQ(0.6f, camera->viewDirection.y);
  const Vector3 newEye{1.0f, 3.0f, 4.0f};
  SetEye(&newEye, camera);
  EXPECT_EQ(0.0f, camera->viewDirection.x);
  EXPECT_EQ(0.0f, camera->viewDirection.y);
  EXPECT_EQ(-1.0f, camera->viewDirection.z);

  // No setter rebuilds the view matrix.
  SetTwist(33.0, camera);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(viewMatrix.m[i][j], camera->viewMatrix.m[i][j]);
  FreeCamera(camera);
}

TEST_F(CameraTest, FailedCreationReleasesEverything) {
  const platform::MemoryStats before = platform::GetMemoryStats();
  const platform::FaultKind kinds[] = {platform::FaultKind::Allocation, platform::FaultKind::Wire};
  for (platform::FaultKind kind : kinds) {
    SCOPED_TRACE(testing::Message() << "fault kind " << static_cast<int>(kind));
    platform::InjectFault(kind, 1);
    EXPECT_EQ(nullptr, CreateCamera(0, 0, 256, 256, &view_));
    platform::InjectFault(kind, 0);
    EXPECT_EQ(before.liveBlocks, platform::GetMemoryStats().liveBlocks);
    EXPECT_EQ(before.liveBytes, platform::GetMemoryStats().liveBytes);
  }
  // Every fallible call in turn: creation fails cleanly until there is none
  // left to fail.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "fallible call " << n);
    ASSERT_LT(n, 10u);
    platform::InjectFault(platform::FaultKind::Any, n);
    Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
    platform::InjectFault(platform::FaultKind::Any, 0);
    if (camera != nullptr) {
      FreeCamera(camera);
      EXPECT_GT(n, 1u);
      break;
    }
    EXPECT_EQ(0u, system_.Live().Total());
  }
  EXPECT_EQ(0u, system_.Live().Total());
  EXPECT_EQ(before.liveBytes, platform::GetMemoryStats().liveBytes);
}

TEST_F(CameraTest, FreeCameraLeavesItsLightsUsable) {
  Camera* camera = CreateCamera(0, 0, 256, 256, &view_);
  ASSERT_NE(nullptr, camera);
  const Vector3 direction{0.0f, 0.0f, -1.0f};
  Light* light = NewDirectionalLight(&direction);
  ASSERT_NE(nullptr, light);
  AddLight(light, camera);
  FreeCamera(camera);
  EXPECT_EQ(1u, system_.Live().blocks);
  EXPECT_EQ(-1.0f, light->direction.z);
  Camera* other = CreateCamera(0, 0, 16, 16, &view_);
  ASSERT_NE(nullptr, other);
  AddLight(light, other);
  EXPECT_EQ(light, other->lights);
  RemoveLight(light, other);
  FreeLight(light);
  FreeCamera(other);
  EXPECT_EQ(0u, system_.Live().Total());
}

}  // namespace
}  // namespace qvx

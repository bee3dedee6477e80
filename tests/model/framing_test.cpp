// Framing a Camera on a model's bounds: where the eye goes, and where the
// bounds land on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/model.h"
#include "platform/system.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx::model_test {
namespace {

model::Bounds CubeBounds(Vector3 centre, float half) {
  model::Bounds bounds;
  bounds.min = Vector3{centre.x - half, centre.y - half, centre.z - half};
  bounds.max = Vector3{centre.x + half, centre.y + half, centre.z + half};
  bounds.centre = centre;
  bounds.radius = static_cast<float>(half * std::sqrt(3.0));
  return bounds;
}

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = CreateCamera(0, 0, 64, 48, nullptr);
    ASSERT_NE(camera, nullptr);
  }
  void TearDown() override { FreeCamera(camera); }

  // Screen position and depth of a world point through the Camera.
  Vertex Project(Vector3 point) {
    Vertex vertex;
    vertex.worldPosition = point;
    Polygon polygon;
    polygon.vertexCount = 1;
    polygon.vertices = &vertex;
    ProjectPolygon(&polygon, camera);
    return vertex;
  }

  platform::System system;
  platform::ScopedSystem scope{&system};
  Camera* camera = nullptr;
};

TEST_F(FramingTest, EveryDirectionFramesTheWholeSphereUprightAboutTheCentre) {
  const Vector3 centre{100.0f, -50.0f, 20.0f};
  const model::Bounds bounds = CubeBounds(centre, 5.0f);
  const struct {
    model::Direction direction;
    Vector3 towardEye;  // roughly
    // A world direction that shows to the right (null: not checked). Seen
    // along +y with z up, the renderer shows -x to the right: its world is
    // left-handed as drawn, and the loader mirrors files into it.
    Vector3 right;
  } cases[] = {
      {model::Direction::Front, {0, -1, 0}, {-1, 0, 0}}, {model::Direction::Back, {0, 1, 0}, {1, 0, 0}},
      {model::Direction::Left, {-1, 0, 0}, {0, 1, 0}},   {model::Direction::Right, {1, 0, 0}, {0, -1, 0}},
      {model::Direction::Top, {0, 0, 1}, {-1, 0, 0}},    {model::Direction::Bottom, {0, 0, -1}, {-1, 0, 0}},
      {model::Direction::Iso, {-0.5f, -0.8f, 0.3f}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    model::PlaceCamera(model::FrameOn(bounds, c.direction), bounds, camera);
    const double dx = camera->eye.x - centre.x, dy = camera->eye.y - centre.y, dz = camera->eye.z - centre.z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    EXPECT_GT((dx * c.towardEye.x + dy * c.towardEye.y + dz * c.towardEye.z) / distance, 0.9);

    // The centre in the middle; every corner of the box (on the sphere)
    // inside the viewport, in front of the near plane; the sphere not small.
    const Vertex middle = Project(centre);
    EXPECT_NEAR(middle.screenX, 32, 1);
    EXPECT_NEAR(middle.screenY, 24, 1);
    int reach = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const Vector3 p{corner & 1 ? bounds.max.x : bounds.min.x, corner & 2 ? bounds.max.y : bounds.min.y,
                      corner & 4 ? bounds.max.z : bounds.min.z};
      const Vertex v = Project(p);
      EXPECT_GE(v.screenX, 0);
      EXPECT_LT(v.screenX, 64);
      EXPECT_GE(v.screenY, 0);
      EXPECT_LT(v.screenY, 48);
      EXPECT_GT(v.depth, camera->hither);
      EXPECT_LT(v.depth, camera->clearDepth);
      reach = std::max({reach, std::abs(v.screenX - 32), std::abs(v.screenY - 24)});
    }
    EXPECT_GT(reach, 12);
    // Upright: the world's up shows up (except looking along it), and the
    // named right to the right.
    if (std::abs(c.towardEye.z) < 0.5f) {
      EXPECT_LT(Project(Vector3{centre.x, centre.y, centre.z + 4}).screenY, 20);
    }
    if (c.right.x != 0 || c.right.y != 0 || c.right.z != 0) {
      const Vertex right =
          Project(Vector3{centre.x + 4 * c.right.x, centre.y + 4 * c.right.y, centre.z + 4 * c.right.z});
      EXPECT_GT(right.screenX, 36);
    }
  }
}

TEST_F(FramingTest, TwistTurnsThePictureAndAnEyeInsideTheModelStillSees) {
  const model::Bounds bounds = CubeBounds(Vector3{0, 0, 0}, 1.0f);
  model::CameraPlacement placement = model::FrameOn(bounds, model::Direction::Front);
  placement.twistDegrees = 90.0;
  model::PlaceCamera(placement, bounds, camera);
  // A quarter turn: the world's up now shows to one side, on the centre row.
  const Vertex up = Project(Vector3{0, 0, 0.8f});
  EXPECT_NEAR(up.screenY, 24, 1);
  EXPECT_GT(std::abs(up.screenX - 32), 4);

  placement.eye = Vector3{0.1f, 0.0f, 0.0f};
  placement.lookAt = Vector3{1.0f, 0.0f, 0.0f};
  placement.twistDegrees = 0.0;
  model::PlaceCamera(placement, bounds, camera);
  EXPECT_GT(camera->viewDistance, 0.0f);
  EXPECT_LT(camera->viewDistance, 0.01f);
  const Vertex ahead = Project(Vector3{0.9f, 0.0f, 0.0f});
  EXPECT_GT(ahead.depth, camera->hither);
  EXPECT_NEAR(ahead.screenX, 32, 1);
}

TEST_F(FramingTest, TheDemosLightSitsBesideTheViewerAtTheModelsHeight) {
  const model::Bounds bounds = CubeBounds(Vector3{0, 0, 0}, 1.0f);
  model::PlaceCamera(model::FrameOn(bounds, model::Direction::Front), bounds, camera);
  Light light;
  model::PlaceDemoLight(camera, &light);
  // On the viewer's side of the model, at its height, aimed past it.
  EXPECT_LT(light.position.y, -1.0f);
  const double eyeDistance =
      std::sqrt(camera->eye.x * camera->eye.x + camera->eye.y * camera->eye.y + camera->eye.z * camera->eye.z);
  EXPECT_NEAR(light.position.z, 0.0, 0.05 * eyeDistance);
  EXPECT_EQ(light.aimed, 1);
  const double length = std::sqrt(light.direction.x * light.direction.x + light.direction.y * light.direction.y +
                                  light.direction.z * light.direction.z);
  EXPECT_NEAR(length, 1.0, 1e-6);
  EXPECT_GT(light.direction.y, 0.0f);  // travelling away from the viewer, towards the model
}

TEST(Direction, NamesParse) {
  model::Direction direction;
  EXPECT_TRUE(model::ParseDirection("top", &direction));
  EXPECT_EQ(direction, model::Direction::Top);
  EXPECT_FALSE(model::ParseDirection("Top", &direction));
  EXPECT_FALSE(model::ParseDirection("", &direction));
}

}  // namespace
}  // namespace qvx::model_test

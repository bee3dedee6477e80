// Lights: constructors, aiming and the setters, and the Camera's list.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/system.h"
#include "render/scene/scene.h"

namespace qvx {
namespace {

class LightTest : public testing::Test {
 protected:
  LightTest() : scope_(&system_) {}
  platform::System system_;
  platform::ScopedSystem scope_;
};

TEST_F(LightTest, ConstructorsMakeTheirDirectionsUnit) {
  const Vector3 down{0.0f, 0.0f, -2.0f};
  Light* directional = NewDirectionalLight(&down);
  ASSERT_NE(nullptr, directional);
  EXPECT_EQ(1, directional->kind);
  EXPECT_EQ(-1.0f, directional->direction.z);
  EXPECT_EQ(1.0f, directional->position.x);
  EXPECT_EQ(1.0f, directional->color.y);

  const Vector3 above{0.0f, 3.0f, 4.0f};
  Light* point = NewPointLight(&above);
  ASSERT_NE(nullptr, point);
  EXPECT_EQ(2, point->kind);
  EXPECT_EQ(4.0f, point->position.z);
  EXPECT_FLOAT_EQ(-0.6f, point->direction.y);  // towards the origin
  EXPECT_FLOAT_EQ(-0.8f, point->direction.z);
  EXPECT_EQ(1, point->aimed);

  const Vector3 axis{0.0f, 2.0f, 0.0f};
  Light* spot = NewSpotLight(&above, &axis, 60.0, 3.0);
  ASSERT_NE(nullptr, spot);
  EXPECT_EQ(3, spot->kind);
  EXPECT_EQ(1.0f, spot->direction.y);
  EXPECT_FLOAT_EQ(0.5f, spot->spotCutoff);
  EXPECT_EQ(3.0f, spot->spotExponent);
  EXPECT_EQ(0, spot->aimed);

  Light* bare = NewLight(7);
  ASSERT_NE(nullptr, bare);
  EXPECT_EQ(7, bare->kind);
  EXPECT_EQ(nullptr, bare->next);
  EXPECT_EQ(nullptr, bare->previous);

  EXPECT_EQ(4u, system_.Live().blocks);
  for (Light* light : {directional, point, spot, bare}) FreeLight(light);
  EXPECT_EQ(0u, system_.Live().blocks);
}

TEST_F(LightTest, FailedCreationReleasesEverything) {
  const Vector3 v{1.0f, 2.0f, 3.0f};
  const std::function<Light*()> constructors[] = {
      [] { return NewLight(kDirectionalLight); },
      [&] { return NewDirectionalLight(&v); },
      [&] { return NewPointLight(&v); },
      [&] { return NewSpotLight(&v, &v, 30.0, 1.0); },
  };
  const platform::MemoryStats before = platform::GetMemoryStats();
  for (size_t i = 0; i < std::size(constructors); ++i) {
    for (platform::FaultKind kind : {platform::FaultKind::Allocation, platform::FaultKind::Wire}) {
      SCOPED_TRACE(testing::Message() << "constructor " << i << " fault kind " << static_cast<int>(kind));
      platform::InjectFault(kind, 1);
      EXPECT_EQ(nullptr, constructors[i]());
      platform::InjectFault(kind, 0);
      EXPECT_EQ(0u, system_.Live().Total());
      EXPECT_EQ(before.liveBytes, platform::GetMemoryStats().liveBytes);
    }
  }
}

TEST_F(LightTest, PositionAndTargetSettersByKindAndAim) {
  struct Case {
    int16_t kind;
    int16_t aimed;
    bool positionMoves;
    bool reaimedByPosition;
  };
  const Case cases[] = {
      {kDirectionalLight, 1, false, false},  // a directional light ignores both
      {kPointLight, 1, true, false},         // a point light is not re-aimed by moving
      {kSpotLight, 1, true, true},
      {kSpotLight, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " aimed " << c.aimed);
    Light* light = NewLight(c.kind);
    ASSERT_NE(nullptr, light);
    light->position = Vector3{0.0f, 0.0f, 10.0f};
    light->direction = Vector3{1.0f, 0.0f, 0.0f};
    light->aimed = c.aimed;
    const Vector3 moved{0.0f, 10.0f, 0.0f};
    SetLightPosition(&moved, light);
    EXPECT_EQ(c.positionMoves ? 10.0f : 0.0f, light->position.y);
    EXPECT_EQ(c.reaimedByPosition ? -1.0f : 0.0f, light->direction.y);

    const Vector3 target{0.0f, 10.0f, -5.0f};
    SetLightTarget(&target, light);
    if (c.kind == kDirectionalLight) {
      EXPECT_EQ(1.0f, light->direction.x);
      EXPECT_EQ(0.0f, light->target.z);
    } else {
      EXPECT_EQ(-1.0f, light->direction.z);
      EXPECT_EQ(1, light->aimed);
    }

    const Vector3 sideways{0.0f, -3.0f, 0.0f};
    SetLightDirection(&sideways, light);
    EXPECT_EQ(-1.0f, light->direction.y);
    EXPECT_EQ(0, light->aimed);
    FreeLight(light);
  }
}

// A Camera record on the stack with three Lights on its list.
class LightListTest : public LightTest {
 protected:
  LightListTest() {
    for (Light*& light : lights_) {
      light = NewLight(kDirectionalLight);
      AddLight(light, &camera_);
    }
  }
  ~LightListTest() override {
    for (Light* light : lights_) FreeLight(light);
  }

  // The list walked forwards, checking every backward link on the way.
  std::vector<Light*> Walk() {
    std::vector<Light*> order;
    const Light* previous = nullptr;
    for (Light* light = camera_.lights; light != nullptr && order.size() < 10; light = light->next) {
      EXPECT_EQ(previous, light->previous);
      order.push_back(light);
      previous = light;
    }
    return order;
  }

  Camera camera_;
  Light* lights_[3] = {};
};

TEST_F(LightListTest, AddKeepsTheOrderOfAdding) {
  EXPECT_EQ((std::vector<Light*>{lights_[0], lights_[1], lights_[2]}), Walk());
}

TEST_F(LightListTest, RemoveAtHeadMiddleAndTailKeepsTheRestInOrder) {
  for (int removed = 0; removed < 3; ++removed) {
    SCOPED_TRACE(testing::Message() << "removing light " << removed);
    camera_.lights = nullptr;
    for (Light* light : lights_) AddLight(light, &camera_);
    Light* const oldNext = lights_[removed]->next;
    Light* const oldPrevious = lights_[removed]->previous;
    RemoveLight(lights_[removed], &camera_);
    std::vector<Light*> expected;
    for (int i = 0; i < 3; ++i)
      if (i != removed) expected.push_back(lights_[i]);
    EXPECT_EQ(expected, Walk());
    EXPECT_EQ(oldNext, lights_[removed]->next);  // the removed Light's links stay
    EXPECT_EQ(oldPrevious, lights_[removed]->previous);
  }
}

TEST_F(LightListTest, RemovingEveryLightEmptiesTheList) {
  for (Light* light : lights_) RemoveLight(light, &camera_);
  EXPECT_EQ(nullptr, camera_.lights);
  AddLight(lights_[2], &camera_);
  EXPECT_EQ((std::vector<Light*>{lights_[2]}), Walk());
  EXPECT_EQ(nullptr, lights_[2]->next);
}

TEST_F(LightListTest, AddingTwiceOrRemovingAStrangerLeavesTheListAlone) {
  AddLight(lights_[1], &camera_);
  AddLight(lights_[2], &camera_);  // the last one again would link it to itself
  EXPECT_EQ((std::vector<Light*>{lights_[0], lights_[1], lights_[2]}), Walk());

  // A Light off this list, whose stale links name this list's Lights.
  Light* stranger = NewLight(kPointLight);
  ASSERT_NE(nullptr, stranger);
  stranger->next = lights_[2];
  RemoveLight(stranger, &camera_);
  EXPECT_EQ((std::vector<Light*>{lights_[0], lights_[1], lights_[2]}), Walk());
  FreeLight(stranger);
}

}  // namespace
}  // namespace qvx

// Records used after they are gone, and lists that never end: every public
// call refuses a destroyed View, a freed Camera or Light, and a Polygon it
// cannot walk safely, without effect (the sanitizer build sees that no freed
// memory is touched). A View, Camera, Light or Device released by a message
// handled while a call draws stays until that call returns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render/pipeline/pipeline.h"
#include "tests/render/device/device_fixture.h"

namespace devicetest {
namespace {

using namespace qvx;

// Counts polls and can act at one of them, as a host hook could.
struct ActingHost : platform::HostHooks {
  uint64_t polls = 0;
  uint64_t actAt = 0;  // 0: never
  std::function<void()> act;
  void OnPoll() override {
    if (++polls == actAt && act) act();
  }
};

class StaleRecordTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    system.host = &host;
  }
  void TearDown() override {
    system.host = nullptr;
    DeviceTest::TearDown();
  }

  // A lit Camera on `view` with one point Light, both made by the renderer.
  Camera* MakeCamera(View* view) {
    Camera* camera = CreateCamera(0, 0, view->width, view->height, view);
    EXPECT_NE(camera, nullptr);
    camera->mode = kGouraudMode;
    camera->eye = {0, -50, 0};
    camera->windowWidth = 10;
    camera->windowHeight = 10;
    camera->viewDistance = 15;
    UpdateProjectionScale(camera);
    UpdateViewDirection(camera);
    UpdateViewMatrix(camera);
    ClearView(camera);  // far depths, so that the triangle shows
    return camera;
  }

  // A triangle across much of the View, facing the eye.
  struct Triangle {
    Vector3 positions[3] = {{-15, 0, -15}, {15, 0, -15}, {0, 0, 15}};
    Vector3 normals[3] = {{0, -1, 0}, {0.1f, -1, 0}, {0, -1, 0.1f}};
    Vector3 faceNormal{0, -1, 0};
    Vertex vertices[3];
    Polygon polygon;
    explicit Triangle(PolygonKind kind = kSmoothPolygon) {
      for (int i = 0; i < 3; ++i) {
        vertices[i].objectPosition = &positions[i];
        vertices[i].objectNormal = &normals[i];
        vertices[i].next = i < 2 ? &vertices[i + 1] : nullptr;
      }
      polygon.kind = kind;
      polygon.vertexCount = 3;
      polygon.faceNormal = &faceNormal;
      polygon.vertices = vertices;
    }
  };

  // What a refused call must leave as it was.
  struct Quiet {
    uint64_t polls;
    uint64_t version;
    platform::System::LiveCounts live;
  };
  Quiet Now() const { return {host.polls, platform::ScreenVersion(), system.Live()}; }
  void ExpectUnchanged(const Quiet& before) const {
    EXPECT_EQ(host.polls, before.polls) << "the refused call polled";
    EXPECT_EQ(platform::ScreenVersion(), before.version) << "the refused call drew";
    EXPECT_EQ(system.Live().Total(), before.live.Total());
  }

  ActingHost host;
};

TEST_F(StaleRecordTest, ReleasingTwiceDoesNothingTheSecondTime) {
  const uint32_t deviceBlocks = platform::GetMemoryStats().liveBlocks;
  View* view = CreateView(10, 10, 32, 32, "twice", 1, device);
  ASSERT_NE(view, nullptr);
  Camera* camera = CreateCamera(0, 0, 32, 32, view);
  Light* light = NewPointLight(&camera->eye);
  ASSERT_NE(light, nullptr);
  FreeLight(light);
  FreeCamera(camera);
  DestroyView(view);
  const Quiet after = Now();
  FreeLight(light);
  FreeCamera(camera);
  DestroyView(view);
  ExpectUnchanged(after);
  EXPECT_EQ(platform::GetMemoryStats().liveBlocks, deviceBlocks);
}

TEST_F(StaleRecordTest, EveryCallRefusesADestroyedView) {
  View* view = MakeView(32, 32);
  Camera* camera = MakeCamera(view);
  View* gone = CreateView(50, 50, 16, 16, "gone", 1, device);
  ASSERT_NE(gone, nullptr);
  DestroyView(gone);
  camera->view = gone;  // a Camera left pointing at a View destroyed since
  Camera stackCamera;   // the caller's own Camera, on the destroyed View
  stackCamera.view = gone;
  stackCamera.vpRight = 16;
  stackCamera.vpBottom = 16;
  Triangle triangle;
  const Vector3 colour{1, 0, 0};
  const Quiet before = Now();

  DrawPolygon(&triangle.polygon, camera);
  DrawPolygon(&triangle.polygon, &stackCamera);
  ClearView(camera);
  ShowViewport(camera);
  BlackenViewport(camera);
  EXPECT_EQ(LockView(gone), 0);
  UnlockView(gone);
  SetPaletteColor(3, &colour, gone);
  CountColors(gone);
  RestoreColors(gone);
  CreateGreyPalette(gone);
  EXPECT_EQ(WaitForClose(gone), 0);
  EXPECT_EQ(GetViewWindow(gone), 0);
  EXPECT_EQ(GetViewPalette(gone), 0);
  EXPECT_EQ(CreateCamera(0, 0, 8, 8, gone), nullptr);
  ExpectUnchanged(before);

  // The same Camera on its live View draws.
  camera->view = view;
  DrawPolygon(&triangle.polygon, camera);
  EXPECT_GT(host.polls, before.polls);
  FreeCamera(camera);
}

TEST_F(StaleRecordTest, CameraAndLightCallsRefuseFreedOnes) {
  View* view = MakeView(32, 32);
  Camera* live = MakeCamera(view);
  Camera* camera = MakeCamera(view);
  Light* light = NewPointLight(&camera->eye);
  ASSERT_NE(light, nullptr);
  FreeCamera(camera);
  FreeLight(light);
  const Vector3 v{1, 2, 3};
  Matrix4 m;
  SetIdentity(&m);
  Matrix4 out;
  out.m[0][0] = 7;
  const Quiet before = Now();
  // Any of these writing into the freed blocks is a use after free under
  // the sanitizers; here they must at least change nothing they return.
  SetEye(&v, camera);
  SetLookAt(&v, camera);
  SetWindow(&v, camera);
  SetRenderMode(kPhongMode, camera);
  SetTransform(&m, camera);
  GetTransform(&out, camera);
  EXPECT_EQ(out.m[0][0], 7);
  UpdateProjectionScale(camera);
  UpdateViewMatrix(camera);
  SetLightColor(&v, light);
  SetLightTarget(&v, light);
  AimLight(light);
  AddLight(light, live);
  EXPECT_EQ(live->lights, nullptr);
  Triangle triangle;
  DrawPolygon(&triangle.polygon, camera);
  ExpectUnchanged(before);
  FreeCamera(live);
}

// Where the Light is on the list when it is freed: first, middle, last, alone.
class FreedLightOnAList : public StaleRecordTest, public testing::WithParamInterface<int> {};

TEST_P(FreedLightOnAList, LeavesTheListWithoutItAndDrawable) {
  View* view = MakeView(32, 32);
  Camera* camera = MakeCamera(view);
  const int count = GetParam() == 3 ? 1 : 3;
  std::vector<Light*> lights;
  for (int i = 0; i < count; ++i) {
    Light* light = NewPointLight(&camera->eye);
    ASSERT_NE(light, nullptr);
    AddLight(light, camera);
    lights.push_back(light);
  }
  Light* freed = lights[GetParam() == 3 ? 0 : GetParam()];
  FreeLight(freed);
  std::erase(lights, freed);
  std::vector<Light*> left;
  for (Light* light = camera->lights; light != nullptr; light = light->next) left.push_back(light);
  EXPECT_EQ(left, lights);
  for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i]->previous, i == 0 ? nullptr : left[i - 1]);
  Triangle triangle;
  const uint64_t polls = host.polls;
  DrawPolygon(&triangle.polygon, camera);
  EXPECT_GT(host.polls, polls);
  for (Light* light : lights) FreeLight(light);
  EXPECT_EQ(camera->lights, nullptr);
  FreeCamera(camera);
}

INSTANTIATE_TEST_SUITE_P(Positions, FreedLightOnAList, testing::Values(0, 1, 2, 3));

TEST_F(StaleRecordTest, ALightStaysOnTheOneListItIsOn) {
  View* view = MakeView(32, 32);
  Camera* first = MakeCamera(view);
  Camera* second = MakeCamera(view);
  Light* a = NewPointLight(&first->eye);
  Light* b = NewPointLight(&first->eye);
  AddLight(a, first);
  AddLight(b, first);
  AddLight(b, second);  // refused: it would relink b away from first's list
  EXPECT_EQ(second->lights, nullptr);
  EXPECT_EQ(first->lights, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->previous, a);
  EXPECT_EQ(b->next, nullptr);
  RemoveLight(b, first);
  AddLight(b, second);  // off the first list, it may join another
  EXPECT_EQ(second->lights, b);
  FreeLight(a);
  FreeLight(b);
  EXPECT_EQ(first->lights, nullptr);
  EXPECT_EQ(second->lights, nullptr);
  FreeCamera(first);
  FreeCamera(second);
}

TEST_F(StaleRecordTest, PolygonsThatCannotBeWalkedSafelyAreRefused) {
  View* view = MakeView(32, 32);
  Camera* camera = MakeCamera(view);
  Light* light = NewPointLight(&camera->eye);
  AddLight(light, camera);
  struct Case {
    const char* what;
    RenderMode mode;
    std::function<void(Triangle&)> spoil;
  };
  const Case cases[] = {
      {"a list that loops back", kWireFrameMode, [](Triangle& t) { t.vertices[2].next = &t.vertices[0]; }},
      {"a list that loops back onto its middle", kGouraudMode,
       [](Triangle& t) { t.vertices[2].next = &t.vertices[1]; }},
      {"a Vertex without its position", kWireFrameMode, [](Triangle& t) { t.vertices[1].objectPosition = nullptr; }},
      {"a lit smooth Vertex without its normal", kPhongMode, [](Triangle& t) { t.vertices[2].objectNormal = nullptr; }},
      {"a lit faceted Polygon without its face normal", kFlatMode,
       [](Triangle& t) {
         t.polygon.kind = kFacetedPolygon;
         t.polygon.faceNormal = nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Triangle triangle;
    c.spoil(triangle);
    camera->mode = c.mode;
    const Quiet before = Now();
    DrawPolygon(&triangle.polygon, camera);
    ExpectUnchanged(before);
  }
  DrawPolygon(nullptr, camera);

  // A Light list that loops back refuses the lit modes only.
  Light* other = NewPointLight(&camera->eye);
  AddLight(other, camera);
  other->next = light;
  Triangle triangle;
  camera->mode = kGouraudMode;
  Quiet before = Now();
  DrawPolygon(&triangle.polygon, camera);
  ExpectUnchanged(before);
  camera->mode = kNonShadingMode;
  DrawPolygon(&triangle.polygon, camera);
  EXPECT_GT(host.polls, before.polls);
  other->next = nullptr;
  // Unlit, a smooth Vertex needs no normal.
  triangle.vertices[0].objectNormal = nullptr;
  ClearView(camera);
  before = Now();
  DrawPolygon(&triangle.polygon, camera);
  EXPECT_GT(host.polls, before.polls);
  FreeLight(other);
  FreeLight(light);
  FreeCamera(camera);
}

TEST_F(StaleRecordTest, AVertexListIsTakenUpToItsLimitAndNoFurther) {
  View* view = MakeView(32, 32);
  Camera* camera = MakeCamera(view);
  camera->mode = kWireFrameMode;
  // Every corner behind the eye: the polygon is rejected whole, with one poll.
  Vector3 behind{0, 0, -100};
  std::vector<Vertex> vertices(kMaxPolygonVertices + 1);
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i].objectPosition = &behind;
    vertices[i].next = i + 1 < vertices.size() ? &vertices[i + 1] : nullptr;
  }
  Polygon polygon;
  polygon.kind = kPlainPolygon;
  polygon.vertexCount = kMaxPolygonVertices;
  polygon.vertices = vertices.data();
  const Quiet before = Now();
  DrawPolygon(&polygon, camera);
  ExpectUnchanged(before);
  vertices[kMaxPolygonVertices - 1].next = nullptr;
  DrawPolygon(&polygon, camera);
  EXPECT_EQ(host.polls, before.polls + 1);
  FreeCamera(camera);
}

// What a host hook releases while a call draws: the View being drawn, its
// Camera, its Light, or all three.
class ReleasedWhileDrawing : public StaleRecordTest, public testing::WithParamInterface<int> {};

TEST_P(ReleasedWhileDrawing, StaysUntilTheCallReturnsAndGoesThen) {
  View* view = CreateView(10, 10, 32, 32, "drawn", 1, device);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(LockView(view), 1);
  PollMessages(view);
  Camera* camera = MakeCamera(view);
  Light* light = NewPointLight(&camera->eye);
  AddLight(light, camera);
  camera->mode = kPhongMode;  // reads the Camera and its Lights at every pixel
  const int what = GetParam();
  host.actAt = host.polls + 20;
  host.act = [&] {
    if (what == 0 || what == 3) DestroyView(view);
    if (what == 1 || what == 3) FreeCamera(camera);
    if (what == 2 || what == 3) FreeLight(light);
  };
  const uint32_t blocks = platform::GetMemoryStats().liveBlocks;
  const platform::HWND window = view->window;
  Triangle triangle;
  DrawPolygon(&triangle.polygon, camera);
  ASSERT_GE(host.polls, host.actAt) << "the hook never ran";
  host.act = nullptr;
  // Gone now, and refused from now on.
  EXPECT_LT(platform::GetMemoryStats().liveBlocks, blocks);
  if (what == 0 || what == 3) {
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_EQ(LockView(view), 0);
  }
  const uint64_t polls = host.polls;
  DrawPolygon(&triangle.polygon, camera);
  if (what != 2) {
    EXPECT_EQ(host.polls, polls);
  }
  if (what != 0 && what != 3) DestroyView(view);
  if (what != 1 && what != 3) FreeCamera(camera);
  if (what != 2 && what != 3) FreeLight(light);
}

std::string ReleasedName(const testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"View", "Camera", "Light", "All"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Records, ReleasedWhileDrawing, testing::Values(0, 1, 2, 3), ReleasedName);

// However many records come and go after it, a freed one stays refused: the
// addresses of all those records would fill any table of a fixed size.
TEST_F(StaleRecordTest, AFreedRecordStaysRefusedAfterManyOthers) {
  View* view = MakeView(32, 32);
  Camera* camera = MakeCamera(view);
  Light* light = NewPointLight(&camera->eye);
  ASSERT_NE(light, nullptr);
  FreeCamera(camera);
  FreeLight(light);
  const Vector3 place{1, 2, 3};
  for (int i = 0; i < 16000; ++i) {
    Light* other = NewPointLight(&place);
    ASSERT_NE(other, nullptr);
    FreeLight(other);
  }
  Triangle triangle;
  const Quiet before = Now();
  DrawPolygon(&triangle.polygon, camera);
  FreeCamera(camera);
  FreeLight(light);
  ExpectUnchanged(before);
}

// Two Systems on one thread: the records of one neither crowd out nor
// answer for the other's.
TEST_F(StaleRecordTest, TwoSystemsOnOneThreadKeepTheirOwnRecords) {
  const uint32_t deviceBlocks = platform::GetMemoryStats().liveBlocks;
  View* view = MakeView(32, 32);
  Camera* camera = MakeCamera(view);
  const Vector3 place{1, 2, 3};
  std::vector<Light*> lights;
  for (int i = 0; i < 3000; ++i) {
    lights.push_back(NewPointLight(&place));
    ASSERT_NE(lights.back(), nullptr);
  }
  {
    platform::System other;
    platform::ScopedSystem scope(&other);
    for (int i = 0; i < 16000; ++i) {
      Light* light = NewPointLight(&place);
      ASSERT_NE(light, nullptr);
      FreeLight(light);
    }
    // Under the other System, this one's records are not live.
    FreeLight(lights[0]);
    FreeCamera(camera);
    Triangle triangle;
    const uint64_t polls = host.polls;
    DrawPolygon(&triangle.polygon, camera);
    EXPECT_EQ(host.polls, polls);
    EXPECT_EQ(platform::GetMemoryStats().liveBlocks, 0u);
  }
  for (Light* light : lights) FreeLight(light);
  FreeCamera(camera);
  ForgetView(view);
  EXPECT_EQ(platform::GetMemoryStats().liveBlocks, deviceBlocks);
}

// CloseDevice refuses what DestroyView refuses, and a Device with Views.
TEST_F(StaleRecordTest, ClosingADeviceTwiceOrWithAViewOnItIsRefused) {
  View* view = CreateView(10, 10, 32, 32, "on it", 1, device);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(LockView(view), 1);
  PollMessages(view);
  Camera* camera = MakeCamera(view);
  EXPECT_EQ(CloseDevice(device), 1);
  Triangle triangle;
  uint64_t polls = host.polls;
  DrawPolygon(&triangle.polygon, camera);  // the View still draws through its Device
  EXPECT_GT(host.polls, polls);
  FreeCamera(camera);
  DestroyView(view);
  EXPECT_EQ(CloseDevice(device), 0);
  const Quiet after = Now();
  EXPECT_EQ(CloseDevice(device), 1);
  EXPECT_EQ(CreateView(10, 10, 32, 32, "closed", 1, device), nullptr);
  Device mine;  // a Device the renderer did not open is not its to close
  EXPECT_EQ(CloseDevice(&mine), 1);
  EXPECT_EQ(CloseDevice(nullptr), 1);
  ExpectUnchanged(after);
  device = nullptr;
  EXPECT_EQ(platform::GetMemoryStats().liveBlocks, 0u);
}

// Closed by a host hook while a fill uses its edge pool: alone it is
// refused, since its View lives; after the View, it goes once the call returns.
class ClosedWhileDrawing : public StaleRecordTest, public testing::WithParamInterface<bool> {};

TEST_P(ClosedWhileDrawing, StaysUntilTheCallReturns) {
  const bool viewFirst = GetParam();
  View* view = CreateView(10, 10, 32, 32, "drawn", 1, device);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(LockView(view), 1);
  PollMessages(view);
  Camera* camera = MakeCamera(view);
  camera->mode = kGouraudMode;
  int16_t closed = -1;
  host.actAt = host.polls + 20;
  host.act = [&] {
    if (viewFirst) DestroyView(view);
    closed = CloseDevice(device);
  };
  Triangle triangle;
  DrawPolygon(&triangle.polygon, camera);
  ASSERT_GE(host.polls, host.actAt) << "the hook never ran";
  host.act = nullptr;
  if (viewFirst) {
    EXPECT_EQ(closed, 0);
    FreeCamera(camera);
    EXPECT_EQ(platform::GetMemoryStats().liveBlocks, 0u);
    EXPECT_EQ(CloseDevice(device), 1);
    EXPECT_EQ(CreateView(10, 10, 32, 32, "closed", 1, device), nullptr);
    device = nullptr;
  } else {
    EXPECT_EQ(closed, 1);
    ClearView(camera);
    const uint64_t polls = host.polls;
    DrawPolygon(&triangle.polygon, camera);
    EXPECT_GT(host.polls, polls);
    FreeCamera(camera);
    DestroyView(view);
  }
}

INSTANTIATE_TEST_SUITE_P(Order, ClosedWhileDrawing, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "AfterItsView" : "Alone";
});

}  // namespace
}  // namespace devicetest

// The model viewer run in-process: each change (mode, drag, wheel, a new
// model) draws the model again, the picture ends in true colours in the
// shaded modes, meshes that cannot be drawn are refused, and Close ends the
// program with nothing left.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/viewer/model_viewer.h"
#include "platform/desktop/desktop.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "tests/apps/demo_run.h"

namespace {

using qvx::Vector3;
using qvx::ViewerMesh;

// Plays the user at each wait: step[i] runs at wait i + 1 and returns true
// to go on; after the last step the window is closed.
struct ViewerUser : platform::HostHooks {
  std::vector<std::function<void()>> steps;
  std::vector<platform::WindowPicture> pictures;  // at every wait
  std::vector<std::string> titles;
  size_t waits = 0;

  bool OnWait() override {
    platform::HWND window = qvx::ViewerWindow();
    if (window == 0 || waits > steps.size() + 2) return false;
    platform::WindowPicture picture;
    platform::CaptureWindow(window, &picture);
    pictures.push_back(picture);
    titles.push_back(apps_test::TitleOf(window));
    if (waits < steps.size()) {
      steps[waits++]();
      return true;
    }
    ++waits;
    return platform::ChooseSystemMenuCommand(window, platform::SC_CLOSE) == platform::TRUE;
  }
};

int Lit(const platform::WindowPicture& picture) {
  return apps_test::CountDrawn(picture, 0, 0, picture.width, picture.height);
}

ViewerMesh Tetrahedron() {
  ViewerMesh mesh;
  mesh.name = "tetrahedron";
  const Vector3 a{0, 0, 2}, b{2, 0, -1}, c{-1, 2, -1}, d{-1, -2, -1};
  mesh.positions = {a, b, c, a, c, d, a, d, b, b, d, c};
  return mesh;
}

// A press in the middle of the window, moved by dx, dy and released.
void DragAcrossTheWindow(int dx, int dy) {
  platform::WindowLayout layout;
  ASSERT_TRUE(platform::GetWindowLayout(qvx::ViewerWindow(), &layout));
  const int16_t x = static_cast<int16_t>((layout.client.left + layout.client.right) / 2);
  const int16_t y = static_cast<int16_t>((layout.client.top + layout.client.bottom) / 2);
  platform::DesktopMouseDown(x, y, 1000);
  platform::DesktopMouseMove(static_cast<int16_t>(x + dx / 2), static_cast<int16_t>(y + dy / 2), 1010);
  platform::DesktopMouseMove(static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), 1020);
  platform::DesktopMouseUp(static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), 1030);
}

int16_t RunViewer(ViewerUser& user, platform::System::LiveCounts* live) {
  platform::System system;
  platform::ScopedSystem current(&system);
  system.host = &user;
  qvx::RegisterProgramResources(apps_test::kInstance);
  const int16_t result = qvx::ModelViewer(apps_test::kInstance, 0, "", platform::SW_SHOWNORMAL);
  *live = system.Live();
  system.host = nullptr;
  return result;
}

TEST(ModelViewer, DrawsAgainForEveryChangeAndEndsCleanOnClose) {
  ViewerUser user;
  const auto post = [](uint16_t message, platform::WPARAM value) {
    platform::PostMessage(qvx::ViewerWindow(), message, value, 0);
  };
  user.steps = {
      [&] { post(qvx::kViewerModeMessage, 1); },
      [&] { DragAcrossTheWindow(40, 10); },
      [&] { post(qvx::kViewerZoomMessage, 2); },
      [&] { post(qvx::kViewerZoomMessage, static_cast<uint16_t>(-3)); },
      [&] { EXPECT_TRUE(qvx::OfferViewerMesh(Tetrahedron())); },
      [&] { post(qvx::kViewerModeMessage, 6); },
  };
  platform::System::LiveCounts live;
  EXPECT_EQ(RunViewer(user, &live), 0);
  EXPECT_EQ(live.Total(), 0u);

  const std::vector<std::string> titles = {"jug - Gouraud Shading",      "jug - Wire Frame", "jug - Wire Frame",
                                           "jug - Wire Frame",           "jug - Wire Frame", "tetrahedron - Wire Frame",
                                           "tetrahedron - Phong Shading"};
  ASSERT_EQ(user.titles, titles);
  for (size_t i = 0; i < user.pictures.size(); ++i) {
    EXPECT_GT(Lit(user.pictures[i]), 500) << "picture " << i;
    if (i > 0) {
      EXPECT_NE(user.pictures[i].indices, user.pictures[i - 1].indices) << "picture " << i;
    }
  }
  // The shaded pictures are shown in their counted colours, the wire frame
  // through the grey ramp, which drawing again restores.
  EXPECT_FALSE(apps_test::HasGreyRamp(user.pictures[0]));
  EXPECT_TRUE(apps_test::HasGreyRamp(user.pictures[1]));
  EXPECT_FALSE(apps_test::HasGreyRamp(user.pictures.back()));
  // Zooming in covers more of the window than zooming out.
  EXPECT_GT(Lit(user.pictures[3]), Lit(user.pictures[4]));
}

TEST(ModelViewer, RefusesMeshesItCannotDraw) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ViewerMesh tooFew = Tetrahedron();
  tooFew.positions.resize(2);
  ViewerMesh badPosition = Tetrahedron();
  badPosition.positions[4].y = nan;
  ViewerMesh badNormal = Tetrahedron();
  badNormal.normals.assign(badNormal.positions.size(), Vector3{0, 0, 1});
  badNormal.normals[7].x = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    ViewerMesh mesh;
  };
  const std::vector<Case> cases = {{"no corners", ViewerMesh{}},
                                   {"two corners", tooFew},
                                   {"a NaN position", badPosition},
                                   {"an infinite normal", badNormal}};

  EXPECT_FALSE(qvx::OfferViewerMesh(Tetrahedron())) << "no viewer running";
  ViewerUser user;
  user.steps = {[&] {
    for (const Case& c : cases) EXPECT_FALSE(qvx::OfferViewerMesh(c.mesh)) << c.what;
  }};
  platform::System::LiveCounts live;
  EXPECT_EQ(RunViewer(user, &live), 0);
  // Nothing was taken: the jug is still shown.
  ASSERT_EQ(user.titles.size(), 2u);
  EXPECT_EQ(user.titles[1], "jug - Gouraud Shading");
  EXPECT_EQ(user.pictures[1].indices, user.pictures[0].indices);
}

}  // namespace

// qvx-render --live with one mode as its user meets it: in-process, with the
// mouse, wheel and keys given to the desktop. Each change moves the Camera or
// changes its mode and draws the picture again; Stop ends a picture under
// way, Close ends the program at any time, with nothing left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/qvx_render/live_viewer.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "platform/desktop/desktop.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "tests/apps/demo_run.h"

namespace qvx::render_app {
namespace {

constexpr char kCube[] =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// What the user sees each time the program waits.
struct Seen {
  std::string title;
  platform::WindowPicture picture;
  ViewerControls controls;
  Vector3 eye;
  RenderMode cameraMode = 0;
  uint64_t done = 0;
  uint64_t begun = 0;
  bool stopOffered = false;
  bool closeOffered = false;
};

platform::HWND TheWindow() {
  const std::vector<platform::HWND> windows = platform::ListWindows();
  return windows.empty() ? 0 : windows.back();
}

// Plays the user: steps[i] runs at wait i + 1; after the last the window is
// closed. atPoll, when set, runs at every poll.
struct LiveUser : platform::HostHooks {
  std::vector<std::function<void()>> steps;
  std::function<void()> atPoll;
  std::vector<Seen> seen;

  void OnPoll() override {
    if (atPoll) atPoll();
  }
  // The waits seen when the program asked for unpaced polls.
  std::vector<size_t> unpacedAt;
  void OnUnpace() override { unpacedAt.push_back(seen.size()); }

  bool OnWait() override {
    const platform::HWND window = TheWindow();
    if (window == 0 || LiveViewerControls() == nullptr || seen.size() > steps.size() + 2) return false;
    Seen now;
    now.title = apps_test::TitleOf(window);
    platform::CaptureWindow(window, &now.picture);
    now.controls = *LiveViewerControls();
    now.eye = LiveViewerCamera()->eye;
    now.cameraMode = LiveViewerCamera()->mode;
    now.done = LiveViewerPicturesDone();
    now.begun = LiveViewerPicturesBegun();
    now.stopOffered = platform::FindWindowOffering(kStopCommand) == window;
    now.closeOffered = platform::FindWindowOffering(platform::SC_CLOSE) == window;
    seen.push_back(now);
    if (seen.size() <= steps.size()) {
      steps[seen.size() - 1]();
      return true;
    }
    return platform::ChooseSystemMenuCommand(window, platform::SC_CLOSE) == platform::TRUE;
  }
};

struct Centre {
  int16_t x, y;
};

Centre CentreOfTheWindow() {
  platform::WindowLayout layout;
  EXPECT_TRUE(platform::GetWindowLayout(TheWindow(), &layout));
  return {static_cast<int16_t>((layout.client.left + layout.client.right) / 2),
          static_cast<int16_t>((layout.client.top + layout.client.bottom) / 2)};
}

void Drag(int dx, int dy) {
  const Centre c = CentreOfTheWindow();
  platform::DesktopMouseDown(c.x, c.y, 5000);
  platform::DesktopMouseMove(static_cast<int16_t>(c.x + dx / 2), static_cast<int16_t>(c.y + dy / 2), 5010);
  platform::DesktopMouseMove(static_cast<int16_t>(c.x + dx), static_cast<int16_t>(c.y + dy), 5020);
  platform::DesktopMouseUp(static_cast<int16_t>(c.x + dx), static_cast<int16_t>(c.y + dy), 5030);
}

void Wheel(int16_t notches) {
  const Centre c = CentreOfTheWindow();
  platform::DesktopMouseWheel(c.x, c.y, notches, 6000);
}

void Key(char key) {
  platform::DesktopKey(static_cast<uint16_t>(key), platform::kModNone, true);
  platform::DesktopKey(static_cast<uint16_t>(key), platform::kModNone, false);
}

double Distance(const Vector3& a, const Vector3& b) {
  return std::hypot(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z);
}

int Lit(const platform::WindowPicture& picture) {
  return apps_test::CountDrawn(picture, 0, 0, picture.width, picture.height);
}

// Plays the user of the six windows of --mode all: looks at every window at
// every poll, and once the six are drawn closes the first one.
struct SixWindowsUser : platform::HostHooks {
  // Runs at every poll while the six are drawn; true once it acted.
  std::function<bool()> act;
  bool acted = false;
  std::vector<std::string> begun;  // the titles "Rendering ..." seen, in order
  bool everyWindowOffersClose = true;
  int waits = 0;

  void OnPoll() override {
    const std::vector<platform::HWND> windows = apps_test::WindowsByPosition();
    if (windows.size() != 6) return;
    for (platform::HWND window : windows) {
      const std::string title = apps_test::TitleOf(window);
      if (title.rfind("Rendering ", 0) == 0 && (begun.empty() || begun.back() != title)) begun.push_back(title);
      const int16_t state = platform::GetMenuState(platform::GetSystemMenu(window, platform::FALSE), platform::SC_CLOSE,
                                                   platform::MF_BYCOMMAND);
      if (state == -1 || (state & platform::MF_GRAYED) != 0) everyWindowOffersClose = false;
    }
    if (!acted && act) acted = act();
  }
  bool OnWait() override {
    // The six are drawn: the first window's Close ends the run.
    if (++waits > 1) return false;
    const std::vector<platform::HWND> windows = apps_test::WindowsByPosition();
    return !windows.empty() && platform::ChooseSystemMenuCommand(windows[0], platform::SC_CLOSE) == platform::TRUE;
  }
};

size_t WaitsSeen(const LiveUser& user) { return user.seen.size(); }
size_t WaitsSeen(const SixWindowsUser& user) { return static_cast<size_t>(user.waits); }

class LiveViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(model::LoadModelFromMemory(kCube, sizeof kCube - 1, "obj", model::LoadOptions{}, &model, &error))
        << error;
    options.live = true;
    options.width = options.height = 128;
    options.mode = kPhongMode;
  }

  template <class User>
  int16_t Run(User& user) {
    platform::System system;
    platform::ScopedSystem current(&system);
    system.host = &user;
    RegisterProgramResources(apps_test::kInstance);
    Progress progress(false);
    RenderJob job;
    job.options = &options;
    job.model = &model;
    job.progress = &progress;
    job.picturesDone = [this, &user](RenderJob* done) {
      picturesDone.push_back({WaitsSeen(user), !done->windows.empty() && done->windows[0].hasShown});
    };
    const int16_t code = RunRenderJob(&job, apps_test::kInstance, 0, platform::SW_SHOWNORMAL);
    closed = job.closed;
    live = system.Live();
    system.host = nullptr;
    EXPECT_TRUE(job.error.empty()) << job.error;
    return code;
  }

  model::Model model;
  RenderOptions options;
  platform::System::LiveCounts live;
  bool closed = false;
  // Each call of the job's picturesDone: the waits seen by then, and
  // whether the picture as shown was kept.
  std::vector<std::pair<size_t, bool>> picturesDone;
};

TEST_F(LiveViewerTest, DragWheelAndModeKeysMoveTheCameraAndDrawAgain) {
  LiveUser user;
  user.steps = {[] { Drag(40, 10); }, [] { Wheel(2); }, [] { Key('1'); }, [] { Wheel(-3); }, [] { Key('4'); }};
  EXPECT_EQ(Run(user), 0);
  EXPECT_EQ(live.Total(), 0u);

  const std::string hint = kLiveKeysHint;
  const std::vector<std::string> titles = {"Phong Shading" + hint, "Phong Shading" + hint, "Phong Shading" + hint,
                                           "Wire Frame" + hint,    "Wire Frame" + hint,    "Flat Shading" + hint};
  ASSERT_EQ(user.seen.size(), titles.size());
  for (size_t i = 0; i < user.seen.size(); ++i) {
    const Seen& s = user.seen[i];
    EXPECT_EQ(s.title, titles[i]) << i;
    EXPECT_EQ(s.done, i + 1) << "every change is drawn to its end, " << i;
    EXPECT_EQ(s.begun, i + 1) << i;
    EXPECT_FALSE(s.stopOffered) << i;
    EXPECT_TRUE(s.closeOffered) << i;
    EXPECT_GT(Lit(s.picture), 200) << i;
    if (i > 0) {
      EXPECT_NE(s.picture.indices, user.seen[i - 1].picture.indices) << "picture " << i;
    }
  }
  // The drag turns the eye about the model and raises it; the distance stays.
  const Seen& first = user.seen[0];
  const Seen& dragged = user.seen[1];
  EXPECT_NEAR(dragged.controls.azimuth, first.controls.azimuth - 40 * kOrbitDegreesPerPixel, 1e-9);
  EXPECT_NEAR(dragged.controls.elevation, first.controls.elevation + 10 * kOrbitDegreesPerPixel, 1e-9);
  EXPECT_GT(dragged.eye.z, first.eye.z);
  const Vector3 centre = model.bounds.centre;
  EXPECT_NEAR(Distance(dragged.eye, centre), Distance(first.eye, centre), 1e-3 * Distance(first.eye, centre));
  // The wheel brings the eye nearer, and the model fills more of the window.
  EXPECT_NEAR(user.seen[2].controls.zoom, kZoomPerStep * kZoomPerStep, 1e-12);
  EXPECT_NEAR(Distance(user.seen[2].eye, centre) * kZoomPerStep * kZoomPerStep, Distance(dragged.eye, centre),
              1e-3 * Distance(dragged.eye, centre));
  EXPECT_GT(Lit(user.seen[2].picture), Lit(dragged.picture));
  EXPECT_GT(Distance(user.seen[4].eye, centre), Distance(user.seen[3].eye, centre));
  // The keys set the Camera's mode; the wire frame is shown through the
  // grey ramp, the shaded pictures in their counted colours.
  EXPECT_EQ(first.cameraMode, kPhongMode);
  EXPECT_EQ(user.seen[3].cameraMode, kWireFrameMode);
  EXPECT_EQ(user.seen[5].cameraMode, kFlatMode);
  EXPECT_FALSE(apps_test::HasGreyRamp(user.seen[2].picture));
  EXPECT_TRUE(apps_test::HasGreyRamp(user.seen[3].picture));
  EXPECT_FALSE(apps_test::HasGreyRamp(user.seen[5].picture));
}

TEST_F(LiveViewerTest, StopEndsThePictureUnderWayAndCloseEndsTheProgramMidway) {
  LiveUser user;
  uint64_t pollsInRedraw = 0;
  enum { kNone, kStop, kClose } choose = kNone;
  bool stopSeenOffered = false;
  user.atPoll = [&] {
    if (choose == kNone || LiveViewerControls() == nullptr) return;
    if (LiveViewerPicturesBegun() <= LiveViewerPicturesDone()) return;  // not drawing again
    if (++pollsInRedraw < 200) return;
    const platform::HWND window = TheWindow();
    if (choose == kStop) {
      stopSeenOffered = platform::FindWindowOffering(kStopCommand) == window;
      EXPECT_TRUE(platform::ChooseSystemMenuCommand(window, kStopCommand));
    } else {
      EXPECT_TRUE(platform::ChooseSystemMenuCommand(window, platform::SC_CLOSE));
    }
    choose = kNone;
  };
  user.steps = {[&] {
                  Key('5');
                  choose = kStop;
                },
                [&] { Key('6'); },
                [&] {
                  pollsInRedraw = 0;
                  choose = kClose;
                  Drag(-30, 0);
                }};
  EXPECT_EQ(Run(user), 0);
  EXPECT_EQ(live.Total(), 0u);
  EXPECT_TRUE(stopSeenOffered) << "Stop is offered while a picture is drawn";

  // Waits: the first picture, the stopped one, the Phong picture; the close
  // came while the last change was drawn, so there is no fourth.
  ASSERT_EQ(user.seen.size(), 3u);
  const std::string hint = kLiveKeysHint;
  EXPECT_EQ(user.seen[1].title, "Stopped: Gouraud Shading" + hint);
  EXPECT_EQ(user.seen[1].done, 1u);
  EXPECT_EQ(user.seen[1].begun, 2u);
  EXPECT_FALSE(user.seen[1].stopOffered);
  EXPECT_TRUE(user.seen[1].closeOffered);
  // After Stop the next change is drawn to its end.
  EXPECT_EQ(user.seen[2].title, "Phong Shading" + hint);
  EXPECT_EQ(user.seen[2].done, 2u);
  EXPECT_EQ(user.seen[2].cameraMode, kPhongMode);
}

// The pictures are handed over for writing once the first one is done,
// before the viewer waits for the user; Close (or Alt+F4) already works
// while that first picture is drawn, and ends the run with nothing kept.
TEST_F(LiveViewerTest, ThePicturesAreDoneBeforeTheViewerAndCloseWorksDuringTheFirst) {
  options.output = "kept.png";
  {
    LiveUser user;
    user.steps = {[] { Wheel(1); }};
    EXPECT_EQ(Run(user), 0);
    EXPECT_FALSE(closed);
    ASSERT_EQ(picturesDone.size(), 1u);
    EXPECT_EQ(picturesDone[0].first, 0u) << "before the first wait";
    EXPECT_TRUE(picturesDone[0].second);
    EXPECT_EQ(user.seen.size(), 2u);
  }
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Alt+F4" : "Close");
    picturesDone.clear();
    LiveUser user;
    int polls = 0;
    bool chosen = false;
    user.atPoll = [&] {
      // Well inside the first picture, which takes thousands of polls.
      if (++polls != 300 || chosen) return;
      chosen = true;
      if (byKey) {
        platform::DesktopKey(platform::VK_F4, platform::kModAlt, true);
        platform::DesktopKey(platform::VK_F4, platform::kModAlt, false);
      } else {
        EXPECT_EQ(platform::ChooseSystemMenuCommand(TheWindow(), platform::SC_CLOSE), platform::TRUE);
      }
    };
    EXPECT_EQ(Run(user), 0);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(picturesDone.empty());
    EXPECT_TRUE(user.seen.empty()) << "the viewer never waited";
    EXPECT_EQ(live.Total(), 0u);
  }
}

// Once the first picture is done the viewer asks for unpaced polls (unless
// the user gave a pace), and changes queued together are drawn as one.
TEST_F(LiveViewerTest, RedrawsGoUnpacedAndQueuedChangesMakeOnePicture) {
  {
    LiveUser user;
    user.steps = {[] {
      Wheel(1);
      Wheel(1);
      Wheel(-3);
    }};
    EXPECT_EQ(Run(user), 0);
    EXPECT_EQ(user.unpacedAt, std::vector<size_t>{0}) << "once, before the first wait";
    ASSERT_EQ(user.seen.size(), 2u);
    EXPECT_EQ(user.seen[1].begun, user.seen[0].begun + 1) << "three notches, one picture";
    EXPECT_EQ(user.seen[1].done, user.seen[0].done + 1);
    EXPECT_LT(user.seen[1].controls.zoom, user.seen[0].controls.zoom) << "all three taken: one notch out in all";
  }
  options.speedGiven = true;
  options.speed = 0;
  LiveUser paced;
  EXPECT_EQ(Run(paced), 0);
  EXPECT_TRUE(paced.unpacedAt.empty()) << "the user's own pace holds";
}

// With --mode all the six windows are drawn one after another; every one of
// them offers Close from the start, and a Close (or Alt+F4 in the window
// being drawn) stops the run there: the later windows are never begun and
// nothing is kept. Once all six are drawn, any window's Close ends the run.
TEST_F(LiveViewerTest, EverySixViewWindowClosesTheRunWhileThePicturesAreDrawn) {
  options.allModes = true;
  options.width = options.height = 48;
  options.output = "kept.png";
  const std::vector<std::string> allSix = {"Rendering Wire Frame",      "Rendering Hidden Line",
                                           "Rendering Non Shading",     "Rendering Flat Shading",
                                           "Rendering Gouraud Shading", "Rendering Phong Shading"};
  {
    SCOPED_TRACE("no close while drawing");
    SixWindowsUser user;
    EXPECT_EQ(Run(user), 0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(user.begun, allSix);
    EXPECT_TRUE(user.everyWindowOffersClose);
    ASSERT_EQ(picturesDone.size(), 1u);
    EXPECT_TRUE(picturesDone[0].second);
    EXPECT_EQ(user.waits, 1) << "the first window's Close ended the run";
    EXPECT_EQ(live.Total(), 0u);
  }
  // While the third window draws: Alt+F4 there, or Close in the first
  // (already drawn) or the last (not yet begun) window.
  enum class How { kAltF4, kCloseFirst, kCloseLast };
  for (const How how : {How::kAltF4, How::kCloseFirst, How::kCloseLast}) {
    SCOPED_TRACE(how == How::kAltF4 ? "Alt+F4" : how == How::kCloseFirst ? "Close, first window" : "Close, last");
    picturesDone.clear();
    SixWindowsUser user;
    int pollsInThird = 0;
    user.act = [&] {
      if (user.begun.size() != 3 || ++pollsInThird != 50) return false;
      const std::vector<platform::HWND> windows = apps_test::WindowsByPosition();
      EXPECT_EQ(apps_test::TitleOf(windows[2]), "Rendering Non Shading");
      if (how == How::kAltF4) {
        platform::DesktopKey(platform::VK_F4, platform::kModAlt, true);
        platform::DesktopKey(platform::VK_F4, platform::kModAlt, false);
      } else {
        const platform::HWND window = how == How::kCloseFirst ? windows[0] : windows[5];
        EXPECT_EQ(platform::ChooseSystemMenuCommand(window, platform::SC_CLOSE), platform::TRUE);
      }
      return true;
    };
    EXPECT_EQ(Run(user), 0);
    EXPECT_TRUE(user.acted);
    EXPECT_TRUE(closed);
    EXPECT_EQ(user.begun, std::vector<std::string>(allSix.begin(), allSix.begin() + 3)) << "no window begun after";
    EXPECT_TRUE(picturesDone.empty());
    EXPECT_EQ(user.waits, 0) << "the program never waited";
    EXPECT_EQ(live.Total(), 0u);
  }
}

}  // namespace
}  // namespace qvx::render_app

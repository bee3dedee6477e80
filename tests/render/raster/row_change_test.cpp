// The span loops look up the window's and the bitmap's rows once, and the
// outlines their surfaces, and keep them while the platform's SurfaceEpoch
// stands still. This test changes the
// window between two pixels of a span, from the poll (minimised, restored,
// shown through a palette of four entries, its client area made smaller and
// larger again), and holds the kept rows to rows taken again at every pixel:
// poll for poll, the window's and the bitmap's pixels and the screen's
// version must agree, and so must the buffers at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/raster/raster.h"
#include "render/scene/scene.h"
#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

using platform::HWND;

// What each poll saw, and what the drawing left.
struct Trace {
  std::vector<std::vector<uint8_t>> window;  // the client area's pixels at each poll
  std::vector<std::vector<uint8_t>> bitmap;
  std::vector<uint64_t> screenVersion;
  std::vector<uint32_t> colors;
  std::vector<float> depths;
};

// Changes the window at chosen polls and notes every poll; with
// retakeEveryPoll it also moves the epoch at every poll, so that the span
// loops take their rows again before every pixel.
class ChangingHost : public platform::HostHooks {
 public:
  void OnPoll() override {
    ++polls;
    if (auto change = changes.find(polls); change != changes.end()) change->second();
    if (retakeEveryPoll) platform::NoteSurfacesChanged();
    const platform::Window* shown = system->user.windows.Get(window);
    trace.window.push_back(shown != nullptr ? shown->client.pixels : std::vector<uint8_t>{});
    trace.bitmap.push_back(system->gdi.dcs.Get(memoryDC)->surface->pixels);
    trace.screenVersion.push_back(system->desktop.version);
  }
  platform::System* system = nullptr;
  HWND window = 0;
  platform::HDC memoryDC = 0;
  uint64_t polls = 0;
  bool retakeEveryPoll = false;
  std::map<uint64_t, std::function<void()>> changes;
  Trace trace;
};

enum class Change { kMinimise, kRestore, kSmallPalette, kGreyPalette, kShrink, kGrow };

// Draws two overlapping triangles, the second nearer, in `mode`, and their
// outlines, applying each change at its poll.
Trace Draw(RenderMode mode, const std::vector<std::pair<uint64_t, Change>>& schedule, bool retakeEveryPoll) {
  constexpr int16_t kSide = 32;
  platform::System system;
  platform::ScopedSystem scope(&system);
  RegisterWindowClass(kInstance);
  Device* device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
  View* view = CreateView(0, 0, kSide, kSide, "rows", 1, device);
  EXPECT_EQ(LockView(view), 1);
  for (int i = 0; i < kSide * kSide; ++i) {
    view->depthBuffer[i] = kFar;
    view->colorBuffer[i] = 0;
  }
  PollMessages(view);  // the first paint

  platform::LOGPALETTE four;
  four.palNumEntries = 4;
  for (int i = 0; i < 4; ++i) four.palPalEntry[i] = {static_cast<uint8_t>(60 * i), 0, 0, 0};
  const platform::HPALETTE small = platform::CreatePalette(&four);
  platform::RECT frame;
  platform::GetWindowRect(view->window, &frame);
  const int16_t outerWidth = static_cast<int16_t>(frame.right - frame.left);
  const int16_t outerHeight = static_cast<int16_t>(frame.bottom - frame.top);

  ChangingHost host;
  host.system = &system;
  host.window = view->window;
  host.memoryDC = view->memoryDC;
  host.retakeEveryPoll = retakeEveryPoll;
  for (const auto& entry : schedule) {
    const Change change = entry.second;  // a copy: clang 14 cannot capture a structured binding
    host.changes[entry.first] = [=] {
      switch (change) {
        case Change::kMinimise: platform::ShowWindow(view->window, platform::SW_MINIMIZE); break;
        case Change::kRestore: platform::ShowWindow(view->window, platform::SW_RESTORE); break;
        case Change::kSmallPalette: platform::SelectPalette(view->windowDC, small, platform::FALSE); break;
        case Change::kGreyPalette: platform::SelectPalette(view->windowDC, view->palette, platform::FALSE); break;
        case Change::kShrink:
          platform::MoveWindow(view->window, frame.left, frame.top, static_cast<int16_t>(outerWidth - 13),
                               static_cast<int16_t>(outerHeight - 9), platform::FALSE);
          break;
        case Change::kGrow:
          platform::MoveWindow(view->window, frame.left, frame.top, outerWidth, outerHeight, platform::FALSE);
          break;
      }
    };
  }
  system.host = &host;

  Camera camera;
  camera.view = view;
  camera.vpRight = kSide;
  camera.vpBottom = kSide;
  camera.mode = mode;
  camera.backgroundColor = Vector3{0.1f, 0.1f, 0.1f};
  camera.surfaceColor = Vector3{0.2f, 0.4f, 0.6f};
  camera.litColor = Vector3{0.7f, 0.5f, 0.9f};
  camera.ambientColor = Vector3{0.3f, 0.2f, 0.1f};
  camera.diffuseCoefficient = 0.7f;
  camera.specularCoefficient = 0.4f;
  camera.specularExponent = 5.0f;
  camera.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
  Light light;
  light.kind = 1;
  light.direction = Vector3{0.3f, -0.2f, 0.9f};
  light.color = Vector3{1.0f, 1.0f, 1.0f};
  camera.lights = &light;
  auto corner = [](int x, int y, float depth, float shade) {
    Vertex v = Colored(x, y, Vector3{shade, 1.0f - shade, 0.5f}, depth);
    v.worldNormal = Vector3{shade - 0.5f, 0.3f, -0.8f};
    v.worldPosition = Vector3{static_cast<float>(x), static_cast<float>(y), depth};
    return v;
  };
  Shape back{corner(-4, 1, 5.0f, 0.1f), corner(31, 3, 5.0f, 0.9f), corner(12, 31, 5.0f, 0.5f)};
  Shape front{corner(3, 6, 2.0f, 0.8f), corner(36, 14, 3.0f, 0.2f), corner(2, 29, 2.5f, 0.6f)};
  FillPolygon(back.get(), &camera);
  FillPolygon(front.get(), &camera);
  DrawEdgeOutlines(front.get(), &camera);
  DrawEdgeOutlines(back.get(), &camera);
  system.host = nullptr;

  Trace trace = std::move(host.trace);
  trace.colors.assign(view->colorBuffer, view->colorBuffer + kSide * kSide);
  trace.depths.assign(view->depthBuffer, view->depthBuffer + kSide * kSide);
  UnlockView(view);
  DestroyView(view);
  CloseDevice(device);
  return trace;
}

TEST(RowChangeTest, RowsKeptAcrossPollsAgreeWithRowsTakenAtEveryPixel) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, Change>> schedule;
  };
  const Case cases[] = {
      {"minimised, then restored", {{17, Change::kMinimise}, {140, Change::kRestore}}},
      {"minimised at the first poll", {{1, Change::kMinimise}}},
      {"a palette of four entries, then the grey again", {{9, Change::kSmallPalette}, {250, Change::kGreyPalette}}},
      {"made smaller, then larger", {{23, Change::kShrink}, {300, Change::kGrow}}},
      {"made smaller while minimised", {{5, Change::kMinimise}, {60, Change::kShrink}, {200, Change::kRestore}}},
  };
  for (int mode = 2; mode <= 6; ++mode) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      const Trace kept = Draw(static_cast<RenderMode>(mode), c.schedule, false);
      const Trace retaken = Draw(static_cast<RenderMode>(mode), c.schedule, true);
      ASSERT_GT(kept.window.size(), c.schedule.back().first) << "the last change came after the drawing";
      ASSERT_EQ(kept.window.size(), retaken.window.size());
      for (size_t poll = 0; poll < kept.window.size(); ++poll) {
        ASSERT_EQ(kept.window[poll], retaken.window[poll]) << "window at poll " << poll + 1;
        ASSERT_EQ(kept.bitmap[poll], retaken.bitmap[poll]) << "bitmap at poll " << poll + 1;
        ASSERT_EQ(kept.screenVersion[poll], retaken.screenVersion[poll]) << "version at poll " << poll + 1;
      }
      EXPECT_EQ(kept.colors, retaken.colors);
      EXPECT_EQ(kept.depths, retaken.depths);
    }
  }
}

}  // namespace
}  // namespace qvx::raster_test

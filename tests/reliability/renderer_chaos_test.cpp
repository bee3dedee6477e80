// The renderer under a long random sequence of its own calls and of what the
// user and the platform do meanwhile: Views of any size locked and unlocked
// any number of times, one Camera moved between them with any viewport and
// mode, clearing, drawing, counting and restoring, palette entries set,
// Stop posted at any moment, windows minimised, restored, raised, repainted
// and closed under a View that lives on, palette messages of any kind, and
// desktop input. Only the caller's own preconditions are kept (a View is not
// used after DestroyView). Nothing may crash or touch memory it does not own,
// and once every View is destroyed and the Device closed, nothing is alive.
//
// QVX_CHAOS_STEPS and QVX_CHAOS_SEEDS set the length and number of runs
// (default 3000 steps, 4 seeds). Each seed's run prints its polls, peak
// memory and a digest of the screen: the same in every build, so that a
// failing seed replays anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace {

using namespace platform;

constexpr HINSTANCE kInstance = 0x0101;
constexpr int kViewCount = 4;

class RendererChaos {
 public:
  RendererChaos(uint32_t seed, qvx::Device* device) : random_(seed), device_(device) {}

  bool SetUp() {
    for (qvx::View*& view : views_) {
      // One draw per statement: the arguments of a call are evaluated in an
      // order each compiler picks, and a seed must replay the same in all.
      const auto x = static_cast<int16_t>(Pick(900));
      const auto y = static_cast<int16_t>(Pick(700));
      const auto width = static_cast<int16_t>(1 + Pick(Pick(4) ? 96 : 300));
      const auto height = static_cast<int16_t>(1 + Pick(96));
      const auto withStop = static_cast<int16_t>(Pick(3));
      view = qvx::CreateView(x, y, width, height, "chaos", withStop, device_);
      if (view == nullptr) return false;
    }
    camera_ = qvx::CreateCamera(0, 0, views_[0]->width, views_[0]->height, views_[0]);
    light_ = qvx::NewLight(qvx::kPointLight);
    if (camera_ == nullptr || light_ == nullptr) return false;
    light_->position = {40, -100, 30};
    light_->color = {1, 1, 1};
    qvx::AimLight(light_);
    camera_->lights = light_;
    camera_->eye = {0, -50, 0};
    camera_->windowWidth = 10;
    camera_->windowHeight = 10;
    camera_->viewDistance = 15;
    camera_->surfaceColor = {1, 0.4f, 0.4f};
    camera_->edgeColor = {1, 1, 1};
    camera_->ambientColor = {0.3f, 0.3f, 0.3f};
    camera_->diffuseCoefficient = 0.5f;
    camera_->specularCoefficient = 0.6f;
    camera_->specularExponent = 12;
    Derive();
    return true;
  }

  void Step() {
    qvx::View* view = views_[Pick(kViewCount)];
    switch (Pick(16)) {
      case 0: qvx::LockView(view); break;
      case 1: qvx::UnlockView(view); break;
      case 2: {  // the Camera moves, with any viewport and mode
        camera_->view = view;
        if (Pick(2)) {
          camera_->vpLeft = static_cast<int16_t>(Pick(view->width + 1));
          camera_->vpTop = static_cast<int16_t>(Pick(view->height + 1));
          camera_->vpRight = static_cast<int16_t>(Pick(view->width + 1));
          camera_->vpBottom = static_cast<int16_t>(Pick(view->height + 1));
        } else {
          camera_->vpLeft = static_cast<int16_t>(Pick(400) - 200);
          camera_->vpTop = static_cast<int16_t>(Pick(400) - 200);
          camera_->vpRight = static_cast<int16_t>(Pick(600) - 200);
          camera_->vpBottom = static_cast<int16_t>(Pick(600) - 200);
        }
        camera_->mode = static_cast<int16_t>(Pick(9) - 1);
        camera_->edgesOn = static_cast<int16_t>(Pick(3));
        camera_->keepImage = static_cast<int16_t>(Pick(3));
        light_->kind = static_cast<int16_t>(Pick(5));
        Derive();
        break;
      }
      case 3: qvx::ClearView(camera_); break;
      case 4:
      case 5:
      case 6: Draw(); break;
      case 7: qvx::CountColors(view); break;
      case 8: qvx::RestoreColors(view); break;
      case 9: {
        const qvx::Vector3 colour{Unit(), Unit(), Unit()};
        qvx::SetPaletteColor(static_cast<int16_t>(Pick(300) - 20), &colour, view);
        if (Pick(2)) {
          qvx::ShowViewport(camera_);
        } else {
          qvx::BlackenViewport(camera_);
        }
        break;
      }
      case 10: qvx::PollMessages(Pick(4) ? view : nullptr); break;
      case 11:  // Stop, from whichever window, at any moment; rarely, for it is for good
        if (Pick(100) == 0) PostMessage(views_[Pick(kViewCount)]->window, WM_SYSCOMMAND, qvx::kStopCommand, 0);
        break;
      case 12: {  // the window under the View
        const HWND window = view->window;
        switch (Pick(6)) {
          case 0:
            if (Pick(8) == 0) SendMessage(window, WM_CLOSE, 0, 0);
            break;  // the View lives on
          case 1: ShowWindow(window, SW_MINIMIZE); break;
          case 2: ShowWindow(window, SW_RESTORE); break;
          case 3: BringWindowToTop(window); break;
          case 4: InvalidateRect(window, nullptr, Pick(2)); break;
          default: SendMessage(window, WM_PAINT, 0, 0); break;
        }
        break;
      }
      case 13: {
        const uint16_t messages[] = {WM_QUERYNEWPALETTE, WM_PALETTECHANGED, WM_PAINT, WM_ERASEBKGND};
        const WPARAM wParam = Pick(2) ? views_[Pick(kViewCount)]->window : static_cast<WPARAM>(random_());
        SendMessage(view->window, messages[Pick(4)], wParam, 0);
        break;
      }
      case 14: {
        nowMs_ += 1 + random_() % 600;
        const int16_t x = static_cast<int16_t>(Pick(1100) - 40);
        const int16_t y = static_cast<int16_t>(Pick(800) - 20);
        if (Pick(2)) {
          DesktopMouseDown(x, y, nowMs_);
          DesktopMouseUp(x, y, nowMs_ + 20);
        } else {
          DesktopKey(Pick(2) ? VK_F4 : VK_SPACE, kModAlt, true);
          DesktopKey(Pick(2) ? VK_F4 : VK_SPACE, kModAlt, false);
        }
        break;
      }
      default:
        if (Pick(16) == 0) qvx::WaitForClose(view);  // returns when no input is left to come
        break;
    }
  }

  int16_t TearDown() {
    qvx::FreeLight(light_);
    qvx::FreeCamera(camera_);
    for (qvx::View* view : views_) qvx::DestroyView(view);
    return qvx::CloseDevice(device_);
  }

  // What SetUp made when it failed half-way.
  void Abandon() {
    if (light_ != nullptr) qvx::FreeLight(light_);
    if (camera_ != nullptr) qvx::FreeCamera(camera_);
    for (qvx::View* view : views_)
      if (view != nullptr) qvx::DestroyView(view);
    qvx::CloseDevice(device_);
  }

 private:
  int Pick(int count) { return count <= 0 ? 0 : static_cast<int>(random_() % static_cast<uint32_t>(count)); }
  float Unit() { return static_cast<float>(Pick(1001)) / 1000.0f; }

  void Derive() {
    qvx::UpdateViewportOrigin(camera_);
    qvx::UpdateProjectionScale(camera_);
    qvx::UpdateViewDirection(camera_);
    qvx::UpdateViewMatrix(camera_);
  }

  void Draw() {
    const int count = 3 + Pick(6);
    qvx::Vector3 positions[8];
    qvx::Vector3 normals[8];
    qvx::Vertex vertices[8];
    for (int i = 0; i < count; ++i) {
      positions[i] = {static_cast<float>(Pick(300) - 150) * 0.1f, static_cast<float>(Pick(100) - 50) * 0.01f,
                      static_cast<float>(Pick(300) - 150) * 0.1f};
      normals[i] = {Unit() - 0.5f, -1.0f, Unit() - 0.5f};
      vertices[i].objectPosition = &positions[i];
      vertices[i].objectNormal = &normals[i];
      vertices[i].next = i + 1 < count ? &vertices[i + 1] : nullptr;
    }
    qvx::Vector3 faceNormal{0, -1, 0};
    qvx::Polygon polygon;
    polygon.kind = static_cast<int16_t>(Pick(7));
    polygon.vertexCount = static_cast<int16_t>(count);
    polygon.faceNormal = &faceNormal;
    polygon.vertices = vertices;
    qvx::DrawPolygon(&polygon, camera_);
  }

  std::mt19937 random_;
  qvx::Device* device_;
  qvx::View* views_[kViewCount] = {};
  qvx::Camera* camera_ = nullptr;
  qvx::Light* light_ = nullptr;
  uint64_t nowMs_ = 1000;
};

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::max(1, std::atoi(text)) : fallback;
}

// Counts the message-queue polls: how much was drawn, roughly.
struct PollCounter : HostHooks {
  uint64_t polls = 0;
  void OnPoll() override { ++polls; }
};

TEST(RendererChaos, LongRandomUseCrashesNothingAndReleasesEverything) {
  const int steps = FromEnvironment("QVX_CHAOS_STEPS", 3000);
  const int seeds = FromEnvironment("QVX_CHAOS_SEEDS", 4);
  uint64_t polls = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    System system;
    ScopedSystem current(&system);
    PollCounter counter;
    system.host = &counter;
    ASSERT_NE(qvx::RegisterWindowClass(kInstance), 0);
    qvx::Device* device = qvx::OpenDevice(kInstance, SW_SHOWNORMAL);
    ASSERT_NE(device, nullptr);
    RendererChaos chaos(static_cast<uint32_t>(seed), device);
    if (!chaos.SetUp()) {
      chaos.Abandon();
      FAIL() << "the set-up failed without a fault";
    }
    for (int step = 0; step < steps; ++step) chaos.Step();
    // What the run did, in a few figures that every build must reproduce for
    // the seed: how much was drawn, the most memory held, and the screen.
    ScreenPicture screen;
    ASSERT_TRUE(ComposeScreen(&screen));
    uint64_t digest = 14695981039346656037ull;  // FNV-1a over the screen's pixels
    for (uint32_t pixel : screen.pixels) digest = (digest ^ pixel) * 1099511628211ull;
    std::printf("[ chaos    ] renderer seed %d: %llu polls, peak %llu bytes, screen %016llx\n", seed,
                static_cast<unsigned long long>(counter.polls),
                static_cast<unsigned long long>(GetMemoryStats().peakBytes), static_cast<unsigned long long>(digest));
    EXPECT_EQ(chaos.TearDown(), 0);
    EXPECT_EQ(system.Live().Total(), 0u);
    EXPECT_EQ(GetMemoryStats().liveBlocks, 0u);
    EXPECT_TRUE(ListWindows().empty());
    polls += counter.polls;
    system.host = nullptr;
    if (HasFailure()) break;
  }
  std::printf("[ chaos    ] renderer: %d seeds, %d steps each, %llu polls\n", seeds, steps,
              static_cast<unsigned long long>(polls));
}

}  // namespace

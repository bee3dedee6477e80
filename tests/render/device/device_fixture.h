// A fresh platform System with the render window class registered and a
// Device open, for the device tests. Views made through MakeView are
// destroyed at the end, and then nothing the test created may be left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/scene/scene.h"

namespace devicetest {

constexpr platform::HINSTANCE kInstance = 0x0101;

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qvx::RegisterWindowClass(kInstance), 0);
    device = qvx::OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    ASSERT_NE(device, nullptr);
  }

  void TearDown() override {
    for (qvx::View* view : views_) qvx::DestroyView(view);
    if (device != nullptr) {
      EXPECT_EQ(qvx::CloseDevice(device), 0);
    }
    EXPECT_EQ(system.Live().Total(), 0u) << "objects left after teardown";
    EXPECT_EQ(platform::GetMemoryStats().liveBlocks, 0u);
  }

  // A locked View of the given size whose pending messages (the first
  // paint) have been handled, so that tests start from a quiet queue.
  qvx::View* MakeView(int16_t width, int16_t height, int16_t withStop = 1, int16_t x = 10, int16_t y = 10) {
    qvx::View* view = qvx::CreateView(x, y, width, height, "test", withStop, device);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return nullptr;
    views_.push_back(view);
    EXPECT_EQ(qvx::LockView(view), 1);
    qvx::PollMessages(view);
    return view;
  }

  // Destroys a View made by MakeView before the end of the test.
  void ForgetView(qvx::View* view) {
    std::erase(views_, view);
    qvx::DestroyView(view);
  }

  // A Camera on the stack covering the whole View, as a demo would set it up.
  static qvx::Camera CameraFor(qvx::View* view) {
    qvx::Camera camera;
    camera.view = view;
    camera.vpRight = view->width;
    camera.vpBottom = view->height;
    camera.mode = qvx::kGouraudMode;
    camera.clearDepth = 1.0f;
    return camera;
  }

  // Fills the whole colour buffer from a function of (x, y).
  template <typename Pattern>
  static void FillColors(qvx::View* view, Pattern pattern) {
    for (int y = 0; y < view->height; ++y)
      for (int x = 0; x < view->width; ++x) view->colorBuffer[y * view->width + x] = pattern(x, y);
  }

  static std::vector<platform::PALETTEENTRY> PaletteOf(const qvx::View* view) {
    std::vector<platform::PALETTEENTRY> entries(256);
    platform::GetPaletteEntries(view->palette, 0, 256, entries.data());
    return entries;
  }

  platform::System system;
  platform::ScopedSystem scope{&system};
  qvx::Device* device = nullptr;

 private:
  std::vector<qvx::View*> views_;
};

// 0x02BBGGRR from 8-bit channels, as the colour buffer holds it.
constexpr uint32_t Word(uint8_t red, uint8_t green, uint8_t blue) { return platform::PALETTERGB(red, green, blue); }

inline bool SameEntry(const platform::PALETTEENTRY& a, const platform::PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue && a.peFlags == b.peFlags;
}

}  // namespace devicetest

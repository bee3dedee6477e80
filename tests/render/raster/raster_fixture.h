// A small View to rasterise into: a fresh platform System, a Device, one
// 32 x 32 View with its buffers locked and its depths cleared to far, and a
// Camera whose viewport covers the View. A host counts the message-queue
// polls and can post the Stop command at a chosen poll.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/raster/raster.h"
#include "render/scene/scene.h"

namespace qvx::raster_test {

constexpr platform::HINSTANCE kInstance = 1;
constexpr float kFar = 1.0e30f;

class CountingHost : public platform::HostHooks {
 public:
  void OnPoll() override {
    ++polls;
    if (stopAtPoll != 0 && polls == stopAtPoll)
      platform::PostMessage(stopWindow, platform::WM_SYSCOMMAND, kStopCommand, 0);
  }
  uint64_t polls = 0;       // PeekMessage calls: one per PollMessages with an empty queue
  uint64_t stopAtPoll = 0;  // 0: never post Stop
  platform::HWND stopWindow = 0;
};

// Vertices linked in order into a Polygon.
class Shape {
 public:
  Shape(std::initializer_list<Vertex> corners) : vertices_(corners) {
    for (size_t i = 0; i + 1 < vertices_.size(); ++i) vertices_[i].next = &vertices_[i + 1];
    polygon_.vertexCount = static_cast<int16_t>(vertices_.size());
    polygon_.vertices = vertices_.empty() ? nullptr : &vertices_[0];
  }
  explicit Shape(std::vector<Vertex> corners) : vertices_(std::move(corners)) {
    for (size_t i = 0; i + 1 < vertices_.size(); ++i) vertices_[i].next = &vertices_[i + 1];
    polygon_.vertexCount = static_cast<int16_t>(vertices_.size());
    polygon_.vertices = vertices_.empty() ? nullptr : &vertices_[0];
  }
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  Polygon* get() { return &polygon_; }
  Vertex& operator[](size_t i) { return vertices_[i]; }

 private:
  std::vector<Vertex> vertices_;
  Polygon polygon_;
};

inline Vertex At(int x, int y, float depth = 1.0f) {
  Vertex v;
  v.screenX = static_cast<int16_t>(x);
  v.screenY = static_cast<int16_t>(y);
  v.depth = depth;
  return v;
}

inline Vertex Colored(int x, int y, Vector3 color, float depth = 1.0f) {
  Vertex v = At(x, y, depth);
  v.color = color;
  return v;
}

class RasterFixture : public ::testing::Test {
 protected:
  void SetUp() override { OpenView(32, 32); }

  void TearDown() override {
    system.host = nullptr;
    if (view != nullptr) {
      UnlockView(view);
      DestroyView(view);
    }
    if (device != nullptr) CloseDevice(device);
  }

  void OpenView(int16_t width, int16_t height) {
    RegisterWindowClass(kInstance);
    device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    ASSERT_NE(device, nullptr);
    view = CreateView(0, 0, width, height, "raster", 1, device);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(LockView(view), 1);
    camera.view = view;
    camera.vpLeft = 0;
    camera.vpTop = 0;
    camera.vpRight = width;
    camera.vpBottom = height;
    camera.mode = kNonShadingMode;
    camera.surfaceColor = Vector3{0.2f, 0.4f, 0.6f};
    camera.edgeColor = Vector3{1.0f, 1.0f, 1.0f};
    for (int i = 0; i < width * height; ++i) {
      view->depthBuffer[i] = kFar;
      view->colorBuffer[i] = 0;
    }
    // Let the window take its first paint before anything is counted.
    PollMessages(view);
    host.stopWindow = view->window;
    system.host = &host;
  }

  uint32_t Color(int x, int y) const { return view->colorBuffer[y * view->width + x]; }
  float& Depth(int x, int y) { return view->depthBuffer[y * view->width + x]; }
  int BitmapIndex(int x, int y) const {
    return platform::GetPixelIndex(view->memoryDC, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
  int WindowIndex(int x, int y) const {
    return platform::GetPixelIndex(view->windowDC, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }

  // The runs of written colour words on row y, as [first, last] columns.
  std::vector<std::pair<int, int>> Spans(int y) const {
    std::vector<std::pair<int, int>> spans;
    for (int x = 0; x < view->width; ++x) {
      if (Color(x, y) == 0) continue;
      if (!spans.empty() && spans.back().second == x - 1)
        spans.back().second = x;
      else
        spans.push_back({x, x});
    }
    return spans;
  }

  // Every pixel with a colour word, row by row.
  std::vector<std::pair<int, int>> Written() const {
    std::vector<std::pair<int, int>> pixels;
    for (int y = 0; y < view->height; ++y)
      for (int x = 0; x < view->width; ++x)
        if (Color(x, y) != 0) pixels.push_back({x, y});
    return pixels;
  }

  int WindowPixelsSet() const {
    int count = 0;
    for (int y = 0; y < view->height; ++y)
      for (int x = 0; x < view->width; ++x)
        if (WindowIndex(x, y) != 0) ++count;
    return count;
  }

  platform::System system;
  platform::ScopedSystem scope{&system};
  CountingHost host;
  Device* device = nullptr;
  View* view = nullptr;
  Camera camera;
};

}  // namespace qvx::raster_test

// Shared by the USER and desktop tests: a fresh System per test, a window
// class whose procedure records every message it gets, and helpers to make
// windows like the render windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace qvx::platform {

// The render windows' style: caption, system menu, sizing frame, minimise box.
constexpr uint32_t kRenderStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

struct Received {
  HWND window = 0;
  uint16_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class UserTest : public ::testing::Test {
 protected:
  System system;
  ScopedSystem scope{&system};

  // Every message the recording procedure saw, in order.
  std::vector<Received> received;
  // Called by the recording procedure before the default procedure; returns
  // true when it handled the message (DefWindowProc is then not called).
  std::function<bool(HWND, uint16_t, WPARAM, LPARAM, LRESULT*)> handler;

  static UserTest*& Current() {
    static UserTest* current = nullptr;
    return current;
  }

  static LRESULT RecordingProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
    UserTest* test = Current();
    test->received.push_back({window, message, wParam, lParam});
    LRESULT result = 0;
    if (test->handler && test->handler(window, message, wParam, lParam, &result)) return result;
    return DefWindowProc(window, message, wParam, lParam);
  }

  void SetUp() override {
    Current() = this;
    WNDCLASS windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.cbWndExtra = sizeof(void*);
    windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
    windowClass.hIcon = LoadIcon(0, IDI_APPLICATION());
    windowClass.lpszClassName = "TestClass";
    ASSERT_NE(RegisterClass(&windowClass), 0);
  }

  void TearDown() override { Current() = nullptr; }

  // A shown render-style window whose client area is width x height.
  HWND MakeWindow(int16_t x, int16_t y, int16_t width, int16_t height, const char* title = "Test") {
    HWND window = CreateWindow("TestClass", title, kRenderStyle, x, y, static_cast<int16_t>(width + 6),
                               static_cast<int16_t>(height + 24), 0, 0, 0, nullptr);
    EXPECT_NE(window, 0);
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
  }

  // Removes and dispatches everything the queue holds, paint included.
  int Pump() {
    MSG message;
    int count = 0;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
      ++count;
    }
    return count;
  }

  // How many of `message` the procedure received (for `window`, if given).
  int CountReceived(uint16_t message, HWND window = 0) const {
    int count = 0;
    for (const Received& r : received)
      if (r.message == message && (window == 0 || r.window == window)) ++count;
    return count;
  }
};

}  // namespace qvx::platform

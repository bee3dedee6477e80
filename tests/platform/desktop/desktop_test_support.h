// Shared by the desktop tests: the USER fixture plus clicks, keys, a grey
// palette in a window's own DC, and an optional dump of the composed screen.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop/desktop.h"
#include "platform/desktop/screen_layout.h"
#include "tests/platform/user/user_test_support.h"

namespace qvx::platform {

class DesktopTest : public UserTest {
 protected:
  uint64_t clockMs = 1000;  // advanced by every click, far past the double-click time

  // A press and release at one point, well apart in time from the last.
  void Click(int16_t x, int16_t y) {
    clockMs += 2000;
    DesktopMouseDown(x, y, clockMs);
    DesktopMouseUp(x, y, clockMs + 50);
  }
  void DoubleClick(int16_t x, int16_t y) {
    clockMs += 2000;
    DesktopMouseDown(x, y, clockMs);
    DesktopMouseUp(x, y, clockMs + 30);
    DesktopMouseDown(x, y, clockMs + 120);
    DesktopMouseUp(x, y, clockMs + 150);
  }
  void Press(uint16_t key, uint8_t modifiers) {
    DesktopKey(key, modifiers, true);
    DesktopKey(key, modifiers, false);
  }
  static int16_t CenterX(const RECT& r) { return static_cast<int16_t>((r.left + r.right) / 2); }
  static int16_t CenterY(const RECT& r) { return static_cast<int16_t>((r.top + r.bottom) / 2); }
  void ClickCenter(const RECT& r) { Click(CenterX(r), CenterY(r)); }

  WindowLayout LayoutOf(HWND window) {
    WindowLayout layout;
    EXPECT_TRUE(GetWindowLayout(window, &layout));
    return layout;
  }

  // Selects a new palette with entry i = (i, 255 - i, i / 2) into the
  // window's own DC and realises it; returns it.
  HPALETTE SelectRampPalette(HWND window) {
    LOGPALETTE description;
    description.palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
      description.palPalEntry[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2),
                                    0};
    HPALETTE palette = CreatePalette(&description);
    EXPECT_NE(palette, 0);
    HDC dc = GetDC(window);
    EXPECT_NE(SelectPalette(dc, palette, FALSE), 0);
    RealizePalette(dc);
    return palette;
  }

  // Messages waiting in the queue (posted ones only), removed.
  std::vector<MSG> TakePosted() {
    std::vector<MSG> taken;
    MSG message;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
      if (message.message == WM_PAINT) {
        DispatchMessage(&message);  // validates, so that the loop ends
        continue;
      }
      taken.push_back(message);
    }
    return taken;
  }

  // With QVX_SAVE_OUTPUT set, writes the screen to /tmp/<name>.ppm to look at.
  static void MaybeSave(const ScreenPicture& picture, const char* name) {
    if (!std::getenv("QVX_SAVE_OUTPUT")) return;
    const std::string path = std::string("/tmp/") + name + ".ppm";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    for (uint32_t pixel : picture.pixels) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                    static_cast<unsigned char>(pixel)};
      std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
  }
};

inline uint32_t At(const ScreenPicture& picture, int x, int y) {
  return picture.pixels[static_cast<size_t>(y) * picture.width + x];
}

}  // namespace qvx::platform

#include "host/viewport.h"

#include <algorithm>

namespace host {

int LargestFittingScale(int displayWidthPx, int displayHeightPx, int desktopWidth, int desktopHeight) {
  if (desktopWidth < 1 || desktopHeight < 1) return 1;
  return std::max(1, std::min(displayWidthPx / desktopWidth, displayHeightPx / desktopHeight));
}

int WindowScale(int requested, int displayWidthPx, int displayHeightPx, int desktopWidth, int desktopHeight) {
  if (displayWidthPx < 1 || displayHeightPx < 1) return std::max(requested, 1);
  int fits = LargestFittingScale(displayWidthPx, displayHeightPx, desktopWidth, desktopHeight);
  return requested < 1 ? fits : std::min(requested, fits);
}

Viewport FitViewport(int windowWidthPx, int windowHeightPx, int desktopWidth, int desktopHeight) {
  windowWidthPx = std::max(windowWidthPx, 1);
  windowHeightPx = std::max(windowHeightPx, 1);
  desktopWidth = std::max(desktopWidth, 1);
  desktopHeight = std::max(desktopHeight, 1);
  Viewport viewport;
  viewport.scale = LargestFittingScale(windowWidthPx, windowHeightPx, desktopWidth, desktopHeight);
  viewport.widthPx = desktopWidth * viewport.scale;
  viewport.heightPx = desktopHeight * viewport.scale;
  // Centred; a window smaller than the desktop keeps the top-left corner
  // visible rather than cutting both sides.
  viewport.x = std::max(0, (windowWidthPx - viewport.widthPx) / 2);
  viewport.y = std::max(0, (windowHeightPx - viewport.heightPx) / 2);
  return viewport;
}

bool WindowToDesktop(const Viewport& viewport, int windowX, int windowY, int desktopWidth, int desktopHeight,
                     int16_t* desktopX, int16_t* desktopY) {
  if (viewport.scale < 1) return false;
  int relativeX = windowX - viewport.x;  // window pixels from the picture's corner
  int relativeY = windowY - viewport.y;
  if (relativeX < 0 || relativeY < 0 || relativeX >= viewport.widthPx || relativeY >= viewport.heightPx) return false;
  int x = relativeX / viewport.scale;  // desktop pixels
  int y = relativeY / viewport.scale;
  if (x >= desktopWidth || y >= desktopHeight) return false;
  *desktopX = static_cast<int16_t>(x);
  *desktopY = static_cast<int16_t>(y);
  return true;
}

}  // namespace host

// Where the desktop sits in the live window: an integer scale, centred, with
// a black letterbox around it. Pure arithmetic, the one rule for both the
// picture and the mouse.
#pragma once

#include <cstdint>

namespace host {

struct Viewport {
  int scale = 1;     // window pixels per desktop pixel, at least 1
  int x = 0;         // left of the desktop picture, window pixels
  int y = 0;         // top of the desktop picture, window pixels
  int widthPx = 0;   // desktopWidth * scale
  int heightPx = 0;  // desktopHeight * scale
};

// The largest integer scale at which the desktop fits into the window (at
// least 1; a window too small for scale 1 shows the desktop's top-left part),
// centred. Sizes below 1 count as 1.
Viewport FitViewport(int windowWidthPx, int windowHeightPx, int desktopWidth, int desktopHeight);

// The largest integer scale at which a desktop-sized window fits into the
// display's usable area, at least 1.
int LargestFittingScale(int displayWidthPx, int displayHeightPx, int desktopWidth, int desktopHeight);

// The live window's scale: `requested`, or the largest that fits when it is
// below 1, but never more than the display can show (sizes of its usable
// area; unknown, below 1: only the request counts, and 0 is 1).
int WindowScale(int requested, int displayWidthPx, int displayHeightPx, int desktopWidth, int desktopHeight);

// Maps a window pixel to a desktop pixel. False for a point in the letterbox
// (outside the desktop picture): such clicks are ignored.
bool WindowToDesktop(const Viewport& viewport, int windowX, int windowY, int desktopWidth, int desktopHeight,
                     int16_t* desktopX, int16_t* desktopY);

}  // namespace host

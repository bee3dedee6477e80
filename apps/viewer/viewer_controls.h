// What the user does to a model viewer's window, shared by the viewers: the
// eye's orbit about the model (drag, arrow keys), the zoom (the wheel, or the
// front end's zoom message) and the mode (keys 1 to 6, or the front end's
// mode message). A viewer's window procedure hands each message to
// TakeViewerInput and draws again when it says the view changed.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"
#include "render/scene/scene.h"

namespace qvx {

// Messages a front end sends a viewer's window, besides those of every
// render window.
constexpr uint16_t kViewerModeMessage = 0x0401;   // wParam: render mode 1..6
constexpr uint16_t kViewerZoomMessage = 0x0402;   // wParam: signed wheel steps (int16), positive comes nearer
constexpr uint16_t kViewerModelMessage = 0x0403;  // a new model is waiting (model_viewer.h)

constexpr double kOrbitDegreesPerPixel = 0.5;
constexpr double kArrowKeyDegrees = 10.0;
constexpr double kZoomPerStep = 1.15;
constexpr double kSmallestZoom = 0.25;
constexpr double kLargestZoom = 2.5;
constexpr double kLargestElevation = 85.0;  // the eye never looks straight along the z axis

struct ViewerControls {
  RenderMode mode = kGouraudMode;
  double azimuth = -60.0;  // degrees about z, from +x, of the eye seen from the centre
  double elevation = 20.0;
  double zoom = 1.0;  // the eye's distance is the first distance over this
  bool dragging = false;
  int dragX = 0;
  int dragY = 0;
};

// Takes one message of the viewer's window: true when the view changed and
// must be drawn again. Messages it does not use change nothing.
bool TakeViewerInput(ViewerControls* controls, uint16_t message, platform::WPARAM wParam, platform::LPARAM lParam);

// The unit vector from the centre towards the eye for the controls' azimuth
// and elevation, and the azimuth and elevation of a vector (not zero).
std::array<double, 3> OrbitDirection(const ViewerControls& controls);
void SetOrbitFrom(const Vector3& towardEye, ViewerControls* controls);

// The render window class as RegisterWindowClass makes it, with `procedure`
// in front of the render windows' own (it passes every message on to
// MAINWNDPROC).
platform::ATOM RegisterViewerClass(platform::HINSTANCE instance, platform::WNDPROC procedure);

// Waits for the next message of the program's queue and dispatches it;
// false, without dispatching, when it is the quit message.
bool DispatchNextMessage();

// Puts the preview's grey ramp back in the palette that the colour restore
// of the last picture filled with its colours, before drawing again.
void RestoreGreyRamp(View* view);

}  // namespace qvx

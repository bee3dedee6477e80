#include "apps/viewer/viewer_controls.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "render/device/device.h"

namespace qvx {

using namespace platform;

namespace {

constexpr uint16_t kLeftKey = 0x25;
constexpr uint16_t kRightKey = 0x27;

bool SetMode(ViewerControls* controls, WPARAM mode) {
  if (mode < kWireFrameMode || mode > kPhongMode || static_cast<RenderMode>(mode) == controls->mode) return false;
  controls->mode = static_cast<RenderMode>(mode);
  return true;
}

bool Orbit(ViewerControls* controls, double degreesAround, double degreesUp) {
  controls->azimuth = std::fmod(controls->azimuth + degreesAround, 360.0);
  controls->elevation = std::clamp(controls->elevation + degreesUp, -kLargestElevation, kLargestElevation);
  return true;
}

bool Zoom(ViewerControls* controls, int steps) {
  const double zoom = std::clamp(controls->zoom * std::pow(kZoomPerStep, steps), kSmallestZoom, kLargestZoom);
  if (zoom == controls->zoom) return false;
  controls->zoom = zoom;
  return true;
}

}  // namespace

bool TakeViewerInput(ViewerControls* controls, uint16_t message, WPARAM wParam, LPARAM lParam) {
  const int x = static_cast<int16_t>(lParam & 0xFFFF);
  const int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  switch (message) {
    case kViewerModeMessage: return SetMode(controls, wParam);
    case kViewerZoomMessage:
    case WM_MOUSEWHEEL: return Zoom(controls, static_cast<int16_t>(wParam & 0xFFFF));
    case WM_LBUTTONDOWN:
      controls->dragging = true;
      controls->dragX = x;
      controls->dragY = y;
      return false;
    case WM_MOUSEMOVE: {
      // The desktop's moves carry no button state: the drag lasts from the
      // press in the window to the release in it.
      if (!controls->dragging || (x == controls->dragX && y == controls->dragY)) return false;
      const int dx = x - controls->dragX;
      const int dy = y - controls->dragY;
      controls->dragX = x;
      controls->dragY = y;
      return Orbit(controls, -dx * kOrbitDegreesPerPixel, dy * kOrbitDegreesPerPixel);
    }
    case WM_LBUTTONUP: controls->dragging = false; return false;
    case WM_KEYDOWN:
      if (wParam >= '1' && wParam <= '6') return SetMode(controls, wParam - '0');
      if (wParam == kLeftKey) return Orbit(controls, kArrowKeyDegrees, 0.0);
      if (wParam == kRightKey) return Orbit(controls, -kArrowKeyDegrees, 0.0);
      if (wParam == VK_UP) return Orbit(controls, 0.0, kArrowKeyDegrees);
      if (wParam == VK_DOWN) return Orbit(controls, 0.0, -kArrowKeyDegrees);
      return false;
    default: return false;
  }
}

std::array<double, 3> OrbitDirection(const ViewerControls& controls) {
  const double azimuth = controls.azimuth * kDegreesToRadians;
  const double elevation = controls.elevation * kDegreesToRadians;
  return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
}

void SetOrbitFrom(const Vector3& towardEye, ViewerControls* controls) {
  const double x = towardEye.x, y = towardEye.y, z = towardEye.z;
  controls->azimuth = std::atan2(y, x) / kDegreesToRadians;
  controls->elevation =
      std::clamp(std::atan2(z, std::hypot(x, y)) / kDegreesToRadians, -kLargestElevation, kLargestElevation);
}

ATOM RegisterViewerClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASS windowClass;
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = procedure;
  windowClass.cbWndExtra = sizeof(View*);
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIcon(instance, "QVX_ICON");
  windowClass.hCursor = LoadCursor(0, IDC_ARROW());
  windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
  windowClass.lpszClassName = kWindowClassName;
  return RegisterClass(&windowClass);
}

bool DispatchNextMessage() {
  MSG message;
  if (GetMessage(&message, 0, 0, 0) <= 0) return false;
  TranslateMessage(&message);
  DispatchMessage(&message);
  return true;
}

void RestoreGreyRamp(View* view) {
  if (view->palette == 0) return;
  PALETTEENTRY grey[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t level = static_cast<uint8_t>(i);
    grey[i] = PALETTEENTRY{level, level, level, 0};
  }
  SetPaletteEntries(view->palette, 0, 256, grey);
  RealizePalette(view->windowDC);
  RealizePalette(view->memoryDC);
}

}  // namespace qvx

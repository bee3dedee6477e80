// The four-viewport demo sequence. One 200 x 200 View; the Camera's viewport
// moves through the quadrants in reading order (hidden line, flat, Gouraud,
// Phong), each cleared on its own and drawn with the model's three passes.
// Then the colours of all four are counted and restored together and the
// demo waits until the window is closed.
#include "apps/quadview/quadview.h"

#include "apps/builtin_model/demo_scene.h"
#include "apps/builtin_model/model_passes.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

constexpr const char* kTitle = "Quorvex 1991";

struct Quadrant {
  RenderMode mode;
  int16_t left;  // viewport, left and top inclusive, right and bottom exclusive
  int16_t top;
  int16_t right;
  int16_t bottom;
  LightKind lightKind;
};

constexpr Quadrant kQuadrants[] = {
    {kHiddenLineMode, 0, 0, 100, 100, kPointLight},    // top left
    {kFlatMode, 100, 0, 200, 100, kDirectionalLight},  // top right
    {kGouraudMode, 0, 100, 100, 200, kPointLight},     // bottom left
    {kPhongMode, 100, 100, 200, 200, kPointLight},     // bottom right
};

constexpr Vector3 kPassColors[kModelPasses] = {{1.0f, 0.4f, 0.4f}, {0.4f, 1.0f, 0.4f}, {0.4f, 0.4f, 1.0f}};
constexpr Vector3 kSecondPartColor = {0.8f, 0.8f, 0.9f};

void SetTitle(View* view, const char* title) { platform::SetWindowText(view->window, title); }

}  // namespace

int16_t FourViewportDemo(platform::HINSTANCE instance, platform::HINSTANCE /*previousInstance*/,
                         const char* /*commandLine*/, int16_t showCommand) {
  ModelTriangle triangle;
  LinkModelTriangle(&triangle);

  Device* device = OpenDevice(instance, showCommand);
  if (device == nullptr) return 0;

  View* view = CreateView(10, 100, 200, 200, kTitle, 1, device);
  if (view == nullptr) return CloseDevice(device);

  const Quadrant& first = kQuadrants[0];
  Camera* camera = CreateCamera(first.left, first.top, first.right, first.bottom, view);
  if (camera == nullptr) {
    DestroyView(view);
    return CloseDevice(device);
  }

  Light* light = NewLight(first.lightKind);
  if (light == nullptr) {
    FreeCamera(camera);
    DestroyView(view);
    return CloseDevice(device);
  }
  camera->lights = light;  // the whole list; NewLight left its links null
  SetUpDemoLight(light);

  // hither and yon keep what CreateCamera gave them.
  SetUpDemoSurface(camera);

  if (LockView(view) == 0) {
    FreeLight(light);
    FreeCamera(camera);
    DestroyView(view);
    return CloseDevice(device);
  }

  SetUpDemoWindow(camera);

  camera->mode = first.mode;
  SetUpDemoEye(camera);
  ClearView(camera);

  SetTitle(view, "Rendering");

  for (const Quadrant& quadrant : kQuadrants) {
    if (&quadrant != &first) {
      camera->mode = quadrant.mode;
      light->kind = quadrant.lightKind;
      camera->vpLeft = quadrant.left;
      camera->vpTop = quadrant.top;
      camera->vpRight = quadrant.right;
      camera->vpBottom = quadrant.bottom;
      UpdateViewportOrigin(camera);
      UpdateProjectionScale(camera);
      ClearView(camera);  // this quadrant only
    }
    DrawModelPasses(kPassColors, kSecondPartColor, &triangle, camera);
  }

  // All four quadrants share the window's palette: count and restore once.
  SetTitle(view, "Counting RGB");
  CountColors(view);
  SetTitle(view, "Restoring RGB");
  RestoreColors(view);
  SetTitle(view, kTitle);

  UnlockView(view);
  WaitForClose(view);

  FreeLight(light);
  FreeCamera(camera);
  DestroyView(view);
  return CloseDevice(device);
}

}  // namespace qvx

// The six-view demo sequence. Six 256 x 256 Views in two rows of three, one
// per render mode; one Camera moves from View to View and draws the model
// three times into each. The three shaded Views then get their true colours
// (count, restore), all windows are retitled after a pause, and the demo
// waits until the user closes View 6, the one window that offers Close.
#include "apps/sixview/sixview.h"

#include "apps/builtin_model/demo_scene.h"
#include "apps/builtin_model/model_passes.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

constexpr int kViewCount = 6;
constexpr int16_t kViewSizePx = 256;
constexpr int kPauseMessagePolls = 10000;
constexpr const char* kFinalTitle = "Quorvex 1991";

struct ViewPlacement {
  const char* title;  // initial title, given back after the colour passes
  int16_t x;          // screen position of the window
  int16_t y;
  int16_t withStop;  // 1: Stop and a greyed Close in the system menu
};

// View i renders RenderMode i + 1. Only View 6 can be stopped or closed.
constexpr ViewPlacement kViews[kViewCount] = {
    {"Wire Frame", 10, 50, 2},    {"Hidden Line", 276, 50, 2},      {"Non Shading", 542, 50, 2},
    {"Flat Shading", 10, 334, 2}, {"Gouraud Shading", 276, 334, 2}, {"Phong Shading", 542, 334, 1},
};

constexpr int kNonShadingView = 2;  // View 3

constexpr Vector3 kPassColors[kModelPasses] = {{1.0f, 0.4f, 0.4f}, {0.4f, 1.0f, 0.4f}, {0.4f, 0.4f, 1.0f}};
// The non-shading preview shows each colour as its grey index; the palette
// of View 3 turns those indices back into colours (see kNonShadingTint).
constexpr Vector3 kNonShadingPassColors[kModelPasses] = {{0.6f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
constexpr Vector3 kSecondPartColor = {1.0f, 1.0f, 1.0f};

struct PaletteTint {
  int16_t index;  // grey level that the preview writes for a colour
  Vector3 color;  // what that entry shows instead
};

// In this order: the edge colour (0.4, 0, 0), the three pass colours and white.
constexpr PaletteTint kNonShadingTint[] = {
    {34, {0.8f, 0.5f, 0.3f}},  {51, {1.0f, 0.4f, 0.4f}},  {85, {0.4f, 1.0f, 0.4f}},
    {170, {0.4f, 0.4f, 1.0f}}, {255, {1.0f, 1.0f, 1.0f}},
};

void SetTitle(View* view, const char* title) { platform::SetWindowText(view->window, title); }
void BringToTop(View* view) { platform::BringWindowToTop(view->window); }

// Releases what the demo made, in this order; any of them may be null.
int16_t ReleaseAll(Light* light, Camera* camera, View* const views[], int viewCount, Device* device) {
  if (light != nullptr) FreeLight(light);
  if (camera != nullptr) FreeCamera(camera);
  for (int i = 0; i < viewCount; ++i) DestroyView(views[i]);
  return CloseDevice(device);
}

// Moves the Camera to the View of mode M (1..5), in the order the windows
// show it: the previous View's title back, the new View raised, locked and
// cleared, its "Rendering" title. LockView's result is not looked at: an
// unlocked View has no buffers, and the renderer draws nothing into them.
void SwitchToMode(int m, View* const views[], Camera* camera, Light* light) {
  View* previous = views[m - 1];
  View* view = views[m];
  switch (m) {
    case 1:
      SetTitle(previous, "Wire Frame");
      BringToTop(view);
      camera->view = view;
      camera->mode = kHiddenLineMode;
      LockView(view);
      ClearView(camera);
      SetTitle(view, "Rendering Hidden Line");
      break;
    case 2:
      SetTitle(previous, "Hidden Line");
      camera->edgeColor = Vector3{0.4f, 0.0f, 0.0f};  // stays for the remaining modes
      BringToTop(view);
      camera->view = view;
      camera->mode = kNonShadingMode;
      LockView(view);
      ClearView(camera);
      light->kind = kDirectionalLight;
      camera->edgesOn = 1;
      SetTitle(view, "Rendering Non-Shading");
      break;
    case 3:
      SetTitle(previous, "No-Shading/Edges on");
      BringToTop(view);
      camera->edgesOn = 0;
      camera->view = view;
      camera->mode = kFlatMode;
      light->kind = kDirectionalLight;
      LockView(view);
      ClearView(camera);
      SetTitle(view, "Rendering Flat Shading");
      break;
    case 4:
      SetTitle(previous, "Flatshading");
      BringToTop(view);
      camera->view = view;
      camera->mode = kGouraudMode;
      light->kind = kPointLight;
      LockView(view);
      ClearView(camera);
      SetTitle(view, "Rendering Gouraud");
      break;
    case 5:
      SetTitle(previous, "Gouraud Shading");
      BringToTop(view);
      camera->view = view;
      camera->mode = kPhongMode;
      LockView(view);
      ClearView(camera);
      SetTitle(view, "Rendering Phongshading");
      break;
  }
}

}  // namespace

int16_t SixViewDemo(platform::HINSTANCE instance, platform::HINSTANCE /*previousInstance*/, const char* /*commandLine*/,
                    int16_t showCommand) {
  ModelTriangle triangle;
  LinkModelTriangle(&triangle);

  Device* device = OpenDevice(instance, showCommand);
  if (device == nullptr) return 0;

  View* views[kViewCount] = {};
  for (int i = 0; i < kViewCount; ++i) {
    const ViewPlacement& place = kViews[i];
    views[i] = CreateView(place.x, place.y, kViewSizePx, kViewSizePx, place.title, place.withStop, device);
    if (views[i] == nullptr) return ReleaseAll(nullptr, nullptr, views, i, device);
  }

  Camera* camera = CreateCamera(0, 0, kViewSizePx, kViewSizePx, views[0]);
  if (camera == nullptr) return ReleaseAll(nullptr, nullptr, views, kViewCount, device);

  Light* light = NewLight(kPointLight);
  if (light == nullptr) return ReleaseAll(nullptr, camera, views, kViewCount, device);
  camera->lights = light;  // the whole list; NewLight left its links null
  SetUpDemoLight(light);

  SetUpDemoSurface(camera);
  camera->hither = 0.0f;
  camera->yon = 1e10f;

  if (LockView(views[0]) == 0) return ReleaseAll(light, camera, views, kViewCount, device);

  SetUpDemoWindow(camera);

  camera->mode = kWireFrameMode;
  SetUpDemoEye(camera);
  ClearView(camera);

  for (const PaletteTint& tint : kNonShadingTint) SetPaletteColor(tint.index, &tint.color, views[kNonShadingView]);

  BringToTop(views[0]);
  SetTitle(views[0], "Rendering Wireframe");

  for (int m = 0; m < kViewCount; ++m) {
    if (m > 0) SwitchToMode(m, views, camera, light);
    DrawModelPasses(m == kNonShadingView ? kNonShadingPassColors : kPassColors, kSecondPartColor, &triangle, camera);
  }

  // True colours for the three shaded Views. A View stopped by the user is
  // skipped by both passes; its titles change all the same.
  SetTitle(views[5], "Phong Shading");
  BringToTop(views[kNonShadingView]);
  for (int i = 3; i < kViewCount; ++i) {
    SetTitle(views[i], "Counting RGB");
    CountColors(views[i]);
    BringToTop(views[i]);
    SetTitle(views[i], "Restoring RGB");
    RestoreColors(views[i]);
    SetTitle(views[i], kViews[i].title);
  }

  // A pause that keeps the windows answering. The counter is a float; its
  // steps of 1.0 up to 10000 are exact, so it polls exactly 10000 times.
  for (float polls = 0.0f; polls < static_cast<float>(kPauseMessagePolls); polls += 1.0f) PollMessages(views[0]);

  for (View* view : views) SetTitle(view, kFinalTitle);
  WaitForClose(views[5]);

  return ReleaseAll(light, camera, views, kViewCount, device);
}

}  // namespace qvx

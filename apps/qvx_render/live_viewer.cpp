#include "apps/qvx_render/live_viewer.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "apps/qvx_render/render_options.h"
#include "platform/desktop/desktop.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"

namespace qvx::render_app {

using namespace platform;

namespace {

constexpr const char* kTitles[] = {"Wire Frame",   "Hidden Line",     "Non Shading",
                                   "Flat Shading", "Gouraud Shading", "Phong Shading"};

struct LiveState {
  const LiveScene* scene = nullptr;
  HWND window = 0;
  ViewerControls controls;
  double distance = 0.0;  // of the eye from the point looked at, at zoom 1
  bool redraw = false;
  bool closed = false;
  uint64_t done = 1;  // the first picture
  uint64_t begun = 1;
};

LiveState* running = nullptr;

// The first pictures' windows (one, or the six of --mode all), while they
// are drawn.
struct FirstPicture {
  std::vector<View*> views;
  bool closed = false;
};
FirstPicture* first = nullptr;

bool IsFirstPictureWindow(HWND window) {
  if (first == nullptr) return false;
  for (const View* view : first->views)
    if (view->window == window) return true;
  return false;
}

// Close (Alt+F4) enabled in the window's system menu; put back above
// Switch To (and its separator) where the window was made without it.
void OfferClose(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) != -1) {
    ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
    return;
  }
  int16_t position = GetMenuItemCount(menu);
  for (int16_t i = 0; i < GetMenuItemCount(menu); ++i)
    if (GetMenuItemID(menu, i) == SC_TASKLIST) position = static_cast<int16_t>(i > 0 ? i - 1 : 0);
  InsertMenu(menu, static_cast<uint16_t>(position), MF_BYPOSITION | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
}

std::string TitleOf(RenderMode mode) { return kTitles[mode - kWireFrameMode]; }

LRESULT LiveProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE && IsFirstPictureWindow(window)) {
    // The picture under way stops where it is, and no further one is
    // begun; the program ends once the drawing has returned, and the
    // windows go with their Views.
    first->closed = true;
    for (View* view : first->views) view->active = 0;
    return 0;
  }
  if (running && window == running->window) {
    if (TakeViewerInput(&running->controls, message, wParam, lParam)) running->redraw = true;
    if (message == WM_DESTROY) {
      running->closed = true;
      running->window = 0;
    }
  }
  return MAINWNDPROC(window, message, wParam, lParam);
}

void SetStop(HWND window, bool enabled) {
  HMENU menu = GetSystemMenu(window, FALSE);
  ModifyMenu(menu, kStopCommand, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED) | MF_STRING, kStopCommand, "Stop");
}

// The eye on its orbit about the first picture's point looked at; the
// default lights (or the demos' light) keep their place beside the eye.
void Aim(const LiveState& state) {
  const LiveScene& scene = *state.scene;
  model::CameraPlacement placement = scene.placement;
  const std::array<double, 3> toEye = OrbitDirection(state.controls);
  const double distance = state.distance / state.controls.zoom;
  placement.eye = Vector3{static_cast<float>(placement.lookAt.x + toEye[0] * distance),
                          static_cast<float>(placement.lookAt.y + toEye[1] * distance),
                          static_cast<float>(placement.lookAt.z + toEye[2] * distance)};
  model::PlaceCamera(placement, scene.model->bounds, scene.camera);
  scene.setMode(state.controls.mode);
  if (scene.fillLight != nullptr)
    model::PlaceKeyAndFillLights(scene.camera, scene.demoLight, scene.fillLight);
  else if (scene.demoLight != nullptr)
    model::PlaceDemoLight(scene.camera, scene.demoLight);
}

// The model from the start; false when a change, Stop or the window's close
// came in between (the picture is then left as it is).
bool Draw(LiveState& state) {
  const LiveScene& scene = *state.scene;
  model::PolygonScratch scratch;
  model::Model* model = scene.model;
  const size_t total = model->PolygonCount();
  for (size_t i = 0; i < total; ++i) {
    scene.camera->surfaceColor = model->colors[model->colorIndex[i]];
    DrawPolygon(scratch.Fill(model, i), scene.camera);
    if (state.redraw || state.closed || scene.view->active == 0) return false;
  }
  return true;
}

void TakeQueuedMessages() {
  MSG message;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

void SetTitle(const LiveState& state, const std::string& title) {
  if (state.window) SetWindowText(state.window, title.c_str());
}

}  // namespace

bool LiveViewerWanted(const RenderOptions& options) { return options.live && !options.allModes; }

void BeginFirstPicture(const std::vector<View*>& views) {
  static FirstPicture state;
  state.views = views;
  state.closed = false;
  first = &state;
  for (const View* view : views) OfferClose(view->window);
}

bool FirstPictureClosed() { return first != nullptr && first->closed; }

bool EndFirstPicture() {
  const bool closed = FirstPictureClosed();
  first = nullptr;
  return closed;
}

ATOM RegisterLiveViewerClass(HINSTANCE instance) { return RegisterViewerClass(instance, LiveProcedure); }

void RunLiveViewer(const LiveScene& scene) {
  View* view = scene.view;
  LiveState state;
  state.scene = &scene;
  state.window = view->window;
  state.controls.mode = scene.mode;
  const Vector3& eye = scene.placement.eye;
  const Vector3& lookAt = scene.placement.lookAt;
  const Vector3 toEye{static_cast<float>(double(eye.x) - lookAt.x), static_cast<float>(double(eye.y) - lookAt.y),
                      static_cast<float>(double(eye.z) - lookAt.z)};
  state.distance = std::hypot(double(toEye.x), double(toEye.y), double(toEye.z));
  if (state.distance > 0.0)
    SetOrbitFrom(toEye, &state.controls);
  else
    state.distance = scene.model->bounds.radius > 0.0f ? 3.0 * scene.model->bounds.radius : 1.0;
  running = &state;
  if (scene.unpaced) RequestUnpacedPolls();

  // Close is there from now on; Stop only while a picture is drawn.
  HMENU menu = GetSystemMenu(view->window, FALSE);
  ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
  SetStop(view->window, false);
  const bool stoppedFirst = view->active == 0;
  SetTitle(state, (stoppedFirst ? "Stopped: " : "") + TitleOf(scene.mode) + kLiveKeysHint);

  while (!state.closed) {
    if (state.redraw) {
      // Every change queued meanwhile is taken first: one picture shows
      // them all, the newest included.
      TakeQueuedMessages();
      if (state.closed) break;
      state.redraw = false;
      ++state.begun;
      view->active = 1;
      SetStop(view->window, true);
      RestoreGreyRamp(view);  // the last picture's colour restore filled the palette
      Aim(state);
      const RenderMode mode = state.controls.mode;
      SetTitle(state, "Rendering " + TitleOf(mode));
      ClearView(scene.camera);
      bool finished = Draw(state);
      if (finished && mode >= kFlatMode) {
        CountColors(view);
        RestoreColors(view);
        finished = view->active != 0 && !state.redraw && !state.closed;
      }
      if (state.closed) break;
      if (state.redraw) continue;
      SetStop(view->window, false);
      if (finished) ++state.done;
      SetTitle(state, (finished ? "" : "Stopped: ") + TitleOf(mode) + kLiveKeysHint);
      continue;
    }
    if (!DispatchNextMessage()) break;
  }
  running = nullptr;
}

const ViewerControls* LiveViewerControls() { return running ? &running->controls : nullptr; }
const Camera* LiveViewerCamera() { return running ? running->scene->camera : nullptr; }
uint64_t LiveViewerPicturesDone() { return running ? running->done : 0; }
uint64_t LiveViewerPicturesBegun() { return running ? running->begun : 0; }

}  // namespace qvx::render_app

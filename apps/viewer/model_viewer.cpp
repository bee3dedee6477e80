// The model viewer (see model_viewer.h). The mesh is kept centred on the
// origin with a fixed radius, so one set of camera distances and depth
// limits suits every model; the eye orbits the origin at an azimuth and an
// elevation, and the viewing window is made to fit the model's sphere.
#include "apps/viewer/model_viewer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "apps/builtin_model/model.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"

namespace qvx {

using namespace platform;

namespace {

constexpr const char* kModeNames[7] = {
    "", "Wire Frame", "Hidden Line", "Non Shading", "Flat Shading", "Gouraud Shading", "Phong Shading"};
constexpr int16_t kWindowX = 272;  // centred on the 1024 x 768 screen, below the top
constexpr int16_t kWindowY = 120;
constexpr double kModelRadius = 1000.0;              // the mesh's bounding sphere after normalising
constexpr double kViewDistance = 15.0;               // of the viewing window from the eye
constexpr double kEyeDistance = 3.0 * kModelRadius;  // at zoom 1
constexpr double kFitMargin = 1.05;                  // the viewing window a little wider than the sphere

struct ViewerState {
  HWND window = 0;
  ViewerMesh mesh;  // normalised, with a normal for every corner
  ViewerMesh offered;
  bool offerWaiting = false;
  ViewerControls controls;
  bool redraw = true;
  bool closed = false;
};

ViewerState* running = nullptr;  // the viewer of this program while it runs

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Centres the mesh on the origin and scales it to kModelRadius; gives every
// corner of a triangle without normals the triangle's face normal.
ViewerMesh Normalised(ViewerMesh mesh) {
  const size_t corners = mesh.positions.size() / 3 * 3;
  mesh.positions.resize(corners);
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const Vector3& p : mesh.positions) {
    const double v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], v[a]);
      high[a] = std::max(high[a], v[a]);
    }
  }
  double centre[3];
  for (int a = 0; a < 3; ++a) centre[a] = (low[a] + high[a]) / 2.0;
  double radius = 0.0;
  for (const Vector3& p : mesh.positions)
    radius = std::max(radius, std::hypot(p.x - centre[0], p.y - centre[1], p.z - centre[2]));
  const double scale = radius > 0.0 ? kModelRadius / radius : 1.0;
  for (Vector3& p : mesh.positions)
    p = Vector3{static_cast<float>((p.x - centre[0]) * scale), static_cast<float>((p.y - centre[1]) * scale),
                static_cast<float>((p.z - centre[2]) * scale)};
  if (mesh.normals.size() != corners) {
    mesh.normals.assign(corners, Vector3{});
    for (size_t t = 0; t < corners; t += 3) {
      const Vector3& a = mesh.positions[t];
      const Vector3& b = mesh.positions[t + 1];
      const Vector3& c = mesh.positions[t + 2];
      const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
      const double w[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
      Vector3 n{static_cast<float>(u[1] * w[2] - u[2] * w[1]), static_cast<float>(u[2] * w[0] - u[0] * w[2]),
                static_cast<float>(u[0] * w[1] - u[1] * w[0])};
      if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) n.z = 1.0f;  // a degenerate triangle draws as a line
      mesh.normals[t] = mesh.normals[t + 1] = mesh.normals[t + 2] = n;
    }
  }
  return mesh;
}

// In front of the render windows' procedure: the viewer's own messages,
// dragging and keys; everything goes on to MAINWNDPROC as well.
LRESULT ViewerProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  if (running && window == running->window) {
    ViewerState& state = *running;
    if (TakeViewerInput(&state.controls, message, wParam, lParam)) state.redraw = true;
    switch (message) {
      case kViewerModelMessage:
        if (state.offerWaiting) {
          state.mesh = Normalised(std::move(state.offered));
          state.offered = ViewerMesh{};
          state.offerWaiting = false;
          state.redraw = true;
        }
        return 0;
      case WM_DESTROY:
        state.closed = true;
        state.window = 0;
        break;
      default: break;
    }
  }
  return MAINWNDPROC(window, message, wParam, lParam);
}

// The eye on its orbit, the viewing window fitted to the model's sphere and
// the light a little above and to the left of the eye.
void AimCamera(const ViewerState& state, Camera* camera, Light* light) {
  const double azimuth = state.controls.azimuth * kDegreesToRadians;
  const double distance = kEyeDistance / state.controls.zoom;
  const std::array<double, 3> toEye = OrbitDirection(state.controls);
  camera->eye = Vector3{static_cast<float>(toEye[0] * distance), static_cast<float>(toEye[1] * distance),
                        static_cast<float>(toEye[2] * distance)};
  camera->lookAt = Vector3{};
  camera->viewDistance = static_cast<float>(kViewDistance);
  // The window fits the sphere as seen from the distance at zoom 1, so that
  // coming nearer makes the model larger.
  const double halfAngle = std::asin(kModelRadius / kEyeDistance);
  const float window = static_cast<float>(2.0 * kViewDistance * std::tan(halfAngle) * kFitMargin);
  camera->windowWidth = window;
  camera->windowHeight = window;
  UpdateProjectionScale(camera);
  UpdateViewDirection(camera);
  UpdateViewMatrix(camera);
  camera->mode = state.controls.mode;
  // To the eye's left (a quarter turn less of azimuth) and above it.
  const double side = azimuth - 0.5 * 3.14159265358979;
  light->position = Vector3{static_cast<float>(camera->eye.x + std::cos(side) * distance * 0.5),
                            static_cast<float>(camera->eye.y + std::sin(side) * distance * 0.5),
                            static_cast<float>(camera->eye.z + distance * 0.6)};
  light->target = Vector3{};
  AimLight(light);
}

// Draws the mesh from the start; false when a change or the window's close
// came in between (the picture is then left as it is).
bool DrawMesh(ViewerState& state, Camera* camera) {
  Polygon polygon;
  Vertex vertices[3];
  Vector3 positions[3];
  Vector3 normals[3];
  polygon.kind = kSmoothPolygon;
  polygon.vertexCount = 3;
  polygon.vertices = &vertices[0];
  for (int i = 0; i < 3; ++i) {
    vertices[i].objectPosition = &positions[i];
    vertices[i].objectNormal = &normals[i];
    vertices[i].next = i < 2 ? &vertices[i + 1] : nullptr;
  }
  for (size_t t = 0; t + 3 <= state.mesh.positions.size(); t += 3) {
    for (int i = 0; i < 3; ++i) {
      positions[i] = state.mesh.positions[t + i];
      normals[i] = state.mesh.normals[t + i];
    }
    DrawPolygon(&polygon, camera);
    if (state.redraw || state.closed) return false;
  }
  return true;
}

void SetTitle(const ViewerState& state, const std::string& title) {
  if (state.window) SetWindowText(state.window, title.c_str());
}

}  // namespace

ViewerMesh JugMesh() {
  ViewerMesh mesh;
  mesh.name = "jug";
  for (int row = 0; row < kModelRows; ++row) {
    // The second part's normals are stored pointing in.
    const float sign = row >= kModelSecondPart ? -1.0f : 1.0f;
    const float* values = kModelTable[row];
    for (int i = 0; i < 3; ++i, values += 6) {
      mesh.positions.push_back(Vector3{values[0], values[1], values[2]});
      mesh.normals.push_back(Vector3{sign * values[3], sign * values[4], sign * values[5]});
    }
  }
  return mesh;
}

bool OfferViewerMesh(ViewerMesh mesh) {
  if (!running || !running->window || mesh.positions.size() < 3) return false;
  for (const Vector3& p : mesh.positions)
    if (!Finite(p)) return false;
  if (mesh.normals.size() != mesh.positions.size()) {
    mesh.normals.clear();
  } else {
    for (const Vector3& n : mesh.normals)
      if (!Finite(n)) return false;
  }
  running->offered = std::move(mesh);
  running->offerWaiting = true;
  return PostMessage(running->window, kViewerModelMessage, 0, 0) != 0;
}

HWND ViewerWindow() { return running ? running->window : 0; }

int16_t ModelViewer(HINSTANCE instance, HINSTANCE previousInstance, const char* /*commandLine*/, int16_t showCommand) {
  if (previousInstance == 0 && RegisterViewerClass(instance, ViewerProcedure) == 0) return 0;
  Device* device = OpenDevice(instance, showCommand);
  if (device == nullptr) return 0;
  View* view = CreateView(kWindowX, kWindowY, kViewerSizePx, kViewerSizePx, "Model Viewer", 1, device);
  if (view == nullptr) return CloseDevice(device);
  // Stop would end the View's drawing for good; the viewer draws again
  // instead. Close ends the program.
  HMENU menu = GetSystemMenu(view->window, FALSE);
  DeleteMenu(menu, kStopCommand, MF_BYCOMMAND);
  ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, "Close\tAlt+F4");

  Camera* camera = CreateCamera(0, 0, kViewerSizePx, kViewerSizePx, view);
  Light* light = camera ? NewLight(kPointLight) : nullptr;
  if (light == nullptr || LockView(view) == 0) {
    FreeLight(light);
    FreeCamera(camera);
    DestroyView(view);
    return CloseDevice(device);
  }
  camera->lights = light;
  light->color = Vector3{1.0f, 1.0f, 1.0f};
  camera->ambientColor = Vector3{0.3f, 0.3f, 0.3f};
  camera->surfaceColor = Vector3{0.95f, 0.6f, 0.3f};
  camera->edgeColor = Vector3{1.0f, 1.0f, 1.0f};
  camera->backgroundColor = Vector3{0.0f, 0.0f, 0.0f};
  camera->diffuseCoefficient = 0.6f;
  camera->specularCoefficient = 0.5f;
  camera->specularExponent = 12.0f;
  camera->twoSided = 1;  // models from files wind their triangles either way

  ViewerState state;
  state.window = view->window;
  state.controls.mode = kViewerFirstMode;
  state.mesh = Normalised(JugMesh());
  running = &state;

  bool restored = false;  // the palette holds the last picture's colours
  while (!state.closed) {
    if (state.redraw) {
      state.redraw = false;
      if (restored) RestoreGreyRamp(view);
      restored = false;
      AimCamera(state, camera, light);
      SetTitle(state, "Rendering " + state.mesh.name);
      ClearView(camera);
      if (!DrawMesh(state, camera)) continue;
      if (state.controls.mode >= kFlatMode) {
        CountColors(view);
        RestoreColors(view);
        restored = true;
        if (state.redraw || state.closed) continue;
      }
      SetTitle(state, state.mesh.name + " - " + kModeNames[state.controls.mode]);
      continue;
    }
    if (!DispatchNextMessage()) break;
  }

  running = nullptr;
  FreeLight(light);
  FreeCamera(camera);
  DestroyView(view);
  return CloseDevice(device);
}

}  // namespace qvx

// The renderer for C++ programs: the platform started and made current in one
// object, records that free themselves in the right order, a guard for a
// locked View, named modes and kinds, and the model library's loading,
// framing and PNG writing, each a call.
//
// Everything here is the C-like interface underneath (render/device/device.h,
// render/scene/scene.h, render/pipeline/pipeline.h, model/), called as a
// careful program calls it: no call behaves differently. The records stay
// reachable (get(), ->) for the fields and calls this header does not wrap.
//
// A model file to a PNG:
//
//   #include <cstdio>
//
//   #include "qvx/qvx.hpp"
//
//   int main(int argc, char** argv) {
//     if (argc != 3) return 2;
//     std::string error;
//     qvx::model::Model model = qvx::LoadModelFile(argv[1], &error);
//     if (model.PolygonCount() == 0) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
//     qvx::Platform platform;                      // a System, current until the end of main
//     qvx::OwnedDevice device(platform);
//     qvx::OwnedView view(device, 0, 0, 320, 240, "model");
//     qvx::ViewLock lock(view);                    // the buffers, for drawing and capturing
//     qvx::OwnedCamera camera(view, 0, 0, 320, 240);
//     qvx::FrameOnModel(model, qvx::model::Direction::Iso, camera);  // the demos' look, framed
//     camera.SetMode(qvx::Mode::Phong);
//     camera.Clear();
//     qvx::model::DrawModel(&model, camera.get());
//     return qvx::WriteColorPng(view, argv[2], &error) ? 0 : 1;  // then all freed, newest first
//   }
//
// Link qvx::qvx (CMake) or `pkg-config --libs qvx` for the renderer alone,
// qvx::model for the model library's calls at the end of this header.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/current_system.h"
#include "platform/types.h"
#include "qvx/version.hpp"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/records.h"
#include "render/scene/scene.h"

#if __has_include("model/load.h")
#include "model/demo_style.h"
#include "model/draw.h"
#include "model/framing.h"
#include "model/load.h"
#include "model/picture.h"
#define QVX_HAS_MODEL_LIBRARY 1
#endif

namespace qvx {

// --- Modes and kinds -------------------------------------------------------------

// Camera::mode.
enum class Mode : int16_t {
  WireFrame = kWireFrameMode,
  HiddenLine = kHiddenLineMode,
  NonShading = kNonShadingMode,
  Flat = kFlatMode,
  Gouraud = kGouraudMode,
  Phong = kPhongMode,
};

// Polygon::kind.
enum class PolygonType : int16_t {
  Outline = kOutlinePolygon,
  Plain = kPlainPolygon,
  Faceted = kFacetedPolygon,
  Smooth = kSmoothPolygon,
};

// Light::kind.
enum class LightType : int16_t {
  Directional = kDirectionalLight,
  Point = kPointLight,
  Spot = kSpotLight,
};

// The 16-bit values the records hold.
constexpr RenderMode ToRecord(Mode mode) { return static_cast<RenderMode>(mode); }
constexpr PolygonKind ToRecord(PolygonType type) { return static_cast<PolygonKind>(type); }
constexpr LightKind ToRecord(LightType type) { return static_cast<LightKind>(type); }

// --- Calls -------------------------------------------------------------------------

// Brings every value the Camera derives up to date with the fields a program
// sets: the view direction from eye and look-at point (while lookAtTracking
// is 1), the projection scale, the viewport origin, then the viewing matrix.
inline void UpdateCamera(Camera* camera) {
  if (camera != nullptr && camera->lookAtTracking == 1) UpdateViewDirection(camera);
  UpdateProjectionScale(camera);
  UpdateViewportOrigin(camera);
  UpdateViewMatrix(camera);
}

// DrawPolygon for each polygon in turn.
inline void DrawPolygons(std::span<Polygon> polygons, Camera* camera) {
  for (Polygon& polygon : polygons) DrawPolygon(&polygon, camera);
}

// --- The platform ----------------------------------------------------------------

// A System of the platform layer, current on this thread for the Platform's
// life (the previous one is current again after), with the renderer's window
// class registered for `instance`. Make the records below inside its scope
// and let them go before it: made later, they go first, as locals do.
class Platform {
 public:
  explicit Platform(platform::HINSTANCE instance = 1)
      : system_(platform::MakeSystem()),
        scope_(system_.get()),
        instance_(instance),
        windowClass_(RegisterWindowClass(instance)) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // False when the window class could not be registered: every later call fails.
  bool ok() const { return windowClass_ != 0; }
  platform::HINSTANCE instance() const { return instance_; }
  platform::System* system() const { return system_.get(); }
  // Objects made by programs that are still live; 0 once everything is freed.
  uint32_t LiveObjects() const { return platform::LiveObjectCount(*system_); }

 private:
  platform::SystemOwner system_;
  platform::ScopedSystem scope_;
  platform::HINSTANCE instance_;
  platform::ATOM windowClass_;
};

// --- Records that free themselves ------------------------------------------------
//
// Each is a shared owner: copies share one record, freed when the last goes.
// A View keeps its Device open, a Camera its View, and a Light on a Camera
// stays with it, so whichever owner goes first, records are released
// children first: Lights taken off and freed, the Camera freed, the View
// destroyed, the Device closed. Each is empty (false) where the renderer
// refused to make the record.

// OpenDevice and CloseDevice.
class OwnedDevice {
 public:
  OwnedDevice() = default;
  explicit OwnedDevice(const Platform& platform, int16_t showCommand = platform::SW_SHOWNORMAL)
      : OwnedDevice(OpenDevice(platform.instance(), showCommand)) {}
  // Takes a Device from OpenDevice.
  explicit OwnedDevice(Device* device) {
    if (device != nullptr) device_ = std::shared_ptr<Device>(device, [](Device* d) { CloseDevice(d); });
  }
  Device* get() const { return device_.get(); }
  Device* operator->() const { return device_.get(); }
  explicit operator bool() const { return device_ != nullptr; }
  const std::shared_ptr<Device>& shared() const { return device_; }

 private:
  std::shared_ptr<Device> device_;
};

// CreateView and DestroyView; the View keeps its Device open.
class OwnedView {
 public:
  OwnedView() = default;
  // withStop: Stop and a greyed Close in the window's system menu.
  OwnedView(const OwnedDevice& device, int16_t x, int16_t y, int16_t width, int16_t height, const char* title,
            bool withStop = false) {
    View* view = CreateView(x, y, width, height, title, withStop ? 1 : 0, device.get());
    if (view != nullptr) view_ = std::shared_ptr<View>(view, [keep = device.shared()](View* v) { DestroyView(v); });
  }
  View* get() const { return view_.get(); }
  View* operator->() const { return view_.get(); }
  explicit operator bool() const { return view_ != nullptr; }
  const std::shared_ptr<View>& shared() const { return view_; }

 private:
  std::shared_ptr<View> view_;
};

// LockView for the guard's life, UnlockView after (only if the lock was had).
class ViewLock {
 public:
  explicit ViewLock(const OwnedView& view) : view_(view.shared()), locked_(LockView(view_.get()) == 1) {}
  ~ViewLock() {
    if (locked_) UnlockView(view_.get());
  }
  ViewLock(const ViewLock&) = delete;
  ViewLock& operator=(const ViewLock&) = delete;
  bool locked() const { return locked_; }

 private:
  std::shared_ptr<View> view_;
  bool locked_;
};

// NewLight and FreeLight.
class OwnedLight {
 public:
  OwnedLight() = default;
  explicit OwnedLight(LightType type) : OwnedLight(NewLight(ToRecord(type))) {}
  // Takes a Light from NewLight (or NewDirectionalLight, NewPointLight, NewSpotLight).
  explicit OwnedLight(Light* light) {
    if (light != nullptr) light_ = std::shared_ptr<Light>(light, [](Light* l) { FreeLight(l); });
  }
  Light* get() const { return light_.get(); }
  Light* operator->() const { return light_.get(); }
  explicit operator bool() const { return light_ != nullptr; }
  const std::shared_ptr<Light>& shared() const { return light_; }

 private:
  std::shared_ptr<Light> light_;
};

// CreateCamera and FreeCamera; the Camera keeps its View, and the Lights
// added through it, until it goes.
class OwnedCamera {
 public:
  OwnedCamera() = default;
  // The viewport: left and top inclusive, right and bottom exclusive.
  OwnedCamera(const OwnedView& view, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Camera* camera = CreateCamera(left, top, right, bottom, view.get());
    if (camera == nullptr) return;
    std::shared_ptr<State> state;
    try {
      state = std::make_shared<State>();
    } catch (...) {
      FreeCamera(camera);
      throw;
    }
    state->camera = camera;
    state->view = view.shared();
    state_ = std::move(state);
  }
  Camera* get() const { return state_ ? state_->camera : nullptr; }
  Camera* operator->() const { return get(); }
  explicit operator bool() const { return state_ != nullptr; }

  // AddLight, keeping the Light until it is removed or the Camera goes.
  void Add(const OwnedLight& light) {
    if (!state_ || !light) return;
    AddLight(light.get(), state_->camera);
    state_->lights.push_back(light.shared());
  }
  // RemoveLight.
  void Remove(const OwnedLight& light) {
    if (!state_ || !light) return;
    RemoveLight(light.get(), state_->camera);
    std::erase(state_->lights, light.shared());
  }
  void SetMode(Mode mode) { SetRenderMode(ToRecord(mode), get()); }
  void Update() { UpdateCamera(get()); }
  void Clear() { ClearView(get()); }
  void Draw(std::span<Polygon> polygons) { DrawPolygons(polygons, get()); }

 private:
  struct State {
    Camera* camera = nullptr;
    std::shared_ptr<View> view;                  // released last
    std::vector<std::shared_ptr<Light>> lights;  // released before the View
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      for (const std::shared_ptr<Light>& light : lights) RemoveLight(light.get(), camera);
      FreeCamera(camera);
    }
  };
  std::shared_ptr<State> state_;
};

#ifdef QVX_HAS_MODEL_LIBRARY
// --- Models (qvx::model) -----------------------------------------------------------

// The model in `path`; an empty Model (no polygons) with a one-line reason
// in *error when it cannot be read (model::LoadModel).
inline model::Model LoadModelFile(const std::string& path, std::string* error, const model::LoadOptions& options = {}) {
  model::Model loaded;
  if (!model::LoadModel(path, options, &loaded, error)) loaded = model::Model{};
  return loaded;
}

// The Camera set up as the demos show a model: their surface, framed on the
// model's bounds from `direction` (FrameOn and PlaceCamera), lit by their
// white light from beside the eye, kept with the Camera. The viewport is the
// Camera's own.
inline void FrameOnModel(const model::Model& model, model::Direction direction, OwnedCamera& camera) {
  if (!camera) return;
  model::SetDemoSurface(camera.get());
  model::PlaceCamera(model::FrameOn(model.bounds, direction), model.bounds, camera.get());
  OwnedLight light(LightType::Directional);
  if (!light) return;
  model::PlaceDemoLight(camera.get(), light.get());
  camera.Add(light);
}

// The View's colour buffer (24-bit) as a PNG at `path` ("-": standard
// output). The View must be locked. False with a one-line reason in *error.
inline bool WriteColorPng(const OwnedView& view, const std::string& path, std::string* error) {
  model::Picture picture;
  if (!view || !model::CaptureColorBuffer(view.get(), &picture)) {
    if (error != nullptr) *error = "no colour buffer to write (the View is missing or not locked)";
    return false;
  }
  return model::WritePng(path, picture, error);
}

// The View's bitmap with its palette (8-bit indexed) as a PNG at `path`.
inline bool WriteBitmapPng(const OwnedView& view, const std::string& path, std::string* error) {
  model::Picture picture;
  if (!view || !model::CaptureBitmap(view.get(), &picture)) {
    if (error != nullptr) *error = "no bitmap to write (the View is missing or has no bitmap or palette)";
    return false;
  }
  return model::WritePng(path, picture, error);
}
#endif

}  // namespace qvx

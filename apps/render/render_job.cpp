#include "apps/render/render_job.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "apps/render/live_viewer.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx::render_app {
namespace {

RenderJob* g_job = nullptr;

constexpr uint64_t kProgressDelayMs = 500;
constexpr uint64_t kProgressEveryMs = 100;

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

constexpr const char* kTitles[] = {"Wire Frame", "Hidden Line", "Non Shading", "Flat Shading", "Gouraud Shading",
                                   "Phong Shading"};
const char* TitleOf(RenderMode mode) { return kTitles[mode - kWireFrameMode]; }

// The six-view demo's outline colour in the filled modes.
constexpr Vector3 kFilledEdgeColor{0.4f, 0.0f, 0.0f};

struct Scene {
  Device* device = nullptr;
  std::vector<View*> views;
  Camera* camera = nullptr;
  std::vector<Light*> lights;
  bool demoLight = false;

  ~Scene() {
    for (Light* light : lights) FreeLight(light);
    if (camera != nullptr) FreeCamera(camera);
    for (View* view : views) DestroyView(view);
    if (device != nullptr) CloseDevice(device);
  }
};

model::CameraPlacement PlacementFor(const RenderOptions& options, const model::Bounds& bounds) {
  model::CameraPlacement placement = model::FrameOn(bounds, options.direction);
  if (options.lookAt) {
    // The framed eye moves with the point looked at.
    const Vector3 offset{placement.eye.x - placement.lookAt.x, placement.eye.y - placement.lookAt.y,
                         placement.eye.z - placement.lookAt.z};
    placement.lookAt = model::ToWorld(*options.lookAt, options.up);
    placement.eye = Vector3{placement.lookAt.x + offset.x, placement.lookAt.y + offset.y, placement.lookAt.z + offset.z};
  }
  if (options.eye) placement.eye = model::ToWorld(*options.eye, options.up);
  placement.twistDegrees = options.twistDegrees;
  return placement;
}

// The user's lights, or the demos' one; false when memory runs out.
bool MakeLights(const RenderOptions& options, const model::Model& model, Scene* scene) {
  Camera* camera = scene->camera;
  if (options.lights.empty()) {
    Light* light = NewLight(kPointLight);
    if (light == nullptr) return false;
    scene->lights.push_back(light);
    model::PlaceDemoLight(camera, light);
    AddLight(light, camera);
    scene->demoLight = true;
    return true;
  }
  for (const LightOption& given : options.lights) {
    // Given in the file's coordinates, like the eye.
    LightOption option = given;
    option.position = model::ToWorld(given.position, options.up);
    option.direction = model::ToWorld(given.direction, options.up);
    Light* light = nullptr;
    switch (option.type) {
      case LightType::Directional:
        light = NewDirectionalLight(&option.direction);
        break;
      case LightType::Point:
        light = NewPointLight(&option.position);
        if (light != nullptr) {
          // Flat polygons are lit along the light's one direction: towards the model.
          SetLightTarget(&model.bounds.centre, light);
          AimLight(light);
        }
        break;
      case LightType::Spot:
        light = NewSpotLight(&option.position, &option.direction, option.angleDegrees, option.exponent);
        break;
    }
    if (light == nullptr) return false;
    scene->lights.push_back(light);
    SetLightColor(&option.color, light);
    AddLight(light, camera);
  }
  return true;
}

// The Camera's mode and what goes with it, as the six-view demo sets them:
// the demos' light directional in non-shading and flat mode, a point light in
// Gouraud and Phong; outlines in the filled modes dark red, and on in
// non-shading mode unless the user said otherwise.
void SetMode(RenderMode mode, const RenderOptions& options, Scene* scene) {
  Camera* camera = scene->camera;
  camera->mode = mode;
  if (scene->demoLight) scene->lights[0]->kind = mode <= kFlatMode ? kDirectionalLight : kPointLight;
  camera->edgeColor = mode >= kNonShadingMode ? kFilledEdgeColor : Vector3{1.0f, 1.0f, 1.0f};
  camera->edgesOn = static_cast<int16_t>(options.edges.value_or(mode == kNonShadingMode) ? 1 : 0);
}

void DrawInto(View* view, RenderMode mode, Scene* scene, RenderJob* job, WindowPictures* pictures) {
  const RenderOptions& options = *job->options;
  Camera* camera = scene->camera;
  camera->view = view;
  SetMode(mode, options, scene);
  platform::BringWindowToTop(view->window);
  std::string rendering = std::string("Rendering ") + TitleOf(mode);
  platform::SetWindowText(view->window, rendering.c_str());
  LockView(view);
  ClearView(camera);
  job->progress->Phase(std::string("drawing ") + ModeName(mode));
  model::DrawModel(job->model, camera, [job](size_t drawn, size_t total) { job->progress->Polygons(drawn, total); });
  if (!options.preview.empty()) pictures->hasPreview = model::CaptureBitmap(view, &pictures->preview);
  platform::SetWindowText(view->window, TitleOf(mode));
}

// The colour passes of a shaded View, then its pictures.
void Finish(View* view, RenderMode mode, Scene* scene, RenderJob* job, WindowPictures* pictures) {
  const RenderOptions& options = *job->options;
  if (mode >= kFlatMode) {
    platform::SetWindowText(view->window, "Counting RGB");
    job->progress->Phase("counting colours");
    CountColors(view);
    platform::BringWindowToTop(view->window);
    platform::SetWindowText(view->window, "Restoring RGB");
    job->progress->Phase("restoring colours");
    RestoreColors(view);
    platform::SetWindowText(view->window, TitleOf(mode));
  }
  if (view->active == 0) job->stopped = true;
  pictures->mode = mode;
  if (!options.output.empty()) pictures->hasShown = model::CaptureBitmap(view, &pictures->shown);
  if (!options.trueColour.empty()) pictures->hasColour = model::CaptureColorBuffer(view, &pictures->colour);
  if (!options.depth.empty() && mode != kWireFrameMode)
    pictures->hasDepth = model::CaptureDepthBuffer(view, scene->camera->clearDepth, &pictures->depth);
}

int16_t Run(platform::HINSTANCE instance, int16_t showCommand, RenderJob* job) {
  const RenderOptions& options = *job->options;
  Scene scene;
  scene.device = OpenDevice(instance, showCommand);
  if (scene.device == nullptr) {
    job->error = "out of memory opening the renderer";
    return 1;
  }
  const int16_t width = static_cast<int16_t>(options.width);
  const int16_t height = static_cast<int16_t>(options.height);
  std::vector<RenderMode> modes;
  if (options.allModes) {
    for (RenderMode mode = kWireFrameMode; mode <= kPhongMode; ++mode) modes.push_back(mode);
  } else {
    modes.push_back(options.mode);
  }
  for (size_t i = 0; i < modes.size(); ++i) {
    // The six-view demo's places: two rows of three. Only the last window
    // offers Stop and, at the end, Close.
    const int16_t x = static_cast<int16_t>(10 + static_cast<int>(i % 3) * (width + 10));
    const int16_t y = static_cast<int16_t>(50 + static_cast<int>(i / 3) * (height + 28));
    const bool last = i + 1 == modes.size();
    View* view = CreateView(x, y, width, height, TitleOf(modes[i]), last ? 1 : 2, scene.device);
    if (view == nullptr) {
      job->error = "out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " View";
      return 1;
    }
    scene.views.push_back(view);
  }
  scene.camera = CreateCamera(0, 0, width, height, scene.views[0]);
  if (scene.camera == nullptr) {
    job->error = "out of memory";
    return 1;
  }
  Camera* camera = scene.camera;
  model::SetDemoSurface(camera);
  if (options.ambient) camera->ambientColor = *options.ambient;
  if (options.specularCoefficient) camera->specularCoefficient = *options.specularCoefficient;
  if (options.specularExponent) camera->specularExponent = *options.specularExponent;
  if (options.background) camera->backgroundColor = *options.background;
  camera->twoSided = options.twoSided ? 1 : 0;
  model::PlaceCamera(PlacementFor(options, job->model->bounds), job->model->bounds, camera);
  if (!MakeLights(options, *job->model, &scene)) {
    job->error = "out of memory";
    return 1;
  }

  job->windows.resize(modes.size());
  for (size_t i = 0; i < modes.size(); ++i) DrawInto(scene.views[i], modes[i], &scene, job, &job->windows[i]);
  for (size_t i = 0; i < modes.size(); ++i) Finish(scene.views[i], modes[i], &scene, job, &job->windows[i]);
  job->progress->Finish();
  if (options.allModes && !options.output.empty()) {
    platform::ComposeScreen(&job->desktop);
    job->hasDesktop = true;
  }
  if (LiveViewerWanted(options)) {
    LiveScene live;
    live.view = scene.views[0];
    live.camera = camera;
    live.model = job->model;
    live.placement = PlacementFor(options, job->model->bounds);
    live.mode = modes[0];
    live.demoLight = scene.demoLight ? scene.lights[0] : nullptr;
    live.setMode = [&](RenderMode mode) { SetMode(mode, options, &scene); };
    RunLiveViewer(live);
  } else if (options.live) {
    WaitForClose(scene.views.back());
  }
  return 0;
}

}  // namespace

Progress::Progress(bool enabled) : enabled_(enabled), startMs_(NowMs()) {}

Progress::~Progress() { Finish(); }

void Progress::Phase(const std::string& phase) {
  phase_ = phase;
  lastMs_ = 0;
  Show(phase_);
}

void Progress::Polygons(size_t drawn, size_t total) {
  if (!enabled_) return;
  Show(phase_ + ": " + std::to_string(drawn) + " of " + std::to_string(total) + " polygons");
}

void Progress::Show(const std::string& text) {
  if (!enabled_) return;
  const uint64_t now = NowMs();
  if (now - startMs_ < kProgressDelayMs) return;
  if (lastMs_ != 0 && now - lastMs_ < kProgressEveryMs) return;
  lastMs_ = now;
  Write("\rqvx-render: " + text + "\033[K");
  shown_ = true;
}

void Progress::Write(const std::string& text) {
  std::fflush(stderr);
  for (size_t done = 0; done < text.size();) {
    const ssize_t written = write(fd_, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void Progress::Finish() {
  if (!shown_) return;
  Write("\r\033[K");
  shown_ = false;
}

void SetRenderJob(RenderJob* job) { g_job = job; }

int16_t RenderWinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                      const char* /*commandLine*/, int16_t showCommand) {
  if (g_job == nullptr) return 1;
  const bool viewer = g_job->options != nullptr && LiveViewerWanted(*g_job->options);
  if (previousInstance == 0 && (viewer ? RegisterLiveViewerClass(instance) : RegisterWindowClass(instance)) == 0) {
    g_job->error = "the render window class could not be registered";
    return 1;
  }
  return Run(instance, showCommand, g_job);
}

}  // namespace qvx::render_app

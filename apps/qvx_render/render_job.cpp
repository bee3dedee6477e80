#include "apps/qvx_render/render_job.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "apps/qvx_render/live_viewer.h"
#include "platform/gdi/gdi.h"
#include "platform/system.h"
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
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

constexpr const char* kTitles[] = {"Wire Frame",   "Hidden Line",     "Non Shading",
                                   "Flat Shading", "Gouraud Shading", "Phong Shading"};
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
    placement.eye =
        Vector3{placement.lookAt.x + offset.x, placement.lookAt.y + offset.y, placement.lookAt.z + offset.z};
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
      case LightType::Directional: light = NewDirectionalLight(&option.direction); break;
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

// The Camera on the Scene's first View, placed and lit as the options say;
// false when memory runs out.
bool MakeCamera(const RenderOptions& options, const model::Model& model, Scene* scene) {
  const int16_t width = static_cast<int16_t>(options.width);
  const int16_t height = static_cast<int16_t>(options.height);
  scene->camera = CreateCamera(0, 0, width, height, scene->views[0]);
  if (scene->camera == nullptr) return false;
  Camera* camera = scene->camera;
  model::SetDemoSurface(camera);
  if (options.ambient) camera->ambientColor = *options.ambient;
  if (options.specularCoefficient) camera->specularCoefficient = *options.specularCoefficient;
  if (options.specularExponent) camera->specularExponent = *options.specularExponent;
  if (options.background) camera->backgroundColor = *options.background;
  camera->twoSided = options.twoSided ? 1 : 0;
  model::PlaceCamera(PlacementFor(options, model.bounds), model.bounds, camera);
  return MakeLights(options, model, scene);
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

// --- Bands ---------------------------------------------------------------------
//
// Where nobody watches the picture being drawn, a View is drawn in bands of
// rows by several threads at once. This thread draws its bands into the View
// itself; every other thread makes a platform System of its own current (the
// current System, the SurfaceEpoch and the renderer's table of records are
// one a thread) with a View of the same size and the Camera and Lights made
// from the same options, and draws its bands there on a Device whose fills
// draw only the band's rows (Device::bandBegin). Each thread takes the next
// band as it finishes one, so that a thread the machine holds back does not
// hold up the rest. Every band is drawn from the whole model through the
// same Camera, so its pixels, colour words and depths are those the whole
// picture has there; the other threads' bands are copied into the View once
// all are done, and the colour passes run on the whole picture as before. An
// outline pixel tests the depth of the row beside it, which another band
// draws, so a View with outlines is drawn whole, and so is one whose polls
// may be watched (live, or paced).

// Bands a thread draws, about: enough that the threads finish together.
constexpr int kBandsPerThread = 4;

// How many threads the View is drawn on: 1 for a whole picture.
int ThreadsFor(const RenderOptions& options, RenderMode mode, const Camera* camera) {
  if (options.live || (options.speedGiven && options.speed != 0)) return 1;
  if (mode == kHiddenLineMode || (mode > kHiddenLineMode && camera->edgesOn == 1)) return 1;
  const int threads = options.threads > 0 ? options.threads : DefaultThreads();
  return threads < options.height ? threads : options.height;
}

// One band: its rows, and what a thread other than this one drew there: the
// rows of the window, the bitmap and, unless in wire-frame mode (which keeps
// neither), both buffers.
struct Band {
  int begin = 0;
  int end = 0;
  bool inPlace = false;  // drawn by this thread, into the View itself
  std::vector<uint8_t> window;
  std::vector<uint8_t> bitmap;
  std::vector<uint32_t> colors;
  std::vector<float> depths;
};

// What the threads share: the bands, the next one to take, the first error.
struct BandWork {
  const RenderJob* job = nullptr;
  RenderMode mode = kPhongMode;
  const std::vector<model::PolygonRows>* rows = nullptr;
  std::vector<Band> bands;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex errorLock;
  std::string error;

  Band* Take() {
    const size_t index = next.fetch_add(1);
    return index < bands.size() ? &bands[index] : nullptr;
  }
  void Fail(const std::string& reason) {
    std::lock_guard<std::mutex> lock(errorLock);
    if (error.empty()) error = reason;
  }
};

// Rows begin..end-1 of a surface, out or in; false when the surface does not
// hold them.
bool CopyRowsOut(const platform::PixelSurface& surface, int width, int begin, int end, std::vector<uint8_t>* rows) {
  const size_t first = static_cast<size_t>(begin) * static_cast<size_t>(width);
  const size_t count = static_cast<size_t>(end - begin) * static_cast<size_t>(width);
  if (surface.pixels == nullptr || surface.width != width || first + count > surface.size) return false;
  rows->assign(surface.pixels + first, surface.pixels + first + count);
  return true;
}

void CopyRowsIn(const std::vector<uint8_t>& rows, int width, int begin, const platform::PixelSurface& surface) {
  const size_t first = static_cast<size_t>(begin) * static_cast<size_t>(width);
  if (surface.pixels == nullptr || surface.width != width || first + rows.size() > surface.size) return;
  std::memcpy(surface.pixels + first, rows.data(), rows.size());
  if (surface.screenVersion != nullptr) ++*surface.screenVersion;  // the screen shows them
}

// Draws one band into the Scene's View (locked): its rows cleared (no other
// row is read), then every polygon that reaches them.
void DrawOneBand(const Band& band, const BandWork& work, Scene* scene) {
  Device* device = scene->device;
  Camera* camera = scene->camera;
  device->bandBegin = band.begin;
  device->bandEnd = band.end;
  Camera rows = *camera;  // the caller's own record: ClearView takes it as it is
  rows.vpTop = static_cast<int16_t>(band.begin);
  rows.vpBottom = static_cast<int16_t>(band.end);
  ClearView(&rows);
  model::DrawModelRows(work.job->model, camera, *work.rows, band.begin, band.end);
  device->bandBegin = INT32_MIN;
  device->bandEnd = INT32_MAX;
}

// A thread other than this one: a System of its own made current, a View at
// the same place and size, the Camera and Lights made from the same options;
// then bands, as long as there are any, each kept for PutBand.
void DrawBandsElsewhere(platform::HINSTANCE instance, int16_t showCommand, int16_t x, int16_t y, BandWork* work) {
  const RenderOptions& options = *work->job->options;
  try {
    platform::System system;
    platform::ScopedSystem current(&system);
    if (RegisterWindowClass(instance) == 0) return;  // this thread draws nothing; the others draw it all
    Scene scene;
    scene.device = OpenDevice(instance, showCommand);
    if (scene.device == nullptr) return;
    const int16_t width = static_cast<int16_t>(options.width);
    const int16_t height = static_cast<int16_t>(options.height);
    View* view = CreateView(x, y, width, height, TitleOf(work->mode), 2, scene.device);
    if (view == nullptr) return;
    scene.views.push_back(view);
    if (LockView(view) == 0 || !MakeCamera(options, *work->job->model, &scene)) return;
    SetMode(work->mode, options, &scene);
    const bool buffers = work->mode != kWireFrameMode;
    if (buffers && (view->colorBuffer == nullptr || view->depthBuffer == nullptr)) return;
    while (Band* band = work->Take()) {
      DrawOneBand(*band, *work, &scene);
      const size_t first = static_cast<size_t>(band->begin) * static_cast<size_t>(width);
      const size_t last = static_cast<size_t>(band->end) * static_cast<size_t>(width);
      const bool kept =
          CopyRowsOut(platform::GetPixelSurface(view->windowDC), width, band->begin, band->end, &band->window) &&
          CopyRowsOut(platform::GetPixelSurface(view->memoryDC), width, band->begin, band->end, &band->bitmap);
      if (buffers) {
        band->colors.assign(view->colorBuffer + first, view->colorBuffer + last);
        band->depths.assign(view->depthBuffer + first, view->depthBuffer + last);
      }
      if (!kept) work->Fail("a band of the picture could not be drawn");
      work->done.fetch_add(1);
    }
  } catch (const std::bad_alloc&) {
    work->Fail("out of memory");
  } catch (const std::exception& failure) {
    // Nothing may leave a thread's function; the job fails instead.
    work->Fail(std::string("a band of the picture could not be drawn: ") + failure.what());
  }
}

// Puts a band drawn elsewhere into the View (this thread's, locked).
void PutBand(const Band& band, RenderMode mode, View* view) {
  const int width = view->width;
  if (!platform::IsIconic(view->window))
    CopyRowsIn(band.window, width, band.begin, platform::GetPixelSurface(view->windowDC));
  CopyRowsIn(band.bitmap, width, band.begin, platform::GetPixelSurface(view->memoryDC));
  if (mode == kWireFrameMode) return;
  const size_t first = static_cast<size_t>(band.begin) * static_cast<size_t>(width);
  std::memcpy(view->colorBuffer + first, band.colors.data(), band.colors.size() * sizeof(uint32_t));
  std::memcpy(view->depthBuffer + first, band.depths.data(), band.depths.size() * sizeof(float));
}

// The View (locked, cleared) drawn in bands on `threads` threads; false,
// with the job's error set, when a band could not be drawn.
bool DrawInBands(View* view, RenderMode mode, int threads, Scene* scene, RenderJob* job) {
  const int height = view->height;
  platform::WindowLayout layout;
  int16_t x = 0;
  int16_t y = 0;
  if (platform::GetWindowLayout(view->window, &layout)) {
    x = static_cast<int16_t>(layout.frame.left);
    y = static_cast<int16_t>(layout.frame.top);
  }
  std::vector<model::PolygonRows> rows;
  model::ProjectPolygonRows(*job->model, *scene->camera, &rows, threads);
  const std::vector<int> starts = model::BalancedBands(rows, height, threads * kBandsPerThread);
  BandWork work;
  work.job = job;
  work.mode = mode;
  work.rows = &rows;
  work.bands.resize(starts.size() - 1);
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    work.bands[i].begin = starts[i];
    work.bands[i].end = starts[i + 1];
  }
  std::vector<std::thread> others;
  for (int i = 1; i < threads; ++i) {
    try {
      others.emplace_back(DrawBandsElsewhere, scene->device->instance, scene->device->showCommand, x, y, &work);
    } catch (const std::system_error&) {
      break;  // the threads there are draw every band
    }
  }
  if (static_cast<int>(others.size()) + 1 > job->mostThreads) job->mostThreads = static_cast<int>(others.size()) + 1;
  const size_t total = job->model->PolygonCount();
  while (Band* band = work.Take()) {
    DrawOneBand(*band, work, scene);
    band->inPlace = true;
    const size_t done = work.done.fetch_add(1) + 1;
    job->progress->Polygons(total * done / work.bands.size(), total);
  }
  for (std::thread& thread : others) thread.join();
  if (!work.error.empty()) {
    job->error = work.error;
    return false;
  }
  if (view->active == 0) return true;  // stopped meanwhile: the picture stays as far as it came
  for (const Band& band : work.bands)
    if (!band.inPlace) PutBand(band, mode, view);
  return true;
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
  const int threads = ThreadsFor(options, mode, camera);
  if (threads > 1) {
    if (!DrawInBands(view, mode, threads, scene, job)) return;
  } else {
    model::DrawModel(job->model, camera, [job](size_t drawn, size_t total) { job->progress->Polygons(drawn, total); });
  }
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
  if (job->keepDepthValues && job->depthValues.empty() && view->depthBuffer != nullptr) {
    const size_t pixels = static_cast<size_t>(view->width) * static_cast<size_t>(view->height);
    job->depthValues.assign(view->depthBuffer, view->depthBuffer + pixels);
    job->clearDepth = scene->camera->clearDepth;
  }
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
  if (!MakeCamera(options, *job->model, &scene)) {
    job->error = "out of memory";
    return 1;
  }
  Camera* camera = scene.camera;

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

int16_t RenderWinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* /*commandLine*/,
                      int16_t showCommand) {
  if (g_job == nullptr) return 1;
  const bool viewer = g_job->options != nullptr && LiveViewerWanted(*g_job->options);
  if (previousInstance == 0 && (viewer ? RegisterLiveViewerClass(instance) : RegisterWindowClass(instance)) == 0) {
    g_job->error = "the render window class could not be registered";
    return 1;
  }
  return Run(instance, showCommand, g_job);
}

}  // namespace qvx::render_app

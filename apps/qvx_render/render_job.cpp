#include "apps/qvx_render/render_job.h"

#include <algorithm>
#include <string>
#include <vector>

#include "apps/qvx_render/live_viewer.h"
#include "apps/qvx_render/render_bands.h"
#include "apps/qvx_render/render_scene.h"
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"

namespace qvx::render_app {
namespace {

// One View drawn in its mode, whole or in bands; the preview kept as drawn.
void DrawInto(View* view, RenderMode mode, Scene* scene, RenderJob* job, WindowPictures* pictures) {
  const RenderOptions& options = *job->options;
  Camera* camera = scene->camera;
  camera->view = view;
  SetMode(mode, options, scene);
  platform::BringWindowToTop(view->window);
  std::string rendering = std::string("Rendering ") + TitleOf(mode);
  platform::SetWindowText(view->window, rendering.c_str());
  LockView(view);
  const int threads = ThreadsFor(options, mode, camera);
  if (threads == 1) ClearView(camera);  // in bands, each band clears its rows
  job->progress->Phase(std::string("drawing ") + ModeName(mode));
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

// The modes drawn: one, or all six for --mode all.
std::vector<RenderMode> ModesOf(const RenderOptions& options) {
  if (!options.allModes) return {options.mode};
  std::vector<RenderMode> modes;
  for (RenderMode mode = kWireFrameMode; mode <= kPhongMode; ++mode) modes.push_back(mode);
  return modes;
}

// The Device, a View a mode at the six-view demo's places (two rows of
// three; only the last window offers Stop and, at the end, Close; with
// --live every window offers Close from the start) and the Camera; false, with the job's error set, when memory runs
// out.
bool SetUpScene(platform::HINSTANCE instance, int16_t showCommand, const std::vector<RenderMode>& modes, RenderJob* job,
                Scene* scene) {
  const RenderOptions& options = *job->options;
  scene->device = OpenDevice(instance, showCommand);
  if (scene->device == nullptr) {
    job->error = "out of memory opening the renderer";
    return false;
  }
  // A screen too small for the windows grows to hold them.
  const DesktopSize needed = DesktopSizeFor(options);
  const platform::ScreenSize screen = platform::GetScreenSize();
  if (screen.width < needed.width || screen.height < needed.height)
    platform::SetScreenSize(std::max(screen.width, needed.width), std::max(screen.height, needed.height));
  for (size_t i = 0; i < modes.size(); ++i) {
    const ViewPlace place = PlaceOfView(options, i);
    const ViewMenu menu = i + 1 == modes.size() ? ViewMenu::kStopAndClose : ViewMenu::kNeither;
    if (AddView(options, place.x, place.y, modes[i], menu, scene) == nullptr) {
      job->error =
          "out of memory for a " + std::to_string(options.width) + "x" + std::to_string(options.height) + " View";
      return false;
    }
  }
  if (!MakeCamera(options, *job->model, scene)) {
    job->error = "out of memory";
    return false;
  }
  return true;
}

// With --live: the viewer on the first picture, or the windows until closed.
void StayLive(RenderMode mode, Scene* scene, RenderJob* job) {
  const RenderOptions& options = *job->options;
  if (LiveViewerWanted(options)) {
    LiveScene live;
    live.view = scene->views[0];
    live.camera = scene->camera;
    live.model = job->model;
    live.placement = PlacementFor(options, *job->model);
    live.mode = mode;
    live.demoLight = scene->demoLight || scene->keyAndFill ? scene->lights[0] : nullptr;
    live.fillLight = scene->keyAndFill ? scene->lights[1] : nullptr;
    live.setMode = [&](RenderMode chosen) { SetMode(chosen, options, scene); };
    live.unpaced = !options.speedGiven;  // a pace the user gave holds for every picture
    RunLiveViewer(live);
  } else if (options.live) {
    WaitForClose(scene->views.back());
  }
}

int16_t Run(platform::HINSTANCE instance, int16_t showCommand, RenderJob* job) {
  const RenderOptions& options = *job->options;
  const std::vector<RenderMode> modes = ModesOf(options);
  Scene scene;
  if (!SetUpScene(instance, showCommand, modes, job, &scene)) return 1;
  job->windows.resize(modes.size());
  // Live, every window ends the run from the start: a Close while the
  // pictures are drawn stops the one under way and begins no other.
  if (options.live) BeginFirstPicture(scene.views);
  for (size_t i = 0; i < modes.size() && !FirstPictureClosed(); ++i)
    DrawInto(scene.views[i], modes[i], &scene, job, &job->windows[i]);
  for (size_t i = 0; i < modes.size() && !FirstPictureClosed(); ++i)
    Finish(scene.views[i], modes[i], &scene, job, &job->windows[i]);
  job->progress->Finish();
  if (options.live && EndFirstPicture()) {
    job->closed = true;
    job->windows.clear();  // no picture was done
    return 0;
  }
  if (options.allModes && !options.output.empty()) {
    platform::ComposeScreen(&job->desktop);
    job->hasDesktop = true;
  }
  if (job->picturesDone) job->picturesDone(job);
  StayLive(modes[0], &scene, job);
  return 0;
}

}  // namespace

int16_t RunRenderJob(RenderJob* job, platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                     int16_t showCommand) {
  const bool live = job->options->live;
  if (previousInstance == 0 && (live ? RegisterLiveViewerClass(instance) : RegisterWindowClass(instance)) == 0) {
    job->error = "the render window class could not be registered";
    return 1;
  }
  return Run(instance, showCommand, job);
}

}  // namespace qvx::render_app

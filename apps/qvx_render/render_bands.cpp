#include "apps/qvx_render/render_bands.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/qvx_render/render_job.h"
#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"

namespace qvx::render_app {
namespace {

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
    View* view = AddView(options, x, y, work->mode, ViewMenu::kNeither, &scene);
    if (view == nullptr) return;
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

}  // namespace

int ThreadsFor(const RenderOptions& options, RenderMode mode, const Camera* camera) {
  if (options.live || (options.speedGiven && options.speed != 0)) return 1;
  if (mode == kHiddenLineMode || (mode > kHiddenLineMode && camera->edgesOn == 1)) return 1;
  const int threads = options.threads > 0 ? options.threads : DefaultThreads();
  return threads < options.height ? threads : options.height;
}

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

}  // namespace qvx::render_app

#include "apps/qvx_render/render_bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "apps/qvx_render/render_job.h"
#include "render/device/device.h"
#include "render/device/render_target.h"
#include "render/pipeline/pipeline.h"

namespace qvx::render_app {
namespace {

// Where nobody watches the picture being drawn, a View is drawn in bands of
// rows by several threads at once. Each thread draws into a memory target
// over the View's own window, bitmap and buffers (render/device/
// render_target.h: MemoryTarget::Borrow), which holds one band of rows at a
// time and writes them in place, through a Camera and Lights copied from
// this thread's, with no platform System of its own: the pipeline makes no
// platform call for a memory target. This thread meanwhile only waits and
// shows the progress, making no platform call, so no surface of the View
// can move while the others write it; then it tells the screen. Each thread
// takes the next band as it finishes one, so that a thread the machine
// holds back does not hold up the rest. Every band is drawn from the whole
// model through the same Camera, so its pixels, colour words and depths are
// those the whole picture has there; the colour passes then run on the
// whole picture as before. An outline pixel tests the depth of the row
// beside it, which another band draws, and a wire frame's lines are drawn
// whole by every band, so a View with either is drawn on one thread, and so
// is one whose polls may be watched (live, or paced).

// Bands a thread draws, about: enough that the threads finish together.
constexpr int kBandsPerThread = 4;
// The most pixels a band holds, about: bands over rows with little drawing
// are cut to this, so that they too are shared out.
constexpr int64_t kMostBandPixels = 256 * 1024;

struct Band {
  int begin = 0;
  int end = 0;
};

// A Camera and its Lights as this thread's are, for a thread of its own:
// drawing writes into both (the lit colour, a point light's last ray).
struct CameraCopy {
  Camera camera;
  std::vector<Light> lights;

  explicit CameraCopy(const Camera& from) : camera(from) {
    for (const Light* light = from.lights; light != nullptr; light = light->next) lights.push_back(*light);
    for (size_t i = 0; i < lights.size(); ++i) {
      lights[i].previous = i > 0 ? &lights[i - 1] : nullptr;
      lights[i].next = i + 1 < lights.size() ? &lights[i + 1] : nullptr;
    }
    camera.lights = lights.empty() ? nullptr : &lights[0];
  }
  CameraCopy(const CameraCopy&) = delete;
  CameraCopy& operator=(const CameraCopy&) = delete;
};

// What the threads share: the bands, the next one to take, how many are
// done, the first error.
struct BandWork {
  const RenderJob* job = nullptr;
  const std::vector<model::PolygonRows>* rows = nullptr;
  std::vector<Band> bands;
  std::atomic<size_t> next{0};

  std::mutex lock;
  std::condition_variable changed;
  size_t done = 0;
  int working = 0;  // threads still drawing
  std::string error;

  const Band* Take() {
    const size_t index = next.fetch_add(1);
    return index < bands.size() ? &bands[index] : nullptr;
  }
  void Fail(const std::string& reason) {
    std::lock_guard<std::mutex> hold(lock);
    if (error.empty()) error = reason;
  }
  void Done() {
    std::lock_guard<std::mutex> hold(lock);
    ++done;
    changed.notify_all();
  }
  void Finished() {
    std::lock_guard<std::mutex> hold(lock);
    --working;
    changed.notify_all();
  }
};

// Clears the band's rows (no other row is read) and draws every polygon
// that reaches them, through the Camera, whose View's target draws only
// those rows.
void DrawBand(const Band& band, const BandWork& work, Camera* camera) {
  Camera rows = *camera;  // the caller's own record: ClearView takes it as it is
  rows.vpTop = static_cast<int16_t>(band.begin);
  rows.vpBottom = static_cast<int16_t>(band.end);
  ClearView(&rows);
  model::DrawModelRows(work.job->model, camera, *work.rows, band.begin, band.end);
}

// A thread other than this one: bands, as long as there are any, each held
// in turn by its memory target over the View.
void DrawBandsElsewhere(MemoryTarget* target, CameraCopy* copy, BandWork* work) {
  try {
    copy->camera.view = target->view();
    while (const Band* band = work->Take()) {
      if (!target->Hold(band->begin, band->end)) {
        work->Fail("a band of the picture could not be drawn");
        break;
      }
      DrawBand(*band, *work, &copy->camera);
      work->Done();
    }
  } catch (const std::bad_alloc&) {
    work->Fail("out of memory");
  } catch (const std::exception& failure) {
    // Nothing may leave a thread's function; the job fails instead.
    work->Fail(std::string("a band of the picture could not be drawn: ") + failure.what());
  }
  work->Finished();
}

}  // namespace

int ThreadsFor(const RenderOptions& options, RenderMode mode, const Camera* camera) {
  if (options.live || (options.speedGiven && options.speed != 0)) return 1;
  if (mode <= kHiddenLineMode || camera->edgesOn == 1) return 1;
  const int threads = options.threads > 0 ? options.threads : DefaultThreads();
  return threads < options.height ? threads : options.height;
}

bool DrawInBands(View* view, RenderMode mode, int threads, Scene* scene, RenderJob* job) {
  (void)mode;
  const int height = view->height;
  std::vector<model::PolygonRows> rows;
  model::ProjectPolygonRows(*job->model, *scene->camera, &rows, threads);
  const std::vector<int> starts = model::BalancedBands(rows, height, threads * kBandsPerThread);
  BandWork work;
  work.job = job;
  work.rows = &rows;
  // A band over rows with little drawing can be tall: it is cut into bands
  // of at most kMostBandPixels.
  const int mostRows = static_cast<int>(std::max<int64_t>(1, kMostBandPixels / view->width));
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const int rowsOfBand = starts[i + 1] - starts[i];
    const int pieces = (rowsOfBand + mostRows - 1) / mostRows;
    for (int piece = 0; piece < pieces; ++piece)
      work.bands.push_back(
          Band{starts[i] + rowsOfBand * piece / pieces, starts[i] + rowsOfBand * (piece + 1) / pieces});
  }
  // Each thread's target over the View and its copy of the Camera, made
  // before any thread draws.
  const int wanted = std::min<int>(threads, static_cast<int>(work.bands.size()));
  std::vector<std::unique_ptr<MemoryTarget>> targets;
  std::vector<std::unique_ptr<CameraCopy>> copies;
  try {
    for (int i = 0; i < wanted; ++i) {
      std::unique_ptr<MemoryTarget> target = MemoryTarget::Borrow(view);
      if (!target) break;
      targets.push_back(std::move(target));
      copies.push_back(std::make_unique<CameraCopy>(*scene->camera));
    }
  } catch (const std::bad_alloc&) {
    targets.resize(copies.size());
  }
  std::vector<std::thread> started;
  work.working = static_cast<int>(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    try {
      started.emplace_back(DrawBandsElsewhere, targets[i].get(), copies[i].get(), &work);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> hold(work.lock);
      work.working -= static_cast<int>(copies.size() - i);  // the threads there are draw every band
      break;
    }
  }
  if (static_cast<int>(started.size()) > job->mostThreads) job->mostThreads = static_cast<int>(started.size());
  const size_t total = job->model->PolygonCount();
  if (started.empty()) {
    // No thread could be had: this one draws every band into the View.
    while (const Band* band = work.Take()) {
      const DrawOnlyRows only(view, band->begin, band->end);
      DrawBand(*band, work, scene->camera);
      work.Done();
      job->progress->Polygons(total * work.done / work.bands.size(), total);
    }
  } else {
    // This thread waits, making no platform call, and shows the progress.
    std::unique_lock<std::mutex> hold(work.lock);
    while (work.working > 0) {
      work.changed.wait(hold);
      const size_t done = work.done;
      hold.unlock();
      job->progress->Polygons(total * done / work.bands.size(), total);
      hold.lock();
    }
  }
  for (std::thread& thread : started) thread.join();
  TellScreenRowsDrawn(view);
  if (!work.error.empty()) {
    job->error = work.error;
    return false;
  }
  return true;
}

}  // namespace qvx::render_app

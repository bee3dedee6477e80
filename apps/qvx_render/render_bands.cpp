#include "apps/qvx_render/render_bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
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
// rows by several threads at once. This thread draws its bands into the View
// itself, through a target that draws only the band's rows; every other
// thread draws its bands into a memory target (render/device/render_target.h)
// that holds only the band's rows, through a Camera and Lights copied from
// this thread's, and needs no platform System: the pipeline makes no platform
// call for a memory target. Each thread takes the next band as it finishes
// one, so that a thread the machine holds back does not hold up the rest.
// Every band is drawn from the whole model through the same Camera, so its
// pixels, colour words and depths are those the whole picture has there.
// This thread puts the other threads' bands into the View as they come (and
// between its own bands), so that at most a few bands wait in memory at
// once; the colour passes then run on the whole picture as before. An
// outline pixel tests the depth of the row beside it, which another band
// draws, and a wire frame's lines are drawn whole by every band, so a View
// with either is drawn on one thread, and so is one whose polls may be
// watched (live, or paced).

// Bands a thread draws, about: enough that the threads finish together.
constexpr int kBandsPerThread = 4;
// The most pixels a band holds, about, so that the bands waiting in memory
// stay a small part of the picture however large it is.
constexpr int64_t kMostBandPixels = 256 * 1024;

// Memory targets a thread other than this one may hold at once: the band it
// draws and one drawn, waiting for this thread to put it.
constexpr int kTargetsPerThread = 2;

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

// What the threads share: the bands, the next one to take, the memory
// targets free and drawn, the first error.
struct BandWork {
  const RenderJob* job = nullptr;
  const std::vector<model::PolygonRows>* rows = nullptr;
  std::vector<Band> bands;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};

  int16_t width = 0;  // the picture's size and its DCs' format, for the memory targets
  int16_t height = 0;
  int tallest = 1;  // the rows of the tallest band: what each memory target is made to hold
  MemoryFormat format;

  std::mutex lock;
  std::condition_variable changed;
  // The memory targets not in use, each made (or made again, larger) for the
  // band it is taken for; an empty slot is one not made yet.
  std::vector<std::unique_ptr<MemoryTarget>> free;
  std::deque<std::unique_ptr<MemoryTarget>> drawn;  // waiting for this thread to put them
  int working = 0;                                  // threads other than this one still drawing
  std::vector<TargetRows> unput;                    // bands drawn after a Stop, not put into the View
  std::string error;

  const Band* Take() {
    const size_t index = next.fetch_add(1);
    return index < bands.size() ? &bands[index] : nullptr;
  }
  void Fail(const std::string& reason) {
    std::lock_guard<std::mutex> hold(lock);
    if (error.empty()) error = reason;
    changed.notify_all();
  }
  // A free target holding the band's rows, waiting for a slot; null once
  // the work has failed, or when no memory is left for it.
  std::unique_ptr<MemoryTarget> TakeFree(const Band& band) {
    std::unique_ptr<MemoryTarget> target;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [this] { return !free.empty() || !error.empty(); });
      if (!error.empty()) return nullptr;
      target = std::move(free.back());
      free.pop_back();
    }
    if (!target || target->Capacity() < band.end - band.begin) {
      target.reset();
      target = MemoryTarget::Make(width, height, tallest, format);
    }
    if (!target || !target->Hold(band.begin, band.end)) {
      if (target) target.reset();
      {
        std::lock_guard<std::mutex> hold(lock);
        free.push_back(nullptr);  // the slot, for another try
      }
      Fail("out of memory for a band of the picture");
      return nullptr;
    }
    return target;
  }
  void Drawn(std::unique_ptr<MemoryTarget> target) {
    std::lock_guard<std::mutex> hold(lock);
    drawn.push_back(std::move(target));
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

// A thread other than this one: bands, as long as there are any, each into
// a free memory target, handed back drawn.
void DrawBandsElsewhere(CameraCopy* copy, BandWork* work) {
  try {
    while (const Band* band = work->Take()) {
      std::unique_ptr<MemoryTarget> target = work->TakeFree(*band);
      if (!target) break;
      copy->camera.view = target->view();
      DrawBand(*band, *work, &copy->camera);
      work->Drawn(std::move(target));
    }
  } catch (const std::bad_alloc&) {
    work->Fail("out of memory");
  } catch (const std::exception& failure) {
    // Nothing may leave a thread's function; the job fails instead.
    work->Fail(std::string("a band of the picture could not be drawn: ") + failure.what());
  }
  work->Finished();
}

// Puts every band drawn meanwhile into the View; with `all`, waits until the
// other threads are done and puts the rest. False when one could not be put.
bool PutDrawn(BandWork* work, View* view, PutPlanes planes, bool all, RenderJob* job) {
  std::unique_lock<std::mutex> hold(work->lock);
  for (;;) {
    while (!work->drawn.empty()) {
      std::unique_ptr<MemoryTarget> target = std::move(work->drawn.front());
      work->drawn.pop_front();
      hold.unlock();
      const bool stopped = view->active == 0;
      if (stopped) work->unput.push_back(target->Held());  // only this thread reads it
      const bool put = stopped || PutRows(*target, view, planes);
      const size_t done = work->done.fetch_add(1) + 1;
      const size_t total = job->model->PolygonCount();
      job->progress->Polygons(total * done / work->bands.size(), total);
      hold.lock();
      work->free.push_back(std::move(target));
      work->changed.notify_all();
      if (!put) {
        if (work->error.empty()) work->error = "a band of the picture could not be drawn";
        return false;
      }
    }
    if (!all || work->working == 0) return true;
    work->changed.wait(hold, [work] { return !work->drawn.empty() || work->working == 0; });
  }
}

}  // namespace

int ThreadsFor(const RenderOptions& options, RenderMode mode, const Camera* camera) {
  if (options.live || (options.speedGiven && options.speed != 0)) return 1;
  if (mode <= kHiddenLineMode || camera->edgesOn == 1) return 1;
  const int threads = options.threads > 0 ? options.threads : DefaultThreads();
  return threads < options.height ? threads : options.height;
}

bool DrawInBands(View* view, RenderMode mode, int threads, Scene* scene, RenderJob* job) {
  const int height = view->height;
  std::vector<model::PolygonRows> rows;
  model::ProjectPolygonRows(*job->model, *scene->camera, &rows, threads);
  const std::vector<int> starts = model::BalancedBands(rows, height, threads * kBandsPerThread);
  BandWork work;
  work.job = job;
  work.rows = &rows;
  // A band over rows with little drawing can be tall: it is cut into bands
  // of at most kMostBandPixels, so that none holds much memory.
  const int mostRows = static_cast<int>(std::max<int64_t>(1, kMostBandPixels / view->width));
  work.bands.clear();
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const int rowsOfBand = starts[i + 1] - starts[i];
    const int pieces = (rowsOfBand + mostRows - 1) / mostRows;
    for (int piece = 0; piece < pieces; ++piece) {
      const Band band{starts[i] + rowsOfBand * piece / pieces, starts[i] + rowsOfBand * (piece + 1) / pieces};
      work.tallest = std::max(work.tallest, band.end - band.begin);
      work.bands.push_back(band);
    }
  }
  // The other threads' memory: slots for a few bands each, made as the
  // bands are taken.
  work.width = view->width;
  work.height = view->height;
  work.format = MemoryFormatOf(view);
  const int targets = std::min<int>((threads - 1) * kTargetsPerThread, static_cast<int>(work.bands.size()));
  work.free.resize(static_cast<size_t>(targets));
  const int others = std::min<int>(threads - 1, targets);
  // Each thread copies the Camera before this one draws with it.
  std::vector<std::unique_ptr<CameraCopy>> copies;
  std::vector<std::thread> started;
  work.working = others;
  for (int i = 0; i < others; ++i) {
    try {
      copies.push_back(std::make_unique<CameraCopy>(*scene->camera));
      started.emplace_back(DrawBandsElsewhere, copies.back().get(), &work);
    } catch (const std::exception&) {
      // No thread, or no memory for its copy: the threads there are draw
      // every band.
      std::lock_guard<std::mutex> hold(work.lock);
      work.working -= others - i;
      break;
    }
  }
  if (static_cast<int>(started.size()) + 1 > job->mostThreads) job->mostThreads = static_cast<int>(started.size()) + 1;
  // The colour buffer is what the colour passes and a true-colour picture
  // read; the depth buffer only a depth picture does, so it is put only then.
  PutPlanes planes;
  planes.colors = mode != kWireFrameMode;
  planes.depths = mode != kWireFrameMode && !job->options->depth.empty();
  const size_t total = job->model->PolygonCount();
  bool put = true;
  while (const Band* band = work.Take()) {
    {
      const DrawOnlyRows only(view, band->begin, band->end);
      DrawBand(*band, work, scene->camera);
    }
    const size_t done = work.done.fetch_add(1) + 1;
    job->progress->Polygons(total * done / work.bands.size(), total);
    put = PutDrawn(&work, view, planes, false, job) && put;
  }
  put = PutDrawn(&work, view, planes, true, job) && put;
  for (std::thread& thread : started) thread.join();
  // Stopped meanwhile: the picture stays as far as it came, the rows of the
  // bands not put cleared as a whole View is before it is drawn.
  for (const TargetRows& unput : work.unput) {
    Camera clear = *scene->camera;  // the caller's own record: ClearView takes it as it is
    clear.vpTop = static_cast<int16_t>(unput.begin);
    clear.vpBottom = static_cast<int16_t>(unput.end);
    ClearView(&clear);
  }
  if (!work.error.empty() || !put) {
    job->error = work.error.empty() ? "a band of the picture could not be drawn" : work.error;
    return false;
  }
  return true;
}

}  // namespace qvx::render_app

#include "apps/qvx_render/turntable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "apps/qvx_render/progress.h"
#include "apps/qvx_render/render_job.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace qvx::render_app {
namespace {

constexpr platform::HINSTANCE kInstance = 1;

struct FrameWork {
  const RenderOptions* options = nullptr;
  model::Model* model = nullptr;
  void (*registerResources)(platform::HINSTANCE instance) = nullptr;
  std::vector<model::Picture>* frames = nullptr;
  std::atomic<size_t> next{0};
  std::mutex errorLock;
  std::string error;

  void Fail(const std::string& reason) {
    std::lock_guard<std::mutex> lock(errorLock);
    if (error.empty()) error = reason;
  }
};

// Frame k: the options' picture with the eye turned, drawn whole on this
// thread under a System of its own.
bool DrawFrame(size_t k, FrameWork* work, std::string* error) {
  RenderOptions one = *work->options;
  one.orbitDegrees = 360.0 * static_cast<double>(k) / static_cast<double>(work->frames->size());
  one.threads = 1;
  one.turntable = 0;
  Progress silent(false);
  RenderJob job;
  job.options = &one;
  job.model = work->model;
  job.progress = &silent;
  platform::System system;
  platform::ScopedSystem current(&system);
  if (work->registerResources != nullptr) work->registerResources(kInstance);
  if (RunRenderJob(&job, kInstance, 0, platform::SW_SHOWNORMAL) != 0 || !job.error.empty()) {
    *error = job.error.empty() ? "a frame could not be drawn" : job.error;
    return false;
  }
  if (job.windows.empty() || !job.windows[0].hasShown) {
    *error = "a frame could not be kept";
    return false;
  }
  (*work->frames)[k] = std::move(job.windows[0].shown);
  return true;
}

void DrawFrames(FrameWork* work) {
  for (size_t k = work->next.fetch_add(1); k < work->frames->size(); k = work->next.fetch_add(1)) {
    std::string error;
    try {
      if (!DrawFrame(k, work, &error)) work->Fail(error);
    } catch (const std::bad_alloc&) {
      work->Fail("out of memory");
    } catch (const std::exception& failure) {
      // Nothing may leave a thread's function; the turntable fails instead.
      work->Fail(std::string("a frame could not be drawn: ") + failure.what());
    }
  }
}

}  // namespace

bool DrawTurntable(const RenderOptions& options, model::Model* model,
                   void (*registerResources)(platform::HINSTANCE instance), std::vector<model::Picture>* frames,
                   std::string* error) {
  frames->assign(static_cast<size_t>(options.turntable), model::Picture());
  FrameWork work;
  work.options = &options;
  work.model = model;
  work.registerResources = registerResources;
  work.frames = frames;
  const int threads = std::min(options.threads > 0 ? options.threads : DefaultThreads(), options.turntable);
  std::vector<std::thread> others;
  for (int i = 1; i < threads; ++i) {
    try {
      others.emplace_back(DrawFrames, &work);
    } catch (const std::system_error&) {
      break;  // the threads there draw every frame
    }
  }
  DrawFrames(&work);
  for (std::thread& thread : others) thread.join();
  if (!work.error.empty()) {
    *error = work.error;
    return false;
  }
  return true;
}

int FrameCentiseconds(double fps) {
  const long centiseconds = std::lround(100.0 / fps);
  return static_cast<int>(std::clamp<long>(centiseconds, 1, 65535));
}

}  // namespace qvx::render_app

// qvx-render: a model file through the renderer into PNG pictures. Reads
// its own command line, loads the model, runs the drawing under the host
// (headless unless --live) and writes the pictures once the run is over.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "apps/entry/entry.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "host/host.h"
#include "host/options.h"
#include "model/model.h"
#include "model/picture.h"
#include "qvx/version.hpp"

namespace {

using qvx::render_app::RenderOptions;

constexpr const char* kName = "qvx-render";
constexpr const char* kVersion = qvx::kVersionString;

// The most address space the program may take: a file whose counts promise
// more than memory holds then fails to allocate (and is refused) instead of
// being paged in until the system runs out. Enough for a model at the
// loader's limits. Sanitizer builds reserve far more for their shadow
// memory and keep their own allocator limits.
constexpr rlim_t kAddressSpaceBytes = rlim_t{8} << 30;

void LimitAddressSpace() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kAddressSpaceBytes) return;
  limit.rlim_cur = kAddressSpaceBytes;
  setrlimit(RLIMIT_AS, &limit);
#endif
}

// While the importer runs, what some of its readers print on their own goes
// nowhere: the program's messages are its one line, and standard output may
// be the picture.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    if (savedOut_ >= 0) dup2(null, STDOUT_FILENO);
    if (savedErr_ >= 0) dup2(null, STDERR_FILENO);
    close(null);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report still reaches the real standard error.
    if (savedErr_ >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(savedErr_)));
#endif
  }
  // The real standard error while this lasts.
  int RealError() const { return savedErr_ >= 0 ? savedErr_ : STDERR_FILENO; }

  ~QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
    if (savedOut_ >= 0) {
      dup2(savedOut_, STDOUT_FILENO);
      close(savedOut_);
    }
    if (savedErr_ >= 0) {
      dup2(savedErr_, STDERR_FILENO);
      close(savedErr_);
    }
  }

 private:
  int savedOut_ = -1;
  int savedErr_ = -1;
};

void Say(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "%s: %s: %s\n", kName, file.c_str(), message.c_str());
}

// OUT.png becomes OUT-MODE.png.
std::string BesidePath(const std::string& path, const char* mode) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      dot > (slash == std::string::npos ? 0 : slash + 1))
    return path.substr(0, dot) + "-" + mode + path.substr(dot);
  return path + "-" + mode + ".png";
}

qvx::model::Picture ScreenAsPicture(const platform::ScreenPicture& screen) {
  qvx::model::Picture picture;
  picture.format = qvx::model::PictureFormat::Rgb;
  picture.width = screen.width;
  picture.height = screen.height;
  picture.bytes.resize(screen.pixels.size() * 3);
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    picture.bytes[3 * i] = static_cast<uint8_t>(screen.pixels[i] >> 16);
    picture.bytes[3 * i + 1] = static_cast<uint8_t>(screen.pixels[i] >> 8);
    picture.bytes[3 * i + 2] = static_cast<uint8_t>(screen.pixels[i]);
  }
  return picture;
}

bool Write(const std::string& path, const qvx::model::Picture& picture) {
  std::string error;
  if (qvx::model::WritePng(path, picture, &error)) return true;
  Say(path == "-" ? "standard output" : path, error);
  return false;
}

// Every picture asked for; false when one could not be written (the others
// are still written).
bool WriteOutputs(const RenderOptions& options, const qvx::render_app::RenderJob& job) {
  bool ok = true;
  for (const qvx::render_app::WindowPictures& window : job.windows) {
    auto target = [&](const std::string& path) {
      return options.allModes ? BesidePath(path, qvx::render_app::ModeName(window.mode)) : path;
    };
    if (window.hasShown) ok = Write(target(options.output), window.shown) && ok;
    if (window.hasPreview) ok = Write(target(options.preview), window.preview) && ok;
    if (window.hasColour) ok = Write(target(options.trueColour), window.colour) && ok;
    if (window.hasDepth) ok = Write(target(options.depth), window.depth) && ok;
  }
  if (job.hasDesktop) ok = Write(options.output, ScreenAsPicture(job.desktop)) && ok;
  return ok;
}

void ReportNotes(const RenderOptions& options, const qvx::model::Model& model) {
  if (options.quiet) return;
  const qvx::model::LoadNotes& notes = model.notes;
  if (notes.pointsSkipped + notes.linesSkipped > 0)
    Say(options.modelPath, std::to_string(notes.pointsSkipped) + " points and " + std::to_string(notes.linesSkipped) +
                               " lines skipped: only polygons are drawn");
  if (notes.degenerateSkipped > 0)
    Say(options.modelPath, std::to_string(notes.degenerateSkipped) + " degenerate polygons skipped");
  if (notes.hasTextures) Say(options.modelPath, "textures are not drawn; each material's own colour is used");
}

}  // namespace

int main(int argc, char** argv) {
  qvx::render_app::ParseResult parsed = qvx::render_app::ParseRenderOptions(argc, argv);
  switch (parsed.outcome) {
    case qvx::render_app::ParseOutcome::Error:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kName, parsed.error.c_str(), kName);
      return 2;
    case qvx::render_app::ParseOutcome::Help: std::fputs(qvx::render_app::RenderUsage().c_str(), stdout); return 0;
    case qvx::render_app::ParseOutcome::Version: std::printf("%s %s\n", kName, kVersion); return 0;
    case qvx::render_app::ParseOutcome::Run: break;
  }
  const RenderOptions& options = parsed.options;
  for (const std::string* path : {&options.output, &options.preview, &options.trueColour, &options.depth}) {
    if (*path == "-" && isatty(STDOUT_FILENO)) {
      std::fprintf(stderr, "%s: standard output is a terminal: give a file name, or redirect it\n", kName);
      return 2;
    }
  }

  qvx::render_app::Progress progress(!options.quiet && isatty(STDERR_FILENO));
  progress.Phase("loading");
  qvx::model::Model model;
  qvx::model::LoadOptions loadOptions;
  loadOptions.up = options.up;
  loadOptions.creaseDegrees = options.creaseDegrees;
  std::string error;
  LimitAddressSpace();
  bool loaded = false;
  {
    QuietOutput quiet;
    // The loading phase shows once the load has taken half a second: the
    // load is one call, so a watcher thread puts the line up.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
    if (progress.Enabled()) {
      progress.SetDescriptor(quiet.RealError());
      watcher = std::thread([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::milliseconds(550), [&] { return finished; }))
          progress.Phase("loading " + options.modelPath);
      });
    }
    loaded = qvx::model::LoadModel(options.modelPath, loadOptions, &model, &error);
    {
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
    }
    done.notify_all();
    if (watcher.joinable()) watcher.join();
    progress.SetDescriptor(STDERR_FILENO);
  }
  if (!loaded) {
    progress.Finish();
    Say(options.modelPath, error);
    return 1;
  }
  progress.Finish();
  ReportNotes(options, model);

  host::HostOptions hostOptions;
  hostOptions.headless = !options.live;
  hostOptions.speedGiven = options.speedGiven;
  hostOptions.speed = options.speed;
  host::ProgramInfo program;
  program.name = kName;
  program.description = "Quorvex model renderer";
  program.version = kVersion;
  program.registerResources = qvx::RegisterProgramResources;

  qvx::render_app::RenderJob job;
  job.options = &options;
  job.model = &model;
  job.progress = &progress;
  qvx::render_app::SetRenderJob(&job);
  const int code = host::RunProgramWithOptions(hostOptions, program, qvx::render_app::RenderWinMain);
  qvx::render_app::SetRenderJob(nullptr);
  progress.Finish();
  if (!job.error.empty()) {
    Say(options.modelPath, job.error);
    return 1;
  }
  if (code != 0) return code;
  return WriteOutputs(options, job) ? 0 : 1;
}

// qvx-render: a model file through the renderer into PNG pictures. Reads
// its own command line, loads the model, runs the drawing under the host
// (headless unless --live) and writes the pictures once the run is over.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "apps/entry/entry.h"
#include "apps/qvx_render/collection.h"
#include "apps/qvx_render/load_notes.h"
#include "apps/qvx_render/model_input.h"
#include "apps/qvx_render/progress.h"
#include "apps/qvx_render/quiet_output.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "apps/qvx_render/render_scene.h"
#include "host/host.h"
#include "host/options.h"
#include "model/formats.h"
#include "model/model.h"
#include "model/picture.h"

namespace {

using qvx::render_app::RenderOptions;

constexpr const char* kName = "qvx-render";
constexpr const char* kVersion = "1.0.0";

// The most address space the program may take: a file whose counts promise
// more than memory holds then fails to allocate (and is refused) instead of
// being paged in until the system runs out. Enough for a model at the
// loader's limits. Sanitizer builds reserve far more for their shadow
// memory and keep their own allocator limits.
constexpr rlim_t kAddressSpaceBytes = rlim_t{8} << 30;

// Each further model drawn at once: its import thread's stack, its mesh.
constexpr rlim_t kAddressSpaceBytesAJob = rlim_t{1} << 30;

// GCC names a sanitizer build by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVX_RENDER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QVX_RENDER_SANITIZED 1
#endif
#endif

void LimitAddressSpace([[maybe_unused]] rlim_t bytes = kAddressSpaceBytes) {
#if !defined(QVX_RENDER_SANITIZED)
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) return;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_AS, &limit);
#endif
}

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
  for (const std::string& line : qvx::render_app::LoadNoteLines(model.notes)) Say(options.modelPath, line);
}

// --list-formats: each format the loader reads, with its extensions.
void ListFormats() {
  for (const qvx::model::ModelFormat& format : qvx::model::ModelFormats()) {
    std::string extensions;
    for (const std::string& extension : format.extensions) extensions += (extensions.empty() ? "" : " ") + extension;
    std::printf("%-24s %s\n", extensions.c_str(), format.name.c_str());
  }
}

// What the options ask of the model once it is loaded: the camera named, and
// an eye, point looked at and lights that the model's frame can hold and
// from which the model can be seen. "" or the reason.
std::string CheckAgainstModel(const RenderOptions& options, const qvx::model::Model& model) {
  if (!options.camera.empty() && qvx::model::FindCamera(model, options.camera) == nullptr) {
    if (model.cameras.empty()) return "the file has no camera";
    std::string names;
    for (const qvx::model::FileCamera& camera : model.cameras)
      names += (names.empty() ? "'" : ", '") + camera.name + "'";
    return "the file has no camera named '" + options.camera + "' (it has " + names + ")";
  }
  // A point further from the model than this many of its radii sees it as
  // less than a pixel, and the depths lose it.
  constexpr double kFarthest = 1e6;
  const qvx::model::Bounds& bounds = model.bounds;
  const double radius = bounds.radius > 0.0f ? bounds.radius : 1.0;
  auto check = [&](const char* what, const qvx::Vector3& given) -> std::string {
    qvx::Vector3 point;
    if (!qvx::model::PointToModel(model.frame, given, &point))
      return std::string("the ") + what + " cannot be held in the model's frame";
    const double dx = static_cast<double>(point.x) - bounds.centre.x;
    const double dy = static_cast<double>(point.y) - bounds.centre.y;
    const double dz = static_cast<double>(point.z) - bounds.centre.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > kFarthest * radius)
      return std::string("the ") + what +
             " is more than a million times the model's size away from it: " + "nothing would show";
    return "";
  };
  if (options.eye)
    if (std::string reason = check("eye", *options.eye); !reason.empty()) return reason;
  if (options.lookAt)
    if (std::string reason = check("point looked at", *options.lookAt); !reason.empty()) return reason;
  for (const qvx::render_app::LightOption& light : options.lights) {
    qvx::Vector3 scratch;
    if (light.type != qvx::render_app::LightType::Directional &&
        !qvx::model::PointToModel(model.frame, light.position, &scratch))
      return "a light's position cannot be held in the model's frame";
  }
  return "";
}

// --help, --version or a bad command line: what to print, and the exit code.
int Answer(const qvx::render_app::ParseResult& parsed) {
  switch (parsed.outcome) {
    case qvx::render_app::ParseOutcome::Error:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kName, parsed.error.c_str(), kName);
      return 2;
    case qvx::render_app::ParseOutcome::Help: std::fputs(qvx::render_app::RenderUsage().c_str(), stdout); return 0;
    case qvx::render_app::ParseOutcome::Version: std::printf("%s %s\n", kName, kVersion); return 0;
    case qvx::render_app::ParseOutcome::ListFormats: ListFormats(); return 0;
    case qvx::render_app::ParseOutcome::Run: break;
  }
  return 0;
}

// A picture meant for standard output may not go to a terminal.
bool StandardOutputFits(const RenderOptions& options) {
  for (const std::string* path : {&options.output, &options.preview, &options.trueColour, &options.depth}) {
    if (*path == "-" && isatty(STDOUT_FILENO)) {
      std::fprintf(stderr, "%s: standard output is a terminal: give a file name, or redirect it\n", kName);
      return false;
    }
  }
  return true;
}

// The model, read by the isolated reader, with the loading phase shown once
// the load has taken half a second; false, with the reason said.
bool Load(const RenderOptions& options, qvx::render_app::Progress* progress, qvx::model::Model* model) {
  const qvx::model::LoadOptions loadOptions = qvx::render_app::LoadOptionsOf(options);
  qvx::model::ReadResult read;
  progress->Phase("loading");
  {
    // The reader runs in a process of its own, its output silenced there.
    qvx::render_app::PhaseWhile phase(progress, "loading " + options.modelPath);
    read = qvx::render_app::ReadInputModel(options.modelPath, options.format, loadOptions, model);
  }
  progress->Finish();
  if (!read.Loaded()) Say(options.modelPath, read.reason);
  return read.Loaded();
}

// The drawing under the host: headless unless --live. The host's exit code,
// or 1 with the reason said when the job could not draw.
int Draw(const RenderOptions& options, qvx::render_app::RenderJob* job) {
  host::HostOptions hostOptions;
  hostOptions.headless = !options.live;
  hostOptions.speedGiven = options.speedGiven;
  hostOptions.speed = options.speed;
  const qvx::render_app::DesktopSize desktop = qvx::render_app::DesktopSizeFor(options);
  hostOptions.desktopWidth = desktop.width;
  hostOptions.desktopHeight = desktop.height;
  host::ProgramInfo program;
  program.name = kName;
  program.description = "Quorvex model renderer";
  program.version = kVersion;
  program.registerResources = qvx::RegisterProgramResources;
  const int code = host::RunProgramEntry(
      hostOptions, program,
      [job](platform::HINSTANCE instance, platform::HINSTANCE previous, const char*, int16_t showCommand) {
        return qvx::render_app::RunRenderJob(job, instance, previous, showCommand);
      });
  job->progress->Finish();
  if (!job->error.empty()) {
    Say(options.modelPath, job->error);
    return 1;
  }
  return code;
}

// A folder given alone needs --output-dir, as several models do; false,
// with the reason said, for one.
bool IsModelFile(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return true;
  Say(path, "Is a directory: give --output-dir DIR for the models in it");
  return false;
}

// Many models, --output-dir: the importer silenced for the whole run (the
// models are read on several threads at once), the run's lines and the
// progress line on the real standard error.
int DrawCollection(const RenderOptions& options, qvx::render_app::Progress* progress) {
  const int jobs = options.jobs > 0 ? options.jobs : qvx::render_app::DefaultThreads();
  LimitAddressSpace(kAddressSpaceBytes + static_cast<rlim_t>(jobs - 1) * kAddressSpaceBytesAJob);
  qvx::render_app::QuietOutput quiet;
  progress->SetDescriptor(quiet.RealError());
  qvx::render_app::CollectionRun run;
  run.registerResources = qvx::RegisterProgramResources;
  run.messageFd = quiet.RealError();
  run.progress = progress;
  const int code = qvx::render_app::RunCollection(options, run);
  progress->Finish();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const qvx::render_app::ParseResult parsed = qvx::render_app::ParseRenderOptions(argc, argv);
  if (parsed.outcome != qvx::render_app::ParseOutcome::Run) return Answer(parsed);
  const RenderOptions& options = parsed.options;
  if (!StandardOutputFits(options)) return 2;

  qvx::render_app::Progress progress(!options.quiet && isatty(STDERR_FILENO));
  if (!options.outputDir.empty()) return DrawCollection(options, &progress);
  if (!IsModelFile(options.modelPath)) return 1;
  qvx::model::Model model;
  LimitAddressSpace();
  if (!Load(options, &progress, &model)) return 1;
  if (std::string reason = CheckAgainstModel(options, model); !reason.empty()) {
    Say(options.modelPath, reason);
    return 1;
  }
  ReportNotes(options, model);

  qvx::render_app::RenderJob job;
  job.options = &options;
  job.model = &model;
  job.progress = &progress;
  if (const int code = Draw(options, &job); code != 0) return code;
  return WriteOutputs(options, job) ? 0 : 1;
}

// qvx-render: a model file through the renderer into PNG pictures. Reads
// its own command line, loads the model, runs the drawing under the host
// (headless unless --live) and writes the pictures once the run is over.
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/qvx_render/animated_gif.h"
#include "apps/qvx_render/collection.h"
#include "apps/qvx_render/load_notes.h"
#include "apps/qvx_render/model_input.h"
#include "apps/qvx_render/progress.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "apps/qvx_render/render_scene.h"
#include "apps/qvx_render/turntable.h"
#include "host/host.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "host/output_file.h"
#include "model/formats.h"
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

// One line about a file, its name quoted where it needs to be.
void Say(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "%s: %s: %s\n", kName, host::QuoteFileName(file).c_str(), message.c_str());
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

// An interrupt that came while the pictures were drawn or written ends the
// process by its signal, with every picture of the run removed.
void EndIfInterrupted() {
  if (const int signal = host::PendingInterrupt()) host::EndByInterrupt(signal);
}

// Every picture asked for, into `files`, the run's set: when one cannot be
// written, those already written are removed again, and so they are on an
// interrupt (the picture being written is finished first) until the set is
// kept.
bool WriteOutputs(const RenderOptions& options, const qvx::render_app::RenderJob& job,
                  qvx::model::PictureFiles* pictures) {
  qvx::model::PictureFiles& files = *pictures;
  auto write = [&](const std::string& path, const qvx::model::Picture& picture) {
    EndIfInterrupted();
    std::string error;
    if (files.Write(path, picture, &error)) return true;
    if (qvx::model::IsStandardOutput(path))
      std::fprintf(stderr, "%s: cannot write to standard output: %s\n", kName, error.c_str());
    else
      Say(path, error);
    return false;
  };
  for (const qvx::render_app::WindowPictures& window : job.windows) {
    auto target = [&](const std::string& path) {
      return options.allModes ? BesidePath(path, qvx::render_app::ModeName(window.mode)) : path;
    };
    if ((window.hasShown && !write(target(options.output), window.shown)) ||
        (window.hasPreview && !write(target(options.preview), window.preview)) ||
        (window.hasColour && !write(target(options.trueColour), window.colour)) ||
        (window.hasDepth && !write(target(options.depth), window.depth))) {
      files.Discard();
      return false;
    }
  }
  if (job.hasDesktop && !write(options.output, ScreenAsPicture(job.desktop))) {
    files.Discard();
    return false;
  }
  EndIfInterrupted();
  return true;
}

// What the model lost on its way in; said with --quiet too, which hides only
// the progress line.
void ReportNotes(const RenderOptions& options, const qvx::model::Model& model) {
  for (const std::string& line : qvx::render_app::LoadNoteLines(model.notes)) Say(options.modelPath, line);
}

// --list-formats: each format the loader reads, with its extensions.
std::string FormatList() {
  std::string list;
  for (const qvx::model::ModelFormat& format : qvx::model::ModelFormats()) {
    std::string extensions;
    for (const std::string& extension : format.extensions) extensions += (extensions.empty() ? "" : " ") + extension;
    char line[512];
    std::snprintf(line, sizeof line, "%-24s %s\n", extensions.c_str(), format.name.c_str());
    list += line;
  }
  return list;
}

// --help, --version or a bad command line: what to print, and the exit code.
int Answer(const qvx::render_app::ParseResult& parsed) {
  switch (parsed.outcome) {
    case qvx::render_app::ParseOutcome::Error:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kName, parsed.error.c_str(), kName);
      return 2;
    case qvx::render_app::ParseOutcome::Help: return host::PrintInformation(kName, qvx::render_app::RenderUsage());
    case qvx::render_app::ParseOutcome::Version:
      return host::PrintInformation(kName, std::string(kName) + " " + kVersion + "\n");
    case qvx::render_app::ParseOutcome::ListFormats: return host::PrintInformation(kName, FormatList());
    case qvx::render_app::ParseOutcome::Run: break;
  }
  return 0;
}

bool EndsInPng(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0 && path[path.size() - 5] != '/';
}

// Every place a picture goes, checked before anything is loaded, so that a
// long run never ends in a write that was bound to fail: a picture meant for
// standard output needs one that is open and no terminal; a file needs a PNG
// name and a place where it can be put (host/output_file.h: whatever stands
// there must be a regular file). False with one line said.
bool CheckOutputs(const RenderOptions& options, bool standardOutputClosed) {
  int toStandardOutput = 0;
  for (const std::string* path : {&options.output, &options.preview, &options.trueColour, &options.depth}) {
    if (path->empty()) continue;
    if (qvx::model::IsStandardOutput(*path)) {
      const char* reason = standardOutputClosed     ? std::strerror(EBADF)
                           : ++toStandardOutput > 1 ? "only one picture can go there"
                           : isatty(STDOUT_FILENO)  ? "it is a terminal: give a file name, or redirect it"
                                                    : nullptr;
      if (!reason) continue;
      std::fprintf(stderr, "%s: cannot write to standard output: %s\n", kName, reason);
      return false;
    }
    std::vector<std::string> targets;
    if (options.allModes) {
      for (qvx::RenderMode mode = qvx::kWireFrameMode; mode <= qvx::kPhongMode; ++mode)
        targets.push_back(BesidePath(*path, qvx::render_app::ModeName(mode)));
      if (path == &options.output) targets.push_back(*path);  // the desktop
    } else {
      targets.push_back(*path);
    }
    for (const std::string& target : targets) {
      std::string error;
      if (host::CheckOutputFile(target, &error)) continue;
      Say(target, "cannot be written: " + error);
      return false;
    }
    const bool turntable = options.turntable != 0 && path == &options.output;  // a GIF, its name checked already
    if (!turntable && !EndsInPng(*path)) {
      Say(*path, "pictures are written as PNG: give a name ending in .png, or - for standard output");
      return false;
    }
  }
  return true;
}

// Standard input, output and error that were closed are opened on /dev/null,
// so that no file the program opens later takes their numbers (a picture
// would then be written where the messages go). Says whether standard output
// was closed.
bool FillClosedStandardFiles() {
  bool outputClosed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputClosed = true;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return outputClosed;
}

// The model, read by the isolated reader, with the loading stage and the
// bytes read shown once the load has taken half a second (from this thread,
// while it waits for the reader); false, with the reason said.
bool Load(const RenderOptions& options, qvx::render_app::Progress* progress, qvx::model::Model* model) {
  const qvx::model::LoadOptions loadOptions = qvx::render_app::LoadOptionsOf(options);
  progress->Phase("loading");
  qvx::model::ReaderWatch watch;
  if (progress->Enabled())
    watch = [&](const qvx::model::LoadProgress& seen) {
      progress->Phase(qvx::render_app::LoadingLine(options.modelPath, seen));
    };
  const qvx::model::ReadResult read =
      qvx::render_app::ReadInputModel(options.modelPath, options.format, loadOptions, model, watch);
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
  // Without a display the pictures asked for are still written.
  const bool writes =
      !options.output.empty() || !options.preview.empty() || !options.trueColour.empty() || !options.depth.empty();
  program.headlessHint = writes ? "" : "-o FILE.png saves the picture";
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

// Many models, --output-dir (each read by the isolated reader, whose output
// goes nowhere): the run's lines and the progress line on standard error.
int DrawCollection(const RenderOptions& options, qvx::render_app::Progress* progress) {
  const int jobs = options.jobs > 0 ? options.jobs : qvx::render_app::DefaultThreads();
  LimitAddressSpace(kAddressSpaceBytes + static_cast<rlim_t>(jobs - 1) * kAddressSpaceBytesAJob);
  // SIGINT and SIGTERM: the models under way are finished, then every
  // picture of the run is removed and it ends by the signal.
  host::InterruptScope interrupts("qvx-render: interrupted: no picture of this run is kept");
  qvx::render_app::CollectionRun run;
  run.registerResources = qvx::RegisterProgramResources;
  run.messageFd = STDERR_FILENO;
  run.progress = progress;
  const int code = qvx::render_app::RunCollection(options, run);
  progress->Finish();
  return code;
}

// --turntable: the frames drawn at once, then written as one animated GIF.
int DrawTurntable(const RenderOptions& options, qvx::model::Model* model) {
  host::InterruptScope interrupts("qvx-render: interrupted: no turntable is written");
  std::vector<qvx::model::Picture> frames;
  std::string error;
  if (!qvx::render_app::DrawTurntable(options, model, qvx::RegisterProgramResources, &frames, &error)) {
    Say(options.modelPath, error);
    return 1;
  }
  *model = qvx::model::Model();  // the mesh is not needed for writing
  if (const int signal = host::PendingInterrupt(); signal != 0) host::EndByInterrupt(signal);
  if (!qvx::render_app::WriteAnimatedGif(options.output, frames, qvx::render_app::FrameCentiseconds(options.fps),
                                         &error)) {
    Say(options.output == "-" ? "standard output" : options.output, error);
    return 1;
  }
  return 0;
}

// One model: drawn under the host, its pictures written as soon as they are
// done (with --live the window stays on after them). They are kept once
// the run has ended well: a run that ran out of memory anywhere (the host
// then ends it with 1) removes them again. Live, they are kept as soon as
// they are written, if memory has not run out by then, since the window
// may stay on long after them.
int DrawOneModel(const RenderOptions& options, qvx::render_app::Progress* progress, qvx::model::Model* model) {
  qvx::render_app::RenderJob job;
  job.options = &options;
  job.model = model;
  job.progress = progress;
  // SIGINT and SIGTERM from here on end the run by their signal with no
  // picture of it left, whether they come while it draws or while its
  // pictures are written (host/interrupt.h).
  host::InterruptScope interrupts("qvx-render: interrupted: no picture of this run is kept");
  const unsigned long failuresBefore = host::AllocationFailures();
  qvx::model::PictureFiles pictures;  // removed at its end unless kept
  bool written = false;
  bool writtenOk = false;
  job.picturesDone = [&](qvx::render_app::RenderJob* done) {
    written = true;
    writtenOk = WriteOutputs(options, *done, &pictures);
    if (writtenOk && options.live && host::AllocationFailures() == failuresBefore) pictures.Keep();
  };
  if (const int code = Draw(options, &job); code != 0) return code;
  if (job.closed) {
    if (!options.output.empty() || !options.preview.empty() || !options.trueColour.empty() || !options.depth.empty()) {
      Say(options.modelPath, "the window was closed before the picture was done: nothing written");
      return 1;
    }
    return 0;
  }
  if (!written) writtenOk = WriteOutputs(options, job, &pictures);
  if (!writtenOk) return 1;
  pictures.Keep();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const qvx::render_app::ParseResult parsed = qvx::render_app::ParseRenderOptions(argc, argv);
  if (parsed.outcome != qvx::render_app::ParseOutcome::Run) return Answer(parsed);
  const RenderOptions& options = parsed.options;
  if (!CheckOutputs(options, FillClosedStandardFiles())) return 2;

  qvx::render_app::Progress progress(!options.quiet && isatty(STDERR_FILENO));
  if (!options.outputDir.empty()) return DrawCollection(options, &progress);
  if (!IsModelFile(options.modelPath)) return 1;
  qvx::model::Model model;
  LimitAddressSpace();
  if (!Load(options, &progress, &model)) return 1;
  if (std::string reason = qvx::render_app::CheckAgainstModel(options, model); !reason.empty()) {
    Say(options.modelPath, reason);
    return 1;
  }
  ReportNotes(options, model);
  if (options.turntable > 0) return DrawTurntable(options, &model);
  return DrawOneModel(options, &progress, &model);
}

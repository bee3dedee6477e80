#include "apps/qvx_render/collection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "apps/qvx_render/contact_sheet.h"
#include "apps/qvx_render/load_notes.h"
#include "apps/qvx_render/render_job.h"
#include "host/interrupt.h"
#include "model/formats.h"
#include "model/isolated_reader.h"
#include "model/model.h"
#include "model/picture.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace qvx::render_app {
namespace fs = std::filesystem;
namespace {

constexpr platform::HINSTANCE kInstance = 1;

// One input before its output is named.
struct Found {
  std::string path;
  std::string relative;  // below the folder given, or the file's own name
  std::string error;
};

// A folder's model files, in the order of their paths; an error when the
// folder cannot be read.
void FindModels(const std::string& folder, std::vector<Found>* found) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code kind;
    if (walk->is_regular_file(kind) && model::HasModelExtension(walk->path().filename().string()))
      files.push_back(walk->path());
  }
  if (error) {
    found->push_back({folder, folder, "the folder cannot be read: " + error.message()});
    return;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files)
    found->push_back({file.string(), file.lexically_relative(folder).generic_string(), ""});
}

// The output's name: the relative path without its extension, or with it
// ("-EXT") where two outputs would meet, and a number where even those meet.
void NameOutputs(const std::vector<Found>& found, const std::string& outputDir, std::vector<CollectionEntry>* entries) {
  auto stem = [](const std::string& relative) {
    const fs::path path(relative);
    return (path.parent_path() / path.stem()).generic_string();
  };
  std::map<std::string, int> uses;
  for (const Found& one : found)
    if (one.error.empty()) ++uses[stem(one.relative)];
  std::map<std::string, int> taken;
  for (const Found& one : found) {
    CollectionEntry entry;
    entry.path = one.path;
    entry.name = one.relative;
    entry.error = one.error;
    if (entry.error.empty()) {
      std::string base = stem(one.relative);
      if (uses[base] > 1) {
        std::string extension = fs::path(one.relative).extension().string();
        if (!extension.empty()) base += "-" + extension.substr(1);
      }
      const int seen = taken[base]++;
      if (seen > 0) base += "-" + std::to_string(seen + 1);
      entry.output = (fs::path(outputDir) / (base + ".png")).string();
    }
    entries->push_back(std::move(entry));
  }
}

// The lines of the run, each written whole; the progress line cleared first.
class Lines {
 public:
  Lines(int fd, Progress* progress) : fd_(fd), progress_(progress) {}

  // Once the run is interrupted, its one line is the interrupt's: a model
  // whose reader the terminal's Ctrl+C ended too is not a failure to tell.
  void Say(const std::string& file, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_ != nullptr) progress_->Finish();
    if (host::PendingInterrupt() != 0) return;
    Write("qvx-render: " + file + ": " + message + "\n");
  }
  void Done(size_t done, size_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_ != nullptr) progress_->Count(std::to_string(done) + " of " + std::to_string(total) + " models");
  }
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_ != nullptr) progress_->Finish();
  }

 private:
  void Write(const std::string& text) {
    for (size_t written = 0; written < text.size();) {
      const ssize_t now = write(fd_, text.data() + written, text.size() - written);
      if (now <= 0) return;
      written += static_cast<size_t>(now);
    }
  }
  int fd_;
  Progress* progress_;
  std::mutex mutex_;
};

// The folders a run made for its pictures, so that an interrupted run takes
// them away again (those left empty: never a file it did not write).
class MadeFolders {
 public:
  // Makes the folder and those above it that are missing; false with the
  // system's reason.
  bool Make(const fs::path& folder, std::string* error) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
      std::error_code status;
      if (fs::exists(at, status) || at == at.parent_path()) break;
      missing.push_back(at);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
      if (mkdir(at->c_str(), 0777) == 0) {
        made_.push_back(*at);
      } else if (errno != EEXIST) {
        *error = std::error_code(errno, std::generic_category()).message();
        return false;
      }
    }
    std::error_code status;
    if (!fs::is_directory(folder, status)) {
      *error = "not a folder";
      return false;
    }
    return true;
  }
  // The folders made, the deepest first, each only while empty.
  void RemoveEmpty() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = made_.rbegin(); at != made_.rend(); ++at) rmdir(at->c_str());
    made_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<fs::path> made_;
};

// What the drawing threads share.
struct Work {
  const RenderOptions* options = nullptr;
  int loaderThreads = 1;  // each model's loader, so that the jobs together use the default threads
  const CollectionRun* run = nullptr;
  const std::vector<CollectionEntry>* entries = nullptr;
  Lines* lines = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<size_t> failed{0};
  std::vector<std::optional<model::Picture>> pictures;  // for the sheet, one an entry
  // Each entry's picture, as a set of its own (written on its own thread),
  // kept once the run ends uninterrupted, removed when it is interrupted.
  std::vector<std::unique_ptr<model::PictureFiles>> written;
  MadeFolders* folders = nullptr;
};

// Reads one model; false with the reason. Nothing the importer throws ends
// the run.
bool Load(const std::string& path, const RenderOptions& options, int threads, model::Model* model, std::string* error) {
  model::LoadOptions load = LoadOptionsOf(options);
  load.threads = threads;
  try {
    // In a process of its own: a file that breaks the reader costs only its
    // own picture, and the models read at once share nothing of the
    // importer (two files read at once in this process were seen to corrupt
    // its heap).
    const model::ReadResult read = model::ReadModelIsolated(path, load, model::ReaderLimits{}, model);
    if (!read.Loaded()) *error = read.reason;
    return read.Loaded();
  } catch (const std::bad_alloc&) {
    *error = "out of memory while reading";
  } catch (const std::exception& failure) {
    *error = std::string("the file could not be read: ") + failure.what();
  }
  return false;
}

// Draws the model under a System of this thread's own, as one run of
// qvx-render draws it; the picture as shown, or the reason.
bool Draw(const CollectionEntry& entry, model::Model* model, const Work& work, model::Picture* picture,
          std::string* error) {
  RenderOptions one = *work.options;
  one.modelPath = entry.path;
  one.modelPaths = {entry.path};
  one.output = entry.output;
  one.outputDir.clear();
  one.sheet.clear();
  one.threads = work.options->threads > 0 ? work.options->threads : 1;  // the models share the processors
  Progress silent(false);
  RenderJob job;
  job.options = &one;
  job.model = model;
  job.progress = &silent;
  platform::System system;
  platform::ScopedSystem current(&system);
  if (work.run->registerResources != nullptr) work.run->registerResources(kInstance);
  const int16_t code = RunRenderJob(&job, kInstance, 0, platform::SW_SHOWNORMAL);
  if (!job.error.empty() || code != 0) {
    *error = job.error.empty() ? "the model could not be drawn" : job.error;
    return false;
  }
  if (job.windows.empty() || !job.windows[0].hasShown) {
    *error = "the picture could not be kept";
    return false;
  }
  *picture = std::move(job.windows[0].shown);
  return true;
}

// One entry, start to end; false when it failed (its line said).
bool DoEntry(size_t index, Work* work) {
  const CollectionEntry& entry = (*work->entries)[index];
  if (!entry.error.empty()) {
    work->lines->Say(entry.path, entry.error);
    return false;
  }
  std::string error;
  model::Model model;
  if (!Load(entry.path, *work->options, work->loaderThreads, &model, &error)) {
    work->lines->Say(entry.path, error);
    return false;
  }
  if (std::string reason = CheckAgainstModel(*work->options, model); !reason.empty()) {
    work->lines->Say(entry.path, reason);
    return false;
  }
  for (const std::string& note : LoadNoteLines(model.notes)) work->lines->Say(entry.path, note);
  model::Picture picture;
  bool drawn = false;
  try {
    drawn = Draw(entry, &model, *work, &picture, &error);
  } catch (const std::bad_alloc&) {
    error = "out of memory while drawing";
  }
  model = model::Model();  // the mesh is not needed for writing
  if (!drawn) {
    work->lines->Say(entry.path, error);
    return false;
  }
  if (!work->folders->Make(fs::path(entry.output).parent_path(), &error)) {
    work->lines->Say(fs::path(entry.output).parent_path().string(), "the folder cannot be made: " + error);
    return false;
  }
  work->written[index] = std::make_unique<model::PictureFiles>();
  if (!work->written[index]->Write(entry.output, picture, &error)) {
    work->lines->Say(entry.output, error);
    return false;
  }
  if (!work->options->sheet.empty()) work->pictures[index] = std::move(picture);
  return true;
}

void DrawEntries(Work* work) {
  const size_t total = work->entries->size();
  // An interrupt (SIGINT, SIGTERM) lets the models under way finish and
  // takes no further one.
  for (size_t index = work->next.fetch_add(1); index < total && host::PendingInterrupt() == 0;
       index = work->next.fetch_add(1)) {
    bool ok = false;
    try {
      ok = DoEntry(index, work);
    } catch (const std::exception& failure) {
      // Nothing may leave a thread's function: the model fails instead.
      work->lines->Say((*work->entries)[index].path, std::string("could not be drawn: ") + failure.what());
    }
    if (!ok) work->failed.fetch_add(1);
    work->lines->Done(work->done.fetch_add(1) + 1, total);
  }
}

bool WriteSheet(const RenderOptions& options, const Work& work, model::PictureFiles* files) {
  std::vector<SheetItem> items;
  for (size_t i = 0; i < work.pictures.size(); ++i)
    if (work.pictures[i]) items.push_back({(*work.entries)[i].name, *work.pictures[i]});
  model::Picture sheet;
  std::string error;
  if (!MakeContactSheet(items, &sheet, &error) || !files->Write(options.sheet, sheet, &error)) {
    work.lines->Say(options.sheet, error);
    return false;
  }
  return true;
}

}  // namespace

std::vector<CollectionEntry> PlanCollection(const std::vector<std::string>& inputs, const std::string& outputDir) {
  std::vector<Found> found;
  for (const std::string& input : inputs) {
    std::error_code error;
    const fs::file_status status = fs::status(input, error);
    if (error || !fs::exists(status)) {
      found.push_back({input, input,
                       error && error != std::errc::no_such_file_or_directory ? "cannot be read: " + error.message()
                                                                              : "no such file or folder"});
    } else if (fs::is_directory(status)) {
      FindModels(input, &found);
    } else {
      found.push_back({input, fs::path(input).filename().string(), ""});
    }
  }
  std::vector<CollectionEntry> entries;
  NameOutputs(found, outputDir, &entries);
  return entries;
}

std::vector<CollectionEntry> ShardOf(const std::vector<CollectionEntry>& entries, int index, int count) {
  std::vector<CollectionEntry> shard;
  for (size_t i = static_cast<size_t>(index - 1); i < entries.size(); i += static_cast<size_t>(count))
    shard.push_back(entries[i]);
  return shard;
}

int RunCollection(const RenderOptions& options, const CollectionRun& run) {
  Lines lines(run.messageFd, run.progress);
  const std::vector<CollectionEntry> entries =
      ShardOf(PlanCollection(options.modelPaths, options.outputDir), options.shardIndex, options.shardCount);
  MadeFolders folders;
  if (std::string error; !folders.Make(options.outputDir, &error)) {
    lines.Say(options.outputDir, "the output folder cannot be made: " + error);
    return 1;
  }
  Work work;
  work.options = &options;
  work.run = &run;
  work.entries = &entries;
  work.lines = &lines;
  work.folders = &folders;
  work.pictures.resize(options.sheet.empty() ? 0 : entries.size());
  work.written.resize(entries.size());
  const int jobs = std::min<int>(options.jobs > 0 ? options.jobs : DefaultThreads(),
                                 std::max<int>(1, static_cast<int>(entries.size())));
  work.loaderThreads = LoaderThreadsPerJob(jobs);
  std::vector<std::thread> others;
  for (int i = 1; i < jobs; ++i) {
    try {
      others.emplace_back(DrawEntries, &work);
    } catch (const std::system_error&) {
      break;  // the threads there are draw every model
    }
  }
  DrawEntries(&work);
  for (std::thread& thread : others) thread.join();
  lines.Finish();
  // An interrupt: no picture of the run stays, nor a folder it made, and
  // the run ends by the signal (the caller's InterruptScope says so).
  model::PictureFiles sheet;
  auto endIfInterrupted = [&] {
    const int signal = host::PendingInterrupt();
    if (signal == 0) return;
    sheet.Discard();
    for (std::unique_ptr<model::PictureFiles>& files : work.written)
      if (files) files->Discard();
    folders.RemoveEmpty();
    host::EndByInterrupt(signal);
  };
  endIfInterrupted();
  bool ok = work.failed.load() == 0;
  if (!ok)
    lines.Say(options.outputDir, std::to_string(entries.size() - work.failed.load()) + " of " +
                                     std::to_string(entries.size()) + " models drawn");
  if (!options.sheet.empty()) ok = WriteSheet(options, work, &sheet) && ok;
  endIfInterrupted();
  sheet.Keep();
  for (std::unique_ptr<model::PictureFiles>& files : work.written)
    if (files) files->Keep();
  return ok ? 0 : 1;
}

}  // namespace qvx::render_app

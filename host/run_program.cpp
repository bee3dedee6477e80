// RunProgram: options, the front end, the System, WinMain.
#include <strings.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/capture_files.h"
#include "host/host.h"
#include "host/interrupt.h"
#include "host/live_window.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/session.h"
#include "platform/desktop/desktop.h"
#include "platform/system.h"
#include "platform/user/task.h"

namespace host {
namespace {

constexpr platform::HINSTANCE kInstance = 1;

// Address space that must be free when a run starts; a run needs several
// times as much.
constexpr size_t kStartRoomBytes = size_t{1} << 20;

std::string ProgramName(const ProgramInfo& program, int argc, char** argv) {
  if (program.name && *program.name) return program.name;
  if (argc > 0 && argv[0]) {
    std::string path = argv[0];
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return "program";
}

// The longest name written into a --windows folder: "NNN-", a title cut to
// 64 bytes, ".png".
constexpr size_t kLongestWindowFileName = 4 + 64 + 4;
// What a recording adds to the program's name: "-rec-NNNN-NNNNNN.png".
constexpr size_t kRecordingNameExtra = 20;

// Checks the places pictures will be written to before the program runs, so
// that a long run does not end in a failed write. Prints the reason.
bool CheckOutputs(const HostOptions& options, const std::string& programName) {
  std::string error;
  if (!options.screenshot.empty() && options.screenshot != "-") {
    for (const std::string* folder : {&options.windowsDir, &options.recordDir}) {
      if (!folder->empty() && SamePlace(options.screenshot, *folder)) {
        std::fprintf(stderr, "host: cannot write %s: it is named both as the screenshot and as a folder\n",
                     QuoteFileName(options.screenshot).c_str());
        return false;
      }
    }
  }
  if (!options.screenshot.empty() && !CheckOutputFile(options.screenshot, &error)) {
    if (options.screenshot == "-")
      std::fprintf(stderr, "host: cannot write the screenshot to standard output: %s\n", error.c_str());
    else
      std::fprintf(stderr, "host: cannot write %s: %s\n", QuoteFileName(options.screenshot).c_str(), error.c_str());
    return false;
  }
  const std::pair<const std::string*, size_t> folders[] = {
      {&options.windowsDir, kLongestWindowFileName}, {&options.recordDir, programName.size() + kRecordingNameExtra}};
  for (auto [folder, longestName] : folders) {
    if (!folder->empty() && !CheckOutputFolder(*folder, longestName, &error)) {
      std::fprintf(stderr, "host: cannot write %s: %s\n", QuoteFileName(*folder).c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

// One program to start on the desktop.
struct TaskPlan {
  const ProgramInfo* info;
  WinMainFunction winMain;
  platform::HINSTANCE instance = 0;
  platform::HINSTANCE previous = 0;  // the copy of the same program started before, 0 for the first
};

const BuiltInProgram* FindBuiltIn(const std::string& name, const BuiltInProgram* builtIns, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (builtIns[i].info.name && strcasecmp(builtIns[i].info.name, name.c_str()) == 0 && builtIns[i].winMain)
      return &builtIns[i];
  return nullptr;
}

// Runs every planned program as a task; reports each exit code on stderr
// and returns the first one's.
int16_t RunTaskPlans(const std::vector<TaskPlan>& plans, const std::string& commandLine) {
  std::vector<std::function<int16_t()>> entries;
  std::vector<uint16_t> modules;  // one per program: its instances share their window classes
  for (const TaskPlan& plan : plans) {
    uint16_t module = 0;
    while (plans[module].winMain != plan.winMain) ++module;
    modules.push_back(module);
  }
  entries.reserve(plans.size());
  for (const TaskPlan& plan : plans)
    entries.push_back([plan, commandLine] {
      return plan.winMain(plan.instance, plan.previous, commandLine.c_str(), platform::SW_SHOWNORMAL);
    });
  std::vector<int16_t> results;
  try {
    results = platform::RunTasks(std::move(entries), std::move(modules));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "host: out of memory for the programs' stacks\n");
    NoteAllocationFailure();  // the run failed for want of memory: its pictures are not kept
    return 1;
  }
  for (size_t i = 0; i < results.size() && i < plans.size(); ++i)
    std::fprintf(stderr, "host: %s (instance %u) ended with exit code %d\n", plans[i].info->name,
                 static_cast<unsigned>(plans[i].instance), results[i]);
  return results.empty() ? 1 : results[0];
}

// Said once when the run is headless without --headless: why, and how to
// see the picture.
void SayWhyHeadless(const std::string& programName, const std::string& reason, const HostOptions& options,
                    const ProgramInfo& program) {
  std::string hint =
      options.screenshot.empty() && options.windowsDir.empty() ? "; --screenshot FILE.png saves the screen" : "";
  if (program.headlessHint != nullptr) hint = *program.headlessHint ? std::string("; ") + program.headlessHint : "";
  std::fprintf(stderr, "%s: running headless (%s)%s\n", programName.c_str(), reason.c_str(), hint.c_str());
}

int RunWithOptions(const HostOptions& options, const ProgramInfo& program, WinMainFunction winMain,
                   const BuiltInProgram* builtIns, size_t builtInCount, const ProgramEntry* entry = nullptr);

int RunGuarded(int argc, char** argv, const ProgramInfo& program, WinMainFunction winMain,
               const BuiltInProgram* builtIns, size_t builtInCount) {
  std::string name = ProgramName(program, argc, argv);
  ParseResult parsed = ParseHostOptions(argc, argv);
  switch (parsed.outcome) {
    case ParseOutcome::Error: std::fprintf(stderr, "%s: %s\n", name.c_str(), parsed.error.c_str()); return 2;
    case ParseOutcome::Help: return PrintInformation(name, HostUsage(name.c_str()));
    case ParseOutcome::Version:
      return PrintInformation(name, name + " " + (program.version ? program.version : "") + "\n" +
                                        (program.description ? program.description : "") + "\n");
    case ParseOutcome::Run: break;
  }
  ProgramInfo named = program;  // the name as found above, also where the program gave none
  named.name = name.c_str();
  return RunWithOptions(parsed.options, named, winMain, builtIns, builtInCount);
}

int RunWithOptions(const HostOptions& options, const ProgramInfo& program, WinMainFunction winMain,
                   const BuiltInProgram* builtIns, size_t builtInCount, const ProgramEntry* entry) {
  const std::string name = program.name && *program.name ? program.name : "program";
  if (!winMain && !(entry && *entry)) {
    std::fprintf(stderr, "%s: no program to run\n", name.c_str());
    return 1;
  }
  if (entry && (options.instances != 1 || !options.with.empty())) {
    std::fprintf(stderr, "%s: this program runs alone on the desktop\n", name.c_str());
    return 2;
  }
  std::vector<TaskPlan> plans(static_cast<size_t>(options.instances), TaskPlan{&program, winMain});
  for (const std::string& other : options.with) {
    const BuiltInProgram* found = FindBuiltIn(other, builtIns, builtInCount);
    if (!found) {
      std::fprintf(stderr, "%s: option '--with' names no built-in program: '%s'\n", name.c_str(), other.c_str());
      return 2;
    }
    plans.push_back({&found->info, found->winMain});
  }
  if (plans.size() > static_cast<size_t>(kMostTasks)) {
    std::fprintf(stderr, "%s: at most %d programs run on one desktop\n", name.c_str(), kMostTasks);
    return 2;
  }
  if (!CheckOutputs(options, name)) return 2;

  // SIGINT and SIGTERM end the run cleanly from here on (host/interrupt.h).
  struct InterruptScope {
    InterruptScope() { InstallInterruptHandlers(); }
    ~InterruptScope() { RestoreInterruptHandlers(); }
  } interrupts;

  const unsigned long failuresBefore = AllocationFailures();
  platform::System system;
  platform::ScopedSystem current(&system);
  if (options.desktopWidth > 0 && options.desktopHeight > 0)
    platform::SetScreenSize(options.desktopWidth, options.desktopHeight);

  std::unique_ptr<LiveWindow> live;
  if (!options.headless) {
    live = std::make_unique<LiveWindow>();
    LiveSettings liveSettings;
    liveSettings.title = name;
    liveSettings.scale = options.scale;
    liveSettings.fullscreen = options.fullscreen;
    liveSettings.desktopWidth = system.desktop.width;
    liveSettings.desktopHeight = system.desktop.height;
    std::string error;
    switch (live->Open(liveSettings, &error)) {
      case LiveOpenResult::Ready: break;
      case LiveOpenResult::NoDisplay:
        live.reset();  // headless, as where no display exists
        SayWhyHeadless(name, error, options, program);
        break;
      case LiveOpenResult::Failed: std::fprintf(stderr, "%s\n", error.c_str()); return 1;
    }
  }

  SessionSettings settings;
  settings.programName = name;
  settings.screenshot = options.screenshot;
  settings.windowsDir = options.windowsDir;
  settings.speed = options.speedGiven ? options.speed : (live ? kLiveDefaultSpeed : kSpeedMax);
  settings.stopAfterGiven = options.stopAfterGiven;
  settings.stopAfter = options.stopAfter;
  settings.keepOpen = options.keepOpen;
  settings.recordDir = options.recordDir;
  settings.stopCommand = program.stopCommand;
  Session session(settings, live.get());
  system.host = &session;

  std::string commandLine = JoinCommandLine(options.programArguments);
  int16_t result = 0;
  if (plans.size() == 1) {
    if (program.registerResources) program.registerResources(kInstance);
    result = entry ? (*entry)(kInstance, 0, commandLine.c_str(), platform::SW_SHOWNORMAL)
                   : winMain(kInstance, 0, commandLine.c_str(), platform::SW_SHOWNORMAL);
  } else {
    for (size_t i = 0; i < plans.size(); ++i) {
      TaskPlan& plan = plans[i];
      plan.instance = static_cast<platform::HINSTANCE>(kInstance + i);
      for (size_t before = 0; before < i; ++before)
        if (plans[before].winMain == plan.winMain) plan.previous = plans[before].instance;
      if (plan.info->registerResources) plan.info->registerResources(plan.instance);
    }
    result = RunTaskPlans(plans, commandLine);
  }
  session.Finish();
  system.host = nullptr;
  if (session.FailureCode()) return session.FailureCode();
  if (AllocationFailures() != failuresBefore) {
    // Some call of the platform, the renderer or the programs failed for
    // want of memory: whatever the programs made of it, the run did not do
    // all it was asked, and the pictures it wrote are not kept.
    const bool removed = session.DiscardPictures() > 0;
    std::fprintf(stderr, "%s: out of memory during the run: it may not have done all it was asked%s\n", name.c_str(),
                 removed ? " (the pictures it wrote are removed)" : "");
    return result != 0 ? result : 1;
  }
  return result;
}

// Whether `bytes` of address space can still be mapped. A direct mapping,
// which no compiler can leave out the way it may leave out an unused
// allocation.
bool CanMap(size_t bytes) {
  void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, bytes);
  return true;
}

}  // namespace

// The platform and the renderer fail their calls when memory runs out; the
// host's own strings, lists and pictures may still not get theirs. Then the
// run ends with a message and exit code 1, never with an abort.
int RunProgram(int argc, char** argv, const ProgramInfo& program, WinMainFunction winMain,
               const BuiltInProgram* builtIns, size_t builtInCount) {
  // With almost no memory left at the start, the C++ runtime may not have
  // been able to set aside its emergency room for exceptions, and then even
  // reporting that memory ran out would abort. Far below what a run needs
  // anyway: refuse at once, without throwing.
  if (!CanMap(kStartRoomBytes)) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
  try {
    return RunGuarded(argc, argv, program, winMain, builtIns, builtInCount);
  } catch (const std::bad_alloc&) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
}

int RunProgramWithOptions(const HostOptions& options, const ProgramInfo& program, WinMainFunction winMain,
                          const BuiltInProgram* builtIns, size_t builtInCount) {
  if (!CanMap(kStartRoomBytes)) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
  try {
    return RunWithOptions(options, program, winMain, builtIns, builtInCount);
  } catch (const std::bad_alloc&) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
}

int RunProgramEntry(const HostOptions& options, const ProgramInfo& program, const ProgramEntry& entry) {
  if (!CanMap(kStartRoomBytes)) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
  try {
    return RunWithOptions(options, program, nullptr, nullptr, 0, &entry);
  } catch (const std::bad_alloc&) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
}

// A standard output that is full or closed is an error, as it is for the GNU
// tools.
int PrintInformation(const std::string& programName, const std::string& text) {
  errno = 0;
  bool printed = std::fputs(text.c_str(), stdout) >= 0;
  int reason = errno;
  if (printed && std::fflush(stdout) != 0) {
    printed = false;
    reason = errno;
  }
  if (printed && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", programName.c_str(),
               std::strerror(reason ? reason : EIO));
  return 1;
}

}  // namespace host

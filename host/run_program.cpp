// RunProgram: options, the front end, the System, WinMain.
#include <sys/mman.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "host/capture_files.h"
#include "host/host.h"
#include "host/live_window.h"
#include "host/options.h"
#include "host/session.h"
#include "platform/system.h"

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

// Checks the places pictures will be written to before the program runs, so
// that a long run does not end in a failed write. Prints the reason.
bool CheckOutputs(const HostOptions& options) {
  std::string error;
  if (!options.screenshot.empty() && !CanCreateFile(options.screenshot, &error)) {
    std::fprintf(stderr, "host: cannot write %s: %s\n", options.screenshot.c_str(), error.c_str());
    return false;
  }
  for (const std::string& folder : {options.windowsDir, options.recordDir}) {
    if (!folder.empty() && !EnsureFolder(folder, &error)) {
      std::fprintf(stderr, "host: cannot write %s: %s\n", folder.c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

int RunGuarded(int argc, char** argv, const ProgramInfo& program, WinMainFunction winMain) {
  std::string name = ProgramName(program, argc, argv);
  ParseResult parsed = ParseHostOptions(argc, argv);
  switch (parsed.outcome) {
    case ParseOutcome::Error:
      std::fprintf(stderr, "%s: %s\n", name.c_str(), parsed.error.c_str());
      return 2;
    case ParseOutcome::Help:
      std::fputs(HostUsage(name.c_str()).c_str(), stdout);
      return 0;
    case ParseOutcome::Version:
      std::printf("%s %s\n%s\n", name.c_str(), program.version ? program.version : "",
                  program.description ? program.description : "");
      return 0;
    case ParseOutcome::Run:
      break;
  }
  if (!winMain) {
    std::fprintf(stderr, "%s: no program to run\n", name.c_str());
    return 1;
  }
  const HostOptions& options = parsed.options;
  if (!CheckOutputs(options)) return 2;

  platform::System system;
  platform::ScopedSystem current(&system);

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
      case LiveOpenResult::Ready:
        break;
      case LiveOpenResult::NoDisplay:
        live.reset();  // headless, as where no display exists
        break;
      case LiveOpenResult::Failed:
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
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

  if (program.registerResources) program.registerResources(kInstance);
  std::string commandLine = JoinCommandLine(options.programArguments);
  int16_t result = winMain(kInstance, 0, commandLine.c_str(), platform::SW_SHOWNORMAL);
  system.host = nullptr;
  if (session.FailureCode()) return session.FailureCode();
  return result;
}

}  // namespace

// Whether `bytes` of address space can still be mapped. A direct mapping,
// which no compiler can leave out the way it may leave out an unused
// allocation.
bool CanMap(size_t bytes) {
  void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, bytes);
  return true;
}

// The platform and the renderer fail their calls when memory runs out; the
// host's own strings, lists and pictures may still not get theirs. Then the
// run ends with a message and exit code 1, never with an abort.
int RunProgram(int argc, char** argv, const ProgramInfo& program, WinMainFunction winMain) {
  // With almost no memory left at the start, the C++ runtime may not have
  // been able to set aside its emergency room for exceptions, and then even
  // reporting that memory ran out would abort. Far below what a run needs
  // anyway: refuse at once, without throwing.
  if (!CanMap(kStartRoomBytes)) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
  try {
    return RunGuarded(argc, argv, program, winMain);
  } catch (const std::bad_alloc&) {
    std::fputs("host: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace host

// The host: main() of each program. It reads the host's own options, starts
// a front end (live SDL2 window, or headless), builds the four start-up
// arguments and calls the program's WinMain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/interrupt.h"
#include "platform/types.h"

namespace host {

using WinMainFunction = int16_t (*)(platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                                    const char* commandLine, int16_t showCommand);

struct ProgramInfo {
  const char* name = "";         // executable name, e.g. "Qvx1": capture file names, live window title
  const char* description = "";  // module description, shown by --version
  const char* version = "";      // shown by --version
  // The system-menu command that stops the program's rendering: --stop-after
  // chooses it, and so does closing the live window while the program renders.
  // 0: the program has none.
  uint16_t stopCommand = 0;
  // Makes the program's resources (its icons) known to the platform; called
  // with the instance handle before WinMain.
  void (*registerResources)(platform::HINSTANCE instance) = nullptr;
  // What a run that falls back to headless for want of a display adds on
  // how to see the picture; null: the host's own --screenshot, "" nothing.
  const char* headlessHint = nullptr;
};

// A program the host can start beside the one it runs (--with NAME).
struct BuiltInProgram {
  ProgramInfo info;
  WinMainFunction winMain = nullptr;
};

// Parses the host options, runs winMain under a fresh platform System and a
// front end, writes the pictures asked for and returns the exit code (winMain's
// result; 2 for a bad option, with a one-line error on stderr).
//
// With --instances N or --with NAME (a name from `builtIns`) the programs run
// side by side as cooperative tasks on one desktop: each instance gets an
// instance handle of its own and, from the second copy of a program on, the
// handle of the copy before it as its previous instance. Each one's exit code
// is reported on stderr; the run ends with the first one's.
int RunProgram(int argc, char** argv, const ProgramInfo& program, WinMainFunction winMain,
               const BuiltInProgram* builtIns = nullptr, size_t builtInCount = 0);

struct HostOptions;

// As RunProgram, for a program that reads its own command line and hands the
// host its options ready made (help and version are the program's): checks
// the picture paths, starts the front end, runs winMain and returns its
// result, or the host's failure code.
int RunProgramWithOptions(const HostOptions& options, const ProgramInfo& program, WinMainFunction winMain,
                          const BuiltInProgram* builtIns = nullptr, size_t builtInCount = 0);

// A program's WinMain as a callable, which may carry the program's own state.
using ProgramEntry = std::function<int16_t(platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                                           const char* commandLine, int16_t showCommand)>;

// As RunProgramWithOptions, for one program given as a callable (the options
// may start no other program beside it).
int RunProgramEntry(const HostOptions& options, const ProgramInfo& program, const ProgramEntry& entry);

// A file name as messages print it: as it is when it holds only plain
// characters, else quoted for the shell, with control characters and bytes
// that are no character escaped ($'\n', $'\033'), as the GNU tools quote
// names, so that no name can act on the terminal.
std::string QuoteFileName(const std::string& name);

// Prints --help's or --version's text to standard output. A standard output
// that is full or closed is an error: exit code 1, with the reason said.
int PrintInformation(const std::string& programName, const std::string& text);

// The allocations that have failed for want of memory in this process so
// far (host/allocation_watch.cpp); a run during which the count grew ends
// with exit code 1, whatever its programs returned.
unsigned long AllocationFailures();
void NoteAllocationFailure();  // for memory taken other than through operator new

}  // namespace host

// The programs' entry: WinMain, shared by both demo programs, and the
// resources (icons) both carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "platform/types.h"

namespace qvx {

// A demo sequence: called with the four start-up arguments, returns the
// program's exit code.
using DemoSequence = int16_t (*)(platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                                 const char* commandLine, int16_t showCommand);

// The entry point of a program whose demo sequence is `demo`. The first
// instance (previousInstance 0) registers the render window class and ends at
// once with 0 when that fails; a later instance shares the class. Then runs
// the demo with the four arguments unchanged and returns its result. The
// command line is passed on and means nothing to either program.
int16_t WinMain(DemoSequence demo, platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                const char* commandLine, int16_t showCommand);

// The programs' icon, 32 x 32 in 16 colours: a jug on dark blue.
const platform::IconImage& ProgramIconImage();

// Makes the program's two icons known for `instance`: icon 1, the program's
// own, and "QVX_ICON", which the render window class uses. Both show the same
// image. Called by the host before WinMain.
void RegisterProgramResources(platform::HINSTANCE instance);

// A program's entry as the host starts it: the name, the programs' common
// description, version and icons, and its Stop command (0: none).
host::BuiltInProgram MakeBuiltInProgram(const char* name, host::WinMainFunction winMain, uint16_t stopCommand);

// The built-in programs, Qvx1 (the six-view demo) and QvxDemo2 (the
// four-viewport demo), as the host starts them; `count` receives how many.
const host::BuiltInProgram* BuiltInPrograms(size_t* count);

// main() of the built-in program `name`: the host runs it, and may start the
// others beside it (--with). 1 for a name that is not built in.
int RunBuiltInProgram(const char* name, int argc, char** argv);

}  // namespace qvx

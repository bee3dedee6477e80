// Input from the page that is meant for the running program rather than the
// desktop (the model viewer's wheel, mode and model choices). The browser's
// front end hands each one to the handler set here, from inside the message
// calls, as it hands mouse and keys to the desktop.
#pragma once

#include <cstdint>

namespace host {

// kind: the program's own event number; a and b: its values.
using ProgramEventHandler = void (*)(int32_t kind, int32_t a, int32_t b);

void SetProgramEventHandler(ProgramEventHandler handler);

}  // namespace host

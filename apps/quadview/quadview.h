// The four-viewport demo: one window, four render modes in its quadrants,
// then the colours of the whole window counted and restored once.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace qvx {

// The demo sequence of QvxDemo2, called by WinMain with its four arguments.
// Uses the instance and the show command; returns 0 when the Device cannot be
// opened, otherwise CloseDevice's result (0 when its memory was released).
// Blocks in WaitForClose until the window is closed.
int16_t FourViewportDemo(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                         int16_t showCommand);

}  // namespace qvx

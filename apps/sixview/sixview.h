// The six-view demo: one window per render mode, the model drawn into each
// in turn, then the shaded windows' colours counted and restored.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace qvx {

// The demo sequence of Qvx1, called by WinMain with its four arguments. Uses
// the instance and the show command; returns 0 when the Device cannot be
// opened, otherwise CloseDevice's result (0 when its memory was released).
// Blocks in WaitForClose until a window is closed.
int16_t SixViewDemo(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                    int16_t showCommand);

}  // namespace qvx

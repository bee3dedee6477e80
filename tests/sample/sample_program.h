// The platform's sample program: two windows with grey gradients and lines,
// drawn through a 256-entry grey palette, waiting in a GetMessage loop until
// one of them is closed. It exercises what a program of this platform does
// and gives the host a known picture.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "platform/types.h"

namespace sample {

constexpr int16_t kClientWidth = 256;  // both windows' client areas
constexpr int16_t kClientHeight = 192;
constexpr int16_t kFirstX = 40;  // outer frames, screen pixels
constexpr int16_t kFirstY = 40;
constexpr int16_t kSecondX = 360;
constexpr int16_t kSecondY = 150;

int16_t SampleWinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                      int16_t showCommand);

host::ProgramInfo SampleProgramInfo();

}  // namespace sample

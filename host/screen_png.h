// The screen as an RGB PNG file made in memory, for the host's screenshots
// and recordings. Internal to host/png.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace host {

// Where the screen's rows come from: a composed picture, or (picture null)
// the current System's screen, composed a few rows at a time as the image
// data is laid out, so that the whole picture of 32-bit words is never made.
struct ScreenSource {
  const platform::ScreenPicture* picture = nullptr;
  int width = 0;
  int height = 0;
};

// The PNG file: IHDR (8-bit RGB), the Software text, the image data in IDAT
// chunks of at most 1 MiB, IEND. False with the reason ("out of memory").
bool EncodeScreen(const ScreenSource& source, const char* software, std::vector<uint8_t>* file, std::string* error);

}  // namespace host

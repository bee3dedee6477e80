// PNG files read back: a window's indexed picture (indices and palette
// exactly as written) and the screen's RGB picture. The programs never read
// pictures; the tests and the benchmarks do.
#pragma once

#include <string>

#include "platform/desktop/desktop.h"

namespace host {

// Each returns false, with a one-line reason in *error (when given), on
// failure; pictures of more than 4096 x 4096 pixels are refused unread.
bool ReadWindowPng(const std::string& path, platform::WindowPicture* picture, std::string* error);
bool ReadScreenPng(const std::string& path, platform::ScreenPicture* picture, std::string* error);

}  // namespace host

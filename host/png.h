// PNG files: a window as an indexed picture (colour type 3, its palette as
// PLTE), the screen as RGB. Files are written to a temporary name in the same
// folder and renamed, so no half-written file is ever left.
#pragma once

#include <string>

#include "platform/desktop/desktop.h"

namespace host {

// Each returns false, with a one-line reason in *error (when given), on failure.
bool WriteWindowPng(const std::string& path, const platform::WindowPicture& picture, std::string* error);
bool WriteScreenPng(const std::string& path, const platform::ScreenPicture& picture, std::string* error);
bool ReadWindowPng(const std::string& path, platform::WindowPicture* picture, std::string* error);
bool ReadScreenPng(const std::string& path, platform::ScreenPicture* picture, std::string* error);

}  // namespace host

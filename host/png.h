// PNG files: a window as an indexed picture (colour type 3, its palette as
// PLTE), the screen as RGB. Files are put in place as host/output_file.h
// says: through an exclusive temporary file in the same folder, renamed once
// complete, so no half-written file is ever left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace host {

// Each returns false, with a one-line reason in *error (when given), on failure.
bool WriteWindowPng(const std::string& path, const platform::WindowPicture& picture, std::string* error);
bool WriteScreenPng(const std::string& path, const platform::ScreenPicture& picture, std::string* error);
// As WriteScreenPng, but only to a name nobody holds: *taken (when given)
// says that the name was held, which the caller answers with another number.
bool ClaimScreenPng(const std::string& path, const platform::ScreenPicture& picture, std::string* error, bool* taken);
// The screen's PNG file in memory (for standard output).
bool EncodeScreenPng(const platform::ScreenPicture& picture, std::vector<uint8_t>* bytes, std::string* error);
// The same two for the current System's screen as ComposeScreen would give
// it, composed band by band as it is deflated (platform::ComposeScreenRows)
// instead of whole first: the same file, without the whole picture in
// memory. Nothing may change the System meanwhile.
bool WriteComposedScreenPng(const std::string& path, std::string* error);
bool EncodeComposedScreenPng(std::vector<uint8_t>* bytes, std::string* error);
// Reading them back: host/png_read.h.

}  // namespace host

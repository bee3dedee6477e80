// PNG files in the browser build: there are no files to write. The page
// saves its canvas with the browser's own encoder instead, so the options
// that write pictures report that they cannot.
#include "host/png.h"
#include "host/png_read.h"

namespace host {
namespace {

bool NoFiles(std::string* error) {
  if (error) *error = "the browser build writes no files (save the screen from the page)";
  return false;
}

}  // namespace

bool WriteWindowPng(const std::string&, const platform::WindowPicture&, std::string* error) { return NoFiles(error); }
bool WriteScreenPng(const std::string&, const platform::ScreenPicture&, std::string* error) { return NoFiles(error); }
bool ClaimScreenPng(const std::string&, const platform::ScreenPicture&, std::string* error, bool* taken) {
  if (taken) *taken = false;
  return NoFiles(error);
}
bool EncodeScreenPng(const platform::ScreenPicture&, std::vector<uint8_t>*, std::string* error) {
  return NoFiles(error);
}
bool WriteComposedScreenPng(const std::string&, std::string* error) { return NoFiles(error); }
bool EncodeComposedScreenPng(std::vector<uint8_t>*, std::string* error) { return NoFiles(error); }
bool ReadWindowPng(const std::string&, platform::WindowPicture*, std::string* error) { return NoFiles(error); }
bool ReadScreenPng(const std::string&, platform::ScreenPicture*, std::string* error) { return NoFiles(error); }

}  // namespace host

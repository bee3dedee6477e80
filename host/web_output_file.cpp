// Output files in the browser build: the page has no file system to put
// them in (it saves its canvas itself), so every file the options ask for is
// refused before the run starts, with the reason.
#include <cstdio>

#include "host/output_file.h"

namespace host {
namespace {

constexpr const char* kNoFiles = "the browser build writes no files (save the screen from the page)";

bool NoFiles(std::string* error) {
  if (error) *error = kNoFiles;
  return false;
}

}  // namespace

bool WriteFileThroughTemporary(const std::string&, Placement, const FileFiller&, std::string* error, bool* taken) {
  if (taken) *taken = false;
  return NoFiles(error);
}

bool WriteStandardOutput(const void* bytes, size_t size, std::string* error) {
  if (std::fwrite(bytes, 1, size, stdout) != size || std::fflush(stdout) != 0) {
    if (error) *error = "cannot write to standard output";
    return false;
  }
  return true;
}

bool CheckOutputFile(const std::string&, std::string* error) { return NoFiles(error); }

bool CheckOutputFolder(const std::string&, size_t, std::string* error) { return NoFiles(error); }

bool SamePlace(const std::string& a, const std::string& b) { return a == b; }

void RemoveTemporaryFilesNow() {}

}  // namespace host

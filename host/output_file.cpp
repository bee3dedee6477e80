#include "host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

using qvx::output::FolderOf;
using qvx::output::NameOf;

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

long NameMax(const std::string& folder) {
  long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? most : NAME_MAX;
}

}  // namespace

bool WriteFileThroughTemporary(const std::string& path, Placement placement, const FileFiller& fill, std::string* error,
                               bool* taken) {
  return qvx::output::WriteThroughTemporary(path, placement, fill, error, taken);
}

void RemoveTemporaryFilesNow() { qvx::output::RemoveUnfinishedFilesNow(); }

bool WriteStandardOutput(const void* bytes, size_t size, std::string* error) {
  std::fflush(stdout);  // whatever was printed before goes first
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      SetError(error, std::strerror(written < 0 ? errno : EIO));
      return false;
    }
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CheckOutputFile(const std::string& path, std::string* error) {
  if (path == "-") {
    if (fcntl(STDOUT_FILENO, F_GETFL) == -1) {
      SetError(error, std::strerror(errno));
      return false;
    }
    return true;
  }
  return qvx::output::CheckTarget(path, error);
}

bool CheckOutputFolder(const std::string& folder, size_t longestName, std::string* error) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    if (mkdir(folder.c_str(), 0777) != 0) {
      SetError(error, std::strerror(errno));
      return false;
    }
  } else if (!S_ISDIR(info.st_mode)) {
    SetError(error, "not a folder");
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    SetError(error, std::strerror(errno));
    return false;
  }
  size_t longest = std::max(longestName, kTemporaryNameBytes);
  if (static_cast<long>(longest) > NameMax(folder) || folder.size() + 1 + longest >= PATH_MAX) {
    SetError(error, std::strerror(ENAMETOOLONG));
    return false;
  }
  return true;
}

bool SamePlace(const std::string& a, const std::string& b) {
  auto resolve = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = NameOf(path);
    char resolved[PATH_MAX];
    if (name == "." || name == ".." || path == "/") {
      if (realpath(path.c_str(), resolved)) return std::string(resolved);
      return path;
    }
    if (!realpath(FolderOf(path).c_str(), resolved)) return path;
    std::string folder = resolved;
    return (folder == "/" ? "" : folder) + "/" + name;
  };
  return resolve(a) == resolve(b);
}

}  // namespace host

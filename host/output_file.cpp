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

// The temporary files being written now, for the interrupt handler. A slot
// is Active from before its file is created until after it is renamed or
// removed, so the handler may try to remove a file that is not there (which
// fails harmlessly) but never misses one that is.
enum SlotState : int { kFree = 0, kTaken = 1, kActive = 2 };
struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
constexpr int kTemporarySlots = 8;
TemporarySlot temporarySlots[kTemporarySlots];

TemporarySlot* TakeSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return nullptr;
  for (TemporarySlot& slot : temporarySlots) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kTaken)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kActive);
    return &slot;
  }
  return nullptr;
}

void ReleaseSlot(TemporarySlot* slot) {
  if (slot) slot->state.store(kFree);
}

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part as it goes in front of a name: "" for the current folder.
std::string FolderPrefixOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

long NameMax(const std::string& folder) {
  long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? most : NAME_MAX;
}

// Why something standing at `path` may not be replaced; "" when nothing
// stands there or a regular file does.
std::string ObstacleAt(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "";
  if (S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link, not a regular file";
  return "it is not a regular file";
}

// Moves the finished temporary file to `path`. With Claim the name must be
// free; *taken says it was not.
bool PlaceFile(const std::string& temporary, const std::string& path, Placement placement, std::string* error,
               bool* taken) {
  if (placement == Placement::Replace) {
    if (std::string obstacle = ObstacleAt(path); !obstacle.empty()) {
      SetError(error, obstacle);
      return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      SetError(error, std::strerror(errno));
      return false;
    }
    return true;
  }
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  int reason = errno;
  if (reason == EINVAL || reason == ENOSYS || reason == ENOTSUP) {
    // A file system without an exclusive rename: a hard link is exclusive
    // too, and the temporary name is then let go.
    if (link(temporary.c_str(), path.c_str()) == 0) {
      unlink(temporary.c_str());
      return true;
    }
    reason = errno;
  }
  if (reason == EEXIST && taken) *taken = true;
  SetError(error, std::strerror(reason));
  return false;
}

}  // namespace

bool WriteFileThroughTemporary(const std::string& path, Placement placement, const FileFiller& fill, std::string* error,
                               bool* taken) {
  if (taken) *taken = false;
  struct stat info {};
  if (placement == Placement::Claim && lstat(path.c_str(), &info) == 0) {
    if (taken) *taken = true;
    SetError(error, std::strerror(EEXIST));
    return false;
  }
  if (std::string obstacle = ObstacleAt(path); !obstacle.empty()) {
    SetError(error, obstacle);
    return false;
  }
  std::string temporary;
  TemporarySlot* slot = nullptr;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = qvx::output::TemporaryNameIn(FolderPrefixOf(path));
    slot = TakeSlot(temporary);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      int reason = errno;
      ReleaseSlot(slot);
      slot = nullptr;
      if (reason != EEXIST) {
        SetError(error, std::strerror(reason));
        return false;
      }
    }
  }
  if (fd < 0) {
    SetError(error, std::strerror(EEXIST));
    return false;
  }
  auto discard = [&](const std::string& reason) {
    unlink(temporary.c_str());
    ReleaseSlot(slot);
    SetError(error, reason);
    return false;
  };
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    int reason = errno;
    close(fd);
    return discard(std::strerror(reason));
  }
  std::string reason;
  if (!fill(file, &reason)) {
    std::fclose(file);
    return discard(reason);
  }
  // A full disk shows here at the latest.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    int saved = errno;
    std::fclose(file);
    return discard(std::strerror(saved ? saved : EIO));
  }
  if (std::fclose(file) != 0) return discard(std::strerror(errno));
  if (!PlaceFile(temporary, path, placement, &reason, taken)) return discard(reason);
  ReleaseSlot(slot);
  return true;
}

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
  std::string folder = FolderOf(path);
  std::string name = NameOf(path);
  if (name.empty()) {
    SetError(error, std::strerror(EISDIR));
    return false;
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    SetError(error, std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    SetError(error, std::strerror(ENOTDIR));
    return false;
  }
  if (static_cast<long>(name.size()) > NameMax(folder) ||
      FolderPrefixOf(path).size() + std::max(name.size(), kTemporaryNameBytes) >= PATH_MAX) {
    SetError(error, std::strerror(ENAMETOOLONG));
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    SetError(error, std::strerror(errno));
    return false;
  }
  if (std::string obstacle = ObstacleAt(path); !obstacle.empty()) {
    SetError(error, obstacle);
    return false;
  }
  return true;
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

void RemoveTemporaryFilesNow() {
  for (TemporarySlot& slot : temporarySlots)
    if (slot.state.load() == kActive) unlink(slot.path);
}

}  // namespace host

#include "output/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "output/temporary_name.h"

namespace qvx::output {
namespace {

// The files the signal handler must remove: temporary files being written,
// and the files of sets not yet kept. A slot is Active from before its file
// is created (or renamed into place) until after it is removed or let go,
// so the handler may look at a file that is not there yet, but never misses
// one that is. It removes a file only while that file is the slot's own
// (the same device and inode): a name that still holds someone else's file
// is left alone.
enum SlotState : int { kFree = 0, kTaken = 1, kActive = 2 };
struct FileSlot {
  std::atomic<int> state{kFree};
  std::atomic<unsigned long long> device{0};
  std::atomic<unsigned long long> inode{0};  // 0 until the file is known
  char path[PATH_MAX] = {};
};
constexpr int kTemporarySlots = 16;  // files being written at once
constexpr int kSetSlots = 512;       // files of unkept sets at once
FileSlot temporarySlots[kTemporarySlots];
FileSlot setSlots[kSetSlots];

int TakeSlot(FileSlot* slots, int count, const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < count; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kTaken)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].inode.store(0);
    slots[i].state.store(kActive);
    return i;
  }
  return -1;
}

void MarkSlot(FileSlot* slots, int index, const struct stat& info) {
  if (index < 0) return;
  slots[index].device.store(static_cast<unsigned long long>(info.st_dev));
  slots[index].inode.store(static_cast<unsigned long long>(info.st_ino));
}

void ReleaseSlot(FileSlot* slots, int index) {
  if (index >= 0) slots[index].state.store(kFree);
}

// Async-signal-safe: lstat and unlink only. A temporary file's name is its
// own from the moment it is created (nobody else can have made it), so it is
// removed even before its inode is noted.
void RemoveIfOwn(const FileSlot& slot, bool temporary) {
  if (slot.state.load() != kActive) return;
  const unsigned long long inode = slot.inode.load();
  if (inode == 0) {
    if (temporary) unlink(slot.path);
    return;
  }
  struct stat info {};
  if (lstat(slot.path, &info) != 0) return;
  if (static_cast<unsigned long long>(info.st_ino) != inode ||
      static_cast<unsigned long long>(info.st_dev) != slot.device.load())
    return;
  unlink(slot.path);
}

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

long NameMax(const std::string& folder) {
  long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? most : NAME_MAX;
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

// Creates the temporary file beside `path`, in slot *slot; -1 with the
// reason otherwise.
int CreateTemporary(const std::string& path, std::string* temporary, int* slot, std::string* error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temporary = TemporaryNameIn(FolderPrefixOf(path));
    *slot = TakeSlot(temporarySlots, kTemporarySlots, *temporary);
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      struct stat info {};
      if (fstat(fd, &info) == 0) MarkSlot(temporarySlots, *slot, info);
      return fd;
    }
    const int reason = errno;
    ReleaseSlot(temporarySlots, *slot);
    *slot = -1;
    if (reason != EEXIST) {
      SetError(error, std::strerror(reason));
      return -1;
    }
  }
  SetError(error, std::strerror(EEXIST));
  return -1;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPrefixOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ObstacleAt(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "";
  if (S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link, not a regular file";
  return "it is not a regular file";
}

bool WriteThroughTemporary(const std::string& path, Placement placement, const FileFiller& fill, std::string* error,
                           bool* taken, FileSet* set) {
  if (taken) *taken = false;
  struct stat existing {};
  const bool exists = lstat(path.c_str(), &existing) == 0;
  if (placement == Placement::Claim && exists) {
    if (taken) *taken = true;
    SetError(error, std::strerror(EEXIST));
    return false;
  }
  if (std::string obstacle = ObstacleAt(path); !obstacle.empty()) {
    SetError(error, obstacle);
    return false;
  }
  std::string temporary;
  int slot = -1;
  const int fd = CreateTemporary(path, &temporary, &slot, error);
  if (fd < 0) return false;
  auto discard = [&](const std::string& reason) {
    unlink(temporary.c_str());
    ReleaseSlot(temporarySlots, slot);
    SetError(error, reason);
    return false;
  };
  // A file replaced keeps its permission bits (the temporary file has the
  // umask's), all but set-user and set-group.
  if (exists && S_ISREG(existing.st_mode) && fchmod(fd, existing.st_mode & 01777) != 0) {
    const int reason = errno;
    close(fd);
    return discard(std::strerror(reason));
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    const int reason = errno;
    close(fd);
    return discard(std::strerror(reason));
  }
  std::string reason;
  errno = 0;
  if (!fill(file, &reason)) {
    std::fclose(file);
    return discard(reason.empty() ? std::strerror(errno ? errno : EIO) : reason);
  }
  // A full disk shows here at the latest.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    const int saved = errno;
    std::fclose(file);
    return discard(std::strerror(saved ? saved : EIO));
  }
  struct stat written {};
  if (fstat(fileno(file), &written) != 0) {
    const int saved = errno;
    std::fclose(file);
    return discard(std::strerror(saved));
  }
  if (std::fclose(file) != 0) return discard(std::strerror(errno));
  // The set knows the file before it takes its name, so that a signal in
  // between still finds it.
  int member = -1;
  if (set) {
    member = TakeSlot(setSlots, kSetSlots, path);
    MarkSlot(setSlots, member, written);
  }
  if (!PlaceFile(temporary, path, placement, &reason, taken)) {
    ReleaseSlot(setSlots, member);
    return discard(reason);
  }
  ReleaseSlot(temporarySlots, slot);
  if (set) {
    FileSet::Member placed;
    placed.path = path;
    placed.device = static_cast<unsigned long long>(written.st_dev);
    placed.inode = static_cast<unsigned long long>(written.st_ino);
    placed.slot = member;
    try {
      set->members_.push_back(std::move(placed));
    } catch (...) {
      // Without room to note it, the file cannot stay part of the set.
      if (member >= 0) RemoveIfOwn(setSlots[member], false);
      ReleaseSlot(setSlots, member);
      SetError(error, "out of memory");
      return false;
    }
  }
  return true;
}

FileSet::~FileSet() { Discard(); }

void FileSet::Keep() {
  for (const Member& member : members_) ReleaseSlot(setSlots, member.slot);
  members_.clear();
}

void FileSet::Discard() {
  for (const Member& member : members_) {
    struct stat info {};
    if (lstat(member.path.c_str(), &info) == 0 && static_cast<unsigned long long>(info.st_ino) == member.inode &&
        static_cast<unsigned long long>(info.st_dev) == member.device)
      unlink(member.path.c_str());
    ReleaseSlot(setSlots, member.slot);
  }
  members_.clear();
}

bool CheckTarget(const std::string& path, std::string* error) {
  const std::string folder = FolderOf(path);
  const std::string name = NameOf(path);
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

void RemoveUnfinishedFilesNow() {
  for (const FileSlot& slot : temporarySlots) RemoveIfOwn(slot, true);
  for (const FileSlot& slot : setSlots) RemoveIfOwn(slot, false);
}

}  // namespace qvx::output

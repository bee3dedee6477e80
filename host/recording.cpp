#include "host/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/capture_files.h"
#include "host/png.h"

namespace host {
namespace {

constexpr int kNumberAttempts = 1000;  // names held by others are skipped, this many at most

std::string Seconds(Recording::Clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", std::chrono::duration<double>(duration).count());
  return text;
}

}  // namespace

Recording::~Recording() { Finish(Clock::now()); }

bool Recording::Start(const std::string& folder, const std::string& programName, std::string* error) {
  Finish(Clock::now());
  std::string listPrefix = programName + "-rec-";
  uint64_t number = NextCaptureNumber(folder, listPrefix, ".ffconcat");
  for (int attempt = 0; attempt < kNumberAttempts; ++attempt, ++number) {
    std::string path = CapturePath(folder, listPrefix, number, 4, ".ffconcat");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      if (error) *error = path + ": " + std::strerror(errno);
      return false;
    }
    folder_ = folder;
    listPath_ = path;
    listFd_ = fd;
    prefix_ = CapturePath("", listPrefix, number, 4, "-").substr(1);  // without the leading '/'
    frames_ = 0;
    nextNumber_ = 1;
    lastFrame_.clear();
    framePaths_.clear();
    if (!Append("ffconcat version 1.0\n")) {
      if (error) *error = path + ": " + std::strerror(errno);
      close(listFd_);
      listFd_ = -1;
      unlink(listPath_.c_str());
      return false;
    }
    return true;
  }
  if (error) *error = folder + ": " + std::strerror(EEXIST);
  return false;
}

bool Recording::Append(const std::string& text) {
  const char* next = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(listFd_, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

bool Recording::AddFrame(const platform::ScreenPicture& screen, Clock::time_point now, std::string* error) {
  if (!Active()) return false;
  std::string reason;
  for (int attempt = 0; attempt < kNumberAttempts; ++attempt) {
    std::string name = CapturePath("", prefix_, nextNumber_++, 6, ".png").substr(1);
    bool taken = false;
    if (ClaimScreenPng(folder_ + "/" + name, screen, &reason, &taken)) {
      std::string entry;
      if (!lastFrame_.empty()) entry += "duration " + Seconds(now - lastShown_) + "\n";
      entry += "file '" + name + "'\n";
      framePaths_.push_back(folder_ + "/" + name);
      if (!Append(entry)) {
        if (error) *error = listPath_ + ": " + std::strerror(errno);
        Finish(now);
        return false;
      }
      lastFrame_ = name;
      lastShown_ = now;
      ++frames_;
      return true;
    }
    if (!taken) {
      if (error) {
        *error = folder_;
        error->append("/").append(name).append(": ").append(reason);
      }
      Finish(now);
      return false;
    }
  }
  if (error) *error = folder_ + ": " + std::strerror(EEXIST);
  Finish(now);
  return false;
}

void Recording::Discard() {
  if (Active()) {
    close(listFd_);
    listFd_ = -1;
  }
  for (const std::string& path : framePaths_) unlink(path.c_str());
  framePaths_.clear();
  if (!listPath_.empty()) unlink(listPath_.c_str());
  listPath_.clear();
  frames_ = 0;
}

void Recording::Finish(Clock::time_point now) {
  if (!Active()) return;
  if (frames_ == 0) {
    unlink(listPath_.c_str());
  } else {
    // The last file is named once more: ffmpeg keeps the duration of every
    // entry but the last one's.
    Append("duration " + Seconds(now - lastShown_) + "\nfile '" + lastFrame_ + "'\n");
  }
  close(listFd_);
  listFd_ = -1;
}

}  // namespace host

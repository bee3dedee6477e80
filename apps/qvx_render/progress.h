// qvx-render's progress line on standard error: the phase and how far it
// has come, shown only once the work has taken half a second, and only when
// enabled.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qvx::render_app {

class Progress {
 public:
  explicit Progress(bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Phase(const std::string& phase);
  void Polygons(size_t drawn, size_t total);
  // Any line of one's own after the phase ("3 of 20 files").
  void Count(const std::string& text);
  void Finish();  // clears the line
  // The descriptor the line goes to (standard error unless told otherwise,
  // as while standard error is silenced for the importer).
  void SetDescriptor(int fd) { fd_ = fd; }
  bool Enabled() const { return enabled_; }

 private:
  void Show(const std::string& text);
  void Write(const std::string& text);
  bool enabled_;
  int fd_ = 2;
  bool shown_ = false;
  uint64_t startMs_;
  uint64_t lastMs_ = 0;
  std::string phase_;
};

// A phase for work done in one call that reports nothing as it goes (the
// importer): while this lasts, a watcher thread puts the phase up once the
// line is due. Does nothing when the progress line is off.
class PhaseWhile {
 public:
  PhaseWhile(Progress* progress, std::string phase);
  ~PhaseWhile();
  PhaseWhile(const PhaseWhile&) = delete;
  PhaseWhile& operator=(const PhaseWhile&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watcher_;
};

}  // namespace qvx::render_app

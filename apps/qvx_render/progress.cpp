#include "apps/qvx_render/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace qvx::render_app {
namespace {

constexpr uint64_t kProgressDelayMs = 500;
constexpr uint64_t kProgressEveryMs = 100;
// The watcher's wait: just past the delay, so that the line is due.
constexpr std::chrono::milliseconds kWatcherWait{kProgressDelayMs + 50};

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

Progress::Progress(bool enabled) : enabled_(enabled), startMs_(NowMs()) {}

Progress::~Progress() { Finish(); }

void Progress::Phase(const std::string& phase) {
  phase_ = phase;
  lastMs_ = 0;
  Show(phase_);
}

void Progress::Polygons(size_t drawn, size_t total) {
  if (!enabled_) return;
  Show(phase_ + ": " + std::to_string(drawn) + " of " + std::to_string(total) + " polygons");
}

void Progress::Count(const std::string& text) {
  if (!enabled_) return;
  Show(phase_.empty() ? text : phase_ + ": " + text);
}

void Progress::Show(const std::string& text) {
  if (!enabled_) return;
  const uint64_t now = NowMs();
  if (now - startMs_ < kProgressDelayMs) return;
  if (lastMs_ != 0 && now - lastMs_ < kProgressEveryMs) return;
  lastMs_ = now;
  Write("\rqvx-render: " + text + "\033[K");
  shown_ = true;
}

void Progress::Write(const std::string& text) {
  std::fflush(stderr);
  for (size_t done = 0; done < text.size();) {
    const ssize_t written = write(fd_, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void Progress::Finish() {
  if (!shown_) return;
  Write("\r\033[K");
  shown_ = false;
}

PhaseWhile::PhaseWhile(Progress* progress, std::string phase) {
  if (!progress->Enabled()) return;
  try {
    watcher_ = std::thread([this, progress, phase = std::move(phase)] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, kWatcherWait, [this] { return finished_; })) progress->Phase(phase);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the phase is simply not shown.
  }
}

PhaseWhile::~PhaseWhile() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  done_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

}  // namespace qvx::render_app

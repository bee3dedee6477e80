/*
 * Keeps one status line that is rewritten in place. Phase, Polygons and Count make the text, Show
 * drops it or lets it through by the clock, and Write sends it to the descriptor. Finish erases
 * the line, also on destruction.
 */
#include "apps/qvx_render/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace qvx::render_app {
namespace {

// Counted from construction, not from the start of each phase.
constexpr uint64_t kProgressDelayMs = 500;
constexpr uint64_t kProgressEveryMs = 100;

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
  // Zero stands for nothing shown yet in this phase, so its first line skips the 100 ms spacing,
  // though not the initial delay.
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
  // After a line at 600 ms, a call at 650 is dropped and one at 700 is shown.
  if (lastMs_ != 0 && now - lastMs_ < kProgressEveryMs) return;
  lastMs_ = now;
  // The return goes back to the line's start, and the escape clears what a longer text left
  // behind.
  Write("\rqvx-render: " + text + "\033[K");
  shown_ = true;
}

void Progress::Write(const std::string& text) {
  std::fflush(stderr);
  for (size_t done = 0; done < text.size();) {
    const ssize_t written = write(fd_, text.data() + done, text.size() - done);
    // An error gives up the line quietly; the work goes on.
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void Progress::Finish() {
  // Output that never had a line gets no escape codes, and a second call does nothing.
  if (!shown_) return;
  Write("\r\033[K");
  shown_ = false;
}

std::string LoadingLine(const std::string& name, const model::LoadProgress& progress) {
  const model::LoadStage stage = progress.Stage();
  std::string line = "loading " + name + ": " + model::LoadStageName(stage);
  const uint64_t size = progress.fileBytes.load(std::memory_order_relaxed);
  if (stage != model::LoadStage::Reading || size == 0) return line;
  // A reader may read some bytes twice: what it has read is at most the file.
  const uint64_t read = std::min(progress.bytesRead.load(std::memory_order_relaxed), size);
  char bytes[64];
  // Megabytes are decimal: 12,500,000 bytes show as 12.5.
  std::snprintf(bytes, sizeof bytes, ", %.1f of %.1f MB", static_cast<double>(read) / 1e6,
                static_cast<double>(size) / 1e6);
  return line + bytes;
}

}  // namespace qvx::render_app

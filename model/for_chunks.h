// Work shared out over threads a chunk at a time, for the loader and the
// drawing's projection.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace qvx::model {

// Runs work(first, last) over 0..count-1 in chunks on `threads` threads (this
// one among them), each taking the next chunk as it finishes one, so that a
// thread the machine holds back does not hold the rest up; when a thread
// cannot be started, the others do its share. Small counts stay on this
// thread.
template <typename Work>
void ForChunks(size_t count, int threads, const Work& work, size_t chunk = 32768) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t first = next.fetch_add(chunk); first < count; first = next.fetch_add(chunk))
      work(first, count - first < chunk ? count : first + chunk);
  };
  std::vector<std::thread> started;
  for (int i = 1; i < threads && static_cast<size_t>(i) * chunk < count; ++i) {
    try {
      started.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& thread : started) thread.join();
}

}  // namespace qvx::model

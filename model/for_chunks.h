// Work shared out over threads a chunk at a time, for the loader and the
// drawing's projection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qvx::model {

// Threads kept for a run of ForChunks calls on the thread that made it (a
// load's dozen steps), so that each call wakes them instead of starting new
// ones: starting seven threads took 1.5 to 4.5 ms of every call on a busy
// machine. While a Team lives, ForChunks on its thread uses it; it stops its
// threads when it goes.
class Team {
 public:
  Team();
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  // The team of this thread, or null.
  static Team* OfThisThread();

  // Runs body() on up to `helpers` of the team's threads (started as they
  // are first wanted) and on this one; returns once every run has. The
  // helpers that cannot be started are done without.
  void Run(int helpers, const std::function<void()>& body);

 private:
  void Serve();

  Team* outer_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;
  int wanted_ = 0;    // helpers taking part in the current run
  int taken_ = 0;     // of them, those that have begun
  int finished_ = 0;  // and ended
  bool stopping_ = false;
  const std::function<void()>* body_ = nullptr;
  std::vector<std::thread> threads_;
};

// Runs work(first, last) over 0..count-1 in chunks on `threads` threads (this
// one among them), each taking the next chunk as it finishes one, so that a
// thread the machine holds back does not hold the rest up; when a thread
// cannot be started, the others do its share. Small counts stay on this
// thread. The threads are this thread's Team's where it has one.
template <typename Work>
void ForChunks(size_t count, int threads, const Work& work, size_t chunk = 32768) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t first = next.fetch_add(chunk); first < count; first = next.fetch_add(chunk))
      work(first, count - first < chunk ? count : first + chunk);
  };
  int helpers = 0;
  while (helpers + 1 < threads && static_cast<size_t>(helpers + 1) * chunk < count) ++helpers;
  if (helpers == 0) {
    run();
    return;
  }
  if (Team* team = Team::OfThisThread()) {
    team->Run(helpers, run);
    return;
  }
  std::vector<std::thread> started;
  for (int i = 0; i < helpers; ++i) {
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

/*
 * Run publishes a body under the mutex by raising the generation, wakes the team, runs the body
 * itself as well, then waits for its helpers. Each Serve loop claims a place in the run or sleeps
 * again. Teams made on one thread nest, so they must end in reverse order.
 */
#include "model/for_chunks.h"

namespace qvx::model {
namespace {

thread_local Team* current = nullptr;

}  // namespace

Team::Team() : outer_(current) { current = this; }

Team::~Team() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  current = outer_;
}

Team* Team::OfThisThread() { return current; }

void Team::Run(int helpers, const std::function<void()>& body) {
  while (static_cast<int>(threads_.size()) < helpers) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (helpers > static_cast<int>(threads_.size())) helpers = static_cast<int>(threads_.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    wanted_ = helpers;
    taken_ = 0;
    finished_ = 0;
    body_ = &body;
  }
  wake_.notify_all();
  body();
  std::unique_lock<std::mutex> lock(mutex_);
  // Helpers that have not begun yet are waited for too, as they still call through body_, which
  // points at the caller's function.
  done_.wait(lock, [this] { return finished_ == wanted_; });
  body_ = nullptr;
}

void Team::Serve() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    // With seven threads and wanted_ at 3, the first three to wake take places.
    if (taken_ >= wanted_) continue;  // enough helpers for this run already
    ++taken_;
    const std::function<void()>* body = body_;
    lock.unlock();
    (*body)();
    lock.lock();
    if (++finished_ == wanted_) done_.notify_one();
  }
}

}  // namespace qvx::model

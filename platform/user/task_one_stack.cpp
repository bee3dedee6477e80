// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// Tasks where a program cannot have a stack of its own (the WebAssembly
// build, which has no context switch): one task at a time, run on the
// caller's stack. RunTasks takes exactly one entry there; the turn never
// changes hands, so HandOverTurn and WaitForTurn find no other task.
// Everything a task sees (its queue, its windows, its module) is as in
// user/task.cpp with a single task.
#include <exception>
#include <utility>

#include "platform/system.h"
#include "platform/user/task.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

std::deque<MSG>& QueueOfTask(System& system, uint16_t /*task*/) { return system.user.queue; }

uint32_t& PaintCountOfTask(System& system, uint16_t /*task*/) { return system.user.windowsToPaint; }

bool HandOverTurn(System& /*system*/) { return false; }

bool WaitForTurn(System& /*system*/) { return false; }

std::vector<int16_t> RunTasks(std::vector<std::function<int16_t()>> entries, std::vector<uint16_t> modules) {
  System* system = CurrentSystem();
  if (!system || entries.size() != 1 || !system->tasks.list.empty()) return {};
  TaskState& tasks = system->tasks;
  auto task = std::make_unique<Task>();
  task->entry = std::move(entries[0]);
  task->module = modules.empty() ? 0 : modules[0];
  tasks.list.push_back(std::move(task));
  tasks.current = 0;
  internal::EndQuietPolls();
  system->user.liveTasks = 1;
  Task& only = *tasks.list[0];
  try {
    only.exitCode = only.entry();
  } catch (...) {
    only.failure = std::current_exception();
  }
  only.done = true;
  std::vector<int16_t> results{only.exitCode};
  std::exception_ptr failure = only.failure;
  tasks.list.clear();
  system->user.liveTasks = 0;
  tasks.current = 0;
  internal::EndQuietPolls();
  // Windows the task left behind are the caller's now.
  system->user.windows.ForEach([](HWND, Window& window) { window.task = 0; });
  if (failure) std::rethrow_exception(failure);
  return results;
}

int CurrentTask() {
  System* system = CurrentSystem();
  if (!system || system->tasks.list.empty()) return -1;
  return system->tasks.current;
}

}  // namespace qvx::platform

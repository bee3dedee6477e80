// Cooperative tasks on one thread: each task runs on a stack of its own,
// and a change of turn is one context switch from the task giving up the
// turn straight to the one taking it. On x86-64 the switch saves only what a
// function call must keep (the callee-saved registers and the floating-point
// control words) and swaps the stack pointer; elsewhere (or built with
// QVX_TASKS_UCONTEXT defined, to compare) it is swapcontext, which also
// saves the signal mask, with two system calls a turn. Nothing else of the
// platform runs on another thread, so its state needs no locking: only the
// task whose turn it is touches it.
//
// At each change of turn the running task's message queue (kept in
// UserState, where PeekMessage reads it) is swapped with the next task's
// (kept in its Task::saved).
//
// Under AddressSanitizer every switch is announced to it, so that it knows
// which stack is in use.
#include "platform/user/task.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

#include "platform/system.h"
#include "platform/user/window_state.h"

#if defined(__SANITIZE_ADDRESS__)
#define QVX_TASKS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_TASKS_ASAN 1
#endif
#endif
#ifdef QVX_TASKS_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__x86_64__) && !defined(QVX_TASKS_UCONTEXT)
#define QVX_TASKS_OWN_SWITCH 1
// qvx_switch_stacks(save, load): pushes the callee-saved registers and the
// MXCSR and x87 control words, stores the stack pointer in *save, takes
// `load` as the stack pointer and pops the same from there, returning into
// the code that switched away from that stack (or, on a new stack, into
// qvx_task_start).
extern "C" void qvx_switch_stacks(void** save, void* load);
asm(R"(
    .text
    .p2align 4
    .globl qvx_switch_stacks
    .type qvx_switch_stacks, @function
qvx_switch_stacks:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $16, %rsp
    stmxcsr 8(%rsp)
    fnstcw 12(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr 8(%rsp)
    fldcw 12(%rsp)
    addq $16, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size qvx_switch_stacks, .-qvx_switch_stacks
)");
extern "C" [[noreturn]] void qvx_task_start();
#endif

namespace qvx::platform {

void StartTaskMain();  // qvx_task_start's way into TaskMain

namespace {

// Generous: the sanitizers make frames several times larger. Only the pages
// touched are ever backed by memory.
constexpr size_t kStackBytes = size_t{16} << 20;

struct Fiber {
#ifdef QVX_TASKS_OWN_SWITCH
  void* stackPointer = nullptr;  // where qvx_switch_stacks left it
#else
  ucontext_t context{};
#endif
  void* mapping = nullptr;  // the stack, with a guard page at its low end
  size_t mappingBytes = 0;
  const void* stackBottom = nullptr;  // for AddressSanitizer; the caller's learnt at its first switch
  size_t stackSize = 0;
  void* fakeStack = nullptr;

  Fiber() = default;
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;
  ~Fiber() {
    if (!mapping) return;
#ifdef QVX_TASKS_ASAN
    // A task's stack ends mid-frame: its frames' red zones would stay
    // poisoned for whatever is mapped here next.
    ASAN_UNPOISON_MEMORY_REGION(mapping, mappingBytes);
#endif
    munmap(mapping, mappingBytes);
  }
};

Fiber& FiberOf(const std::shared_ptr<void>& fiber) { return *static_cast<Fiber*>(fiber.get()); }

// The fiber being left by the switch under way: the one resumed tells
// AddressSanitizer's bookkeeping where that stack was.
Fiber* leaving = nullptr;

void SwitchFiber(Fiber& from, Fiber& to, bool fromEnds) {
  leaving = &from;
#ifdef QVX_TASKS_ASAN
  __sanitizer_start_switch_fiber(fromEnds ? nullptr : &from.fakeStack, to.stackBottom, to.stackSize);
#else
  (void)fromEnds;
#endif
#ifdef QVX_TASKS_OWN_SWITCH
  qvx_switch_stacks(&from.stackPointer, to.stackPointer);
#else
  swapcontext(&from.context, &to.context);
#endif
#ifdef QVX_TASKS_ASAN
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(from.fakeStack, &bottom, &size);
  if (leaving && !leaving->mapping) {
    leaving->stackBottom = bottom;
    leaving->stackSize = size;
  }
#endif
}

void SwapQueues(UserState& user, TaskQueue& saved) {
  internal::EndQuietPolls();  // another task's queue
  std::swap(user.queue, saved.queue);
  std::swap(user.quitPending, saved.quitPending);
  std::swap(user.quitCode, saved.quitCode);
  std::swap(user.windowsToPaint, saved.windowsToPaint);
}

bool HasWork(const Task& task) {
  const TaskQueue& q = task.saved;
  return !q.queue.empty() || q.quitPending || q.windowsToPaint != 0;
}

// The next task after the current one, round robin, that can run: not ended,
// and not waiting unless something came for it. -1 when none but the
// current one can. With `anyLive`, a waiting task counts as able to run.
int NextTask(const System& system, bool anyLive) {
  const TaskState& tasks = system.tasks;
  const size_t count = tasks.list.size();
  for (size_t step = 1; step < count; ++step) {
    const size_t index = (tasks.current + step) % count;
    const Task& task = *tasks.list[index];
    if (task.done) continue;
    if (anyLive || !task.waiting || HasWork(task)) return static_cast<int>(index);
  }
  return -1;
}

// Gives the turn to task `next` and returns when it comes back (never, for
// a task that has ended).
void TurnTo(System& system, int next) {
  TaskState& tasks = system.tasks;
  Task& from = *tasks.list[tasks.current];
  Task& to = *tasks.list[static_cast<size_t>(next)];
  SwapQueues(system.user, from.saved);
  SwapQueues(system.user, to.saved);
  tasks.current = static_cast<uint16_t>(next);
  SwitchFiber(FiberOf(from.fiber), FiberOf(to.fiber), from.done);
  // Back on this task's turn: the others ran, and what they did may have
  // left this task's PixelRows stale.
  NoteSurfacesChanged();
}

void EndOfTasks(System& system) {
  TaskState& tasks = system.tasks;
  Task& from = *tasks.list[tasks.current];
  SwapQueues(system.user, from.saved);
  SwitchFiber(FiberOf(from.fiber), FiberOf(tasks.mainFiber), true);
}

// The first function of every task's stack.
void TaskMain() {
#ifdef QVX_TASKS_ASAN
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
  if (leaving && !leaving->mapping) {
    leaving->stackBottom = bottom;
    leaving->stackSize = size;
  }
#endif
  System& system = *CurrentSystem();
  Task& task = *system.tasks.list[system.tasks.current];
  try {
    task.exitCode = task.entry();
  } catch (...) {
    task.failure = std::current_exception();
  }
  task.done = true;
  task.waiting = false;
  --system.user.liveTasks;
  const int next = NextTask(system, true);
  if (next >= 0)
    TurnTo(system, next);
  else
    EndOfTasks(system);
}

std::shared_ptr<Fiber> MakeTaskFiber() {
  auto fiber = std::make_shared<Fiber>();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  fiber->mappingBytes = kStackBytes + page;
  void* mapping = mmap(nullptr, fiber->mappingBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  fiber->mapping = mapping;
#ifdef QVX_TASKS_ASAN
  ASAN_UNPOISON_MEMORY_REGION(mapping, fiber->mappingBytes);
#endif
  // A task that overruns its stack faults on the guard page instead of
  // writing into whatever lies below.
  mprotect(mapping, page, PROT_NONE);
  fiber->stackBottom = static_cast<char*>(mapping) + page;
  fiber->stackSize = kStackBytes;
#ifdef QVX_TASKS_OWN_SWITCH
  // What qvx_switch_stacks pops on the first switch to this stack: the
  // control words as they are now, six registers (zero), and the "return"
  // into qvx_task_start, which thus starts as if called (the stack pointer
  // 8 past a multiple of 16); above it a zero return address ends the chain.
  auto* top = reinterpret_cast<uint64_t*>(static_cast<char*>(mapping) + fiber->mappingBytes);
  uint64_t* frame = top - 2 - 6 - 2;
  uint32_t mxcsr = 0;
  uint16_t fpuControl = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(fpuControl));
  frame[0] = 0;
  frame[1] = static_cast<uint64_t>(mxcsr) | (static_cast<uint64_t>(fpuControl) << 32);
  for (int i = 2; i < 8; ++i) frame[i] = 0;
  frame[8] = reinterpret_cast<uint64_t>(&qvx_task_start);
  frame[9] = 0;
  fiber->stackPointer = frame;
#else
  if (getcontext(&fiber->context) != 0) throw std::bad_alloc();
  fiber->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
  fiber->context.uc_stack.ss_size = kStackBytes;
  fiber->context.uc_link = nullptr;  // TaskMain never returns
  makecontext(&fiber->context, TaskMain, 0);
#endif
  return fiber;
}

}  // namespace

void StartTaskMain() { TaskMain(); }

std::deque<MSG>& QueueOfTask(System& system, uint16_t task) {
  if (IsRunningTask(system, task) || task >= system.tasks.list.size()) return system.user.queue;
  return system.tasks.list[task]->saved.queue;
}

uint32_t& PaintCountOfTask(System& system, uint16_t task) {
  if (IsRunningTask(system, task) || task >= system.tasks.list.size()) return system.user.windowsToPaint;
  return system.tasks.list[task]->saved.windowsToPaint;
}

[[gnu::noinline]] bool HandOverTurn(System& system) {
  const int next = NextTask(system, false);
  if (next < 0) return false;
  TurnTo(system, next);
  return true;
}

bool WaitForTurn(System& system) {
  Task& task = *system.tasks.list[system.tasks.current];
  task.waiting = true;
  const int next = NextTask(system, false);
  if (next >= 0) TurnTo(system, next);
  task.waiting = false;
  return next >= 0;
}

std::vector<int16_t> RunTasks(std::vector<std::function<int16_t()>> entries, std::vector<uint16_t> modules) {
  System* system = CurrentSystem();
  if (!system || entries.empty() || !system->tasks.list.empty()) return {};
  TaskState& tasks = system->tasks;
  auto mainFiber = std::make_shared<Fiber>();
  // Every stack is made before anything runs: when one cannot be, nothing
  // has started and the System is as it was.
  std::vector<std::unique_ptr<Task>> made;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto task = std::make_unique<Task>();
    task->entry = std::move(entries[i]);
    task->module = i < modules.size() ? modules[i] : 0;
    task->fiber = MakeTaskFiber();
    made.push_back(std::move(task));
  }
  tasks.list = std::move(made);
  tasks.mainFiber = mainFiber;
  internal::EndQuietPolls();  // polls take turns now
  system->user.liveTasks = static_cast<uint32_t>(tasks.list.size());
  tasks.current = 0;
  // What the caller's queue holds is the first task's.
  SwitchFiber(*mainFiber, FiberOf(tasks.list[0]->fiber), false);

  // Every task has ended.
  std::vector<int16_t> results;
  std::exception_ptr failure;
  for (const auto& task : tasks.list) {
    results.push_back(task->exitCode);
    if (!failure) failure = task->failure;
  }
  tasks.list.clear();
  tasks.mainFiber.reset();
  system->user.liveTasks = 0;
  tasks.current = 0;
  // Windows a task left behind are the caller's now, and so is their
  // painting; whatever was queued for them went with their task.
  uint32_t toPaint = 0;
  system->user.windows.ForEach([&](HWND, const Window& window) { toPaint += window.paintCounted ? 1 : 0; });
  system->user.windows.ForEach([](HWND, Window& window) { window.task = 0; });
  system->user.windowsToPaint = toPaint;
  internal::EndQuietPolls();  // the caller's queue again, and its windows to paint
  if (failure) std::rethrow_exception(failure);
  return results;
}

int CurrentTask() {
  System* system = CurrentSystem();
  if (!system || system->tasks.list.empty()) return -1;
  return system->tasks.current;
}

}  // namespace qvx::platform

#ifdef QVX_TASKS_OWN_SWITCH
extern "C" [[noreturn]] void qvx_task_start() {
  platform::StartTaskMain();
  __builtin_trap();  // StartTaskMain never returns: the task's last switch leaves this stack for good
}
#endif

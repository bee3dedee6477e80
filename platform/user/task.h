// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// Cooperative tasks: several programs, or several instances of one, on one
// desktop in one process, as the old platform ran them.
//
// Each task is a program's entry (its WinMain with its arguments bound) with
// a stack of its own. Only one runs at a time: a task keeps the turn until it
// calls PeekMessage or GetMessage, which hand the turn to the next task that
// can run (round robin). A task waiting in GetMessage with nothing to deliver
// is passed over until a message comes for it; when every task waits, the
// host's OnWait is asked for input. Each task has its own message queue:
// messages posted to a window go to the task that created it, PostQuitMessage
// ends the loop of the task that calls it.
//
// Windows of the second and later tasks are moved so that the programs do
// not cover each other: beside the other tasks' windows where the task's
// first window fits there, else a cascade step further right and down per
// task (kept on the screen).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qvx::platform {

// A later task's windows are moved this far right and down per task: the
// six-view demo run twice then shows the second copy whole on the 1024 x 768
// screen and the first copy's row of captions above it.
constexpr int16_t kTaskCascadeXPx = 214;
constexpr int16_t kTaskCascadeYPx = 150;
// The gap left between a later task's windows and the others' beside them.
constexpr int16_t kTaskGapPx = 4;

// Runs every entry as a task of the current System, from the first, until
// each has returned; returns their results in order. An exception thrown by
// an entry ends that task and is rethrown once every task has ended. Empty
// (nothing run) without a System, with no entries, or when called from a task.
// Throws std::bad_alloc, with nothing run, when a task's stack cannot be made.
//
// `modules` says which program each entry is (by default all are instances
// of one): window class names belong to a program, so two programs may each
// register a class of the same name, while a later instance of a program
// uses the class its first instance registered. A class is never removed
// while the System lives, so it outlives every window and instance using it.
std::vector<int16_t> RunTasks(std::vector<std::function<int16_t()>> entries, std::vector<uint16_t> modules = {});

// The index of the task whose turn it is; -1 when no tasks run.
int CurrentTask();

}  // namespace qvx::platform

// Internal to platform/user and platform/desktop: helpers over the USER
// records of system.h that several USER files (and the desktop) share.
#pragma once

#include <cstdint>

#include "platform/system.h"

namespace qvx::platform {

// The frame around a window's client area: a border on every side and, for a
// captioned window, the caption bar below the top border.
constexpr int16_t kFrameWidthPx = 2 * kFrameBorderPx;                             // 6
constexpr int16_t kCaptionFrameHeightPx = 2 * kFrameBorderPx + kCaptionHeightPx;  // 24

// The largest client area a window may have; CreateWindow and MoveWindow
// refuse anything bigger rather than allocate without bound.
constexpr int16_t kMaxClientPx = 4096;

// Items a menu holds at most (InsertMenu refuses more): a drop-down taller
// than the screen helps nobody.
constexpr size_t kMaxMenuItems = 64;

// Posted messages the queue holds at most. PostMessage fails (FALSE, nothing
// queued) when it is full, as the old fixed-size queue did, only much later.
constexpr size_t kQueueCapacity = 4096;

inline bool HasCaption(const Window& window) { return (window.style & WS_CAPTION) == WS_CAPTION; }

// The live window of a handle, or null for a bad, freed or wrong-kind handle.
inline Window* LookUpWindow(System& system, HWND handle) { return system.user.windows.Get(handle); }

// The index of the registered class of that name (any case), or -1. A class
// of the running task's own program is preferred to another program's.
int FindWindowClass(System& system, const char* name);

// Creates the standard system menu for a window; 0 when the table is full.
HMENU CreateStandardSystemMenu(System& system, HWND owner);

// The system menu's item of command `id` (separators never match), or null.
MenuItem* FindMenuCommand(Menu* menu, uint16_t id);

// TRUE when the window's system menu holds `command` and it is neither
// greyed nor disabled.
bool OffersCommand(System& system, const Window& window, uint16_t command);

// Sets the client surface to width x height, keeping the pixels that
// overlap and zero-filling the rest. False, with the surface unchanged, when
// memory runs out.
bool ResizeClient(Window* window, int16_t width, int16_t height);

// Keeps UserState::windowsToPaint equal to the number of windows that are
// visible, not iconic and have a pending update. Call after any change of
// hasUpdate, visible or iconic.
void RecountPaint(System& system, Window* window);

// Raises the window to the top of the z-order, makes it the active window and
// sends it WM_QUERYNEWPALETTE. The window may be destroyed by its procedure.
void ActivateWindow(System& system, HWND handle);

// Makes the topmost visible window other than `leaving` active, or none.
void ActivateNextWindow(System& system, HWND leaving);

// Calls the window's class procedure; 0 when the window is gone.
LRESULT CallWindowProcedure(System& system, HWND handle, uint16_t message, WPARAM wParam, LPARAM lParam);

// Drops every queued message addressed to the window (DestroyWindow).
void DropQueuedMessages(System& system, HWND handle);

// desktop/: the modal loop of an open system menu, run by DefWindowProc for
// SC_MOUSEMENU and SC_KEYMENU: returns once the window's drop-down has closed
// (an item chosen, Escape, a click elsewhere), the window is gone, or the
// host has no more input to give.
void TrackSystemMenu(System& system, HWND handle);

// desktop/: the modal loops of the system menu's Move (the window follows
// the arrow keys and the mouse until Return or a click; Escape puts it back)
// and Switch To (a list of the desktop's windows; the one chosen is
// activated). Each returns once it has ended or the host has no more input.
void TrackMove(System& system, HWND handle);
void TrackTaskList(System& system, HWND handle);

// user/task.cpp: the queue and the count of windows to paint of a task (the
// running task's are those in UserState). Without tasks every window's are
// those in UserState.
inline bool IsRunningTask(const System& system, uint16_t task) {
  return system.tasks.list.empty() || task == system.tasks.current;
}
std::deque<MSG>& QueueOfTask(System& system, uint16_t task);
// The program of the running task (Task::module), 0 without tasks.
inline uint16_t CurrentModule(const System& system) {
  return system.tasks.list.empty() ? 0 : system.tasks.list[system.tasks.current]->module;
}
uint32_t& PaintCountOfTask(System& system, uint16_t task);

// user/task.cpp: hands the turn to the next task that can run, if another
// can; returns true when one ran (and the turn has come back). Callers test
// TaskState::live > 1 first: with one task this is never reached.
bool HandOverTurn(System& system);
// As HandOverTurn, for a task with nothing to do (GetMessage finding
// nothing, a modal loop): it is passed over until a message comes for it.
bool WaitForTurn(System& system);

// Shows a minimised window's icon in the first free slot along the bottom of
// the screen.
void PlaceIcon(System& system, HWND handle);

}  // namespace qvx::platform

// User input turned into what the user meant: clicks on captions, buttons,
// icons and the system-menu drop-down, caption drags, the desktop's keys, and
// the rest passed on to windows as messages.
//
// Menu commands, minimising and restoring are posted as WM_SYSCOMMAND, as
// the old desktop did, so that the window procedure (and DefWindowProc) have
// the last word. The drop-down is opened by a press on the system-menu box
// (or Alt+Space) and an item is chosen by releasing the button over it (or
// Return, or its underlined letter); greyed items and separators do nothing.
// Opening also posts the window SC_MOUSEMENU (SC_KEYMENU from the keyboard):
// DefWindowProc runs TrackSystemMenu for it, the menu's modal loop, in which
// the host goes on delivering input (HostHooks::OnModalWait) while the
// program's code waits in its dispatch, as it did on the old desktop.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "platform/desktop/screen_layout.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

// Two presses make a double click within this time and distance.
constexpr uint64_t kDoubleClickMs = 500;
constexpr int kDoubleClickDistancePx = 4;

// A dragged window keeps this much of its frame on the screen.
constexpr int16_t kKeepOnScreenPx = 32;

constexpr WPARAM kLeftButtonHeld = 0x0001;  // MK_LBUTTON

// Move: an arrow key moves the window this far.
constexpr int kMoveStepPx = 8;

void NoteTime(DesktopState& desktop, uint64_t timeMs) {
  if (timeMs > desktop.nowMs) desktop.nowMs = timeMs;
}

LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

// Opens the window's drop-down and posts it `how` (SC_MOUSEMENU or
// SC_KEYMENU): the program's dispatch of that command runs the menu's modal
// loop (TrackSystemMenu), so that the program's own code waits until the
// menu is closed. Until it is dispatched the drop-down works all the same.
void OpenDropDown(System& system, HWND handle, uint16_t how) {
  const Window* window = LookUpWindow(system, handle);
  if (!window || !system.user.menus.Get(window->systemMenu)) return;
  system.desktop.menuWindow = handle;
  system.desktop.menuHighlight = -1;
  system.desktop.version++;
  PostMessage(handle, WM_SYSCOMMAND, how, 0);
}

void CloseDropDown(System& system) {
  if (system.desktop.menuWindow == 0) return;
  system.desktop.menuWindow = 0;
  system.desktop.menuHighlight = -1;
  system.desktop.version++;
}

void SetHighlight(System& system, int16_t item) {
  if (system.desktop.menuHighlight == item) return;
  system.desktop.menuHighlight = item;
  system.desktop.version++;
}

bool IsChoosable(const MenuItem& item) { return (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) == 0; }

// Closes the drop-down and posts the item's command, when it can be chosen.
void ChooseItem(System& system, const DropDown& dropDown, int16_t position) {
  if (position < 0 || static_cast<size_t>(position) >= dropDown.menu->items.size()) return;
  const MenuItem item = dropDown.menu->items[static_cast<size_t>(position)];
  if (!IsChoosable(item)) return;
  CloseDropDown(system);
  PostMessage(dropDown.window, WM_SYSCOMMAND, item.id, 0);
}

// Up or down to the next item that is not a separator, wrapping round.
void StepHighlight(System& system, const DropDown& dropDown, int step) {
  const int count = static_cast<int>(dropDown.menu->items.size());
  if (count == 0) return;
  int position = system.desktop.menuHighlight;
  for (int tried = 0; tried < count; ++tried) {
    position = position < 0 ? (step > 0 ? 0 : count - 1) : (position + step + count) % count;
    if (!(dropDown.menu->items[static_cast<size_t>(position)].flags & MF_SEPARATOR)) {
      SetHighlight(system, static_cast<int16_t>(position));
      return;
    }
  }
}

// The item whose underlined letter is `key` (a virtual key 'A'..'Z' or
// '0'..'9'), or -1.
int16_t ItemWithMnemonic(const DropDown& dropDown, uint16_t key) {
  for (size_t i = 0; i < dropDown.menu->items.size(); ++i) {
    const std::string& text = dropDown.menu->items[i].text;
    for (size_t c = 0; c + 1 < text.size() && text[c] != '\t'; ++c) {
      if (text[c] != '&') continue;
      if (text[c + 1] == '&') {
        ++c;
        continue;
      }
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[c + 1])));
      if (letter == static_cast<char>(key)) return static_cast<int16_t>(i);
      break;
    }
  }
  return -1;
}

// Keys while the drop-down is open belong to it.
void MenuKey(System& system, uint16_t key) {
  DropDown dropDown;
  if (!ComputeDropDown(system, &dropDown)) return;
  switch (key) {
    case VK_ESCAPE: CloseDropDown(system); return;
    case VK_UP: StepHighlight(system, dropDown, -1); return;
    case VK_DOWN: StepHighlight(system, dropDown, +1); return;
    case VK_RETURN: ChooseItem(system, dropDown, system.desktop.menuHighlight); return;
    default: {
      const int16_t item = ItemWithMnemonic(dropDown, key);
      if (item >= 0) ChooseItem(system, dropDown, item);
      return;
    }
  }
}

// A button message for the client area under the point.
void PostClientMouse(System& system, const Hit& hit, uint16_t message, int16_t x, int16_t y, WPARAM keys) {
  WindowLayout layout;
  const Window* window = LookUpWindow(system, hit.window);
  if (!window || !ComputeWindowLayout(system, *window, &layout)) return;
  const LPARAM where = PackPoint(x - layout.client.left, y - layout.client.top);
  // Moves are coalesced: a waiting move for the same window takes the new point.
  std::deque<MSG>& queue = QueueOfTask(system, window->task);
  if (message == WM_MOUSEMOVE && !queue.empty()) {
    MSG& last = queue.back();
    if (last.message == WM_MOUSEMOVE && last.hwnd == hit.window) {
      last.lParam = where;
      last.pt = system.desktop.cursor;
      return;
    }
  }
  PostMessage(hit.window, message, keys, where);
}

// --- Move: the window follows the arrow keys and the mouse ---------------

// Moves the window being moved to (left, top), keeping its caption where it
// can be grabbed, as a caption drag does.
void MoveTo(System& system, int left, int top) {
  const Window* window = LookUpWindow(system, system.desktop.moveWindow);
  if (!window) return;
  const int16_t width = static_cast<int16_t>(window->frame.right - window->frame.left);
  const int16_t height = static_cast<int16_t>(window->frame.bottom - window->frame.top);
  const int16_t x =
      static_cast<int16_t>(std::clamp(left, kKeepOnScreenPx - width, system.desktop.width - kKeepOnScreenPx));
  const int16_t y = static_cast<int16_t>(std::clamp(top, 0, system.desktop.height - kKeepOnScreenPx));
  if (x != window->frame.left || y != window->frame.top)
    MoveWindow(system.desktop.moveWindow, x, y, width, height, FALSE);
}

void EndMove(System& system, bool putBack) {
  if (putBack) MoveTo(system, system.desktop.moveStart.left, system.desktop.moveStart.top);
  system.desktop.moveWindow = 0;
}

void MoveKey(System& system, uint16_t key) {
  const Window* window = LookUpWindow(system, system.desktop.moveWindow);
  if (!window) {
    EndMove(system, false);
    return;
  }
  switch (key) {
    case VK_LEFT: MoveTo(system, window->frame.left - kMoveStepPx, window->frame.top); return;
    case VK_RIGHT: MoveTo(system, window->frame.left + kMoveStepPx, window->frame.top); return;
    case VK_UP: MoveTo(system, window->frame.left, window->frame.top - kMoveStepPx); return;
    case VK_DOWN: MoveTo(system, window->frame.left, window->frame.top + kMoveStepPx); return;
    case VK_RETURN: EndMove(system, false); return;
    case VK_ESCAPE: EndMove(system, true); return;
    default: return;
  }
}

// --- Switch To: the list of the desktop's windows ---------------------------

void CloseTaskList(System& system) {
  if (!system.desktop.taskListOpen) return;
  system.desktop.taskListOpen = false;
  system.desktop.taskListWindows.clear();
  system.desktop.version++;
}

// Activates the listed window at `row` (restoring it when minimised) and
// closes the list.
void SwitchTo(System& system, int row) {
  DesktopState& desktop = system.desktop;
  if (row < 0 || static_cast<size_t>(row) >= desktop.taskListWindows.size()) return;
  const HWND chosen = desktop.taskListWindows[static_cast<size_t>(row)];
  CloseTaskList(system);
  const Window* window = LookUpWindow(system, chosen);
  if (!window || window->destroying) return;
  if (window->iconic) ShowWindow(chosen, SW_RESTORE);
  if (LookUpWindow(system, chosen)) ActivateWindow(system, chosen);
}

void SetTaskListHighlight(System& system, int row) {
  if (row < 0 || row == system.desktop.taskListHighlight) return;
  system.desktop.taskListHighlight = static_cast<int16_t>(row);
  system.desktop.version++;
}

int TaskListRowAt(const TaskList& list, int16_t x, int16_t y) {
  for (size_t i = 0; i < list.rows.size(); ++i)
    if (Contains(list.rows[i], x, y)) return static_cast<int>(i);
  return -1;
}

void TaskListKey(System& system, uint16_t key) {
  const int count = static_cast<int>(system.desktop.taskListWindows.size());
  if (count == 0) {
    CloseTaskList(system);
    return;
  }
  const int row = system.desktop.taskListHighlight;
  switch (key) {
    case VK_UP: SetTaskListHighlight(system, (row + count - 1) % count); return;
    case VK_DOWN: SetTaskListHighlight(system, (row + 1) % count); return;
    case VK_RETURN: SwitchTo(system, row); return;
    case VK_ESCAPE: CloseTaskList(system); return;
    default: return;
  }
}

// Runs a modal loop while `running` holds and the window lives; `cancel`
// ends what is under way when the host has no more input to give.
template <typename Running, typename Cancel>
void RunModalLoop(System& system, HWND handle, Running running, Cancel cancel) {
  while (running() && LookUpWindow(system, handle)) {
    // The other tasks go on meanwhile; the host is asked to wait for input
    // only when none of them can run.
    if (system.user.liveTasks > 1 && HandOverTurn(system)) continue;
    if (system.host && system.host->OnModalWait()) continue;
    if (running()) cancel();
    return;
  }
}

}  // namespace

void DesktopMouseDown(int16_t x, int16_t y, uint64_t timeMs) {
  System* system = CurrentSystem();
  if (!system) return;
  DesktopState& desktop = system->desktop;
  desktop.cursor = {x, y};
  NoteTime(desktop, timeMs);
  const bool doubleClick = desktop.haveLastDown && timeMs >= desktop.lastDownMs &&
                           timeMs - desktop.lastDownMs <= kDoubleClickMs &&
                           std::abs(x - desktop.lastDown.x) <= kDoubleClickDistancePx &&
                           std::abs(y - desktop.lastDown.y) <= kDoubleClickDistancePx;
  // A double click uses up both presses: a third one starts afresh.
  desktop.haveLastDown = !doubleClick;
  desktop.lastDownMs = timeMs;
  desktop.lastDown = {x, y};

  if (desktop.moveWindow != 0) {
    EndMove(*system, false);  // a click puts the window down where it is
    return;
  }
  TaskList taskList;
  if (ComputeTaskList(*system, &taskList)) {
    if (Contains(taskList.box, x, y))
      SetTaskListHighlight(*system, TaskListRowAt(taskList, x, y));
    else
      CloseTaskList(*system);
    return;
  }

  DropDown dropDown;
  if (ComputeDropDown(*system, &dropDown)) {
    if (Contains(dropDown.box, x, y)) {
      SetHighlight(*system, DropDownItemAt(dropDown, x, y));
      return;
    }
    // A press anywhere else closes the drop-down and does nothing more;
    // the second press of a double click on the system-menu box also
    // chooses Close, where Close is enabled.
    const HWND menuWindow = dropDown.window;
    CloseDropDown(*system);
    const Hit hit = HitTest(*system, x, y);
    if (doubleClick && hit.window == menuWindow && hit.part == HitPart::SystemMenuBox)
      ChooseSystemMenuCommand(menuWindow, SC_CLOSE);
    return;
  }

  const Hit hit = HitTest(*system, x, y);
  if (hit.window == 0) return;
  if (system->user.active != hit.window) {
    ActivateWindow(*system, hit.window);
    if (!LookUpWindow(*system, hit.window)) return;  // its procedure destroyed it
  }
  switch (hit.part) {
    case HitPart::Icon:
      if (doubleClick) PostMessage(hit.window, WM_SYSCOMMAND, SC_RESTORE, 0);
      return;
    case HitPart::SystemMenuBox:
      // A double click whose first press did not leave the drop-down open
      // (it was closed in between) closes the window all the same.
      if (doubleClick)
        ChooseSystemMenuCommand(hit.window, SC_CLOSE);
      else
        OpenDropDown(*system, hit.window, SC_MOUSEMENU);
      return;
    case HitPart::MinimizeBox: PostMessage(hit.window, WM_SYSCOMMAND, SC_MINIMIZE, 0); return;
    case HitPart::MaximizeBox: PostMessage(hit.window, WM_SYSCOMMAND, SC_MAXIMIZE, 0); return;
    case HitPart::Caption: {
      const Window* window = LookUpWindow(*system, hit.window);
      desktop.dragWindow = hit.window;
      desktop.dragOffset = {static_cast<int16_t>(x - window->frame.left), static_cast<int16_t>(y - window->frame.top)};
      return;
    }
    case HitPart::Client: {
      const Window* window = LookUpWindow(*system, hit.window);
      const bool wantsDouble = system->user.classes[window->classIndex].style & CS_DBLCLKS;
      PostClientMouse(*system, hit, doubleClick && wantsDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, x, y,
                      kLeftButtonHeld);
      return;
    }
    case HitPart::Border:
    case HitPart::Nothing: return;
  }
}

void DesktopMouseUp(int16_t x, int16_t y, uint64_t timeMs) {
  System* system = CurrentSystem();
  if (!system) return;
  DesktopState& desktop = system->desktop;
  desktop.cursor = {x, y};
  NoteTime(desktop, timeMs);
  if (desktop.dragWindow != 0) {
    desktop.dragWindow = 0;
    return;
  }
  TaskList taskList;
  if (ComputeTaskList(*system, &taskList)) {
    // Releasing over a row chooses it.
    const int row = TaskListRowAt(taskList, x, y);
    if (row >= 0) SwitchTo(*system, row);
    return;
  }
  DropDown dropDown;
  if (ComputeDropDown(*system, &dropDown)) {
    if (Contains(dropDown.box, x, y)) ChooseItem(*system, dropDown, DropDownItemAt(dropDown, x, y));
    return;
  }
  const Hit hit = HitTest(*system, x, y);
  if (hit.part == HitPart::Client) PostClientMouse(*system, hit, WM_LBUTTONUP, x, y, 0);
}

void DesktopMouseMove(int16_t x, int16_t y, uint64_t timeMs) {
  System* system = CurrentSystem();
  if (!system) return;
  DesktopState& desktop = system->desktop;
  desktop.cursor = {x, y};
  NoteTime(desktop, timeMs);
  if (desktop.dragWindow != 0) {
    const Window* window = LookUpWindow(*system, desktop.dragWindow);
    if (!window) {
      desktop.dragWindow = 0;
      return;
    }
    const int16_t width = static_cast<int16_t>(window->frame.right - window->frame.left);
    const int16_t height = static_cast<int16_t>(window->frame.bottom - window->frame.top);
    // The caption stays where it can be grabbed again.
    const int16_t left = std::clamp<int16_t>(static_cast<int16_t>(x - desktop.dragOffset.x),
                                             static_cast<int16_t>(kKeepOnScreenPx - width),
                                             static_cast<int16_t>(desktop.width - kKeepOnScreenPx));
    const int16_t top = std::clamp<int16_t>(static_cast<int16_t>(y - desktop.dragOffset.y), 0,
                                            static_cast<int16_t>(desktop.height - kKeepOnScreenPx));
    if (left != window->frame.left || top != window->frame.top)
      MoveWindow(desktop.dragWindow, left, top, width, height, FALSE);
    return;
  }
  if (desktop.moveWindow != 0) {
    MoveTo(*system, desktop.moveStart.left + (x - desktop.moveAnchor.x),
           desktop.moveStart.top + (y - desktop.moveAnchor.y));
    return;
  }
  TaskList taskList;
  if (ComputeTaskList(*system, &taskList)) {
    SetTaskListHighlight(*system, TaskListRowAt(taskList, x, y));
    return;
  }
  DropDown dropDown;
  if (ComputeDropDown(*system, &dropDown)) {
    if (Contains(dropDown.box, x, y)) SetHighlight(*system, DropDownItemAt(dropDown, x, y));
    return;
  }
  const Hit hit = HitTest(*system, x, y);
  if (hit.part == HitPart::Client) PostClientMouse(*system, hit, WM_MOUSEMOVE, x, y, 0);
}

void DesktopMouseWheel(int16_t x, int16_t y, int16_t notches, uint64_t timeMs) {
  System* system = CurrentSystem();
  if (!system || notches == 0) return;
  DesktopState& desktop = system->desktop;
  desktop.cursor = {x, y};
  NoteTime(desktop, timeMs);
  TaskList taskList;
  DropDown dropDown;
  if (desktop.dragWindow != 0 || desktop.moveWindow != 0 || ComputeTaskList(*system, &taskList) ||
      ComputeDropDown(*system, &dropDown))
    return;
  const Hit hit = HitTest(*system, x, y);
  if (hit.part == HitPart::Client)
    PostClientMouse(*system, hit, WM_MOUSEWHEEL, x, y, static_cast<WPARAM>(static_cast<uint16_t>(notches)));
}

void DesktopKey(uint16_t virtualKey, uint8_t modifiers, bool down) {
  System* system = CurrentSystem();
  if (!system) return;
  system->desktop.keyModifiers = modifiers;
  const bool alt = modifiers & kModAlt;
  const HWND active = system->user.active;
  if (down && alt && virtualKey == VK_F4) {
    // Alt+F4 is the active window's Close item: nothing where Close is greyed
    // or deleted.
    CloseDropDown(*system);
    if (active != 0) ChooseSystemMenuCommand(active, SC_CLOSE);
    return;
  }
  if (down && alt && virtualKey == VK_SPACE) {
    if (active != 0) OpenDropDown(*system, active, SC_KEYMENU);
    return;
  }
  if (system->desktop.moveWindow != 0) {
    if (down) MoveKey(*system, virtualKey);
    return;
  }
  if (system->desktop.taskListOpen) {
    if (down) TaskListKey(*system, virtualKey);
    return;
  }
  if (system->desktop.menuWindow != 0) {
    if (down) MenuKey(*system, virtualKey);
    return;
  }
  if (down && (modifiers & kModCtrl) && virtualKey == VK_ESCAPE) {
    // Ctrl+Esc is Switch To, from the active window.
    if (active != 0) PostMessage(active, WM_SYSCOMMAND, SC_TASKLIST, 0);
    return;
  }
  // A release goes where its press went: keys the desktop took (Alt+F4,
  // Alt+Space, the drop-down's keys) are not released to a window.
  const size_t keyIndex = virtualKey & 0xFF;
  if (!down && !system->desktop.keysPosted[keyIndex]) return;
  if (active == 0) {
    system->desktop.keysPosted[keyIndex] = false;
    return;
  }
  system->desktop.keysPosted[keyIndex] = down;
  const uint16_t message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  // lParam: repeat count 1, bit 29 Alt held, bits 30 and 31 for a release.
  uint32_t lParam = 1;
  if (alt) lParam |= 1u << 29;
  if (!down) lParam |= 3u << 30;
  PostMessage(active, message, virtualKey, static_cast<LPARAM>(lParam));
}

void DesktopTick(uint64_t timeMs) {
  System* system = CurrentSystem();
  if (!system) return;
  DesktopState& desktop = system->desktop;
  desktop.clockRunning = true;
  NoteTime(desktop, timeMs);
  if (desktop.flashWindow != 0 && desktop.nowMs >= desktop.flashUntilMs) {
    desktop.flashWindow = 0;
    desktop.version++;
  }
}

void TrackSystemMenu(System& system, HWND handle) {
  // With no more input to come, the menu is cancelled.
  RunModalLoop(
      system, handle, [&] { return system.desktop.menuWindow == handle; }, [&] { CloseDropDown(system); });
}

void TrackMove(System& system, HWND handle) {
  DesktopState& desktop = system.desktop;
  const Window* window = LookUpWindow(system, handle);
  if (!window || desktop.moveWindow != 0) return;
  CloseDropDown(system);
  desktop.dragWindow = 0;
  desktop.moveWindow = handle;
  desktop.moveStart = window->frame;
  desktop.moveAnchor = desktop.cursor;
  // With no more input to come, the window stays where it was put.
  RunModalLoop(
      system, handle, [&] { return desktop.moveWindow == handle; }, [&] { EndMove(system, false); });
  if (desktop.moveWindow == handle) desktop.moveWindow = 0;  // the window went away
}

void TrackTaskList(System& system, HWND handle) {
  DesktopState& desktop = system.desktop;
  if (desktop.taskListOpen) return;
  const std::vector<HWND>& zOrder = system.user.zOrder;
  try {
    desktop.taskListWindows.reserve(zOrder.size());
  } catch (const std::bad_alloc&) {
    return;  // no memory for the list: the command does nothing
  }
  CloseDropDown(system);
  desktop.taskListWindows.clear();
  for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
    const Window* window = LookUpWindow(system, *it);
    if (window && window->visible && !window->destroying) desktop.taskListWindows.push_back(*it);
  }
  if (desktop.taskListWindows.empty()) return;
  desktop.taskListOpen = true;
  desktop.taskListHighlight = 0;
  desktop.version++;
  RunModalLoop(
      system, handle, [&] { return desktop.taskListOpen; }, [&] { CloseTaskList(system); });
  CloseTaskList(system);  // the window that opened it went away
}

BOOL ChooseSystemMenuCommand(HWND handle, uint16_t command) {
  System* system = CurrentSystem();
  const Window* window = system ? LookUpWindow(*system, handle) : nullptr;
  if (!window || window->destroying || !OffersCommand(*system, *window, command)) return FALSE;
  return PostMessage(handle, WM_SYSCOMMAND, command, 0);
}

HWND FindWindowOffering(uint16_t command) {
  System* system = CurrentSystem();
  if (!system) return 0;
  const std::vector<HWND>& zOrder = system->user.zOrder;
  for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
    const Window* window = LookUpWindow(*system, *it);
    if (window && !window->destroying && OffersCommand(*system, *window, command)) return *it;
  }
  return 0;
}

}  // namespace qvx::platform

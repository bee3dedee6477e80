// The message queue.
//
// One queue serves every window (there is one thread). A message reaches a
// window procedure in one of three ways:
//
//   PostMessage   appends to UserState::queue; PeekMessage / GetMessage take
//                 messages out first in, first out, and DispatchMessage calls
//                 the procedure.
//   SendMessage   calls the procedure at once (CallWindowProcedure) and
//                 returns its result; nothing is queued.
//   WM_PAINT      is never queued. TakeMessage makes one when no posted
//                 message matches and a visible window has a pending update
//                 (RecountPaint keeps UserState::windowsToPaint in step). It
//                 stays "in the queue" until BeginPaint or ValidateRect
//                 empties the update region, as the old system did.
//
// PostQuitMessage only sets a flag; the quit message is made after the posted
// messages and before painting. GetMessage returns 0 for it (PeekMessage
// hands it out once like any other message).
//
// PeekMessage runs once for every pixel the renderer draws, almost always
// with nothing to deliver, so it tests the queue, the quit flag and the count
// of windows to paint before doing anything else. Every call first lets the
// host run (HostHooks::OnPoll): that is where a live front end pumps its
// events. A host that only counts most of its polls grants a credit of them
// instead (HostHooks::pollCredit); once a poll has found the queue quiet, the
// next ones take from that credit in the inline PeekMessage of user.h, and
// whatever could give a poll something to find (a posted message, a quit, a
// window to paint, another task, another System) ends that at once, so every
// poll that could deliver anything still comes here and calls OnPoll first.
// GetMessage, when nothing can be delivered, asks the host to wait for
// the user (HostHooks::OnWait) and looks again while the host says to; with
// no host it returns 0, so that a test's message loop always ends.
//
// Messages for a destroyed window are dropped from the queue by
// DestroyWindow, and dispatching to a handle that is no longer a window does
// nothing.
#include <algorithm>
#include <new>

#include "platform/system.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

bool InRange(uint16_t message, uint16_t first, uint16_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool Matches(const MSG& queued, HWND window, uint16_t first, uint16_t last) {
  return (window == 0 || queued.hwnd == window) && InRange(queued.message, first, last);
}

// The window to paint next: the topmost one with a pending update (only
// `filter` when it is not 0); 0 when none.
HWND FindWindowToPaint(System& system, HWND filter) {
  const std::vector<HWND>& zOrder = system.user.zOrder;
  for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
    if (filter != 0 && *it != filter) continue;
    const Window* window = LookUpWindow(system, *it);
    if (window && window->paintCounted) return *it;
  }
  return 0;
}

MSG MakeMessage(const System& system, HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  MSG made;
  made.hwnd = window;
  made.message = message;
  made.wParam = wParam;
  made.lParam = lParam;
  made.time = system.user.messageTime;
  made.pt = system.desktop.cursor;
  return made;
}

// Posted messages first, then the quit message, then painting. Out of line:
// PeekMessage, inlined into the renderer's per-pixel poll, reaches it only
// when there is something to deliver. Measured by user_bench PeekMessageEmptyQueue.
[[gnu::noinline]] bool TakeMessage(System& system, MSG* message, HWND window, uint16_t first, uint16_t last,
                                   bool remove) {
  UserState& user = system.user;
  for (auto it = user.queue.begin(); it != user.queue.end(); ++it) {
    if (!Matches(*it, window, first, last)) continue;
    *message = *it;
    if (remove) user.queue.erase(it);
    return true;
  }
  if (user.quitPending && InRange(WM_QUIT, first, last)) {
    *message = MakeMessage(system, 0, WM_QUIT, static_cast<WPARAM>(user.quitCode), 0);
    if (remove) user.quitPending = false;
    return true;
  }
  if (user.windowsToPaint != 0 && InRange(WM_PAINT, first, last)) {
    const HWND target = FindWindowToPaint(system, window);
    if (target != 0) {
      *message = MakeMessage(system, target, WM_PAINT, 0, 0);
      return true;
    }
  }
  return false;
}

// The character a key makes, or 0 for a key that makes none.
uint16_t CharacterOf(uint16_t virtualKey, uint8_t modifiers) {
  const bool shift = modifiers & kModShift;
  const bool ctrl = modifiers & kModCtrl;
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    if (ctrl) return static_cast<uint16_t>(virtualKey - 'A' + 1);
    return shift ? virtualKey : static_cast<uint16_t>(virtualKey - 'A' + 'a');
  }
  if (virtualKey >= '0' && virtualKey <= '9') return virtualKey;
  switch (virtualKey) {
    case 0x08:
    case 0x09:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE: return virtualKey;
    default: return 0;
  }
}

}  // namespace

LRESULT CallWindowProcedure(System& system, HWND handle, uint16_t message, WPARAM wParam, LPARAM lParam) {
  const Window* window = LookUpWindow(system, handle);
  if (!window) return 0;
  const WNDPROC procedure = system.user.classes[window->classIndex].procedure;
  // The procedure may change anything a PixelRow was taken from.
  NoteSurfacesChanged();
  return procedure ? procedure(handle, message, wParam, lParam) : 0;
}

void DropQueuedMessages(System& system, HWND handle) {
  auto forWindow = [handle](const MSG& queued) { return queued.hwnd == handle; };
  std::erase_if(system.user.queue, forWindow);
  for (const auto& task : system.tasks.list) std::erase_if(task->saved.queue, forWindow);
}

namespace {

// The queue is quiet after the host's OnPoll: the following polls may take
// the host's credit, as long as nothing changes (see EndQuietPolls). Out of
// line: most polls that come here are the one in a few hundred that ends a
// credit.
[[gnu::noinline]] void StartQuietPolls(System* system) {
  HostHooks* host = system->host;
  if (host && CurrentSystem() == system && system->user.liveTasks <= 1) internal::quietPollCredit = &host->pollCredit;
}

// PeekMessage once the turn is this task's.
inline BOOL PeekOnTurn(System* system, MSG* message, HWND window, uint16_t first, uint16_t last, uint16_t removeFlags) {
  if (system->host) system->host->OnPoll();
  const UserState& user = system->user;
  if (user.queue.empty() && !user.quitPending && user.windowsToPaint == 0) {
    if (system->host && system->host->pollCredit != 0) StartQuietPolls(system);
    return FALSE;
  }
  if (!message) return FALSE;
  return TakeMessage(*system, message, window, first, last, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// With several tasks the poll is where the next one gets its turn. Out of
// line, and reached by a jump: one program's polls pay one test for it.
[[gnu::noinline]] BOOL PeekTakingTurns(System* system, MSG* message, HWND window, uint16_t first, uint16_t last,
                                       uint16_t removeFlags) {
  HandOverTurn(*system);
  return PeekOnTurn(system, message, window, first, last, removeFlags);
}

}  // namespace

BOOL internal::PeekMessageLooking(MSG* message, HWND window, uint16_t first, uint16_t last, uint16_t removeFlags) {
  System* system = CurrentSystem();
  if (!system) return FALSE;
  if (system->user.liveTasks > 1) [[unlikely]]
    return PeekTakingTurns(system, message, window, first, last, removeFlags);
  return PeekOnTurn(system, message, window, first, last, removeFlags);
}

BOOL GetMessage(MSG* message, HWND window, uint16_t first, uint16_t last) {
  System* system = CurrentSystem();
  if (!system || !message) return FALSE;
  if (system->user.liveTasks > 1) HandOverTurn(*system);
  if (system->host) system->host->OnPoll();
  for (;;) {
    if (TakeMessage(*system, message, window, first, last, true)) return message->message == WM_QUIT ? FALSE : TRUE;
    // Nothing for this task: the others run until something comes for it;
    // the user is asked for input only when every task waits.
    if (system->user.liveTasks > 1 && WaitForTurn(*system)) continue;
    if (!system->host || !system->host->OnWait()) {
      *message = MakeMessage(*system, 0, WM_QUIT, 0, 0);
      return FALSE;
    }
  }
}

// Key downs that make a character post WM_CHAR (WM_SYSCHAR with Alt) right
// behind them, with the same lParam.
BOOL TranslateMessage(const MSG* message) {
  System* system = CurrentSystem();
  if (!system || !message) return FALSE;
  if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return FALSE;
  const uint16_t character = CharacterOf(message->wParam, system->desktop.keyModifiers);
  if (character == 0) return FALSE;
  const uint16_t charMessage = message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  return PostMessage(message->hwnd, charMessage, character, message->lParam);
}

LRESULT DispatchMessage(const MSG* message) {
  System* system = CurrentSystem();
  if (!system || !message || message->hwnd == 0) return 0;
  return CallWindowProcedure(*system, message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT SendMessage(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  System* system = CurrentSystem();
  if (!system) return 0;
  return CallWindowProcedure(*system, window, message, wParam, lParam);
}

// Window 0 posts a message for no window (DispatchMessage ignores it).
// FALSE, with nothing queued, for a bad or dying window or a full queue.
BOOL PostMessage(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  System* system = CurrentSystem();
  if (!system) return FALSE;
  // A window's messages go to the queue of the task that created it;
  // window 0's to the caller's.
  std::deque<MSG>* queue = &system->user.queue;
  if (window != 0) {
    const Window* target = LookUpWindow(*system, window);
    if (!target || target->destroying) return FALSE;
    queue = &QueueOfTask(*system, target->task);
  }
  if (queue->size() >= kQueueCapacity) return FALSE;
  internal::EndQuietPolls();
  ++system->user.messageTime;
  try {
    queue->push_back(MakeMessage(*system, window, message, wParam, lParam));
  } catch (const std::bad_alloc&) {
    --system->user.messageTime;
    return FALSE;  // out of memory: nothing queued
  }
  return TRUE;
}

void PostQuitMessage(int16_t exitCode) {
  System* system = CurrentSystem();
  if (!system) return;
  internal::EndQuietPolls();
  system->user.quitPending = true;
  system->user.quitCode = exitCode;
}

}  // namespace qvx::platform

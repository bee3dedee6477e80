// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// Window classes, windows, system menus, the message queue and painting.
//
// One message queue, one thread. Posted messages are delivered first in,
// first out; SendMessage calls the window procedure at once. WM_PAINT is
// produced only when the queue holds nothing else and a window has a
// non-empty update region. PostQuitMessage makes GetMessage return 0.
//
// No call throws. A call that needs memory and cannot get it fails as it
// fails for any other reason (0, FALSE, or no effect where it returns
// nothing), and changes nothing.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace qvx::platform {

// Registers a window class. Returns a non-zero atom, or 0 when a class of that
// name exists already or the description is unusable (no name, no procedure).
ATOM RegisterClass(const WNDCLASS* windowClass);

// Returns the icon registered for `instance` under `name` (see
// RegisterIconResource), or for instance 0 the stock icon IDI_APPLICATION.
// 0 when there is none.
HICON LoadIcon(HINSTANCE instance, const char* name);

// Returns the cursor; only the system cursors of instance 0 exist (IDC_ARROW).
HCURSOR LoadCursor(HINSTANCE instance, const char* name);

// Makes an icon image known under (instance, name), as a program's resources
// would. The host calls this before WinMain. Returns the icon, 0 on failure.
HICON RegisterIconResource(HINSTANCE instance, const char* name, const IconImage* image);

// Creates an overlapped window: (x, y) and (width, height) are the outer
// frame's position and size on the screen. The client area is the outer size
// less the frame (6 wider, 24 taller for a captioned window). Sends
// WM_CREATE. Returns 0 for an unknown class, an injected Window fault or
// when memory runs out (nothing is then left of the window).
HWND CreateWindow(const char* className, const char* title, uint32_t style, int16_t x, int16_t y, int16_t width,
                  int16_t height, HWND parent, HMENU menu, HINSTANCE instance, void* createParam);

// Shows, hides, minimises or restores the window (SW_ commands). Returns TRUE
// when the window was visible before. Showing makes the client area invalid.
BOOL ShowWindow(HWND window, int16_t command);

// Sends WM_DESTROY, releases the window's own DC and menus and frees the
// handle. FALSE for a bad handle.
BOOL DestroyWindow(HWND window);

// Window extra bytes. index is a byte offset; a value of sizeof(intptr_t)
// bytes is read or written there. Set returns the previous value. Both return
// 0 for a bad handle or an index that does not leave room for the value.
// An index is valid when index + 4 <= cbWndExtra (the old 4-byte long); the
// storage is padded so that a full intptr_t fits at every valid index, so a
// class with 4 extra bytes can still keep a pointer at index 0.
intptr_t SetWindowLong(HWND window, int16_t index, intptr_t value);
intptr_t GetWindowLong(HWND window, int16_t index);

// The window's system menu (revert TRUE restores the standard items and
// returns 0). 0 for a bad handle or a window without WS_SYSMENU.
HMENU GetSystemMenu(HWND window, BOOL revert);

// Menu editing. `item` is a command identifier (MF_BYCOMMAND) or a position
// (MF_BYPOSITION). All return FALSE and change nothing when the item is not found.
BOOL DeleteMenu(HMENU menu, uint16_t item, uint16_t flags);
BOOL InsertMenu(HMENU menu, uint16_t item, uint16_t flags, uint16_t newId, const char* text);
BOOL ModifyMenu(HMENU menu, uint16_t item, uint16_t flags, uint16_t newId, const char* text);

// Number of items and the state of one item (MF_GRAYED etc., or -1 when the
// item does not exist). Not in the old set; used by the desktop and tests.
int16_t GetMenuItemCount(HMENU menu);
int16_t GetMenuState(HMENU menu, uint16_t item, uint16_t flags);
uint16_t GetMenuItemID(HMENU menu, int16_t position);  // 0xFFFF when none
int16_t GetMenuString(HMENU menu, uint16_t item, char* text, int16_t maxCount, uint16_t flags);

// Keeps the old title when memory for the new one runs out.
void SetWindowText(HWND window, const char* title);
int16_t GetWindowText(HWND window, char* text, int16_t maxCount);

// Raises the window to the top of the z-order and activates it (sends
// WM_QUERYNEWPALETTE). FALSE for a bad handle.
BOOL BringWindowToTop(HWND window);

BOOL IsIconic(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);  // outer frame, screen coordinates
// FALSE for a bad handle, a client area above 4096 pixels a side or when
// memory for the new size runs out; the window is then as it was.
BOOL MoveWindow(HWND window, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint);

// The window's DC. For a CS_OWNDC class it is the one DC the window has for
// its whole life, and ReleaseDC is a no-op; otherwise a new DC for the client
// area that the caller returns with ReleaseDC. 0 for a bad handle.
HDC GetDC(HWND window);
int16_t ReleaseDC(HWND window, HDC dc);

// Starts painting: fills `paint` with the DC and the update region's bounding
// box, sends WM_ERASEBKGND when erasing was asked for, and validates the
// region. EndPaint ends it.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);

// Adds `rect` (the whole client area when null) to the update region.
// The region is kept as its bounding box. A hidden or minimised window keeps
// its region but is not sent WM_PAINT until it is shown or restored.
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Takes `rect` (all when null) off the update region, as far as what is left
// is still a box; otherwise the region stays as it was.
void ValidateRect(HWND window, const RECT* rect);

// Message queue. `window` 0 and a 0..0 range take any message.
// PeekMessage and GetMessage first call the host's OnPoll (PeekMessage not
// while the host's poll credit lasts: see HostHooks). GetMessage with
// nothing to deliver calls the host's OnWait and looks again while it returns
// true; with no host, or once OnWait returns false, it returns 0 with
// WM_QUIT, as for PostQuitMessage. PostMessage to window 0 queues a message
// for no window (DispatchMessage ignores it); it fails for a bad window or a
// full queue (4096 messages) or when memory runs out. Destroying a window drops its queued messages.

namespace internal {
// The host's poll credit (HostHooks::pollCredit) while the polls may take
// from it: the current System has one task, nothing in its queue, no quit
// pending and no window to paint, and its host granted the credit. Whatever
// ends one of those points this back at a count that stays 0. One a thread,
// as the current System is.
extern constinit thread_local uint32_t* quietPollCredit;
// PeekMessage when the credit does not cover the poll.
BOOL PeekMessageLooking(MSG* message, HWND window, uint16_t first, uint16_t last, uint16_t removeFlags);
}  // namespace internal

// True when a PeekMessage now would find nothing and need not call the
// host, the poll then counted against the host's credit: the caller goes on
// as if PeekMessage had returned FALSE. False, with nothing changed, when
// the poll must look (call PeekMessage then).
inline bool TakeQuietPoll() {
  uint32_t* credit = internal::quietPollCredit;
  if (*credit == 0) return false;
  --*credit;
  return true;
}

// Almost every PeekMessage, one per rendered pixel, finds nothing: with the
// host's credit it returns at once, without the host's OnPoll.
inline BOOL PeekMessage(MSG* message, HWND window, uint16_t first, uint16_t last, uint16_t removeFlags) {
  if (TakeQuietPoll()) [[likely]]
    return FALSE;
  return internal::PeekMessageLooking(message, window, first, last, removeFlags);
}

BOOL GetMessage(MSG* message, HWND window, uint16_t first, uint16_t last);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessage(const MSG* message);
LRESULT SendMessage(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int16_t exitCode);

// What the renderer relies on: WM_CLOSE destroys the window; WM_SYSCOMMAND
// SC_CLOSE sends WM_CLOSE only while the Close item exists and is enabled;
// SC_MINIMIZE and SC_RESTORE minimise and restore; WM_ERASEBKGND fills the
// client area with the class brush.
LRESULT DefWindowProc(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam);

// Counted (see BeepCount); the host makes it heard. Never blocks.
BOOL MessageBeep(uint16_t type);
uint64_t BeepCount();

}  // namespace qvx::platform

// The default window procedure and the beep.
#include "platform/system.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

// How long MessageBeep flashes the active caption on a live desktop.
constexpr uint64_t kBeepFlashMs = 250;

// WM_ERASEBKGND: the class brush over the whole client area, through the DC
// in wParam. A class without a brush leaves the background alone (0).
LRESULT EraseBackground(System& system, HWND handle, HDC dc) {
  const Window* window = LookUpWindow(system, handle);
  if (!window) return 0;
  const HBRUSH brush = system.user.classes[window->classIndex].background;
  if (brush == 0 || dc == 0) return 0;
  const int16_t width = window->client.width;
  const int16_t height = window->client.height;
  const HGDIOBJ previous = SelectObject(dc, brush);
  if (previous == 0) return 0;
  PatBlt(dc, 0, 0, width, height, PATCOPY);
  SelectObject(dc, previous);
  return 1;
}

LRESULT SystemCommand(System& system, HWND handle, WPARAM wParam) {
  const Window* window = LookUpWindow(system, handle);
  if (!window) return 0;
  // The low four bits of a system command are the old system's own use.
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      // Closing goes through the menu's Close item: a window whose Close is
      // greyed or deleted cannot be closed this way (Alt+F4 included).
      if (OffersCommand(system, *window, SC_CLOSE)) SendMessage(handle, WM_CLOSE, 0, 0);
      return 0;
    case SC_MINIMIZE:
      if (!window->iconic) ShowWindow(handle, SW_MINIMIZE);
      return 0;
    case SC_RESTORE:
      if (window->iconic) ShowWindow(handle, SW_RESTORE);
      return 0;
    case SC_MOUSEMENU:
    case SC_KEYMENU: TrackSystemMenu(system, handle); return 0;
    case SC_MOVE:
      if (!window->iconic) TrackMove(system, handle);
      return 0;
    case SC_TASKLIST: TrackTaskList(system, handle); return 0;
    default:
      // Size and Maximize have no effect here.
      return 0;
  }
}

}  // namespace

LRESULT DefWindowProc(HWND window, uint16_t message, WPARAM wParam, LPARAM /*lParam*/) {
  System* system = CurrentSystem();
  if (!system || !LookUpWindow(*system, window)) return 0;
  switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND: return SystemCommand(*system, window, wParam);
    case WM_ERASEBKGND: return EraseBackground(*system, window, wParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    default: return 0;
  }
}

BOOL MessageBeep(uint16_t type) {
  System* system = CurrentSystem();
  if (!system) return FALSE;
  ++system->user.beeps;
  // The caption flash is drawn only where time passes (a front end calls
  // DesktopTick); a headless desktop would otherwise show it for good.
  system->desktop.flashWindow = system->user.active;
  system->desktop.flashUntilMs = system->desktop.nowMs + kBeepFlashMs;
  if (system->desktop.clockRunning && system->user.active != 0) system->desktop.version++;
  if (system->host) system->host->OnBeep(type);
  return TRUE;
}

uint64_t BeepCount() {
  System* system = CurrentSystem();
  return system ? system->user.beeps : 0;
}

}  // namespace qvx::platform

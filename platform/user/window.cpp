// Windows: creation and destruction, showing, minimising and restoring,
// activation and z-order, extra bytes, titles and geometry.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/system.h"
#include "platform/user/task.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

// Where a later task's windows go: all of them are moved by one offset,
// chosen at its first window so that the programs do not cover each other.
// Beside the windows of the other tasks (to their right, else below them)
// where the first window fits there on the screen; otherwise task k's
// windows are moved k cascade steps right and down. Each window is then kept
// on the screen where it fits, but never moved back left or up.
void PlaceForTask(System& system, uint16_t taskIndex, int16_t width, int16_t height, int16_t* x, int16_t* y) {
  if (taskIndex == 0 || taskIndex >= system.tasks.list.size()) return;
  Task& task = *system.tasks.list[taskIndex];
  const int screenWidth = system.desktop.width;
  const int screenHeight = system.desktop.height;
  if (!task.placed) {
    task.placed = true;
    task.offsetX = static_cast<int16_t>(taskIndex * kTaskCascadeXPx);
    task.offsetY = static_cast<int16_t>(taskIndex * kTaskCascadeYPx);
    bool others = false;
    int right = 0, bottom = 0;  // of the other tasks' windows
    system.user.windows.ForEach([&](HWND, const Window& window) {
      if (window.task == taskIndex || !window.visible) return;
      others = true;
      right = std::max<int>(right, window.frame.right);
      bottom = std::max<int>(bottom, window.frame.bottom);
    });
    if (others && right + kTaskGapPx + width <= screenWidth) {
      task.offsetX = static_cast<int16_t>(std::max(0, right + kTaskGapPx - *x));
      task.offsetY = 0;
    } else if (others && bottom + kTaskGapPx + height <= screenHeight) {
      task.offsetX = 0;
      task.offsetY = static_cast<int16_t>(std::max(0, bottom + kTaskGapPx - *y));
    }
  }
  const int movedX = std::min(*x + task.offsetX, std::max<int>(*x, screenWidth - width));
  const int movedY = std::min(*y + task.offsetY, std::max<int>(*y, screenHeight - height));
  *x = static_cast<int16_t>(movedX);
  *y = static_cast<int16_t>(movedY);
}

// Window extra bytes are addressed the old way, in 4-byte longs: an index is
// valid when index + 4 <= cbWndExtra. The storage is padded so that a full
// intptr_t (a pointer, on this machine) fits at every valid index; a class
// that asks for 4 extra bytes to hold one pointer at index 0 gets room for it.
constexpr int16_t kLongBytes = 4;
constexpr size_t kExtraPadding = sizeof(intptr_t) > 4 ? sizeof(intptr_t) - 4 : 0;

size_t ExtraStorageBytes(int16_t windowExtra) {
  return windowExtra >= kLongBytes ? static_cast<size_t>(windowExtra) + kExtraPadding
                                   : static_cast<size_t>(std::max<int16_t>(windowExtra, 0));
}

bool ValidExtraIndex(const Window& window, size_t declared, int16_t index) {
  return index >= 0 && static_cast<size_t>(index) + kLongBytes <= declared &&
         static_cast<size_t>(index) + sizeof(intptr_t) <= window.extra.size();
}

// The client size for an outer size: less the border, and less the caption
// for a captioned window; never below 0.
int16_t ClientWidthFor(int16_t outerWidth) { return static_cast<int16_t>(std::max(outerWidth - kFrameWidthPx, 0)); }
int16_t ClientHeightFor(const Window& window, int16_t outerHeight) {
  int16_t frame = HasCaption(window) ? kCaptionFrameHeightPx : kFrameWidthPx;
  return static_cast<int16_t>(std::max(outerHeight - frame, 0));
}

// The frame of a window at (x, y), outer size width x height (below 0 counts
// as 0). The position is kept such that every edge fits 16 bits: a window
// asked for beyond that stops at the limit.
RECT FrameAt(int16_t x, int16_t y, int16_t width, int16_t height) {
  const int w = std::max<int>(width, 0);
  const int h = std::max<int>(height, 0);
  const int left = std::min<int>(x, INT16_MAX - w);
  const int top = std::min<int>(y, INT16_MAX - h);
  return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + w),
          static_cast<int16_t>(top + h)};
}

// Where CW_USEDEFAULT windows go: a cascade from the top-left.
constexpr int16_t kDefaultWidthPx = 326;
constexpr int16_t kDefaultHeightPx = 264;

// Restore is greyed while the window is not minimised, Minimize while it is.
void UpdateMinimizeItems(System& system, Window* window) {
  Menu* menu = system.user.menus.Get(window->systemMenu);
  if (MenuItem* restore = FindMenuCommand(menu, SC_RESTORE))
    restore->flags = window->iconic ? (restore->flags & ~MF_GRAYED) : (restore->flags | MF_GRAYED);
  if (MenuItem* minimize = FindMenuCommand(menu, SC_MINIMIZE))
    minimize->flags = window->iconic ? (minimize->flags | MF_GRAYED) : (minimize->flags & ~MF_GRAYED);
}

void CloseMenuOf(System& system, HWND handle) {
  if (system.desktop.menuWindow == handle) {
    system.desktop.menuWindow = 0;
    system.desktop.menuHighlight = -1;
  }
  if (system.desktop.dragWindow == handle) system.desktop.dragWindow = 0;
}

}  // namespace

bool ResizeClient(Window* window, int16_t width, int16_t height) {
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return false;  // the old surface stays as it was
  }
  // Keep what overlaps, so that a resize does not blank a picture needlessly.
  // With no width on either side nothing overlaps (and one of the pixel
  // stores is empty, so not even its first row may be indexed).
  const int16_t keepWidth = std::min(width, window->client.width);
  const int16_t keepHeight = keepWidth > 0 ? std::min(height, window->client.height) : int16_t{0};
  for (int16_t y = 0; y < keepHeight; ++y)
    std::memcpy(&pixels[static_cast<size_t>(y) * width],
                &window->client.pixels[static_cast<size_t>(y) * window->client.width], keepWidth);
  // Assigned field by field: a DC holds a pointer to the Surface itself.
  NoteSurfacesChanged();
  window->client.width = width;
  window->client.height = height;
  window->client.pixels = std::move(pixels);
  return true;
}

void ActivateWindow(System& system, HWND handle) {
  UserState& user = system.user;
  if (!LookUpWindow(system, handle)) return;
  // Every live window is in the z-order (CreateWindow puts it there), so
  // taking it out and putting it on top needs no memory.
  auto it = std::find(user.zOrder.begin(), user.zOrder.end(), handle);
  if (it == user.zOrder.end()) return;
  user.zOrder.erase(it);
  user.zOrder.push_back(handle);
  user.active = handle;
  system.desktop.version++;
  CallWindowProcedure(system, handle, WM_QUERYNEWPALETTE, 0, 0);
}

void ActivateNextWindow(System& system, HWND leaving) {
  UserState& user = system.user;
  for (auto it = user.zOrder.rbegin(); it != user.zOrder.rend(); ++it) {
    const Window* candidate = LookUpWindow(system, *it);
    if (*it != leaving && candidate && candidate->visible && !candidate->destroying) {
      ActivateWindow(system, *it);
      return;
    }
  }
  user.active = 0;
  system.desktop.version++;
}

// Child windows and menu bars do not exist here: `parent` and `menu` are
// accepted and ignored. WM_CREATE carries lParam 0 (a pointer does not fit a
// 32-bit lParam on this machine); createParam is not passed on.
HWND CreateWindow(const char* className, const char* title, uint32_t style, int16_t x, int16_t y, int16_t width,
                  int16_t height, HWND /*parent*/, HMENU /*menu*/, HINSTANCE instance, void* /*createParam*/) {
  System* system = CurrentSystem();
  if (!system) return 0;
  if (system->ShouldFail(FaultKind::Window)) return 0;
  const int classIndex = FindWindowClass(*system, className);
  if (classIndex < 0) return 0;
  const WindowClass& windowClass = system->user.classes[static_cast<size_t>(classIndex)];

  // Everything the window needs is allocated before it is added anywhere, so
  // that running out of memory leaves the System as it was.
  std::unique_ptr<Window> made(new (std::nothrow) Window);
  if (!made) return 0;
  Window* window = made.get();
  window->classIndex = static_cast<size_t>(classIndex);
  window->style = style & ~(WS_VISIBLE | WS_MINIMIZE);
  window->instance = instance;
  if (x == CW_USEDEFAULT || y == CW_USEDEFAULT) {
    const int16_t step = static_cast<int16_t>(24 * (system->user.windows.Live() % 8));
    x = static_cast<int16_t>(16 + step);
    y = static_cast<int16_t>(16 + step);
  }
  if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
    width = kDefaultWidthPx;
    height = kDefaultHeightPx;
  }
  const int16_t clientWidth = ClientWidthFor(width);
  const int16_t clientHeight = ClientHeightFor(*window, height);
  if (clientWidth > kMaxClientPx || clientHeight > kMaxClientPx) return 0;
  if (!system->tasks.list.empty()) {
    window->task = system->tasks.current;
    PlaceForTask(*system, window->task, width, height, &x, &y);
  }
  window->frame = FrameAt(x, y, width, height);
  if (!ResizeClient(window, clientWidth, clientHeight)) return 0;
  try {
    window->title = title ? title : "";
    window->extra.assign(ExtraStorageBytes(windowClass.windowExtra), 0);
    system->user.zOrder.reserve(system->user.zOrder.size() + 1);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const uint16_t classStyle = windowClass.style;

  const HWND handle = system->user.windows.Add(std::move(made));
  if (!handle) return 0;
  if (style & WS_SYSMENU) {
    window->systemMenu = CreateStandardSystemMenu(*system, handle);
    if (!window->systemMenu) {
      system->user.windows.Remove(handle);
      return 0;
    }
  }
  if (classStyle & CS_OWNDC) {
    window->ownDC = CreateWindowDC(*system, handle, true);
    if (!window->ownDC) {
      system->user.menus.Remove(window->systemMenu);
      system->user.windows.Remove(handle);
      return 0;
    }
  }
  system->user.zOrder.push_back(handle);  // room reserved above

  if (CallWindowProcedure(*system, handle, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  if (!LookUpWindow(*system, handle)) return 0;  // its procedure destroyed it
  if (style & WS_VISIBLE) ShowWindow(handle, (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  return handle;
}

BOOL ShowWindow(HWND handle, int16_t command) {
  System* system = CurrentSystem();
  if (!system) return FALSE;
  Window* window = LookUpWindow(*system, handle);
  if (!window || window->destroying) return FALSE;
  const BOOL wasVisible = window->visible ? TRUE : FALSE;

  if (command == SW_HIDE) {
    if (!window->visible) return FALSE;
    window->visible = false;
    CloseMenuOf(*system, handle);
    RecountPaint(*system, window);
    system->desktop.version++;
    if (system->user.active == handle) ActivateNextWindow(*system, handle);
    return TRUE;
  }

  bool minimize = window->iconic;  // the state the command leaves it in
  bool activate = true;
  switch (command) {
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWMAXIMIZED: minimize = false; break;
    case SW_SHOWNOACTIVATE:
      minimize = false;
      activate = false;
      break;
    case SW_SHOW: break;
    case SW_SHOWNA: activate = false; break;
    case SW_SHOWMINIMIZED: minimize = true; break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      minimize = true;
      activate = false;
      break;
    default: return wasVisible;  // an unknown command changes nothing
  }

  const bool restored = window->iconic && !minimize;
  const bool shown = !window->visible;
  if (minimize && !window->iconic) {
    window->iconic = true;
    NoteSurfacesChanged();
    CloseMenuOf(*system, handle);
    PlaceIcon(*system, handle);
  } else if (restored) {
    window->iconic = false;
    NoteSurfacesChanged();
  }
  UpdateMinimizeItems(*system, window);
  window->visible = true;
  system->desktop.version++;
  // A window that comes into view, or back from its icon, must draw itself.
  if (shown || restored) InvalidateRect(handle, nullptr, TRUE);
  RecountPaint(*system, window);

  if (activate) {
    ActivateWindow(*system, handle);
  } else if (command == SW_MINIMIZE && system->user.active == handle) {
    ActivateNextWindow(*system, handle);  // a minimised window gives up activation
  }
  return wasVisible;
}

BOOL DestroyWindow(HWND handle) {
  System* system = CurrentSystem();
  if (!system) return FALSE;
  Window* window = LookUpWindow(*system, handle);
  if (!window || window->destroying) return FALSE;
  window->destroying = true;
  CloseMenuOf(*system, handle);
  if (system->desktop.flashWindow == handle) system->desktop.flashWindow = 0;

  CallWindowProcedure(*system, handle, WM_DESTROY, 0, 0);

  // The procedure cannot have freed the window (a nested DestroyWindow fails
  // while `destroying` is set), but it may have added or removed others.
  window = LookUpWindow(*system, handle);
  if (!window) return TRUE;
  UserState& user = system->user;
  DestroyWindowDCs(*system, handle);
  window->ownDC = 0;
  user.menus.Remove(window->systemMenu);
  window->systemMenu = 0;
  window->hasUpdate = false;
  RecountPaint(*system, window);
  DropQueuedMessages(*system, handle);
  user.zOrder.erase(std::remove(user.zOrder.begin(), user.zOrder.end(), handle), user.zOrder.end());
  user.windows.Remove(handle);
  system->desktop.version++;
  if (user.active == handle) ActivateNextWindow(*system, handle);
  return TRUE;
}

namespace {

// The bytes of a window's extra value at `index`, or null for a bad handle or
// an index that does not leave room for the value.
uint8_t* ExtraValueAt(HWND handle, int16_t index) {
  System* system = CurrentSystem();
  if (!system) return nullptr;
  Window* window = LookUpWindow(*system, handle);
  if (!window) return nullptr;
  const size_t declared = static_cast<size_t>(system->user.classes[window->classIndex].windowExtra);
  if (!ValidExtraIndex(*window, declared, index)) return nullptr;
  return &window->extra[static_cast<size_t>(index)];
}

}  // namespace

intptr_t SetWindowLong(HWND handle, int16_t index, intptr_t value) {
  uint8_t* slot = ExtraValueAt(handle, index);
  if (!slot) return 0;
  intptr_t previous = 0;
  std::memcpy(&previous, slot, sizeof previous);
  std::memcpy(slot, &value, sizeof value);
  return previous;
}

intptr_t GetWindowLong(HWND handle, int16_t index) {
  const uint8_t* slot = ExtraValueAt(handle, index);
  if (!slot) return 0;
  intptr_t value = 0;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

void SetWindowText(HWND handle, const char* title) {
  System* system = CurrentSystem();
  if (!system) return;
  Window* window = LookUpWindow(*system, handle);
  if (!window) return;
  try {
    window->title = title ? title : "";
  } catch (const std::bad_alloc&) {
    return;  // out of memory: the old title stays
  }
  system->desktop.version++;
}

int16_t GetWindowText(HWND handle, char* text, int16_t maxCount) {
  System* system = CurrentSystem();
  if (!system || !text || maxCount <= 0) return 0;
  Window* window = LookUpWindow(*system, handle);
  if (!window) {
    text[0] = '\0';
    return 0;
  }
  const size_t copied = std::min<size_t>(window->title.size(), static_cast<size_t>(maxCount - 1));
  std::memcpy(text, window->title.data(), copied);
  text[copied] = '\0';
  return static_cast<int16_t>(copied);
}

BOOL BringWindowToTop(HWND handle) {
  System* system = CurrentSystem();
  if (!system) return FALSE;
  Window* window = LookUpWindow(*system, handle);
  if (!window || window->destroying) return FALSE;
  ActivateWindow(*system, handle);
  return TRUE;
}

BOOL IsIconic(HWND handle) {
  System* system = CurrentSystem();
  const Window* window = system ? LookUpWindow(*system, handle) : nullptr;
  return window && window->iconic ? TRUE : FALSE;
}

BOOL IsWindow(HWND handle) {
  System* system = CurrentSystem();
  return system && LookUpWindow(*system, handle) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
  System* system = CurrentSystem();
  const Window* window = system ? LookUpWindow(*system, handle) : nullptr;
  return window && window->visible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  System* system = CurrentSystem();
  const Window* window = system ? LookUpWindow(*system, handle) : nullptr;
  if (!window || !rect) return FALSE;
  *rect = {0, 0, window->client.width, window->client.height};
  return TRUE;
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  System* system = CurrentSystem();
  const Window* window = system ? LookUpWindow(*system, handle) : nullptr;
  if (!window || !rect) return FALSE;
  *rect = window->frame;
  return TRUE;
}

// Sends WM_MOVE and WM_SIZE (lParam: client origin on the screen, client
// size, each as y << 16 | x) when they changed. A changed size, or repaint,
// invalidates the whole client area.
BOOL MoveWindow(HWND handle, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) {
  System* system = CurrentSystem();
  if (!system) return FALSE;
  Window* window = LookUpWindow(*system, handle);
  if (!window || window->destroying) return FALSE;
  const int16_t clientWidth = ClientWidthFor(width);
  const int16_t clientHeight = ClientHeightFor(*window, height);
  if (clientWidth > kMaxClientPx || clientHeight > kMaxClientPx) return FALSE;
  const RECT frame = FrameAt(x, y, width, height);
  const bool moved = frame.left != window->frame.left || frame.top != window->frame.top;
  const bool resized = clientWidth != window->client.width || clientHeight != window->client.height;
  // Out of memory for the new size: the window stays where and as it was.
  if (resized && !ResizeClient(window, clientWidth, clientHeight)) return FALSE;
  window->frame = frame;
  x = frame.left;
  y = frame.top;
  system->desktop.version++;
  if (moved) {
    const int16_t clientX = static_cast<int16_t>(x + kFrameBorderPx);
    const int16_t clientY =
        static_cast<int16_t>(y + (HasCaption(*window) ? kFrameBorderPx + kCaptionHeightPx : kFrameBorderPx));
    CallWindowProcedure(*system, handle, WM_MOVE, 0,
                        static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(clientY)) << 16) |
                                            static_cast<uint16_t>(clientX)));
  }
  if (resized && LookUpWindow(*system, handle))
    CallWindowProcedure(
        *system, handle, WM_SIZE, 0,
        static_cast<LPARAM>((static_cast<uint32_t>(clientHeight) << 16) | static_cast<uint16_t>(clientWidth)));
  if ((resized || repaint) && LookUpWindow(*system, handle)) InvalidateRect(handle, nullptr, TRUE);
  return TRUE;
}

}  // namespace qvx::platform

// Screen geometry: window frames and their caption buttons, icon slots, the
// system-menu drop-down, and hit testing over all of them.
#include <algorithm>
#include <bitset>
#include <new>
#include <string_view>
#include <vector>

#include "platform/desktop/font.h"
#include "platform/desktop/screen_layout.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

constexpr RECT kNoRect{0, 0, 0, 0};

int16_t Add(int16_t a, int a2) { return static_cast<int16_t>(a + a2); }

// The slot an icon position belongs to, counting from the bottom-left.
int SlotOfPosition(const System& system, POINT position) {
  const int perRow = std::max(1, system.desktop.width / kIconSlotWidthPx);
  const int column = (position.x - (kIconSlotWidthPx - kIconSizePx) / 2) / kIconSlotWidthPx;
  const int row = (system.desktop.height - kIconSlotHeightPx + kIconTopInSlotPx - position.y) / kIconSlotHeightPx;
  return row * perRow + column;
}

POINT PositionOfSlot(const System& system, int slot) {
  const int perRow = std::max(1, system.desktop.width / kIconSlotWidthPx);
  const int column = slot % perRow;
  const int row = slot / perRow;
  POINT position;
  position.x = static_cast<int16_t>(column * kIconSlotWidthPx + (kIconSlotWidthPx - kIconSizePx) / 2);
  position.y = static_cast<int16_t>(system.desktop.height - (row + 1) * kIconSlotHeightPx + kIconTopInSlotPx);
  return position;
}

}  // namespace

bool Contains(const RECT& rect, int16_t x, int16_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

void SplitMenuText(std::string_view text, std::string_view* label, std::string_view* accelerator) {
  const size_t tab = text.find('\t');
  *label = text.substr(0, tab);
  *accelerator = tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1);
}

void PlaceIcon(System& system, HWND handle) {
  Window* window = LookUpWindow(system, handle);
  if (!window) return;
  // Fewer other windows than handle slots, so the first free icon slot is
  // among the first kHandleSlots; a set of those needs no memory.
  std::bitset<kHandleSlots> taken;
  system.user.windows.ForEach([&](HWND other, const Window& candidate) {
    if (other == handle || !candidate.iconic) return;
    const int slot = SlotOfPosition(system, candidate.iconPosition);
    if (slot >= 0 && static_cast<size_t>(slot) < taken.size()) taken.set(static_cast<size_t>(slot));
  });
  int slot = 0;
  while (static_cast<size_t>(slot) < taken.size() && taken.test(static_cast<size_t>(slot))) ++slot;
  window->iconPosition = PositionOfSlot(system, slot);
}

RECT IconRect(const Window& window) {
  const POINT p = window.iconPosition;
  return {p.x, p.y, Add(p.x, kIconSizePx), Add(p.y, kIconSizePx)};
}

RECT IconLabelRect(const Window& window) {
  const RECT icon = IconRect(window);
  const int16_t width = std::min<int16_t>(TextWidthPx(window.title), kIconSlotWidthPx - 2);
  const int16_t left = Add(icon.left, (kIconSizePx - width) / 2);
  const int16_t top = Add(icon.bottom, kIconLabelGapPx);
  return {left, top, Add(left, width), Add(top, kIconLabelHeightPx)};
}

bool ComputeWindowLayout(const System& /*system*/, const Window& window, WindowLayout* layout) {
  const RECT& f = window.frame;
  layout->frame = f;
  const int16_t captionHeight = HasCaption(window) ? kCaptionHeightPx : 0;
  const int16_t innerLeft = Add(f.left, kFrameBorderPx);
  const int16_t innerTop = Add(f.top, kFrameBorderPx);
  const int16_t innerRight = Add(f.right, -kFrameBorderPx);
  layout->client = {innerLeft, Add(innerTop, captionHeight), Add(innerLeft, window.client.width),
                    Add(Add(innerTop, captionHeight), window.client.height)};
  layout->caption = captionHeight ? RECT{innerLeft, innerTop, innerRight, Add(innerTop, captionHeight)} : kNoRect;
  layout->systemMenuBox = kNoRect;
  layout->minimizeBox = kNoRect;
  if (captionHeight) {
    const RECT& c = layout->caption;
    if (window.style & WS_SYSMENU) layout->systemMenuBox = {c.left, c.top, Add(c.left, kCaptionButtonPx), c.bottom};
    // From the right: the maximise box (if any), then the minimise box.
    int16_t right = c.right;
    if (window.style & WS_MAXIMIZEBOX) right = Add(right, -kCaptionButtonPx);
    if (window.style & WS_MINIMIZEBOX) layout->minimizeBox = {Add(right, -kCaptionButtonPx), c.top, right, c.bottom};
  }
  layout->icon = IconRect(window);
  return true;
}

// The maximise box is not part of WindowLayout; it sits at the caption's
// right end when the style asks for one.
static RECT MaximizeBox(const Window& window, const WindowLayout& layout) {
  if (!(window.style & WS_MAXIMIZEBOX) || !HasCaption(window)) return kNoRect;
  const RECT& c = layout.caption;
  return {Add(c.right, -kCaptionButtonPx), c.top, c.right, c.bottom};
}

bool ComputeDropDown(const System& system, DropDown* dropDown) {
  const HWND handle = system.desktop.menuWindow;
  const Window* window = system.user.windows.Get(handle);
  const Menu* menu = window ? system.user.menus.Get(window->systemMenu) : nullptr;
  if (!menu || menu->items.size() > dropDown->items.rects.size()) return false;
  dropDown->window = handle;
  dropDown->menu = menu;

  int16_t labelWidth = 0;
  int16_t acceleratorWidth = 0;
  int16_t height = 2 * kMenuOutlinePx;
  std::string_view label;
  std::string_view accelerator;
  for (const MenuItem& item : menu->items) {
    if (item.flags & MF_SEPARATOR) {
      height = Add(height, kMenuSeparatorHeightPx);
      continue;
    }
    SplitMenuText(item.text, &label, &accelerator);
    labelWidth = std::max(labelWidth, LabelWidthPx(label));
    acceleratorWidth = std::max(acceleratorWidth, TextWidthPx(accelerator));
    height = Add(height, kMenuItemHeightPx);
  }
  int16_t width = Add(Add(kMenuTextLeftPx, labelWidth), kMenuTextRightPx + 2 * kMenuOutlinePx);
  if (acceleratorWidth) width = Add(width, kMenuAcceleratorGapPx + acceleratorWidth);
  width = std::max(width, kMenuMinWidthPx);

  // Below the system-menu box; above the icon for a minimised window. Kept
  // on the screen where it fits.
  WindowLayout layout;
  ComputeWindowLayout(system, *window, &layout);
  int16_t left = window->iconic ? layout.icon.left : layout.systemMenuBox.left;
  int16_t top = window->iconic ? Add(layout.icon.top, -height) : layout.systemMenuBox.bottom;
  left = std::clamp<int16_t>(left, 0, static_cast<int16_t>(std::max(0, system.desktop.width - width)));
  top = std::clamp<int16_t>(top, 0, static_cast<int16_t>(std::max(0, system.desktop.height - height)));
  dropDown->box = {left, top, Add(left, width), Add(top, height)};

  dropDown->items.count = 0;
  int16_t y = Add(top, kMenuOutlinePx);
  for (const MenuItem& item : menu->items) {
    const int16_t itemHeight = (item.flags & MF_SEPARATOR) ? kMenuSeparatorHeightPx : kMenuItemHeightPx;
    dropDown->items.rects[dropDown->items.count++] = {Add(left, kMenuOutlinePx), y, Add(left, width - kMenuOutlinePx),
                                                      Add(y, itemHeight)};
    y = Add(y, itemHeight);
  }
  return true;
}

bool ComputeTaskList(const System& system, TaskList* list) {
  const DesktopState& desktop = system.desktop;
  if (!desktop.taskListOpen) return false;
  int16_t width = kTaskListMinWidthPx;
  for (HWND handle : desktop.taskListWindows)
    if (const Window* window = system.user.windows.Get(handle))
      width = std::max(width, Add(TextWidthPx(window->title), 2 * kMenuTextLeftPx));
  width = std::min(width, desktop.width);
  const int rowCount = static_cast<int>(desktop.taskListWindows.size());
  const int16_t height = static_cast<int16_t>(
      std::min<int>(desktop.height, 3 * kMenuOutlinePx + kCaptionHeightPx + rowCount * kMenuItemHeightPx));
  const int16_t left = static_cast<int16_t>((desktop.width - width) / 2);
  const int16_t top = static_cast<int16_t>((desktop.height - height) / 2);
  try {
    list->rows.reserve(static_cast<size_t>(rowCount));  // the only memory needed, before anything changes
  } catch (const std::bad_alloc&) {
    return false;
  }
  list->box = {left, top, Add(left, width), Add(top, height)};
  list->rows.clear();
  int16_t y = Add(top, 2 * kMenuOutlinePx + kCaptionHeightPx);  // an outline line under the caption
  for (int i = 0; i < rowCount; ++i) {
    list->rows.push_back({Add(left, kMenuOutlinePx), y, Add(left, width - kMenuOutlinePx), Add(y, kMenuItemHeightPx)});
    y = Add(y, kMenuItemHeightPx);
  }
  return true;
}

int16_t DropDownItemAt(const DropDown& dropDown, int16_t x, int16_t y) {
  for (size_t i = 0; i < dropDown.items.size(); ++i)
    if (Contains(dropDown.items[i], x, y)) return static_cast<int16_t>(i);
  return -1;
}

Hit HitTest(const System& system, int16_t x, int16_t y) {
  const std::vector<HWND>& zOrder = system.user.zOrder;
  for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
    const Window* window = system.user.windows.Get(*it);
    if (!window || !window->visible || window->destroying) continue;
    if (window->iconic) {
      if (Contains(IconRect(*window), x, y) || Contains(IconLabelRect(*window), x, y)) return {*it, HitPart::Icon};
      continue;
    }
    if (!Contains(window->frame, x, y)) continue;
    WindowLayout layout;
    ComputeWindowLayout(system, *window, &layout);
    if (Contains(layout.client, x, y)) return {*it, HitPart::Client};
    if (Contains(layout.systemMenuBox, x, y)) return {*it, HitPart::SystemMenuBox};
    if (Contains(layout.minimizeBox, x, y)) return {*it, HitPart::MinimizeBox};
    if (Contains(MaximizeBox(*window, layout), x, y)) return {*it, HitPart::MaximizeBox};
    if (Contains(layout.caption, x, y)) return {*it, HitPart::Caption};
    return {*it, HitPart::Border};
  }
  return {};
}

std::vector<HWND> ListWindows() {
  System* system = CurrentSystem();
  if (!system) return {};
  try {
    return system->user.zOrder;
  } catch (const std::bad_alloc&) {
    return {};  // no memory for the list
  }
}

BOOL GetWindowLayout(HWND handle, WindowLayout* layout) {
  System* system = CurrentSystem();
  const Window* window = system ? LookUpWindow(*system, handle) : nullptr;
  if (!window || !layout) return FALSE;
  return ComputeWindowLayout(*system, *window, layout) ? TRUE : FALSE;
}

BOOL GetOpenMenuItemRect(int16_t position, RECT* rect) {
  System* system = CurrentSystem();
  if (!system || !rect) return FALSE;
  DropDown dropDown;
  if (!ComputeDropDown(*system, &dropDown)) return FALSE;
  if (position < 0 || static_cast<size_t>(position) >= dropDown.items.size()) return FALSE;
  *rect = dropDown.items[static_cast<size_t>(position)];
  return TRUE;
}

HWND GetOpenMenuWindow() {
  System* system = CurrentSystem();
  if (!system) return 0;
  DropDown dropDown;
  return ComputeDropDown(*system, &dropDown) ? dropDown.window : 0;
}

}  // namespace qvx::platform

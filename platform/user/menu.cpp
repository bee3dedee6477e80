// System menus: the standard items every captioned window starts with, the
// edits (by command or by position), and the queries the desktop draws from.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/system.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

constexpr uint16_t kItemStateFlags = MF_GRAYED | MF_DISABLED | MF_SEPARATOR;

// The items of a new window's system menu, top to bottom. Restore starts
// greyed because a new window is not minimised; ShowWindow keeps it in step.
std::vector<MenuItem> StandardItems() {
  return {
      {SC_RESTORE, MF_GRAYED, "&Restore"}, {SC_MOVE, 0, "&Move"},         {SC_SIZE, 0, "&Size"},
      {SC_MINIMIZE, 0, "Mi&nimize"},       {SC_MAXIMIZE, 0, "Ma&ximize"}, {0, MF_SEPARATOR, ""},
      {SC_CLOSE, 0, "&Close\tAlt+F4"},     {0, MF_SEPARATOR, ""},         {SC_TASKLIST, 0, "S&witch To...\tCtrl+Esc"},
  };
}

// Index of the item that (item, flags) names, or -1.
int FindItem(const Menu& menu, uint16_t item, uint16_t flags) {
  if (flags & MF_BYPOSITION) return item < menu.items.size() ? static_cast<int>(item) : -1;
  for (size_t i = 0; i < menu.items.size(); ++i)
    if (!(menu.items[i].flags & MF_SEPARATOR) && menu.items[i].id == item) return static_cast<int>(i);
  return -1;
}

MenuItem MakeItem(uint16_t flags, uint16_t newId, const char* text) {
  MenuItem made;
  made.flags = flags & kItemStateFlags;
  if (made.flags & MF_SEPARATOR) return made;  // a separator has neither command nor text
  made.id = newId;
  made.text = text ? text : "";
  return made;
}

Menu* LookUpMenu(System** system, HMENU handle) {
  *system = CurrentSystem();
  return *system ? (*system)->user.menus.Get(handle) : nullptr;
}

}  // namespace

HMENU CreateStandardSystemMenu(System& system, HWND owner) {
  std::unique_ptr<Menu> menu(new (std::nothrow) Menu);
  if (!menu) return 0;
  try {
    menu->items = StandardItems();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  menu->owner = owner;
  return system.user.menus.Add(std::move(menu));
}

MenuItem* FindMenuCommand(Menu* menu, uint16_t id) {
  if (!menu) return nullptr;
  int index = FindItem(*menu, id, MF_BYCOMMAND);
  return index < 0 ? nullptr : &menu->items[index];
}

bool OffersCommand(System& system, const Window& window, uint16_t command) {
  const MenuItem* item = FindMenuCommand(system.user.menus.Get(window.systemMenu), command);
  return item && (item->flags & (MF_GRAYED | MF_DISABLED)) == 0;
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
  System* system = CurrentSystem();
  if (!system) return 0;
  Window* target = LookUpWindow(*system, window);
  if (!target || !(target->style & WS_SYSMENU)) return 0;
  Menu* menu = system->user.menus.Get(target->systemMenu);
  if (!menu) return 0;
  if (revert) {
    try {
      menu->items = StandardItems();
    } catch (const std::bad_alloc&) {
      return 0;  // out of memory: the items stay as they were
    }
    if (target->iconic) menu->items[0].flags = 0;
    system->desktop.version++;
    return 0;
  }
  return target->systemMenu;
}

BOOL DeleteMenu(HMENU menu, uint16_t item, uint16_t flags) {
  System* system = nullptr;
  Menu* target = LookUpMenu(&system, menu);
  if (!target) return FALSE;
  int index = FindItem(*target, item, flags);
  if (index < 0) return FALSE;
  target->items.erase(target->items.begin() + index);
  system->desktop.version++;
  return TRUE;
}

// By position, a position past the end appends (0xFFFF is the usual "at the
// end"); by command, the new item goes before the item with that command.
BOOL InsertMenu(HMENU menu, uint16_t item, uint16_t flags, uint16_t newId, const char* text) {
  System* system = nullptr;
  Menu* target = LookUpMenu(&system, menu);
  if (!target) return FALSE;
  if (target->items.size() >= kMaxMenuItems) return FALSE;
  size_t index;
  if (flags & MF_BYPOSITION) {
    index = std::min<size_t>(item, target->items.size());
  } else {
    int found = FindItem(*target, item, flags);
    if (found < 0) return FALSE;
    index = static_cast<size_t>(found);
  }
  try {
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(index), MakeItem(flags, newId, text));
  } catch (const std::bad_alloc&) {
    return FALSE;  // the items stay as they were
  }
  system->desktop.version++;
  return TRUE;
}

BOOL ModifyMenu(HMENU menu, uint16_t item, uint16_t flags, uint16_t newId, const char* text) {
  System* system = nullptr;
  Menu* target = LookUpMenu(&system, menu);
  if (!target) return FALSE;
  int index = FindItem(*target, item, flags);
  if (index < 0) return FALSE;
  try {
    target->items[index] = MakeItem(flags, newId, text);
  } catch (const std::bad_alloc&) {
    return FALSE;  // the item stays as it was
  }
  system->desktop.version++;
  return TRUE;
}

int16_t GetMenuItemCount(HMENU menu) {
  System* system = nullptr;
  Menu* target = LookUpMenu(&system, menu);
  return target ? static_cast<int16_t>(target->items.size()) : -1;
}

int16_t GetMenuState(HMENU menu, uint16_t item, uint16_t flags) {
  System* system = nullptr;
  Menu* target = LookUpMenu(&system, menu);
  if (!target) return -1;
  int index = FindItem(*target, item, flags);
  return index < 0 ? -1 : static_cast<int16_t>(target->items[index].flags);
}

uint16_t GetMenuItemID(HMENU menu, int16_t position) {
  System* system = nullptr;
  Menu* target = LookUpMenu(&system, menu);
  if (!target || position < 0 || static_cast<size_t>(position) >= target->items.size()) return 0xFFFF;
  return target->items[position].id;
}

int16_t GetMenuString(HMENU menu, uint16_t item, char* text, int16_t maxCount, uint16_t flags) {
  System* system = nullptr;
  Menu* target = LookUpMenu(&system, menu);
  if (!target) return 0;
  int index = FindItem(*target, item, flags);
  if (index < 0) return 0;
  const std::string& source = target->items[index].text;
  if (!text || maxCount <= 0) return static_cast<int16_t>(std::min<size_t>(source.size(), 0x7FFF));
  size_t copied = std::min<size_t>(source.size(), static_cast<size_t>(maxCount - 1));
  std::memcpy(text, source.data(), copied);
  text[copied] = '\0';
  return static_cast<int16_t>(copied);
}

}  // namespace qvx::platform

// Window classes, icon and cursor resources, and the USER part of a new System.
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/system.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

// Resource names compare without regard to case, as the old resource loader
// did; an integer resource is spelt "#n".
std::string ResourceKey(const char* name) {
  if (IsIntResource(name)) {
    char key[8];
    std::snprintf(key, sizeof key, "#%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
    return key;
  }
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

bool SameClassName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == '\0';
}

// The stock application icon: a little window (dark frame, blue caption,
// white client) with a lit triangle in it, the kind of picture this system
// draws. Colours: 0 black, 1 navy caption, 2 white, 3 light grey frame,
// 4..6 the triangle's three shades; 16 is transparent.
IconImage MakeApplicationIcon() {
  IconImage icon;
  icon.colors[0] = RGB(0, 0, 0);
  icon.colors[1] = RGB(0, 0, 128);
  icon.colors[2] = RGB(255, 255, 255);
  icon.colors[3] = RGB(192, 192, 192);
  icon.colors[4] = RGB(255, 224, 96);
  icon.colors[5] = RGB(224, 128, 32);
  icon.colors[6] = RGB(128, 48, 16);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t index = 16;  // outside: transparent
      if (x >= 2 && x <= 29 && y >= 3 && y <= 28) {
        if (x == 2 || x == 29 || y == 3 || y == 28 || y == 9)
          index = 0;  // the outline, and the line under the caption
        else if (y <= 8)
          index = (x >= 5 && x <= 7 && y >= 5 && y <= 6) ? 3 : 1;  // caption, box
        else
          index = 2;  // client
      }
      icon.pixels[y * 32 + x] = index;
    }
  }
  // The triangle (8,25)-(24,25)-(15,12), split into three shades by its
  // medians so that it reads as a lit solid.
  for (int y = 12; y <= 25; ++y) {
    double t = (y - 12) / 13.0;
    int left = static_cast<int>(15 - t * 7);
    int right = static_cast<int>(15 + t * 9);
    for (int x = left; x <= right; ++x) {
      uint8_t shade = x < 15 ? 4 : 5;
      if (y >= 22) shade = 6;
      icon.pixels[y * 32 + x] = shade;
    }
  }
  return icon;
}

}  // namespace

void InitUserState(System& system) {
  UserState& user = system.user;
  auto icon = std::make_unique<IconObject>();
  icon->instance = 0;
  icon->name = ResourceKey(IDI_APPLICATION());
  icon->image = MakeApplicationIcon();
  user.applicationIcon = user.icons.Add(std::move(icon));
  auto cursor = std::make_unique<CursorObject>();
  cursor->id = IDC_ARROW_ID;
  user.arrowCursor = user.cursors.Add(std::move(cursor));
}

ATOM RegisterClass(const WNDCLASS* windowClass) {
  System* system = CurrentSystem();
  if (!system || !windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  if (windowClass->lpszClassName[0] == '\0' || windowClass->cbWndExtra < 0 || windowClass->cbClsExtra < 0) return 0;
  std::vector<WindowClass>& classes = system->user.classes;
  // Names are the program's own: another program on the desktop may have
  // registered the same name for itself.
  const uint16_t module = CurrentModule(*system);
  for (const WindowClass& existing : classes)
    if (existing.module == module && SameClassName(existing.name, windowClass->lpszClassName)) return 0;
  constexpr size_t kMaxClasses = 0x3FFF;  // atoms are 0xC000 + index
  if (classes.size() >= kMaxClasses) return 0;
  WindowClass entry;
  try {
    entry.name = windowClass->lpszClassName;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  entry.style = windowClass->style;
  entry.procedure = windowClass->lpfnWndProc;
  entry.classExtra = windowClass->cbClsExtra;
  entry.windowExtra = windowClass->cbWndExtra;
  entry.instance = windowClass->hInstance;
  entry.icon = windowClass->hIcon;
  entry.cursor = windowClass->hCursor;
  entry.background = windowClass->hbrBackground;
  entry.module = module;
  try {
    classes.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return 0;  // out of memory: no class registered
  }
  return static_cast<ATOM>(0xC000 + classes.size() - 1);
}

// Used by CreateWindow: the index of the class, or -1.
int FindWindowClass(System& system, const char* name) {
  if (!name || IsIntResource(name)) return -1;
  const std::vector<WindowClass>& classes = system.user.classes;
  const uint16_t module = CurrentModule(system);
  int found = -1;
  for (size_t i = 0; i < classes.size(); ++i) {
    if (!SameClassName(classes[i].name, name)) continue;
    if (classes[i].module == module) return static_cast<int>(i);
    if (found < 0) found = static_cast<int>(i);
  }
  return found;
}

namespace {

// The icon registered for `instance` under `key` (a ResourceKey), or 0.
HICON FindIcon(System& system, HINSTANCE instance, const std::string& key) {
  HICON found = 0;
  system.user.icons.ForEach([&](HICON handle, const IconObject& icon) {
    if (!found && icon.instance == instance && icon.name == key) found = handle;
  });
  return found;
}

}  // namespace

HICON LoadIcon(HINSTANCE instance, const char* name) {
  System* system = CurrentSystem();
  if (!system || !name) return 0;
  try {
    return FindIcon(*system, instance, ResourceKey(name));
  } catch (const std::bad_alloc&) {
    return 0;  // a long name, and no memory to spell its key in
  }
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
  System* system = CurrentSystem();
  if (!system || instance != 0 || !IsIntResource(name)) return 0;
  if (reinterpret_cast<uintptr_t>(name) != IDC_ARROW_ID) return 0;
  return system->user.arrowCursor;
}

HICON RegisterIconResource(HINSTANCE instance, const char* name, const IconImage* image) {
  System* system = CurrentSystem();
  if (!system || !name || !image) return 0;
  if (!IsIntResource(name) && name[0] == '\0') return 0;
  std::unique_ptr<IconObject> icon;
  try {
    std::string key = ResourceKey(name);
    // A second registration under the same name replaces the picture.
    if (HICON existing = FindIcon(*system, instance, key)) {
      system->user.icons.Get(existing)->image = *image;
      system->desktop.version++;
      return existing;
    }
    icon.reset(new IconObject);
    icon->name = std::move(key);
  } catch (const std::bad_alloc&) {
    return 0;  // out of memory: nothing registered
  }
  icon->instance = instance;
  icon->image = *image;
  return system->user.icons.Add(std::move(icon));
}

}  // namespace qvx::platform

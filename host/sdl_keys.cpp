#include "host/sdl_keys.h"

#include "platform/desktop/desktop.h"

namespace host {

HostKey HostKeyFor(SDL_Keycode key, uint16_t sdlModifiers) {
  bool ctrl = (sdlModifiers & KMOD_CTRL) != 0;
  bool alt = (sdlModifiers & KMOD_ALT) != 0;
  if (ctrl && !alt && key == SDLK_F5) return HostKey::Screenshot;
  if (ctrl && !alt && key == SDLK_F7) return HostKey::Record;
  if (alt && !ctrl && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) return HostKey::Fullscreen;
  return HostKey::None;
}

uint16_t VirtualKeyFor(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint16_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint16_t>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint16_t>(0x70 + (key - SDLK_F1));
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return platform::VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 0x11;
    case SDLK_LALT:
    case SDLK_RALT: return 0x12;
    case SDLK_ESCAPE: return platform::VK_ESCAPE;
    case SDLK_SPACE: return platform::VK_SPACE;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return platform::VK_UP;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return platform::VK_DOWN;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    default: return 0;
  }
}

uint8_t DesktopModifiers(uint16_t sdlModifiers) {
  uint8_t modifiers = platform::kModNone;
  if (sdlModifiers & KMOD_SHIFT) modifiers |= platform::kModShift;
  if (sdlModifiers & KMOD_CTRL) modifiers |= platform::kModCtrl;
  if (sdlModifiers & KMOD_ALT) modifiers |= platform::kModAlt;
  return modifiers;
}

}  // namespace host

// SDL keys in desktop terms: virtual keys, modifier bits, and the host's own
// keys (Ctrl+F5, Ctrl+F7, Alt+Enter), which never reach the desktop.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host {

enum class HostKey { None, Screenshot, Record, Fullscreen };

// The host key a key press means, or None (then it goes to the desktop).
HostKey HostKeyFor(SDL_Keycode key, uint16_t sdlModifiers);

// The desktop's virtual key for an SDL key, 0 for keys the desktop has no use for.
uint16_t VirtualKeyFor(SDL_Keycode key);

// KeyModifier bits (platform/desktop/desktop.h) for SDL's modifier state.
uint8_t DesktopModifiers(uint16_t sdlModifiers);

}  // namespace host

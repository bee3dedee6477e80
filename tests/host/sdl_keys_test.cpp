// SDL keys as the desktop sees them, and the host's own keys.
#include "host/sdl_keys.h"

#include <gtest/gtest.h>

#include "platform/desktop/desktop.h"

namespace {

TEST(SdlKeys, HostKeysAreTakenOnlyWithTheirModifier) {
  struct Case {
    SDL_Keycode key;
    uint16_t modifiers;
    host::HostKey expected;
  };
  const Case cases[] = {
      {SDLK_F5, KMOD_LCTRL, host::HostKey::Screenshot},
      {SDLK_F5, KMOD_RCTRL | KMOD_SHIFT, host::HostKey::Screenshot},
      {SDLK_F7, KMOD_CTRL, host::HostKey::Record},
      {SDLK_RETURN, KMOD_LALT, host::HostKey::Fullscreen},
      {SDLK_KP_ENTER, KMOD_RALT, host::HostKey::Fullscreen},
      {SDLK_F5, KMOD_NONE, host::HostKey::None},
      {SDLK_F5, KMOD_LCTRL | KMOD_LALT, host::HostKey::None},
      {SDLK_F4, KMOD_LALT, host::HostKey::None},     // Alt+F4 belongs to the desktop
      {SDLK_SPACE, KMOD_LALT, host::HostKey::None},  // so does Alt+Space
      {SDLK_RETURN, KMOD_NONE, host::HostKey::None},
      {SDLK_RETURN, KMOD_LCTRL | KMOD_LALT, host::HostKey::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::HostKeyFor(c.key, c.modifiers), c.expected) << SDL_GetKeyName(c.key) << " " << c.modifiers;
}

TEST(SdlKeys, VirtualKeysAndModifiers) {
  EXPECT_EQ(host::VirtualKeyFor(SDLK_a), 'A');
  EXPECT_EQ(host::VirtualKeyFor(SDLK_z), 'Z');
  EXPECT_EQ(host::VirtualKeyFor(SDLK_0), '0');
  EXPECT_EQ(host::VirtualKeyFor(SDLK_F1), 0x70);
  EXPECT_EQ(host::VirtualKeyFor(SDLK_F4), platform::VK_F4);
  EXPECT_EQ(host::VirtualKeyFor(SDLK_RETURN), platform::VK_RETURN);
  EXPECT_EQ(host::VirtualKeyFor(SDLK_ESCAPE), platform::VK_ESCAPE);
  EXPECT_EQ(host::VirtualKeyFor(SDLK_SPACE), platform::VK_SPACE);
  EXPECT_EQ(host::VirtualKeyFor(SDLK_UP), platform::VK_UP);
  EXPECT_EQ(host::VirtualKeyFor(SDLK_DOWN), platform::VK_DOWN);
  EXPECT_EQ(host::VirtualKeyFor(SDLK_CAPSLOCK), 0);
  EXPECT_EQ(host::DesktopModifiers(KMOD_NONE), platform::kModNone);
  EXPECT_EQ(host::DesktopModifiers(KMOD_RSHIFT | KMOD_LALT), platform::kModShift | platform::kModAlt);
  EXPECT_EQ(host::DesktopModifiers(KMOD_RCTRL | KMOD_NUM), platform::kModCtrl);
}

}  // namespace

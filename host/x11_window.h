// What the live window needs to know of X11 beyond SDL: whether a window
// manager runs. Without one, nothing acts on SDL's fullscreen requests (they
// are messages to the window manager), while SDL takes the window for
// resized anyway; the live window then makes itself fullscreen by moving
// and resizing, which X does directly when no window manager intervenes.
#pragma once

#include "host/sdl_library.h"

namespace host {

// False only for a window on an X display on which no window manager
// announces itself (the _NET_SUPPORTING_WM_CHECK property of the root
// window). Any other video driver, or what cannot be asked, counts as
// managed.
bool WindowIsManaged(const SdlFunctions& sdl, SDL_Window* window);

}  // namespace host

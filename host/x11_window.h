// What the live window needs of X11 beyond SDL: whether a window manager
// runs, and an error handler that lets a harmless error pass. Without a
// window manager, nothing acts on SDL's fullscreen requests (they are
// messages to the window manager), while SDL takes the window for resized
// anyway; the live window then makes itself fullscreen by moving
// and resizing, which X does directly when no window manager intervenes.
#pragma once

#include "host/sdl_library.h"

namespace host {

// False only for a window on an X display on which no window manager
// announces itself (the _NET_SUPPORTING_WM_CHECK property of the root
// window). Any other video driver, or what cannot be asked, counts as
// managed.
bool WindowIsManaged(const SdlFunctions& sdl, SDL_Window* window);

// A round trip to the window's X server: once it returns, every event the
// server made for the requests sent so far is in the queue (the first
// exposure of a window that is viewable among them: X makes it as the window
// becomes viewable). False, with nothing asked, for any other video driver
// or where it cannot be asked.
bool SyncWithX11Server(const SdlFunctions& sdl, SDL_Window* window);

// An X error handler that lets BadWindow for an event sent to a window
// pass, and hands every other error to Xlib's own handler (which ends the
// program). SDL wakes a wait for events by sending an event to the window
// on a second connection; the server may take the window's destruction on
// the first connection before that event, and answers it with BadWindow,
// which Xlib reads when SDL closes that connection. An event for a window
// that is gone is lost with it. Installed before SDL starts its x11 driver,
// so that SDL's own handler hands errors on to it and SDL puts it back when
// it quits; libX11 stays loaded from then on. Called again, it changes
// nothing; without libX11 it does nothing.
void LetLostWindowEventsPass();

}  // namespace host

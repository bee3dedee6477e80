#include "host/x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <cstring>

namespace host {

namespace {

using XErrorHandlerFunction = int (*)(Display*, XErrorEvent*);
XErrorHandlerFunction previousErrorHandler = nullptr;

int OnX11Error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

}  // namespace

void LetLostWindowEventsPass() {
  // The same library SDL loads for its x11 driver; kept loaded, so that the
  // handler stays in place as long as the process runs.
  static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return;
  auto setHandler = reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
  if (!setHandler) return;
  XErrorHandlerFunction before = setHandler(OnX11Error);
  if (before != OnX11Error) previousErrorHandler = before;
}

bool WindowIsManaged(const SdlFunctions& sdl, SDL_Window* window) {
  const char* driver = sdl.SDL_GetCurrentVideoDriver();
  if (!window || !driver || std::strcmp(driver, "x11") != 0) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl.SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return true;
  // SDL has loaded libX11 itself; only its functions are looked up.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!x11) return true;
  auto internAtom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
  auto getProperty = reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(x11, "XGetWindowProperty"));
  auto freeData = reinterpret_cast<decltype(&XFree)>(dlsym(x11, "XFree"));
  auto rootOf = reinterpret_cast<decltype(&XDefaultRootWindow)>(dlsym(x11, "XDefaultRootWindow"));
  bool managed = true;
  if (internAtom && getProperty && freeData && rootOf) {
    Display* display = info.info.x11.display;
    Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    managed = false;
    if (check != None) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      int status =
          getProperty(display, rootOf(display), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &left, &data);
      managed = status == Success && type == XA_WINDOW && items == 1;
      if (data) freeData(data);
    }
  }
  dlclose(x11);
  return managed;
}

bool SyncWithX11Server(const SdlFunctions& sdl, SDL_Window* window) {
  const char* driver = sdl.SDL_GetCurrentVideoDriver();
  if (!window || !driver || std::strcmp(driver, "x11") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl.SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
    return false;
  // SDL has loaded libX11 itself; only its function is looked up.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!x11) return false;
  auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(x11, "XSync"));
  if (sync) sync(info.info.x11.display, False);
  dlclose(x11);
  return sync != nullptr;
}

}  // namespace host

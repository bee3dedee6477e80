#include "host/sdl_library.h"

#include <dlfcn.h>

namespace host {

bool LoadSdl(const char* library, SdlFunctions* functions, std::string* error) {
  // Never unloaded: SDL may leave threads and exit handlers of its own
  // libraries behind after SDL_Quit.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // The loader's reason names the library.
    const char* reason = dlerror();
    *error = std::string("SDL: cannot load ") + (reason ? reason : library);
    return false;
  }
  SdlFunctions loaded;
  const char* missing = nullptr;
#define QVX_SDL_LOOK_UP(name)                                                  \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handle, #name)); \
  if (!loaded.name && !missing) missing = #name;
  QVX_SDL_FUNCTIONS(QVX_SDL_LOOK_UP)
  QVX_SDL_LOOK_UP(SDL_GetWindowWMInfo)
#undef QVX_SDL_LOOK_UP
  if (missing) {
    *error = std::string("SDL: cannot load ") + library + ": it has no " + missing;
    return false;
  }
  *functions = loaded;
  return true;
}

}  // namespace host

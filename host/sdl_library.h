// libSDL2, loaded when the live window opens rather than when the program
// starts: a headless run then never maps SDL and the forty-odd libraries it
// brings with it (sound, X11, Wayland, DRM), which would cost it about half
// of its start-up. The live window reaches every SDL function it calls
// through this table; SDL's headers are used for types and constants only.
#pragma once

#include <SDL.h>

#include <string>

struct SDL_SysWMinfo;  // SDL_syswm.h

namespace host {

// The library's name as the dynamic loader looks it up.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// One name a line (clang-format does not settle on one layout for this list).
// clang-format off
#define QVX_SDL_FUNCTIONS(X) \
  X(SDL_CloseAudioDevice) \
  X(SDL_CreateRenderer) \
  X(SDL_CreateTexture) \
  X(SDL_CreateWindow) \
  X(SDL_Delay) \
  X(SDL_DestroyRenderer) \
  X(SDL_DestroyTexture) \
  X(SDL_DestroyWindow) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetDisplayBounds) \
  X(SDL_GetDisplayUsableBounds) \
  X(SDL_GetError) \
  X(SDL_GetQueuedAudioSize) \
  X(SDL_GetRendererOutputSize) \
  X(SDL_GetTicks64) \
  X(SDL_GetWindowDisplayIndex) \
  X(SDL_GetWindowFlags) \
  X(SDL_GetWindowPosition) \
  X(SDL_GetWindowSize) \
  X(SDL_HideWindow) \
  X(SDL_Init) \
  X(SDL_InitSubSystem) \
  X(SDL_OpenAudioDevice) \
  X(SDL_PauseAudioDevice) \
  X(SDL_PeepEvents) \
  X(SDL_PollEvent) \
  X(SDL_PumpEvents) \
  X(SDL_PushEvent) \
  X(SDL_QueueAudio) \
  X(SDL_Quit) \
  X(SDL_QuitSubSystem) \
  X(SDL_RenderClear) \
  X(SDL_RenderCopy) \
  X(SDL_RenderPresent) \
  X(SDL_SetHint) \
  X(SDL_SetRenderDrawColor) \
  X(SDL_SetTextureBlendMode) \
  X(SDL_SetWindowBordered) \
  X(SDL_SetWindowFullscreen) \
  X(SDL_SetWindowPosition) \
  X(SDL_SetWindowSize) \
  X(SDL_UpdateTexture) \
  X(SDL_WaitEventTimeout)
// clang-format on

// One pointer per function, named as the function is.
struct SdlFunctions {
#define QVX_SDL_POINTER(name) decltype(&::name) name = nullptr;
  QVX_SDL_FUNCTIONS(QVX_SDL_POINTER)
#undef QVX_SDL_POINTER
  // Declared in SDL_syswm.h, which brings the X11 headers and their macros
  // along; only host/x11_window.cpp includes it.
  SDL_bool(SDLCALL* SDL_GetWindowWMInfo)(SDL_Window* window, ::SDL_SysWMinfo* info) = nullptr;
};

// Loads `library` (it stays loaded to the end of the process) and fills
// *functions. False, with a one-line reason in *error, when the library
// cannot be loaded or lacks one of the functions.
bool LoadSdl(const char* library, SdlFunctions* functions, std::string* error);

}  // namespace host

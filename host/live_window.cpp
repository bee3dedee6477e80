// The SDL2 window behind the live front end.
//
// Picture: ComposeScreen gives 0x00RRGGBB words, which are exactly the bytes
// of an ARGB8888 texture with a zero alpha; the texture is drawn with blending
// off, so the alpha byte never matters. The texture is copied, scaled by an
// integer, into the rectangle FitViewport computes, on a black background (the
// letterbox). The same Viewport maps mouse positions back to desktop pixels,
// so the picture and the mouse follow one rule. (This is the arithmetic of
// SDL_RenderSetLogicalSize with SDL_RenderSetIntegerScale, done by us so that
// events keep their window coordinates and the mapping can be tested.)
//
// Input: left-button presses inside the picture go to DesktopMouseDown;
// presses in the letterbox are ignored, as is the wheel there. Releases and drags are clamped to the
// picture's edge instead, so that a drag started on the desktop always ends.
#include "host/live_window.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "host/sdl_keys.h"
#include "host/sdl_library.h"
#include "host/x11_window.h"
#include "platform/desktop/desktop.h"

namespace host {
namespace {

constexpr int kToneRateHz = 22050;
constexpr int kToneMs = 120;
constexpr double kTonePitchHz = 880.0;
constexpr uint32_t kToneBacklogBytes = kToneRateHz * sizeof(int16_t) / 2;  // half a second of queued sound at most

// ALSA's library reports every device it cannot open on stderr, eight lines
// on a machine without sound, when SDL probes it. SDL loads it by this name,
// which gives the same loaded library as ours: its handler, set here to one
// that says nothing, is then the one SDL's probing meets.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!alsa) return;  // no ALSA: nothing to silence
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(IgnoreAlsaMessage);
}

}  // namespace

struct LiveWindow::Impl {
  SdlFunctions sdl;      // filled when Open loads SDL; every call goes through it
  bool videoUp = false;  // SDL is loaded and its video is up: the only state SDL is called in
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int desktopWidth = 1024;
  int desktopHeight = 768;
  Viewport viewport;
  platform::ScreenPicture picture;  // reused for every present
  uint64_t presentedVersion = 0;    // ScreenVersion at the last present, 0 = none yet
  uint64_t lastPresentMs = 0;
  double lastPresentCostMs = 0;
  uint64_t presentCount = 0;
  bool forceNextPresent = true;  // exposed or resized: draw again even if unchanged
  bool failed = false;           // an SDL call failed while running (reported once)
  bool managed = true;           // a window manager places the window (host/x11_window.h)
  bool ownFullscreen = false;    // unmanaged: the window covers the display by its own move and resize
  SDL_Rect windowedPlace{};      // ... and had this place before
  bool leftButtonDown = false;   // a press was given to the desktop and not yet released
  // Sound, opened at the first beep.
  bool audioTried = false;
  SDL_AudioDeviceID audio = 0;
  std::vector<int16_t> tone;

  void ReportFailure(const char* what) {
    if (!failed) std::fprintf(stderr, "SDL: %s: %s\n", what, sdl.SDL_GetError());
    failed = true;
  }

  void UpdateViewport() {
    int width = 0;
    int height = 0;
    if (sdl.SDL_GetRendererOutputSize(renderer, &width, &height) != 0) {
      ReportFailure("cannot read the window size");
      return;
    }
    viewport = FitViewport(width, height, desktopWidth, desktopHeight);
    forceNextPresent = true;
  }

  // Clamps a window position to the picture (for releases and drags).
  void ClampedDesktopPoint(int windowX, int windowY, int16_t* x, int16_t* y) const {
    int clampedX = std::clamp(windowX, viewport.x, viewport.x + viewport.widthPx - 1);
    int clampedY = std::clamp(windowY, viewport.y, viewport.y + viewport.heightPx - 1);
    if (!WindowToDesktop(viewport, clampedX, clampedY, desktopWidth, desktopHeight, x, y)) {
      *x = 0;
      *y = 0;
    }
  }

  void Handle(const SDL_Event& event, LiveListener* listener) {
    switch (event.type) {
      case SDL_QUIT: listener->OnCloseRequested(); break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) listener->OnCloseRequested();
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateViewport();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) forceNextPresent = true;
        break;
      case SDL_MOUSEBUTTONDOWN: {
        if (event.button.button != SDL_BUTTON_LEFT) break;
        int16_t x = 0;
        int16_t y = 0;
        if (!WindowToDesktop(viewport, event.button.x, event.button.y, desktopWidth, desktopHeight, &x, &y))
          break;  // in the letterbox
        leftButtonDown = true;
        platform::DesktopMouseDown(x, y, event.button.timestamp);
        break;
      }
      case SDL_MOUSEBUTTONUP: {
        if (event.button.button != SDL_BUTTON_LEFT || !leftButtonDown) break;
        leftButtonDown = false;
        int16_t x = 0;
        int16_t y = 0;
        ClampedDesktopPoint(event.button.x, event.button.y, &x, &y);
        platform::DesktopMouseUp(x, y, event.button.timestamp);
        break;
      }
      case SDL_MOUSEMOTION: {
        int16_t x = 0;
        int16_t y = 0;
        if (leftButtonDown) {
          ClampedDesktopPoint(event.motion.x, event.motion.y, &x, &y);
        } else if (!WindowToDesktop(viewport, event.motion.x, event.motion.y, desktopWidth, desktopHeight, &x, &y)) {
          break;
        }
        platform::DesktopMouseMove(x, y, event.motion.timestamp);
        break;
      }
      case SDL_MOUSEWHEEL: {
        int16_t x = 0;
        int16_t y = 0;
        if (!WindowToDesktop(viewport, event.wheel.mouseX, event.wheel.mouseY, desktopWidth, desktopHeight, &x, &y))
          break;
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (notches != 0)
          platform::DesktopMouseWheel(x, y, static_cast<int16_t>(std::clamp(notches, -100, 100)),
                                      event.wheel.timestamp);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        bool down = event.type == SDL_KEYDOWN;
        SDL_Keycode key = event.key.keysym.sym;
        uint16_t modifiers = event.key.keysym.mod;
        HostKey hostKey = HostKeyFor(key, modifiers);
        if (hostKey != HostKey::None) {
          if (!down || event.key.repeat) break;
          if (hostKey == HostKey::Screenshot) listener->OnScreenshotKey();
          if (hostKey == HostKey::Record) listener->OnRecordKey();
          if (hostKey == HostKey::Fullscreen) ToggleFullscreen();
          break;
        }
        uint16_t virtualKey = VirtualKeyFor(key);
        if (virtualKey) platform::DesktopKey(virtualKey, DesktopModifiers(modifiers), down);
        break;
      }
      default: break;
    }
  }

  // Takes the window events that came with the window's first exposure
  // (size, exposure), so that the program's first polls do not pay for a
  // present of an unchanged screen. On an X display the server is asked for
  // a round trip first: once it has answered, the exposure of a window that
  // is viewable is among the events queued (X makes it as the window becomes
  // viewable). No clock is waited on: where the window is not viewable yet
  // (a window manager shows it later) or the driver is not X11, the events
  // already there are taken, and an exposure that comes later costs one
  // present more. A close request among them is put back for the session.
  // True when the exposure was taken (the caller then presents).
  bool AwaitFirstExposure() {
    // The drivers without a screen never expose a window.
    const char* driver = sdl.SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) return false;
    SyncWithX11Server(sdl, window);
    sdl.SDL_PumpEvents();
    bool exposed = false;
    SDL_Event pending[32];
    const int count = sdl.SDL_PeepEvents(pending, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i) exposed = exposed || pending[i].window.event == SDL_WINDOWEVENT_EXPOSED;
    if (!exposed) return false;
    bool closeRequested = false;
    SDL_Event event;
    while (sdl.SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1) {
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested = true;
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateViewport();
    }
    if (closeRequested) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      sdl.SDL_PushEvent(&quit);
    }
    return true;
  }

  // The scale asked for (0: the largest that fits), but never a window
  // larger than the display can show: a larger one is said so, once.
  int ScaleForDisplay(int requestedScale) {
    SDL_Rect usable{};
    if (sdl.SDL_GetDisplayUsableBounds(0, &usable) != 0 && sdl.SDL_GetDisplayBounds(0, &usable) != 0) usable = {};
    int scale = WindowScale(requestedScale, usable.w, usable.h, desktopWidth, desktopHeight);
    if (requestedScale > scale)
      std::fprintf(stderr, "host: --scale %d does not fit the display (%dx%d): using %d\n", requestedScale, usable.w,
                   usable.h, scale);
    return scale;
  }

  // The letterbox follows the window's size at every resize and at every
  // present, whether or not an event said so.
  void RefreshViewport() {
    int width = 0;
    int height = 0;
    if (sdl.SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return;
    Viewport fitted = FitViewport(width, height, desktopWidth, desktopHeight);
    if (fitted.scale == viewport.scale && fitted.x == viewport.x && fitted.y == viewport.y) return;
    viewport = fitted;
    forceNextPresent = true;
  }

  // Without a window manager, fullscreen is the window moved and resized to
  // cover the display, and back: X applies both at once, and SDL's idea of
  // the window's size stays the window's real one.
  void ToggleOwnFullscreen() {
    if (!ownFullscreen) {
      int display = std::max(sdl.SDL_GetWindowDisplayIndex(window), 0);
      SDL_Rect bounds{};
      if (sdl.SDL_GetDisplayBounds(display, &bounds) != 0) {
        std::fprintf(stderr, "SDL: cannot switch fullscreen: %s\n", sdl.SDL_GetError());
        return;
      }
      sdl.SDL_GetWindowPosition(window, &windowedPlace.x, &windowedPlace.y);
      sdl.SDL_GetWindowSize(window, &windowedPlace.w, &windowedPlace.h);
      sdl.SDL_SetWindowBordered(window, SDL_FALSE);
      sdl.SDL_SetWindowPosition(window, bounds.x, bounds.y);
      sdl.SDL_SetWindowSize(window, bounds.w, bounds.h);
    } else {
      sdl.SDL_SetWindowSize(window, windowedPlace.w, windowedPlace.h);
      sdl.SDL_SetWindowPosition(window, windowedPlace.x, windowedPlace.y);
      sdl.SDL_SetWindowBordered(window, SDL_TRUE);
    }
    ownFullscreen = !ownFullscreen;
    UpdateViewport();
  }

  void ToggleFullscreen() {
    if (!managed) {
      ToggleOwnFullscreen();
      return;
    }
    bool fullscreen = (sdl.SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (sdl.SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      // Not fatal: the window stays as it was.
      std::fprintf(stderr, "SDL: cannot switch fullscreen: %s\n", sdl.SDL_GetError());
      return;
    }
    UpdateViewport();
  }

  // Where no sound device exists the beeps are silent, and say nothing:
  // only a sound driver asked for by name (SDL_AUDIODRIVER) that fails is
  // worth a line.
  void OpenAudio() {
    audioTried = true;
    const bool named = std::getenv("SDL_AUDIODRIVER") != nullptr;
    if (!named) SilenceAlsa();
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (named) std::fprintf(stderr, "SDL: no sound for beeps: %s\n", sdl.SDL_GetError());
      return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kToneRateHz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 512;
    SDL_AudioSpec obtained{};
    audio = sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (audio == 0) {
      if (named) std::fprintf(stderr, "SDL: no sound for beeps: %s\n", sdl.SDL_GetError());
      sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    // A sine tone with a short fade at both ends, so it does not click.
    int samples = kToneRateHz * kToneMs / 1000;
    int fade = kToneRateHz / 200;
    tone.resize(samples);
    for (int i = 0; i < samples; ++i) {
      double envelope = std::min({1.0, double(i) / fade, double(samples - 1 - i) / fade});
      tone[i] =
          static_cast<int16_t>(8000.0 * envelope * std::sin(2.0 * std::numbers::pi * kTonePitchHz * i / kToneRateHz));
    }
    sdl.SDL_PauseAudioDevice(audio, 0);
  }
};

LiveWindow::LiveWindow() : impl_(std::make_unique<Impl>()) {}

LiveWindow::~LiveWindow() {
  const SdlFunctions& sdl = impl_->sdl;
  if (impl_->audio) sdl.SDL_CloseAudioDevice(impl_->audio);
  if (impl_->texture) sdl.SDL_DestroyTexture(impl_->texture);
  if (impl_->renderer) sdl.SDL_DestroyRenderer(impl_->renderer);
  if (impl_->window) sdl.SDL_DestroyWindow(impl_->window);
  if (impl_->videoUp) sdl.SDL_Quit();
}

LiveOpenResult LiveWindow::Open(const LiveSettings& settings, std::string* error) {
  Impl& d = *impl_;
  d.desktopWidth = std::max(settings.desktopWidth, 1);
  d.desktopHeight = std::max(settings.desktopHeight, 1);
  // No display server named and no driver asked for: nothing to show a
  // window on, and probing the drivers would only print their complaints.
  // SDL is not even loaded then.
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  const char* x11Display = std::getenv("DISPLAY");
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  if (!requested && !x11Display && !waylandDisplay) {
    *error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return LiveOpenResult::NoDisplay;
  }
  // A display exists but SDL is missing: say so and stop, rather than run
  // without the window that was asked for.
  if (!LoadSdl(settings.sdlLibrary.c_str(), &d.sdl, error)) {
    *error += " (--headless runs without it)";
    return LiveOpenResult::Failed;
  }
  const SdlFunctions& sdl = d.sdl;
  sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  sdl.SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Closing the window is a request to the session, not an SDL_QUIT of its own.
  sdl.SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // SIGINT and SIGTERM are the host's (host/interrupt.h), not SDL_QUIT events.
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only one of the display servers is named: SDL tries that one alone, so
  // that a server that cannot be reached is said so by name and the others
  // are not probed (which prints their complaints).
  const char* only = nullptr;
  if (!requested && x11Display && !waylandDisplay) only = "x11";
  if (!requested && waylandDisplay && !x11Display) only = "wayland";
  if (only) sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, only);
  if (x11Display) LetLostWindowEventsPass();
  if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (requested)
      *error = std::string("no display: SDL_VIDEODRIVER=") + requested + ": " + sdl.SDL_GetError();
    else if (only && std::strcmp(only, "x11") == 0)
      *error = std::string("no display: the X display \"") + x11Display + "\" cannot be opened";
    else if (only)
      *error = std::string("no display: the Wayland display \"") + waylandDisplay + "\" cannot be reached";
    else
      *error = std::string("no display: ") + sdl.SDL_GetError();
    return LiveOpenResult::NoDisplay;
  }
  d.videoUp = true;
  // Where no display exists SDL falls back by itself on a driver without a
  // screen ("offscreen"); a window there is seen by nobody, and a program
  // waiting in it for a click would wait for ever. Such a driver counts as a
  // display only when it was asked for by name (the tests ask for "dummy").
  const char* driver = sdl.SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(requested && strcasecmp(requested, driver) == 0)) {
    *error = std::string("no display: SDL found only its \"") + driver + "\" video driver";
    return LiveOpenResult::NoDisplay;
  }
  int scale = d.ScaleForDisplay(settings.scale);
  // Made windowed, and made fullscreen once it is known who does that.
  d.window = sdl.SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  d.desktopWidth * scale, d.desktopHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!d.window) {
    *error = std::string("SDL: cannot make a window: ") + sdl.SDL_GetError();
    return LiveOpenResult::NoDisplay;
  }
  d.managed = WindowIsManaged(sdl, d.window);
  d.renderer = sdl.SDL_CreateRenderer(d.window, -1, 0);
  if (!d.renderer) {
    *error = std::string("SDL: cannot make a renderer: ") + sdl.SDL_GetError();
    return LiveOpenResult::Failed;
  }
  d.texture = sdl.SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, d.desktopWidth,
                                    d.desktopHeight);
  if (!d.texture) {
    *error = std::string("SDL: cannot make the screen texture: ") + sdl.SDL_GetError();
    return LiveOpenResult::Failed;
  }
  if (sdl.SDL_SetTextureBlendMode(d.texture, SDL_BLENDMODE_NONE) != 0) {
    *error = std::string("SDL: cannot set the texture's blend mode: ") + sdl.SDL_GetError();
    return LiveOpenResult::Failed;
  }
  if (settings.fullscreen) d.ToggleFullscreen();
  d.UpdateViewport();
  if (d.failed) {
    *error = "SDL: cannot read the window size";
    return LiveOpenResult::Failed;
  }
  // The first frame costs several times a later one (the renderer sets
  // itself up), and the window's first exposure asks for another: both are
  // paid here, before the program runs.
  if (!Present(0, true)) {
    *error = "SDL: cannot show the first frame";
    return LiveOpenResult::Failed;
  }
  if (d.AwaitFirstExposure() && !Present(0, true)) {
    *error = "SDL: cannot show the first frame";
    return LiveOpenResult::Failed;
  }
  return LiveOpenResult::Ready;
}

void LiveWindow::Pump(LiveListener* listener) {
  if (!impl_->videoUp) return;
  const SdlFunctions& sdl = impl_->sdl;
  SDL_Event event;
  while (sdl.SDL_PollEvent(&event)) impl_->Handle(event, listener);
}

void LiveWindow::Wait(LiveListener* listener, int timeoutMs) {
  if (!impl_->videoUp) return;
  const SdlFunctions& sdl = impl_->sdl;
  SDL_Event event;
  if (sdl.SDL_WaitEventTimeout(&event, std::max(timeoutMs, 1))) {
    impl_->Handle(event, listener);
    Pump(listener);
  }
}

bool LiveWindow::Present(uint64_t minimumIntervalMs, bool force) {
  Impl& d = *impl_;
  if (d.failed || !d.videoUp) return false;
  const SdlFunctions& sdl = d.sdl;
  // The desktop's clock (the one events are stamped with) ends a beep's
  // caption flash, which changes the screen.
  uint64_t nowMs = sdl.SDL_GetTicks64();
  platform::DesktopTick(nowMs);
  d.RefreshViewport();
  uint64_t version = platform::ScreenVersion();
  force = force || d.forceNextPresent;
  if (!force && version == d.presentedVersion) return true;
  if (!force && nowMs - d.lastPresentMs < minimumIntervalMs) return true;
  auto start = std::chrono::steady_clock::now();
  platform::ComposeScreen(&d.picture);
  if (d.picture.width != d.desktopWidth || d.picture.height != d.desktopHeight ||
      d.picture.pixels.size() != static_cast<size_t>(d.desktopWidth) * d.desktopHeight) {
    if (!d.failed)
      std::fprintf(stderr, "host: the composed screen is %dx%d, the window shows %dx%d\n", d.picture.width,
                   d.picture.height, d.desktopWidth, d.desktopHeight);
    d.failed = true;
    return false;
  }
  if (sdl.SDL_UpdateTexture(d.texture, nullptr, d.picture.pixels.data(), d.desktopWidth * 4) != 0) {
    d.ReportFailure("cannot update the screen texture");
    return false;
  }
  SDL_Rect target{d.viewport.x, d.viewport.y, d.viewport.widthPx, d.viewport.heightPx};
  if (sdl.SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255) != 0 || sdl.SDL_RenderClear(d.renderer) != 0 ||
      sdl.SDL_RenderCopy(d.renderer, d.texture, nullptr, &target) != 0) {
    d.ReportFailure("cannot draw the screen");
    return false;
  }
  sdl.SDL_RenderPresent(d.renderer);
  d.presentedVersion = version;
  d.lastPresentMs = nowMs;
  ++d.presentCount;
  d.forceNextPresent = false;
  d.lastPresentCostMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

double LiveWindow::LastPresentCostMs() const { return impl_->lastPresentCostMs; }

uint64_t LiveWindow::PresentCount() const { return impl_->presentCount; }

bool LiveWindow::ShortWaitsIdle() const { return false; }

bool LiveWindow::ScreenChanged() const {
  return impl_->forceNextPresent || platform::ScreenVersion() != impl_->presentedVersion;
}

void LiveWindow::Beep() {
  Impl& d = *impl_;
  if (!d.videoUp) return;
  if (!d.audioTried) d.OpenAudio();
  if (!d.audio) return;
  const SdlFunctions& sdl = d.sdl;
  // A beep while the last ones still sound adds nothing but delay.
  if (sdl.SDL_GetQueuedAudioSize(d.audio) > kToneBacklogBytes) return;
  if (sdl.SDL_QueueAudio(d.audio, d.tone.data(), static_cast<uint32_t>(d.tone.size() * sizeof(int16_t))) != 0) {
    std::fprintf(stderr, "SDL: cannot play a beep: %s\n", sdl.SDL_GetError());
    sdl.SDL_CloseAudioDevice(d.audio);
    d.audio = 0;
  }
}

void LiveWindow::Hide() {
  if (impl_->window) impl_->sdl.SDL_HideWindow(impl_->window);
}

void LiveWindow::ToggleFullscreen() {
  if (impl_->window) impl_->ToggleFullscreen();
}

Viewport LiveWindow::CurrentViewport() const { return impl_->viewport; }

}  // namespace host

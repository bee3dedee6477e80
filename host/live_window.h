// The live front end: one SDL2 window that shows the desktop at an integer
// scale, takes the user's mouse and keyboard to the desktop, and plays
// MessageBeep as a short tone.
//
// The steps are those of a render backend: Open once; then, as often as the
// session likes, Pump (take pending events), Wait (sleep until an event or a
// timeout) and Present (compose and show the screen when it changed, at most
// about 60 times a second). Only this file's implementation knows SDL, which
// Open loads (host/sdl_library.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/viewport.h"

namespace host {

// What the live window hands back to the session: the host's own keys and
// the user's wish to close the window. Desktop input goes straight to the
// desktop.
class LiveListener {
 public:
  virtual ~LiveListener() = default;
  virtual void OnCloseRequested() = 0;  // the SDL window's close button
  virtual void OnScreenshotKey() = 0;   // Ctrl+F5
  virtual void OnRecordKey() = 0;       // Ctrl+F7
};

struct LiveSettings {
  std::string title;        // window title: the program's name
  int scale = 0;            // 0: the largest that fits the display
  bool fullscreen = false;  // start in desktop fullscreen
  int desktopWidth = 1024;
  int desktopHeight = 768;
  std::string sdlLibrary = "libSDL2-2.0.so.0";  // loaded by Open where a display exists (kSdlLibrary)
};

enum class LiveOpenResult {
  Ready,      // the window is up
  NoDisplay,  // no display could be opened: run headless instead
  Failed,     // a display exists but setting up failed: stop (error says why)
};

class LiveWindow {
 public:
  LiveWindow();
  ~LiveWindow();  // releases every SDL object and shuts SDL down
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Initialises SDL video and makes the window, renderer and texture. Call once.
  LiveOpenResult Open(const LiveSettings& settings, std::string* error);

  // Takes every pending SDL event to the desktop or the listener. Cheap when
  // nothing is pending; call every millisecond or two.
  void Pump(LiveListener* listener);

  // Sleeps until an event arrives or timeoutMs pass, then pumps.
  void Wait(LiveListener* listener, int timeoutMs);

  // True where Wait leaves the processor idle for any timeout, however
  // short (the page's front end: the browser's timer). The SDL window's
  // pacing keeps its waits to 2 ms and more, and sleeps the rest itself.
  bool ShortWaitsIdle() const;

  // Shows the screen if it changed since the last present (or `force`) and at
  // least minimumIntervalMs passed since then (on SDL's clock). Returns false
  // after an SDL failure (reported on stderr once).
  bool Present(uint64_t minimumIntervalMs, bool force);

  // Milliseconds the last present took (compose, upload and present).
  double LastPresentCostMs() const;

  // Frames presented so far (tests and measurements).
  uint64_t PresentCount() const;

  // True when the screen changed since the last present.
  bool ScreenChanged() const;

  // Plays a short tone where audio exists; never blocks, never fails.
  void Beep();

  // Takes the window off the screen (the program is ending without it).
  void Hide();

  void ToggleFullscreen();

  // The desktop's place in the window, for tests.
  Viewport CurrentViewport() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host

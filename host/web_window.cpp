// The live front end in a web page, in place of the SDL2 window: the same
// LiveWindow steps (Pump, Wait, Present), with the page's canvas as the
// screen and the page's script as the source of input.
//
// The program runs on the page's main thread and gives the browser its turn
// through Asyncify: Pump yields once a frame's worth of time has passed since
// the last yield, and Wait sleeps until the page has input or the time is up.
// Between turns the page only queues input; everything reaches the desktop
// here, from inside the message calls, as the SDL window's events do.
//
// Picture: ComposeScreen's 0x00RRGGBB words become RGBA bytes with an opaque
// alpha, which the page puts into its 1024 x 768 canvas as they are; only
// the rectangle around the pixels that changed since the last picture is
// converted and put.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/live_window.h"
#include "host/web_events.h"
#include "platform/desktop/desktop.h"
#include "platform/user/user.h"

// The page's side (web/page.js keeps Module.qvxHost).
// The page's JavaScript below is kept as written.
// clang-format off
EM_JS(int, qvx_web_take_event, (int32_t* out), {
  const host = Module.qvxHost;
  if (!host || host.events.length === 0) return 0;
  const event = host.events.shift();
  for (let i = 0; i < 6; ++i) HEAP32[(out >> 2) + i] = event[i] | 0;
  return 1;
});

EM_JS(int, qvx_web_has_event, (), {
  const host = Module.qvxHost;
  return host && host.events.length > 0 ? 1 : 0;
});

EM_ASYNC_JS(void, qvx_web_wait, (int timeoutMs, int forUser), {
  await Module.qvxHost.waitForInput(timeoutMs, forUser !== 0);
});

EM_ASYNC_JS(void, qvx_web_yield, (), {
  await Module.qvxHost.yieldToBrowser();
});

EM_JS(void, qvx_web_present, (const uint8_t* rgba, const int32_t* changed, const char* state), {
  const rect = Array.from(HEAP32.subarray(changed >> 2, (changed >> 2) + 4));
  Module.qvxHost.present(HEAPU8.subarray(rgba, rgba + rect[2] * rect[3] * 4), rect, UTF8ToString(state));
});

EM_JS(void, qvx_web_title, (int window, const char* title), {
  Module.qvxHost.titleChanged(window, UTF8ToString(title));
});

EM_JS(void, qvx_web_beep, (), {
  Module.qvxHost.beep();
});

EM_JS(void, qvx_web_key, (int key), {
  Module.qvxHost.hostKey(key);
});

EM_JS(void, qvx_web_toggle_fullscreen, (), {
  Module.qvxHost.toggleFullscreen();
});
// clang-format on

namespace host {
namespace {

// Yield to the browser this often while the program runs (about half a
// frame), so that a click is taken within the frame it came in.
constexpr double kYieldIntervalMs = 8.0;

// The session waits this long or longer only where the program waits for the
// user (its message loop, an open menu); its pacing waits are shorter. The
// page says which it is.
constexpr int kUserWaitMs = 16;

// While the program draws, the page shows at most about 30 pictures a
// second: each one costs the browser a copy of the whole canvas, which at 60
// would be most of the page's time at the live pace. Where the program
// waits for the user (a menu, its message loop) the session's 60 hold.
constexpr uint64_t kDrawingFrameIntervalMs = 33;

enum EventType : int32_t {
  kMouseDown = 1,
  kMouseUp = 2,
  kMouseMove = 3,
  kKeyDown = 4,
  kKeyUp = 5,
  kCloseRequest = 6,
  kScreenshotKey = 7,
  kRecordKey = 8,
  kProgramEvent = 16,  // and above: for the program (web_events.h)
};

void AppendRect(std::string* out, const platform::RECT& rect) {
  *out += "[" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
          std::to_string(rect.bottom) + "]";
}

void AppendString(std::string* out, const char* text) {
  *out += '"';
  for (const char* c = text; *c; ++c) {
    unsigned char ch = static_cast<unsigned char>(*c);
    if (ch == '"' || ch == '\\') {
      *out += '\\';
      *out += *c;
    } else if (ch < 0x20 || ch >= 0x80) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      *out += escaped;
    } else {
      *out += *c;
    }
  }
  *out += '"';
}

}  // namespace

ProgramEventHandler programEventHandler = nullptr;

void SetProgramEventHandler(ProgramEventHandler handler) { programEventHandler = handler; }

struct LiveWindow::Impl {
  int desktopWidth = 1024;
  int desktopHeight = 768;
  bool open = false;
  bool hidden = false;
  platform::ScreenPicture picture;
  std::vector<uint8_t> rgba;
  uint64_t presentedVersion = 0;
  double lastPresentMs = 0;
  double lastPresentCostMs = 0;
  uint64_t presentCount = 0;
  bool forceNextPresent = true;
  double lastYieldMs = 0;
  bool leftButtonDown = false;
  bool waitingForUser = false;                   // the last wait was the program's wait for the user, and no Pump since
  std::map<platform::HWND, std::string> titles;  // as last told to the page
  std::vector<uint32_t> shown;                   // the composed screen the page shows

  // Sets `changed` to the rectangle around the pixels that differ from those
  // shown (the whole screen when `whole`) and turns that rectangle into RGBA
  // bytes, row after row: the page puts only that into its canvas.
  void Convert(bool whole, int32_t changed[4]) {
    const int width = picture.width;
    const int height = picture.height;
    const uint32_t* now = picture.pixels.data();
    int left = width, right = -1, top = height, bottom = -1;
    if (whole) {
      left = top = 0;
      right = width - 1;
      bottom = height - 1;
    } else {
      const uint32_t* before = shown.data();
      for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * width;
        if (std::memcmp(now + row, before + row, static_cast<size_t>(width) * sizeof(uint32_t)) == 0) continue;
        int first = 0;
        while (now[row + first] == before[row + first]) ++first;
        int last = width - 1;
        while (now[row + last] == before[row + last]) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top == height) top = y;
        bottom = y;
      }
      if (bottom < 0) return;
    }
    rgba.resize(static_cast<size_t>(right - left + 1) * (bottom - top + 1) * 4);
    uint8_t* out = rgba.data();
    for (int y = top; y <= bottom; ++y) {
      const size_t row = static_cast<size_t>(y) * width;
      for (int x = left; x <= right; ++x, out += 4) {
        const uint32_t pixel = now[row + x];
        out[0] = static_cast<uint8_t>(pixel >> 16);
        out[1] = static_cast<uint8_t>(pixel >> 8);
        out[2] = static_cast<uint8_t>(pixel);
        out[3] = 255;
      }
    }
    changed[0] = left;
    changed[1] = top;
    changed[2] = right - left + 1;
    changed[3] = bottom - top + 1;
  }

  // Tells the page every title that changed since the last look (the page
  // times the program's phases by them), by window handle.
  void NoteTitles() {
    for (platform::HWND window : platform::ListWindows()) {
      char title[256] = {};
      platform::GetWindowText(window, title, sizeof title);
      std::string& known = titles[window];
      if (known != title) {
        known = title;
        qvx_web_title(window, title);
      }
    }
  }

  void Handle(const int32_t event[6], LiveListener* listener) {
    const int16_t x = static_cast<int16_t>(event[1]);
    const int16_t y = static_cast<int16_t>(event[2]);
    const uint64_t timeMs = static_cast<uint32_t>(event[5]);
    switch (event[0]) {
      case kMouseDown:
        leftButtonDown = true;
        platform::DesktopMouseDown(x, y, timeMs);
        break;
      case kMouseUp:
        if (!leftButtonDown) break;
        leftButtonDown = false;
        platform::DesktopMouseUp(x, y, timeMs);
        break;
      case kMouseMove: platform::DesktopMouseMove(x, y, timeMs); break;
      case kKeyDown:
      case kKeyUp:
        platform::DesktopKey(static_cast<uint16_t>(event[3]), static_cast<uint8_t>(event[4]), event[0] == kKeyDown);
        break;
      case kCloseRequest: listener->OnCloseRequested(); break;
      case kScreenshotKey:
        // The page saves the canvas itself (the browser's own PNG encoder).
        qvx_web_key(kScreenshotKey);
        break;
      case kRecordKey: qvx_web_key(kRecordKey); break;
      default:
        if (event[0] >= kProgramEvent && programEventHandler)
          programEventHandler(event[0] - kProgramEvent, event[3], event[4]);
        break;
    }
  }

  void Drain(LiveListener* listener) {
    int32_t event[6];
    while (qvx_web_take_event(event)) Handle(event, listener);
  }

  std::string State() const {
    std::string out = "{\"windows\":[";
    std::vector<platform::HWND> windows = platform::ListWindows();
    for (size_t i = 0; i < windows.size(); ++i) {
      platform::WindowLayout layout;
      if (!platform::GetWindowLayout(windows[i], &layout)) continue;
      char title[256] = {};
      platform::GetWindowText(windows[i], title, sizeof title);
      if (out.back() != '[') out += ',';
      out += "{\"id\":" + std::to_string(windows[i]) + ",\"title\":";
      AppendString(&out, title);
      out += ",\"iconic\":";
      out += platform::IsIconic(windows[i]) ? "true" : "false";
      out += ",\"frame\":";
      AppendRect(&out, layout.frame);
      out += ",\"client\":";
      AppendRect(&out, layout.client);
      out += ",\"caption\":";
      AppendRect(&out, layout.caption);
      out += ",\"menuBox\":";
      AppendRect(&out, layout.systemMenuBox);
      out += ",\"minimizeBox\":";
      AppendRect(&out, layout.minimizeBox);
      out += ",\"icon\":";
      AppendRect(&out, layout.icon);
      out += "}";
    }
    // The open drop-down's items: where each is, its text and whether it is greyed.
    out += "],\"menu\":[";
    platform::HWND menuWindow = platform::GetOpenMenuWindow();
    platform::HMENU menu = menuWindow ? platform::GetSystemMenu(menuWindow, platform::FALSE) : 0;
    platform::RECT item;
    for (int16_t position = 0; menu && platform::GetOpenMenuItemRect(position, &item); ++position) {
      char text[64] = {};
      platform::GetMenuString(menu, static_cast<uint16_t>(position), text, sizeof text, platform::MF_BYPOSITION);
      const int16_t flags = platform::GetMenuState(menu, static_cast<uint16_t>(position), platform::MF_BYPOSITION);
      if (position > 0) out += ',';
      out += "{\"rect\":";
      AppendRect(&out, item);
      out += ",\"text\":";
      AppendString(&out, text);
      out += ",\"grayed\":";
      out += (flags != -1 && (flags & platform::MF_GRAYED)) ? "true" : "false";
      out += "}";
    }
    out += "]}";
    return out;
  }
};

LiveWindow::LiveWindow() : impl_(std::make_unique<Impl>()) {}

// The desktop as the program leaves it (its windows gone, a menu closed)
// is the page's last picture, not the frame before the end.
LiveWindow::~LiveWindow() {
  if (impl_->open && !impl_->hidden) Present(0, true);
}

LiveOpenResult LiveWindow::Open(const LiveSettings& settings, std::string* /*error*/) {
  impl_->desktopWidth = settings.desktopWidth;
  impl_->desktopHeight = settings.desktopHeight;
  impl_->open = true;
  impl_->lastYieldMs = emscripten_get_now();
  Present(0, true);
  return LiveOpenResult::Ready;
}

void LiveWindow::Pump(LiveListener* listener) {
  Impl& d = *impl_;
  if (!d.open) return;
  d.NoteTitles();
  double now = emscripten_get_now();
  d.waitingForUser = false;
  if (now - d.lastYieldMs >= kYieldIntervalMs) {
    qvx_web_yield();
    d.lastYieldMs = emscripten_get_now();
  }
  d.Drain(listener);
}

void LiveWindow::Wait(LiveListener* listener, int timeoutMs) {
  Impl& d = *impl_;
  if (!d.open) return;
  d.NoteTitles();
  d.waitingForUser = timeoutMs >= kUserWaitMs;
  // The page is told that the program waits for the user only with the
  // screen it waits on in the canvas.
  if (d.waitingForUser && ScreenChanged()) Present(0, false);
  if (!qvx_web_has_event()) qvx_web_wait(timeoutMs < 1 ? 1 : timeoutMs, d.waitingForUser ? 1 : 0);
  d.lastYieldMs = emscripten_get_now();
  d.Drain(listener);
}

bool LiveWindow::Present(uint64_t minimumIntervalMs, bool force) {
  Impl& d = *impl_;
  if (!d.open || d.hidden) return true;
  double nowMs = emscripten_get_now();
  platform::DesktopTick(static_cast<uint64_t>(nowMs));
  uint64_t version = platform::ScreenVersion();
  force = force || d.forceNextPresent;
  if (!force && version == d.presentedVersion) return true;
  if (!d.waitingForUser) minimumIntervalMs = std::max(minimumIntervalMs, kDrawingFrameIntervalMs);
  if (!force && nowMs - d.lastPresentMs < static_cast<double>(minimumIntervalMs)) return true;
  if (!platform::ComposeScreen(&d.picture)) return false;
  const size_t count = static_cast<size_t>(d.picture.width) * d.picture.height;
  if (d.picture.pixels.size() != count) return false;
  int32_t changed[4] = {0, 0, 0, 0};  // left, top, width, height
  d.Convert(force || d.shown.size() != count, changed);
  std::swap(d.picture.pixels, d.shown);  // the next picture is composed into the store before this one
  d.NoteTitles();
  std::string state = d.State();
  qvx_web_present(d.rgba.data(), changed, state.c_str());
  d.presentedVersion = version;
  d.lastPresentMs = nowMs;
  ++d.presentCount;
  d.forceNextPresent = false;
  d.lastPresentCostMs = emscripten_get_now() - nowMs;
  return true;
}

double LiveWindow::LastPresentCostMs() const { return impl_->lastPresentCostMs; }

uint64_t LiveWindow::PresentCount() const { return impl_->presentCount; }

bool LiveWindow::ScreenChanged() const {
  return impl_->forceNextPresent || platform::ScreenVersion() != impl_->presentedVersion;
}

void LiveWindow::Beep() { qvx_web_beep(); }

void LiveWindow::Hide() { impl_->hidden = true; }

void LiveWindow::ToggleFullscreen() { qvx_web_toggle_fullscreen(); }

bool LiveWindow::ShortWaitsIdle() const { return true; }

Viewport LiveWindow::CurrentViewport() const {
  Viewport viewport;
  viewport.widthPx = impl_->desktopWidth;
  viewport.heightPx = impl_->desktopHeight;
  return viewport;
}

}  // namespace host

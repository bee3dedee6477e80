// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// The screen: window frames, captions, system menus, icons of minimised
// windows, hit testing, user input turned into messages, and the composed RGB
// picture. Composition runs only when a picture is asked for.
//
// No call throws: one that cannot get the memory it needs fails as it fails
// for any other reason, and changes nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace qvx::platform {

constexpr int16_t kFrameBorderPx = 3;     // border on every side of a window
constexpr int16_t kCaptionHeightPx = 18;  // caption bar below the top border
constexpr int16_t kIconSizePx = 32;

// Modifier keys held with a key or click.
enum KeyModifier : uint8_t { kModNone = 0, kModShift = 1, kModCtrl = 2, kModAlt = 4 };

// Input, as a front end or a test delivers it. Coordinates are screen pixels;
// timeMs is a monotonic time used to recognise double clicks (two downs
// within 500 ms and 4 pixels). A click on the system-menu box (or Alt+Space)
// opens its drop-down and posts the window WM_SYSCOMMAND SC_MOUSEMENU (or
// SC_KEYMENU), whose dispatch runs the menu's modal loop until the drop-down
// closes; a click on an enabled item posts WM_SYSCOMMAND with its
// identifier; greyed items and separators do nothing; a click elsewhere closes
// the drop-down. A double click on the system-menu box acts as the Close
// item. The menu's Move and Switch To (also Ctrl+Esc) run modal loops of
// their own: the window follows the arrow keys and the mouse; a list of the
// windows offers one to activate. Alt+F4 acts as the Close item of the active window. A click
// on the minimise button minimises; a double click on an icon restores.
// Dragging a caption moves the window.
void DesktopMouseDown(int16_t x, int16_t y, uint64_t timeMs);
void DesktopMouseUp(int16_t x, int16_t y, uint64_t timeMs);
void DesktopMouseMove(int16_t x, int16_t y, uint64_t timeMs);
void DesktopKey(uint16_t virtualKey, uint8_t modifiers, bool down);
// The wheel turned by `notches` (positive away from the user) with the
// cursor at (x, y): WM_MOUSEWHEEL to the client area under it. Nothing while
// a menu, the window list, a move or a caption drag is under way, nor over a
// frame, a caption or the bare desktop.
void DesktopMouseWheel(int16_t x, int16_t y, int16_t notches, uint64_t timeMs);

// Tells the desktop the time (the same clock as the input's timeMs). A front
// end that shows the screen live calls it before composing; only then does
// MessageBeep flash the active caption, for a quarter of a second. Without
// it (headless, tests) no flash is drawn.
void DesktopTick(uint64_t timeMs);

// Chooses a system-menu command of a window as the user would: posts
// WM_SYSCOMMAND with `command` only when the window's system menu holds it
// enabled. Returns TRUE when posted.
BOOL ChooseSystemMenuCommand(HWND window, uint16_t command);

// The first window, from the top of the z-order, whose system menu holds
// `command` enabled; 0 when none does.
HWND FindWindowOffering(uint16_t command);

// All live windows from the bottom of the z-order to the top (empty when
// memory runs out).
std::vector<HWND> ListWindows();

// Screen geometry of the parts a user clicks, for tests and front ends.
struct WindowLayout {
  RECT frame;          // outer rectangle
  RECT client;         // client area, screen coordinates
  RECT caption;        // caption bar
  RECT systemMenuBox;  // left of the caption
  RECT minimizeBox;    // right of the caption
  RECT icon;           // where the icon is shown while minimised
};
BOOL GetWindowLayout(HWND window, WindowLayout* layout);

// Screen rectangle of item `position` of the open drop-down; FALSE when no
// drop-down is open or the position is out of range.
BOOL GetOpenMenuItemRect(int16_t position, RECT* rect);
HWND GetOpenMenuWindow();  // the window whose drop-down is open, or 0

// A window's client area as indices with the palette it is shown through.
struct WindowPicture {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint8_t> indices;  // width * height, row by row
  PALETTEENTRY palette[256] = {};
  uint16_t paletteSize = 0;
};
// FALSE for a bad handle or when memory runs out; `picture` is then as it was.
BOOL CaptureWindow(HWND window, WindowPicture* picture);

// Composes the whole screen as 0x00RRGGBB pixels, width * height, row by row.
struct ScreenPicture {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint32_t> pixels;
};
// FALSE, with `picture` as it was, when memory runs out (or for null). A
// picture kept from an earlier call reuses its pixel store.
BOOL ComposeScreen(ScreenPicture* picture);
// Rows top .. top + rows - 1 of that picture, into `pixels` (rows * the
// screen's width words), exactly as ComposeScreen has them: a picture made
// in bands, without the whole screen in memory at once. FALSE, with nothing
// written, for rows not all on the screen, and when memory runs out. It only
// reads the System, so several threads may compose bands at once while
// nothing changes it.
BOOL ComposeScreenRows(int16_t top, int16_t rows, uint32_t* pixels);
// The screen's size in pixels; 0 x 0 without a System.
struct ScreenSize {
  int16_t width = 0;
  int16_t height = 0;
};
ScreenSize GetScreenSize();
// Makes the screen width x height pixels (each 1..32767), as a display of
// that size would be; windows keep their places. FALSE without a System or
// for a size out of range.
BOOL SetScreenSize(int16_t width, int16_t height);

// Text in the desktop's own font (the captions' and menus'), drawn into a
// picture of the screen's kind with its top-left at x, y and clipped to the
// picture; and the size it takes.
void DrawScreenText(ScreenPicture* picture, int x, int y, std::string_view text, uint32_t color);
ScreenSize ScreenTextSize(std::string_view text);

// Asks the host to stop pacing the program's polls (HostHooks::OnUnpace).
void RequestUnpacedPolls();

// Grows by one with every change that can alter the composed picture
// (a pixel, a palette entry, a window moved, shown, retitled or raised).
uint64_t ScreenVersion();

}  // namespace qvx::platform

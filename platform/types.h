// Types, records and constants shared by every service of the platform layer.
//
// The platform layer stands in for the old 16-bit windowing system that the
// renderer was written for. Handles are 16-bit values, 0 is null; the numeric
// values of messages, commands, styles and raster operations are the ones the
// renderer relies on.
#pragma once

#include <cstdint>

// The layer lives in qvx::platform, so that its names meet no other
// library's in a program. The tree's own code (and a program that asks for
// it by defining QVX_PLATFORM_ALIAS) also calls it plain `platform`.
namespace qvx::platform {}
#ifdef QVX_PLATFORM_ALIAS
namespace platform = qvx::platform;
#endif

namespace qvx::platform {

// ---------------------------------------------------------------------------
// Handles. Every handle is a 16-bit value; its top four bits name the kind of
// object (see HandleKind in system.h) and its low twelve bits the table slot.
using HANDLE16 = uint16_t;
using HGLOBAL = HANDLE16;
using HINSTANCE = HANDLE16;
using HWND = HANDLE16;
using HMENU = HANDLE16;
using HICON = HANDLE16;
using HCURSOR = HANDLE16;
using HDC = HANDLE16;
using HGDIOBJ = HANDLE16;
using HBITMAP = HANDLE16;
using HPEN = HANDLE16;
using HBRUSH = HANDLE16;
using HPALETTE = HANDLE16;
using ATOM = uint16_t;

using BOOL = int16_t;
using COLORREF = uint32_t;  // 0x00BBGGRR, 0x01iiiiii (palette index), 0x02BBGGRR (palette RGB)
using LRESULT = int32_t;
using WPARAM = uint16_t;
using LPARAM = int32_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

using WNDPROC = LRESULT (*)(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Small records.
struct POINT {
  int16_t x = 0;
  int16_t y = 0;
};

struct RECT {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;   // exclusive
  int16_t bottom = 0;  // exclusive
};

struct MSG {
  HWND hwnd = 0;
  uint16_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;  // queue sequence number, for ordering only
  POINT pt;           // screen position of the mouse when the message was made
};

struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = 0;
  RECT rcPaint;  // the update region's bounding box, client coordinates
};

struct WNDCLASS {
  uint16_t style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int16_t cbClsExtra = 0;
  int16_t cbWndExtra = 0;  // bytes of window extra; GetWindowLong reads intptr_t-sized values
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

struct PALETTEENTRY {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
};

// A logical palette. The old platform's record ended in a one-element array
// that callers over-allocated; here it holds room for all 256 entries and only
// the first palNumEntries are read.
struct LOGPALETTE {
  uint16_t palVersion = 0x300;
  uint16_t palNumEntries = 0;
  PALETTEENTRY palPalEntry[256] = {};
};

// A 32 x 32 icon of 16 colours: one palette index (0..15) per pixel, row by
// row from the top, and the 16 colours as 0x00BBGGRR. Index 16 and above mark
// transparent pixels (the desktop shows through).
struct IconImage {
  uint32_t colors[16] = {};
  uint8_t pixels[32 * 32] = {};
};

// ---------------------------------------------------------------------------
// Colour references.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF PALETTEINDEX(uint16_t index) { return 0x01000000u | index; }
constexpr COLORREF PALETTERGB(uint8_t r, uint8_t g, uint8_t b) { return 0x02000000u | RGB(r, g, b); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Global memory flags.
constexpr uint16_t GMEM_FIXED = 0x0000;
constexpr uint16_t GMEM_MOVEABLE = 0x0002;
constexpr uint16_t GMEM_ZEROINIT = 0x0040;
constexpr uint16_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// ---------------------------------------------------------------------------
// Window class styles and window styles.
constexpr uint16_t CS_VREDRAW = 0x0001;
constexpr uint16_t CS_HREDRAW = 0x0002;
constexpr uint16_t CS_DBLCLKS = 0x0008;
constexpr uint16_t CS_OWNDC = 0x0020;

constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;

constexpr int16_t CW_USEDEFAULT = static_cast<int16_t>(0x8000);

// ShowWindow commands.
constexpr int16_t SW_HIDE = 0;
constexpr int16_t SW_SHOWNORMAL = 1;
constexpr int16_t SW_SHOWMINIMIZED = 2;
constexpr int16_t SW_SHOWMAXIMIZED = 3;
constexpr int16_t SW_SHOWNOACTIVATE = 4;
constexpr int16_t SW_SHOW = 5;
constexpr int16_t SW_MINIMIZE = 6;
constexpr int16_t SW_SHOWMINNOACTIVE = 7;
constexpr int16_t SW_SHOWNA = 8;
constexpr int16_t SW_RESTORE = 9;

// ---------------------------------------------------------------------------
// Messages.
constexpr uint16_t WM_NULL = 0x0000;
constexpr uint16_t WM_CREATE = 0x0001;
constexpr uint16_t WM_DESTROY = 0x0002;
constexpr uint16_t WM_MOVE = 0x0003;
constexpr uint16_t WM_SIZE = 0x0005;
constexpr uint16_t WM_ACTIVATE = 0x0006;
constexpr uint16_t WM_SETTEXT = 0x000C;
constexpr uint16_t WM_PAINT = 0x000F;
constexpr uint16_t WM_CLOSE = 0x0010;
constexpr uint16_t WM_QUIT = 0x0012;
constexpr uint16_t WM_ERASEBKGND = 0x0014;
constexpr uint16_t WM_SHOWWINDOW = 0x0018;
constexpr uint16_t WM_KEYDOWN = 0x0100;
constexpr uint16_t WM_KEYUP = 0x0101;
constexpr uint16_t WM_CHAR = 0x0102;
constexpr uint16_t WM_SYSKEYDOWN = 0x0104;
constexpr uint16_t WM_SYSKEYUP = 0x0105;
constexpr uint16_t WM_SYSCHAR = 0x0106;
constexpr uint16_t WM_SYSCOMMAND = 0x0112;
constexpr uint16_t WM_MOUSEMOVE = 0x0200;
constexpr uint16_t WM_LBUTTONDOWN = 0x0201;
constexpr uint16_t WM_LBUTTONUP = 0x0202;
constexpr uint16_t WM_LBUTTONDBLCLK = 0x0203;
// A later addition: the mouse wheel. wParam: signed notches (int16), positive
// turned away from the user; lParam: the point in client coordinates.
constexpr uint16_t WM_MOUSEWHEEL = 0x020A;
constexpr uint16_t WM_PALETTEISCHANGING = 0x0310;
constexpr uint16_t WM_QUERYNEWPALETTE = 0x030F;
constexpr uint16_t WM_PALETTECHANGED = 0x0311;

// System commands (wParam of WM_SYSCOMMAND).
constexpr uint16_t SC_SIZE = 0xF000;  // 61440
constexpr uint16_t SC_MOVE = 0xF010;
constexpr uint16_t SC_MINIMIZE = 0xF020;
constexpr uint16_t SC_MAXIMIZE = 0xF030;  // 61488
constexpr uint16_t SC_NEXTWINDOW = 0xF040;
constexpr uint16_t SC_CLOSE = 0xF060;      // 61536
constexpr uint16_t SC_MOUSEMENU = 0xF090;  // the system menu opened with the mouse
constexpr uint16_t SC_KEYMENU = 0xF100;    // the system menu opened with Alt+Space
constexpr uint16_t SC_RESTORE = 0xF120;
constexpr uint16_t SC_TASKLIST = 0xF130;

// PeekMessage removal flags.
constexpr uint16_t PM_NOREMOVE = 0x0000;
constexpr uint16_t PM_REMOVE = 0x0001;

// Menu flags.
constexpr uint16_t MF_STRING = 0x0000;
constexpr uint16_t MF_ENABLED = 0x0000;
constexpr uint16_t MF_BYCOMMAND = 0x0000;
constexpr uint16_t MF_GRAYED = 0x0001;
constexpr uint16_t MF_DISABLED = 0x0002;
constexpr uint16_t MF_BYPOSITION = 0x0400;
constexpr uint16_t MF_SEPARATOR = 0x0800;

// Resource identifiers given in place of a name (the old MAKEINTRESOURCE form).
constexpr uint16_t IDC_ARROW_ID = 32512;
constexpr uint16_t IDI_APPLICATION_ID = 32512;
inline const char* MakeIntResource(uint16_t id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }
inline bool IsIntResource(const char* name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }
inline const char* IDC_ARROW() { return MakeIntResource(IDC_ARROW_ID); }
inline const char* IDI_APPLICATION() { return MakeIntResource(IDI_APPLICATION_ID); }

// Virtual keys the desktop understands.
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_F4 = 0x73;

// ---------------------------------------------------------------------------
// GDI constants.
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t PATCOPY = 0x00F00021;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;

constexpr int16_t PS_SOLID = 0;
constexpr int16_t PS_NULL = 5;

// Stock objects.
constexpr int16_t WHITE_BRUSH = 0;
constexpr int16_t LTGRAY_BRUSH = 1;
constexpr int16_t GRAY_BRUSH = 2;
constexpr int16_t DKGRAY_BRUSH = 3;
constexpr int16_t BLACK_BRUSH = 4;
constexpr int16_t NULL_BRUSH = 5;
constexpr int16_t WHITE_PEN = 6;
constexpr int16_t BLACK_PEN = 7;
constexpr int16_t NULL_PEN = 8;
constexpr int16_t DEFAULT_PALETTE = 15;

}  // namespace qvx::platform

// The render window class, the render windows with their system menus, and
// the window procedure that repaints a window from its View's bitmap and
// keeps the View's palette realised.
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "render/device/device.h"

namespace qvx {

using namespace platform;

namespace {

// Captioned, sizing frame, system menu and minimise box; no maximise box.
constexpr uint32_t kRenderWindowStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
static_assert(kRenderWindowStyle == 0x00CE0000);

// The frame adds a 3-pixel border on each side and the caption: the outer
// window is this much larger than the drawing area.
constexpr int16_t kFrameExtraWidthPx = 6;
constexpr int16_t kFrameExtraHeightPx = 24;

// The View whose window this is, or null before CreateView stored it and
// after DestroyView cleared it.
View* ViewOfWindow(HWND window) { return reinterpret_cast<View*>(GetWindowLong(window, 0)); }

}  // namespace

ATOM RegisterWindowClass(HINSTANCE instance) {
  WNDCLASS windowClass;
  windowClass.style = CS_OWNDC;  // one private DC per window, kept by its View
  windowClass.lpfnWndProc = MAINWNDPROC;
  windowClass.cbClsExtra = 0;
  // The window's View at index 0. The extra bytes are sized from the pointer
  // of this machine (the old class asked for the four bytes a pointer took
  // on its machine), so the pointer fits whatever the platform pads.
  windowClass.cbWndExtra = sizeof(View*);
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIcon(instance, "QVX_ICON");
  windowClass.hCursor = LoadCursor(0, IDC_ARROW());
  windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowClassName;
  return RegisterClass(&windowClass);
}

HWND CreateRenderWindow(int16_t x, int16_t y, int16_t width, int16_t height, HINSTANCE instance, const char* title,
                        int16_t withStop, int16_t showCommand) {
  // The outer size is 16-bit, as the drawing area's is.
  int16_t outerWidth = static_cast<int16_t>(width + kFrameExtraWidthPx);
  int16_t outerHeight = static_cast<int16_t>(height + kFrameExtraHeightPx);
  HWND window =
      CreateWindow(kWindowClassName, title, kRenderWindowStyle, x, y, outerWidth, outerHeight, 0, 0, instance, nullptr);
  if (window == 0) return 0;
  ShowWindow(window, showCommand);

  HMENU menu = GetSystemMenu(window, FALSE);
  DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
  if (withStop == 1) {
    // Stop on top; Close stays greyed until rendering is over (WaitForClose).
    InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, kStopCommand, "Stop");
    ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
  } else {
    // Neither Stop nor Close: this window cannot end the program.
    DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
  }
  return window;
}

LRESULT MAINWNDPROC(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);  // validates the update region, View or not
      if (View* view = ViewOfWindow(window)) {
        const RECT& area = paint.rcPaint;
        BitBlt(paint.hdc, area.left, area.top, static_cast<int16_t>(area.right - area.left),
               static_cast<int16_t>(area.bottom - area.top), view->memoryDC, area.left, area.top, SRCCOPY);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE: PostQuitMessage(0); return DefWindowProc(window, message, wParam, lParam);  // destroys the window
    case WM_QUERYNEWPALETTE: {
      View* view = ViewOfWindow(window);
      if (view == nullptr) return 0;
      SelectPalette(view->windowDC, view->palette, FALSE);
      if (RealizePalette(view->windowDC) == 0) return 0;
      InvalidateRect(window, nullptr, TRUE);
      return 1;
    }
    case WM_PALETTECHANGED: {
      if (wParam == window) return 0;  // our own realisation caused it
      View* view = ViewOfWindow(window);
      if (view == nullptr) return 0;
      SelectPalette(view->windowDC, view->palette, FALSE);
      if (RealizePalette(view->windowDC) != 0) UpdateColors(view->windowDC);
      return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace qvx

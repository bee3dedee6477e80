#include "tests/sample/sample_program.h"

#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace sample {
namespace {

using namespace platform;

const char* const kClassName = "QvxSampleClass";

// What a sample window draws with; made once, shared by both windows, and
// reached from a window through its extra bytes.
struct SampleObjects {
  HPALETTE greys = 0;  // entry i is (i, i, i)
  HPEN white = 0;
  HPEN black = 0;
};

constexpr int16_t kObjectsOffset = 0;               // window extra: SampleObjects*
constexpr int16_t kWhichOffset = sizeof(intptr_t);  // window extra: 1 or 2

// First window: a diagonal gradient; second: a vertical one. Both get a
// frame of lines and a cross, the lines leaving out their end points.
void Draw(HWND window, HDC dc) {
  auto* objects = reinterpret_cast<const SampleObjects*>(GetWindowLong(window, kObjectsOffset));
  if (!objects) return;
  bool first = GetWindowLong(window, kWhichOffset) == 1;
  for (int16_t y = 0; y < kClientHeight; ++y)
    for (int16_t x = 0; x < kClientWidth; ++x) {
      int grey = first ? (x + y) * 255 / (kClientWidth + kClientHeight - 2) : y * 255 / (kClientHeight - 1);
      SetPixel(dc, x, y, PALETTEINDEX(static_cast<uint16_t>(grey)));
    }
  SelectObject(dc, objects->white);
  MoveTo(dc, 8, 8);
  LineTo(dc, kClientWidth - 8, 8);
  LineTo(dc, kClientWidth - 8, kClientHeight - 8);
  LineTo(dc, 8, kClientHeight - 8);
  LineTo(dc, 8, 8);
  SelectObject(dc, objects->black);
  MoveTo(dc, 16, 16);
  LineTo(dc, kClientWidth - 16, kClientHeight - 16);
  MoveTo(dc, kClientWidth - 16, 16);
  LineTo(dc, 16, kClientHeight - 16);
}

LRESULT SampleWindowProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Draw(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // the gradient covers the whole client area
    case WM_CLOSE:
      DestroyWindow(window);
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

HWND MakeWindow(HINSTANCE instance, const SampleObjects* objects, const char* title, int16_t x, int16_t y,
                int16_t which, int16_t showCommand) {
  HWND window = CreateWindow(kClassName, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                             kClientWidth + 2 * kFrameBorderPx, kClientHeight + 2 * kFrameBorderPx + kCaptionHeightPx,
                             0, 0, instance, nullptr);
  if (!window) return 0;
  SetWindowLong(window, kObjectsOffset, reinterpret_cast<intptr_t>(objects));
  SetWindowLong(window, kWhichOffset, which);
  HDC dc = GetDC(window);  // the window's own DC: the palette stays selected
  SelectPalette(dc, objects->greys, FALSE);
  RealizePalette(dc);
  ShowWindow(window, showCommand);
  return window;
}

}  // namespace

int16_t SampleWinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* /*commandLine*/,
                      int16_t showCommand) {
  if (!previousInstance) {
    WNDCLASS windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = SampleWindowProcedure;
    windowClass.cbWndExtra = 2 * sizeof(intptr_t);
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIcon(0, IDI_APPLICATION());
    windowClass.hCursor = LoadCursor(0, IDC_ARROW());
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClass(&windowClass)) return 1;
  }
  SampleObjects made;
  LOGPALETTE greys;
  greys.palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    uint8_t level = static_cast<uint8_t>(i);
    greys.palPalEntry[i] = {level, level, level, 0};
  }
  made.greys = CreatePalette(&greys);
  made.white = CreatePen(PS_SOLID, 1, PALETTEINDEX(255));
  made.black = CreatePen(PS_SOLID, 1, PALETTEINDEX(0));
  int16_t result = 1;
  HWND first = 0;
  HWND second = 0;
  if (made.greys && made.white && made.black) {
    first = MakeWindow(instance, &made, "Sample One", kFirstX, kFirstY, 1, showCommand);
    second = MakeWindow(instance, &made, "Sample Two", kSecondX, kSecondY, 2, showCommand);
  }
  if (first && second) {
    MSG message;
    while (GetMessage(&message, 0, 0, 0)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
    result = static_cast<int16_t>(message.wParam);
  }
  if (IsWindow(first)) DestroyWindow(first);
  if (IsWindow(second)) DestroyWindow(second);
  DeleteObject(made.white);
  DeleteObject(made.black);
  DeleteObject(made.greys);
  return result;
}

host::ProgramInfo SampleProgramInfo() {
  host::ProgramInfo info;
  info.name = "QvxSample";
  info.description = "Quorvex platform sample";
  info.version = "1.0";
  return info;
}

}  // namespace sample

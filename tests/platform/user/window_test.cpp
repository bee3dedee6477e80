// Windows: classes, sizes, extra bytes, showing and activation, destruction,
// fault injection, and what the default procedure does.
#include <cstring>

#include "tests/platform/user/user_test_support.h"

namespace qvx::platform {
namespace {

using WindowTest = UserTest;

TEST_F(WindowTest, ASecondClassOfTheSameNameIsRefused) {
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = RecordingProcedure;
  windowClass.lpszClassName = "testclass";  // names compare without case
  EXPECT_EQ(RegisterClass(&windowClass), 0);
  windowClass.lpszClassName = "Other";
  EXPECT_NE(RegisterClass(&windowClass), 0);
  windowClass.lpfnWndProc = nullptr;
  windowClass.lpszClassName = "NoProcedure";
  EXPECT_EQ(RegisterClass(&windowClass), 0);
  EXPECT_EQ(RegisterClass(nullptr), 0);
}

TEST_F(WindowTest, ClientIsTheOuterSizeLessTheFrame) {
  const struct {
    uint32_t style;
    int16_t width, height, clientWidth, clientHeight;
  } cases[] = {
      {kRenderStyle, 262, 280, 256, 256},  // a 256 x 256 View's window
      {kRenderStyle, 810, 638, 804, 614},
      {WS_CAPTION, 7, 25, 1, 1},
      {kRenderStyle, 6, 24, 0, 0},        // all frame
      {kRenderStyle, 3, 10, 0, 0},        // smaller than the frame: nothing left
      {WS_OVERLAPPED, 100, 100, 94, 94},  // no caption: the border only
      {WS_OVERLAPPED | WS_BORDER, 20, 30, 14, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " style " << std::hex << c.style);
    HWND window = CreateWindow("TestClass", "", c.style, 5, 7, c.width, c.height, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0);
    RECT client, outer;
    ASSERT_TRUE(GetClientRect(window, &client));
    ASSERT_TRUE(GetWindowRect(window, &outer));
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    EXPECT_EQ(outer.left, 5);
    EXPECT_EQ(outer.top, 7);
    EXPECT_EQ(outer.right - outer.left, c.width);
    EXPECT_EQ(outer.bottom - outer.top, c.height);
    DestroyWindow(window);
  }
  EXPECT_EQ(CreateWindow("TestClass", "", kRenderStyle, 0, 0, 5000, 100, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(WindowTest, ANewWindowIsHiddenZeroFilledAndHasItsOwnDc) {
  received.clear();
  HWND window = CreateWindow("TestClass", "Title", kRenderStyle, 0, 0, 70, 60, 0, 0, 0, nullptr);
  ASSERT_NE(window, 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_CREATE);
  EXPECT_FALSE(IsWindowVisible(window));
  HDC dc = GetDC(window);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(GetDC(window), dc);  // the one DC of a CS_OWNDC window
  for (int16_t y = 0; y < 36; ++y)
    for (int16_t x = 0; x < 64; ++x) ASSERT_EQ(GetPixelIndex(dc, x, y), 0);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(GetDC(window), dc);  // releasing it changes nothing
  PAINTSTRUCT paint;
  EXPECT_EQ(BeginPaint(window, &paint), dc);
  EndPaint(window, &paint);
  char title[16];
  EXPECT_EQ(GetWindowText(window, title, sizeof title), 5);
  EXPECT_STREQ(title, "Title");
  EXPECT_EQ(GetWindowText(window, title, 3), 2);
  EXPECT_STREQ(title, "Ti");
}

TEST_F(WindowTest, AClassWithoutOwnDcHandsOutFreshDcs) {
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = RecordingProcedure;
  windowClass.lpszClassName = "Common";
  ASSERT_NE(RegisterClass(&windowClass), 0);
  HWND window = CreateWindow("Common", "", kRenderStyle, 0, 0, 70, 60, 0, 0, 0, nullptr);
  const uint32_t before = system.Live().dcs;
  HDC dc = GetDC(window);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(system.Live().dcs, before + 1);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(system.Live().dcs, before);
  GetDC(window);  // left unreleased: DestroyWindow takes it
  DestroyWindow(window);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(WindowTest, ExtraBytesHoldAPointerAtIndexZero) {
  HWND window = MakeWindow(0, 0, 10, 10);
  int target = 0;
  const intptr_t pointer = reinterpret_cast<intptr_t>(&target);
  EXPECT_EQ(GetWindowLong(window, 0), 0);  // zero at creation
  EXPECT_EQ(SetWindowLong(window, 0, pointer), 0);
  EXPECT_EQ(GetWindowLong(window, 0), pointer);
  EXPECT_EQ(SetWindowLong(window, 0, 0), pointer);
  EXPECT_EQ(GetWindowLong(window, 0), 0);
  // Indices that leave no room for a value in the class's extra bytes.
  for (int index : {-1, -4, static_cast<int>(sizeof(void*)) - 3, 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(SetWindowLong(window, static_cast<int16_t>(index), 5), 0);
    EXPECT_EQ(GetWindowLong(window, static_cast<int16_t>(index)), 0);
  }
}

TEST_F(WindowTest, FourExtraBytesStillHoldAPointer) {
  // The old size of a window's one pointer; the storage is padded for ours.
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = RecordingProcedure;
  windowClass.cbWndExtra = 4;
  windowClass.lpszClassName = "Four";
  ASSERT_NE(RegisterClass(&windowClass), 0);
  HWND window = CreateWindow("Four", "", kRenderStyle, 0, 0, 70, 60, 0, 0, 0, nullptr);
  const intptr_t pointer = static_cast<intptr_t>(0x123456789ABCLL);
  SetWindowLong(window, 0, pointer);
  EXPECT_EQ(GetWindowLong(window, 0), pointer);
  EXPECT_EQ(SetWindowLong(window, 1, 1), 0);
  windowClass.cbWndExtra = 0;
  windowClass.lpszClassName = "None";
  ASSERT_NE(RegisterClass(&windowClass), 0);
  HWND bare = CreateWindow("None", "", kRenderStyle, 0, 0, 70, 60, 0, 0, 0, nullptr);
  EXPECT_EQ(SetWindowLong(bare, 0, pointer), 0);
  EXPECT_EQ(GetWindowLong(bare, 0), 0);
}

TEST_F(WindowTest, ShowingInvalidatesAndActivates) {
  HWND first = MakeWindow(0, 0, 10, 10);
  HWND second = CreateWindow("TestClass", "", kRenderStyle, 0, 0, 16, 34, 0, 0, 0, nullptr);
  Pump();
  received.clear();
  EXPECT_FALSE(ShowWindow(second, SW_SHOWNORMAL));  // it was hidden
  EXPECT_EQ(CountReceived(WM_QUERYNEWPALETTE, second), 1);
  EXPECT_EQ(system.user.active, second);
  EXPECT_EQ(ListWindows().back(), second);
  Pump();
  EXPECT_EQ(CountReceived(WM_PAINT, second), 1);
  EXPECT_EQ(CountReceived(WM_PAINT, first), 0);
  EXPECT_TRUE(ShowWindow(second, SW_HIDE));
  EXPECT_EQ(system.user.active, first);  // hiding hands activation on
  EXPECT_FALSE(ShowWindow(second, SW_HIDE));
  // A hidden window is not painted, whatever its update region.
  InvalidateRect(second, nullptr, TRUE);
  MSG message;
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  received.clear();
  ShowWindow(second, SW_SHOWNOACTIVATE);
  EXPECT_EQ(CountReceived(WM_QUERYNEWPALETTE), 0);
  EXPECT_EQ(system.user.active, first);
}

TEST_F(WindowTest, BringWindowToTopRaisesAndSendsQueryNewPalette) {
  HWND first = MakeWindow(0, 0, 10, 10);
  HWND second = MakeWindow(20, 0, 10, 10);
  Pump();
  EXPECT_EQ(ListWindows(), (std::vector<HWND>{first, second}));
  received.clear();
  EXPECT_TRUE(BringWindowToTop(first));
  EXPECT_EQ(ListWindows(), (std::vector<HWND>{second, first}));
  EXPECT_EQ(system.user.active, first);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_QUERYNEWPALETTE);
  EXPECT_EQ(received[0].window, first);
}

TEST_F(WindowTest, MinimiseAndRestoreThroughTheSystemCommands) {
  HWND window = MakeWindow(0, 0, 10, 10);
  HMENU menu = GetSystemMenu(window, FALSE);
  Pump();
  EXPECT_EQ(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND), MF_GRAYED);
  PostMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  received.clear();
  Pump();
  EXPECT_TRUE(IsIconic(window));
  EXPECT_EQ(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND), 0);  // Restore offered while minimised
  // A minimised window is not painted: its icon is shown instead.
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_EQ(Pump(), 0);
  PostMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  received.clear();
  Pump();
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(CountReceived(WM_PAINT, window), 1);  // restoring repaints
  EXPECT_EQ(CountReceived(WM_ERASEBKGND, window), 1);
}

TEST_F(WindowTest, EraseFillsTheClientWithTheClassBrush) {
  HWND window = MakeWindow(0, 0, 8, 8);
  Pump();
  HDC dc = GetDC(window);
  for (int16_t y = 0; y < 8; ++y)
    for (int16_t x = 0; x < 8; ++x) SetPixel(dc, x, y, RGB(255, 255, 255));
  const int16_t white = GetPixelIndex(dc, 0, 0);
  InvalidateRect(window, nullptr, FALSE);
  Pump();
  EXPECT_EQ(GetPixelIndex(dc, 3, 3), white);  // no erase asked for
  InvalidateRect(window, nullptr, TRUE);
  Pump();
  for (int16_t y = 0; y < 8; ++y)
    for (int16_t x = 0; x < 8; ++x) ASSERT_EQ(GetPixel(dc, x, y), RGB(0, 0, 0));
}

TEST_F(WindowTest, BeginPaintGivesTheUpdateBoxAndValidates) {
  HWND window = MakeWindow(0, 0, 100, 80);
  Pump();
  const RECT a{10, 10, 20, 20};
  const RECT b{50, 5, 60, 300};  // hangs below the client area
  InvalidateRect(window, &a, FALSE);
  InvalidateRect(window, &b, FALSE);
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EXPECT_EQ(paint.rcPaint.left, 10);
  EXPECT_EQ(paint.rcPaint.top, 5);
  EXPECT_EQ(paint.rcPaint.right, 60);
  EXPECT_EQ(paint.rcPaint.bottom, 80);
  EXPECT_FALSE(paint.fErase);
  EndPaint(window, &paint);
  MSG message;
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  // Validating part of the box keeps the rest; validating it all ends painting.
  InvalidateRect(window, nullptr, FALSE);
  const RECT top{0, 0, 100, 40};
  ValidateRect(window, &top);
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_NOREMOVE));
  BeginPaint(window, &paint);
  EXPECT_EQ(paint.rcPaint.top, 40);
  EndPaint(window, &paint);
  InvalidateRect(window, &a, FALSE);
  ValidateRect(window, nullptr);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  const RECT outside{200, 200, 300, 300};
  InvalidateRect(window, &outside, FALSE);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, DestroyWindowSendsDestroyAndReleasesEverything) {
  HWND window = MakeWindow(0, 0, 10, 10);
  InvalidateRect(window, nullptr, FALSE);
  received.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(CountReceived(WM_DESTROY, window), 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(window));  // the second time fails harmlessly
  EXPECT_EQ(CountReceived(WM_DESTROY), 1);
  EXPECT_EQ(system.user.windowsToPaint, 0u);
  EXPECT_EQ(system.user.active, 0);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(WindowTest, DestroyingFromInsideDestroyIsRefused) {
  HWND window = MakeWindow(0, 0, 10, 10);
  BOOL nested = TRUE;
  handler = [&](HWND w, uint16_t message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_DESTROY) nested = DestroyWindow(w);
    return false;
  };
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(nested);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(WindowTest, CreateReturningMinusOneFailsCreation) {
  handler = [](HWND, uint16_t message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_CREATE) return false;
    *result = -1;
    return true;
  };
  EXPECT_EQ(CreateWindow("TestClass", "", kRenderStyle, 0, 0, 50, 50, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(CountReceived(WM_DESTROY), 1);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(WindowTest, InjectedFaultsLeaveNothingBehind) {
  const FaultKind kinds[] = {FaultKind::Window, FaultKind::DeviceContext, FaultKind::Any};
  for (FaultKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    InjectFault(kind, 1);
    received.clear();
    EXPECT_EQ(CreateWindow("TestClass", "", kRenderStyle, 0, 0, 50, 50, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(received.empty());  // not even WM_CREATE
    EXPECT_EQ(system.Live().Total(), 0u);
    HWND window = CreateWindow("TestClass", "", kRenderStyle, 0, 0, 50, 50, 0, 0, 0, nullptr);
    EXPECT_NE(window, 0);  // the fault was used up
    DestroyWindow(window);
  }
  EXPECT_EQ(CreateWindow("NoSuchClass", "", kRenderStyle, 0, 0, 50, 50, 0, 0, 0, nullptr), 0);
}

TEST_F(WindowTest, CloseGoesThroughAnEnabledCloseItemOnly) {
  HWND window = MakeWindow(0, 0, 10, 10);
  HMENU menu = GetSystemMenu(window, FALSE);
  // As a render window while it renders: Close greyed.
  ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
  SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(CountReceived(WM_CLOSE), 0);
  ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
  SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(CountReceived(WM_CLOSE), 1);
  EXPECT_FALSE(IsWindow(window));

  // No Close item at all: the window cannot be closed this way.
  HWND other = MakeWindow(0, 0, 10, 10);
  DeleteMenu(GetSystemMenu(other, FALSE), SC_CLOSE, MF_BYCOMMAND);
  SendMessage(other, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(other));
  // WM_CLOSE itself always destroys (the renderer's procedure relies on it).
  SendMessage(other, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(other));
}

TEST_F(WindowTest, MoveWindowResizesTheClientAndKeepsWhatOverlaps) {
  HWND window = MakeWindow(0, 0, 10, 10);
  HDC dc = GetDC(window);
  Pump();
  SetPixel(dc, 2, 3, PALETTEINDEX(7));
  received.clear();
  ASSERT_TRUE(MoveWindow(window, 40, 50, 26, 44, FALSE));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 20);
  EXPECT_EQ(client.bottom, 20);
  EXPECT_EQ(GetPixelIndex(dc, 2, 3), 7);
  EXPECT_EQ(GetPixelIndex(dc, 19, 19), 0);  // drawing reaches the new area
  EXPECT_EQ(CountReceived(WM_MOVE), 1);
  EXPECT_EQ(CountReceived(WM_SIZE), 1);
  EXPECT_EQ(Pump(), 1);  // a new size is repainted
}

TEST_F(WindowTest, MessageBeepIsCountedAndFlashesOnlyALiveDesktop) {
  HWND window = MakeWindow(0, 0, 10, 10);
  const uint64_t before = system.desktop.version;
  EXPECT_TRUE(MessageBeep(0));
  EXPECT_EQ(BeepCount(), 1u);
  EXPECT_EQ(system.desktop.flashWindow, window);
  EXPECT_EQ(system.desktop.version, before);  // nothing is drawn without a clock
  DesktopTick(100);
  MessageBeep(0);
  EXPECT_EQ(BeepCount(), 2u);
  EXPECT_GT(system.desktop.version, before);
  EXPECT_EQ(system.desktop.flashUntilMs, 350u);
  DesktopTick(400);
  EXPECT_EQ(system.desktop.flashWindow, 0);
}

TEST_F(WindowTest, IconsAndCursorsLoad) {
  EXPECT_EQ(LoadIcon(0, IDI_APPLICATION()), system.user.applicationIcon);
  EXPECT_NE(system.user.applicationIcon, 0);
  EXPECT_NE(LoadCursor(0, IDC_ARROW()), 0);
  EXPECT_EQ(LoadCursor(0, MakeIntResource(1)), 0);
  EXPECT_EQ(LoadIcon(5, "QVX_ICON"), 0);  // never registered
  IconImage image;
  HICON icon = RegisterIconResource(5, "QVX_ICON", &image);
  ASSERT_NE(icon, 0);
  EXPECT_EQ(LoadIcon(5, "QVX_ICON"), icon);
  EXPECT_EQ(LoadIcon(6, "QVX_ICON"), 0);                         // another instance's resources
  EXPECT_EQ(RegisterIconResource(5, "QVX_ICON", &image), icon);  // replaced, not doubled
  EXPECT_EQ(system.Live().Total(), 0u);                          // icons are resources, not program objects
}

}  // namespace
}  // namespace qvx::platform

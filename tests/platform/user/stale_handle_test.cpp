// Freed, wrong-kind and never-made handles: every USER and desktop call
// fails as its contract says and changes nothing.
#include "platform/desktop/desktop.h"
#include "tests/platform/user/user_test_support.h"

namespace qvx::platform {
namespace {

class StaleHandleTest : public UserTest {
 protected:
  HWND live = 0;
  HMENU liveMenu = 0;
  std::vector<HWND> badWindows;
  std::vector<HMENU> badMenus;

  void SetUp() override {
    UserTest::SetUp();
    live = MakeWindow(10, 10, 32, 32);
    liveMenu = GetSystemMenu(live, FALSE);
    HWND freed = MakeWindow(50, 50, 32, 32);
    HMENU freedMenu = GetSystemMenu(freed, FALSE);
    DestroyWindow(freed);
    Pump();
    // Freed, null, an unused slot, and handles of the wrong kind.
    badWindows = {freed, 0, MakeHandle(HandleKind::Window, 999), liveMenu,
                  static_cast<HWND>(GetStockObject(BLACK_BRUSH))};
    badMenus = {freedMenu, 0, MakeHandle(HandleKind::Menu, 999), live};
  }
};

TEST_F(StaleHandleTest, WindowCallsFailWithoutEffect) {
  const uint64_t version = ScreenVersion();
  const System::LiveCounts counts = system.Live();
  for (HWND bad : badWindows) {
    SCOPED_TRACE(bad);
    received.clear();
    RECT rect{1, 2, 3, 4};
    PAINTSTRUCT paint;
    char text[8] = "keep";
    WindowLayout layout;
    WindowPicture picture;
    EXPECT_FALSE(ShowWindow(bad, SW_SHOWNORMAL));
    EXPECT_FALSE(ShowWindow(bad, SW_HIDE));
    EXPECT_FALSE(DestroyWindow(bad));
    EXPECT_EQ(SetWindowLong(bad, 0, 5), 0);
    EXPECT_EQ(GetWindowLong(bad, 0), 0);
    EXPECT_EQ(GetSystemMenu(bad, FALSE), 0);
    EXPECT_EQ(GetSystemMenu(bad, TRUE), 0);
    SetWindowText(bad, "x");
    EXPECT_EQ(GetWindowText(bad, text, sizeof text), 0);
    EXPECT_FALSE(BringWindowToTop(bad));
    EXPECT_FALSE(IsIconic(bad));
    EXPECT_FALSE(IsWindow(bad));
    EXPECT_FALSE(IsWindowVisible(bad));
    EXPECT_FALSE(GetClientRect(bad, &rect));
    EXPECT_FALSE(GetWindowRect(bad, &rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_FALSE(MoveWindow(bad, 0, 0, 10, 10, TRUE));
    EXPECT_EQ(GetDC(bad), 0);
    EXPECT_EQ(ReleaseDC(bad, GetDC(live)), 0);
    EXPECT_EQ(BeginPaint(bad, &paint), 0);
    EndPaint(bad, &paint);
    InvalidateRect(bad, nullptr, TRUE);
    ValidateRect(bad, nullptr);
    EXPECT_EQ(SendMessage(bad, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(DefWindowProc(bad, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(DefWindowProc(bad, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    if (bad != 0) {
      EXPECT_FALSE(PostMessage(bad, WM_CHAR, 0, 0));
    }
    MSG message{};
    message.hwnd = bad;
    message.message = WM_CLOSE;
    EXPECT_EQ(DispatchMessage(&message), 0);
    EXPECT_FALSE(ChooseSystemMenuCommand(bad, SC_CLOSE));
    EXPECT_FALSE(GetWindowLayout(bad, &layout));
    EXPECT_FALSE(CaptureWindow(bad, &picture));
    EXPECT_TRUE(received.empty());
  }
  EXPECT_EQ(ScreenVersion(), version);
  EXPECT_EQ(system.Live().Total(), counts.Total());
  EXPECT_TRUE(IsWindow(live));
  MSG message;
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

TEST_F(StaleHandleTest, MenuCallsFailWithoutEffect) {
  const int16_t count = GetMenuItemCount(liveMenu);
  for (HMENU bad : badMenus) {
    SCOPED_TRACE(bad);
    char text[8] = "keep";
    EXPECT_FALSE(DeleteMenu(bad, SC_CLOSE, MF_BYCOMMAND));
    EXPECT_FALSE(InsertMenu(bad, 0, MF_BYPOSITION, 1, "x"));
    EXPECT_FALSE(ModifyMenu(bad, SC_CLOSE, MF_BYCOMMAND, SC_CLOSE, "x"));
    EXPECT_EQ(GetMenuItemCount(bad), -1);
    EXPECT_EQ(GetMenuState(bad, SC_CLOSE, MF_BYCOMMAND), -1);
    EXPECT_EQ(GetMenuItemID(bad, 0), 0xFFFF);
    EXPECT_EQ(GetMenuString(bad, SC_CLOSE, text, sizeof text, MF_BYCOMMAND), 0);
    EXPECT_STREQ(text, "keep");
  }
  EXPECT_EQ(GetMenuItemCount(liveMenu), count);
}

TEST_F(StaleHandleTest, NoCurrentSystemFailsEverything) {
  ScopedSystem none(nullptr);
  MSG message;
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = RecordingProcedure;
  windowClass.lpszClassName = "Nowhere";
  EXPECT_EQ(RegisterClass(&windowClass), 0);
  EXPECT_EQ(CreateWindow("TestClass", "", kRenderStyle, 0, 0, 50, 50, 0, 0, 0, nullptr), 0);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(GetMessage(&message, 0, 0, 0));
  EXPECT_FALSE(PostMessage(0, WM_NULL, 0, 0));
  PostQuitMessage(0);
  EXPECT_FALSE(MessageBeep(0));
  EXPECT_FALSE(IsWindow(live));
  EXPECT_EQ(FindWindowOffering(SC_CLOSE), 0);
  EXPECT_TRUE(ListWindows().empty());
  ScreenPicture screen;
  ComposeScreen(&screen);
  EXPECT_TRUE(screen.pixels.empty());
  DesktopMouseDown(0, 0, 0);
  DesktopKey(VK_F4, kModAlt, true);
}

TEST_F(StaleHandleTest, EverythingReleasedLeavesNothingLive) {
  HWND other = MakeWindow(100, 100, 64, 64);
  GetDC(other);
  ShowWindow(other, SW_MINIMIZE);
  PostMessage(other, WM_CHAR, 0, 0);
  DestroyWindow(other);
  DestroyWindow(live);
  const System::LiveCounts counts = system.Live();
  EXPECT_EQ(counts.windows, 0u);
  EXPECT_EQ(counts.menus, 0u);
  EXPECT_EQ(counts.dcs, 0u);
  EXPECT_EQ(counts.Total(), 0u);
  EXPECT_EQ(system.user.windowsToPaint, 0u);
  EXPECT_TRUE(system.user.queue.empty());
  EXPECT_TRUE(system.user.zOrder.empty());
}

}  // namespace
}  // namespace qvx::platform

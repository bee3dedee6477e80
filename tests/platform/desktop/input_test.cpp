// Input on the desktop: the system-menu drop-down, Alt+F4, minimising and
// restoring with the mouse, activation, dragging, and input to windows.
#include "tests/platform/desktop/desktop_test_support.h"

namespace qvx::platform {
namespace {

constexpr uint16_t kStop = 59801;

class InputTest : public DesktopTest {
 protected:
  // A window set up as a render window while it renders: Size and Maximize
  // deleted, Stop on top, Close greyed.
  HWND MakeRenderingWindow(int16_t x, int16_t y) {
    HWND window = MakeWindow(x, y, 128, 96, "Rendering");
    HMENU menu = GetSystemMenu(window, FALSE);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, kStop, "Stop");
    ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
    Pump();
    return window;
  }

  // The position of the item with `id` in the open drop-down.
  int16_t PositionOf(HWND window, uint16_t id) {
    HMENU menu = GetSystemMenu(window, FALSE);
    for (int16_t i = 0; i < GetMenuItemCount(menu); ++i)
      if (GetMenuItemID(menu, i) == id) return i;
    return -1;
  }

  // Posted messages, less the command that opening a drop-down posts for its
  // modal loop (SC_MOUSEMENU, SC_KEYMENU): these tests drive the drop-down
  // without dispatching, the menu-loop tests below dispatch it.
  std::vector<MSG> TakeChosen() {
    std::vector<MSG> chosen = TakePosted();
    std::erase_if(chosen, [](const MSG& m) {
      return m.message == WM_SYSCOMMAND && (m.wParam == SC_MOUSEMENU || m.wParam == SC_KEYMENU);
    });
    return chosen;
  }

  RECT ItemRect(int16_t position) {
    RECT rect{};
    EXPECT_TRUE(GetOpenMenuItemRect(position, &rect));
    return rect;
  }
};

TEST_F(InputTest, ClickingAnEnabledItemPostsItsCommandToThatWindow) {
  HWND other = MakeWindow(500, 300, 64, 64, "Other");
  HWND window = MakeRenderingWindow(100, 100);
  Pump();
  ClickCenter(LayoutOf(window).systemMenuBox);
  ASSERT_EQ(GetOpenMenuWindow(), window);
  // Opening posts the window the command that runs the menu's loop, and nothing else.
  std::vector<MSG> opening = TakePosted();
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_EQ(opening[0].hwnd, window);
  EXPECT_EQ(opening[0].message, WM_SYSCOMMAND);
  EXPECT_EQ(opening[0].wParam, SC_MOUSEMENU);
  ClickCenter(ItemRect(PositionOf(window, kStop)));
  EXPECT_EQ(GetOpenMenuWindow(), 0);
  const std::vector<MSG> posted = TakeChosen();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].hwnd, window);
  EXPECT_EQ(posted[0].message, WM_SYSCOMMAND);
  EXPECT_EQ(posted[0].wParam, kStop);
  EXPECT_TRUE(IsWindow(other));
}

TEST_F(InputTest, EveryEnabledItemPostsItsOwnCommand) {
  HWND window = MakeWindow(100, 100, 200, 150);
  Pump();
  HMENU menu = GetSystemMenu(window, FALSE);
  for (int16_t position = 0; position < GetMenuItemCount(menu); ++position) {
    const int16_t state = GetMenuState(menu, static_cast<uint16_t>(position), MF_BYPOSITION);
    SCOPED_TRACE(position);
    ClickCenter(LayoutOf(window).systemMenuBox);
    ASSERT_EQ(GetOpenMenuWindow(), window);
    ClickCenter(ItemRect(position));
    const std::vector<MSG> posted = TakeChosen();
    if (state & (MF_GRAYED | MF_SEPARATOR)) {
      EXPECT_TRUE(posted.empty());
      EXPECT_EQ(GetOpenMenuWindow(), window);  // still open
      Press(VK_ESCAPE, kModNone);
    } else {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].wParam, GetMenuItemID(menu, position));
    }
  }
}

TEST_F(InputTest, GreyedAndDeletedItemsDoNothing) {
  HWND window = MakeRenderingWindow(100, 100);
  ClickCenter(LayoutOf(window).systemMenuBox);
  // Close is greyed: clicking it posts nothing and leaves the drop-down open.
  ClickCenter(ItemRect(PositionOf(window, SC_CLOSE)));
  EXPECT_TRUE(TakeChosen().empty());
  EXPECT_EQ(GetOpenMenuWindow(), window);
  // Size and Maximize are gone: no item of the drop-down posts them.
  HMENU menu = GetSystemMenu(window, FALSE);
  EXPECT_EQ(PositionOf(window, SC_SIZE), -1);
  for (int16_t position = 0; position < GetMenuItemCount(menu); ++position)
    EXPECT_NE(GetMenuItemID(menu, position), SC_SIZE);
  EXPECT_FALSE(ChooseSystemMenuCommand(window, SC_SIZE));
  EXPECT_FALSE(ChooseSystemMenuCommand(window, SC_MAXIMIZE));
  EXPECT_FALSE(ChooseSystemMenuCommand(window, SC_CLOSE));
  EXPECT_TRUE(TakeChosen().empty());
  EXPECT_TRUE(ChooseSystemMenuCommand(window, kStop));
  EXPECT_EQ(TakeChosen().size(), 1u);
}

TEST_F(InputTest, ReleasingOverAnItemChoosesIt) {
  HWND window = MakeWindow(100, 100, 200, 150);
  Pump();
  const RECT box = LayoutOf(window).systemMenuBox;
  DesktopMouseDown(CenterX(box), CenterY(box), 5000);
  DesktopMouseUp(CenterX(box), CenterY(box), 5010);  // on the box: stays open
  ASSERT_EQ(GetOpenMenuWindow(), window);
  const RECT move = ItemRect(PositionOf(window, SC_MOVE));
  DesktopMouseMove(CenterX(move), CenterY(move), 5100);
  EXPECT_EQ(system.desktop.menuHighlight, PositionOf(window, SC_MOVE));
  DesktopMouseDown(CenterX(move), CenterY(move), 5200);
  EXPECT_TRUE(TakeChosen().empty());
  DesktopMouseUp(CenterX(move), CenterY(move), 5210);
  const std::vector<MSG> posted = TakeChosen();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, SC_MOVE);
}

TEST_F(InputTest, AClickElsewhereClosesTheDropDownAndDoesNothingMore) {
  HWND window = MakeWindow(100, 100, 200, 150);
  Pump();
  ClickCenter(LayoutOf(window).systemMenuBox);
  ClickCenter(LayoutOf(window).minimizeBox);  // would minimise, were the drop-down not open
  EXPECT_EQ(GetOpenMenuWindow(), 0);
  EXPECT_TRUE(TakeChosen().empty());
  ClickCenter(LayoutOf(window).systemMenuBox);
  Click(900, 20);  // the bare desktop
  EXPECT_EQ(GetOpenMenuWindow(), 0);
}

TEST_F(InputTest, AltF4ClosesOnlyWhereCloseIsEnabled) {
  HWND rendering = MakeRenderingWindow(100, 100);
  ASSERT_EQ(system.user.active, rendering);
  Press(VK_F4, kModAlt);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(IsWindow(rendering));

  // Once rendering is over Close is enabled: Alt+F4 posts SC_CLOSE and the
  // default procedure closes the window.
  ModifyMenu(GetSystemMenu(rendering, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
  Press(VK_F4, kModAlt);
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_SYSCOMMAND);
  EXPECT_EQ(message.wParam, SC_CLOSE);
  Pump();
  EXPECT_FALSE(IsWindow(rendering));
  EXPECT_EQ(CountReceived(WM_CLOSE, rendering), 1);

  // A window without any Close item: nothing.
  HWND without = MakeWindow(300, 300, 64, 64);
  DeleteMenu(GetSystemMenu(without, FALSE), SC_CLOSE, MF_BYCOMMAND);
  Pump();
  Press(VK_F4, kModAlt);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(IsWindow(without));
}

TEST_F(InputTest, AltF4ActsOnTheActiveWindowOnly) {
  HWND enabled = MakeWindow(100, 100, 64, 64, "Enabled");
  HWND greyed = MakeRenderingWindow(400, 100);  // made last: active
  Press(VK_F4, kModAlt);
  EXPECT_TRUE(TakePosted().empty());
  ClickCenter(LayoutOf(enabled).caption);  // activates it
  ASSERT_EQ(system.user.active, enabled);
  Press(VK_F4, kModAlt);
  Pump();
  EXPECT_FALSE(IsWindow(enabled));
  EXPECT_TRUE(IsWindow(greyed));
}

TEST_F(InputTest, TheKeyboardWorksTheDropDown) {
  HWND window = MakeWindow(100, 100, 200, 150);
  Pump();
  Press(VK_SPACE, kModAlt);
  ASSERT_EQ(GetOpenMenuWindow(), window);
  Press(VK_ESCAPE, kModNone);
  EXPECT_EQ(GetOpenMenuWindow(), 0);
  EXPECT_TRUE(TakeChosen().empty());  // no key reached the window meanwhile

  // Down from nothing lands on Restore (greyed: Return does nothing), then
  // Move; Return chooses it.
  Press(VK_SPACE, kModAlt);
  Press(VK_DOWN, kModNone);
  EXPECT_EQ(system.desktop.menuHighlight, 0);
  Press(VK_RETURN, kModNone);
  EXPECT_EQ(GetOpenMenuWindow(), window);
  Press(VK_DOWN, kModNone);
  Press(VK_RETURN, kModNone);
  std::vector<MSG> posted = TakeChosen();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, SC_MOVE);

  // Up from the top wraps round to the last item, skipping no separators on
  // the way, because they cannot be highlighted.
  Press(VK_SPACE, kModAlt);
  Press(VK_UP, kModNone);
  EXPECT_EQ(system.desktop.menuHighlight, GetMenuItemCount(GetSystemMenu(window, FALSE)) - 1);
  Press(VK_UP, kModNone);
  EXPECT_EQ(system.desktop.menuHighlight, PositionOf(window, SC_CLOSE));  // over the separator
  // The underlined letter chooses: N for Mi&nimize.
  Press('N', kModNone);
  posted = TakeChosen();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, SC_MINIMIZE);
}

TEST_F(InputTest, MinimiseButtonThenDoubleClickOnTheIconRestoresAndRepaints) {
  HWND window = MakeWindow(100, 100, 128, 96, "Win");
  Pump();
  ClickCenter(LayoutOf(window).minimizeBox);
  Pump();
  ASSERT_TRUE(IsIconic(window));
  const WindowLayout layout = LayoutOf(window);
  // The frame's old place is empty now: a click there hits nothing.
  received.clear();
  ClickCenter(layout.client);
  EXPECT_TRUE(TakePosted().empty());
  // One click on the icon only activates; a double click restores.
  ClickCenter(layout.icon);
  Pump();
  EXPECT_TRUE(IsIconic(window));
  DoubleClick(CenterX(layout.icon), CenterY(layout.icon));
  Pump();
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(CountReceived(WM_PAINT, window), 1);
  EXPECT_EQ(CountReceived(WM_ERASEBKGND, window), 1);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 100);  // back where it was
  EXPECT_EQ(frame.top, 100);
}

TEST_F(InputTest, TwoSlowClicksOnAnIconAreNotADoubleClick) {
  HWND window = MakeWindow(100, 100, 64, 64);
  ShowWindow(window, SW_MINIMIZE);
  const RECT icon = LayoutOf(window).icon;
  DesktopMouseDown(CenterX(icon), CenterY(icon), 10000);
  DesktopMouseUp(CenterX(icon), CenterY(icon), 10010);
  DesktopMouseDown(CenterX(icon), CenterY(icon), 10600);  // 600 ms later
  DesktopMouseUp(CenterX(icon), CenterY(icon), 10610);
  Pump();
  EXPECT_TRUE(IsIconic(window));
  // Nor are two quick ones far apart.
  DesktopMouseDown(CenterX(icon), CenterY(icon), 20000);
  DesktopMouseDown(static_cast<int16_t>(CenterX(icon) + 10), CenterY(icon), 20100);
  Pump();
  EXPECT_TRUE(IsIconic(window));
}

TEST_F(InputTest, MinimisedIconsTakeSeparateSlots) {
  HWND a = MakeWindow(10, 10, 64, 64);
  HWND b = MakeWindow(100, 10, 64, 64);
  ShowWindow(a, SW_MINIMIZE);
  ShowWindow(b, SW_MINIMIZE);
  const RECT iconA = LayoutOf(a).icon;
  const RECT iconB = LayoutOf(b).icon;
  EXPECT_EQ(iconA.top, iconB.top);
  EXPECT_NE(iconA.left, iconB.left);
  ShowWindow(a, SW_RESTORE);
  HWND c = MakeWindow(200, 10, 64, 64);
  ShowWindow(c, SW_MINIMIZE);
  EXPECT_EQ(LayoutOf(c).icon.left, iconA.left);  // the freed slot is used again
}

TEST_F(InputTest, ClickingAWindowActivatesItAndSendsQueryNewPalette) {
  HWND back = MakeWindow(100, 100, 128, 96);
  HWND front = MakeWindow(150, 150, 128, 96);
  Pump();
  received.clear();
  ClickCenter(LayoutOf(back).caption);
  EXPECT_EQ(system.user.active, back);
  EXPECT_EQ(ListWindows().back(), back);
  EXPECT_EQ(CountReceived(WM_QUERYNEWPALETTE, back), 1);
  EXPECT_EQ(CountReceived(WM_QUERYNEWPALETTE, front), 0);
  // A click on the already active window does not activate it again.
  ClickCenter(LayoutOf(back).caption);
  EXPECT_EQ(CountReceived(WM_QUERYNEWPALETTE, back), 1);
}

TEST_F(InputTest, DraggingTheCaptionMovesTheWindow) {
  HWND window = MakeWindow(100, 100, 128, 96);
  Pump();
  const RECT caption = LayoutOf(window).caption;
  const int16_t x = static_cast<int16_t>(caption.left + 40);
  const int16_t y = CenterY(caption);
  DesktopMouseDown(x, y, 1000);
  DesktopMouseMove(static_cast<int16_t>(x + 50), static_cast<int16_t>(y + 30), 1010);
  DesktopMouseMove(static_cast<int16_t>(x + 70), static_cast<int16_t>(y + 20), 1020);
  DesktopMouseUp(static_cast<int16_t>(x + 70), static_cast<int16_t>(y + 20), 1030);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 170);
  EXPECT_EQ(frame.top, 120);
  EXPECT_EQ(frame.right - frame.left, 134);
  // After the release, moving does nothing.
  DesktopMouseMove(500, 500, 1040);
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 170);
  // Dragged far up, the caption stays on the screen.
  DesktopMouseDown(static_cast<int16_t>(frame.left + 40), static_cast<int16_t>(frame.top + 10), 2000);
  DesktopMouseMove(0, -500, 2010);
  DesktopMouseUp(0, -500, 2020);
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.top, 0);
}

TEST_F(InputTest, ClientClicksAndKeysReachTheWindowAsMessages) {
  HWND window = MakeWindow(100, 100, 128, 96);
  Pump();
  const RECT client = LayoutOf(window).client;
  Click(static_cast<int16_t>(client.left + 5), static_cast<int16_t>(client.top + 7));
  DesktopMouseMove(static_cast<int16_t>(client.left + 6), static_cast<int16_t>(client.top + 7), 90000);
  DesktopMouseMove(static_cast<int16_t>(client.left + 8), static_cast<int16_t>(client.top + 9), 90010);
  Press('A', kModShift);
  const std::vector<MSG> posted = TakePosted();
  ASSERT_EQ(posted.size(), 5u);
  EXPECT_EQ(posted[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(posted[0].lParam, (7 << 16) | 5);
  EXPECT_EQ(posted[1].message, WM_LBUTTONUP);
  EXPECT_EQ(posted[2].message, WM_MOUSEMOVE);  // the two moves made one
  EXPECT_EQ(posted[2].lParam, (9 << 16) | 8);
  EXPECT_EQ(posted[3].message, WM_KEYDOWN);
  EXPECT_EQ(posted[3].wParam, 'A');
  EXPECT_EQ(posted[4].message, WM_KEYUP);
  // Translated, the key down makes its character.
  TranslateMessage(&posted[3]);
  MSG character;
  ASSERT_TRUE(PeekMessage(&character, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(character.message, WM_CHAR);
  EXPECT_EQ(character.wParam, 'A');
}

TEST_F(InputTest, TheWheelReachesOnlyTheClientAreaUnderTheCursor) {
  HWND window = MakeWindow(100, 100, 128, 96);
  Pump();
  const WindowLayout layout = LayoutOf(window);
  const int16_t x = static_cast<int16_t>(layout.client.left + 5);
  const int16_t y = static_cast<int16_t>(layout.client.top + 7);
  DesktopMouseWheel(x, y, 2, 1000);
  DesktopMouseWheel(x, y, -3, 1010);
  DesktopMouseWheel(x, y, 0, 1020);  // no turn: nothing
  // The caption, the bare desktop and a window's menu take none.
  DesktopMouseWheel(static_cast<int16_t>(layout.client.left + 40), static_cast<int16_t>(layout.frame.top + 8), 1, 1030);
  DesktopMouseWheel(600, 600, 1, 1040);
  std::vector<MSG> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, WM_MOUSEWHEEL);
  EXPECT_EQ(posted[0].hwnd, window);
  EXPECT_EQ(static_cast<int16_t>(posted[0].wParam), 2);
  EXPECT_EQ(posted[0].lParam, (7 << 16) | 5);
  EXPECT_EQ(static_cast<int16_t>(posted[1].wParam), -3);
  DesktopKey(VK_SPACE, kModAlt, true);  // the system menu drops down
  DesktopKey(VK_SPACE, kModAlt, false);
  TakePosted();
  DesktopMouseWheel(x, y, 1, 1050);
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(InputTest, FindWindowOfferingLooksFromTheTop) {
  HWND bottom = MakeWindow(10, 10, 64, 64);
  HWND rendering = MakeRenderingWindow(100, 10);
  HWND top = MakeRenderingWindow(200, 10);
  EXPECT_EQ(FindWindowOffering(kStop), top);
  EXPECT_EQ(FindWindowOffering(SC_CLOSE), bottom);  // Close is greyed in the others
  ModifyMenu(GetSystemMenu(top, FALSE), kStop, MF_BYCOMMAND | MF_GRAYED, kStop, "Stop");
  EXPECT_EQ(FindWindowOffering(kStop), rendering);
  EXPECT_EQ(FindWindowOffering(12345), 0);
}

}  // namespace
}  // namespace qvx::platform

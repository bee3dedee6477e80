// The system menu's modal loop: opening the menu posts a command whose
// dispatch returns only once the menu is closed, while the host goes on
// delivering input; and the double click on the system-menu box.
#include <functional>

#include "tests/platform/desktop/desktop_test_support.h"

namespace qvx::platform {
namespace {

constexpr uint16_t kStop = 59801;

// A host that counts polls and, at each modal wait, runs the next step of a
// script (input as the user gives it); false once the script is used up.
class ScriptedHost : public HostHooks {
 public:
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  uint64_t polls = 0;
  uint64_t pollsInModalWaits = 0;
  uint64_t modalWaits = 0;
  HWND openDuringWait = 0;  // the open drop-down's window at the first modal wait

  void OnPoll() override { ++polls; }
  bool OnModalWait() override {
    if (modalWaits++ == 0) openDuringWait = GetOpenMenuWindow();
    const uint64_t before = polls;
    if (next >= steps.size()) return false;
    steps[next++]();
    pollsInModalWaits += polls - before;
    return true;
  }
};

class MenuLoopTest : public DesktopTest {
 protected:
  ScriptedHost host;

  void SetUp() override {
    DesktopTest::SetUp();
    system.host = &host;
  }
  void TearDown() override {
    system.host = nullptr;
    DesktopTest::TearDown();
  }

  HWND MakeStoppableWindow() {
    HWND window = MakeWindow(100, 100, 128, 96, "Rendering");
    HMENU menu = GetSystemMenu(window, FALSE);
    InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, kStop, "Stop");
    ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
    Pump();
    return window;
  }

  RECT ItemOf(HWND window, uint16_t id) {
    HMENU menu = GetSystemMenu(window, FALSE);
    RECT rect{};
    for (int16_t i = 0; i < GetMenuItemCount(menu); ++i) {
      if (GetMenuItemID(menu, i) == id) {
        EXPECT_TRUE(GetOpenMenuItemRect(i, &rect));
      }
    }
    return rect;
  }

  // One turn of a program's poll: PeekMessage, then dispatch what it gave.
  // Returns the message, or WM_NULL (0) when there was none.
  MSG Turn() {
    MSG message{};
    if (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) DispatchMessage(&message);
    return message;
  }
};

TEST_F(MenuLoopTest, TheDispatchOfTheOpeningReturnsOnlyOnceTheMenuIsClosed) {
  struct Case {
    const char* name;
    std::function<void(HWND)> open;    // opens the menu as the user does
    std::function<void(HWND)> choose;  // chooses Stop inside the loop
    uint16_t openedWith;
  };
  const Case cases[] = {
      {"mouse", [this](HWND w) { ClickCenter(LayoutOf(w).systemMenuBox); },
       [this](HWND w) { ClickCenter(ItemOf(w, kStop)); }, SC_MOUSEMENU},
      {"keyboard", [this](HWND) { Press(VK_SPACE, kModAlt); },
       [this](HWND) {
         Press(VK_DOWN, kModNone);  // Stop, the first item
         Press(VK_RETURN, kModNone);
       },
       SC_KEYMENU},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND window = MakeStoppableWindow();
    host = ScriptedHost();
    // Two waits with nothing happening, then the choice.
    host.steps = {[] {}, [] {}, [&] { c.choose(window); }};
    c.open(window);
    ASSERT_EQ(GetOpenMenuWindow(), window);
    const MSG opening = Turn();
    EXPECT_EQ(opening.message, WM_SYSCOMMAND);
    EXPECT_EQ(opening.wParam, c.openedWith);
    // The dispatch ran the loop until the choice closed the menu, and no
    // poll of the program ran meanwhile.
    EXPECT_EQ(host.modalWaits, 3u);
    EXPECT_EQ(host.openDuringWait, window);
    EXPECT_EQ(host.pollsInModalWaits, 0u);
    EXPECT_EQ(host.polls, 1u);
    EXPECT_EQ(GetOpenMenuWindow(), 0);
    // The program's next poll delivers the choice.
    const MSG chosen = Turn();
    EXPECT_EQ(chosen.message, WM_SYSCOMMAND);
    EXPECT_EQ(chosen.wParam, kStop);
    EXPECT_EQ(chosen.hwnd, window);
    DestroyWindow(window);
  }
}

TEST_F(MenuLoopTest, WithNoMoreInputTheMenuIsCancelled) {
  HWND window = MakeStoppableWindow();
  ClickCenter(LayoutOf(window).systemMenuBox);
  Turn();  // the host has no script: the first wait says no input will come
  EXPECT_EQ(host.modalWaits, 1u);
  EXPECT_EQ(GetOpenMenuWindow(), 0);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(IsWindow(window));
}

TEST_F(MenuLoopTest, AMenuClosedBeforeItsDispatchRunsNoLoop) {
  HWND window = MakeStoppableWindow();
  ClickCenter(LayoutOf(window).systemMenuBox);
  Press(VK_ESCAPE, kModNone);
  const MSG opening = Turn();
  EXPECT_EQ(opening.wParam, SC_MOUSEMENU);
  EXPECT_EQ(host.modalWaits, 0u);
}

TEST_F(MenuLoopTest, AClickInTheLoopOnAnotherWindowClosesTheMenuAndDoesNothingElse) {
  HWND window = MakeStoppableWindow();
  HWND other = MakeWindow(500, 400, 64, 64, "Other");
  Pump();
  host.steps = {[&] { ClickCenter(LayoutOf(other).minimizeBox); }};
  ClickCenter(LayoutOf(window).systemMenuBox);
  Turn();
  EXPECT_EQ(host.modalWaits, 1u);
  EXPECT_EQ(GetOpenMenuWindow(), 0);
  EXPECT_FALSE(IsIconic(other));
  EXPECT_TRUE(TakePosted().empty());
}

// The second press of a double click on the system-menu box closes the
// window where Close is enabled, and only closes the menu elsewhere.
TEST_F(MenuLoopTest, DoubleClickOnTheSystemMenuBoxClosesWhereCloseIsEnabled) {
  struct Case {
    const char* name;
    uint16_t closeFlags;  // MF_ENABLED, MF_GRAYED, or 0xFFFF to delete Close
    bool insideTheLoop;   // the second press comes while the menu's loop runs
    bool closes;
  };
  const Case cases[] = {
      {"enabled", MF_ENABLED, false, true}, {"enabled, in the loop", MF_ENABLED, true, true},
      {"greyed", MF_GRAYED, false, false},  {"greyed, in the loop", MF_GRAYED, true, false},
      {"deleted", 0xFFFF, false, false},    {"deleted, in the loop", 0xFFFF, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = ScriptedHost();
    HWND window = MakeWindow(100, 100, 128, 96, "Window");
    HMENU menu = GetSystemMenu(window, FALSE);
    if (c.closeFlags == 0xFFFF)
      DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
    else
      ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | c.closeFlags | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
    Pump();
    received.clear();
    const RECT box = LayoutOf(window).systemMenuBox;
    const int16_t x = CenterX(box), y = CenterY(box);
    clockMs += 2000;
    DesktopMouseDown(x, y, clockMs);
    DesktopMouseUp(x, y, clockMs + 30);
    ASSERT_EQ(GetOpenMenuWindow(), window);
    auto secondPress = [&] {
      DesktopMouseDown(x, y, clockMs + 120);
      DesktopMouseUp(x, y, clockMs + 150);
    };
    if (c.insideTheLoop)
      host.steps = {secondPress};
    else
      secondPress();
    Pump();
    EXPECT_EQ(GetOpenMenuWindow(), 0);
    EXPECT_EQ(!IsWindow(window), c.closes);
    bool sawClose = false;
    for (const Received& r : received) sawClose = sawClose || r.message == WM_CLOSE;
    EXPECT_EQ(sawClose, c.closes);
    if (IsWindow(window)) DestroyWindow(window);
  }
}

// Move: the window follows the arrow keys (8 pixels a press) and the mouse
// until Return or a click; Escape puts it back.
TEST_F(MenuLoopTest, MoveFollowsTheKeysAndTheMouseUntilPutDown) {
  struct Case {
    const char* name;
    std::vector<std::function<void()>> steps;
    int dx, dy;  // where the window ends, from where it began
  };
  const Case cases[] = {
      {"keys, Return",
       {[this] { Press(VK_RIGHT, kModNone); }, [this] { Press(VK_RIGHT, kModNone); },
        [this] { Press(VK_DOWN, kModNone); }, [this] { Press(VK_RETURN, kModNone); }},
       16,
       8},
      {"keys, Escape",
       {[this] { Press(VK_LEFT, kModNone); }, [this] { Press(VK_UP, kModNone); },
        [this] { Press(VK_ESCAPE, kModNone); }},
       0,
       0},
      {"mouse, click",
       {[] { DesktopMouseMove(300, 250, 9000); }, [] { DesktopMouseMove(350, 230, 9010); },
        [] { DesktopMouseDown(350, 230, 9020); }},
       50,
       -20},
      {"no more input", {[this] { Press(VK_LEFT, kModNone); }}, -8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = ScriptedHost();
    HWND window = MakeWindow(200, 150, 128, 96, "Moving");
    Pump();
    DesktopMouseMove(300, 250, 8000);  // the cursor, where the mouse takes the window from
    Pump();
    RECT before;
    GetWindowRect(window, &before);
    host.steps = c.steps;
    ASSERT_TRUE(ChooseSystemMenuCommand(window, SC_MOVE));
    const MSG move = Turn();
    EXPECT_EQ(move.wParam, SC_MOVE);
    EXPECT_EQ(host.next, c.steps.size());  // the loop ran every step inside the dispatch
    EXPECT_EQ(host.pollsInModalWaits, 0u);
    EXPECT_EQ(system.desktop.moveWindow, 0);
    RECT after;
    GetWindowRect(window, &after);
    EXPECT_EQ(after.left - before.left, c.dx);
    EXPECT_EQ(after.top - before.top, c.dy);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // Input after the move goes where it always did.
    EXPECT_TRUE(TakePosted().empty());
    DestroyWindow(window);
  }
}

TEST_F(MenuLoopTest, MoveKeepsTheCaptionOnTheScreen) {
  HWND window = MakeWindow(40, 30, 128, 96, "Moving");
  Pump();
  std::vector<std::function<void()>> steps(20, [this] { Press(VK_UP, kModNone); });
  steps.push_back([this] { Press(VK_RETURN, kModNone); });
  host.steps = steps;
  ChooseSystemMenuCommand(window, SC_MOVE);
  Turn();
  RECT after;
  GetWindowRect(window, &after);
  EXPECT_EQ(after.top, 0);
  EXPECT_EQ(after.left, 40);
}

// Switch To: the list shows the desktop's windows, top of the z-order
// first; the one chosen is activated, raised and, when minimised, restored.
TEST_F(MenuLoopTest, SwitchToListsTheWindowsAndActivatesTheOneChosen) {
  HWND bottom = MakeWindow(10, 10, 100, 80, "Bottom");
  HWND middle = MakeWindow(300, 10, 100, 80, "Middle");
  HWND top = MakeWindow(600, 10, 100, 80, "Top");
  ShowWindow(bottom, SW_MINIMIZE);
  BringWindowToTop(top);
  Pump();
  ASSERT_EQ(system.user.active, top);
  struct Case {
    const char* name;
    std::function<void()> choose;
    HWND chosen;  // 0: nothing changes
  };
  auto clickRow = [this](int row) {
    TaskList list;
    ASSERT_TRUE(ComputeTaskList(system, &list));
    ClickCenter(list.rows[static_cast<size_t>(row)]);
  };
  const Case cases[] = {
      {"keys",
       [this] {
         Press(VK_DOWN, kModNone);
         Press(VK_DOWN, kModNone);
         Press(VK_RETURN, kModNone);
       },
       bottom},
      {"mouse", [&] { clickRow(1); }, middle},
      {"Escape", [this] { Press(VK_ESCAPE, kModNone); }, 0},
      {"a click outside", [this] { Click(5, 700); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = ScriptedHost();
    std::vector<HWND> listed;
    uint32_t litPixel = 0;
    host.steps = {
        [&] {
          listed = system.desktop.taskListWindows;
          TaskList list;
          ASSERT_TRUE(ComputeTaskList(system, &list));
          ScreenPicture screen;
          ComposeScreen(&screen);
          MaybeSave(screen, "switch-to");
          litPixel = screen.pixels[static_cast<size_t>(list.rows[0].top + 1) * screen.width + list.rows[0].right - 2];
        },
        c.choose};
    ASSERT_TRUE(ChooseSystemMenuCommand(top, SC_TASKLIST));
    Turn();
    EXPECT_EQ(host.next, 2u);
    EXPECT_FALSE(system.desktop.taskListOpen);
    EXPECT_EQ(listed, (std::vector<HWND>{top, middle, bottom}));
    EXPECT_EQ(litPixel, kMenuHighlight);  // the first row starts highlighted
    const HWND expectActive = c.chosen ? c.chosen : top;
    EXPECT_EQ(system.user.active, expectActive);
    EXPECT_EQ(system.user.zOrder.back(), expectActive);
    EXPECT_FALSE(IsIconic(expectActive));
    // Put things back for the next case.
    if (c.chosen == bottom) ShowWindow(bottom, SW_MINIMIZE);
    for (HWND window : {bottom, middle, top}) BringWindowToTop(window);
    Pump();
  }
}

TEST_F(MenuLoopTest, CtrlEscOpensSwitchToFromTheActiveWindow) {
  HWND window = MakeWindow(10, 10, 100, 80, "Only");
  Pump();
  Press(VK_ESCAPE, kModCtrl);
  host.steps = {[this] { Press(VK_RETURN, kModNone); }};
  const MSG opening = Turn();
  EXPECT_EQ(opening.hwnd, window);
  EXPECT_EQ(opening.wParam, SC_TASKLIST);
  EXPECT_EQ(host.next, 1u);
  EXPECT_FALSE(system.desktop.taskListOpen);
}

}  // namespace
}  // namespace qvx::platform

// Polling during rendering and the Stop command; the closing message loop.
#include "device_fixture.h"
#include "platform/desktop/desktop.h"

namespace devicetest {
namespace {

using namespace platform;
using namespace qvx;

class MessagesTest : public DeviceTest {};

TEST_F(MessagesTest, StopChosenTwiceBeepsTwiceAndTheViewStaysStopped) {
  View* view = MakeView(16, 16);
  const uint64_t beeps = BeepCount();
  ASSERT_TRUE(ChooseSystemMenuCommand(view->window, kStopCommand));
  EXPECT_EQ(PollMessages(view), 0);
  EXPECT_EQ(view->active, 0);
  EXPECT_EQ(BeepCount(), beeps + 1);
  ASSERT_TRUE(ChooseSystemMenuCommand(view->window, kStopCommand));
  PollMessages(view);
  EXPECT_EQ(view->active, 0);
  EXPECT_EQ(BeepCount(), beeps + 2);
  PollMessages(view);
  EXPECT_EQ(BeepCount(), beeps + 2) << "an empty queue beeps no more";
}

TEST_F(MessagesTest, StopInAnyWindowStopsThePolledView) {
  View* polled = MakeView(16, 16, 1, 0, 0);
  View* chosen = MakeView(16, 16, 1, 100, 0);
  ASSERT_TRUE(ChooseSystemMenuCommand(chosen->window, kStopCommand));
  PollMessages(polled);
  EXPECT_EQ(polled->active, 0);
  EXPECT_EQ(chosen->active, 1) << "the window whose menu was used is not the one stopped";
}

TEST_F(MessagesTest, AnyMessageCarryingTheStopIdentifierStops) {
  View* view = MakeView(16, 16);
  const uint64_t beeps = BeepCount();
  PostMessage(view->window, WM_KEYDOWN, kStopCommand, 0);
  PostMessage(0, WM_NULL, 0, 0);
  PollMessages(view);
  EXPECT_EQ(view->active, 0);
  EXPECT_EQ(BeepCount(), beeps + 1);
  MSG left;
  EXPECT_FALSE(PeekMessage(&left, 0, 0, 0, PM_NOREMOVE)) << "the queue was drained";
}

TEST_F(MessagesTest, OtherMessagesAreDispatchedAndLeaveTheViewActive) {
  View* view = MakeView(16, 16);
  PostMessage(view->window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  PollMessages(view);
  EXPECT_EQ(view->active, 1);
  EXPECT_TRUE(IsIconic(view->window)) << "the posted command was dispatched";

  // A quit removed while rendering changes nothing for the View.
  PostQuitMessage(0);
  PollMessages(view);
  EXPECT_EQ(view->active, 1);
  EXPECT_TRUE(IsWindow(view->window));
}

TEST_F(MessagesTest, GreyedCloseCannotCloseWhileRendering) {
  View* view = MakeView(16, 16);
  PostMessage(view->window, WM_SYSCOMMAND, SC_CLOSE, 0);
  PollMessages(view);
  EXPECT_TRUE(IsWindow(view->window));
}

TEST_F(MessagesTest, WaitForCloseSwapsTheMenuAndRunsUntilAWindowCloses) {
  View* view = MakeView(16, 16);
  HWND window = view->window;
  PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // dispatched only once Close is enabled
  EXPECT_EQ(WaitForClose(view), 0);
  EXPECT_FALSE(IsWindow(window)) << "the close went through";
  EXPECT_FALSE(system.user.quitPending) << "the loop took the quit message";
}

TEST_F(MessagesTest, WaitForCloseGreysStopAndEnablesClose) {
  View* view = MakeView(16, 16);
  WaitForClose(view);  // no host: returns when nothing is left to deliver
  HMENU menu = GetSystemMenu(view->window, FALSE);
  EXPECT_NE(GetMenuState(menu, kStopCommand, MF_BYCOMMAND) & MF_GRAYED, 0);
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0);
  EXPECT_EQ(GetMenuItemID(menu, 0), kStopCommand) << "Stop keeps its place";
  EXPECT_FALSE(ChooseSystemMenuCommand(view->window, kStopCommand));
  EXPECT_TRUE(ChooseSystemMenuCommand(view->window, SC_CLOSE));
}

TEST_F(MessagesTest, WaitForCloseLeavesAMenuWithoutStopAlone) {
  View* view = MakeView(16, 16, 2);
  HMENU menu = GetSystemMenu(view->window, FALSE);
  const int16_t items = GetMenuItemCount(menu);
  WaitForClose(view);
  EXPECT_EQ(GetMenuItemCount(menu), items);
  EXPECT_EQ(GetMenuState(menu, kStopCommand, MF_BYCOMMAND), -1);
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), -1);
}

}  // namespace
}  // namespace devicetest

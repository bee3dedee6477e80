// The message queue: order of posted messages, when painting happens, sent
// messages, the quit message and the host's hooks.
#include "tests/platform/user/user_test_support.h"

namespace qvx::platform {
namespace {

using MessageQueueTest = UserTest;

TEST_F(MessageQueueTest, PostedMessagesComeOutFirstInFirstOut) {
  HWND first = MakeWindow(10, 10, 64, 48);
  HWND second = MakeWindow(100, 10, 64, 48);
  Pump();  // the paints of showing
  const struct {
    HWND window;
    uint16_t message;
    WPARAM wParam;
  } posted[] = {
      {first, WM_SYSCOMMAND, 1}, {second, WM_KEYUP, 2}, {first, WM_SYSCOMMAND, 3},
      {0, WM_NULL, 4},           {second, WM_CHAR, 5},
  };
  for (const auto& p : posted) ASSERT_TRUE(PostMessage(p.window, p.message, p.wParam, 0));
  MSG message;
  for (const auto& p : posted) {
    ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, p.window);
    EXPECT_EQ(message.message, p.message);
    EXPECT_EQ(message.wParam, p.wParam);
  }
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, PaintComesOnlyWhenNothingIsPosted) {
  HWND window = MakeWindow(10, 10, 64, 48);  // showing invalidates the client area
  PostMessage(window, WM_SYSCOMMAND, 7, 0);
  PostMessage(window, WM_SYSCOMMAND, 8, 0);
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, 7);
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, 8);
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_PAINT);
  EXPECT_EQ(message.hwnd, window);
}

TEST_F(MessageQueueTest, PaintStaysUntilTheUpdateRegionIsValidated) {
  HWND window = MakeWindow(10, 10, 64, 48);
  MSG message;
  // Taking WM_PAINT out does not validate: it comes again.
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_PAINT);
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_PAINT);
  PAINTSTRUCT paint;
  EXPECT_NE(BeginPaint(window, &paint), 0);
  EXPECT_EQ(paint.rcPaint.right, 64);
  EXPECT_EQ(paint.rcPaint.bottom, 48);
  EndPaint(window, &paint);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, DispatchedPaintIsValidatedByTheDefaultProcedure) {
  HWND window = MakeWindow(10, 10, 64, 48);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(CountReceived(WM_PAINT, window), 1);
  EXPECT_EQ(CountReceived(WM_ERASEBKGND, window), 1);  // showing asked for erasing
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(CountReceived(WM_PAINT, window), 2);
  EXPECT_EQ(CountReceived(WM_ERASEBKGND, window), 1);
}

TEST_F(MessageQueueTest, NoPeekFindsNothingAfterEverythingIsPumped) {
  MakeWindow(10, 10, 64, 48);
  Pump();
  MSG message;
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(system.user.windowsToPaint, 0u);
}

TEST_F(MessageQueueTest, NoRemoveLeavesTheMessageInPlace) {
  HWND window = MakeWindow(10, 10, 64, 48);
  Pump();
  PostMessage(window, WM_CHAR, 'a', 0);
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_CHAR);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, FiltersByWindowAndRange) {
  HWND first = MakeWindow(10, 10, 64, 48);
  HWND second = MakeWindow(100, 10, 64, 48);
  Pump();
  PostMessage(first, WM_CHAR, 1, 0);
  PostMessage(second, WM_SYSCOMMAND, 2, 0);
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, second, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, 2);
  EXPECT_FALSE(PeekMessage(&message, 0, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&message, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
  EXPECT_EQ(message.wParam, 1);
}

TEST_F(MessageQueueTest, SendMessageCallsTheProcedureAtOnce) {
  HWND window = MakeWindow(10, 10, 64, 48);
  Pump();
  received.clear();
  handler = [](HWND, uint16_t message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_CHAR) return false;
    *result = wParam * 2;
    return true;
  };
  PostMessage(window, WM_KEYUP, 0, 0);
  EXPECT_EQ(SendMessage(window, WM_CHAR, 21, 0), 42);
  ASSERT_EQ(received.size(), 1u);  // the posted message is still waiting
  EXPECT_EQ(received[0].message, WM_CHAR);
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_KEYUP);
}

TEST_F(MessageQueueTest, GetMessageReturnsZeroForQuit) {
  HWND window = MakeWindow(10, 10, 64, 48);
  Pump();
  PostMessage(window, WM_CHAR, 'x', 0);
  PostQuitMessage(3);
  MSG message;
  // Posted messages come before the quit message, and painting after it.
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_TRUE(GetMessage(&message, 0, 0, 0));
  EXPECT_EQ(message.message, WM_CHAR);
  EXPECT_FALSE(GetMessage(&message, 0, 0, 0));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3);
  EXPECT_TRUE(GetMessage(&message, 0, 0, 0));
  EXPECT_EQ(message.message, WM_PAINT);
}

TEST_F(MessageQueueTest, PeekMessageHandsOutQuitOnce) {
  PostQuitMessage(0);
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(DispatchMessage(&message), 0);  // for no window: nothing happens
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, GetMessageWithNothingAndNoHostReturnsZero) {
  MSG message;
  EXPECT_FALSE(GetMessage(&message, 0, 0, 0));
  EXPECT_EQ(message.message, WM_QUIT);
}

class CountingHost : public HostHooks {
 public:
  int polls = 0;
  int waits = 0;
  int beeps = 0;
  HWND postOnWait = 0;  // posts WM_CHAR to it on the first wait
  void OnPoll() override { ++polls; }
  bool OnWait() override {
    ++waits;
    if (waits == 1 && postOnWait != 0) return PostMessage(postOnWait, WM_CHAR, 'w', 0) != 0;
    return false;
  }
  void OnBeep(uint16_t) override { ++beeps; }
};

TEST_F(MessageQueueTest, EveryCallPollsTheHostAndGetMessageWaitsThroughIt) {
  HWND window = MakeWindow(10, 10, 64, 48);
  Pump();
  CountingHost host;
  host.postOnWait = window;
  system.host = &host;
  MSG message;
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(host.polls, 2);
  EXPECT_TRUE(GetMessage(&message, 0, 0, 0));  // the host delivered input while waiting
  EXPECT_EQ(message.message, WM_CHAR);
  EXPECT_EQ(host.polls, 3);
  EXPECT_EQ(host.waits, 1);
  EXPECT_FALSE(GetMessage(&message, 0, 0, 0));  // no input will ever come
  EXPECT_EQ(host.waits, 2);
  EXPECT_TRUE(MessageBeep(0));
  EXPECT_EQ(host.beeps, 1);
  EXPECT_EQ(BeepCount(), 1u);
  system.host = nullptr;
}

TEST_F(MessageQueueTest, MessagesForADestroyedWindowAreDropped) {
  HWND doomed = MakeWindow(10, 10, 64, 48);
  HWND other = MakeWindow(100, 10, 64, 48);
  Pump();
  PostMessage(doomed, WM_CHAR, 1, 0);
  PostMessage(other, WM_CHAR, 2, 0);
  PostMessage(doomed, WM_CHAR, 3, 0);
  EXPECT_TRUE(DestroyWindow(doomed));
  EXPECT_FALSE(PostMessage(doomed, WM_CHAR, 4, 0));
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, other);
  EXPECT_EQ(message.wParam, 2);
  // A stale message dispatched by hand reaches nothing.
  MSG stale = message;
  stale.hwnd = doomed;
  received.clear();
  EXPECT_EQ(DispatchMessage(&stale), 0);
  EXPECT_TRUE(received.empty());
}

TEST_F(MessageQueueTest, AFullQueueRefusesMorePosts) {
  HWND window = MakeWindow(10, 10, 64, 48);
  int posted = 0;
  while (PostMessage(window, WM_CHAR, 0, 0) && posted < 100000) ++posted;
  EXPECT_GT(posted, 100);
  EXPECT_LT(posted, 100000);
  MSG message;
  EXPECT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PostMessage(window, WM_CHAR, 0, 0));  // room for one again
}

TEST_F(MessageQueueTest, TranslateMessagePostsTheCharacter) {
  HWND window = MakeWindow(10, 10, 64, 48);
  Pump();
  MSG key{};
  key.hwnd = window;
  key.message = WM_KEYDOWN;
  key.wParam = 'Q';
  EXPECT_TRUE(TranslateMessage(&key));
  key.wParam = VK_F4;
  EXPECT_FALSE(TranslateMessage(&key));
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_CHAR);
  EXPECT_EQ(message.wParam, 'q');
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

}  // namespace
}  // namespace qvx::platform

// Cooperative tasks: turns handed on at every poll, a queue per task, waiting
// tasks passed over, the host asked for input only when every task waits,
// exit codes in order, and a later task's windows placed apart.
#include <stdexcept>
#include <string>

#include "platform/desktop/desktop.h"
#include "platform/user/task.h"
#include "tests/platform/user/user_test_support.h"

namespace qvx::platform {
namespace {

constexpr uint16_t WM_USER_TEST = 0x0400;  // a program's own message

class CountingHost : public HostHooks {
 public:
  std::vector<int> pollTasks;  // the task of every poll, in order
  int waits = 0;
  std::function<bool()> onWait;  // what the user does when every task waits
  void OnPoll() override { pollTasks.push_back(CurrentTask()); }
  bool OnWait() override {
    ++waits;
    return onWait ? onWait() : false;
  }
};

class TaskTest : public UserTest {
 protected:
  CountingHost host;
  void SetUp() override {
    UserTest::SetUp();
    system.host = &host;
  }
  void TearDown() override {
    system.host = nullptr;
    UserTest::TearDown();
  }
};

TEST_F(TaskTest, PollsHandTheTurnOnAndOnlyOneTaskRunsAtATime) {
  int running = 0;
  int overlaps = 0;
  auto poller = [&](int polls, int16_t code) {
    return [&, polls, code]() -> int16_t {
      for (int i = 0; i < polls; ++i) {
        if (++running != 1) ++overlaps;
        --running;
        MSG message;
        PeekMessage(&message, 0, 0, 0, PM_REMOVE);
      }
      return code;
    };
  };
  const std::vector<int16_t> codes = RunTasks({poller(5, 7), poller(3, 8), poller(4, 9)});
  EXPECT_EQ(codes, (std::vector<int16_t>{7, 8, 9}));
  EXPECT_EQ(overlaps, 0);
  // Round robin while all three poll, then the two left, then the last.
  EXPECT_EQ(host.pollTasks, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 0}));
  EXPECT_EQ(CurrentTask(), -1);
  EXPECT_TRUE(system.tasks.list.empty());
}

TEST_F(TaskTest, EachTaskHasItsOwnQueueAndItsOwnQuit) {
  HWND windows[2] = {};
  std::vector<std::string> seen[2];
  auto program = [&](int index) {
    return [&, index]() -> int16_t {
      windows[index] = MakeWindow(static_cast<int16_t>(10 + 300 * index), 10, 64, 48);
      if (index == 1) {
        // Posted by task 1 to task 0's window: task 0 receives it.
        PostMessage(windows[0], WM_USER_TEST, 100, 0);
        PostMessage(windows[1], WM_USER_TEST, 101, 0);
      }
      MSG message;
      while (GetMessage(&message, 0, 0, 0)) {
        if (message.message == WM_USER_TEST) {
          seen[index].push_back(std::to_string(message.wParam));
          if (message.wParam == 101 || message.wParam == 100) PostQuitMessage(static_cast<int16_t>(40 + index));
        }
        DispatchMessage(&message);
      }
      DestroyWindow(windows[index]);
      return static_cast<int16_t>(message.wParam);
    };
  };
  const std::vector<int16_t> codes = RunTasks({program(0), program(1)});
  // Each quit ended only its own task's loop, with its own code.
  EXPECT_EQ(codes, (std::vector<int16_t>{40, 41}));
  EXPECT_EQ(seen[0], (std::vector<std::string>{"100"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"101"}));
  EXPECT_EQ(host.waits, 0);  // nothing ever waited for the user
  EXPECT_EQ(system.user.queue.size(), 0u);
  EXPECT_EQ(system.user.windowsToPaint, 0u);
}

TEST_F(TaskTest, AWaitingTaskIsPassedOverAndTheUserIsAskedOnlyWhenAllWait) {
  HWND waiter = 0;
  std::vector<int> waitsWhenWorkerEnded;
  auto waiting = [&]() -> int16_t {
    waiter = MakeWindow(10, 10, 64, 48);
    Pump();  // its first painting
    MSG message;
    int received = 0;
    while (GetMessage(&message, 0, 0, 0)) {
      if (message.message == WM_USER_TEST) ++received;
      DispatchMessage(&message);
    }
    return static_cast<int16_t>(received);
  };
  auto working = [&]() -> int16_t {
    for (int i = 0; i < 50; ++i) {
      MSG message;
      PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    }
    PostMessage(waiter, WM_USER_TEST, 0, 0);
    for (int i = 0; i < 50; ++i) {
      MSG message;
      PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    }
    waitsWhenWorkerEnded.push_back(host.waits);
    return 5;
  };
  // When both wait (only the first after the worker has ended), the user
  // closes the waiting task's window.
  host.onWait = [&] {
    if (!IsWindow(waiter)) return false;
    SendMessage(waiter, WM_CLOSE, 0, 0);
    PostQuitMessage(0);
    return true;
  };
  const std::vector<int16_t> codes = RunTasks({waiting, working});
  EXPECT_EQ(codes, (std::vector<int16_t>{1, 5}));
  EXPECT_EQ(waitsWhenWorkerEnded, (std::vector<int>{0}));
  EXPECT_EQ(host.waits, 1);
  // The waiter, passed over while it had nothing, took no turn in the
  // worker's hundred polls but the one that the message woke it for: its
  // polls are the few of its own painting, waits and message.
  int waiterPolls = 0, workerPolls = 0;
  for (int task : host.pollTasks) (task == 0 ? waiterPolls : workerPolls)++;
  EXPECT_EQ(workerPolls, 100);
  EXPECT_LE(waiterPolls, 6);
}

TEST_F(TaskTest, WithNoUserEveryWaitingTaskEnds) {
  auto waiting = [](int16_t code) {
    return [code]() -> int16_t {
      MSG message;
      while (GetMessage(&message, 0, 0, 0)) DispatchMessage(&message);
      return code;
    };
  };
  EXPECT_EQ(RunTasks({waiting(1), waiting(2), waiting(3)}), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(host.waits, 3);
}

// A later task's windows move by one offset chosen at its first window:
// beside the other tasks' windows where that window fits on the screen there
// (right, else below), else a cascade step per task; each window is kept on
// the screen where it fits, never moved back left or up.
TEST_F(TaskTest, ALaterTaskPlacesItsWindowsWhereTheOthersLeaveRoom) {
  struct Window {
    int16_t x, y, width, height;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Window>> tasks;                  // the windows each task makes, in order
    std::vector<std::vector<std::pair<int, int>>> expected;  // their frames' top-left corners
  };
  const Case cases[] = {
      {"to the right",
       {{{10, 50, 200, 100}}, {{10, 50, 200, 100}, {300, 60, 100, 100}}},
       {{{10, 50}}, {{214, 50}, {504, 60}}}},
      {"below", {{{10, 50, 600, 100}}, {{10, 50, 500, 100}}}, {{{10, 50}}, {{10, 154}}}},
      {"a cascade step",
       {{{10, 50, 800, 600}}, {{10, 50, 800, 300}}},
       {{{10, 50}}, {{10 + kTaskCascadeXPx, 50 + kTaskCascadeYPx}}}},
      {"kept on the screen",
       {{{0, 0, 1000, 700}}, {{900, 600, 300, 200}, {100, 100, 200, 100}}},
       {{{0, 0}}, {{900, 600}, {100 + kTaskCascadeXPx, 100 + kTaskCascadeYPx}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::pair<int, int>>> placed(c.tasks.size());
    std::vector<std::function<int16_t()>> entries;
    for (size_t t = 0; t < c.tasks.size(); ++t)
      entries.push_back([&, t]() -> int16_t {
        std::vector<HWND> made;
        for (const Window& w : c.tasks[t]) {
          made.push_back(CreateWindow("TestClass", "", kRenderStyle, w.x, w.y, w.width, w.height, 0, 0, 0, nullptr));
          ShowWindow(made.back(), SW_SHOWNORMAL);
          RECT frame;
          GetWindowRect(made.back(), &frame);
          placed[t].push_back({frame.left, frame.top});
        }
        // Both have made their windows before either closes them.
        MSG message;
        PeekMessage(&message, 0, 0, 0, PM_REMOVE);
        for (HWND window : made) DestroyWindow(window);
        return 0;
      });
    RunTasks(std::move(entries));
    EXPECT_EQ(placed, c.expected);
  }
  // Outside tasks nothing is moved.
  HWND window = MakeWindow(10, 50, 200, 100);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 10);
}

TEST_F(TaskTest, AnEntryThatThrowsEndsItsTaskAndIsRethrownAtTheEnd) {
  int otherPolls = 0;
  auto throwing = []() -> int16_t {
    MSG message;
    PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    throw std::runtime_error("task failed");
  };
  auto polling = [&]() -> int16_t {
    for (int i = 0; i < 10; ++i) {
      MSG message;
      PeekMessage(&message, 0, 0, 0, PM_REMOVE);
      ++otherPolls;
    }
    return 0;
  };
  EXPECT_THROW(RunTasks({throwing, polling}), std::runtime_error);
  EXPECT_EQ(otherPolls, 10);  // the other task ran to its end
  EXPECT_TRUE(system.tasks.list.empty());
}

TEST_F(TaskTest, RunTasksRefusesFromInsideATaskAndWithNothingToRun) {
  std::vector<int16_t> inner{99};
  EXPECT_EQ(RunTasks({[&]() -> int16_t {
              inner = RunTasks({[]() -> int16_t { return 1; }});
              return 0;
            }}),
            (std::vector<int16_t>{0}));
  EXPECT_TRUE(inner.empty());
  EXPECT_TRUE(RunTasks({}).empty());
}

}  // namespace
}  // namespace qvx::platform

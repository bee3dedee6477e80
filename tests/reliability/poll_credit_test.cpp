// Poll credit: a host that grants the platform credit for the polls it only
// counts must see the same run as one that is called at every poll. Each
// case runs twice, once with the host's credit and once with the same host
// behind a plain forwarder (whose own credit stays 0, so every poll calls
// OnPoll), and compares everything either run can see: the messages each
// window procedure gets and the poll at which it gets them, what the host
// does at which poll, the beeps, the waits and the final count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "host/session.h"
#include "platform/desktop/desktop.h"
#include "platform/system.h"
#include "platform/user/task.h"
#include "platform/user/user.h"
#include "render/device/device.h"

namespace {

using namespace platform;

constexpr uint16_t kOwnMessage = 0x0400;  // the first message number free for a program's own use

// Calls `inner`'s hooks and nothing else: the platform takes its credit
// from this object's pollCredit, which is never granted.
class PlainForwarder : public HostHooks {
 public:
  explicit PlainForwarder(HostHooks* inner) : inner_(inner) {}
  void OnPoll() override { inner_->OnPoll(); }
  bool OnWait() override { return inner_->OnWait(); }
  void OnBeep(uint16_t type) override { inner_->OnBeep(type); }
  bool OnModalWait() override { return inner_->OnModalWait(); }

 private:
  HostHooks* inner_;
};

// One event either run can see.
struct Seen {
  std::string what;
  uint64_t poll = 0;  // the host's count of polls when it happened
  int64_t detail = 0;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.what << "@" << seen.poll << "(" << seen.detail << ")";
}

// ---------------------------------------------------------------------------
// The platform's side: a host that grants credit in a pattern of lengths and
// acts (posts, invalidates, quits) at polls of its own script; programs that
// poll as a renderer does and act between their polls.

enum class Act { Post, Invalidate, Quit, PostToOther };

class CreditHost : public HostHooks {
 public:
  std::vector<uint32_t> pattern{0};  // credits granted in turn at each OnPoll
  std::map<uint64_t, Act> script;    // at the host's poll: what it does
  std::vector<HWND>* windows = nullptr;
  std::vector<Seen>* log = nullptr;
  uint64_t onPollCalls = 0;

  uint64_t Polls() const { return polls_ + (granted_ - pollCredit); }

  void OnPoll() override {
    ++onPollCalls;
    Settle();
    ++polls_;
    auto act = script.find(polls_);
    if (act != script.end()) Do(act->second);
    // Never past the next scripted poll: the host must run there.
    auto next = script.upper_bound(polls_);
    uint64_t grant = pattern[grants_++ % pattern.size()];
    if (next != script.end()) grant = std::min<uint64_t>(grant, next->first - polls_ - 1);
    granted_ = static_cast<uint32_t>(grant);
    pollCredit = granted_;
  }

 private:
  void Settle() {
    polls_ += granted_ - pollCredit;
    granted_ = pollCredit;
  }

  void Do(Act act) {
    log->push_back({"host acts", polls_, static_cast<int64_t>(act)});
    HWND first = windows->empty() ? 0 : windows->front();
    HWND last = windows->empty() ? 0 : windows->back();
    switch (act) {
      case Act::Post: PostMessage(first, kOwnMessage + 1, polls_, 0); break;
      case Act::Invalidate: InvalidateRect(first, nullptr, FALSE); break;
      case Act::Quit: PostQuitMessage(7); break;
      case Act::PostToOther: PostMessage(last, kOwnMessage + 2, polls_, 0); break;
    }
  }

  uint64_t polls_ = 0;
  uint32_t granted_ = 0;
  size_t grants_ = 0;
};

struct PlatformCase {
  const char* name;
  std::vector<uint32_t> pattern;
  std::map<uint64_t, Act> hostScript;
  std::map<int, Act> programScript;  // at the program's poll, before it
  int tasks = 1;
  int pollsPerTask = 3000;  // the first task's; the others end after a third of that
};

void PrintTo(const PlatformCase& test, std::ostream* out) { *out << test.name; }

CreditHost* currentHost = nullptr;
std::vector<Seen>* currentLog = nullptr;

LRESULT LoggingProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
  }
  if (message == WM_PAINT || message >= kOwnMessage)
    currentLog->push_back({"window " + std::to_string(window) + " gets " + std::to_string(message),
                           currentHost->Polls(), static_cast<int64_t>(wParam)});
  return DefWindowProc(window, message, wParam, lParam);
}

// A program: one window, then `polls` renderer polls with its own acts
// between them.
int16_t PollingProgram(const PlatformCase& test, std::vector<HWND>* windows, int index) {
  HWND window = CreateWindow("credit", "program", WS_CAPTION | WS_SYSMENU, static_cast<int16_t>(10 + 300 * index), 10,
                             200, 100, 0, 0, 0, nullptr);
  windows->push_back(window);
  ShowWindow(window, SW_SHOWNORMAL);
  const int polls = index == 0 ? test.pollsPerTask : test.pollsPerTask / 3;
  for (int poll = 1; poll <= polls; ++poll) {
    auto act = test.programScript.find(poll);
    if (act != test.programScript.end()) {
      currentLog->push_back(
          {"program " + std::to_string(index) + " acts", currentHost->Polls(), static_cast<int64_t>(act->second)});
      switch (act->second) {
        case Act::Post: PostMessage(window, kOwnMessage + 3, poll, 0); break;
        case Act::Invalidate: InvalidateRect(window, nullptr, FALSE); break;
        case Act::Quit: PostQuitMessage(3); break;
        case Act::PostToOther: PostMessage(windows->front(), kOwnMessage + 4, poll, 0); break;
      }
    }
    // Half the polls through the renderer's own poll, half through a loop
    // that also shows what PeekMessage hands out for no window (a quit).
    if (poll % 2 == 0) {
      qvx::PollMessages(nullptr);
      continue;
    }
    MSG message;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
      currentLog->push_back({"program " + std::to_string(index) + " takes " + std::to_string(message.message),
                             currentHost->Polls(), static_cast<int64_t>(message.wParam)});
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  }
  currentLog->push_back({"program " + std::to_string(index) + " ends", currentHost->Polls(), 0});
  DestroyWindow(window);
  return 0;
}

std::vector<Seen> RunPlatformCase(const PlatformCase& test, bool credit, uint64_t* onPollCalls) {
  System system;
  ScopedSystem scope(&system);
  std::vector<Seen> log;
  std::vector<HWND> windows;
  CreditHost host;
  host.pattern = test.pattern;
  host.script = test.hostScript;
  host.windows = &windows;
  host.log = &log;
  PlainForwarder plain(&host);
  system.host = credit ? static_cast<HostHooks*>(&host) : &plain;
  currentHost = &host;
  currentLog = &log;
  WNDCLASS windowClass{};
  windowClass.lpfnWndProc = LoggingProcedure;
  windowClass.lpszClassName = "credit";
  RegisterClass(&windowClass);
  if (test.tasks == 1) {
    PollingProgram(test, &windows, 0);
  } else {
    std::vector<std::function<int16_t()>> entries;
    for (int i = 0; i < test.tasks; ++i) entries.push_back([&, i] { return PollingProgram(test, &windows, i); });
    RunTasks(std::move(entries));
  }
  log.push_back({"end", host.Polls(), 0});
  system.host = nullptr;
  *onPollCalls = host.onPollCalls;
  return log;
}

class PlatformCreditTest : public testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformCreditTest, CreditedRunSeesWhatThePlainRunSees) {
  uint64_t plainCalls = 0, creditCalls = 0;
  const std::vector<Seen> plain = RunPlatformCase(GetParam(), false, &plainCalls);
  const std::vector<Seen> credited = RunPlatformCase(GetParam(), true, &creditCalls);
  EXPECT_EQ(credited, plain);
  // Every poll calls the plain host; the credit spares most of the calls
  // made while one task runs (with several, every poll is a turn).
  EXPECT_EQ(plainCalls, plain.back().poll);
  EXPECT_LT(creditCalls, GetParam().tasks == 1 ? plainCalls / 4 : plainCalls * 9 / 10);
}

const PlatformCase kPlatformCases[] = {
    {"LongCredits", {1000}, {}, {}},
    {"CreditsOfEveryLength", {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}, {}, {}},
    {"HostPostsAndPaints",
     {256},
     {{10, Act::Post}, {11, Act::Post}, {300, Act::Invalidate}, {301, Act::Post}, {1001, Act::Quit}},
     {}},
    {"ProgramPostsAndPaints",
     {50, 256, 7},
     {},
     {{1, Act::Post},
      {2, Act::Invalidate},
      {400, Act::Post},
      {401, Act::Post},
      {900, Act::Invalidate},
      {1501, Act::Quit},
      {2999, Act::Post}}},
    {"BothAct", {100}, {{500, Act::Post}, {501, Act::Invalidate}}, {{499, Act::Post}, {501, Act::Invalidate}}},
    {"TwoTasks",
     {256, 3},
     {{100, Act::Post}, {101, Act::PostToOther}, {2500, Act::Invalidate}},
     {{5, Act::PostToOther}, {700, Act::Post}, {2001, Act::Quit}},
     2},
    {"ThreeTasksOfWhichTwoEndEarly",
     {1000},
     {{2500, Act::PostToOther}, {2600, Act::Post}},
     {{10, Act::PostToOther}, {1200, Act::Post}},
     3},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlatformCreditTest, testing::ValuesIn(kPlatformCases),
                         [](const testing::TestParamInfo<PlatformCase>& info) { return info.param.name; });

// The credit belongs to one System's host: another System made current, or
// the host destroyed, ends it.
TEST(PollCreditTest, CreditEndsWithItsSystemAndItsHost) {
  std::vector<Seen> log;
  std::vector<HWND> windows;
  currentLog = &log;
  System first, second;
  auto firstHost = std::make_unique<CreditHost>();
  CreditHost secondHost;
  for (CreditHost* host : {firstHost.get(), &secondHost}) {
    host->pattern = {1000};
    host->windows = &windows;
    host->log = &log;
  }
  first.host = firstHost.get();
  second.host = &secondHost;
  MSG message;
  {
    ScopedSystem scope(&first);
    for (int i = 0; i < 10; ++i) PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    EXPECT_EQ(firstHost->onPollCalls, 1u);
  }
  {
    ScopedSystem scope(&second);
    for (int i = 0; i < 10; ++i) PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    EXPECT_EQ(secondHost.Polls(), 10u);
    EXPECT_EQ(secondHost.onPollCalls, 1u);
  }
  EXPECT_EQ(firstHost->Polls(), 10u);
  {
    ScopedSystem scope(&first);
    PeekMessage(&message, 0, 0, 0, PM_REMOVE);  // takes the first host's credit again
    EXPECT_EQ(firstHost->Polls(), 11u);
    EXPECT_EQ(firstHost->onPollCalls, 2u);
    PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    EXPECT_EQ(firstHost->onPollCalls, 2u);
    // Gone while its credit lasts: the next poll finds no credit (and,
    // under the address sanitizer, touches nothing freed).
    firstHost.reset();
    first.host = &secondHost;
    PeekMessage(&message, 0, 0, 0, PM_REMOVE);
    EXPECT_EQ(secondHost.onPollCalls, 2u);
    first.host = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The host's side: the demos under the front end's Session, Stop chosen at
// polls near and at the ends of its credits, and never.

class WatchedSession : public host::Session {
 public:
  using host::Session::Session;
  std::vector<Seen> log;
  platform::ScreenPicture firstWait;
  uint64_t onPollCalls = 0;

  void OnPoll() override {
    ++onPollCalls;
    host::Session::OnPoll();
  }
  void OnBeep(uint16_t type) override {
    log.push_back({"beep", Polls(), type});
    host::Session::OnBeep(type);
  }
  bool OnWait() override {
    log.push_back({"wait", Polls(), 0});
    if (firstWait.pixels.empty()) ComposeScreen(&firstWait);
    return host::Session::OnWait();
  }
};

struct DemoCase {
  qvx::DemoSequence demo;
  uint64_t stopAfter;  // 0: never
};

std::vector<Seen> RunDemoCase(const DemoCase& test, bool credit, platform::ScreenPicture* screen,
                              uint64_t* onPollCalls) {
  System system;
  ScopedSystem scope(&system);
  host::SessionSettings settings;
  settings.stopCommand = qvx::kStopCommand;
  settings.stopAfterGiven = test.stopAfter != 0;
  settings.stopAfter = test.stopAfter;
  WatchedSession session(settings, nullptr);
  PlainForwarder plain(&session);
  system.host = credit ? static_cast<HostHooks*>(&session) : &plain;
  constexpr HINSTANCE kInstance = 0x0101;
  qvx::RegisterProgramResources(kInstance);
  const int16_t exitCode = qvx::WinMain(test.demo, kInstance, 0, "", SW_SHOWNORMAL);
  system.host = nullptr;
  session.Finish();
  session.log.push_back({"end", session.Polls(), exitCode});
  *screen = session.firstWait;
  *onPollCalls = session.onPollCalls;
  return session.log;
}

TEST(SessionCreditTest, DemosStopAtTheSamePollAndShowTheSameScreen) {
  const std::vector<DemoCase> cases = {
      {qvx::FourViewportDemo, 0},     {qvx::FourViewportDemo, 1},   {qvx::FourViewportDemo, 255},
      {qvx::FourViewportDemo, 256},   {qvx::FourViewportDemo, 257}, {qvx::FourViewportDemo, 20000},
      {qvx::FourViewportDemo, 45001}, {qvx::SixViewDemo, 0},        {qvx::SixViewDemo, 100000},
  };
  for (const DemoCase& test : cases) {
    SCOPED_TRACE(testing::Message() << (test.demo == qvx::SixViewDemo ? "Qvx1" : "QvxDemo2") << ", stop after "
                                    << test.stopAfter);
    platform::ScreenPicture plainScreen, creditScreen;
    uint64_t plainCalls = 0, creditCalls = 0;
    const std::vector<Seen> plain = RunDemoCase(test, false, &plainScreen, &plainCalls);
    const std::vector<Seen> credited = RunDemoCase(test, true, &creditScreen, &creditCalls);
    EXPECT_EQ(credited, plain);
    EXPECT_EQ(plainCalls, plain.back().poll);
    if (plainCalls > 10000) {
      EXPECT_LT(creditCalls * 50, plainCalls);  // the credit spares most calls
    }
    ASSERT_FALSE(plainScreen.pixels.empty());
    EXPECT_TRUE(creditScreen.pixels == plainScreen.pixels);
    // A Stop given shows as the View's beep.
    const bool beeped = std::any_of(plain.begin(), plain.end(), [](const Seen& s) { return s.what == "beep"; });
    EXPECT_EQ(beeped, test.stopAfter != 0);
  }
}

}  // namespace

// Both demos run whole, in-process and headless, as the Qvx1 and QvxDemo2
// programs run them at full speed, with the time of each of their phases.
//
// The phases are found by poll number: one instrumented run follows every
// window's title poll by poll and notes the poll at which each phase begins
// ("Rendering ..." for a mode, "Counting RGB" and "Restoring RGB" for the
// colour passes, the six-view demo's final "Phong Shading" for the pause).
// The timed runs then only count polls and read the clock at the poll just
// before each noted one, the last of the phase before: so what a phase does
// ahead of its own first poll (a colour count's histogram, a mode's first
// polygons) is timed as part of it, not of the phase before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "bench/osmesa_peer.h"
#include "platform/desktop/desktop.h"
#include "platform/system.h"
#include "platform/user/task.h"
#include "platform/user/user.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr platform::HINSTANCE kInstance = 0x0101;

struct Phase {
  std::string name;
  uint64_t firstPoll = 0;
};

// Closes View 6 when the program waits, as the headless host does.
class User : public platform::HostHooks {
 public:
  uint64_t polls = 0;
  bool onCredit = false;  // timed run: grant credit between the phases' polls
  uint32_t granted = 0;
  const std::vector<Phase>* phases = nullptr;  // timed run: read the clock at the poll before each phase's first
  std::vector<Clock::time_point> phaseStart;
  size_t next = 0;
  std::vector<platform::HWND> windows;  // instrumented run: the six, in creation order
  std::vector<std::string> titles;
  std::vector<Phase> seen;

  void OnPoll() override {
    polls += granted - pollCredit + 1;  // the polls taken on credit since, and this one
    granted = 0;
    pollCredit = 0;
    if (phases != nullptr) {
      // A phase that begins at the very first poll is timed from there.
      while (next < phases->size() && std::max<uint64_t>((*phases)[next].firstPoll, 2) - 1 == polls) {
        phaseStart.push_back(Clock::now());
        ++next;
      }
      if (onCredit) {
        // As the programs' hosts grant: up to 255 polls, and none past the
        // poll before the next phase's first, where the clock is read.
        uint64_t until = UINT64_MAX;
        if (next < phases->size()) until = std::max<uint64_t>((*phases)[next].firstPoll, 2) - 1;
        const uint64_t room = until > polls + 1 ? until - polls - 1 : 0;
        granted = static_cast<uint32_t>(std::min<uint64_t>(room, 255));
        pollCredit = granted;
      }
      return;
    }
    if (windows.empty()) {
      windows = platform::ListWindows();
      std::sort(windows.begin(), windows.end());  // slots are handed out in creation order
      titles.assign(windows.size(), std::string());
    }
    for (size_t i = 0; i < windows.size(); ++i) {
      char text[64] = {};
      platform::GetWindowText(windows[i], text, sizeof text);
      if (titles[i] == text) continue;
      titles[i] = text;
      const std::string name = "View " + std::to_string(i + 1) + " " + text;
      if (titles[i].rfind("Rendering", 0) == 0 || titles[i] == "Counting RGB" || titles[i] == "Restoring RGB" ||
          (i == 5 && seen.size() > 0 && seen.back().name == "View 6 Restoring RGB"))
        seen.push_back({name, polls});
    }
  }

  bool OnWait() override {
    platform::HWND closer = platform::FindWindowOffering(platform::SC_CLOSE);
    return closer != 0 && platform::ChooseSystemMenuCommand(closer, platform::SC_CLOSE) == platform::TRUE;
  }
};

int16_t RunOnce(qvx::DemoSequence demo, User* user) {
  platform::System system;
  platform::ScopedSystem current(&system);
  system.host = user;
  qvx::RegisterProgramResources(kInstance);
  int16_t result = qvx::WinMain(demo, kInstance, 0, "", platform::SW_SHOWNORMAL);
  system.host = nullptr;
  return result;
}

std::vector<Phase> FindPhases(qvx::DemoSequence demo) {
  User user;
  RunOnce(demo, &user);
  user.seen.push_back({"end", user.polls});  // the wait's first poll
  return user.seen;
}

void RunDemo(benchmark::State& state, qvx::DemoSequence demo, bool onCredit = false) {
  const std::vector<Phase> phases = FindPhases(demo);
  std::vector<double> phaseMs(phases.size(), 0.0);
  for (auto _ : state) {
    User user;
    user.phases = &phases;
    user.onCredit = onCredit;
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(RunOnce(demo, &user));
    const Clock::time_point end = Clock::now();
    for (size_t i = 0; i + 1 < user.phaseStart.size(); ++i)
      phaseMs[i] += std::chrono::duration<double, std::milli>(user.phaseStart[i + 1] - user.phaseStart[i]).count();
    if (!user.phaseStart.empty())
      state.counters["setup_ms"] += std::chrono::duration<double, std::milli>(user.phaseStart.front() - start).count();
    if (user.phaseStart.size() == phases.size())
      state.counters["after_wait_ms"] +=
          std::chrono::duration<double, std::milli>(end - user.phaseStart.back()).count();
  }
  const double runs = static_cast<double>(state.iterations());
  double modesMs = 0.0;
  for (size_t i = 0; i + 1 < phases.size(); ++i) {
    const double ms = phaseMs[i] / runs;
    if (phases[i].name.find("Rendering") != std::string::npos) modesMs += ms;
    std::string key = phases[i].name;
    for (char& c : key)
      if (c == ' ' || c == '/' || c == '-') c = '_';
    state.counters[key + "_ms"] = ms;
  }
  state.counters["modes_ms"] = modesMs;
  state.counters["setup_ms"] /= runs;
  state.counters["after_wait_ms"] /= runs;
}
void BM_SixViewDemo(benchmark::State& state) { RunDemo(state, qvx::SixViewDemo); }
BENCHMARK(BM_SixViewDemo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same with the polls between the phases' first granted as credit (at
// most 255 at a time), as the programs' own hosts grant them: the Views as
// `Qvx1 --headless` draws them.
void BM_SixViewDemoOnCredit(benchmark::State& state) { RunDemo(state, qvx::SixViewDemo, true); }
BENCHMARK(BM_SixViewDemoOnCredit)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FourViewportDemo(benchmark::State& state) { RunDemo(state, qvx::FourViewportDemo); }
BENCHMARK(BM_FourViewportDemo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The peer: Mesa's llvmpipe on one thread drawing the demo's own triangles
// (the Gouraud and Phong Views' 567) with its light and surfaces into a
// 256 x 256 buffer, one whole frame (clear, draw, finish) an iteration.
// Against View_5_Rendering_Gouraud_ms and View_6_Rendering_Phongshading_ms
// of BM_SixViewDemo in the same run.
void RunPeer(benchmark::State& state, qvx::bench::PeerShading shading) {
  qvx::bench::OsMesaPeer peer;
  std::string why;
  if (!peer.Open(shading, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) peer.Frame();
  state.SetLabel(peer.Renderer());
  state.counters["triangles"] = peer.Triangles();
  state.counters["covered_pixels"] = peer.CoveredPixels();
}
void BM_LlvmpipeGouraudFrame(benchmark::State& state) { RunPeer(state, qvx::bench::PeerShading::kGouraud); }
BENCHMARK(BM_LlvmpipeGouraudFrame)->Unit(benchmark::kMillisecond)->MinTime(0.5);
void BM_LlvmpipePhongFrame(benchmark::State& state) { RunPeer(state, qvx::bench::PeerShading::kPhong); }
BENCHMARK(BM_LlvmpipePhongFrame)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Two instances of the six-view demo as tasks of one desktop, taking turns
// at every poll: against twice BM_SixViewDemo, what handing the turn on
// (one context switch a poll) costs.
void BM_TwoSixViewDemosAsTasks(benchmark::State& state) {
  const std::vector<Phase> noPhases;
  for (auto _ : state) {
    User user;
    user.phases = &noPhases;  // counts polls only
    platform::System system;
    platform::ScopedSystem current(&system);
    system.host = &user;
    qvx::RegisterProgramResources(kInstance);
    qvx::RegisterProgramResources(kInstance + 1);
    std::vector<int16_t> results = platform::RunTasks({
        [] { return qvx::WinMain(qvx::SixViewDemo, kInstance, 0, "", platform::SW_SHOWNORMAL); },
        [] { return qvx::WinMain(qvx::SixViewDemo, kInstance + 1, kInstance, "", platform::SW_SHOWNORMAL); },
    });
    benchmark::DoNotOptimize(results);
    system.host = nullptr;
    state.counters["polls"] = static_cast<double>(user.polls);
  }
}
BENCHMARK(BM_TwoSixViewDemosAsTasks)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

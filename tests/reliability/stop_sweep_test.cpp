// The Stop sweep: each program runs in-process again and again, with Stop
// chosen (in the window offering it, as the user would) after N message-queue
// polls, for N spread over the whole run: every render mode and its three
// colour passes, the colour counting and restoring of each View, the pause
// and the final wait. Every run must end with exit code 0 and nothing left
// alive, and its pictures at the first wait must show every View that was not
// being drawn at poll N exactly as an unstopped run does; the one that was
// must differ when Stop came in the first half of what it was doing (later,
// the polygons left may happen to cover nothing new).
//
// QVX_SWEEP_POINTS=400 (any number) sets how many evenly spread points are
// swept besides the start, middle and end of every phase; the default keeps CI quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "tests/apps/demo_run.h"

namespace {

using apps_test::RunDemo;
using apps_test::ScriptedUser;

constexpr const char* kFinalTitle = "Quorvex 1991";
constexpr int kDefaultEvenPoints = 48;  // QvxDemo2: at least one point in every pass of every quadrant

// What the program is busy with at a poll, read from the window titles the
// demos set while they work: the View whose title says it is rendering,
// counting or restoring, or none (the pause, the wait at the end).
struct Phase {
  int busyView = -1;  // index in reading order, -1 when none is busy
  std::string label;  // "View 2: Rendering Hidden Line", "pause", "waiting"

  bool operator==(const Phase& other) const { return busyView == other.busyView && label == other.label; }
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Reads the titles straight from the System: this runs at every poll of the
// recording run, where a copy per window per pixel would cost seconds under
// the sanitizers.
Phase PhaseNow(const std::vector<platform::HWND>& windows) {
  const platform::System* system = platform::CurrentSystem();
  Phase phase;
  bool allFinal = true;
  for (size_t i = 0; i < windows.size(); ++i) {
    const platform::Window* window = system->user.windows.Get(windows[i]);
    if (window == nullptr) continue;
    const std::string& title = window->title;
    allFinal = allFinal && title == kFinalTitle;
    if (phase.busyView < 0 &&
        (StartsWith(title, "Rendering") || StartsWith(title, "Counting") || StartsWith(title, "Restoring"))) {
      phase.busyView = static_cast<int>(i);
      phase.label = "View " + std::to_string(i + 1) + ": " + title;
    }
  }
  if (phase.busyView < 0) phase.label = allFinal ? "waiting" : "pause";
  return phase;
}

// Watches a run: the windows in reading order once they all exist (both
// demos create their windows before the first poll), the phase of every poll
// when asked, and the phase at the poll where Stop is chosen.
struct PhaseWatch {
  bool recordEveryPoll = false;
  std::vector<platform::HWND> windows;
  std::vector<std::pair<uint64_t, Phase>> starts;  // first poll of each phase, in order
  Phase atStop;

  void OnPoll(ScriptedUser& user) {
    if (windows.empty()) windows = apps_test::WindowsByPosition();
    if (recordEveryPoll) {
      Phase phase = PhaseNow(windows);
      if (starts.empty() || !(starts.back().second == phase)) starts.emplace_back(user.polls, phase);
    } else if (user.polls == user.stopAtPoll) {
      atStop = PhaseNow(windows);
    }
  }
};

using Program = apps_test::DemoProgram;

// The unstopped run: its pictures, its phases and its length.
struct FullRun {
  uint64_t polls = 0;
  uint64_t fallibleCalls = 0;
  std::vector<std::pair<uint64_t, Phase>> starts;
  std::vector<platform::WindowPicture> pictures;
};

const FullRun& FullRunOf(const Program& program) {
  static std::map<std::string, FullRun> runs;
  auto found = runs.find(program.name);
  if (found != runs.end()) return found->second;
  ScriptedUser user;
  PhaseWatch watch;
  watch.recordEveryPoll = true;
  user.watch = [&watch](ScriptedUser& u) { watch.OnPoll(u); };
  apps_test::RunResult result = RunDemo(program.demo, user);
  apps_test::ExpectCleanEnd(result);
  FullRun& run = runs[program.name];
  run.polls = user.polls;
  run.fallibleCalls = result.fallibleCalls;
  run.starts = watch.starts;
  for (const apps_test::WindowShot& shot : user.shots) run.pictures.push_back(shot.picture);
  return run;
}

bool SamePicture(const platform::WindowPicture& a, const platform::WindowPicture& b) {
  return a.width == b.width && a.height == b.height && a.indices == b.indices && a.paletteSize == b.paletteSize &&
         std::memcmp(a.palette, b.palette, sizeof(platform::PALETTEENTRY) * a.paletteSize) == 0;
}

int EvenPoints() {
  const char* text = std::getenv("QVX_SWEEP_POINTS");
  if (text == nullptr || *text == '\0') return kDefaultEvenPoints;
  return std::max(2, std::atoi(text));
}

// The polls to stop at: evenly spread ones, plus the first, middle and last
// poll of every phase, so that no phase is missed however short it is.
std::vector<uint64_t> SweepPoints(const FullRun& run, int evenPoints) {
  std::set<uint64_t> points;
  for (int k = 0; k < evenPoints; ++k) points.insert(1 + (run.polls - 1) * k / (evenPoints - 1));
  for (size_t i = 0; i < run.starts.size(); ++i) {
    const uint64_t first = run.starts[i].first;
    const uint64_t last = i + 1 < run.starts.size() ? run.starts[i + 1].first - 1 : run.polls;
    points.insert(first);
    points.insert((first + last) / 2);
    points.insert(last);
  }
  return {points.begin(), points.end()};
}

// The middle poll of the phase holding `poll`. A Stop up to there leaves at
// least half of that phase's work undone, which always shows; later in a
// phase the polygons left may cover nothing new, so the picture may or may
// not show the Stop.
uint64_t MiddleOfPhase(const FullRun& run, uint64_t poll) {
  size_t phase = 0;
  while (phase + 1 < run.starts.size() && run.starts[phase + 1].first <= poll) ++phase;
  const uint64_t first = run.starts[phase].first;
  const uint64_t last = phase + 1 < run.starts.size() ? run.starts[phase + 1].first - 1 : run.polls;
  return (first + last) / 2;
}

class StopSweep : public testing::TestWithParam<Program> {};

TEST_P(StopSweep, EveryStopPointEndsCleanlyAndSpoilsOnlyTheViewBeingDrawn) {
  const Program& program = GetParam();
  const FullRun& full = FullRunOf(program);
  ASSERT_FALSE(HasFailure()) << "the unstopped run did not end cleanly";
  ASSERT_GT(full.polls, 10000u);
  ASSERT_FALSE(full.pictures.empty());

  // Every phase the program goes through is reached by the sweep.
  std::set<std::string> phasesSwept;
  int stopsChosen = 0;
  int busyDiffered = 0;
  const std::vector<uint64_t> points = SweepPoints(full, EvenPoints());
  for (uint64_t n : points) {
    SCOPED_TRACE(testing::Message() << program.name << ": Stop at poll " << n << " of " << full.polls);
    ScriptedUser user;
    user.stopAtPoll = n;
    PhaseWatch watch;
    user.watch = [&watch](ScriptedUser& u) { watch.OnPoll(u); };
    apps_test::ExpectCleanEnd(RunDemo(program.demo, user));
    SCOPED_TRACE(testing::Message() << "phase: " << watch.atStop.label);
    phasesSwept.insert(watch.atStop.label);
    ASSERT_EQ(user.shots.size(), full.pictures.size());
    stopsChosen += user.stopChosen ? 1 : 0;

    const int busy = user.stopChosen ? watch.atStop.busyView : -1;
    for (size_t i = 0; i < full.pictures.size(); ++i) {
      const bool same = SamePicture(user.shots[i].picture, full.pictures[i]);
      if (static_cast<int>(i) != busy) {
        EXPECT_TRUE(same) << "View " << i + 1 << " was not being drawn but its picture changed";
      } else {
        if (n <= MiddleOfPhase(full, n)) {
          EXPECT_FALSE(same) << "View " << i + 1 << " was stopped while drawn but shows the whole picture";
        }
        busyDiffered += same ? 0 : 1;
      }
    }
    if (HasFailure()) break;  // one failing point is report enough
  }

  // The sweep reached every phase of the unstopped run.
  for (const auto& [poll, phase] : full.starts)
    EXPECT_TRUE(phasesSwept.count(phase.label)) << "phase not swept: " << phase.label << " (from poll " << poll << ")";
  EXPECT_GT(stopsChosen, 0);
  RecordProperty("points", static_cast<int>(points.size()));
  RecordProperty("polls", std::to_string(full.polls));
  RecordProperty("fallibleCalls", std::to_string(full.fallibleCalls));
  for (const auto& [poll, phase] : full.starts)
    std::printf("[ phase    ] %s from poll %llu: %s\n", program.name, static_cast<unsigned long long>(poll),
                phase.label.c_str());
  std::printf(
      "[ sweep    ] %s: %zu Stop points over %llu polls (%zu phases, Stop chosen in %d, "
      "the drawn View spoilt in %d); %llu fallible calls in a full run\n",
      program.name, points.size(), static_cast<unsigned long long>(full.polls), full.starts.size(), stopsChosen,
      busyDiffered, static_cast<unsigned long long>(full.fallibleCalls));
}

INSTANTIATE_TEST_SUITE_P(Demos, StopSweep, testing::ValuesIn(apps_test::kDemoPrograms), apps_test::DemoProgramName);

}  // namespace

// The host's side of one program run: the HostHooks the platform calls.
//
// OnPoll runs once per rendered pixel, so it only counts down: every
// checkEvery polls (or at the poll --stop-after names, if sooner) SlowPoll
// chooses Stop when due, reads the clock and does the slower work (pacing to
// --speed, pumping the live window's events about every millisecond,
// presenting, recording). The polls before the one that ends the countdown
// are granted to the platform as poll credit (HostHooks::pollCredit): those
// that find nothing to deliver do not call OnPoll at all, and are counted in
// (Settle) before the session next reads its count or its countdown.
//
// OnWait is where the program waits for the user. At the first one the
// pictures asked for (--screenshot, --windows) are written. Then, live, the
// user's input is awaited; headless, the host acts as the user and closes the
// window that offers Close, or says that nothing more can happen.
//
// OnModalWait is where an open system menu waits inside the program's poll:
// live, input is taken and the screen presented (and recorded) as at a wait;
// headless, no input will come and the menu is cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/live_window.h"
#include "host/options.h"
#include "host/recording.h"
#include "platform/host_hooks.h"
#include "platform/types.h"

namespace host {

// A watchable live pace: the six-view demo (about 340 000 polls) then takes
// some 20 seconds.
constexpr uint64_t kLiveDefaultSpeed = 17000;

constexpr uint32_t kPollsPerCheckAtMax = 256;  // polls between clock reads when unpaced
constexpr int kPumpIntervalUs = 1000;          // live: pump events this often while rendering
constexpr uint64_t kFrameIntervalMs = 16;      // live: present at most about 60 times a second
constexpr uint64_t kRecordIntervalMs = 33;     // record at most 30 frames a second
constexpr double kPresentBudget = 0.125;       // live: share of the time presenting may take while rendering

struct SessionSettings {
  std::string programName = "program";  // capture file names
  std::string screenshot;               // --screenshot ("-": standard output)
  std::string windowsDir;               // --windows
  uint64_t speed = kSpeedMax;           // polls a second, kSpeedMax = unpaced
  bool stopAfterGiven = false;
  uint64_t stopAfter = 0;
  bool keepOpen = false;
  std::string recordDir;     // --record: recording from the start
  uint16_t stopCommand = 0;  // the program's Stop command (ProgramInfo); 0: none to choose
};

class Session : public platform::HostHooks, private LiveListener {
 public:
  // `live` may be null (headless); it is not owned.
  Session(const SessionSettings& settings, LiveWindow* live);

  void OnPoll() override;
  bool OnWait() override;
  void OnBeep(uint16_t type) override;
  bool OnModalWait() override;
  void OnUnpace() override;

  // 0, or the exit code the run must end with whatever the program returns
  // (2 when a picture could not be written, 1 after an SDL failure).
  int FailureCode() const { return failureCode_; }

  uint64_t Polls() const { return polls_ + (granted_ - pollCredit); }

  // The program has returned: the pictures asked for are written now if it
  // never waited (with a line on stderr saying so), and a recording is
  // finished. An interrupt that came meanwhile ends the process here.
  void Finish();

  // The run failed after its pictures were written (memory ran out during
  // it): the screenshot, the window pictures and the --record recording it
  // wrote are removed. Says how many files went.
  size_t DiscardPictures();

 private:
  using Clock = std::chrono::steady_clock;

  void SlowPoll();
  void Settle();
  void Grant();
  void RestartCountdown();
  void Pace(Clock::time_point now);
  void ServeLive(Clock::time_point now, bool rendering);
  void AnchorPace(Clock::time_point now);
  void TryStop();
  void WriteFirstWaitPictures();
  bool WriteScreenshot();
  bool WriteWindowPictures();
  bool CloseAsTheUser();
  void MaybeRecord(Clock::time_point now, bool ignoreInterval = false);
  void StartRecording(const std::string& folder);
  void StopRecording();
  void EndIfInterrupted();
  void PresentOrGiveUp(uint64_t minimumIntervalMs);
  void EndLive();
  void Fail(int code);

  // LiveListener.
  void OnCloseRequested() override;
  void OnScreenshotKey() override;
  void OnRecordKey() override;

  SessionSettings settings_;
  uint64_t speed_ = kSpeedMax;    // polls a second now (kSpeedMax once the live window is gone)
  LiveWindow* live_;              // null headless, or once the live window is given up
  uint64_t polls_ = 0;            // every OnPoll so far
  uint64_t stopAt_ = UINT64_MAX;  // poll at which Stop is chosen next (UINT64_MAX = never)
  uint32_t checkEvery_ = kPollsPerCheckAtMax;
  uint32_t countdown_ = kPollsPerCheckAtMax;  // polls until the next SlowPoll, at least 1
  uint32_t granted_ = 0;                      // pollCredit as last set or settled: granted_ - pollCredit polls
                                              // have gone by uncounted in polls_ and countdown_
  bool needClock_ = false;                    // paced, live or recording: SlowPoll reads the clock
  Clock::time_point paceAnchor_;              // time at which polls_ was paceAnchorPolls_
  uint64_t paceAnchorPolls_ = 0;
  Clock::time_point lastPump_;
  bool firstWaitSeen_ = false;
  bool ending_ = false;                    // the user closed the live window: finish as headless does
  std::set<platform::HWND> askedToClose_;  // windows already asked to close (a window may refuse)
  std::vector<std::string> written_;       // the screenshot and window pictures written
  bool recording_ = false;
  Recording recordingFiles_;
  uint64_t recordedVersion_ = 0;
  Clock::time_point lastRecord_;
  int failureCode_ = 0;
};

}  // namespace host

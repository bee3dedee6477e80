#include "host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/capture_files.h"
#include "host/host.h"
#include "host/interrupt.h"
#include "host/output_file.h"
#include "host/png.h"
#include "platform/desktop/desktop.h"
#include "platform/user/user.h"

namespace host {
namespace {

const char* const kCaptureFolder = "capture";

}  // namespace

Session::Session(const SessionSettings& settings, LiveWindow* live)
    : settings_(settings), speed_(settings.speed), live_(live) {
  if (settings_.stopAfterGiven) stopAt_ = settings_.stopAfter;
  if (speed_ != kSpeedMax) {
    // Look at the clock at least once per millisecond of polls.
    checkEvery_ = static_cast<uint32_t>(std::clamp<uint64_t>(speed_ / 1000, 1, kPollsPerCheckAtMax));
  }
  RestartCountdown();
  if (!settings_.recordDir.empty()) StartRecording(settings_.recordDir);
  needClock_ = live_ || speed_ != kSpeedMax || recording_;
  AnchorPace(Clock::now());
  lastPump_ = paceAnchor_;
}

// The countdown also ends at the poll at which Stop is due. Every poll up to
// that one is granted as credit, so OnPoll runs at that poll (and at any
// poll that finds a message): the others went by in the platform, and
// Settle counts them in first.
void Session::OnPoll() {
  const uint32_t credit = pollCredit;
  const uint32_t taken = granted_ - credit + 1;  // the polls taken on credit, and this one
  polls_ += taken;
  countdown_ -= taken;
  if (countdown_ == 0) {
    granted_ = credit;  // settled
    SlowPoll();         // grants the next countdown's credit
    return;
  }
  granted_ = countdown_ - 1;
  pollCredit = granted_;
}

// Counts in the polls taken on credit since it was last granted or settled:
// each of them would have counted one and come one closer to the end of the
// countdown, which the credit never reaches.
void Session::Settle() {
  const uint32_t taken = granted_ - pollCredit;
  polls_ += taken;
  countdown_ -= taken;
  granted_ = pollCredit;
}

// Grants the polls before the one that ends the countdown. Called after
// every change of the countdown, so that no credit outlasts it.
void Session::Grant() {
  Settle();
  granted_ = countdown_ - 1;
  pollCredit = granted_;
}

void Session::RestartCountdown() {
  Settle();
  uint64_t untilStop = stopAt_ > polls_ ? stopAt_ - polls_ : 1;
  countdown_ = static_cast<uint32_t>(std::min<uint64_t>(checkEvery_, untilStop));
  Grant();
}

void Session::TryStop() {
  const uint16_t stop = settings_.stopCommand;
  platform::HWND window = stop != 0 ? platform::FindWindowOffering(stop) : 0;
  if (window && platform::ChooseSystemMenuCommand(window, stop)) {
    stopAt_ = UINT64_MAX;
    return;
  }
  // Nothing offers Stop yet: look again a little later.
  Settle();
  stopAt_ = polls_ + kPollsPerCheckAtMax;
}

// Never inlined into OnPoll: with this body inside it, OnPoll would save
// and restore six registers and set up a stack frame on every poll, not
// only on the one in a few hundred that comes here. Measured by host_bench OnPollHeadless.
[[gnu::noinline]] void Session::SlowPoll() {
  EndIfInterrupted();
  Settle();
  if (polls_ >= stopAt_) TryStop();
  RestartCountdown();
  if (!needClock_) return;
  Clock::time_point now = Clock::now();
  if (live_) ServeLive(now, true);
  if (speed_ != kSpeedMax) Pace(now);
  if (recording_) MaybeRecord(now);
}

void Session::AnchorPace(Clock::time_point now) {
  Settle();
  paceAnchor_ = now;
  paceAnchorPolls_ = polls_;
}

// Polls are due at a steady rate from the anchor; ahead of it we wait (live,
// serving the window meanwhile), far behind it we start again from now
// rather than race to catch up.
void Session::Pace(Clock::time_point now) {
  Settle();
  auto dueSeconds = std::chrono::duration<double>(double(polls_ - paceAnchorPolls_) / double(speed_));
  Clock::time_point due = paceAnchor_ + std::chrono::duration_cast<Clock::duration>(dueSeconds);
  if (now > due + std::chrono::milliseconds(100)) {
    AnchorPace(now);
    return;
  }
  while (now < due && speed_ != kSpeedMax) {
    auto left = due - now;
    // A short wait is a sleep of our own, except where the live window's
    // wait is idle however short it is (in the browser a sleep here would
    // hold the page's only thread).
    if (live_ && (left >= std::chrono::milliseconds(2) || live_->ShortWaitsIdle())) {
      int waitMs = static_cast<int>(
          std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() - 1, 0, 5));
      live_->Wait(this, waitMs);
      lastPump_ = Clock::now();
      PresentOrGiveUp(kFrameIntervalMs);
    } else {
      std::this_thread::sleep_until(live_ ? now + std::min<Clock::duration>(left, std::chrono::milliseconds(1)) : due);
    }
    now = Clock::now();
    EndIfInterrupted();
  }
}

void Session::ServeLive(Clock::time_point now, bool rendering) {
  if (now - lastPump_ < std::chrono::microseconds(kPumpIntervalUs)) return;
  lastPump_ = now;
  live_->Pump(this);
  if (!live_) return;  // the user closed the window
  uint64_t interval = kFrameIntervalMs;
  // While rendering, presenting may take only a share of the time: an
  // expensive present (a software renderer under X) is made less often.
  if (rendering)
    interval = std::max<uint64_t>(interval, static_cast<uint64_t>(live_->LastPresentCostMs() / kPresentBudget));
  PresentOrGiveUp(interval);
}

void Session::PresentOrGiveUp(uint64_t minimumIntervalMs) {
  if (live_ && !live_->Present(minimumIntervalMs, false)) {
    Fail(1);  // reported by the live window
    EndLive();
  }
}

bool Session::OnWait() {
  EndIfInterrupted();
  if (!firstWaitSeen_) {
    firstWaitSeen_ = true;
    // The screen the program leaves for the user ends a recording's video.
    if (recording_) MaybeRecord(Clock::now(), true);
    WriteFirstWaitPictures();
    if (failureCode_) return false;
  }
  if (live_) {
    PresentOrGiveUp(kFrameIntervalMs);
  }
  if (live_) {
    // Sleep until input comes, waking in time for a frame when the screen changed.
    live_->Wait(this, live_->ScreenChanged() ? static_cast<int>(kFrameIntervalMs) : 100);
    Clock::time_point now = Clock::now();
    lastPump_ = now;
    PresentOrGiveUp(kFrameIntervalMs);
    if (recording_) MaybeRecord(now);
    AnchorPace(now);  // waiting for the user does not count against the pace
    if (live_) return true;
  }
  if (settings_.keepOpen && !ending_) {
    // Until a signal ends the process: SIGINT and SIGTERM end it as they
    // would end a run at any other moment.
    WaitForInterrupt();
    EndIfInterrupted();
  }
  return CloseAsTheUser();
}

bool Session::OnModalWait() {
  EndIfInterrupted();  // SIGINT and SIGTERM end a run with a menu open as at any other moment
  if (!live_) return false;
  live_->Wait(this, live_->ScreenChanged() ? static_cast<int>(kFrameIntervalMs) : 100);
  Clock::time_point now = Clock::now();
  lastPump_ = now;
  PresentOrGiveUp(kFrameIntervalMs);
  if (recording_) MaybeRecord(now);
  AnchorPace(now);  // the program does not run meanwhile: no polls fall due
  return live_ != nullptr;
}

// Chooses Close as the user would: in the top window offering it, else in
// any other window offering it that has not been asked already (a window may
// refuse to close). False when there is none: nothing else can happen.
bool Session::CloseAsTheUser() {
  for (auto it = askedToClose_.begin(); it != askedToClose_.end();)
    it = platform::IsWindow(*it) ? std::next(it) : askedToClose_.erase(it);
  std::vector<platform::HWND> candidates{platform::FindWindowOffering(platform::SC_CLOSE)};
  std::vector<platform::HWND> windows = platform::ListWindows();
  candidates.insert(candidates.end(), windows.rbegin(), windows.rend());
  for (platform::HWND window : candidates) {
    if (!window || askedToClose_.count(window)) continue;
    if (platform::ChooseSystemMenuCommand(window, platform::SC_CLOSE)) {
      askedToClose_.insert(window);
      return true;
    }
  }
  return false;
}

void Session::OnBeep(uint16_t /*type*/) {
  if (live_) live_->Beep();
}

// The screenshot and the window pictures as a whole: when one of them
// cannot be written, those already written by this run are removed again.
void Session::WriteFirstWaitPictures() {
  bool done = true;
  if (!settings_.screenshot.empty()) done = WriteScreenshot();
  if (done && !settings_.windowsDir.empty()) done = WriteWindowPictures();
  if (done) return;
  for (const std::string& path : written_) unlink(path.c_str());
  written_.clear();
  Fail(2);
}

size_t Session::DiscardPictures() {
  size_t removed = 0;
  for (const std::string& path : written_) removed += unlink(path.c_str()) == 0 ? 1 : 0;
  written_.clear();
  if (!settings_.recordDir.empty() && recordingFiles_.Frames() > 0) {
    removed += static_cast<size_t>(recordingFiles_.Frames()) + 1;
    recordingFiles_.Discard();
  }
  return removed;
}

// The screen is composed band by band as it is deflated: the whole picture
// would be 3 MiB of fresh pages to fault in.
bool Session::WriteScreenshot() {
  std::string error;
  if (settings_.screenshot == "-") {
    std::vector<uint8_t> bytes;
    if (EncodeComposedScreenPng(&bytes, &error) && WriteStandardOutput(bytes.data(), bytes.size(), &error)) return true;
    std::fprintf(stderr, "host: cannot write the screenshot to standard output: %s\n", error.c_str());
    return false;
  }
  if (!WriteComposedScreenPng(settings_.screenshot, &error)) {
    std::fprintf(stderr, "host: cannot write %s: %s\n", QuoteFileName(settings_.screenshot).c_str(), error.c_str());
    return false;
  }
  written_.push_back(settings_.screenshot);
  return true;
}

bool Session::WriteWindowPictures() {
  std::string error;
  if (!EnsureFolder(settings_.windowsDir, &error)) {
    std::fprintf(stderr, "host: cannot write %s: %s\n", QuoteFileName(settings_.windowsDir).c_str(), error.c_str());
    return false;
  }
  // Numbered from the bottom of the z-order up, so the names are the same
  // in every run.
  int index = 0;
  for (platform::HWND window : platform::ListWindows()) {
    ++index;
    platform::WindowPicture picture;
    if (!platform::CaptureWindow(window, &picture) || picture.width <= 0 || picture.height <= 0) continue;
    char title[256] = {};
    platform::GetWindowText(window, title, sizeof title);
    std::string path = settings_.windowsDir + "/" + WindowFileName(index, title);
    if (!WriteWindowPng(path, picture, &error)) {
      std::fprintf(stderr, "host: cannot write %s: %s\n", QuoteFileName(path).c_str(), error.c_str());
      return false;
    }
    written_.push_back(path);
  }
  return true;
}

void Session::MaybeRecord(Clock::time_point now, bool ignoreInterval) {
  if (!ignoreInterval && now - lastRecord_ < std::chrono::milliseconds(kRecordIntervalMs)) return;
  uint64_t version = platform::ScreenVersion();
  if (version == recordedVersion_) return;
  lastRecord_ = now;
  recordedVersion_ = version;
  platform::ScreenPicture screen;
  std::string error;
  const bool composed = platform::ComposeScreen(&screen);
  if (!composed) error = "a frame: out of memory";
  if (!composed || !recordingFiles_.AddFrame(screen, now, &error)) {
    recording_ = false;
    if (!settings_.recordDir.empty()) {
      // Asked for on the command line: the run fails, and keeps none of it.
      recordingFiles_.Discard();
      std::fprintf(stderr, "host: cannot write %s (recording stopped and removed)\n", error.c_str());
      Fail(2);
      return;
    }
    std::fprintf(stderr, "host: cannot write %s (recording stopped)\n", error.c_str());
  }
}

// Each recording is numbered afresh: its own list and frames from 1.
void Session::StartRecording(const std::string& folder) {
  std::string error;
  if (!EnsureFolder(folder, &error) || !recordingFiles_.Start(folder, settings_.programName, &error)) {
    std::fprintf(stderr, "host: cannot write %s: %s\n", QuoteFileName(folder).c_str(), error.c_str());
    if (folder == settings_.recordDir) Fail(2);
    return;
  }
  recordedVersion_ = 0;
  lastRecord_ = Clock::time_point();
  recording_ = true;
}

void Session::StopRecording() {
  recordingFiles_.Finish(Clock::now());
  recording_ = false;
}

void Session::EndIfInterrupted() {
  int signal = PendingInterrupt();
  if (!signal) return;
  StopRecording();
  if (live_) live_->Hide();
  EndByInterrupt(signal);
}

void Session::Finish() {
  EndIfInterrupted();
  if (!firstWaitSeen_ && !failureCode_ && (!settings_.screenshot.empty() || !settings_.windowsDir.empty())) {
    firstWaitSeen_ = true;
    std::fprintf(stderr,
                 "host: the program ended without waiting for the user; the pictures show the screen at its "
                 "end\n");
    WriteFirstWaitPictures();
  }
  StopRecording();
}

void Session::EndLive() {
  if (!live_) return;
  live_->Hide();
  live_ = nullptr;
  ending_ = true;
  // The program goes on without its window: Stop is chosen in every window
  // offering it and polls are no longer paced, so that the program reaches
  // its wait soon; there its windows are closed as a headless run closes them.
  if (settings_.stopCommand != 0)
    for (platform::HWND window : platform::ListWindows())
      platform::ChooseSystemMenuCommand(window, settings_.stopCommand);
  speed_ = kSpeedMax;
  checkEvery_ = kPollsPerCheckAtMax;
  Settle();
  countdown_ = std::min(countdown_, checkEvery_);  // never more than a check's worth away
  Grant();
  needClock_ = recording_;
}

void Session::OnUnpace() {
  if (speed_ == kSpeedMax) return;
  speed_ = kSpeedMax;
  checkEvery_ = kPollsPerCheckAtMax;
  Settle();
  countdown_ = std::min(countdown_, checkEvery_);  // never more than a check's worth away
  Grant();
  needClock_ = live_ || recording_;
}

void Session::Fail(int code) {
  if (!failureCode_) failureCode_ = code;
}

void Session::OnCloseRequested() {
  platform::HWND window = platform::FindWindowOffering(platform::SC_CLOSE);
  if (window && platform::ChooseSystemMenuCommand(window, platform::SC_CLOSE)) return;
  EndLive();
}

void Session::OnScreenshotKey() {
  std::string error;
  if (!EnsureFolder(kCaptureFolder, &error)) {
    std::fprintf(stderr, "host: cannot write %s: %s\n", kCaptureFolder, error.c_str());
    return;
  }
  std::string prefix = settings_.programName + "-";
  uint64_t number = NextCaptureNumber(kCaptureFolder, prefix, ".png");
  platform::ScreenPicture screen;
  if (!platform::ComposeScreen(&screen)) {
    std::fprintf(stderr, "host: cannot write a screenshot: out of memory\n");
    return;
  }
  // Another program may take a number meanwhile: each is claimed, never
  // overwritten, and a number held is passed over.
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt, ++number) {
    std::string path = CapturePath(kCaptureFolder, prefix, number, 4, ".png");
    bool taken = false;
    if (ClaimScreenPng(path, screen, &error, &taken)) {
      std::fprintf(stderr, "%s\n", path.c_str());
      return;
    }
    if (!taken) {
      std::fprintf(stderr, "host: cannot write %s: %s\n", QuoteFileName(path).c_str(), error.c_str());
      return;
    }
  }
  std::fprintf(stderr, "host: cannot write into %s: every number tried is taken\n", kCaptureFolder);
}

void Session::OnRecordKey() {
  if (recording_) {
    StopRecording();
    std::fprintf(stderr, "host: recording stopped: %s\n", recordingFiles_.ListPath().c_str());
  } else {
    std::string folder = settings_.recordDir.empty() ? kCaptureFolder : settings_.recordDir;
    StartRecording(folder);
    if (recording_) std::fprintf(stderr, "host: recording into %s\n", recordingFiles_.ListPath().c_str());
  }
  needClock_ = live_ || speed_ != kSpeedMax || recording_;
}

}  // namespace host

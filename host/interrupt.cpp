#include "host/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "host/output_file.h"

namespace host {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr int kSignalCount = 2;

std::atomic<int> pendingSignal{0};
struct sigaction previousActions[kSignalCount];
bool handled[kSignalCount] = {};  // false where the signal was inherited as ignored
struct sigaction previousFileSize;
int installDepth = 0;  // InstallInterruptHandlers calls not yet restored

// The note EndByInterrupt writes, kept where a signal handler may read it.
constexpr size_t kNoteBytes = 512;
char note[kNoteBytes] = {};
std::atomic<size_t> noteLength{0};

// Only async-signal-safe calls here.
void OnInterrupt(int signal) {
  int expected = 0;
  if (pendingSignal.compare_exchange_strong(expected, signal)) return;  // the run ends at its next poll
  EndByInterrupt(expected);                                             // a second one: at once
}

}  // namespace

void InstallInterruptHandlers() {
  if (installDepth++ > 0) return;
  pendingSignal.store(0);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // file writes and waits go on; the mark is looked at soon after
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &previousActions[i]);
    handled[i] = previousActions[i].sa_handler != SIG_IGN;
    if (handled[i]) sigaction(kSignals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSize);
}

void RestoreInterruptHandlers() {
  if (installDepth == 0 || --installDepth > 0) return;
  for (int i = 0; i < kSignalCount; ++i)
    if (handled[i]) sigaction(kSignals[i], &previousActions[i], nullptr);
  sigaction(SIGXFSZ, &previousFileSize, nullptr);
}

InterruptScope::InterruptScope(const char* text) {
  if (text) {
    const std::string line = std::string(text).substr(0, kNoteBytes - 2) + "\n";
    noteLength.store(0);
    std::memcpy(note, line.c_str(), line.size() + 1);
    noteLength.store(line.size());
  }
  InstallInterruptHandlers();
}

InterruptScope::~InterruptScope() {
  RestoreInterruptHandlers();
  if (installDepth == 0) noteLength.store(0);
}

int PendingInterrupt() { return pendingSignal.load(std::memory_order_relaxed); }

int WaitForInterrupt() {
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (int signal : kSignals) sigaddset(&interrupts, signal);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  // Looked at with the signals blocked and slept on with them let through
  // in one step, so one arriving in between is not missed.
  sigset_t sleeping = before;
  for (int signal : kSignals) sigdelset(&sleeping, signal);
  while (!PendingInterrupt()) sigsuspend(&sleeping);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return PendingInterrupt();
}

void EndByInterrupt(int signal) {
  RemoveTemporaryFilesNow();
  if (size_t length = noteLength.load(); length > 0) {
    ssize_t written = write(STDERR_FILENO, note, length);
    (void)written;  // nothing more can be done about a closed standard error
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action of both ends the process
}

}  // namespace host

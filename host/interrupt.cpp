#include "host/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/output_file.h"

namespace host {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> pendingSignal{0};
struct sigaction previousActions[2];
bool installed = false;

// Only async-signal-safe calls here.
void OnInterrupt(int signal) {
  int expected = 0;
  if (pendingSignal.compare_exchange_strong(expected, signal)) return;  // the run ends at its next poll
  EndByInterrupt(expected);                                             // a second one: at once
}

}  // namespace

void InstallInterruptHandlers() {
  if (installed) return;
  pendingSignal.store(0);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // file writes and waits go on; the mark is looked at soon after
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &previousActions[i]);
  installed = true;
}

void RestoreInterruptHandlers() {
  if (!installed) return;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
  installed = false;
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

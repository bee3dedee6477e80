// Signals in the browser build: a page receives none, so no run is ever
// interrupted. The page itself ends a run by closing or reloading.
#include <signal.h>

#include <cstdlib>

#include "host/interrupt.h"

namespace host {

void InstallInterruptHandlers() {}
void RestoreInterruptHandlers() {}
InterruptScope::InterruptScope(const char*) {}
InterruptScope::~InterruptScope() {}
int PendingInterrupt() { return 0; }

// Only --keep-open headless waits here, which the page never runs; ending
// at once is better than a page that hangs.
int WaitForInterrupt() { return SIGTERM; }

[[noreturn]] void EndByInterrupt(int signal) { std::exit(128 + signal); }

}  // namespace host

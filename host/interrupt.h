// SIGINT and SIGTERM during a run.
//
// The first one only marks the run as interrupted: the session sees the mark
// at its next poll or wait, finishes what it keeps open (a recording's list
// of frames), and then the process ends by that signal, as it would have
// without a handler (a shell reports 130 or 143). A file being written then
// is finished and put in place first, so no temporary file is left. A second
// signal before that ends the process at once, after removing the temporary
// file being written, if any.
#pragma once

namespace host {

// Installs the handlers; the ones there before are put back by
// RestoreInterruptHandlers.
void InstallInterruptHandlers();
void RestoreInterruptHandlers();

// The signal that interrupted the run, or 0.
int PendingInterrupt();

// Sleeps until a run is interrupted (--keep-open); returns the signal.
int WaitForInterrupt();

// Ends the process by `signal`, as its default action does: temporary files
// are removed first.
[[noreturn]] void EndByInterrupt(int signal);

}  // namespace host

// SIGINT and SIGTERM during a run.
//
// The first one only marks the run as interrupted: the session sees the mark
// at its next poll or wait, finishes what it keeps open (a recording's list
// of frames), and then the process ends by that signal, as it would have
// without a handler (a shell reports 130 or 143). A file being written then
// is finished and put in place first, so no temporary file is left. A second
// signal before that ends the process at once, after removing the temporary
// files being written and the files of every set not yet kept
// (output/safe_file.h).
//
// A signal that the process inherited as ignored (a script's background job
// ignores SIGINT) stays ignored. While the handlers are installed, SIGXFSZ
// is ignored too: a file that would pass the size limit (`ulimit -f`) then
// fails to be written with EFBIG, and the ordinary clean-up and message
// follow, instead of the process being killed with its temporary file left.
#pragma once

namespace host {

// Installs the handlers; the ones there before are put back by the matching
// RestoreInterruptHandlers. Calls nest: only the outermost pair installs and
// restores, so a program may keep the handlers past the host's run.
void InstallInterruptHandlers();
void RestoreInterruptHandlers();

// The handlers for as long as it lives, for a program that goes on writing
// files after the host's run has returned. `note`, when given, is the line
// written to standard error (without its newline) when an interrupt ends the
// process while the scope lives.
class InterruptScope {
 public:
  explicit InterruptScope(const char* note = nullptr);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal that interrupted the run, or 0.
int PendingInterrupt();

// Sleeps until a run is interrupted (--keep-open); returns the signal.
int WaitForInterrupt();

// Ends the process by `signal`, as its default action does: temporary files
// and unkept sets are removed first, and the scope's note is written.
[[noreturn]] void EndByInterrupt(int signal);

}  // namespace host

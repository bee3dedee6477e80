// What the child process that reads a model may do, once it is set up: the
// system calls reading needs (reading files it opens read-only, memory,
// threads, the clock) and no others. A call outside the list fails with
// EPERM; starting another program, opening a socket or making or writing a
// file is among them.
#pragma once

namespace qvx::model {

// Installs the filter on the calling process (and its threads to come);
// false when it cannot be installed. The process opens files read-only
// only, so what it can write to is `answerFd`, standard error and pipes of
// its own; standard input and output are refused outright.
bool ConfineReader(int answerFd);

}  // namespace qvx::model

// The reader's system-call filter, with libseccomp. The list is what the
// C library, the C++ runtime and assimp's readers use to read: files opened
// read-only, anonymous memory that is never executable, threads of its own
// process, signals to itself (abort), the clock and the process's own
// facts. Everything else fails with EPERM.
#include "model/reader_confinement.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace qvx::model {
namespace {

// A condition on a call's argument `index` (libseccomp's SCMP_A* with every
// field named).
scmp_arg_cmp Arg(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  return scmp_arg_cmp{index, op, a, b};
}

}  // namespace

bool ConfineReader(int answerFd) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) return false;
  bool ok = true;
  auto allow = [&](int call) { ok = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0 && ok; };
  auto allowIf = [&](int call, scmp_arg_cmp condition) {
    ok = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0 && ok;
  };

  // Reading what it opens, and finding its way among files.
  for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(lseek),
                   SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(stat), SCMP_SYS(lstat),
                   SCMP_SYS(statx), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(getcwd),
                   SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents64), SCMP_SYS(fcntl)})
    allow(call);
  // Opened for reading only: no flag that writes, makes or truncates.
  constexpr scmp_datum_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_EXCL | __O_TMPFILE;
  allowIf(SCMP_SYS(openat), Arg(2, SCMP_CMP_MASKED_EQ, kWriting, 0));
  allowIf(SCMP_SYS(open), Arg(1, SCMP_CMP_MASKED_EQ, kWriting, 0));
  // Writing: never to standard input or output; the other descriptors the
  // child can write through are the answer, standard error (/dev/null) and
  // pipes of its own (which the sanitizers' runtime uses to probe memory),
  // since every file it opens is read-only.
  (void)answerFd;
  for (int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64)})
    allowIf(call, Arg(0, SCMP_CMP_GE, STDERR_FILENO));
  allow(SCMP_SYS(pipe2));
  allow(SCMP_SYS(pipe));

  // Memory, never executable.
  for (int call : {SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise)}) allow(call);
  allowIf(SCMP_SYS(mmap), Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  allowIf(SCMP_SYS(mprotect), Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));

  // Threads of this process only: clone with CLONE_THREAD. clone3 hides its
  // flags from the filter, so it answers ENOSYS and the C library falls
  // back to clone.
  allowIf(SCMP_SYS(clone), Arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  ok = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && ok;
  for (int call : {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
                   SCMP_SYS(sched_getaffinity), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(membarrier)})
    allow(call);

  // Signals, to itself only (abort raises one).
  for (int call : {SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack)})
    allow(call);
  const auto self = static_cast<scmp_datum_t>(getpid());
  allowIf(SCMP_SYS(tgkill), Arg(0, SCMP_CMP_EQ, self));
  allowIf(SCMP_SYS(kill), Arg(0, SCMP_CMP_EQ, self));

  // The clock and the process's own facts; limits read, never set.
  for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
                   SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getpid), SCMP_SYS(gettid),
                   SCMP_SYS(getrandom), SCMP_SYS(getrlimit), SCMP_SYS(uname), SCMP_SYS(sysinfo)})
    allow(call);
  allowIf(SCMP_SYS(prlimit64), Arg(2, SCMP_CMP_EQ, 0));

  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

}  // namespace qvx::model

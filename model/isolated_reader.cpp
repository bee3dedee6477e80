// The child that reads: forked from the caller, so that it has the caller's
// code and the bytes of an in-memory file at no cost; its limits and filter
// set before it reads a byte; its answer written to a memory file made
// before the fork, which the parent reads once the child has ended.
#include "model/isolated_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "model/isolated_reader_internal.h"
#include "model/model_transfer.h"
#include "model/reader_confinement.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QVX_READER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVX_READER_SANITIZED 1
#endif

namespace qvx::model {
namespace {

constexpr int kAnswerFd = kReaderAnswerFd;  // where the child finds its memory file
constexpr int kExitNoFilter = 120;    // the child could not confine itself
constexpr int kExitNoAnswer = 121;    // the child could not write its answer
constexpr int kExitNoSetUp = 122;     // the child could not set itself up
constexpr rlim_t kLongestAnswer = rlim_t{16} << 30;

// "the MDL reader", from the file's extension.
std::string ReaderName(const std::string& pathOrHint) {
  const size_t slash = pathOrHint.find_last_of('/');
  const std::string name = slash == std::string::npos ? pathOrHint : pathOrHint.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  bool plain = !extension.empty() && extension.size() <= 8;
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) plain = false;
  }
  return plain ? "the " + extension + " reader" : "the model reader";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

void SetLimit(int resource, rlim_t value) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && value > limit.rlim_max) value = limit.rlim_max;
  limit.rlim_cur = value;
  setrlimit(resource, &limit);
}

// In the child: everything but the answer's memory file closed, standard
// input and output on /dev/null, standard error too (the readers' own talk
// is not ours to show), default signal actions, and its limits. False when
// it cannot be set up.
bool SetUpChild(int answerFd, const ReaderLimits& limits) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (answerFd != kAnswerFd && dup2(answerFd, kAnswerFd) != kAnswerFd) return false;
  if (syscall(SYS_close_range, kAnswerFd + 1, ~0u, 0) != 0) {
    for (int fd = kAnswerFd + 1; fd < 1024; ++fd) close(fd);
  }
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) return false;
  for (int fd = 0; fd < 3; ++fd)
    if (dup2(null, fd) != fd) return false;
  if (null > 2) close(null);
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const double processor = std::ceil(limits.processorSeconds);
  const auto cpu = static_cast<rlim_t>(processor >= 1.0 ? processor : 1.0);
  rlimit cpuLimit{cpu, cpu + 2};  // SIGXCPU at the first, SIGKILL at the second
  rlimit current{};
  if (getrlimit(RLIMIT_CPU, &current) == 0 && current.rlim_max != RLIM_INFINITY && current.rlim_max < cpuLimit.rlim_max)
    cpuLimit = {current.rlim_max > 2 ? current.rlim_max - 2 : current.rlim_max, current.rlim_max};
  setrlimit(RLIMIT_CPU, &cpuLimit);
  SetLimit(RLIMIT_CORE, 0);  // a crash leaves no file behind
  SetLimit(RLIMIT_FSIZE, kLongestAnswer);
#if !defined(QVX_READER_SANITIZED)
  if (limits.addressSpaceBytes > 0) SetLimit(RLIMIT_AS, static_cast<rlim_t>(limits.addressSpaceBytes));
#endif
  return true;
}

template <typename LoadFn>
[[noreturn]] void RunChild(int answerFd, const ReaderLimits& limits, LoadFn load) {
  if (!SetUpChild(answerFd, limits)) _exit(kExitNoSetUp);
  if (!ConfineReader(kAnswerFd)) _exit(kExitNoFilter);
  bool written = false;
  try {
    Model model;
    std::string error;
    written = load(&model, &error) ? WriteModelAnswer(kAnswerFd, model) : WriteRefusalAnswer(kAnswerFd, error);
  } catch (const std::bad_alloc&) {
    written = WriteRefusalAnswer(kAnswerFd, "out of memory while reading");
  } catch (...) {
    written = WriteRefusalAnswer(kAnswerFd, "the reader failed on this file");
  }
  _exit(written ? 0 : kExitNoAnswer);
}

// Waits for the child to end, for at most `seconds` on the clock; true when
// it ended in time. Either way it has been reaped, its status in *status
// (killed first when it ran out of time).
bool WaitFor(pid_t pid, double seconds, int* status) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd watch{pidfd, POLLIN, 0};
      const int wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
      if (poll(&watch, 1, wait) > 0) ended = true;
    } else {
      const pid_t done = waitpid(pid, status, WNOHANG);
      if (done == pid) {
        if (pidfd >= 0) close(pidfd);
        return true;
      }
      if (done < 0 && errno != EINTR) break;
      const timespec pause{0, 2'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (!ended) kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) {
      *status = -1;
      break;
    }
  }
  return ended;
}

template <typename LoadFn>
ReadResult Run(const std::string& pathOrHint, const ReaderLimits& limits, Model* model, LoadFn load) {
  *model = Model{};
  ReadResult result;
  const std::string reader = ReaderName(pathOrHint);
  const int answerFd = memfd_create("qvx-model-answer", MFD_CLOEXEC);
  if (answerFd < 0) {
    result.outcome = ReadOutcome::NoReader;
    result.reason = std::string("cannot start the reader: ") + std::strerror(errno);
    return result;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    result.outcome = ReadOutcome::NoReader;
    result.reason = std::string("cannot start the reader: ") + std::strerror(errno);
    close(answerFd);
    return result;
  }
  if (pid == 0) RunChild(answerFd, limits, load);

  int status = 0;
  const bool inTime = WaitFor(pid, limits.clockSeconds, &status);
  if (!inTime) {
    result.outcome = ReadOutcome::TimedOut;
    result.reason = reader + " did not finish within " + Seconds(limits.clockSeconds) + " s: stopped";
  } else if (status == -1) {
    result.outcome = ReadOutcome::Failed;
    result.reason = reader + " ended, and how is not known";
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    if (result.signal == SIGXCPU) {
      result.outcome = ReadOutcome::TimedOut;
      result.reason =
          reader + " took more than " + Seconds(limits.processorSeconds) + " s of processor time on this file: stopped";
    } else if (result.signal == SIGINT || result.signal == SIGTERM || result.signal == SIGHUP) {
      result.outcome = ReadOutcome::Failed;
      result.reason = reader + " was interrupted (signal " + std::to_string(result.signal) + ")";
    } else {
      result.outcome = ReadOutcome::Failed;
      result.reason = reader + " failed on this file (signal " + std::to_string(result.signal) + ")";
    }
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::string reason;
    switch (ReadAnswer(answerFd, model, &reason)) {
      case Answer::Model: result.outcome = ReadOutcome::Loaded; break;
      case Answer::Refusal:
        result.outcome = ReadOutcome::Refused;
        result.reason = reason;
        break;
      case Answer::Malformed:
        result.outcome = ReadOutcome::Failed;
        result.reason = reader + " gave a broken answer (" + reason + ")";
        break;
    }
  } else {
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.outcome = code == kExitNoFilter || code == kExitNoSetUp ? ReadOutcome::NoReader : ReadOutcome::Failed;
    if (code == kExitNoFilter)
      result.reason = "cannot start the reader: its system-call filter cannot be installed";
    else if (code == kExitNoSetUp)
      result.reason = "cannot start the reader: its process cannot be set up";
    else if (code == kExitNoAnswer)
      result.reason = reader + " could not hand its answer back (out of memory?)";
    else
      result.reason = reader + " failed on this file (exit " + std::to_string(code) + ")";
  }
  close(answerFd);
  return result;
}

}  // namespace

ReadResult ReadIsolatedWith(const std::string& pathOrHint, const ReaderLimits& limits, Model* model,
                            ReaderFunction load, void* context) {
  return Run(pathOrHint, limits, model, [&](Model* into, std::string* error) { return load(context, into, error); });
}

ReadResult ReadModelIsolated(const std::string& path, const LoadOptions& options, const ReaderLimits& limits,
                             Model* model) {
  return Run(path, limits, model,
             [&](Model* into, std::string* error) { return LoadModel(path, options, into, error); });
}

ReadResult ReadModelIsolatedFromMemory(const void* data, size_t size, const std::string& hint,
                                       const LoadOptions& options, const ReaderLimits& limits, Model* model) {
  return Run(hint, limits, model, [&](Model* into, std::string* error) {
    return LoadModelFromMemory(data, size, hint, options, into, error);
  });
}

}  // namespace qvx::model

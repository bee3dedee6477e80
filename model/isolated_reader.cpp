// The child that reads. From a process with other threads, ReadModelIsolated
// starts a reader program of its own (qvx-model-reader, through
// posix_spawn) rather than a fork of the caller: a fork of a process whose
// other threads hold a lock (the allocator's, say) may never get it in the
// child. A process of one thread is forked, which costs less. The request (the load
// options, the limits, the path or the file's bytes) goes to the reader in
// one memory file, the answer comes back in another, which the parent reads
// once the reader has ended. ReadIsolatedWith, for the tests, forks.
#include "model/isolated_reader.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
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

// Where the reader's program is, as the build gives it.
#if !defined(QVX_MODEL_READER_BUILD_PATH)
#define QVX_MODEL_READER_BUILD_PATH ""
#endif
#if !defined(QVX_MODEL_READER_INSTALL_PATH)
#define QVX_MODEL_READER_INSTALL_PATH "/usr/local/libexec/qvx-model-reader"
#endif

namespace qvx::model {
namespace {

constexpr int kAnswerFd = kReaderAnswerFd;  // where the child finds its memory file
constexpr int kExitNoFilter = 120;          // the child could not confine itself
constexpr int kExitNoAnswer = 121;          // the child could not write its answer
constexpr int kExitNoSetUp = 122;           // the child could not set itself up
constexpr rlim_t kLongestAnswer = rlim_t{16} << 30;
constexpr size_t kConfinementHeadroom = size_t{4} << 20;  // free memory the filter's making needs, and more

constexpr int kRequestFd = kReaderRequestFd;             // and its request
constexpr uint64_t kRequestTag = 0x3151524D5856514Cull;  // "LQVXMRQ1"

// A field added to LoadOptions or ReaderLimits must be carried in the
// request too; this fails the build until it is.
static_assert(sizeof(LoadOptions) == 8 + sizeof(double) + 8, "a new LoadOptions field must be in the request");
static_assert(sizeof(ReaderLimits) == 2 * sizeof(double) + sizeof(uint64_t), "a new limit must be in the request");

// The request's fixed part; the path's bytes, or the file's, follow it.
struct Request {
  uint64_t tag = kRequestTag;
  uint32_t fromMemory = 0;  // 1: the bytes are the file, and `hint` its extension
  int32_t up = -1;          // an UpAxis, or -1 for the file's own
  double creaseDegrees = 0.0;
  int32_t textures = 1;
  int32_t threads = 0;
  double processorSeconds = 0.0;
  double clockSeconds = 0.0;
  uint64_t addressSpaceBytes = 0;
  char hint[16] = {};
  uint64_t bytes = 0;  // of the path, or of the file
};
static_assert(sizeof(Request::hint) == kLongestReaderHint + 1);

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

// In the child: everything but the answer's memory file (at kAnswerFd) closed, standard
// input and output on /dev/null, standard error too (the readers' own talk
// is not ours to show), its own process group, default signal actions, and
// its limits. False when it cannot be set up.
bool SetUpChild(const ReaderLimits& limits) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A process group of its own: the terminal's Ctrl+C (sent to the whole
  // foreground group) is the caller's to act on, which may let the read
  // under way finish; the reader still ends with its caller (above).
  setpgid(0, 0);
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
#if defined(__GLIBC__)
  // Under a limit tighter than the reader's own, its threads share the one
  // malloc arena. A thread's arena of its own needs 64 MiB of address space
  // reserved at a time; near the limit that cannot be had, and the C
  // library then serves every block by a mapping of its own (three system
  // calls a block, the block freed again at once), so that a reader short
  // of memory goes on for minutes instead of failing (an 8M-triangle PLY
  // at 600 MiB ran into its processor limit). The one arena grows by brk,
  // or a megabyte at a time, up to the limit, and the first allocation past
  // it fails. At the reader's own limit the arenas stay as they are: the
  // readers' crashes then come out as they always have.
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur < ReaderLimits{}.addressSpaceBytes) mallopt(M_ARENA_MAX, 1);
#endif
#endif
  return true;
}

// "PLY", from the file's extension; empty when it names no format.
std::string FormatOf(const std::string& pathOrHint) {
  const size_t slash = pathOrHint.find_last_of('/');
  const std::string name = slash == std::string::npos ? pathOrHint : pathOrHint.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  if (extension.empty() || extension.size() > 8) return "";
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "";
  }
  return extension;
}

// "the MDL reader", from the file's extension.
std::string ReaderName(const std::string& pathOrHint) {
  const std::string format = FormatOf(pathOrHint);
  return format.empty() ? "the model reader" : "the " + format + " reader";
}

// A reason that memory ran out, as the reader gives it ("out of memory
// while reading", with or without a guess at why after a colon), made to
// say what was really short: the reader's address space, and what limits
// it (these limits, or a lower one this process was started with). Other
// reasons are kept as they are.
std::string WithMemoryLimit(const std::string& reason, const std::string& pathOrHint, const ReaderLimits& limits) {
  rlimit limit{};
  if (reason.rfind("out of memory", 0) != 0) return reason;
  std::string what = reason.substr(0, reason.find_first_of(":("));
  while (!what.empty() && what.back() == ' ') what.pop_back();
  const std::string format = FormatOf(pathOrHint);
  if (what == "out of memory while reading" && !format.empty()) what += " the " + format + " file";
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return what;
  what += ": the reader's address space is limited to " + std::to_string(limit.rlim_cur >> 20) + " MiB";
  if (limits.addressSpaceBytes == 0 || limit.rlim_cur < limits.addressSpaceBytes)
    what += ", the limit this process was started with (ulimit -v)";
  return what;
}

// In the child, its answer's memory file at kAnswerFd: set up, confined,
// reading, answering.
template <typename LoadFn>
[[noreturn]] void RunChild(const std::string& pathOrHint, const ReaderLimits& limits, LoadFn load) {
  if (!SetUpChild(limits)) _exit(kExitNoSetUp);
  // libseccomp does not survive an allocation that fails while it builds
  // the filter (it crashes): a reader left too little memory even for that
  // is refused for want of memory before it begins. (A mapping, which no
  // compiler leaves out the way it may leave out an unused allocation.)
  if (void* headroom = mmap(nullptr, kConfinementHeadroom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      headroom != MAP_FAILED) {
    munmap(headroom, kConfinementHeadroom);
  } else {
    _exit(WriteRefusalAnswer(kAnswerFd, WithMemoryLimit("out of memory", pathOrHint, limits)) ? 0 : kExitNoAnswer);
  }
  if (!ConfineReader(kAnswerFd)) _exit(kExitNoFilter);
  bool written = false;
  try {
    Model model;
    std::string error;
    written = load(&model, &error) ? WriteModelAnswer(kAnswerFd, model)
                                   : WriteRefusalAnswer(kAnswerFd, WithMemoryLimit(error, pathOrHint, limits));
  } catch (const std::bad_alloc&) {
    written = WriteRefusalAnswer(kAnswerFd, WithMemoryLimit("out of memory while reading", pathOrHint, limits));
  } catch (...) {
    written = WriteRefusalAnswer(kAnswerFd, "the reader failed on this file");
  }
  _exit(written ? 0 : kExitNoAnswer);
}

// Waits for the child to end, for at most `seconds` on the clock; true when
// it ended in time. Either way it has been reaped, its status in *status
// (killed first when it ran out of time). `tick`, where given, is called
// every kWatchEvery while the child runs.
constexpr int kWatchEveryMs = 100;
bool WaitFor(pid_t pid, double seconds, int* status, const std::function<void()>& tick = {}) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd watch{pidfd, POLLIN, 0};
      int wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
      if (tick && wait > kWatchEveryMs) wait = kWatchEveryMs;
      const int ready = poll(&watch, 1, wait);
      if (ready > 0)
        ended = true;
      else if (ready == 0 && tick)
        tick();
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

// What the reader's end says, once it has ended or run out of time; its
// answer read from `answerFd` (closed here).
ReadResult Ended(const std::string& reader, const ReaderLimits& limits, bool inTime, int status, int answerFd,
                 Model* model) {
  ReadResult result;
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
        if (reason == "out of memory for the model") {
          // Not the reader's fault: this process has no room for what it read.
          result.outcome = ReadOutcome::Refused;
          result.reason = "out of memory taking the model from the reader";
          if (rlimit limit{}; getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            result.reason += ": the address space is limited to " + std::to_string(limit.rlim_cur >> 20) + " MiB";
          break;
        }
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

ReadResult Finish(const std::string& reader, const ReaderLimits& limits, pid_t pid, int answerFd, Model* model,
                  const std::function<void()>& tick = {}) {
  int status = 0;
  const bool inTime = WaitFor(pid, limits.clockSeconds, &status, tick);
  return Ended(reader, limits, inTime, status, answerFd, model);
}

ReadResult NoReader(const std::string& why) {
  ReadResult result;
  result.outcome = ReadOutcome::NoReader;
  result.reason = "cannot start the reader: " + why;
  return result;
}

// A LoadProgress in memory that a fork shares with its parent; none where
// no watch is asked for or the memory cannot be had.
class SharedProgress {
 public:
  explicit SharedProgress(bool wanted) {
    if (!wanted) return;
    void* memory = mmap(nullptr, sizeof(LoadProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) progress_ = new (memory) LoadProgress;
  }
  ~SharedProgress() {
    if (progress_ != nullptr) munmap(progress_, sizeof(LoadProgress));
  }
  SharedProgress(const SharedProgress&) = delete;
  SharedProgress& operator=(const SharedProgress&) = delete;
  LoadProgress* get() const { return progress_; }

 private:
  LoadProgress* progress_ = nullptr;
};

// The reader in a fork of this process (for a caller with no other
// threads); load(model, error, progress) reads, its progress where the
// watch sees it.
template <typename LoadFn>
ReadResult ForkRun(const std::string& pathOrHint, const ReaderLimits& limits, Model* model, LoadFn load,
                   const ReaderWatch& watch = {}) {
  *model = Model{};
  const SharedProgress shared(static_cast<bool>(watch));
  const int answerFd = memfd_create("qvx-model-answer", MFD_CLOEXEC);
  if (answerFd < 0) return NoReader(std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(answerFd);
    return NoReader(std::strerror(error));
  }
  if (pid == 0) {
    if (answerFd != kAnswerFd && dup2(answerFd, kAnswerFd) != kAnswerFd) _exit(kExitNoSetUp);
    RunChild(pathOrHint, limits, [&](Model* into, std::string* error) { return load(into, error, shared.get()); });
  }
  const LoadProgress still;
  const LoadProgress& seen = shared.get() != nullptr ? *shared.get() : still;
  std::function<void()> tick;
  if (watch) tick = [&] { watch(seen); };
  ReadResult result = Finish(ReaderName(pathOrHint), limits, pid, answerFd, model, tick);
  if (watch) watch(seen);
  return result;
}

}  // namespace

std::string ReaderProgram() {
  if (const char* named = std::getenv("QVX_MODEL_READER"); named != nullptr && *named != '\0') return named;
  for (const char* path : {QVX_MODEL_READER_BUILD_PATH, QVX_MODEL_READER_INSTALL_PATH})
    if (*path != '\0' && access(path, X_OK) == 0) return path;
  return QVX_MODEL_READER_INSTALL_PATH;
}

int SpawnReaderProgram(const std::string& program, std::initializer_list<std::pair<int, int>> places, int closeFrom,
                       bool serve, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (const auto& [from, to] : places) posix_spawn_file_actions_adddup2(&actions, from, to);
  if (closeFrom >= 0) posix_spawn_file_actions_addclosefrom_np(&actions, closeFrom);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>("qvx-model-reader"), serve ? const_cast<char*>("--serve") : nullptr, nullptr};
  char* envp[] = {nullptr};
  const int spawned = posix_spawn(pid, program.c_str(), &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

namespace {

// A memory file at a number above the reader's own places for its files:
// the spawn's file actions put the answer and the request there one after
// the other, and the second would read the place the first wrote over if
// its file were at that number (another thread may have freed it between
// the two files' creation). -1 with errno when it cannot be moved.
int MemoryFileAboveReaderPlaces(const char* name) {
  static_assert(kRequestFd > kAnswerFd);
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0 || fd > kRequestFd) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kRequestFd + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

// The reader as a program of its own, given the request.
ReadResult SpawnRun(const std::string& pathOrHint, const Request& request, const void* bytes,
                    const ReaderLimits& limits, Model* model) {
  *model = Model{};
  const int answerFd = MemoryFileAboveReaderPlaces("qvx-model-answer");
  if (answerFd < 0) return NoReader(std::strerror(errno));
  const int requestFd = MemoryFileAboveReaderPlaces("qvx-model-request");
  if (requestFd < 0) {
    const int error = errno;
    close(answerFd);
    return NoReader(std::strerror(error));
  }
  if (!WriteAll(requestFd, &request, sizeof request) || !WriteAll(requestFd, bytes, request.bytes)) {
    const int error = errno;
    close(answerFd);
    close(requestFd);
    return NoReader(std::string("the request cannot be written: ") + std::strerror(error));
  }
  const std::string program = ReaderProgram();
  pid_t pid = 0;
  const int spawned =
      SpawnReaderProgram(program, {{answerFd, kAnswerFd}, {requestFd, kRequestFd}}, -1, /*serve=*/false, &pid);
  close(requestFd);
  if (spawned != 0) {
    close(answerFd);
    return NoReader(program + ": " + std::strerror(spawned));
  }
  return Finish(ReaderName(pathOrHint), limits, pid, answerFd, model);
}

// Whether this process runs on one thread only: then a fork of it is safe,
// and cheaper than starting the reader's program (whose start-up, mostly
// the file reader's libraries, takes some 3 ms).
bool SingleThreaded() {
  const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // The fields after the command's name (in parentheses, which may hold
  // spaces): the 18th of them is the thread count.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return false;
  for (int field = 0; field < 18 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
  return at != nullptr && std::strtol(at + 1, nullptr, 10) == 1;
}

Request RequestFor(const LoadOptions& options, const ReaderLimits& limits) {
  Request request;
  request.up = options.up ? static_cast<int32_t>(*options.up) : -1;
  request.creaseDegrees = options.creaseDegrees;
  request.textures = options.textures ? 1 : 0;
  request.threads = options.threads;
  request.processorSeconds = limits.processorSeconds;
  request.clockSeconds = limits.clockSeconds;
  request.addressSpaceBytes = limits.addressSpaceBytes;
  return request;
}

}  // namespace

bool WaitForReader(pid_t pid, double seconds, int* status) { return WaitFor(pid, seconds, status); }

ReadResult ReaderEnded(const std::string& pathOrHint, const ReaderLimits& limits, bool inTime, int status, int answerFd,
                       Model* model) {
  return Ended(ReaderName(pathOrHint), limits, inTime, status, answerFd, model);
}

int MakeReaderRequest(const std::string& pathOrHint, bool fromMemory, const void* bytes, size_t size,
                      const LoadOptions& options, const ReaderLimits& limits, std::string* error) {
  Request request = RequestFor(options, limits);
  request.fromMemory = fromMemory ? 1 : 0;
  request.bytes = size;
  if (fromMemory) {
    if (pathOrHint.size() > kLongestReaderHint) {
      *error = "the hint is too long";
      return -1;
    }
    std::memcpy(request.hint, pathOrHint.data(), pathOrHint.size());
  }
  const int requestFd = memfd_create("qvx-model-request", MFD_CLOEXEC);
  if (requestFd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  if (!WriteAll(requestFd, &request, sizeof request) || !WriteAll(requestFd, bytes, size)) {
    *error = std::string("the request cannot be written: ") + std::strerror(errno);
    close(requestFd);
    return -1;
  }
  return requestFd;
}

ReadResult ReadIsolatedWith(const std::string& pathOrHint, const ReaderLimits& limits, Model* model,
                            ReaderFunction load, void* context) {
  return ForkRun(pathOrHint, limits, model,
                 [&](Model* into, std::string* error, LoadProgress*) { return load(context, into, error); });
}

ReadResult ReadModelIsolated(const std::string& path, const LoadOptions& options, const ReaderLimits& limits,
                             Model* model, const ReaderWatch& watch) {
  if (SingleThreaded())
    return ForkRun(
        path, limits, model,
        [&](Model* into, std::string* error, LoadProgress* progress) {
          return LoadModel(path, options, into, error, progress);
        },
        watch);
  Request request = RequestFor(options, limits);
  request.bytes = path.size();
  ReadResult result = SpawnRun(path, request, path.data(), limits, model);
  if (watch) watch(LoadProgress{});
  return result;
}

ReadResult ReadModelIsolatedFromMemory(const void* data, size_t size, const std::string& hint,
                                       const LoadOptions& options, const ReaderLimits& limits, Model* model) {
  Request request = RequestFor(options, limits);
  request.fromMemory = 1;
  request.bytes = size;
  if (hint.size() >= sizeof request.hint) {
    *model = Model{};
    ReadResult result;
    result.outcome = ReadOutcome::Refused;
    result.reason = "not a model file in any format the reader knows";
    return result;
  }
  if (SingleThreaded())
    return ForkRun(hint, limits, model, [&](Model* into, std::string* error, LoadProgress*) {
      return LoadModelFromMemory(data, size, hint, options, into, error);
    });
  std::memcpy(request.hint, hint.data(), hint.size());
  return SpawnRun(hint, request, data, limits, model);
}

int RunReaderProcess() {
  // The request, read before the reader is confined.
  struct stat status;
  if (fstat(kRequestFd, &status) != 0 || status.st_size < static_cast<off_t>(sizeof(Request))) return kExitNoSetUp;
  const auto size = static_cast<size_t>(status.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kRequestFd, 0);
  if (mapped == MAP_FAILED) return kExitNoSetUp;
  close(kRequestFd);
  Request request;
  std::memcpy(&request, mapped, sizeof request);
  if (request.tag != kRequestTag || request.bytes != size - sizeof request ||
      request.hint[sizeof request.hint - 1] != '\0' || request.up < -1 ||
      request.up > static_cast<int32_t>(UpAxis::MinusX))
    return kExitNoSetUp;
  const char* bytes = static_cast<const char*>(mapped) + sizeof request;
  LoadOptions options;
  if (request.up >= 0) options.up = static_cast<UpAxis>(request.up);
  options.creaseDegrees = request.creaseDegrees;
  options.textures = request.textures != 0;
  options.threads = request.threads;
  ReaderLimits limits;
  limits.processorSeconds = request.processorSeconds;
  limits.clockSeconds = request.clockSeconds;
  limits.addressSpaceBytes = request.addressSpaceBytes;
  const std::string hint = request.hint;
  if (request.fromMemory == 1) {
    RunChild(hint, limits, [&](Model* into, std::string* error) {
      return LoadModelFromMemory(bytes, request.bytes, hint, options, into, error);
    });
  }
  const std::string path(bytes, request.bytes);
  RunChild(path, limits, [&](Model* into, std::string* error) { return LoadModel(path, options, into, error); });
}

}  // namespace qvx::model

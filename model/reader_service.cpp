// The long-lived reader. The caller and the service talk over a socket of
// packets: an order is the clock limit with two descriptors passed along,
// the answer's memory file and the request's (as the reader program takes
// them); the reply is whether the child ended in time and its wait status.
// The caller reads the answer from its own copy of the memory file.
#include "model/reader_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "model/isolated_reader_internal.h"

namespace qvx::model {
namespace {

constexpr int kServiceFd = 5;                          // the service's end of the socket
constexpr uint64_t kOrderTag = 0x314F524D5856514Cull;  // "LQVXMRO1"
constexpr int32_t kNoChild = -2;                       // a reply's status: the service could not fork
constexpr double kReplySlackSeconds = 30.0;            // past the clock limit, before the service is given up

struct Order {
  uint64_t tag = kOrderTag;
  double clockSeconds = 0.0;
};

struct Reply {
  uint64_t tag = kOrderTag;
  int32_t inTime = 0;
  int32_t status = -1;
};

ReadResult NoReader(const std::string& why) {
  ReadResult result;
  result.outcome = ReadOutcome::NoReader;
  result.reason = "cannot start the reader: " + why;
  return result;
}

// Sends the order with the two descriptors; false when the service is gone.
bool SendOrder(int socket, const Order& order, int answerFd, int requestFd) {
  iovec part{const_cast<Order*>(&order), sizeof order};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(2 * sizeof(int));
  const int fds[2] = {answerFd, requestFd};
  std::memcpy(CMSG_DATA(header), fds, sizeof fds);
  for (;;) {
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof order)) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

// The next order, with its descriptors (answer, request): 1, or 0 when
// the caller has gone, or -1 when what came is not an order.
int ReceiveOrder(Order* order, int fds[2]) {
  iovec part{order, sizeof *order};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    got = recvmsg(kServiceFd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return 0;
  int count = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      if (count < 2)
        fds[count++] = fd;
      else
        close(fd);
    }
  }
  if (got != static_cast<ssize_t>(sizeof *order) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
      order->tag != kOrderTag || count != 2 || !(order->clockSeconds > 0.0)) {
    for (int i = 0; i < count; ++i) close(fds[i]);
    return -1;
  }
  return 1;
}

}  // namespace

int RunReaderService() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) {
    Order order;
    int fds[2] = {-1, -1};
    const int got = ReceiveOrder(&order, fds);
    if (got <= 0) return got == 0 ? 0 : 1;
    const pid_t pid = fork();
    if (pid == 0) {
      // The child takes its descriptors where the reader program finds
      // them (moved out of the way first: they may have come in at 3 or 4).
      close(kServiceFd);
      const int answer = fcntl(fds[0], F_DUPFD, 10);
      const int request = fcntl(fds[1], F_DUPFD, 10);
      if (answer < 0 || request < 0 || dup2(answer, kReaderAnswerFd) != kReaderAnswerFd ||
          dup2(request, kReaderRequestFd) != kReaderRequestFd)
        _exit(122);
      _exit(RunReaderProcess());
    }
    close(fds[0]);
    close(fds[1]);
    Reply reply;
    if (pid < 0) {
      reply.status = kNoChild;
    } else {
      int status = -1;
      reply.inTime = WaitForReader(pid, order.clockSeconds, &status) ? 1 : 0;
      reply.status = status;
    }
    ssize_t sent = 0;
    do {
      sent = send(kServiceFd, &reply, sizeof reply, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof reply)) return 1;
  }
}

ReaderService::~ReaderService() { Stop(); }

pid_t ReaderService::Pid() {
  std::lock_guard<std::mutex> hold(mutex_);
  return pid_;
}

bool ReaderService::Start(std::string* error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  // The service's end above the descriptors it is given, so that the
  // dup2 below always makes a new one (which keeps it across the exec).
  const int theirs = fcntl(pair[1], F_DUPFD_CLOEXEC, kServiceFd + 1);
  close(pair[1]);
  if (theirs < 0) {
    *error = std::strerror(errno);
    close(pair[0]);
    return false;
  }
  const std::string program = ReaderProgram();
  pid_t pid = 0;
  const int spawned = SpawnReaderProgram(program, {{theirs, kServiceFd}}, kServiceFd + 1, /*serve=*/true, &pid);
  close(theirs);
  if (spawned != 0) {
    *error = program + ": " + std::strerror(spawned);
    close(pair[0]);
    return false;
  }
  pid_ = pid;
  socket_ = pair[0];
  return true;
}

void ReaderService::Stop() {
  if (pid_ == 0) return;
  close(socket_);
  socket_ = -1;
  kill(pid_, SIGKILL);  // and with it any child of its (their parent's death kills them)
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

ReadResult ReaderService::Run(const std::string& pathOrHint, int requestFd, const ReaderLimits& limits, Model* model) {
  std::lock_guard<std::mutex> hold(mutex_);
  *model = Model{};
  const int answerFd = memfd_create("qvx-model-answer", MFD_CLOEXEC);
  if (answerFd < 0) {
    const int error = errno;
    close(requestFd);
    return NoReader(std::strerror(error));
  }
  Order order;
  order.clockSeconds = limits.clockSeconds > 0.0 ? limits.clockSeconds : 1e-3;
  // A service that has ended since the last read is started again, once.
  bool sent = false;
  std::string error = "the service does not take orders";
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (pid_ == 0 && !Start(&error)) break;
    sent = SendOrder(socket_, order, answerFd, requestFd);
    if (!sent) Stop();
  }
  close(requestFd);
  if (!sent) {
    close(answerFd);
    return NoReader(error);
  }

  Reply reply;
  bool replied = false;
  const double patience = order.clockSeconds + kReplySlackSeconds;
  const int waitMs = patience * 1000.0 > INT_MAX ? INT_MAX : static_cast<int>(patience * 1000.0);
  pollfd watch{socket_, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&watch, 1, waitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0) {
    ssize_t got = 0;
    do {
      got = recv(socket_, &reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
    replied = got == static_cast<ssize_t>(sizeof reply) && reply.tag == kOrderTag;
  }
  if (!replied) {
    // No reply in time, or the service ended: it is stopped (its child
    // with it), and the read said to have ended in an unknown way, or
    // past its time.
    Stop();
    return ReaderEnded(pathOrHint, limits, ready != 0, -1, answerFd, model);
  }
  if (reply.status == kNoChild) {
    close(answerFd);
    return NoReader("the service cannot start a child");
  }
  return ReaderEnded(pathOrHint, limits, reply.inTime != 0, reply.status, answerFd, model);
}

ReadResult ReaderService::Read(const std::string& path, const LoadOptions& options, const ReaderLimits& limits,
                               Model* model) {
  std::string error;
  const int requestFd = MakeReaderRequest(path, false, path.data(), path.size(), options, limits, &error);
  if (requestFd < 0) {
    *model = Model{};
    return NoReader(error);
  }
  return Run(path, requestFd, limits, model);
}

ReadResult ReaderService::ReadFromMemory(const void* data, size_t size, const std::string& hint,
                                         const LoadOptions& options, const ReaderLimits& limits, Model* model) {
  if (hint.size() > kLongestReaderHint) {
    *model = Model{};
    ReadResult result;
    result.outcome = ReadOutcome::Refused;
    result.reason = "not a model file in any format the reader knows";
    return result;
  }
  std::string error;
  const int requestFd = MakeReaderRequest(hint, true, data, size, options, limits, &error);
  if (requestFd < 0) {
    *model = Model{};
    return NoReader(error);
  }
  return Run(hint, requestFd, limits, model);
}

}  // namespace qvx::model

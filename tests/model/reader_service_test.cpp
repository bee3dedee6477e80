// The long-lived reader: each file read by a fresh child of one service,
// with the outcome, reason and Model the isolated reader gives; the child's
// crashes and loops end as refusals and leave the service serving; a
// service that has ended is started again; none is left behind.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "model/isolated_reader.h"
#include "model/model_transfer.h"
#include "model/reader_service.h"
#include "tests/model/model_files.h"

namespace qvx::model_test {
namespace {

using model::Model;
using model::ReaderLimits;
using model::ReaderService;
using model::ReadOutcome;
using model::ReadResult;

// The Model as the reader's answer writes it: every field, byte for byte.
std::string AnswerBytes(const Model& model) {
  const int fd = memfd_create("qvx-test-answer", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(model::WriteModelAnswer(fd, model));
  std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return bytes;
}

// A reason with its signal number left out.
std::string WithoutSignal(std::string reason) {
  const size_t at = reason.find("(signal ");
  if (at != std::string::npos) reason.erase(at + 7, reason.find(')', at) - at - 7);
  return reason;
}

// heapCrash: a file on which the file reader frees memory wrongly, so that
// the heap's state at the time decides whether the reader ends by SIGABRT
// (the allocator's check) or SIGSEGV; two processes may differ there. (Under
// a sanitizer the child's crash is an exit, with no signal, in both.)
void ExpectSameResult(const ReadResult& service, const Model& serviceModel, const ReadResult& isolated,
                      const Model& isolatedModel, bool heapCrash = false) {
  EXPECT_EQ(service.outcome, isolated.outcome) << service.reason << " / " << isolated.reason;
  if (heapCrash && service.signal != isolated.signal) {
    EXPECT_EQ(WithoutSignal(service.reason), WithoutSignal(isolated.reason));
    for (const int signal : {service.signal, isolated.signal})
      EXPECT_TRUE(signal == SIGABRT || signal == SIGSEGV) << signal;
  } else {
    EXPECT_EQ(service.reason, isolated.reason);
    EXPECT_EQ(service.signal, isolated.signal);
  }
  EXPECT_EQ(AnswerBytes(serviceModel), AnswerBytes(isolatedModel));
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

const std::filesystem::path kBreaking = std::filesystem::path(QVX_GOLDEN_DIR) / "../fuzz/model_corpus";

// Waits until the process has ended (not reaped: it is not this thread's
// to reap).
void AwaitEnd(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(pidfd, 0) << std::strerror(errno);
  pollfd watch{pidfd, POLLIN, 0};
  while (poll(&watch, 1, -1) < 0 && errno == EINTR) {
  }
  close(pidfd);
}

TEST(ReaderService, ReadsEveryFileAsTheIsolatedReaderDoesInOneService) {
  ReaderService service;
  EXPECT_EQ(service.Pid(), 0);
  std::string folder = (std::filesystem::temp_directory_path() / "qvx-service-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  struct Case {
    std::string name, bytes;
  };
  std::vector<Case> cases = {
      {"cube.obj", CubeObj()},
      {"tree.gltf", TriangleGltf(GltfOptions{.depth = 3, .stepZ = 2.0f})},
      {"textured.gltf", TexturedQuadGltf(BmpRow({{255, 0, 0}, {0, 0, 255}}), 0, 1, true)},
      {"empty.stl", ""},
      {"nothing.stl", "solid nothing\nendsolid nothing\n"},
  };
  // The files the file reader crashes or loops on (the loop's processor
  // limit a second).
  for (const auto& entry : std::filesystem::directory_iterator(kBreaking))
    if (entry.path().filename().string().rfind("breaks-", 0) == 0)
      cases.push_back({entry.path().filename().string(), Contents(entry.path())});
  ReaderLimits limits;
  limits.processorSeconds = 1;
  pid_t first = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hint = c.name.substr(c.name.rfind('.') + 1);
    Model viaService, isolated;
    const ReadResult fromService =
        service.ReadFromMemory(c.bytes.data(), c.bytes.size(), hint, {}, limits, &viaService);
    if (c.name.find("-loop") != std::string::npos) {
      // Known to take the whole second of processor time: read once.
      EXPECT_EQ(fromService.outcome, ReadOutcome::TimedOut);
      EXPECT_EQ(fromService.reason, "the PLY reader took more than 1 s of processor time on this file: stopped");
      continue;
    }
    const ReadResult alone =
        model::ReadModelIsolatedFromMemory(c.bytes.data(), c.bytes.size(), hint, {}, limits, &isolated);
    ExpectSameResult(fromService, viaService, alone, isolated, c.name.find("-heap") != std::string::npos);
    if (c.name.rfind("breaks-", 0) == 0) {
      EXPECT_TRUE(fromService.outcome == ReadOutcome::Failed || fromService.outcome == ReadOutcome::TimedOut);
    } else {
      const std::string path = folder + "/" + c.name;
      std::ofstream(path, std::ios::binary) << c.bytes;
      Model fromPath, isolatedFromPath;
      ExpectSameResult(service.Read(path, {}, limits, &fromPath), fromPath,
                       model::ReadModelIsolated(path, {}, limits, &isolatedFromPath), isolatedFromPath);
      std::filesystem::remove(path);
    }

    // One service for all: its children's crashes leave it serving.
    if (first == 0) first = service.Pid();
    EXPECT_NE(first, 0);
    EXPECT_EQ(service.Pid(), first);
  }
  Model model;
  EXPECT_EQ(service.Read(folder + "/none.obj", {}, {}, &model).reason, std::strerror(ENOENT));
  std::filesystem::remove_all(folder);
  EXPECT_EQ(service.ReadFromMemory("x", 1, "toolongforahint1", {}, {}, &model).outcome, ReadOutcome::Refused);
}

TEST(ReaderService, StopsAChildAtTheClockLimit) {
  const std::string bytes = Contents(kBreaking / "breaks-ply-header-loop.ply");
  ReaderLimits limits;
  limits.processorSeconds = 100;
  limits.clockSeconds = 0.2;
  ReaderService service;
  Model model;
  const ReadResult result = service.ReadFromMemory(bytes.data(), bytes.size(), "ply", {}, limits, &model);
  EXPECT_EQ(result.outcome, ReadOutcome::TimedOut);
  EXPECT_EQ(result.reason, "the PLY reader did not finish within 0.2 s: stopped");
  EXPECT_EQ(model.PolygonCount(), 0u);
  const std::string cube = CubeObj();
  EXPECT_TRUE(service.ReadFromMemory(cube.data(), cube.size(), "obj", {}, {}, &model).Loaded());
}

TEST(ReaderService, AServiceThatEndedIsStartedAgainAndNoneOutlivesItsOwner) {
  const std::string cube = CubeObj();
  pid_t second = 0;
  {
    ReaderService service;
    Model model;
    ASSERT_TRUE(service.ReadFromMemory(cube.data(), cube.size(), "obj", {}, {}, &model).Loaded());
    const pid_t first = service.Pid();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    AwaitEnd(first);
    const ReadResult again = service.ReadFromMemory(cube.data(), cube.size(), "obj", {}, {}, &model);
    EXPECT_TRUE(again.Loaded()) << again.reason;
    EXPECT_EQ(model.PolygonCount(), 6u);
    second = service.Pid();
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0);

    // Two threads at once: each read waits for the other's.
    Model a, b;
    bool aLoaded = false, bLoaded = false;
    std::thread other([&] { aLoaded = service.ReadFromMemory(cube.data(), cube.size(), "obj", {}, {}, &a).Loaded(); });
    bLoaded = service.ReadFromMemory(cube.data(), cube.size(), "obj", {}, {}, &b).Loaded();
    other.join();
    EXPECT_TRUE(aLoaded && bLoaded);
    EXPECT_EQ(AnswerBytes(a), AnswerBytes(b));
  }
  // Ended and reaped with its owner.
  EXPECT_EQ(kill(second, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace qvx::model_test

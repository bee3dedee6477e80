// Models read in a child process: the same Model as in this process, the
// reader's own refusals passed on, and every way a reader can go wrong
// (crash, loop, block, try what reading does not need, answer nonsense)
// ending as a refusal with a reason while this process goes on.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/isolated_reader.h"
#include "model/isolated_reader_internal.h"
#include "model/model.h"
#include "tests/model/model_files.h"

// A sanitizer's runtime keeps its own crash handler in the child: a crash
// there ends it with the runtime's exit code, not the signal.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QVX_TEST_SANITIZED 1
#endif

namespace qvx::model_test {
namespace {

#if defined(QVX_TEST_SANITIZED)
constexpr bool kCrashesAreSignals = false;
#else
constexpr bool kCrashesAreSignals = true;
#endif

using model::Model;
using model::ReaderLimits;
using model::ReadOutcome;
using model::ReadResult;

bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Same(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}

void ExpectSameModel(const Model& a, const Model& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_TRUE(Same(a.positions, b.positions));
  EXPECT_TRUE(Same(a.normals, b.normals));
  EXPECT_TRUE(Same(a.faceNormals, b.faceNormals));
  EXPECT_EQ(a.corners, b.corners);
  EXPECT_EQ(a.firstCorner, b.firstCorner);
  EXPECT_EQ(a.colorIndex, b.colorIndex);
  EXPECT_TRUE(Same(a.colors, b.colors));
  EXPECT_TRUE(Same(a.bounds.min, b.bounds.min) && Same(a.bounds.max, b.bounds.max) &&
              Same(a.bounds.centre, b.bounds.centre));
  EXPECT_EQ(a.bounds.radius, b.bounds.radius);
  EXPECT_EQ(a.notes.pointsSkipped, b.notes.pointsSkipped);
  EXPECT_EQ(a.notes.linesSkipped, b.notes.linesSkipped);
  EXPECT_EQ(a.notes.degenerateSkipped, b.notes.degenerateSkipped);
  EXPECT_EQ(a.notes.hasTextures, b.notes.hasTextures);
  EXPECT_EQ(a.notes.normalsGenerated, b.notes.normalsGenerated);
  EXPECT_EQ(a.notes.meshes, b.notes.meshes);
  EXPECT_EQ(a.notes.texturesDrawn, b.notes.texturesDrawn);
  EXPECT_EQ(a.notes.textureProblem, b.notes.textureProblem);
  EXPECT_EQ(a.notes.vertexColors, b.notes.vertexColors);
  EXPECT_EQ(a.notes.normalsTurned, b.notes.normalsTurned);
  EXPECT_EQ(a.notes.lightBothSides, b.notes.lightBothSides);
  EXPECT_EQ(a.frame.up, b.frame.up);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.frame.offset[i], b.frame.offset[i]);
  EXPECT_EQ(a.frame.scale, b.frame.scale);
  ASSERT_EQ(a.cameras.size(), b.cameras.size());
  for (size_t i = 0; i < a.cameras.size(); ++i) {
    EXPECT_EQ(a.cameras[i].name, b.cameras[i].name);
    EXPECT_TRUE(Same(a.cameras[i].eye, b.cameras[i].eye) && Same(a.cameras[i].lookAt, b.cameras[i].lookAt) &&
                Same(a.cameras[i].up, b.cameras[i].up));
    EXPECT_EQ(a.cameras[i].horizontalFovDegrees, b.cameras[i].horizontalFovDegrees);
  }
}

// A folder of the test's own, removed after.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "qvx-isolated-XXXXXX").string();
    EXPECT_NE(mkdtemp(name.data()), nullptr);
    path = name;
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = (path / name).string();
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
};

std::string PlyWithColours() {
  return "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n1 1 0.5\n0 1 0\n3 0 1 2\n3 0 2 3\n";
}

// A thread of this test's own, alive until it ends: with it the reader
// runs as a program of its own, without it in a fork of this process.
class OtherThread {
 public:
  OtherThread()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          ended_.wait(lock, [this] { return end_; });
        }) {}
  ~OtherThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool end_ = false;
  std::thread thread_;
};

class IsolatedReaderBoth : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(ForkedOrStarted, IsolatedReaderBoth, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Program" : "Fork"; });

TEST_P(IsolatedReaderBoth, GivesTheModelThisProcessWouldRead) {
  std::optional<OtherThread> other;
  if (GetParam()) other.emplace();
  Folder folder;
  struct Case {
    std::string name, bytes;
  };
  const Case cases[] = {{"cube.obj", CubeObj()},
                        {"smooth.ply", PlyWithColours()},
                        {"tree.gltf", TriangleGltf(GltfOptions{.depth = 3, .stepZ = 2.0f})},
                        {"textured.gltf", TexturedQuadGltf(BmpRow({{255, 0, 0}, {0, 0, 255}}), 0, 1, true)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write(c.name, c.bytes);
    Model here;
    std::string error;
    ASSERT_TRUE(model::LoadModel(path, {}, &here, &error)) << error;
    Model there;
    const ReadResult result = model::ReadModelIsolated(path, {}, ReaderLimits{}, &there);
    ASSERT_EQ(result.outcome, ReadOutcome::Loaded) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    ExpectSameModel(there, here);
    if (c.name == "textured.gltf") {
      EXPECT_EQ(there.cameras.size(), 1u);
    }
    const std::string hint = c.name.substr(c.name.find('.') + 1);
    Model fromMemory;
    ASSERT_TRUE(
        model::ReadModelIsolatedFromMemory(c.bytes.data(), c.bytes.size(), hint, {}, ReaderLimits{}, &fromMemory)
            .Loaded());
    ExpectSameModel(fromMemory, here);
  }
}

// Every up axis comes back with the model: the caller maps the eye, the
// point looked at and the lights from the file's coordinates by it.
TEST_P(IsolatedReaderBoth, TheFramesUpAxisComesBack) {
  std::optional<OtherThread> other;
  if (GetParam()) other.emplace();
  Folder folder;
  const std::string path = folder.Write("cube.obj", CubeObj());
  for (model::UpAxis up : {model::UpAxis::Y, model::UpAxis::Z, model::UpAxis::X, model::UpAxis::MinusY,
                           model::UpAxis::MinusZ, model::UpAxis::MinusX}) {
    SCOPED_TRACE(model::UpAxisName(up));
    model::LoadOptions options;
    options.up = up;
    Model here, there;
    std::string error;
    ASSERT_TRUE(model::LoadModel(path, options, &here, &error)) << error;
    const ReadResult result = model::ReadModelIsolated(path, options, ReaderLimits{}, &there);
    ASSERT_EQ(result.outcome, ReadOutcome::Loaded) << result.reason;
    EXPECT_EQ(there.frame.up, up);
    ExpectSameModel(there, here);
  }
}

// The watch is shown the forked reader's own progress, through the memory
// the two share, and is told once more at the end; a reader program tells
// nothing, so its progress stays at its start.
TEST_P(IsolatedReaderBoth, TheWatchSeesHowFarTheReaderHasCome) {
  std::optional<OtherThread> other;
  if (GetParam()) other.emplace();
  Folder folder;
  const std::string bytes = PlyWithColours();
  const std::string path = folder.Write("smooth.ply", bytes);
  int calls = 0;
  model::LoadStage last = model::LoadStage::Reading;
  uint64_t read = 0, size = 0;
  Model model;
  const ReadResult result =
      model::ReadModelIsolated(path, {}, ReaderLimits{}, &model, [&](const model::LoadProgress& progress) {
        ++calls;
        last = progress.Stage();
        read = progress.bytesRead.load();
        size = progress.fileBytes.load();
      });
  ASSERT_EQ(result.outcome, ReadOutcome::Loaded) << result.reason;
  EXPECT_GE(calls, 1);
  if (GetParam()) {
    EXPECT_EQ(last, model::LoadStage::Starting);
  } else {
    EXPECT_EQ(last, model::LoadStage::Done);
    EXPECT_EQ(size, bytes.size());
    EXPECT_GE(read, bytes.size());
  }
}

TEST_P(IsolatedReaderBoth, PassesTheReadersOwnRefusalsOn) {
  std::optional<OtherThread> other;
  if (GetParam()) other.emplace();
  Folder folder;
  const std::string cases[] = {"", "solid nothing\nendsolid nothing\n", "this is no model at all\n"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    const std::string path = folder.Write("refused.stl", bytes);
    Model here;
    std::string error;
    ASSERT_FALSE(model::LoadModel(path, {}, &here, &error));
    Model there;
    const ReadResult result = model::ReadModelIsolated(path, {}, ReaderLimits{}, &there);
    EXPECT_EQ(result.outcome, ReadOutcome::Refused);
    EXPECT_EQ(result.reason, error);
    EXPECT_EQ(there.PolygonCount(), 0u);
  }
  Model model;
  const ReadResult missing = model::ReadModelIsolated(folder.path.string() + "/none.obj", {}, ReaderLimits{}, &model);
  EXPECT_EQ(missing.outcome, ReadOutcome::Refused);
  EXPECT_EQ(missing.reason, std::strerror(ENOENT));
}

// --- Readers that go wrong ----------------------------------------------------------

// What a reading function in the child does, by name; the error it gives
// back (its refusal) says what the system answered.
struct Attempt {
  const char* what;
  std::function<bool(Model*, std::string*)> run;
};

bool Trampoline(void* context, Model* model, std::string* error) {
  return (*static_cast<std::function<bool(Model*, std::string*)>*>(context))(model, error);
}

ReadResult Attempted(std::function<bool(Model*, std::string*)> run, ReaderLimits limits = {}, Model* out = nullptr) {
  Model model;
  return model::ReadIsolatedWith("broken.mdl", limits, out != nullptr ? out : &model, Trampoline, &run);
}

std::string Errno(int result) { return result < 0 ? std::strerror(errno) : "allowed"; }

TEST(IsolatedReader, AReaderThatCrashesIsRefusedWithItsSignal) {
  struct Case {
    int signal;
    std::function<bool(Model*, std::string*)> run;
  };
  const Case cases[] = {
      {SIGSEGV, [](Model*, std::string*) { return raise(SIGSEGV) == 0 && false; }},
      {SIGABRT, [](Model*, std::string*) -> bool { std::abort(); }},
      {SIGBUS, [](Model*, std::string*) { return raise(SIGBUS) == 0 && false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const ReadResult result = Attempted(c.run);
    EXPECT_EQ(result.outcome, ReadOutcome::Failed);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.reason, "the MDL reader failed on this file (signal " + std::to_string(c.signal) + ")");
  }
}

TEST(IsolatedReader, AReaderThatLoopsOrBlocksIsStopped) {
  ReaderLimits limits;
  limits.processorSeconds = 1;
  ReadResult looped = Attempted(
      [](Model*, std::string*) {
        std::atomic<uint64_t> turns{0};
        for (;;) turns.fetch_add(1, std::memory_order_relaxed);
        return false;
      },
      limits);
  EXPECT_EQ(looped.outcome, ReadOutcome::TimedOut);
  EXPECT_EQ(looped.reason, "the MDL reader took more than 1 s of processor time on this file: stopped");

  limits.clockSeconds = 0.5;
  ReadResult blocked = Attempted(
      [](Model*, std::string*) {
        for (;;) pause();
        return false;
      },
      limits);
  EXPECT_EQ(blocked.outcome, ReadOutcome::TimedOut);
  EXPECT_EQ(blocked.reason, "the MDL reader did not finish within 0.5 s: stopped");
}

// Memory running out names the limit that was met.
TEST(IsolatedReader, AReaderOutOfMemorySaysWhatIsShort) {
  if (!kCrashesAreSignals) GTEST_SKIP() << "a sanitizer build sets no address-space limit";
  ReaderLimits limits;
  limits.addressSpaceBytes = uint64_t{1} << 30;
  const ReadResult result = Attempted(
      [](Model*, std::string*) {
        // Through a pointer the compiler cannot see through, so that the
        // allocation is made and not elided (clang elides a vector it can
        // prove unused).
        static void* (*volatile allocate)(std::size_t) = &::operator new;
        void* huge = allocate(size_t{2} << 30);
        ::operator delete(huge);
        return false;
      },
      limits);
  EXPECT_EQ(result.outcome, ReadOutcome::Refused);
  EXPECT_EQ(result.reason,
            "out of memory while reading the MDL file: the reader's address space is limited to 1024 MiB");
}

// This process's address space now, from /proc/self/statm (in pages).
uint64_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A binary PLY of `count` vertices (and one triangle): reading its vertices
// makes and frees small blocks, one vertex after another.
std::string ManyVerticesPly(uint32_t count) {
  std::string file = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(count) +
                     "\nproperty float x\nproperty float y\nproperty float z\nelement face 1\n"
                     "property list uchar int vertex_indices\nend_header\n";
  const size_t header = file.size();
  file.resize(header + size_t{count} * 12);
  for (uint32_t i = 0; i < count; ++i) {
    const float xyz[3] = {static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.0f};
    std::memcpy(&file[header + size_t{i} * 12], xyz, sizeof xyz);
  }
  const unsigned char corners = 3;
  const int32_t face[3] = {0, 1, 1001};
  file.append(reinterpret_cast<const char*>(&corners), 1);
  file.append(reinterpret_cast<const char*>(face), sizeof face);
  return file;
}

// The scenario below, in a process of its own: this test program started
// afresh, so that its malloc has the one arena of a process that never ran
// a thread (in this process the tests before have left arenas of their
// threads, with room to spare).
constexpr const char* kFreshScenario = "QVX_TEST_FRESH_READER_SCENARIO";

// Near the address-space limit a model is read as memory allows: one that
// fits is read whole, one that does not is refused at the first allocation
// that fails, for want of memory, and says so. Each limit is what this
// process holds, the import thread's stack and some MiB more. With 80 MiB
// more the model fits, but no malloc arena of the import thread's own
// does: the C library's last resort there (a mapping of its own for each
// small block, and the reader makes and frees a few for every vertex)
// would have the reader go on for minutes, into its processor limit. With
// 24 MiB more not even the vertices fit.
TEST(IsolatedReader, NearTheLimitAModelIsReadOrRefusedForMemory) {
  if (!kCrashesAreSignals) GTEST_SKIP() << "a sanitizer build sets no address-space limit";
  if (std::getenv(kFreshScenario) == nullptr) {
    const pid_t child = fork();
    if (child == 0) {
      setenv(kFreshScenario, "1", 1);
      execl("/proc/self/exe", "model_tests", "--gtest_filter=IsolatedReader.NearTheLimitAModelIsReadOrRefusedForMemory",
            nullptr);
      _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) ASSERT_EQ(errno, EINTR);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in a process of its own (above)";
    return;
  }
  const uint32_t vertices = 4'000'000;
  const std::string ply = ManyVerticesPly(vertices);
  for (const uint64_t moreMiB : {80, 24}) {
    SCOPED_TRACE(testing::Message() << "the stack and " << moreMiB << " MiB more");
    ReaderLimits limits;
    limits.processorSeconds = 5.0;  // what a reader that goes on runs into
    limits.addressSpaceBytes = AddressSpaceInUse() + ((512 + moreMiB) << 20);
    Model model;
    const ReadResult result = model::ReadModelIsolatedFromMemory(ply.data(), ply.size(), "ply", {}, limits, &model);
    if (moreMiB == 80) {
      EXPECT_EQ(result.outcome, ReadOutcome::Loaded) << result.reason;
      EXPECT_EQ(model.positions.size(), vertices);
    } else {
      EXPECT_EQ(result.outcome, ReadOutcome::Refused) << result.reason;
      EXPECT_EQ(
          result.reason.rfind("out of memory while reading the PLY file: the reader's address space is limited to ", 0),
          0u)
          << result.reason;
    }
  }
}

TEST(IsolatedReader, AReaderMayNotDoWhatReadingDoesNotNeed) {
  Folder folder;
  const std::string made = (folder.path / "made").string();
  const std::string existing = folder.Write("existing", "kept");
  const Attempt attempts[] = {
      {"make a file",
       [&](Model*, std::string* e) { return *e = Errno(open(made.c_str(), O_WRONLY | O_CREAT, 0644)), false; }},
      {"write a file", [&](Model*, std::string* e) { return *e = Errno(open(existing.c_str(), O_RDWR)), false; }},
      {"truncate a file",
       [&](Model*, std::string* e) { return *e = Errno(open(existing.c_str(), O_RDONLY | O_TRUNC)), false; }},
      {"remove a file", [&](Model*, std::string* e) { return *e = Errno(unlink(existing.c_str())), false; }},
      {"make a folder", [&](Model*, std::string* e) { return *e = Errno(mkdir(made.c_str(), 0755)), false; }},
      {"open a socket", [](Model*, std::string* e) { return *e = Errno(socket(AF_INET, SOCK_STREAM, 0)), false; }},
      {"start a program",
       [](Model*, std::string* e) {
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         return *e = Errno(execv("/bin/true", argv)), false;
       }},
      {"start a process", [](Model*, std::string* e) { return *e = Errno(fork()), false; }},
      {"signal another process", [](Model*, std::string* e) { return *e = Errno(kill(getppid(), 0)), false; }},
      {"write to standard output",
       [](Model*, std::string* e) { return *e = Errno(static_cast<int>(write(1, "x", 1))), false; }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    const ReadResult result = Attempted(attempt.run);
    EXPECT_EQ(result.outcome, ReadOutcome::Refused);
    EXPECT_EQ(result.reason, std::strerror(EPERM));
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  std::ifstream kept(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");

  // What reading does need: opening a file to read, memory, a thread.
  const std::string cube = folder.Write("cube.obj", CubeObj());
  const ReadResult read = Attempted([&](Model* model, std::string* error) {
    bool loaded = false;
    std::thread reader([&] { loaded = model::LoadModel(cube, {}, model, error); });
    reader.join();
    return loaded;
  });
  EXPECT_EQ(read.outcome, ReadOutcome::Loaded) << read.reason;
}

// A subverted reader may answer anything: a model that cannot be drawn
// safely is not taken.
TEST(IsolatedReader, AnAnswerThatCannotBeDrawnSafelyIsNotTaken) {
  Model good;
  std::string error;
  const std::string cube = CubeObj();
  ASSERT_TRUE(model::LoadModelFromMemory(cube.data(), cube.size(), "obj", {}, &good, &error));
  struct Spoil {
    const char* what;
    std::function<void(Model&)> spoil;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Spoil spoils[] = {
      {"a corner past the vertices", [](Model& m) { m.corners[5] = static_cast<uint32_t>(m.positions.size()); }},
      {"offsets past the corners", [](Model& m) { m.firstCorner.back() += 4; }},
      {"offsets going back", [](Model& m) { std::swap(m.firstCorner[1], m.firstCorner[2]); }},
      {"a polygon of two corners", [](Model& m) { m.firstCorner[1] = 2; }},
      {"a colour that is not there", [](Model& m) { m.colorIndex[0] = 9; }},
      {"a position that is not finite", [nan](Model& m) { m.positions[0].x = nan; }},
      {"a missing face normal", [](Model& m) { m.faceNormals.pop_back(); }},
      {"an unknown kind", [](Model& m) { m.kind = 77; }},
      {"no polygons",
       [](Model& m) { m.firstCorner.assign(1, 0), m.corners.clear(), m.colorIndex.clear(), m.faceNormals.clear(); }},
      {"bounds that are not finite", [nan](Model& m) { m.bounds.radius = nan; }},
  };
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.what);
    Model taken;
    const ReadResult result = Attempted(
        [&](Model* model, std::string*) {
          *model = good;
          s.spoil(*model);
          return true;
        },
        {}, &taken);
    EXPECT_EQ(result.outcome, ReadOutcome::Failed);
    EXPECT_EQ(result.reason.rfind("the MDL reader gave a broken answer (", 0), 0u) << result.reason;
    EXPECT_EQ(taken.PolygonCount(), 0u);
  }
  // Bytes of its own after the answer, or no answer at all.
  for (const char* bytes : {"", "LQVXMA1 and then nothing that fits"}) {
    const ReadResult result = Attempted([bytes](Model*, std::string*) -> bool {
      if (write(model::kReaderAnswerFd, bytes, std::strlen(bytes)) < 0) _exit(3);
      _exit(0);
    });
    EXPECT_EQ(result.outcome, ReadOutcome::Failed);
    EXPECT_NE(result.reason.find("broken answer"), std::string::npos) << result.reason;
  }
}

// Files on which the file reader itself crashes or loops, found by the model
// fuzzer: each is refused with a reason, and this process goes on.
TEST_P(IsolatedReaderBoth, FilesThatBreakTheFileReaderAreRefused) {
  std::optional<OtherThread> other;
  if (GetParam()) other.emplace();
  const std::filesystem::path folder = std::filesystem::path(QVX_GOLDEN_DIR) / "../fuzz/model_corpus";
  ReaderLimits limits;
  limits.processorSeconds = 1;
  int broken = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("breaks-", 0) != 0) continue;
    SCOPED_TRACE(name);
    ++broken;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    Model model;
    const ReadResult result = model::ReadModelIsolatedFromMemory(
        bytes.data(), bytes.size(), entry.path().extension().string().substr(1), {}, limits, &model);
    // The name says how the reader breaks on it: -segv, -abort, -loop, or
    // -heap (a wrong free, which ends by SIGABRT or SIGSEGV as the heap's
    // state at the time decides).
    if (name.find("-loop") != std::string::npos) {
      EXPECT_EQ(result.outcome, ReadOutcome::TimedOut) << result.reason;
    } else {
      EXPECT_EQ(result.outcome, ReadOutcome::Failed);
      if (kCrashesAreSignals) {
        if (name.find("-heap") != std::string::npos) {
          EXPECT_TRUE(result.signal == SIGABRT || result.signal == SIGSEGV) << result.reason;
        } else {
          EXPECT_EQ(result.signal, name.find("-segv") != std::string::npos ? SIGSEGV : SIGABRT) << result.reason;
        }
      }
    }
    EXPECT_EQ(model.PolygonCount(), 0u);
    EXPECT_EQ(result.reason.find('\n'), std::string::npos);
  }
  EXPECT_GT(broken, 0);
}

}  // namespace
}  // namespace qvx::model_test

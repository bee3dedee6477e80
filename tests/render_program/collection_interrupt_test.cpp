// qvx-render with many models (--output-dir, --jobs), ended by SIGINT or
// SIGTERM while models are drawn: the run ends by the signal with one line,
// and leaves nothing behind: no temporary file, none of its pictures, no
// folder it made.
//
// The run is held at a known state by a model whose texture is a FIFO: its
// reader waits on the FIFO until the test lets it go, while the other jobs
// draw and write every other model. The signal is sent once those pictures
// are in place and the reader holds the FIFO, and the hold is let go once
// the signal is taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(QVX_BINARY_DIR) + "/apps/qvx-render";

constexpr char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
// A square with texture coordinates, its material's texture beside it.
constexpr char kTexturedSquare[] =
    "mtllib held.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl held\nf 1/1 2/2 3/3 4/4\n";
constexpr char kMaterial[] = "newmtl held\nKd 1 1 1\nmap_Kd held.png\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until `signal` is no longer pending for the process (it was handled,
// or ended it), from /proc/PID/status.
void WaitUntilTaken(pid_t pid, int signal) {
  const unsigned long long bit = 1ull << (signal - 1);
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return;
    std::string line;
    bool pending = false;
    bool zombie = false;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) zombie = true;
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
    }
    if (zombie || !pending) return;
    usleep(1000);
  }
}

// True while the process has not ended (it is not reaped).
bool Running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

class CollectionInterruptTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvx-collection-signal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    Put("held.obj", kTexturedSquare);
    Put("held.mtl", kMaterial);
    ASSERT_EQ(mkfifo((folder / "held.png").c_str(), 0600), 0);
    for (const char* name : {"models/a.obj", "models/b.obj", "models/sub/c.obj"}) Put(name, kTriangle);
  }
  void TearDown() override {
    if (fifo >= 0) close(fifo);
    if (child > 0 && Running(child)) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    fs::remove_all(folder);
  }

  void Put(const std::string& relative, const char* text) {
    const fs::path path = folder / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Every file under the folder, as paths below it.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
      if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).generic_string());
    return files;
  }

  // Starts the run with the signals' default actions, its standard error in
  // a file: the held model first, then a folder of three.
  void Start() {
    const std::string err = (folder / "err.txt").string();
    const std::string out = (folder / "out").string();
    const std::string held = (folder / "held.obj").string();
    const std::string models = (folder / "models").string();
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);  // a group of its own, as a shell's job has
      for (int signal : {SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      execl(kProgram.c_str(), kProgram.c_str(), held.c_str(), models.c_str(), "--output-dir", out.c_str(), "--jobs",
            "3", "--size", "32x32", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // The states waited for: the held model's reader has the FIFO open, and
  // the other three pictures are in place.
  void WaitUntilHeld() {
    while (fifo < 0) {
      fifo = open((folder / "held.png").c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO until a reader opens it
      ASSERT_TRUE(fifo >= 0 || errno == ENXIO) << std::strerror(errno);
      ASSERT_TRUE(fifo >= 0 || Running(child)) << "the run ended before it read the held model";
      if (fifo < 0) usleep(1000);
    }
    const std::vector<fs::path> drawn = {folder / "out/a.png", folder / "out/b.png", folder / "out/sub/c.png"};
    for (const fs::path& picture : drawn) {
      while (!fs::exists(picture)) {
        ASSERT_TRUE(Running(child)) << "the run ended before " << picture;
        usleep(1000);
      }
    }
  }

  fs::path folder;
  pid_t child = -1;
  int fifo = -1;
};

// One signal, to the run or to its whole group (as the terminal's Ctrl+C
// sends it; the readers have groups of their own, so the held read goes
// on): the model under way is finished, then every picture of the run and
// the folders it made are removed.
TEST_P(CollectionInterruptTest, TheRunEndsByTheSignalWithNothingLeft) {
  const int signal = GetParam();
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "to the group" : "to the process");
    Start();
    WaitUntilHeld();
    ASSERT_TRUE(Files().count("out/sub/c.png"));
    ASSERT_EQ(kill(group ? -child : child, signal), 0);
    WaitUntilTaken(child, signal);
    close(fifo);  // the held reader reads the end of its texture and goes on
    fifo = -1;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    child = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(ReadAll((folder / "err.txt").string()), "qvx-render: interrupted: no picture of this run is kept\n");
    EXPECT_EQ(Files(), (std::set<std::string>{"err.txt", "held.mtl", "held.obj", "held.png", "models/a.obj",
                                              "models/b.obj", "models/sub/c.obj"}));
    EXPECT_FALSE(fs::exists(folder / "out")) << "the folders the run made are removed";
  }
}

// A second signal ends the run at once, its reader still held: the pictures
// go with it all the same (the folders it made may stay, empty).
TEST_P(CollectionInterruptTest, ASecondSignalEndsItAtOnceWithNoPictureLeft) {
  const int signal = GetParam();
  Start();
  WaitUntilHeld();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(kill(child, signal), 0);
    WaitUntilTaken(child, signal);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  child = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  EXPECT_EQ(ReadAll((folder / "err.txt").string()), "qvx-render: interrupted: no picture of this run is kept\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"err.txt", "held.mtl", "held.obj", "held.png", "models/a.obj",
                                            "models/b.obj", "models/sub/c.obj"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, CollectionInterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace

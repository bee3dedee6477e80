// The demos' files at the system's limits: a file-size limit (`ulimit -f`)
// meets a screenshot and a recording, and a run started with SIGINT ignored
// (a script's background job). Each ends with its code and one line, never
// by SIGXFSZ, and leaves no temporary file and no part of a failed
// recording. Skipped where the programs have not been built.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ProgramPath(const char* name) { return std::string(QVX_BINARY_DIR) + "/apps/" + name; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> EntriesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "errors.txt") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Ended {
  bool signalled = false;
  int code = -1;  // the exit code, or the signal
  std::string errors;
};

class FileLimits : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvx-file-limits-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Starts the program with its output dropped and its errors kept; the
  // file-size limit in bytes (0: none), and SIGINT ignored if asked.
  pid_t Start(const std::string& program, std::vector<std::string> arguments, rlim_t fileBytes, bool ignoreInterrupts) {
    const std::string errors = folder_ + "/errors.txt";
    pid_t child = fork();
    if (child != 0) return child;
    const int null = open("/dev/null", O_WRONLY);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (fileBytes) {
      rlimit limit{fileBytes, fileBytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (ignoreInterrupts) signal(SIGINT, SIG_IGN);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  Ended Wait(pid_t child) {
    int status = 0;
    Ended ended;
    if (waitpid(child, &status, 0) != child) return ended;
    ended.signalled = WIFSIGNALED(status);
    ended.code = ended.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    ended.errors = ReadAll(folder_ + "/errors.txt");
    return ended;
  }

  std::string folder_;
};

bool Built(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A screenshot bigger than the limit: the write fails with EFBIG and the
// run ends with code 2 and the reason. A recording whose later frames pass
// the limit (its first frame, of the bare desktop, is some 6 KB; those with
// the drawn quadrants 16 to 18 KB): the run fails and none of the recording
// is kept.
TEST_F(FileLimits, ASizeLimitGivesTheReasonAndLeavesNothing) {
  const std::string qvx1 = ProgramPath("Qvx1"), demo2 = ProgramPath("QvxDemo2");
  if (!Built(qvx1) || !Built(demo2)) GTEST_SKIP() << "the demos are not built";
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
    rlim_t limit;
    const char* reason;
  } cases[] = {
      {"screenshot", qvx1, {"--headless", "--screenshot", folder_ + "/shot.png"}, 8 << 10, "File too large"},
      {"recording", demo2, {"--headless", "--record", folder_, "--speed", "200000"}, 10 << 10, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ended ended = Wait(Start(c.program, c.arguments, c.limit, false));
    EXPECT_FALSE(ended.signalled) << "ended by signal " << ended.code;
    EXPECT_EQ(ended.code, 2) << ended.errors;
    EXPECT_NE(ended.errors.find(c.reason), std::string::npos) << ended.errors;
    EXPECT_EQ(Lines(ended.errors), 1) << ended.errors;
    EXPECT_EQ(EntriesIn(folder_), std::vector<std::string>{});
  }
}

// Whether the process ignores `signal` now, from /proc/PID/status.
bool Ignores(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// Started with SIGINT ignored, a run keeps ignoring it (a script's
// background job must not end on the terminal's Ctrl+C), while SIGTERM
// still ends it by its signal.
TEST_F(FileLimits, AnInheritedIgnoredInterruptStaysIgnored) {
  const std::string qvx1 = ProgramPath("Qvx1");
  if (!Built(qvx1)) GTEST_SKIP() << "Qvx1 is not built";
  const std::string shot = folder_ + "/shot.png";
  pid_t child = Start(qvx1, {"--headless", "--keep-open", "--screenshot", shot}, 0, true);
  ASSERT_GT(child, 0);
  // The screenshot is written at the first wait, long after the handlers
  // were installed.
  while (access(shot.c_str(), F_OK) != 0) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "ended before its screenshot";
    usleep(2000);
  }
  EXPECT_TRUE(Ignores(child, SIGINT));
  EXPECT_FALSE(Ignores(child, SIGTERM));
  kill(child, SIGTERM);
  Ended ended = Wait(child);
  EXPECT_TRUE(ended.signalled);
  EXPECT_EQ(ended.code, SIGTERM) << ended.errors;
}

}  // namespace

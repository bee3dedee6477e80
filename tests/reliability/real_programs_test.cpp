// The real executables, run as a user runs them: headless to their end (in
// the sanitizer build LeakSanitizer fails any run that leaks), stopped in the
// middle, and with options and output paths that cannot work, which must end
// with exit code 2, one line on stderr and no file, whole or half, left behind.
// Skipped where the programs have not been built.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int exitCode = -1;
  std::string errors;  // what the program wrote on stderr
};

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string ProgramPath(const char* name) { return std::string(QVX_BINARY_DIR) + "/apps/" + name; }

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// Runs the program with its arguments, after `environment` (shell words such
// as "-u NAME" or "NAME=value" for env); stdout is dropped, stderr kept.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& environment = "") {
  std::string command = "env " + environment + " ASAN_OPTIONS=detect_leaks=1 " + Quoted(program);
  for (const std::string& argument : arguments) {
    command.push_back(' ');
    command.append(Quoted(argument));
  }
  command += " 2>&1 1>/dev/null";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.errors.append(buffer, got);
  const int status = pclose(pipe);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RealPrograms : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvx-reliability-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + Quoted(folder_)).c_str()); }

  // The program's path, or skips the test when it has not been built.
  std::string Need(const char* name) {
    std::string path = ProgramPath(name);
    if (access(path.c_str(), X_OK) != 0) return {};
    return path;
  }

  std::string folder_;
};

#define NEED_PROGRAM(variable, name)       \
  const std::string variable = Need(name); \
  if (variable.empty()) GTEST_SKIP() << name << " is not built at " << ProgramPath(name)

TEST_F(RealPrograms, BothRunHeadlessToTheirEndAndStoppedHalfWayWithNothingLeaked) {
  for (const char* name : {"Qvx1", "QvxDemo2"}) {
    SCOPED_TRACE(name);
    NEED_PROGRAM(program, name);
    Outcome whole = RunProgram(program, {"--headless"});
    EXPECT_EQ(whole.exitCode, 0) << whole.errors;
    EXPECT_EQ(whole.errors, "");
    // Stop in the middle of the six-view demo's Gouraud View, the four-viewport
    // demo's second quadrant: the stopped path must release as much.
    Outcome stopped =
        RunProgram(program, {"--headless", "--stop-after", std::string(name) == "Qvx1" ? "90000" : "7000"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.errors;
    EXPECT_EQ(stopped.errors, "");
  }
}

// SDL and the libraries it brings are loaded only for a live window: a
// headless run, asked for or for want of a display, starts without them. The
// dynamic loader lists every file it loads, so the check also sees libpng
// (and would see SDL loaded late, by name).
TEST_F(RealPrograms, HeadlessRunsNeverLoadSdl) {
  NEED_PROGRAM(program, "Qvx1");
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
  struct Case {
    const char* what;
    std::string environment;
    std::vector<std::string> arguments;
  } cases[] = {
      {"--headless with a driver named", "SDL_VIDEODRIVER=dummy", {"--headless", "--screenshot", folder_ + "/a.png"}},
      {"no display", noDisplay, {"--screenshot", folder_ + "/b.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = RunProgram(program, c.arguments, c.environment + " LD_DEBUG=files");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
    EXPECT_NE(outcome.errors.find("libpng16"), std::string::npos) << "the loader listed no files";
    EXPECT_EQ(outcome.errors.find("libSDL2"), std::string::npos) << "SDL was loaded";
  }
}

TEST_F(RealPrograms, BadOptionsEndWithExitTwoAndOneLine) {
  NEED_PROGRAM(program, "Qvx1");
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--speed", "0"}, {"--scale"}, {"--stop-after", "-3"}, {"--screenshot="}, {"--headless=no"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    Outcome outcome = RunProgram(program, arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
  }
}

TEST_F(RealPrograms, AnUnwritableScreenshotEndsWithExitTwoAndNoFileOrTemporary) {
  NEED_PROGRAM(program, "Qvx1");
  const std::string plainFile = folder_ + "/plain";
  ASSERT_EQ(std::system(("touch " + Quoted(plainFile)).c_str()), 0);
  const std::string aFolder = folder_ + "/folder.png";
  ASSERT_EQ(mkdir(aFolder.c_str(), 0777), 0);
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"in a folder that does not exist", folder_ + "/missing/screen.png"},
      {"below a plain file", plainFile + "/screen.png"},
      {"where a folder is", aFolder},
      {"on a file system that takes no files", "/proc/qvx-screen.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = FilesIn(folder_);
    Outcome outcome = RunProgram(program, {"--headless", "--screenshot", c.path});
    EXPECT_EQ(outcome.exitCode, 2) << outcome.errors;
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    EXPECT_EQ(FilesIn(folder_), before) << "something was left in the folder";
    if (c.path != aFolder) {
      EXPECT_FALSE(Exists(c.path));
    }
  }
}

TEST_F(RealPrograms, AWindowPictureThatFailsMidRunLeavesNoTemporary) {
  NEED_PROGRAM(program, "Qvx1");
  // The names the pictures get, from a run that can write them all.
  const std::string good = folder_ + "/good";
  Outcome first = RunProgram(program, {"--headless", "--windows", good});
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  const std::vector<std::string> names = FilesIn(good);
  ASSERT_EQ(names.size(), 6u);
  // The third picture's name is taken by a folder: that write fails at the
  // first wait, long after the folder was checked.
  const std::string blocked = folder_ + "/blocked";
  ASSERT_EQ(mkdir(blocked.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((blocked + "/" + names[2]).c_str(), 0777), 0);
  Outcome outcome = RunProgram(program, {"--headless", "--windows", blocked});
  EXPECT_EQ(outcome.exitCode, 2) << outcome.errors;
  EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
  for (const std::string& name : FilesIn(blocked)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "a temporary file was left";
    EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end());
  }
}

}  // namespace

// qvx-render's outputs as a hostile or careless user meets them: targets that
// are not regular files, standard output by either name and closed, full
// disks and file-size limits, an interrupt while the pictures are written,
// names that would act on a terminal. Every run ends 0, 1 or 2 with one line,
// or by its signal, and leaves no temporary file and no part of its set.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kProgram = std::string(QVX_BINARY_DIR) + "/apps/qvx-render";

const std::string kCube =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int code = -1;  // the exit status, or 128 + the signal
  std::string err;
};

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvx-render-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    model = At("cube.obj");
    std::ofstream(model) << kCube;
  }
  void TearDown() override { std::system(("rm -rf " + ShellQuoted(folder)).c_str()); }

  std::string At(const std::string& name) const { return folder + "/" + name; }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != ".err") names.insert(name);
      }
      closedir(dir);
    }
    return names;
  }

  // Runs qvx-render through the shell, with `setup` before it (ulimit,
  // redirections after it in `redirect`); stderr is kept.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& redirect = ">/dev/null",
              const std::string& setup = "") {
    std::string command = setup + " exec " + ShellQuoted(kProgram);
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    command += " " + redirect + " 2>" + ShellQuoted(At(".err"));
    const int status = std::system(("sh -c " + ShellQuoted(command)).c_str());
    Outcome outcome;
    if (WIFEXITED(status)) {
      const int code = WEXITSTATUS(status);
      outcome.code = code;  // sh reports a signal as 128 + its number
    }
    outcome.err = ReadAll(At(".err"));
    std::remove(At(".err").c_str());
    return outcome;
  }

  std::string folder;
  std::string model;
};

// Waits until `signal` is no longer pending for the process (it was handled,
// or ended it), from /proc/PID/status; false when that cannot be read.
bool WaitUntilTaken(pid_t pid, int signal) {
  const unsigned long long bit = 1ull << (signal - 1);
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return true;  // gone
    std::string line;
    bool pending = false;
    bool zombie = false;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) zombie = true;
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
    }
    if (zombie || !pending) return true;
    usleep(1000);
  }
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Whatever stands at an output's name and is not a regular file is refused
// before the model is even read (the model here does not exist: a refusal
// after loading would say so, with exit 1), and is left as it was.
TEST_F(OutputFilesTest, TargetsThatAreNotRegularFilesAreRefusedBeforeLoading) {
  ASSERT_EQ(mkfifo(At("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(At("folder.png").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/null", At("link.png").c_str()), 0);
  // A device node of our own where we may make one (as root): never /dev/null itself.
  const bool device = mknod(At("device.png").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Case {
    const char* option;
    const char* name;
    mode_t type;
  } cases[] = {
      {"-o", "fifo.png", S_IFIFO},      {"--true-colour", "folder.png", S_IFDIR},
      {"--depth", "link.png", S_IFLNK}, {"--preview", "device.png", S_IFCHR},
      {"-o", "missing/out.png", 0},
  };
  for (const Case& c : cases) {
    if (c.type == S_IFCHR && !device) continue;
    SCOPED_TRACE(c.name);
    Outcome outcome = Run({At("no-such-model.obj"), c.option, At(c.name)});
    EXPECT_EQ(outcome.code, 2) << outcome.err;
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("qvx-render: " + At(c.name) + ": cannot be written: ", 0), 0u) << outcome.err;
    if (c.type == 0) continue;
    struct stat info {};
    ASSERT_EQ(lstat(At(c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
  }
  // With --mode all, each window's name beside the desktop's is checked too.
  ASSERT_EQ(mkdir(At("desk-flat.png").c_str(), 0700), 0);
  Outcome all = Run({model, "--mode", "all", "-o", At("desk.png")});
  EXPECT_EQ(all.code, 2) << all.err;
  EXPECT_NE(all.err.find("desk-flat.png: cannot be written"), std::string::npos) << all.err;
  EXPECT_EQ(Listing().count("desk.png"), 0u);
}

// Only PNG names (in any case) or standard output: a .jpg would hold PNG
// data under a name that says otherwise.
TEST_F(OutputFilesTest, OnlyPngNamesOrStandardOutput) {
  for (const char* name : {"out.jpg", "out", ".png", "out.png.gif"}) {
    SCOPED_TRACE(name);
    Outcome outcome = Run({model, "--size", "16x16", "-o", At(name)});
    EXPECT_EQ(outcome.code, 2) << outcome.err;
    EXPECT_NE(outcome.err.find("written as PNG"), std::string::npos) << outcome.err;
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
  }
  Outcome upper = Run({model, "--size", "16x16", "-o", At("OUT.PNG")});
  EXPECT_EQ(upper.code, 0) << upper.err;
  EXPECT_EQ(Listing(), (std::set<std::string>{"cube.obj", "OUT.PNG"}));
}

// "-" and /dev/stdout both write the picture to standard output (the symlink
// is never replaced); a closed standard output is refused, never filled by
// some other file that took its number; --help and --version fail on a full
// or closed one.
TEST_F(OutputFilesTest, StandardOutputByEitherNameAndClosedOrFull) {
  // A program that replaced symlinks would replace the system's /dev/stdout
  // (run as root): first make sure, on a symlink of our own, that it does
  // not.
  std::ofstream(At("victim")) << "kept";
  ASSERT_EQ(symlink(At("victim").c_str(), At("canary.png").c_str()), 0);
  ASSERT_EQ(Run({model, "--size", "16x16", "-o", At("canary.png")}).code, 2);
  struct stat canary {};
  ASSERT_EQ(lstat(At("canary.png").c_str(), &canary), 0);
  ASSERT_TRUE(S_ISLNK(canary.st_mode)) << "symlinks are replaced: /dev/stdout is not tried";
  for (const char* name : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    Outcome outcome = Run({model, "--size", "16x16", "--true-colour", name}, ">" + ShellQuoted(At("piped.png")));
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(ReadAll(At("piped.png")).substr(1, 3), "PNG");
  }
  struct stat info {};
  ASSERT_EQ(lstat("/dev/stdout", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  Outcome closed = Run({model, "--size", "16x16", "-o", "-"}, ">&-");
  EXPECT_EQ(closed.code, 2) << closed.err;
  EXPECT_EQ(closed.err, "qvx-render: cannot write to standard output: Bad file descriptor\n");
  Outcome twice = Run({model, "--size", "16x16", "-o", "-", "--depth", "/dev/stdout"});
  EXPECT_EQ(twice.code, 2) << twice.err;

  struct Case {
    const char* option;
    const char* redirect;
    const char* reason;
  } cases[] = {{"--help", ">/dev/full", "No space left on device"},
               {"--version", ">&-", "Bad file descriptor"},
               {"--version", ">/dev/full", "No space left on device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.redirect);
    Outcome outcome = Run({c.option}, c.redirect);
    EXPECT_EQ(outcome.code, 1) << outcome.err;
    EXPECT_EQ(outcome.err, std::string("qvx-render: cannot write to standard output: ") + c.reason + "\n");
  }
}

// A full disk and a file-size limit: the system's reason (never libpng's
// "Write Error", never death by SIGXFSZ), exit 1, and the pictures of the
// run that were already written are removed again with no temporary file.
TEST_F(OutputFilesTest, AFullDiskOrASizeLimitRemovesTheWholeSet) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string redirect;
    std::string setup;
    const char* reason;
  } cases[] = {
      {"--true-colour to a full standard output",
       {model, "--size", "64x64", "-o", At("shown.png"), "--true-colour", "-"},
       ">/dev/full",
       "",
       "qvx-render: cannot write to standard output: No space left on device\n"},
      {"--depth to a full standard output",
       {model, "--size", "64x64", "-o", At("shown.png"), "--depth", "-"},
       ">/dev/full",
       "",
       "qvx-render: cannot write to standard output: No space left on device\n"},
      {"ulimit -f",
       {model, "--size", "1024x1024", "-o", At("shown.png"), "--true-colour", At("colour.png")},
       ">/dev/null",
       "ulimit -f 8;",
       ": File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = Run(c.arguments, c.redirect, c.setup);
    EXPECT_EQ(outcome.code, 1) << outcome.err;
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_EQ(Listing(), (std::set<std::string>{"cube.obj"}));
  }
}

// An existing picture that is replaced keeps its permission bits.
TEST_F(OutputFilesTest, AReplacedPictureKeepsItsMode) {
  std::ofstream(At("private.png")) << "older";
  ASSERT_EQ(chmod(At("private.png").c_str(), 0600), 0);
  Outcome outcome = Run({model, "--size", "16x16", "-o", At("private.png")});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  struct stat info {};
  ASSERT_EQ(stat(At("private.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadAll(At("private.png")).substr(1, 3), "PNG");
}

// A name that would act on a terminal reaches it quoted, on one line.
TEST_F(OutputFilesTest, NamesAreQuotedOnOneLine) {
  const std::string name = At("bad\n\033[2Jname.obj");
  Outcome outcome = Run({name, "-o", At("out.png")});
  EXPECT_EQ(outcome.code, 1) << outcome.err;
  EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
  EXPECT_EQ(outcome.err.find('\033'), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("/bad'$'\\n\\033''[2Jname.obj': "), std::string::npos) << outcome.err;
}

// --quiet hides the progress line only: what the file lost is still said.
TEST_F(OutputFilesTest, QuietKeepsTheNotes) {
  const std::string points = At("points.obj");
  std::ofstream(points) << kCube << "p 1\nl 1 2\n";
  Outcome outcome = Run({points, "--quiet", "--size", "16x16", "-o", At("out.png")});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("lines skipped: only polygons are drawn"), std::string::npos) << outcome.err;
}

// SIGINT while the pictures are written: the picture under way is finished
// (here the last one, a depth picture of some 60 KB into a pipe that holds
// one page, read only once the signal is sent), then the run ends by the signal with a line and none of
// its pictures left. A second signal ends it at once, the same way.
TEST_F(OutputFilesTest, AnInterruptWhileWritingRemovesThePictures) {
  for (int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " signal(s)");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_GE(fcntl(pipeFds[0], F_SETPIPE_SZ, 4096), 0);
    const std::string errPath = At(".err");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      execl(kProgram.c_str(), kProgram.c_str(), model.c_str(), "--size", "512x512", "-o", At("shown.png").c_str(),
            "--preview", At("preview.png").c_str(), "--depth", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    // The state waited for: the last picture has begun to reach the pipe,
    // so the other two are in place.
    pollfd readable{pipeFds[0], POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, -1), 1);
    EXPECT_EQ(Listing(), (std::set<std::string>{"cube.obj", "preview.png", "shown.png"}));
    for (int i = 0; i < signals; ++i) {
      kill(child, SIGINT);
      // A second SIGINT sent while the first is pending would merge with it:
      // the next goes once the child has taken this one.
      ASSERT_TRUE(WaitUntilTaken(child, SIGINT));
    }
    if (signals == 1) {
      char buffer[65536];
      while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(pipeFds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(ReadAll(errPath), "qvx-render: interrupted: no picture of this run is kept\n");
    EXPECT_EQ(Listing(), (std::set<std::string>{"cube.obj"}));
  }
}

}  // namespace

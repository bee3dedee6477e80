// The real programs with real memory running out: each runs in a child
// process whose address space is limited with setrlimit(RLIMIT_AS), for
// limits from the least at which it can start at all (below that the dynamic
// loader cannot map the shared libraries) to a little beyond the least at
// which it writes every picture. Every allocation past the limit fails, in
// the platform, the renderer, the host and the C++ runtime alike. Each run
// must end with an exit of its own: 0 with every picture written, or a
// failure code (1, 2) with its reason on stderr; never a signal (an abort
// from an escaped std::bad_alloc, a crash).
//
// AddressSanitizer builds reserve terabytes of address space for their
// shadow memory and cannot run under such limits: there the test skips.
// Skipped too where the programs have not been built.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QVX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
// Far more than either program needs, and a limit all the same.
constexpr uint64_t kAmpleLimit = 1024 * kMiB;
// Limits tried between the least that starts and a little past the least
// that writes every picture.
constexpr int kSweepPoints = 48;

struct Outcome {
  bool exited = false;
  int code = -1;   // exit code when exited
  int signal = 0;  // the signal that ended it otherwise
  std::string errors;

  // The dynamic loader ends a process it cannot set up (map a library, make
  // the first thread's TLS) with exit code 127, before any code of ours runs;
  // neither program uses that code.
  bool LoaderFailed() const { return exited && code == 127; }
  std::string Describe() const {
    return exited ? "exit " + std::to_string(code) + ", stderr: \"" + errors + "\""
                  : "signal " + std::to_string(signal) + ", stderr: \"" + errors + "\"";
  }
};

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Runs `program arguments...` with its address space limited to `limit`
// bytes; stdout goes to /dev/null, stderr is kept.
Outcome RunLimited(const std::string& program, const std::vector<std::string>& arguments, uint64_t limit) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  Outcome run;
  int errorPipe[2];
  if (pipe(errorPipe) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe between fork and exec.
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    close(errorPipe[0]);
    close(errorPipe[1]);
    const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_AS, &bound);
    execv(program.c_str(), argv.data());
    _exit(126);
  }
  close(errorPipe[1]);
  if (child < 0) {
    close(errorPipe[0]);
    return run;
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(errorPipe[0], buffer, sizeof buffer)) > 0) run.errors.append(buffer, static_cast<size_t>(got));
  close(errorPipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

struct Program {
  const char* name;
  int windows;         // window pictures a full run writes
  bool model = false;  // qvx-render: a cube in every mode, its pictures where the window pictures go
  int instances = 1;   // copies of the program on one desktop
};

// A unit cube, for qvx-render.
constexpr const char* kCube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

class AddressSpaceLimit : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
#ifdef QVX_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than any limit tried here";
#endif
    path_ = std::string(QVX_BINARY_DIR) + "/apps/" + GetParam().name;
    if (!Exists(path_)) GTEST_SKIP() << path_ << " has not been built";
    char folder[] = "/tmp/qvx-address-space-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    if (GetParam().model) {
      FILE* cube = std::fopen(ModelPath().c_str(), "w");
      ASSERT_NE(cube, nullptr);
      std::fputs(kCube, cube);
      std::fclose(cube);
    }
  }
  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  std::string Screenshot() const { return folder_ + "/screen.png"; }
  std::string WindowsFolder() const { return folder_ + "/windows"; }

  // One headless run that asks for every picture, from a clean folder.
  Outcome RunWith(uint64_t limit) {
    std::system(("rm -rf '" + Screenshot() + "' '" + WindowsFolder() + "'").c_str());
    if (GetParam().model) {
      mkdir(WindowsFolder().c_str(), 0755);
      return RunLimited(path_, {ModelPath(), "--mode", "all", "-o", WindowsFolder() + "/cube.png"}, limit);
    }
    std::vector<std::string> arguments{"--headless", "--screenshot", Screenshot(), "--windows", WindowsFolder()};
    if (GetParam().instances > 1)
      arguments.insert(arguments.end(), {"--instances", std::to_string(GetParam().instances)});
    return RunLimited(path_, arguments, limit);
  }

  std::string ModelPath() const { return folder_ + "/cube.obj"; }

  // Finished window pictures (temporary files start with a dot).
  int WindowPictures() const {
    int count = 0;
    if (DIR* dir = opendir(WindowsFolder().c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        count += name[0] != '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? 1 : 0;
      }
      closedir(dir);
    }
    return count;
  }

  bool WroteEverything(const Outcome& run) const {
    return run.exited && run.code == 0 && (GetParam().model || Exists(Screenshot())) &&
           WindowPictures() == GetParam().windows;
  }

  // The least limit in (low, high] for which `good` holds, given that it
  // holds at `high` and not at `low`.
  template <typename Good>
  uint64_t LeastLimit(uint64_t low, uint64_t high, Good good) {
    while (high - low > 16 * kKiB) {
      const uint64_t middle = low + (high - low) / 2;
      if (good(RunWith(middle)))
        high = middle;
      else
        low = middle;
    }
    return high;
  }

  std::string path_;
  std::string folder_;
};

TEST_P(AddressSpaceLimit, EveryLimitEndsWithAnExitOfItsOwn) {
  const Outcome ample = RunWith(kAmpleLimit);
  ASSERT_TRUE(WroteEverything(ample)) << ample.Describe();

  // Where the program starts: its own code runs once the loader has mapped
  // the libraries. Below that the loader (or the kernel) ends the process.
  const auto started = [](const Outcome& run) { return run.exited && !run.LoaderFailed() && run.code != 126; };
  const uint64_t start = LeastLimit(0, kAmpleLimit, started);
  const uint64_t whole = LeastLimit(start, kAmpleLimit, [this](const Outcome& run) { return WroteEverything(run); });
  ASSERT_LT(start, whole);

  const uint64_t last = whole + (whole - start) / 4;
  int failed = 0;
  int succeeded = 0;
  for (int k = 0; k < kSweepPoints; ++k) {
    const uint64_t limit = start + (last - start) * static_cast<uint64_t>(k) / (kSweepPoints - 1);
    SCOPED_TRACE(testing::Message() << GetParam().name << " limited to " << limit / kKiB << " KiB");
    const Outcome run = RunWith(limit);
    ASSERT_TRUE(run.exited) << run.Describe();
    if (run.LoaderFailed()) continue;  // the loader is not ours; it can fail just past the search's answer
    ASSERT_TRUE(run.code == 0 || run.code == 1 || run.code == 2) << run.Describe();
    if (run.code != 0) {
      EXPECT_NE(run.errors.find("out of memory"), std::string::npos) << run.Describe();
      // A run that failed keeps none of its pictures.
      EXPECT_FALSE(Exists(Screenshot())) << run.Describe();
      EXPECT_EQ(WindowPictures(), 0) << run.Describe();
      ++failed;
    } else {
      // A run that gave up anything for want of memory does not end with 0.
      EXPECT_TRUE(WroteEverything(run)) << run.Describe() << ", " << WindowPictures() << " window pictures";
      ++succeeded;
    }
  }
  EXPECT_GT(failed, 0) << "no limit made a run fail";
  EXPECT_GT(succeeded, 0) << "no limit let a run end well";
  std::printf("[ limits   ] %s: starts at %llu KiB, writes every picture from %llu KiB; %d of %d limits failed\n",
              GetParam().name, static_cast<unsigned long long>(start / kKiB),
              static_cast<unsigned long long>(whole / kKiB), failed, kSweepPoints);
}

INSTANTIATE_TEST_SUITE_P(Programs, AddressSpaceLimit,
                         testing::Values(Program{"Qvx1", 6}, Program{"QvxDemo2", 1}, Program{"qvx-render", 7, true},
                                         Program{"Qvx1", 48, false, 8}),
                         [](const testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           if (info.param.instances > 1) name += "_" + std::to_string(info.param.instances) + "_tasks";
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace

// qvx-render's model reading as its users meet it: a file that breaks the
// file reader ends the run with one line and exit 1, and a model can come
// from standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Each check starts the built qvx-render as a child process and judges it by its exit code, its
// standard error and whether a picture exists. Run turns a word list and an optional input file
// into an Outcome. The tests write to the one path Out gives, in a temporary folder made for each
// test, so a picture has to be removed before its absence can say anything about a later run.
extern char** environ;

namespace {

const std::string kProgram = std::string(QVX_BINARY_DIR) + "/apps/qvx-render";
// The ".." stays in the path: the expected error line repeats it exactly as passed.
const std::filesystem::path kBreaking = std::filesystem::path(QVX_GOLDEN_DIR) / "../fuzz/model_corpus";
const std::string kTestModels = "/usr/share/assimp/models";

struct Outcome {
  // Stays -1 when the program could not be started, which matches no exit code expected below.
  int code = -1;
  std::string err;
};

class ModelReaderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "qvx-reader-program-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Runs the program with standard input from `input` ("" /dev/null) and
  // standard error into a file.
  Outcome Run(std::vector<std::string> words, const std::string& input = "") {
    words.insert(words.begin(), kProgram);
    // These pointers reach into the strings of words, so the program's name goes in first:
    // inserting it later could move them. posix_spawn needs the closing null.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errPath = (folder / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome outcome;
    pid_t pid = 0;
    if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // A death by signal stays apart from a plain exit: a segmentation fault of the program
      // itself gives 128 + 11 = 139, not the 1 a refused model gives.
      outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream err(errPath);
    std::stringstream text;
    text << err.rdbuf();
    outcome.err = text.str();
    std::filesystem::remove(errPath);
    return outcome;
  }

  std::string Out() const { return (folder / "out.png").string(); }

  std::filesystem::path folder;
};

TEST_F(ModelReaderProgramTest, AFileThatBreaksTheReaderEndsWithOneLine) {
  struct Case {
    const char* file;
    const char* reader;
    int signal;
  };
  // Linux numbers: 11 is SIGSEGV, 6 is SIGABRT. They belong in the message only, as the program
  // itself must still exit normally.
  const Case cases[] = {
      {"breaks-lws-segv.lws", "LWS", 11}, {"breaks-lwo-abort.lwo", "LWO", 6}, {"breaks-3mf-abort.3mf", "3MF", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (kBreaking / c.file).string();
    const Outcome outcome = Run({path, "-o", Out()});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "qvx-render: " + path + ": the " + c.reader + " reader failed on this file (signal " +
                               std::to_string(c.signal) + ")\n");
    EXPECT_FALSE(std::filesystem::exists(Out()));
  }
}

TEST_F(ModelReaderProgramTest, AModelComesFromStandardInput) {
  const std::string obj = kTestModels + "/OBJ/box.obj";
  const std::string binaryStl = kTestModels + "/STL/Spider_binary.stl";
  if (!std::filesystem::exists(obj) || !std::filesystem::exists(binaryStl)) GTEST_SKIP() << "no assimp test models";
  for (const char* name : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = Run({name, "-o", Out()}, obj);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_GT(std::filesystem::file_size(Out()), 0u);
    std::filesystem::remove(Out());
  }
  // Binary STL has no mark of its own: --format names it.
  Outcome outcome = Run({"-", "--format", "stl", "-o", Out()}, binaryStl);
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(std::filesystem::exists(Out()));
  std::filesystem::remove(Out());

  const std::string empty = (folder / "empty").string();
  // Creates a file of no bytes. The braces matter: with parentheses this would declare a new
  // variable called empty.
  std::ofstream{empty};
  outcome = Run({"-", "-o", Out()}, empty);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.err, "qvx-render: -: standard input is empty\n");
  const std::string text = (folder / "text").string();
  std::ofstream(text) << "no model here\n";
  outcome = Run({"-", "-o", Out()}, text);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.err.find("--format EXT"), std::string::npos) << outcome.err;
  // Usage errors give 2, unlike the 1 for unusable input: --format beside a named file, then a
  // format with a dot in it.
  outcome = Run({obj, "--format", "obj", "-o", Out()});
  EXPECT_EQ(outcome.code, 2);
  outcome = Run({"-", "--format", "o.bj", "-o", Out()}, obj);
  EXPECT_EQ(outcome.code, 2);
  // Covers the four failed runs since the last picture was removed.
  EXPECT_FALSE(std::filesystem::exists(Out()));
}

}  // namespace

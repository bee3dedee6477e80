// Putting files in place: exclusive temporary files that nobody can plant
// in advance, targets that are not regular files refused, numbered names
// claimed so that two runs never overwrite each other, checks made before a
// run, and recordings whose lists keep time.
#include "host/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/png.h"
#include "host/png_read.h"
#include "host/recording.h"
#include "recording_list.h"

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") files.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

host::FileFiller Text(const std::string& text) {
  return [text](FILE* file, std::string*) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); };
}

class OutputFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "output_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string At(const std::string& name) const { return folder_ + "/" + name; }
  std::string folder_;
};

// What someone with write access to the folder may leave at the target or
// at the name the temporary file once had: none of it is followed, and the
// file the link points to keeps its content.
TEST_F(OutputFolder, PlantedEntriesAreNeitherFollowedNorReplaced) {
  Put(At("victim"), "precious");
  ASSERT_EQ(symlink("victim", At("link.png").c_str()), 0);
  ASSERT_EQ(mkfifo(At("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(At("folder.png").c_str(), 0700), 0);
  struct Case {
    std::string target;
    const char* reason;
  } cases[] = {
      {At("link.png"), "symbolic link"},
      {At("fifo.png"), "not a regular file"},
      {At("folder.png"), "Is a directory"},
      {"/dev/null", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    struct stat before {};
    ASSERT_EQ(lstat(c.target.c_str(), &before), 0);
    std::string error;
    EXPECT_FALSE(host::CheckOutputFile(c.target, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    for (host::Placement placement : {host::Placement::Replace, host::Placement::Claim}) {
      error.clear();
      EXPECT_FALSE(host::WriteFileThroughTemporary(c.target, placement, Text("picture"), &error));
      EXPECT_FALSE(error.empty());
    }
    struct stat after {};
    ASSERT_EQ(lstat(c.target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_EQ(Contents(At("victim")), "precious");
  // A link at the name older runs gave their temporary file is no trap.
  std::string oldTemporary = ".shot.png.tmp" + std::to_string(getpid());
  ASSERT_EQ(symlink("victim", At(oldTemporary).c_str()), 0);
  std::string error;
  EXPECT_TRUE(host::WriteFileThroughTemporary(At("shot.png"), host::Placement::Replace, Text("new"), &error)) << error;
  EXPECT_EQ(Contents(At("shot.png")), "new");
  EXPECT_EQ(Contents(At("victim")), "precious");
  EXPECT_EQ(FilesIn(folder_),
            (std::vector<std::string>{oldTemporary, "fifo.png", "folder.png", "link.png", "shot.png", "victim"}));
}

// While the file is filled, its temporary file is a regular file of its own
// with a random name; afterwards only the target is there. A failed fill,
// and the interrupt handler's removal, leave nothing.
TEST_F(OutputFolder, TemporaryFilesAreExclusiveRandomAndNeverLeft) {
  std::vector<std::string> seen;
  auto watch = [&](FILE* file, std::string*) {
    for (const std::string& name : FilesIn(folder_))
      if (name != "target.png") seen.push_back(name);
    struct stat info {};
    EXPECT_EQ(fstat(fileno(file), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    return std::fputs("content", file) >= 0;
  };
  std::string error;
  ASSERT_TRUE(host::WriteFileThroughTemporary(At("target.png"), host::Placement::Replace, watch, &error)) << error;
  ASSERT_TRUE(host::WriteFileThroughTemporary(At("target.png"), host::Placement::Replace, watch, &error)) << error;
  ASSERT_EQ(seen.size(), 2u);
  for (const std::string& name : seen) {
    ASSERT_EQ(name.size(), host::kTemporaryNameBytes) << name;
    EXPECT_EQ(name.substr(0, 5), ".qvx-") << name;
    EXPECT_EQ(name.substr(17), ".tmp") << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 5), 17u) << name;
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"target.png"});
  EXPECT_EQ(Contents(At("target.png")), "content");

  auto failing = [](FILE* file, std::string* reason) {
    std::fputs("half", file);
    *reason = "the picture could not be made";
    return false;
  };
  EXPECT_FALSE(host::WriteFileThroughTemporary(At("other.png"), host::Placement::Replace, failing, &error));
  EXPECT_EQ(error, "the picture could not be made");
  auto interrupted = [](FILE* file, std::string*) {
    std::fputs("half", file);
    host::RemoveTemporaryFilesNow();  // as the handler of a second signal does
    return true;
  };
  EXPECT_FALSE(host::WriteFileThroughTemporary(At("other.png"), host::Placement::Replace, interrupted, &error));
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"target.png"});
  EXPECT_EQ(Contents(At("target.png")), "content");
}

TEST_F(OutputFolder, AClaimedNameIsNeverOverwritten) {
  Put(At("held.png"), "someone else's");
  std::string error;
  bool taken = false;
  EXPECT_FALSE(host::WriteFileThroughTemporary(At("held.png"), host::Placement::Claim, Text("mine"), &error, &taken));
  EXPECT_TRUE(taken);
  EXPECT_EQ(Contents(At("held.png")), "someone else's");
  EXPECT_TRUE(host::WriteFileThroughTemporary(At("free.png"), host::Placement::Claim, Text("mine"), &error, &taken));
  EXPECT_FALSE(taken);
  EXPECT_EQ(Contents(At("free.png")), "mine");
  EXPECT_EQ(FilesIn(folder_), (std::vector<std::string>{"free.png", "held.png"}));
}

TEST_F(OutputFolder, TargetsAreCheckedBeforeARun) {
  Put(At("plain"), "");
  Put(At("existing.png"), "an older picture");
  // The longest name the file system takes is fine, whatever the temporary
  // file's name; one byte more is refused.
  const std::string longest(255, 'n');
  struct Case {
    std::string path;
    bool fine;
    const char* reason;
  } cases[] = {
      {At("new.png"), true, ""},
      {At("existing.png"), true, ""},
      {At(longest), true, ""},
      {"-", true, ""},
      {At(longest + "n"), false, "File name too long"},
      {At("missing/new.png"), false, "No such file or directory"},
      {At("plain/new.png"), false, "Not a directory"},
      {folder_ + "/", false, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 60));
    std::string error;
    EXPECT_EQ(host::CheckOutputFile(c.path, &error), c.fine) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(host::WriteFileThroughTemporary(At(longest), host::Placement::Replace, Text("x"), &error)) << error;
  EXPECT_TRUE(host::CheckOutputFolder(At("made"), 72, &error)) << error;
  EXPECT_FALSE(host::CheckOutputFolder(At("made"), 256, &error));
  EXPECT_FALSE(host::CheckOutputFolder(At("missing/deeper"), 72, &error));
  EXPECT_FALSE(host::CheckOutputFolder(At("plain"), 72, &error));
}

TEST_F(OutputFolder, SamePlaceSeesThroughSpellings) {
  ASSERT_EQ(mkdir(At("a").c_str(), 0700), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {At("a/p"), At("a/p/"), true},     {At("a/p"), "./" + At("a//p"), true},
      {At("a/p"), At("a/../a/p"), true}, {At("a/p"), std::string(cwd) + "/" + At("a/p"), true},
      {At("a"), At("a/."), true},        {At("a/p"), At("a/q"), false},
      {At("a/p"), At("p"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::SamePlace(c.a, c.b), c.same) << c.a << " / " << c.b;
}

platform::ScreenPicture TinyScreen(uint32_t colour) {
  platform::ScreenPicture screen;
  screen.width = 4;
  screen.height = 3;
  screen.pixels.assign(12, colour);
  return screen;
}

using ListEntry = recording_list::Entry;
using recording_list::Read;

// The times given are the times between the frames, and the last frame is
// named once more (ffmpeg drops the last entry's duration).
TEST_F(OutputFolder, ARecordingListsEachFrameWithTheTimeItWasShown) {
  using Clock = host::Recording::Clock;
  const Clock::time_point start{};
  host::Recording recording;
  std::string error;
  ASSERT_TRUE(recording.Start(folder_, "Prog", &error)) << error;
  ASSERT_TRUE(recording.AddFrame(TinyScreen(0x112233), start, &error)) << error;
  ASSERT_TRUE(recording.AddFrame(TinyScreen(0x445566), start + std::chrono::milliseconds(40), &error)) << error;
  ASSERT_TRUE(recording.AddFrame(TinyScreen(0x778899), start + std::chrono::milliseconds(1040), &error)) << error;
  recording.Finish(start + std::chrono::milliseconds(1540));
  EXPECT_EQ(recording.ListPath(), At("Prog-rec-0001.ffconcat"));
  std::vector<ListEntry> entries = Read(recording.ListPath());
  ASSERT_EQ(entries.size(), 4u);
  const char* files[] = {"Prog-rec-0001-000001.png", "Prog-rec-0001-000002.png", "Prog-rec-0001-000003.png",
                         "Prog-rec-0001-000003.png"};
  const double seconds[] = {0.04, 1.0, 0.5, -1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].file, files[i]);
    EXPECT_NEAR(entries[i].seconds, seconds[i], 1e-6);
  }
  platform::ScreenPicture frame;
  ASSERT_TRUE(host::ReadScreenPng(At("Prog-rec-0001-000002.png"), &frame, &error)) << error;
  EXPECT_EQ(frame.pixels[0] & 0xFFFFFF, 0x445566u);

  // The next recording starts afresh with its own list; one without frames
  // leaves nothing.
  ASSERT_TRUE(recording.Start(folder_, "Prog", &error)) << error;
  EXPECT_EQ(recording.ListPath(), At("Prog-rec-0002.ffconcat"));
  recording.Finish(start);
  ASSERT_TRUE(recording.Start(folder_, "Prog", &error)) << error;
  ASSERT_TRUE(recording.AddFrame(TinyScreen(1), start, &error)) << error;
  recording.Finish(start + std::chrono::milliseconds(10));
  EXPECT_EQ(FilesIn(folder_), (std::vector<std::string>{"Prog-rec-0001-000001.png", "Prog-rec-0001-000002.png",
                                                        "Prog-rec-0001-000003.png", "Prog-rec-0001.ffconcat",
                                                        "Prog-rec-0002-000001.png", "Prog-rec-0002.ffconcat"}));
}

// Two processes recording into one folder at once: every frame of each is
// kept and listed by its own recording.
TEST_F(OutputFolder, TwoRecordingsIntoOneFolderKeepEveryFrame) {
  constexpr int kFrames = 60;
  std::fflush(nullptr);
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      host::Recording recording;
      std::string error;
      if (!recording.Start(folder_, "Prog", &error)) _exit(1);
      auto now = host::Recording::Clock::now();
      for (int i = 0; i < kFrames; ++i)
        if (!recording.AddFrame(TinyScreen(static_cast<uint32_t>(getpid() * 100 + i)), now, &error)) _exit(2);
      recording.Finish(now);
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<std::string> listed;
  for (const char* list : {"Prog-rec-0001.ffconcat", "Prog-rec-0002.ffconcat"}) {
    std::vector<ListEntry> entries = Read(At(list));
    ASSERT_EQ(entries.size(), kFrames + 1u) << list;
    for (const ListEntry& entry : entries) listed.insert(entry.file);
  }
  EXPECT_EQ(listed.size(), 2u * kFrames);
  EXPECT_EQ(FilesIn(folder_).size(), 2u * kFrames + 2);  // the frames and the two lists, nothing else
  for (const std::string& file : listed) EXPECT_EQ(access(At(file).c_str(), R_OK), 0) << file;
}

}  // namespace

// Capture numbering and the names of window pictures.
#include "host/capture_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class CaptureFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "capture_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    for (const std::string& file : made_) std::remove((folder_ + "/" + file).c_str());
    rmdir(folder_.c_str());
  }
  void Touch(const std::string& file) {
    FILE* f = std::fopen((folder_ + "/" + file).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    made_.push_back(file);
  }
  std::string folder_;
  std::vector<std::string> made_;
};

TEST_F(CaptureFolder, NextNumberIsOneAboveTheHighest) {
  EXPECT_EQ(host::NextCaptureNumber(folder_, "Qvx1-", ".png"), 1u);
  EXPECT_EQ(host::NextCaptureNumber(folder_ + "/missing", "Qvx1-", ".png"), 1u);
  Touch("Qvx1-0001.png");
  Touch("Qvx1-0007.png");  // a gap is not filled: numbers only grow
  Touch("Qvx1-0003.png");
  Touch("Qvx1-9999x.png");         // not the pattern
  Touch("Qvx1-.png");              // no digits
  Touch("QvxDemo2-0050.png");      // another program
  Touch("Qvx1-frame-000100.png");  // a recorded frame, not a screenshot
  Touch("Qvx1-0123.png.tmp");
  EXPECT_EQ(host::NextCaptureNumber(folder_, "Qvx1-", ".png"), 8u);
  EXPECT_EQ(host::NextCaptureNumber(folder_, "QvxDemo2-", ".png"), 51u);
  EXPECT_EQ(host::NextCaptureNumber(folder_, "Qvx1-frame-", ".png"), 101u);
  Touch("Qvx1-12345.png");  // past four digits the numbering carries on
  EXPECT_EQ(host::NextCaptureNumber(folder_, "Qvx1-", ".png"), 12346u);
  EXPECT_EQ(host::CapturePath("capture", "Qvx1-", 8, 4, ".png"), "capture/Qvx1-0008.png");
  EXPECT_EQ(host::CapturePath("capture", "Qvx1-", 12346, 4, ".png"), "capture/Qvx1-12346.png");
}

TEST(CaptureNames, WindowFileNamesAreSafeAndStable) {
  struct Case {
    int index;
    const char* title;
    const char* file;
  };
  const Case cases[] = {
      {1, "Wire Frame", "01-Wire_Frame.png"},
      {12, "Phong  shading (6)", "12-Phong_shading_6.png"},
      {3, "../../etc/passwd", "03-etc_passwd.png"},
      {4, "", "04-window.png"},
      {5, "  ***  ", "05-window.png"},
      {6, "a/b\\c:d", "06-a_b_c_d.png"},
      {7, "View 1 - Gouraud.", "07-View_1_-_Gouraud.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::WindowFileName(c.index, c.title), c.file) << c.title;
  EXPECT_LE(host::SanitiseTitle(std::string(300, 'x')).size(), 64u);
}

TEST_F(CaptureFolder, FoldersAndFilesThatCannotBeWritten) {
  std::string error;
  EXPECT_TRUE(host::EnsureFolder(folder_, &error)) << error;
  EXPECT_TRUE(host::EnsureFolder(folder_ + "/made", &error)) << error;
  made_.push_back("made");  // removed as a file fails; remove as a folder
  EXPECT_FALSE(host::EnsureFolder(folder_ + "/no/such", &error));
  EXPECT_FALSE(error.empty());
  Touch("plain");
  EXPECT_FALSE(host::EnsureFolder(folder_ + "/plain", &error));
  rmdir((folder_ + "/made").c_str());
}

}  // namespace

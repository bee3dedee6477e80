// The sample program run headless: its screenshot at the first wait is the
// golden one, and it ends by itself with exit code 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/png.h"
#include "host/png_read.h"
#include "support/golden.h"

namespace {

std::string Shell(const std::string& command, int* exitCode) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TEST(SampleProgram, HeadlessScreenshotShowsBothWindowsAsTheGolden) {
  std::string path = std::string(QVX_BINARY_DIR) + "/sample_screen_actual.png";
  std::remove(path.c_str());
  int exitCode = -1;
  std::string output =
      Shell(std::string("'") + QVX_SAMPLE_PROGRAM + "' --headless --screenshot '" + path + "' 2>&1", &exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  platform::ScreenPicture screen;
  std::string error;
  ASSERT_TRUE(host::ReadScreenPng(path, &screen, &error)) << error << "\n" << output;
  EXPECT_EQ(screen.width, 1024);
  EXPECT_EQ(screen.height, 768);
  EXPECT_TRUE(MatchesGolden("sample_screen", screen));
}

TEST(SampleProgram, VersionAndBadOptions) {
  int exitCode = -1;
  std::string output = Shell(std::string("'") + QVX_SAMPLE_PROGRAM + "' --version", &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(output, "QvxSample 1.0\nQuorvex platform sample\n");
  output = Shell(std::string("'") + QVX_SAMPLE_PROGRAM + "' --headless --speed fast 2>&1", &exitCode);
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(output,
            "QvxSample: option '--speed' needs a number of polls a second (1..1000000000) or 'max', not 'fast'\n");
}

}  // namespace

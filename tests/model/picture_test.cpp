// A View's buffers as pictures, and pictures as PNG files read back through
// libpng.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/picture.h"

namespace qvx::model_test {
namespace {

using model::Picture;
using model::PictureFormat;

// A PNG as libpng reads it, without any transformation.
struct ReadBack {
  uint32_t width = 0, height = 0;
  int colorType = -1, bitDepth = 0;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  std::string software;
};

bool ReadPng(const std::string& path, ReadBack* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->colorType = png_get_color_type(png, info);
  out->bitDepth = png_get_bit_depth(png, info);
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count)) out->palette.assign(palette, palette + count);
  png_textp texts = nullptr;
  int textCount = 0;
  if (png_get_text(png, info, &texts, &textCount))
    for (int i = 0; i < textCount; ++i)
      if (std::string(texts[i].key) == "Software") out->software = texts[i].text;
  out->rows.assign(out->height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
  for (auto& row : out->rows) png_read_row(png, row.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvx-picture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    for (const std::string& name : Listing()) std::remove((folder + "/" + name).c_str());
    rmdir(folder.c_str());
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
      closedir(dir);
    }
    return names;
  }
  std::string folder;
};

TEST_F(PictureTest, EachFormatReadsBackExactly) {
  Picture indexed;
  indexed.format = PictureFormat::Indexed;
  indexed.width = 3;
  indexed.height = 2;
  indexed.bytes = {0, 1, 2, 2, 1, 0};
  indexed.paletteSize = 256;
  for (int i = 0; i < 256; ++i)
    indexed.palette[i] = platform::PALETTEENTRY{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
  Picture rgb;
  rgb.format = PictureFormat::Rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.bytes = {10, 20, 30, 40, 50, 60};
  Picture grey;
  grey.format = PictureFormat::Grey16;
  grey.width = 2;
  grey.height = 2;
  grey.grey = {0, 65535, 4096, 0x1234};

  std::string error;
  ASSERT_TRUE(model::WritePng(folder + "/i.png", indexed, &error)) << error;
  ASSERT_TRUE(model::WritePng(folder + "/c.png", rgb, &error)) << error;
  ASSERT_TRUE(model::WritePng(folder + "/g.png", grey, &error)) << error;

  ReadBack back;
  ASSERT_TRUE(ReadPng(folder + "/i.png", &back));
  EXPECT_EQ(back.colorType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(back.software, model::kPictureSoftware);
  ASSERT_EQ(back.palette.size(), 256u);
  EXPECT_EQ(back.palette[200].red, 200);
  EXPECT_EQ(back.palette[200].green, 55);
  EXPECT_EQ(back.rows[1], (std::vector<uint8_t>{2, 1, 0}));

  ASSERT_TRUE(ReadPng(folder + "/c.png", &back));
  EXPECT_EQ(back.colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(back.rows[0], (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));

  ASSERT_TRUE(ReadPng(folder + "/g.png", &back));
  EXPECT_EQ(back.colorType, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(back.bitDepth, 16);
  // Big-endian samples in the file.
  EXPECT_EQ(back.rows[0], (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(back.rows[1], (std::vector<uint8_t>{0x10, 0x00, 0x12, 0x34}));
}

TEST_F(PictureTest, AFailedWriteLeavesNothingAtTheName) {
  Picture rgb;
  rgb.format = PictureFormat::Rgb;
  rgb.width = 1;
  rgb.height = 1;
  rgb.bytes = {1, 2, 3};
  std::string error;
  // Into a folder that is not there; over a folder; a picture that does
  // not match its size.
  EXPECT_FALSE(model::WritePng(folder + "/missing/x.png", rgb, &error));
  EXPECT_EQ(error, "No such file or directory");
  ASSERT_EQ(mkdir((folder + "/taken").c_str(), 0755), 0);
  EXPECT_FALSE(model::WritePng(folder + "/taken", rgb, &error));
  EXPECT_FALSE(error.empty());
  rmdir((folder + "/taken").c_str());
  Picture wrong = rgb;
  wrong.bytes.pop_back();
  EXPECT_FALSE(model::WritePng(folder + "/wrong.png", wrong, &error));
  EXPECT_TRUE(Listing().empty());
}

// A name planted beside the destination (here a symlink at the name the
// writer once derived from the destination and its process number) is never
// followed: the file it points at is untouched and the picture lands.
TEST_F(PictureTest, AnEntryPlantedBesideTheNameIsNeverFollowed) {
  Picture rgb;
  rgb.format = PictureFormat::Rgb;
  rgb.width = 1;
  rgb.height = 1;
  rgb.bytes = {1, 2, 3};
  const std::string victim = folder + "/victim";
  {
    FILE* file = std::fopen(victim.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("keep", file);
    std::fclose(file);
  }
  const std::string planted = folder + "/.out.png.tmp" + std::to_string(static_cast<long>(getpid()));
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  std::string error;
  ASSERT_TRUE(model::WritePng(folder + "/out.png", rgb, &error)) << error;
  ReadBack back;
  ASSERT_TRUE(ReadPng(folder + "/out.png", &back));
  EXPECT_EQ(back.rows[0], (std::vector<uint8_t>{1, 2, 3}));
  struct stat status {};
  ASSERT_EQ(stat(victim.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 4);
  // Nothing else is left beside the picture.
  std::vector<std::string> names = Listing();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".out.png.tmp" + std::to_string(static_cast<long>(getpid())), "out.png",
                                             "victim"}));
}

Picture OnePixel() {
  Picture rgb;
  rgb.format = PictureFormat::Rgb;
  rgb.width = 1;
  rgb.height = 1;
  rgb.bytes = {1, 2, 3};
  return rgb;
}

// The host's guarantees: whatever stands at the name and is not a regular
// file is refused and left as it was; a regular file replaced keeps its
// permission bits.
TEST_F(PictureTest, OnlyARegularFileIsReplacedAndItKeepsItsMode) {
  const std::string victim = folder + "/victim";
  {
    FILE* file = std::fopen(victim.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("keep", file);
    std::fclose(file);
  }
  ASSERT_EQ(symlink(victim.c_str(), (folder + "/link.png").c_str()), 0);
  ASSERT_EQ(mkfifo((folder + "/fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((folder + "/folder.png").c_str(), 0700), 0);
  struct Case {
    const char* name;
    mode_t type;
  } cases[] = {{"link.png", S_IFLNK}, {"fifo.png", S_IFIFO}, {"folder.png", S_IFDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(model::WritePng(folder + "/" + c.name, OnePixel(), &error));
    EXPECT_FALSE(error.empty());
    struct stat info {};
    ASSERT_EQ(lstat((folder + "/" + c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
  }
  struct stat info {};
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 4);
  rmdir((folder + "/folder.png").c_str());

  const std::string kept = folder + "/kept.png";
  std::string error;
  ASSERT_TRUE(model::WritePng(kept, OnePixel(), &error)) << error;
  ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
  ASSERT_TRUE(model::WritePng(kept, OnePixel(), &error)) << error;
  ASSERT_EQ(stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::vector<std::string> names = Listing();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fifo.png", "kept.png", "link.png", "victim"}));
}

// A set of pictures stands or falls together: discarded (or ended without
// Keep) it takes back every file it wrote, but never a file someone else
// put at one of its names since; kept, its files stay.
TEST_F(PictureTest, APictureSetIsRemovedWholeUnlessKept) {
  std::string error;
  {
    model::PictureFiles set;
    ASSERT_TRUE(set.Write(folder + "/a.png", OnePixel(), &error)) << error;
    ASSERT_TRUE(set.Write(folder + "/b.png", OnePixel(), &error)) << error;
    EXPECT_EQ(set.Count(), 2u);
    // b.png is replaced by another writer: it is theirs now.
    ASSERT_EQ(std::rename((folder + "/a.png").c_str(), (folder + "/moved.png").c_str()), 0);
    ASSERT_TRUE(model::WritePng(folder + "/b.png", OnePixel(), &error)) << error;
    ASSERT_TRUE(set.Write(folder + "/c.png", OnePixel(), &error)) << error;
  }
  std::vector<std::string> names = Listing();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.png", "moved.png"}));
  {
    model::PictureFiles set;
    ASSERT_TRUE(set.Write(folder + "/d.png", OnePixel(), &error)) << error;
    set.Keep();
  }
  EXPECT_EQ(access((folder + "/d.png").c_str(), F_OK), 0);
}

// Standard output by either name; a full one fails with the system's
// reason, not libpng's "Write Error", for every format.
TEST_F(PictureTest, AFullDiskGivesTheSystemsReason) {
  Picture grey;
  grey.format = PictureFormat::Grey16;
  grey.width = 64;
  grey.height = 64;
  grey.grey.assign(64 * 64, 0x1234);
  for (const Picture& picture : {OnePixel(), grey}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(3);
      std::string error;
      const bool written = model::WritePng("/dev/stdout", picture, &error);
      _exit(!written && error == std::strerror(ENOSPC) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_TRUE(model::IsStandardOutput("-"));
  EXPECT_TRUE(model::IsStandardOutput("/dev/stdout"));
  EXPECT_FALSE(model::IsStandardOutput("./-"));
}

TEST(CapturePicture, DepthIsWhiteNearDarkFarAndBlackWhereNothingWasDrawn) {
  const float clear = 1e30f;
  std::vector<float> depths = {5.0f, 15.0f, 10.0f, clear, std::numeric_limits<float>::quiet_NaN(), 2e30f};
  View view;
  view.width = 3;
  view.height = 2;
  view.depthBuffer = depths.data();
  Picture picture;
  ASSERT_TRUE(model::CaptureDepthBuffer(&view, clear, &picture));
  EXPECT_EQ(picture.grey, (std::vector<uint16_t>{65535, 4096, 34816, 0, 0, 0}));

  std::vector<uint32_t> colors = {0x02332211u, 0u, 0x02FFFFFFu, 0x02000080u, 0x0200FF00u, 0x02010203u};
  view.colorBuffer = colors.data();
  ASSERT_TRUE(model::CaptureColorBuffer(&view, &picture));
  EXPECT_EQ(picture.bytes,
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0, 0, 0, 255, 255, 255, 0x80, 0, 0, 0, 0xFF, 0, 3, 2, 1}));
}

}  // namespace
}  // namespace qvx::model_test

// PNG writing and reading: exact round trips, temporary-then-rename, clean
// failure on an unwritable folder.
#include "host/png.h"
#include "host/png_read.h"

#include "platform/gdi/gdi.h"
#include "platform/system.h"
#include "platform/user/user.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A fresh empty folder under the test's working directory, removed after.
class PngFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "png_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    for (const std::string& file : Files()) std::remove((folder_ + "/" + file).c_str());
    chmod(folder_.c_str(), 0700);
    rmdir(folder_.c_str());
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    DIR* dir = opendir(folder_.c_str());
    if (!dir) return files;
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") files.push_back(entry->d_name);
    closedir(dir);
    return files;
  }
  std::string folder_;
};

platform::WindowPicture MakeWindowPicture(int16_t width, int16_t height, uint16_t paletteSize) {
  platform::WindowPicture picture;
  picture.width = width;
  picture.height = height;
  picture.paletteSize = paletteSize;
  for (int i = 0; i < paletteSize; ++i)
    picture.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
  picture.indices.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < picture.indices.size(); ++i)
    picture.indices[i] = static_cast<uint8_t>((i * 31 + i / width) % paletteSize);
  return picture;
}

TEST_F(PngFolder, WindowPictureComesBackIndexForIndexAndEntryForEntry) {
  struct Case {
    int16_t width, height;
    uint16_t paletteSize;
  };
  for (Case c : {Case{1, 1, 1}, Case{256, 256, 256}, Case{37, 5, 16}, Case{3, 300, 2}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " palette " << c.paletteSize);
    platform::WindowPicture written = MakeWindowPicture(c.width, c.height, c.paletteSize);
    std::string path = folder_ + "/window.png";
    std::string error;
    ASSERT_TRUE(host::WriteWindowPng(path, written, &error)) << error;
    platform::WindowPicture read;
    ASSERT_TRUE(host::ReadWindowPng(path, &read, &error)) << error;
    EXPECT_EQ(read.width, written.width);
    EXPECT_EQ(read.height, written.height);
    EXPECT_EQ(read.indices, written.indices);
    ASSERT_EQ(read.paletteSize, written.paletteSize);
    for (int i = 0; i < written.paletteSize; ++i) {
      EXPECT_EQ(read.palette[i].peRed, written.palette[i].peRed) << i;
      EXPECT_EQ(read.palette[i].peGreen, written.palette[i].peGreen) << i;
      EXPECT_EQ(read.palette[i].peBlue, written.palette[i].peBlue) << i;
    }
  }
}

TEST_F(PngFolder, IndicesPastThePaletteArePaddedWithBlack) {
  platform::WindowPicture written = MakeWindowPicture(4, 1, 2);
  written.indices = {0, 1, 9, 1};
  std::string path = folder_ + "/padded.png";
  std::string error;
  ASSERT_TRUE(host::WriteWindowPng(path, written, &error)) << error;
  platform::WindowPicture read;
  ASSERT_TRUE(host::ReadWindowPng(path, &read, &error)) << error;
  EXPECT_EQ(read.indices, written.indices);
  ASSERT_EQ(read.paletteSize, 10);
  EXPECT_EQ(read.palette[1].peGreen, 254);
  EXPECT_EQ(read.palette[9].peRed, 0);
  EXPECT_EQ(read.palette[9].peGreen, 0);
}

TEST_F(PngFolder, WindowFileIsIndexedWithTheSoftwareText) {
  platform::WindowPicture written = MakeWindowPicture(8, 8, 256);
  std::string path = folder_ + "/indexed.png";
  ASSERT_TRUE(host::WriteWindowPng(path, written, nullptr));
  // Looked at through the simplified API, as any viewer would.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  EXPECT_EQ(image.colormap_entries, 256u);
  png_image_free(&image);
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::string bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  EXPECT_NE(bytes.find("tEXtSoftware"), std::string::npos);
  EXPECT_NE(bytes.find("PLTE"), std::string::npos);
}

TEST_F(PngFolder, ScreenPictureComesBackPixelForPixel) {
  platform::ScreenPicture written;
  written.width = 300;
  written.height = 7;
  for (int i = 0; i < written.width * written.height; ++i)
    written.pixels.push_back(static_cast<uint32_t>(i) * 2654435761u & 0xFFFFFFu);
  std::string path = folder_ + "/screen.png";
  std::string error;
  ASSERT_TRUE(host::WriteScreenPng(path, written, &error)) << error;
  platform::ScreenPicture read;
  ASSERT_TRUE(host::ReadScreenPng(path, &read, &error)) << error;
  EXPECT_EQ(read.width, written.width);
  EXPECT_EQ(read.height, written.height);
  EXPECT_EQ(read.pixels, written.pixels);
  // Only the finished file is left: the temporary one was renamed.
  EXPECT_EQ(Files(), std::vector<std::string>{"screen.png"});
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The image data of a PNG file: its IDAT chunks joined.
std::string ImageData(const std::string& file) {
  std::string data;
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<uint8_t>(file[at + i]);
    if (file.compare(at + 4, 4, "IDAT") == 0) data += file.substr(at + 8, size);
    at += 12 + size;
  }
  return data;
}

// A screen's image data is deflated by another library than the one that
// reads it. Pictures small and large, odd sizes among them, with rows that
// repeat rows a few above them among rows of noise: each comes back pixel
// for pixel through libpng, and its image data inflates through zlib alone,
// adler32 checked, to exactly the rows of R, G, B bytes, the first with
// filter byte 0 and every other with filter 2 (each byte less the byte
// above it).
TEST_F(PngFolder, ScreensOfEverySizeComeBackPixelForPixel) {
  const struct {
    int16_t width;
    int16_t height;
  } sizes[] = {{257, 33}, {64, 64}, {301, 517}, {1024, 768}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    platform::ScreenPicture written;
    written.width = size.width;
    written.height = size.height;
    std::string rows;
    for (int y = 0; y < size.height; ++y) {
      rows.push_back(y == 0 ? '\0' : '\2');
      for (int x = 0; x < size.width; ++x) {
        uint32_t seed = y % 11 < 6 ? static_cast<uint32_t>(x * 7 + y % 5) : static_cast<uint32_t>(x + y * 40503);
        uint32_t pixel = seed * 2654435761u >> 8;
        written.pixels.push_back(pixel);
        const uint32_t above = y == 0 ? 0 : written.pixels[written.pixels.size() - 1 - size.width];
        for (int shift : {16, 8, 0})
          rows.push_back(static_cast<char>(static_cast<uint8_t>((pixel >> shift) - (above >> shift))));
      }
    }
    std::string path = folder_ + "/screen.png";
    std::string error;
    ASSERT_TRUE(host::WriteScreenPng(path, written, &error)) << error;
    platform::ScreenPicture read;
    ASSERT_TRUE(host::ReadScreenPng(path, &read, &error)) << error;
    EXPECT_EQ(read.width, written.width);
    EXPECT_EQ(read.height, written.height);
    EXPECT_TRUE(read.pixels == written.pixels);
    std::string data = ImageData(ReadFile(path));
    std::string inflated(rows.size() + 1, '\0');
    uLongf inflatedSize = inflated.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    inflated.resize(inflatedSize);
    EXPECT_TRUE(inflated == rows);
  }
}

platform::LRESULT PlainProcedure(platform::HWND window, uint16_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
  return platform::DefWindowProc(window, message, wParam, lParam);
}

// The screen composed band by band as it is deflated makes the very file
// that composing it whole first makes; without a System there is no screen.
TEST_F(PngFolder, TheScreenComposedInBandsMakesTheSameFile) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(host::EncodeComposedScreenPng(&bytes, &error));
  EXPECT_FALSE(error.empty());

  platform::System system;
  platform::ScopedSystem scope(&system);
  platform::WNDCLASS windowClass{};
  windowClass.lpfnWndProc = PlainProcedure;
  windowClass.lpszClassName = "png test";
  ASSERT_NE(platform::RegisterClass(&windowClass), 0);
  const uint32_t style = platform::WS_CAPTION | platform::WS_SYSMENU;
  const struct {
    int16_t x, y, width, height;
  } places[] = {{-40, -10, 300, 200}, {500, 90, 256, 256}, {900, 700, 300, 200}};
  uint32_t seed = 1;
  for (const auto& place : places) {
    platform::HWND window = platform::CreateWindow("png test", "noise", style, place.x, place.y, place.width,
                                                   place.height, 0, 0, 0, nullptr);
    platform::ShowWindow(window, platform::SW_SHOWNORMAL);
    platform::HDC dc = platform::GetDC(window);
    for (int16_t y = 0; y < 120; ++y)
      for (int16_t x = 0; x < 200; ++x, seed = seed * 1103515245 + 12345)
        platform::SetPixel(dc, x, y, platform::PALETTEINDEX(static_cast<uint16_t>((seed >> 16) % 20)));
    platform::ReleaseDC(window, dc);
  }
  platform::ScreenPicture whole;
  ASSERT_TRUE(platform::ComposeScreen(&whole));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(host::EncodeScreenPng(whole, &expected, &error)) << error;
  ASSERT_TRUE(host::EncodeComposedScreenPng(&bytes, &error)) << error;
  EXPECT_TRUE(bytes == expected);
  std::string path = folder_ + "/composed.png";
  ASSERT_TRUE(host::WriteComposedScreenPng(path, &error)) << error;
  platform::ScreenPicture read;
  ASSERT_TRUE(host::ReadScreenPng(path, &read, &error)) << error;
  EXPECT_TRUE(read.pixels == whole.pixels);
}

TEST_F(PngFolder, RewritingReplacesTheFileWhole) {
  std::string path = folder_ + "/again.png";
  ASSERT_TRUE(host::WriteWindowPng(path, MakeWindowPicture(9, 9, 4), nullptr));
  ASSERT_TRUE(host::WriteWindowPng(path, MakeWindowPicture(2, 3, 4), nullptr));
  platform::WindowPicture read;
  ASSERT_TRUE(host::ReadWindowPng(path, &read, nullptr));
  EXPECT_EQ(read.width, 2);
  EXPECT_EQ(Files(), std::vector<std::string>{"again.png"});
}

TEST_F(PngFolder, FailuresLeaveNoFileAndSayWhy) {
  platform::ScreenPicture screen;
  screen.width = 2;
  screen.height = 2;
  screen.pixels = {1, 2, 3, 4};
  std::string error;
  EXPECT_FALSE(host::WriteScreenPng(folder_ + "/missing/screen.png", screen, &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  if (geteuid() != 0) {  // root writes anywhere
    chmod(folder_.c_str(), 0500);
    error.clear();
    EXPECT_FALSE(host::WriteScreenPng(folder_ + "/screen.png", screen, &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    chmod(folder_.c_str(), 0700);
  }
  platform::ScreenPicture empty;
  error.clear();
  EXPECT_FALSE(host::WriteScreenPng(folder_ + "/empty.png", empty, &error));
  EXPECT_FALSE(error.empty());
  platform::WindowPicture inconsistent = MakeWindowPicture(4, 4, 4);
  inconsistent.indices.resize(3);
  EXPECT_FALSE(host::WriteWindowPng(folder_ + "/bad.png", inconsistent, &error));
  EXPECT_TRUE(Files().empty());
}

TEST_F(PngFolder, ReadingRejectsWhatIsNotThePictureAsked) {
  std::string path = folder_ + "/screen.png";
  platform::ScreenPicture screen;
  screen.width = 1;
  screen.height = 1;
  screen.pixels = {0x123456};
  ASSERT_TRUE(host::WriteScreenPng(path, screen, nullptr));
  platform::WindowPicture window;
  std::string error;
  EXPECT_FALSE(host::ReadWindowPng(path, &window, &error));
  EXPECT_NE(error.find("not an indexed"), std::string::npos) << error;

  std::string junk = folder_ + "/junk.png";
  FILE* file = std::fopen(junk.c_str(), "wb");
  std::fputs("not a png at all", file);
  std::fclose(file);
  EXPECT_FALSE(host::ReadWindowPng(junk, &window, &error));
  EXPECT_FALSE(host::ReadScreenPng(junk, &screen, &error));
  EXPECT_FALSE(host::ReadScreenPng(folder_ + "/none.png", &screen, &error));
}

TEST_F(PngFolder, ReadersRefuseToAllocateForHugePictures) {
  platform::WindowPicture huge;
  huge.width = 5000;
  huge.height = 5000;
  huge.paletteSize = 1;
  huge.indices.assign(5000u * 5000u, 0);
  std::string path = folder_ + "/huge.png";
  ASSERT_TRUE(host::WriteWindowPng(path, huge, nullptr));
  huge.indices.clear();
  std::string error;
  platform::WindowPicture window;
  EXPECT_FALSE(host::ReadWindowPng(path, &window, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  platform::ScreenPicture screen;
  EXPECT_FALSE(host::ReadScreenPng(path, &screen, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

}  // namespace

// Golden pictures: compares a picture with the reference PNG kept in
// tests/golden/, exactly (index for index and palette entry for entry for a
// window, pixel for pixel for the screen).
//
//   EXPECT_TRUE(MatchesGolden("wire_frame", picture));
//
// The reference is QVX_GOLDEN_DIR "/" name ".png" (".png" is added when the name
// lacks it). With QVX_UPDATE_GOLDEN=1 in the environment the reference is
// written instead (and the check passes): open it and look before committing.
// On a mismatch or a missing reference the actual picture is written to
// QVX_BINARY_DIR "/golden-actual/" name ".png" and the failure says where.
//
// A test program using this header links qvx_host (PNG reading and writing).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "host/png.h"
#include "host/png_read.h"
#include "platform/desktop/desktop.h"

#ifndef QVX_GOLDEN_DIR
#error "QVX_GOLDEN_DIR must name the folder of the reference pictures"
#endif
#ifndef QVX_BINARY_DIR
#error "QVX_BINARY_DIR must name the build folder"
#endif

namespace golden {

inline std::string FileName(const std::string& name) {
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0) return name;
  return name + ".png";
}

inline bool UpdateRequested() {
  const char* update = std::getenv("QVX_UPDATE_GOLDEN");
  return update && std::string(update) == "1";
}

// Writes the actual picture beside the build and returns a sentence saying where.
template <typename Picture, typename Writer>
std::string SaveActual(const std::string& name, const Picture& picture, Writer write) {
  std::string folder = std::string(QVX_BINARY_DIR) + "/golden-actual";
  mkdir(folder.c_str(), 0777);  // may exist already
  std::string path = folder + "/" + FileName(name);
  std::string error;
  if (!write(path, picture, &error)) return " (could not write the actual picture to " + path + ": " + error + ")";
  return " (actual picture written to " + path + ")";
}

// The comparison shared by both picture kinds: `compare` returns an empty
// string when the pictures are the same, else what differs.
template <typename Picture, typename Reader, typename Writer, typename Compare>
::testing::AssertionResult MatchesGoldenWith(const std::string& name, const Picture& actual, Reader read, Writer write,
                                             Compare compare) {
  std::string path = std::string(QVX_GOLDEN_DIR) + "/" + FileName(name);
  std::string error;
  if (UpdateRequested()) {
    if (!write(path, actual, &error))
      return ::testing::AssertionFailure() << "cannot write golden " << path << ": " << error;
    return ::testing::AssertionSuccess() << "golden " << path << " written";
  }
  Picture expected;
  if (!read(path, &expected, &error))
    return ::testing::AssertionFailure() << "golden " << path << " unreadable (" << error
                                         << "); run with QVX_UPDATE_GOLDEN=1 to make it"
                                         << SaveActual(name, actual, write);
  std::string difference = compare(expected, actual);
  if (!difference.empty())
    return ::testing::AssertionFailure() << "differs from golden " << path << ": " << difference
                                         << SaveActual(name, actual, write);
  return ::testing::AssertionSuccess();
}

inline std::string CompareWindows(const platform::WindowPicture& expected, const platform::WindowPicture& actual) {
  std::ostringstream out;
  if (expected.width != actual.width || expected.height != actual.height) {
    out << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x" << expected.height;
    return out.str();
  }
  if (actual.indices.size() != expected.indices.size()) return "index count does not match the size";
  size_t differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < actual.indices.size(); ++i)
    if (actual.indices[i] != expected.indices[i] && differing++ == 0) first = i;
  if (differing) {
    int x = static_cast<int>(first % actual.width);
    int y = static_cast<int>(first / actual.width);
    out << differing << " indices differ, first at (" << x << ", " << y << "): " << int(actual.indices[first])
        << ", expected " << int(expected.indices[first]);
    return out.str();
  }
  // Entries are compared by colour; entries a picture does not have count as
  // black (a written palette may be padded up to the highest index used).
  for (int i = 0; i < 256; ++i) {
    const platform::PALETTEENTRY a = i < actual.paletteSize ? actual.palette[i] : platform::PALETTEENTRY{};
    const platform::PALETTEENTRY e = i < expected.paletteSize ? expected.palette[i] : platform::PALETTEENTRY{};
    if (a.peRed != e.peRed || a.peGreen != e.peGreen || a.peBlue != e.peBlue) {
      out << "palette entry " << i << " is (" << int(a.peRed) << ", " << int(a.peGreen) << ", " << int(a.peBlue)
          << "), expected (" << int(e.peRed) << ", " << int(e.peGreen) << ", " << int(e.peBlue) << ")";
      return out.str();
    }
  }
  return std::string();
}

inline std::string CompareScreens(const platform::ScreenPicture& expected, const platform::ScreenPicture& actual) {
  std::ostringstream out;
  if (expected.width != actual.width || expected.height != actual.height) {
    out << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x" << expected.height;
    return out.str();
  }
  if (actual.pixels.size() != expected.pixels.size()) return "pixel count does not match the size";
  size_t differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i)
    if ((actual.pixels[i] & 0xFFFFFF) != (expected.pixels[i] & 0xFFFFFF) && differing++ == 0) first = i;
  if (differing) {
    out << differing << " pixels differ, first at (" << first % actual.width << ", " << first / actual.width << "): 0x"
        << std::hex << (actual.pixels[first] & 0xFFFFFF) << ", expected 0x" << (expected.pixels[first] & 0xFFFFFF);
    return out.str();
  }
  return std::string();
}

}  // namespace golden

// Compares a window's picture with tests/golden/<name>.png.
inline ::testing::AssertionResult MatchesGolden(const std::string& name, const platform::WindowPicture& picture) {
  return golden::MatchesGoldenWith(name, picture, host::ReadWindowPng, host::WriteWindowPng, golden::CompareWindows);
}

// Compares a composed screen with tests/golden/<name>.png.
inline ::testing::AssertionResult MatchesGolden(const std::string& name, const platform::ScreenPicture& picture) {
  return golden::MatchesGoldenWith(name, picture, host::ReadScreenPng, host::WriteScreenPng, golden::CompareScreens);
}

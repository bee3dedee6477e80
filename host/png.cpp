// PNG files.
//
// Writing a window: through output/png_rows.h, as the model library's pictures.
//
// Writing the screen: host/screen_png.h makes the file in memory, its image
// data filtered and deflated as the screen is composed (ISA-L's igzip).
//
// Either way the file is put in place through host/output_file.h: an
// exclusive temporary file in the destination folder, renamed over the
// destination only once it is complete and closed, so a reader never sees a
// half-written file; on any failure the temporary file is removed.
#include "host/png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/output_file.h"
#include "host/screen_png.h"
#include "output/png_rows.h"
#include "platform/desktop/desktop.h"

namespace host {
namespace {

constexpr const char* kSoftware = "Quorvex host";

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

using PngErrorState = qvx::output::PngError;

constexpr int kWindowLevel = 6;  // zlib level of the window pictures

// Writes a window's picture; no row filters: libpng's adaptive choice among
// them costs four times the compression itself on a screen, and palette
// pictures gain nothing by them.
bool WriteImageFile(const std::string& path, qvx::output::PngRows image, std::string* error) {
  image.unfiltered = true;
  image.level = kWindowLevel;
  image.software = kSoftware;
  return WriteFileThroughTemporary(
      path, Placement::Replace,
      [&image](FILE* file, std::string* reason) {
        PngErrorState state;
        if (qvx::output::WritePngRows(file, &image, &state)) return true;
        *reason = state.Reason();
        return false;
      },
      error);
}

bool CheckSize(int width, int height, size_t pixels, std::string* error) {
  if (width <= 0 || height <= 0) {
    SetError(error, "empty picture");
    return false;
  }
  if (pixels != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    SetError(error, "picture size does not match its pixels");
    return false;
  }
  return true;
}

}  // namespace

// A picture whose indices reach past its palette size is written with the
// palette padded with black entries up to the highest index used, so that
// every PNG reader can show it; those pixels showed as black on the screen too.
bool WriteWindowPng(const std::string& path, const platform::WindowPicture& picture, std::string* error) {
  if (!CheckSize(picture.width, picture.height, picture.indices.size(), error)) return false;
  int highestIndex = *std::max_element(picture.indices.begin(), picture.indices.end());
  int paletteSize = std::max<int>({std::min<int>(picture.paletteSize, 256), highestIndex + 1, 1});
  png_color palette[256] = {};
  for (int i = 0; i < std::min<int>(picture.paletteSize, 256); ++i) {
    palette[i].red = picture.palette[i].peRed;
    palette[i].green = picture.palette[i].peGreen;
    palette[i].blue = picture.palette[i].peBlue;
  }
  std::vector<png_bytep> rows(picture.height);
  for (int y = 0; y < picture.height; ++y)
    rows[y] = const_cast<png_bytep>(picture.indices.data() + static_cast<size_t>(y) * picture.width);
  qvx::output::PngRows image;
  image.width = static_cast<uint32_t>(picture.width);
  image.height = static_cast<uint32_t>(picture.height);
  image.colorType = PNG_COLOR_TYPE_PALETTE;
  image.palette = palette;
  image.paletteSize = paletteSize;
  image.rows = rows.data();
  return WriteImageFile(path, image, error);
}

bool EncodeScreenPng(const platform::ScreenPicture& picture, std::vector<uint8_t>* bytes, std::string* error) {
  if (!CheckSize(picture.width, picture.height, picture.pixels.size(), error)) return false;
  std::string reason;
  if (!EncodeScreen(ScreenSource{&picture, picture.width, picture.height}, kSoftware, bytes, &reason)) {
    SetError(error, reason);
    return false;
  }
  return true;
}

bool EncodeComposedScreenPng(std::vector<uint8_t>* bytes, std::string* error) {
  const platform::ScreenSize size = platform::GetScreenSize();
  if (!CheckSize(size.width, size.height, static_cast<size_t>(size.width) * size.height, error)) return false;
  std::string reason;
  if (!EncodeScreen(ScreenSource{nullptr, size.width, size.height}, kSoftware, bytes, &reason)) {
    SetError(error, reason);
    return false;
  }
  return true;
}

namespace {

bool PlaceScreenPng(const std::string& path, const platform::ScreenPicture* picture, Placement placement,
                    std::string* error, bool* taken) {
  if (taken) *taken = false;
  std::vector<uint8_t> file;
  if (picture ? !EncodeScreenPng(*picture, &file, error) : !EncodeComposedScreenPng(&file, error)) return false;
  return WriteFileThroughTemporary(
      path, placement,
      [&file](FILE* out, std::string* reason) {
        if (std::fwrite(file.data(), 1, file.size(), out) == file.size()) return true;
        *reason = std::strerror(errno ? errno : EIO);
        return false;
      },
      error, taken);
}

}  // namespace

bool WriteScreenPng(const std::string& path, const platform::ScreenPicture& picture, std::string* error) {
  return PlaceScreenPng(path, &picture, Placement::Replace, error, nullptr);
}

bool WriteComposedScreenPng(const std::string& path, std::string* error) {
  return PlaceScreenPng(path, nullptr, Placement::Replace, error, nullptr);
}

bool ClaimScreenPng(const std::string& path, const platform::ScreenPicture& picture, std::string* error, bool* taken) {
  return PlaceScreenPng(path, &picture, Placement::Claim, error, taken);
}

}  // namespace host

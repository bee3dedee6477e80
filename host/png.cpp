// PNG files through libpng.
//
// Writing: the picture is turned into rows first (indices, or R, G, B bytes);
// WriteRows then drives libpng inside one setjmp frame that holds only plain
// locals, so a libpng error (which longjmps back) never skips a destructor.
// The file goes to a temporary name in the destination folder and is renamed
// over the destination only once it is complete and closed, so a reader never
// sees a half-written file; on any failure the temporary file is removed.
//
// Reading: indexed files through the full API (the indices and the palette
// must come back exactly, which the simplified API does not promise); RGB
// files through the simplified API.
#include "host/png.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {
namespace {

constexpr const char* kSoftware = "Quorvex host";

// Where libpng's error handler leaves its reason before it longjmps.
struct PngErrorState {
  char message[256] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  if (state) std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}  // warnings are not failures

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

// What WriteRows needs, prepared outside its setjmp frame.
struct PngImageDescription {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  const png_color* palette = nullptr;  // PNG_COLOR_TYPE_PALETTE only
  int paletteSize = 0;                 // 1..256
  png_bytep* rows = nullptr;           // height row pointers
  int compressionLevel = 6;            // zlib level
};

// Writes the whole PNG to `file`. Returns true on success; on failure the
// reason is in *state. Only plain locals live in this frame.
bool WriteRows(FILE* file, const PngImageDescription* image, PngErrorState* state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // No row filters: libpng's adaptive choice among them costs four times the
  // compression itself on a screen, and palette pictures gain nothing by them.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, image->compressionLevel);
  png_set_IHDR(png, info, image->width, image->height, 8, image->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image->colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, image->palette, image->paletteSize);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Software");
  text.text = const_cast<char*>(kSoftware);
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  png_write_image(png, image->rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A temporary name beside `path`: same folder, so that rename never crosses
// file systems.
std::string TemporaryPathFor(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

// Writes through a temporary file and renames it into place.
bool WriteImageFile(const std::string& path, const PngImageDescription& image, std::string* error) {
  std::string temporary = TemporaryPathFor(path);
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    SetError(error, std::strerror(errno));
    return false;
  }
  PngErrorState state;
  bool written = WriteRows(file, &image, &state);
  if (!written) {
    std::fclose(file);
    std::remove(temporary.c_str());
    SetError(error, state.message);
    return false;
  }
  // A full disk shows here at the latest.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    int saved = errno;
    std::fclose(file);
    std::remove(temporary.c_str());
    SetError(error, std::strerror(saved));
    return false;
  }
  if (std::fclose(file) != 0) {
    int saved = errno;
    std::remove(temporary.c_str());
    SetError(error, std::strerror(saved));
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    int saved = errno;
    std::remove(temporary.c_str());
    SetError(error, std::strerror(saved));
    return false;
  }
  return true;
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
  PngImageDescription image;
  image.width = static_cast<uint32_t>(picture.width);
  image.height = static_cast<uint32_t>(picture.height);
  image.colorType = PNG_COLOR_TYPE_PALETTE;
  image.palette = palette;
  image.paletteSize = paletteSize;
  image.rows = rows.data();
  return WriteImageFile(path, image, error);
}

bool WriteScreenPng(const std::string& path, const platform::ScreenPicture& picture, std::string* error) {
  if (!CheckSize(picture.width, picture.height, picture.pixels.size(), error)) return false;
  // 0x00RRGGBB words become R, G, B bytes.
  std::vector<uint8_t> bytes(picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    uint32_t pixel = picture.pixels[i];
    bytes[i * 3 + 0] = static_cast<uint8_t>(pixel >> 16);
    bytes[i * 3 + 1] = static_cast<uint8_t>(pixel >> 8);
    bytes[i * 3 + 2] = static_cast<uint8_t>(pixel);
  }
  std::vector<png_bytep> rows(picture.height);
  for (int y = 0; y < picture.height; ++y) rows[y] = bytes.data() + static_cast<size_t>(y) * picture.width * 3;
  PngImageDescription image;
  image.width = static_cast<uint32_t>(picture.width);
  image.height = static_cast<uint32_t>(picture.height);
  image.colorType = PNG_COLOR_TYPE_RGB;
  image.rows = rows.data();
  // A 1024 x 768 screen in about 5 ms rather than 14 (files some 1.5 times
  // larger): fast enough to record frames while a program renders.
  image.compressionLevel = 3;
  return WriteImageFile(path, image, error);
}

namespace {

constexpr uint32_t kLargestSidePx = 32767;          // pictures keep 16-bit sizes
constexpr uint64_t kLargestPixels = 4096ull * 4096;  // what a reader is willing to allocate

struct IndexedReadResult {
  uint32_t width = 0;
  uint32_t height = 0;
  png_color palette[256] = {};
  int paletteSize = 0;
};

// Reads the header and palette of an indexed file and then its rows into
// `pixels`, one row at a time. Plain locals only.
bool ReadIndexedRows(FILE* file, IndexedReadResult* result, std::vector<uint8_t>* pixels, PngErrorState* state) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE)
    png_error(png, "not an indexed picture");
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced picture");
  int bitDepth = png_get_bit_depth(png, info);
  if (bitDepth < 8) png_set_packing(png);  // one byte per index
  result->width = png_get_image_width(png, info);
  result->height = png_get_image_height(png, info);
  if (result->width > kLargestSidePx || result->height > kLargestSidePx ||
      uint64_t{result->width} * result->height > kLargestPixels)
    png_error(png, "picture too large");
  png_colorp palette = nullptr;
  int count = 0;
  if (!png_get_PLTE(png, info, &palette, &count) || count < 1 || count > 256) png_error(png, "no palette");
  result->paletteSize = count;
  for (int i = 0; i < count; ++i) result->palette[i] = palette[i];
  png_read_update_info(png, info);
  pixels->resize(static_cast<size_t>(result->width) * result->height);
  for (uint32_t y = 0; y < result->height; ++y)
    png_read_row(png, pixels->data() + static_cast<size_t>(y) * result->width, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool ReadWindowPng(const std::string& path, platform::WindowPicture* picture, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    SetError(error, std::strerror(errno));
    return false;
  }
  IndexedReadResult result;
  std::vector<uint8_t> pixels;
  PngErrorState state;
  bool read = ReadIndexedRows(file, &result, &pixels, &state);
  std::fclose(file);
  if (!read) {
    SetError(error, state.message);
    return false;
  }
  picture->width = static_cast<int16_t>(result.width);
  picture->height = static_cast<int16_t>(result.height);
  picture->indices = std::move(pixels);
  for (auto& entry : picture->palette) entry = {};
  for (int i = 0; i < result.paletteSize; ++i)
    picture->palette[i] = {result.palette[i].red, result.palette[i].green, result.palette[i].blue, 0};
  picture->paletteSize = static_cast<uint16_t>(result.paletteSize);
  return true;
}

bool ReadScreenPng(const std::string& path, platform::ScreenPicture* picture, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    SetError(error, image.message);
    png_image_free(&image);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kLargestSidePx || image.height > kLargestSidePx ||
      uint64_t{image.width} * image.height > kLargestPixels) {
    png_image_free(&image);
    SetError(error, "picture too large");
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    SetError(error, image.message);
    png_image_free(&image);
    return false;
  }
  picture->width = static_cast<int16_t>(image.width);
  picture->height = static_cast<int16_t>(image.height);
  picture->pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < picture->pixels.size(); ++i)
    picture->pixels[i] = (static_cast<uint32_t>(bytes[i * 3]) << 16) | (static_cast<uint32_t>(bytes[i * 3 + 1]) << 8) |
                         bytes[i * 3 + 2];
  return true;
}

}  // namespace host

// Reading PNG files back, for the tests and the benchmarks: indexed files
// through libpng's full API (the indices and the palette must come back
// exactly, which the simplified API does not promise), RGB files through the
// simplified API.
#include "host/png_read.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output/png_rows.h"

namespace host {
namespace {

using PngErrorState = qvx::output::PngError;
using qvx::output::OnPngError;
using qvx::output::OnPngWarning;

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

}  // namespace

namespace {

constexpr uint32_t kLargestSidePx = 32767;           // pictures keep 16-bit sizes
constexpr uint64_t kLargestPixels = 4096ull * 4096;  // what a reader is willing to allocate

// Lives in the caller's frame, so its contents do not depend on the frame that libpng's error jump
// returns to.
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
    // Failed creation returns null instead of jumping, so the reason is written by hand here and
    // below.
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  // Errors in the libpng calls below, and the png_error calls made here, land in this branch. The
  // jump runs no destructors, which is why the vector belongs to the caller and this function
  // holds plain locals only.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) png_error(png, "not an indexed picture");
  // An interlaced file needs several passes over its rows, while the loop below reads each row
  // once.
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced picture");
  int bitDepth = png_get_bit_depth(png, info);
  // Without this, a row of 10 four-bit pixels would arrive as 5 packed bytes instead of 10
  // indices.
  if (bitDepth < 8) png_set_packing(png);  // one byte per index
  result->width = png_get_image_width(png, info);
  result->height = png_get_image_height(png, info);
  // Tested before the pixels are allocated, as the header alone decides the size. Both limits
  // count: 32767 x 512 passes with 16776704 pixels, 32767 x 513 does not.
  if (result->width > kLargestSidePx || result->height > kLargestSidePx ||
      uint64_t{result->width} * result->height > kLargestPixels)
    png_error(png, "picture too large");
  png_colorp palette = nullptr;
  int count = 0;
  // The range of count keeps the copy below inside the 256 entries of result->palette.
  if (!png_get_PLTE(png, info, &palette, &count) || count < 1 || count > 256) png_error(png, "no palette");
  result->paletteSize = count;
  // Copied entry by entry because the pointer leads into libpng's own data, which is gone once the
  // read struct is destroyed.
  for (int i = 0; i < count; ++i) result->palette[i] = palette[i];
  // Puts the unpacking into effect, so it has to come after png_set_packing and before the first
  // row is read.
  png_read_update_info(png, info);
  pixels->resize(static_cast<size_t>(result->width) * result->height);
  for (uint32_t y = 0; y < result->height; ++y)
    png_read_row(png, pixels->data() + static_cast<size_t>(y) * result->width, nullptr);
  // Reads on to the end of the file's chunks, so an error after the image data fails the read too.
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
  // Closed before the result is looked at, so success and failure both release the file.
  std::fclose(file);
  if (!read) {
    SetError(error, state.message);
    return false;
  }
  // The narrowing keeps the value, since ReadIndexedRows refuses sides above 32767. The picture is
  // first touched here, so a failed read leaves the caller's picture as it was.
  picture->width = static_cast<int16_t>(result.width);
  picture->height = static_cast<int16_t>(result.height);
  picture->indices = std::move(pixels);
  // Clears the whole palette first, so no colours of an earlier picture remain past the file's own
  // entries.
  for (auto& entry : picture->palette) entry = {};
  for (int i = 0; i < result.paletteSize; ++i)
    picture->palette[i] = {result.palette[i].red, result.palette[i].green, result.palette[i].blue, 0};
  picture->paletteSize = static_cast<uint16_t>(result.paletteSize);
  return true;
}

bool ReadScreenPng(const std::string& path, platform::ScreenPicture* picture, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reads the header only; the size is checked before the buffer for the pixels is made.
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
  // Has to be set before PNG_IMAGE_SIZE, which works out the buffer from the format: three bytes a
  // pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, which the i * 3 indexing below relies on.
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    SetError(error, image.message);
    png_image_free(&image);
    return false;
  }
  picture->width = static_cast<int16_t>(image.width);
  picture->height = static_cast<int16_t>(image.height);
  picture->pixels.resize(static_cast<size_t>(image.width) * image.height);
  // Packs each pixel as 0x00RRGGBB: the bytes 0x12, 0x34, 0x56 become 0x123456.
  for (size_t i = 0; i < picture->pixels.size(); ++i)
    picture->pixels[i] =
        (static_cast<uint32_t>(bytes[i * 3]) << 16) | (static_cast<uint32_t>(bytes[i * 3 + 1]) << 8) | bytes[i * 3 + 2];
  return true;
}

}  // namespace host

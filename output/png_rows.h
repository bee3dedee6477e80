// Writing a picture's rows as a PNG through libpng, for the host's window
// pictures and the model library's pictures alike. Header-only and internal:
// it is compiled into each of them and installed with neither.
//
// WritePngRows drives libpng inside one setjmp frame that holds only plain
// locals, so a libpng error (which longjmps back) never skips a destructor.
#pragma once

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

namespace qvx::output {

// Where libpng's error handler leaves its reason before it longjmps.
struct PngError {
  char message[256] = {};
  int systemError = 0;  // errno of a failed write (WritePngKeepingErrno), whose reason is the one to give
};

[[noreturn]] inline void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngError*>(png_get_error_ptr(png));
  if (state) std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

inline void OnPngWarning(png_structp, png_const_charp) {}  // warnings are not failures

// libpng's own writer says only "Write Error": these keep the system's reason.
inline void WritePngKeepingErrno(png_structp png, png_bytep data, size_t size) {
  auto* file = static_cast<FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, file) == size) return;
  auto* state = static_cast<PngError*>(png_get_error_ptr(png));
  if (state) state->systemError = errno ? errno : EIO;
  png_error(png, "write error");
}

inline void FlushPngKeepingErrno(png_structp png) {
  auto* file = static_cast<FILE*>(png_get_io_ptr(png));
  if (std::fflush(file) == 0) return;
  auto* state = static_cast<PngError*>(png_get_error_ptr(png));
  if (state) state->systemError = errno ? errno : EIO;
  png_error(png, "write error");
}

// What WritePngRows needs, prepared outside its setjmp frame.
struct PngRows {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  const png_color* palette = nullptr;  // PNG_COLOR_TYPE_PALETTE only
  int paletteSize = 0;                 // 1..256
  png_bytep* rows = nullptr;           // height row pointers
  bool swapBytes = false;              // 16-bit samples held in this machine's little-endian order
  bool unfiltered = false;             // no row filters (libpng chooses among them otherwise)
  int level = 6;                       // zlib level
  const char* software = nullptr;      // the Software text chunk, if any
  bool keepErrno = false;              // write through WritePngKeepingErrno (libpng's stdio writer otherwise)
};

// Writes the whole PNG to `file`. True on success; on failure the reason is
// in *state. Only plain locals live in this frame.
inline bool WritePngRows(FILE* file, const PngRows* image, PngError* state) {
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
  if (image->keepErrno)
    png_set_write_fn(png, file, WritePngKeepingErrno, FlushPngKeepingErrno);
  else
    png_init_io(png, file);
  if (image->unfiltered) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, image->level);
  png_set_IHDR(png, info, image->width, image->height, image->bitDepth, image->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image->colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, image->palette, image->paletteSize);
  if (image->software) {
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Software");
    text.text = const_cast<char*>(image->software);
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  if (image->swapBytes) png_set_swap(png);
  png_write_image(png, image->rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace qvx::output

/*
 * Encodes prepared rows as a PNG on an already open FILE. libpng sends its bytes through the two
 * callbacks, which save errno in the shared PngError before raising an error; the error handler
 * adds the message and jumps back to WritePngRows, which frees libpng's structs and returns false.
 * The FILE is left open for the caller.
 */
#include "output/png_rows.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qvx::output {
namespace {

// libpng's own writer says only "Write Error": these keep the system's reason.
void WritePngKeepingErrno(png_structp png, png_bytep data, size_t size) {
  auto* file = static_cast<FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, file) == size) return;
  auto* state = static_cast<PngError*>(png_get_error_ptr(png));
  // Reason() takes a systemError of 0 to mean that no write failed, so a short write that left
  // errno at 0 is recorded as EIO.
  if (state) state->systemError = errno ? errno : EIO;
  png_error(png, "write error");
}

void FlushPngKeepingErrno(png_structp png) {
  auto* file = static_cast<FILE*>(png_get_io_ptr(png));
  if (std::fflush(file) == 0) return;
  auto* state = static_cast<PngError*>(png_get_error_ptr(png));
  if (state) state->systemError = errno ? errno : EIO;
  png_error(png, "write error");
}

}  // namespace

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngError*>(png_get_error_ptr(png));
  // libpng says "Insufficient memory" and the like where an allocation failed.
  const bool memory = message != nullptr && (std::strstr(message, "memory") || std::strstr(message, "Memory"));
  if (state)
    std::snprintf(state->message, sizeof state->message, "%s",
                  memory    ? "out of memory"
                  : message ? message
                            : "libpng error");
  // Lands in WritePngRows's setjmp, which then returns 1 and takes the cleanup branch.
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}  // warnings are not failures

// Only plain locals live in this frame.
bool WritePngRows(FILE* file, const PngRows* image, PngError* state) {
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
  // Both pointers are set before setjmp and not changed until cleanup, so they still hold their
  // values after a jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, WritePngKeepingErrno, FlushPngKeepingErrno);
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
    // libpng copies the key and text, so the local struct and the const_casts are enough.
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first: 0x1234, held as 34 12, goes out as 12 34. Needs the
  // bit depth set by png_set_IHDR.
  if (image->swapBytes) png_set_swap(png);
  png_write_image(png, image->rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace qvx::output

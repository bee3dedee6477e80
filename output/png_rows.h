// Writing a picture's rows as a PNG through libpng, for the host's window
// pictures and the model library's pictures alike. Internal: part of the
// qvx_output library, whose headers are not installed.
//
// WritePngRows drives libpng inside one setjmp frame that holds only plain
// locals, so a libpng error (which longjmps back) never skips a destructor.
#pragma once

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qvx::output {

// Where libpng's error handler leaves its reason before it longjmps.
struct PngError {
  char message[256] = {};
  int systemError = 0;  // errno of a failed write, whose reason is the one to give

  // The reason to give: the system's for a failed write (a full disk says
  // so, not libpng's "Write Error"), else libpng's.
  const char* Reason() const { return systemError ? std::strerror(systemError) : message; }
};

// libpng's error handler: leaves the reason in the PngError it was given
// and longjmps back.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message);
void OnPngWarning(png_structp png, png_const_charp message);  // warnings are not failures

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
};

// Writes the whole PNG to `file`, through writes that keep the system's
// reason for a failure. True on success; on failure the reason is in
// *state.
bool WritePngRows(FILE* file, const PngRows* image, PngError* state);

}  // namespace qvx::output

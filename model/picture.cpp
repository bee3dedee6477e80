// Pictures of a View, written through libpng.
//
// WriteRows drives libpng inside one setjmp frame that holds only plain
// locals, so a libpng error (which longjmps back) never skips a destructor.
#include "model/picture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/gdi/gdi.h"

namespace qvx::model {
namespace {

struct PngErrorState {
  char message[256] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  if (state) std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// What WriteRows needs, prepared outside its setjmp frame.
struct RowsDescription {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  const png_color* palette = nullptr;
  int paletteSize = 0;
  png_bytep* rows = nullptr;
  bool swapBytes = false;  // 16-bit samples held in this machine's little-endian order
};

bool WriteRows(FILE* file, const RowsDescription* image, PngErrorState* state) {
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
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, image->width, image->height, image->bitDepth, image->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image->colorType == PNG_COLOR_TYPE_PALETTE) {
    // Palette pictures gain nothing by row filters.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_PLTE(png, info, image->palette, image->paletteSize);
  }
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Software");
  text.text = const_cast<char*>(kPictureSoftware);
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  if (image->swapBytes) png_set_swap(png);
  png_write_image(png, image->rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

// The folder part of `path` ("" for a bare name), with its slash.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates a temporary file of its own in `folder`: a name nobody can guess
// ('.', "qvx-", 12 random letters and digits, ".tmp"), created exclusively
// and never through a symlink, so that an entry planted there in advance is
// never followed or overwritten. Null with errno set on failure.
FILE* CreateTemporary(const std::string& folder, std::string* temporary) {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[12];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return nullptr;
    std::string name = folder + ".qvx-";
    for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    name += ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
      const int saved = errno;
      close(fd);
      unlink(name.c_str());
      errno = saved;
      return nullptr;
    }
    *temporary = name;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

bool WriteToStream(FILE* file, const RowsDescription& rows, std::string* error) {
  PngErrorState state;
  if (!WriteRows(file, &rows, &state)) {
    SetError(error, state.message);
    return false;
  }
  if (std::fflush(file) != 0 || std::ferror(file)) {
    SetError(error, std::strerror(errno));
    return false;
  }
  return true;
}

bool WriteThroughTemporary(const std::string& path, const RowsDescription& rows, std::string* error) {
  std::string temporary;
  FILE* file = CreateTemporary(FolderOf(path), &temporary);
  if (!file) {
    SetError(error, std::strerror(errno));
    return false;
  }
  if (!WriteToStream(file, rows, error)) {
    std::fclose(file);
    std::remove(temporary.c_str());
    return false;
  }
  if (std::fclose(file) != 0) {
    const int saved = errno;
    std::remove(temporary.c_str());
    SetError(error, std::strerror(saved));
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    std::remove(temporary.c_str());
    SetError(error, std::strerror(saved));
    return false;
  }
  return true;
}

}  // namespace

bool CaptureBitmap(View* view, Picture* picture) {
  if (view == nullptr || view->memoryDC == 0 || view->palette == 0) return false;
  picture->format = PictureFormat::Indexed;
  picture->width = view->width;
  picture->height = view->height;
  picture->bytes.assign(static_cast<size_t>(view->width) * view->height, 0);
  for (int16_t y = 0; y < view->height; ++y) {
    uint8_t* row = picture->bytes.data() + static_cast<size_t>(y) * view->width;
    for (int16_t x = 0; x < view->width; ++x) {
      const int16_t index = platform::GetPixelIndex(view->memoryDC, x, y);
      row[x] = static_cast<uint8_t>(index < 0 ? 0 : index);
    }
  }
  picture->paletteSize = platform::GetPaletteEntries(view->palette, 0, 256, picture->palette);
  return picture->paletteSize > 0;
}

bool CaptureColorBuffer(const View* view, Picture* picture) {
  if (view == nullptr || view->colorBuffer == nullptr) return false;
  picture->format = PictureFormat::Rgb;
  picture->width = view->width;
  picture->height = view->height;
  const size_t pixels = static_cast<size_t>(view->width) * view->height;
  picture->bytes.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t word = view->colorBuffer[i];  // 0x02BBGGRR
    picture->bytes[3 * i] = static_cast<uint8_t>(word);
    picture->bytes[3 * i + 1] = static_cast<uint8_t>(word >> 8);
    picture->bytes[3 * i + 2] = static_cast<uint8_t>(word >> 16);
  }
  return true;
}

bool CaptureDepthBuffer(const View* view, float clearDepth, Picture* picture) {
  if (view == nullptr || view->depthBuffer == nullptr) return false;
  picture->format = PictureFormat::Grey16;
  picture->width = view->width;
  picture->height = view->height;
  const size_t pixels = static_cast<size_t>(view->width) * view->height;
  auto drawn = [clearDepth](float depth) { return depth < clearDepth; };  // NaN counts as not drawn
  float nearest = 0.0f;
  float farthest = 0.0f;
  bool any = false;
  for (size_t i = 0; i < pixels; ++i) {
    const float depth = view->depthBuffer[i];
    if (!drawn(depth)) continue;
    if (!any || depth < nearest) nearest = depth;
    if (!any || depth > farthest) farthest = depth;
    any = true;
  }
  constexpr double kNearGrey = 65535.0;
  constexpr double kFarGrey = 4096.0;
  const double range = static_cast<double>(farthest) - nearest;
  picture->grey.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const float depth = view->depthBuffer[i];
    if (!drawn(depth)) {
      picture->grey[i] = 0;
      continue;
    }
    const double t = range > 0.0 ? (static_cast<double>(depth) - nearest) / range : 0.0;
    picture->grey[i] = static_cast<uint16_t>(std::lround(kNearGrey + t * (kFarGrey - kNearGrey)));
  }
  return true;
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0) {
    SetError(error, "empty picture");
    return false;
  }
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  RowsDescription rows;
  rows.width = static_cast<uint32_t>(picture.width);
  rows.height = static_cast<uint32_t>(picture.height);
  png_color palette[256] = {};
  std::vector<png_bytep> rowPointers;
  try {
    rowPointers.resize(picture.height);
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory");
    return false;
  }
  size_t rowBytes = 0;
  const uint8_t* base = nullptr;
  switch (picture.format) {
    case PictureFormat::Indexed: {
      if (picture.bytes.size() != pixels || picture.paletteSize < 1 || picture.paletteSize > 256) {
        SetError(error, "picture size does not match its pixels");
        return false;
      }
      // Indices past the palette would make the file unreadable: the
      // palette is padded with black up to the highest index used.
      const int highest = *std::max_element(picture.bytes.begin(), picture.bytes.end());
      for (int i = 0; i < picture.paletteSize; ++i)
        palette[i] = png_color{picture.palette[i].peRed, picture.palette[i].peGreen, picture.palette[i].peBlue};
      rows.colorType = PNG_COLOR_TYPE_PALETTE;
      rows.palette = palette;
      rows.paletteSize = std::max(picture.paletteSize, highest + 1);
      rowBytes = picture.width;
      base = picture.bytes.data();
      break;
    }
    case PictureFormat::Rgb:
      if (picture.bytes.size() != pixels * 3) {
        SetError(error, "picture size does not match its pixels");
        return false;
      }
      rows.colorType = PNG_COLOR_TYPE_RGB;
      rowBytes = static_cast<size_t>(picture.width) * 3;
      base = picture.bytes.data();
      break;
    case PictureFormat::Grey16:
      if (picture.grey.size() != pixels) {
        SetError(error, "picture size does not match its pixels");
        return false;
      }
      rows.colorType = PNG_COLOR_TYPE_GRAY;
      rows.bitDepth = 16;
      {
        const uint16_t probe = 1;  // PNG samples are big-endian
        rows.swapBytes = *reinterpret_cast<const uint8_t*>(&probe) == 1;
      }
      rowBytes = static_cast<size_t>(picture.width) * 2;
      base = reinterpret_cast<const uint8_t*>(picture.grey.data());
      break;
  }
  for (int y = 0; y < picture.height; ++y) rowPointers[y] = const_cast<png_bytep>(base + rowBytes * y);
  rows.rows = rowPointers.data();
  if (path == "-") return WriteToStream(stdout, rows, error);
  return WriteThroughTemporary(path, rows, error);
}

}  // namespace qvx::model

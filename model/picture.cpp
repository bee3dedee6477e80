// Pictures of a View, written through libpng (output/png_rows.h) and put in
// place through output/safe_file.h, as the host's window pictures are.
#include "model/picture.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "output/png_rows.h"
#include "output/safe_file.h"
#include "platform/gdi/gdi.h"

namespace qvx::model {
namespace {

using RowsDescription = output::PngRows;
using PngErrorState = output::PngError;

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

bool WriteToStream(FILE* file, const RowsDescription& rows, std::string* error) {
  PngErrorState state;
  if (!output::WritePngRows(file, &rows, &state)) {
    SetError(error, state.Reason());
    return false;
  }
  if (std::fflush(file) != 0 || std::ferror(file)) {
    SetError(error, std::strerror(errno ? errno : EIO));
    return false;
  }
  return true;
}

bool WriteRows(const std::string& path, const RowsDescription& rows, output::FileSet* set, std::string* error) {
  if (IsStandardOutput(path)) return WriteToStream(stdout, rows, error);
  return output::WriteThroughTemporary(
      path, output::Placement::Replace,
      [&rows](FILE* file, std::string* reason) {
        PngErrorState state;
        if (output::WritePngRows(file, &rows, &state)) return true;
        *reason = state.Reason();
        return false;
      },
      error, nullptr, set);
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

namespace {

bool WritePicture(const std::string& path, const Picture& picture, output::FileSet* set, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0) {
    SetError(error, "empty picture");
    return false;
  }
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  RowsDescription rows;
  rows.software = kPictureSoftware;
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
      rows.unfiltered = true;  // palette pictures gain nothing by row filters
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
  return WriteRows(path, rows, set, error);
}

}  // namespace

bool IsStandardOutput(const std::string& path) { return path == "-" || path == "/dev/stdout"; }

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  return WritePicture(path, picture, nullptr, error);
}

PictureFiles::PictureFiles() : set_(std::make_unique<output::FileSet>()) {}
PictureFiles::~PictureFiles() = default;  // the set's end discards what was not kept

bool PictureFiles::Write(const std::string& path, const Picture& picture, std::string* error) {
  return WritePicture(path, picture, set_.get(), error);
}

void PictureFiles::Keep() { set_->Keep(); }
void PictureFiles::Discard() { set_->Discard(); }
size_t PictureFiles::Count() const { return set_->Size(); }

}  // namespace qvx::model

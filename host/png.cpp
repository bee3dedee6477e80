// PNG files.
//
// Writing a window: through output/png_rows.h, as the model library's pictures.
//
// Writing the screen: EncodeScreen makes the file in memory with zlib alone,
// because its image data is deflated in bands of rows on several threads at
// once (see there).
//
// Either way the file is put in place through host/output_file.h: an
// exclusive temporary file in the destination folder, renamed over the
// destination only once it is complete and closed, so a reader never sees a
// half-written file; on any failure the temporary file is removed.
//
// Reading: indexed files through the full API (the indices and the palette
// must come back exactly, which the simplified API does not promise); RGB
// files through the simplified API.
#include "host/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "host/output_file.h"
#include "output/png_rows.h"
#include "platform/system.h"

namespace host {
namespace {

constexpr const char* kSoftware = "Quorvex host";

void SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

using PngErrorState = qvx::output::PngError;
using qvx::output::OnPngError;
using qvx::output::OnPngWarning;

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

// The screen as an RGB PNG, made in memory.
//
// The image data, rows of a filter byte 0 and R, G, B bytes, is deflated in
// up to kScreenBands bands of rows, which the calling thread and up to
// kScreenThreads - 1 helpers take one after the other: a 1024 x 768 screen
// then takes some 2 ms rather than 5 to 7 through libpng. Each band starts
// with the 32 KiB of rows before it as its dictionary, so it finds the
// matches one stream would, and ends on a byte boundary (a sync flush, the
// last band a final block), so that the bands joined make one zlib stream;
// the adler32 of the whole is combined from the bands'. The bands depend only
// on the picture's height, so the file is the same on every machine, however
// many threads ran.
constexpr int kScreenLevel = 3;   // zlib level: files some 1.5 times those of level 6, in a third of the time
constexpr int kScreenBands = 16;  // at most
constexpr int kRowsPerBandAtLeast = 32;
constexpr int kScreenThreads = 8;  // at most, the caller's included, and no more than the processors
constexpr size_t kDeflateWindowBytes = 32768;
constexpr size_t kIdatChunkBytes = 1 << 20;  // image data is split into chunks of at most this many bytes

// Where the screen's rows come from: a composed picture, or (picture null)
// the current System's screen, which each thread composes a few rows at a
// time as it deflates them, so that the whole picture, 3 MiB of fresh pages
// for a 1024 x 768 screen, is never made.
struct ScreenSource {
  const platform::ScreenPicture* picture = nullptr;
  int width = 0;
  int height = 0;
};

constexpr int kComposedRows = 8;  // rows a thread composes at once

// One thread's view of the rows: a picture's own, or the band of composed
// rows that holds the one asked for.
class RowReader {
 public:
  explicit RowReader(const ScreenSource& source) : source_(source) {
    if (!source.picture) words_.resize(static_cast<size_t>(kComposedRows) * source.width);
  }

  // Row y's words; null when it cannot be composed (out of memory).
  const uint32_t* Row(int y) {
    const size_t width = static_cast<size_t>(source_.width);
    if (source_.picture) return source_.picture->pixels.data() + static_cast<size_t>(y) * width;
    if (y < first_ || y >= first_ + count_) {
      const int count = std::min(kComposedRows, source_.height - y);
      if (!platform::ComposeScreenRows(static_cast<int16_t>(y), static_cast<int16_t>(count), words_.data())) {
        count_ = 0;
        return nullptr;
      }
      first_ = y;
      count_ = count;
    }
    return words_.data() + static_cast<size_t>(y - first_) * width;
  }

 private:
  const ScreenSource& source_;
  std::vector<uint32_t> words_;
  int first_ = 0;
  int count_ = 0;
};

struct ScreenBand {
  const ScreenSource* source = nullptr;
  int firstRow = 0;
  int endRow = 0;  // one past the last
  bool last = false;
  std::vector<uint8_t> deflated;  // raw deflate data, ending on a byte boundary
  uLong adler = 1;                // adler32 of the band's rows
  bool done = false;
};

size_t ScreenRowBytes(const ScreenSource& source) { return 1 + static_cast<size_t>(source.width) * 3; }

// Row y as it goes into the image data: filter byte 0, then R, G, B. False
// when the row cannot be had.
bool ScreenRow(RowReader* reader, int width, int y, uint8_t* out) {
  const uint32_t* word = reader->Row(y);
  if (!word) return false;
  *out++ = 0;
  for (int x = 0; x < width; ++x, out += 3) {
    out[0] = static_cast<uint8_t>(word[x] >> 16);
    out[1] = static_cast<uint8_t>(word[x] >> 8);
    out[2] = static_cast<uint8_t>(word[x]);
  }
  return true;
}

// Runs deflate with `flush` until it has taken all its input and, for a
// flush, written everything out; the output grows as needed.
bool DeflateInto(z_stream* stream, int flush, std::vector<uint8_t>* out, size_t* used) {
  for (;;) {
    if (*used == out->size()) out->resize(out->size() * 2 + 4096);
    stream->next_out = out->data() + *used;
    stream->avail_out = static_cast<uInt>(out->size() - *used);
    int result = deflate(stream, flush);
    *used = out->size() - stream->avail_out;
    if (result == Z_STREAM_END) return true;
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
    if (stream->avail_in == 0 && stream->avail_out != 0 && flush != Z_FINISH) return true;
  }
}

// Deflates one band with `stream`, which it resets first; `row` holds one
// row, `before` is room for the dictionary. False when deflate fails.
bool DeflateBand(z_stream* stream, RowReader* reader, std::vector<uint8_t>* row, std::vector<uint8_t>* before,
                 ScreenBand* band) {
  const int width = band->source->width;
  const size_t rowBytes = row->size();
  if (deflateReset(stream) != Z_OK) return false;
  if (band->firstRow > 0) {
    int rowsBefore =
        static_cast<int>(std::min<size_t>(band->firstRow, (kDeflateWindowBytes + rowBytes - 1) / rowBytes));
    before->resize(rowBytes * rowsBefore);
    for (int i = 0; i < rowsBefore; ++i)
      if (!ScreenRow(reader, width, band->firstRow - rowsBefore + i, before->data() + rowBytes * i)) return false;
    size_t dictionary = std::min(before->size(), kDeflateWindowBytes);
    if (deflateSetDictionary(stream, before->data() + before->size() - dictionary, static_cast<uInt>(dictionary)) !=
        Z_OK)
      return false;
  }
  band->deflated.resize(rowBytes * (band->endRow - band->firstRow) / 8 + 4096);
  size_t used = 0;
  for (int y = band->firstRow; y < band->endRow; ++y) {
    if (!ScreenRow(reader, width, y, row->data())) return false;
    band->adler = adler32(band->adler, row->data(), static_cast<uInt>(rowBytes));
    stream->next_in = row->data();
    stream->avail_in = static_cast<uInt>(rowBytes);
    if (!DeflateInto(stream, Z_NO_FLUSH, &band->deflated, &used)) return false;
  }
  if (!DeflateInto(stream, band->last ? Z_FINISH : Z_SYNC_FLUSH, &band->deflated, &used)) return false;
  band->deflated.resize(used);
  return true;
}

// Deflates the bands `next` hands out, one after the other, with one deflate
// state and one row buffer. A band is done only when deflated whole; where
// memory runs out, the band at hand is left not done and this thread takes no
// more.
void DeflateBands(std::vector<ScreenBand>* bands, std::atomic<int>* next) noexcept {
  z_stream stream{};
  if (deflateInit2(&stream, kScreenLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  try {
    const ScreenSource& source = *bands->front().source;
    RowReader reader(source);
    std::vector<uint8_t> row(ScreenRowBytes(source));
    std::vector<uint8_t> before;
    for (int i; (i = next->fetch_add(1)) < static_cast<int>(bands->size());) {
      ScreenBand& band = (*bands)[i];
      band.done = DeflateBand(&stream, &reader, &row, &before, &band);
      if (!band.done) break;
    }
  } catch (const std::bad_alloc&) {
  }
  deflateEnd(&stream);
}

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t size) {
  PutBigEndian(out, static_cast<uint32_t>(size));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  if (size) out->insert(out->end(), data, data + size);
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(out->size() - start))));
}

bool EncodeScreen(const ScreenSource& picture, std::vector<uint8_t>* file, std::string* error) {
  try {
    const int height = picture.height;
    const int bandCount = std::clamp(height / kRowsPerBandAtLeast, 1, kScreenBands);
    const int rowsPerBand = (height + bandCount - 1) / bandCount;
    std::vector<ScreenBand> bands(bandCount);
    for (int i = 0; i < bandCount; ++i) {
      bands[i].source = &picture;
      bands[i].firstRow = std::min(height, i * rowsPerBand);
      bands[i].endRow = std::min(height, (i + 1) * rowsPerBand);
      bands[i].last = i == bandCount - 1;
    }
    // Each thread takes the next band not yet taken; when no helper thread
    // can be started, the caller deflates them all.
    std::atomic<int> next{0};
    std::vector<std::thread> helpers;
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = std::min({bandCount, kScreenThreads, processors});
    helpers.reserve(threads - 1);
    // The helpers compose the screen of this thread's System, which they
    // make current for themselves (the current System is one a thread).
    platform::System* const system = platform::CurrentSystem();
    for (int i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back([&bands, &next, system] {
          platform::ScopedSystem current(system);
          DeflateBands(&bands, &next);
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    DeflateBands(&bands, &next);
    for (std::thread& helper : helpers) helper.join();

    // The zlib stream: its header (deflate, a 32 KiB window, a fast level,
    // the check bits), the bands, the adler32 of all rows.
    uint16_t header = (0x78 << 8) | (1 << 6);
    header = static_cast<uint16_t>(header + 31 - header % 31);
    std::vector<uint8_t> data{static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    uLong adler = 1;
    for (const ScreenBand& band : bands) {
      if (!band.done) throw std::bad_alloc();
      data.insert(data.end(), band.deflated.begin(), band.deflated.end());
      adler = adler32_combine(adler, band.adler,
                              static_cast<z_off_t>(ScreenRowBytes(picture) * (band.endRow - band.firstRow)));
    }
    PutBigEndian(&data, static_cast<uint32_t>(adler));

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file->assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header13;
    PutBigEndian(&header13, static_cast<uint32_t>(picture.width));
    PutBigEndian(&header13, static_cast<uint32_t>(picture.height));
    header13.insert(header13.end(),
                    {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});  // depth, colour type, deflate, filters, no interlace
    PutChunk(file, "IHDR", header13.data(), header13.size());
    std::string text = std::string("Software") + '\0' + kSoftware;
    PutChunk(file, "tEXt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (size_t at = 0; at < data.size(); at += kIdatChunkBytes)
      PutChunk(file, "IDAT", data.data() + at, std::min(kIdatChunkBytes, data.size() - at));
    PutChunk(file, "IEND", nullptr, 0);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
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
  if (!EncodeScreen(ScreenSource{&picture, picture.width, picture.height}, bytes, &reason)) {
    SetError(error, reason);
    return false;
  }
  return true;
}

bool EncodeComposedScreenPng(std::vector<uint8_t>* bytes, std::string* error) {
  const platform::ScreenSize size = platform::GetScreenSize();
  if (!CheckSize(size.width, size.height, static_cast<size_t>(size.width) * size.height, error)) return false;
  std::string reason;
  if (!EncodeScreen(ScreenSource{nullptr, size.width, size.height}, bytes, &reason)) {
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

namespace {

constexpr uint32_t kLargestSidePx = 32767;           // pictures keep 16-bit sizes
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
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) png_error(png, "not an indexed picture");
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
    picture->pixels[i] =
        (static_cast<uint32_t>(bytes[i * 3]) << 16) | (static_cast<uint32_t>(bytes[i * 3 + 1]) << 8) | bytes[i * 3 + 2];
  return true;
}

}  // namespace host

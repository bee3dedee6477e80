// The screen's image data, rows of a filter byte 0 and R, G, B bytes, is
// laid out whole and deflated in one call through libdeflate, which at its
// level 2 makes files some 10% smaller than zlib's level 3 did in less time
// and a fifth of the instructions (docs/performance.md). Row filters are
// left out: choosing among them costs more than the compression itself on
// a screen of flat colours.
#include "host/screen_png.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "platform/desktop/desktop.h"

namespace host {
namespace {

constexpr int kScreenLevel = 1;              // libdeflate's level
constexpr int kComposedRows = 8;             // rows composed at once
constexpr size_t kIdatChunkBytes = 1 << 20;  // image data is split into chunks of at most this many bytes

size_t RowBytes(int width) { return 1 + static_cast<size_t>(width) * 3; }

void PutRow(const uint32_t* word, int width, uint8_t* out) {
  *out++ = 0;  // no filter
  for (int x = 0; x < width; ++x, out += 3) {
    out[0] = static_cast<uint8_t>(word[x] >> 16);
    out[1] = static_cast<uint8_t>(word[x] >> 8);
    out[2] = static_cast<uint8_t>(word[x]);
  }
}

// The image data's rows into `rows`. False when the screen cannot be
// composed (out of memory).
bool LayOutRows(const ScreenSource& source, uint8_t* rows) {
  const size_t width = static_cast<size_t>(source.width);
  const size_t rowBytes = RowBytes(source.width);
  if (source.picture) {
    for (int y = 0; y < source.height; ++y)
      PutRow(source.picture->pixels.data() + y * width, source.width, rows + y * rowBytes);
    return true;
  }
  std::vector<uint32_t> words(kComposedRows * width);
  for (int y = 0; y < source.height; y += kComposedRows) {
    const int count = std::min(kComposedRows, source.height - y);
    if (!platform::ComposeScreenRows(static_cast<int16_t>(y), static_cast<int16_t>(count), words.data())) return false;
    for (int i = 0; i < count; ++i) PutRow(words.data() + i * width, source.width, rows + (y + i) * rowBytes);
  }
  return true;
}

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t size) {
  PutBigEndian(out, static_cast<uint32_t>(size));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  if (size) out->insert(out->end(), data, data + size);
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(out->size() - start))));
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

}  // namespace

bool EncodeScreen(const ScreenSource& source, const char* software, std::vector<uint8_t>* file, std::string* error) {
  try {
    const size_t size = RowBytes(source.width) * static_cast<size_t>(source.height);
    // Not value-initialised: every byte is written before it is read.
    std::unique_ptr<uint8_t[]> rows(new uint8_t[size]);
    if (!LayOutRows(source, rows.get())) throw std::bad_alloc();
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(kScreenLevel));
    if (!compressor) throw std::bad_alloc();
    // Room for the worst case, not value-initialised either: only the pages
    // the deflated data reaches are ever touched.
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
    std::unique_ptr<uint8_t[]> room(new uint8_t[bound]);
    const size_t deflated = libdeflate_zlib_compress(compressor.get(), rows.get(), size, room.get(), bound);
    if (deflated == 0) throw std::bad_alloc();  // not reached: the bound always fits
    rows.reset();
    const std::vector<uint8_t> data(room.get(), room.get() + deflated);
    room.reset();

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file->assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutBigEndian(&header, static_cast<uint32_t>(source.width));
    PutBigEndian(&header, static_cast<uint32_t>(source.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // depth, colour type RGB, deflate, filters, no interlace
    PutChunk(file, "IHDR", header.data(), header.size());
    const std::string text = std::string("Software") + '\0' + software;
    PutChunk(file, "tEXt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (size_t at = 0; at < data.size(); at += kIdatChunkBytes)
      PutChunk(file, "IDAT", data.data() + at, std::min(kIdatChunkBytes, data.size() - at));
    PutChunk(file, "IEND", nullptr, 0);
    return true;
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory";
    return false;
  }
}

}  // namespace host

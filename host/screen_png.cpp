// The screen's image data is deflated as it is laid out, a few rows at a
// time, through ISA-L's igzip at its level 1 (Debian's libisal-dev): the
// whole image data is never in memory, and on a screen of flat colours
// igzip deflates it some six times faster than libdeflate's fastest level
// (docs/performance-log.md has the levels, filters and libraries measured).
// Each row but the first is filtered by the row above it (PNG's "up"
// filter), which makes the file about a fifth smaller for little cost;
// choosing a filter row by row, as libpng does, would cost more than the
// compression itself.
#include "host/screen_png.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/desktop/desktop.h"

namespace host {
namespace {

constexpr int kComposedRows = 8;                       // rows composed and deflated at once
constexpr size_t kIdatChunkBytes = 1 << 20;            // image data is split into chunks of at most this many bytes
constexpr uint32_t kLevelBytes = ISAL_DEF_LVL1_SMALL;  // igzip's working memory at level 1
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterUp = 2;

size_t RowBytes(int width) { return 1 + static_cast<size_t>(width) * 3; }

// Each byte of `a` less the same byte of `b`, modulo 256.
uint32_t ByteDifferences(uint32_t a, uint32_t b) {
  constexpr uint32_t kHigh = 0x80808080u;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// One row of image data: the filter byte, then each pixel's R, G, B bytes,
// less those of the row above (`above`) where there is one. `scratch` holds
// a row of words. Writes one byte past the row, which the next row's filter
// byte or the buffer's spare byte takes.
void PutRow(const uint32_t* word, const uint32_t* above, int width, uint32_t* scratch, uint8_t* out) {
  *out++ = above ? kFilterUp : kFilterNone;
  if (above) {
    for (int x = 0; x < width; ++x) scratch[x] = ByteDifferences(word[x], above[x]);
    word = scratch;
  }
  for (int x = 0; x < width; ++x, out += 3) {
    const uint32_t inOrder = __builtin_bswap32(word[x]) >> 8;  // 0x..RRGGBB as R, G, B, 0 in memory
    std::memcpy(out, &inOrder, 4);
  }
}

// A zlib stream made as its input comes, into a growing vector.
class Deflater {
 public:
  Deflater() : stream_(new isal_zstream), level_(new uint8_t[kLevelBytes]) {
    isal_deflate_init(stream_.get());
    stream_->level = 1;
    stream_->level_buf = level_.get();
    stream_->level_buf_size = kLevelBytes;
    stream_->gzip_flag = IGZIP_ZLIB;
    stream_->flush = NO_FLUSH;
  }

  // False when igzip refuses (not reached with these settings).
  bool Put(uint8_t* data, size_t size, bool last) {
    isal_zstream* stream = stream_.get();
    stream->next_in = data;
    stream->avail_in = static_cast<uint32_t>(size);
    stream->end_of_stream = last ? 1 : 0;
    for (;;) {
      if (out_.size() - stream->total_out < kOutRoom) out_.resize(std::max(out_.size() * 2, out_.size() + kOutRoom));
      stream->next_out = out_.data() + stream->total_out;
      stream->avail_out = static_cast<uint32_t>(out_.size() - stream->total_out);
      if (isal_deflate(stream) != COMP_OK) return false;
      const bool done = last ? stream->internal_state.state == ZSTATE_END : stream->avail_in == 0;
      if (done) return true;
    }
  }

  const uint8_t* data() const { return out_.data(); }
  size_t size() const { return stream_->total_out; }

 private:
  static constexpr size_t kOutRoom = 64 << 10;
  std::unique_ptr<isal_zstream> stream_;
  std::unique_ptr<uint8_t[]> level_;
  std::vector<uint8_t> out_;
};

// The image data, deflated. False when the screen cannot be composed (out
// of memory) or igzip fails.
bool DeflateRows(const ScreenSource& source, Deflater* deflater) {
  const size_t width = static_cast<size_t>(source.width);
  const size_t rowBytes = RowBytes(source.width);
  std::vector<uint8_t> rows(kComposedRows * rowBytes + 1);
  std::vector<uint32_t> scratch(width);
  // Composed rows: those being laid out, and the last of those before.
  std::vector<uint32_t> words(source.picture ? 0 : (kComposedRows + 1) * width);
  for (int y = 0; y < source.height; y += kComposedRows) {
    const int count = std::min(kComposedRows, source.height - y);
    const uint32_t* composed = nullptr;
    if (source.picture) {
      composed = source.picture->pixels.data() + static_cast<size_t>(y) * width;
    } else {
      if (y > 0) std::copy_n(words.data() + kComposedRows * width, width, words.data());
      if (!platform::ComposeScreenRows(static_cast<int16_t>(y), static_cast<int16_t>(count), words.data() + width))
        return false;
      composed = words.data() + width;
    }
    for (int i = 0; i < count; ++i) {
      const uint32_t* row = composed + i * width;
      PutRow(row, y + i == 0 ? nullptr : row - width, source.width, scratch.data(), rows.data() + i * rowBytes);
    }
    if (!deflater->Put(rows.data(), count * rowBytes, y + count == source.height)) return false;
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

}  // namespace

bool EncodeScreen(const ScreenSource& source, const char* software, std::vector<uint8_t>* file, std::string* error) {
  try {
    Deflater deflater;
    if (!DeflateRows(source, &deflater)) throw std::bad_alloc();

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file->assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutBigEndian(&header, static_cast<uint32_t>(source.width));
    PutBigEndian(&header, static_cast<uint32_t>(source.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // depth, colour type RGB, deflate, filters, no interlace
    PutChunk(file, "IHDR", header.data(), header.size());
    const std::string text = std::string("Software") + '\0' + software;
    PutChunk(file, "tEXt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (size_t at = 0; at < deflater.size(); at += kIdatChunkBytes)
      PutChunk(file, "IDAT", deflater.data() + at, std::min(kIdatChunkBytes, deflater.size() - at));
    PutChunk(file, "IEND", nullptr, 0);
    return true;
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory";
    return false;
  }
}

}  // namespace host

// The screen's image data is laid out and deflated in bands of rows on a
// few threads, each band a few rows at a time as it is composed, through
// ISA-L's igzip at its level 1 (Debian's libisal-dev): the whole image data
// is never in memory, and on a screen of flat colours igzip deflates it
// some six times faster than libdeflate's fastest level
// (docs/performance-log.md has the levels, filters, libraries and threads
// measured). Each row but the first is filtered by the row above it (PNG's
// "up" filter), which makes the file about a quarter smaller for little
// cost; choosing a filter row by row, as libpng does, would cost more than
// the compression itself.
//
// Each band is a deflate stream of its own that ends on a byte boundary (a
// sync flush; the last band ends the stream), so the bands joined make one
// zlib stream, whose adler32 is combined from the bands'. The bands depend
// only on the screen's height, so the file is the same however many
// threads ran.
#include "host/screen_png.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "platform/current_system.h"
#include "platform/desktop/desktop.h"

namespace host {
namespace {

constexpr int kComposedRows = 8;      // rows composed and deflated at once
constexpr int kBandRowsAtLeast = 96;  // rows of a band, but for the last
constexpr int kBandsAtMost = 8;
constexpr int kThreadsAtMost = 3;                      // the caller's included, and no more than the processors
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

// A band's output: its deflate stream, and the adler32 and size of its
// input.
struct BandOutput {
  std::vector<uint8_t> deflated;
  size_t deflatedSize = 0;
  uint32_t adler = 1;
  size_t inBytes = 0;
};

// One thread's deflate state, kept from band to band so that its memory is
// touched once; each band's stream is made as its input comes into the
// band's output.
class Deflater {
 public:
  Deflater() : stream_(new isal_zstream), level_(new uint8_t[kLevelBytes]) {}

  void Begin(BandOutput* out) {
    out_ = out;
    isal_deflate_init(stream_.get());
    stream_->level = 1;
    stream_->level_buf = level_.get();
    stream_->level_buf_size = kLevelBytes;
    stream_->gzip_flag = IGZIP_DEFLATE;
    stream_->flush = NO_FLUSH;
  }

  // `bandEnd`: the band's last input, after which the stream ends on a byte
  // boundary, and ends for good where `last`. False when igzip refuses (not
  // reached with these settings).
  bool Put(uint8_t* data, size_t size, bool bandEnd, bool last) {
    out_->adler = isal_adler32(out_->adler, data, size);
    out_->inBytes += size;
    std::vector<uint8_t>& deflated = out_->deflated;
    isal_zstream* stream = stream_.get();
    stream->next_in = data;
    stream->avail_in = static_cast<uint32_t>(size);
    stream->end_of_stream = bandEnd && last ? 1 : 0;
    stream->flush = bandEnd && !last ? SYNC_FLUSH : NO_FLUSH;
    for (;;) {
      if (deflated.size() - stream->total_out < kOutRoom)
        deflated.resize(std::max(deflated.size() * 2, deflated.size() + kOutRoom));
      stream->next_out = deflated.data() + stream->total_out;
      stream->avail_out = static_cast<uint32_t>(deflated.size() - stream->total_out);
      if (isal_deflate(stream) != COMP_OK) return false;
      out_->deflatedSize = stream->total_out;
      // All input taken, and with room left over, all output made (the
      // flush's empty block included).
      const bool done =
          bandEnd && last ? stream->internal_state.state == ZSTATE_END : stream->avail_in == 0 && stream->avail_out > 0;
      if (done) return true;
    }
  }

 private:
  static constexpr size_t kOutRoom = 16 << 10;
  std::unique_ptr<isal_zstream> stream_;
  std::unique_ptr<uint8_t[]> level_;
  BandOutput* out_ = nullptr;
};

// One thread's rows: those laid out, and the composed words they come from.
struct RowBuffers {
  explicit RowBuffers(const ScreenSource& source)
      : rows(kComposedRows * RowBytes(source.width) + 1),
        scratch(static_cast<size_t>(source.width)),
        words(source.picture ? 0 : (kComposedRows + 1) * static_cast<size_t>(source.width)) {}
  std::vector<uint8_t> rows;
  std::vector<uint32_t> scratch;
  // Composed rows: the row above those being laid out, then those.
  std::vector<uint32_t> words;
};

// Rows [firstRow, endRow) of the image data, deflated. False when the
// screen cannot be composed (out of memory) or igzip fails.
bool DeflateRows(const ScreenSource& source, int firstRow, int endRow, bool last, RowBuffers* buffers,
                 Deflater* deflater) {
  const size_t width = static_cast<size_t>(source.width);
  const size_t rowBytes = RowBytes(source.width);
  std::vector<uint32_t>& words = buffers->words;
  for (int y = firstRow; y < endRow; y += kComposedRows) {
    const int count = std::min(kComposedRows, endRow - y);
    const uint32_t* composed = nullptr;
    if (source.picture) {
      composed = source.picture->pixels.data() + static_cast<size_t>(y) * width;
    } else {
      // The row above: the last of the rows before, or composed alone at
      // the band's start.
      const bool above = y > 0;
      if (y > firstRow) {
        std::copy_n(words.data() + kComposedRows * width, width, words.data());
      } else if (above && !platform::ComposeScreenRows(static_cast<int16_t>(y - 1), 1, words.data())) {
        return false;
      }
      if (!platform::ComposeScreenRows(static_cast<int16_t>(y), static_cast<int16_t>(count), words.data() + width))
        return false;
      composed = words.data() + width;
    }
    for (int i = 0; i < count; ++i) {
      const uint32_t* row = composed + i * width;
      PutRow(row, y + i == 0 ? nullptr : row - width, source.width, buffers->scratch.data(),
             buffers->rows.data() + i * rowBytes);
    }
    if (!deflater->Put(buffers->rows.data(), count * rowBytes, y + count == endRow, last)) return false;
  }
  return true;
}

struct Band {
  int firstRow = 0;
  int endRow = 0;
  bool last = false;
  bool done = false;
  BandOutput output;
};

// Deflates the bands `next` hands out, one after the other, with one
// deflate state and one set of row buffers. A band is done only when
// deflated whole; where memory runs out or igzip fails, the band at hand is
// left not done and this thread takes no more.
void DeflateBands(const ScreenSource& source, std::vector<Band>* bands, std::atomic<int>* next) noexcept {
  try {
    Deflater deflater;
    RowBuffers buffers(source);
    for (int i; (i = next->fetch_add(1)) < static_cast<int>(bands->size());) {
      Band& band = (*bands)[static_cast<size_t>(i)];
      deflater.Begin(&band.output);
      if (!DeflateRows(source, band.firstRow, band.endRow, band.last, &buffers, &deflater)) return;
      band.done = true;
    }
  } catch (const std::bad_alloc&) {
  }
}

// The image data as one zlib stream into `data`. False when a band could
// not be made.
bool DeflateImage(const ScreenSource& source, std::vector<uint8_t>* data) {
  const int height = source.height;
  const int wanted = std::clamp(height / kBandRowsAtLeast, 1, kBandsAtMost);
  // Whole pieces of composed rows in every band but the last, and no band
  // empty.
  const int rowsPerBand = ((height + wanted - 1) / wanted + kComposedRows - 1) / kComposedRows * kComposedRows;
  const int bandCount = (height + rowsPerBand - 1) / rowsPerBand;
  std::vector<Band> bands(static_cast<size_t>(bandCount));
  for (int i = 0; i < bandCount; ++i) {
    bands[static_cast<size_t>(i)].firstRow = std::min(height, i * rowsPerBand);
    bands[static_cast<size_t>(i)].endRow = std::min(height, (i + 1) * rowsPerBand);
    bands[static_cast<size_t>(i)].last = i == bandCount - 1;
  }
  // Each thread takes the next band not yet taken; when no helper can be
  // started, the caller deflates them all. The helpers compose the screen
  // of this thread's System, which they make current for themselves (the
  // current System is one a thread); nothing changes it meanwhile.
  std::atomic<int> next{0};
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::min({bandCount, kThreadsAtMost, processors});
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(threads - 1));
  platform::System* const system = platform::CurrentSystem();
  for (int i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back([&source, &bands, &next, system] {
        platform::ScopedSystem current(system);
        DeflateBands(source, &bands, &next);
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  DeflateBands(source, &bands, &next);
  for (std::thread& helper : helpers) helper.join();

  // The zlib header (deflate with a 32 KiB window, the fastest level, its
  // check bits), the bands, the adler32 of every row.
  data->assign({0x78, 0x01});
  uLong adler = 1;
  for (const Band& band : bands) {
    if (!band.done) return false;
    const BandOutput& out = band.output;
    data->insert(data->end(), out.deflated.data(), out.deflated.data() + out.deflatedSize);
    adler = adler32_combine(adler, out.adler, static_cast<z_off_t>(out.inBytes));
  }
  for (int shift = 24; shift >= 0; shift -= 8) data->push_back(static_cast<uint8_t>(adler >> shift));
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
    std::vector<uint8_t> data;
    if (!DeflateImage(source, &data)) throw std::bad_alloc();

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

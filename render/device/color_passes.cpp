// The colour passes that follow a finished picture. CountColors builds a
// histogram of the colour buffer at 6 bits per channel, keeps the 240 most
// frequent colours in a sorted candidate list and loads them into palette
// entries 0..239; RestoreColors then redraws the bitmap from the colour
// buffer, letting GDI pick the nearest entry of that palette for each word.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "render/device/color_byte.h"
#include "render/device/device.h"
#include "render/live_records.h"

namespace qvx {

using namespace platform;

namespace {

constexpr int kLevels = 64;           // 6-bit channel levels
constexpr int kCandidateCount = 240;  // palette entries the counted colours take
constexpr uint32_t kHistogramCells = kLevels * kLevels * kLevels;
constexpr uint32_t kHistogramBytes = kHistogramCells * sizeof(uint32_t);  // 1 MB
constexpr int kBandRows = 10;                                             // RestoreColors copies to the window per band

// Histogram cell of a colour-buffer word 0x02BBGGRR: blue is the slowest
// index, red the fastest; each channel's top six bits.
uint32_t CellOf(uint32_t word) { return ((word >> 2) & 0x3Fu) | ((word >> 4) & 0xFC0u) | ((word >> 6) & 0x3F000u); }

void RealizeInBothDCs(const View* view) {
  RealizePalette(view->windowDC);
  RealizePalette(view->memoryDC);
}

// A colour the count keeps, and where it stands among the kept ones. The
// kept colours are in ascending order of count, and of equal counts the one
// that came in last stands first; `since` grows with every colour that
// comes in, so that order is (count ascending, since descending) and no two
// kept colours tie.
struct Kept {
  int32_t count;
  uint32_t since;
  uint8_t red, green, blue;
};

bool StandsBefore(const Kept& a, const Kept& b) {
  return a.count < b.count || (a.count == b.count && a.since > b.since);
}

// The kept colours as a heap whose top is the one that stands first: the
// least frequent, which a more frequent cell displaces. Replacing the top and
// sifting it down keeps the order a sorted list of them would have, at a few
// comparisons a colour instead of a walk along the list.
class KeptColors {
 public:
  static constexpr uint32_t kKept = kCandidateCount;
  // Unfilled colours of count 0, standing in their index order.
  KeptColors() {
    for (uint32_t n = 0; n < kKept; ++n) heap_[n] = Kept{0, kKept - 1 - n, 0, 0, 0};
  }
  int32_t LeastCount() const { return heap_[0].count; }
  void ReplaceLeast(int32_t count, uint8_t red, uint8_t green, uint8_t blue) {
    const Kept coming{count, next_++, red, green, blue};
    uint32_t at = 0;
    for (;;) {
      uint32_t child = 2 * at + 1;
      if (child >= kKept) break;
      if (child + 1 < kKept && StandsBefore(heap_[child + 1], heap_[child])) ++child;
      if (!StandsBefore(heap_[child], coming)) break;
      heap_[at] = heap_[child];
      at = child;
    }
    heap_[at] = coming;
  }
  // In standing order: least frequent first.
  const Kept* Sorted() {
    std::sort(heap_, heap_ + kKept, StandsBefore);
    return heap_;
  }

 private:
  Kept heap_[kKept];
  uint32_t next_ = kKept;
};

}  // namespace

void SetPaletteColor(int16_t index, const Vector3* color, View* view) {
  if (color == nullptr || !records::IsLiveView(view)) return;
  // Realising sends the other windows WM_PALETTECHANGED.
  records::DrawingCall call;
  // Each channel in single precision, truncated toward zero.
  PALETTEENTRY entry{ChannelByte(color->x * 255.0f), ChannelByte(color->y * 255.0f), ChannelByte(color->z * 255.0f), 0};
  // An index outside the palette sets nothing.
  SetPaletteEntries(view->palette, static_cast<uint16_t>(index), 1, &entry);
  RealizeInBothDCs(view);
}

void SortColorList(ColorNode** head) {
  if (head == nullptr || *head == nullptr || (*head)->next == nullptr) return;
  // Bubble passes over the links until one makes no exchange. Only strictly
  // smaller counts move forward, so equal counts keep their order.
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (ColorNode** link = head; (*link)->next != nullptr; link = &(*link)->next) {
      ColorNode* first = *link;
      ColorNode* second = first->next;
      if (second->count < first->count) {
        first->next = second->next;
        second->next = first;
        *link = second;
        exchanged = true;
      }
    }
  }
}

void CountColors(View* view) {
  if (!records::IsLiveView(view) || view->active == 0) return;
  records::DrawingCall call;                 // the View stays while this call polls
  if (view->colorBuffer == nullptr) return;  // never locked

  HGLOBAL histogramHandle = GlobalAlloc(GHND, kHistogramBytes);
  if (histogramHandle == 0) return;
  auto* histogram = static_cast<uint32_t*>(GlobalLock(histogramHandle));
  if (histogram == nullptr) {
    GlobalFree(histogramHandle);
    return;
  }

  // Stop does not cut the count short; it takes effect in RestoreColors.
  // The histogram's rows (one blue and green level, every red) are laid out
  // in the order a colour first fell in them, so that the count touches as
  // little of the block as it can: rowSlot holds a row's place plus one, 0
  // for a row no colour fell in, which holds zeros and is never read.
  uint16_t rowSlot[kLevels * kLevels] = {};
  uint32_t rowsUsed = 0;
  const int32_t rowLength = view->width;
  for (int y = 0; y < view->height; ++y) {
    const uint32_t* words = view->colorBuffer + static_cast<size_t>(y) * rowLength;
    // A run of equal words is counted with one addition.
    for (int x = 0; x < rowLength;) {
      const uint32_t word = words[x];
      int run = 1;
      while (x + run < rowLength && words[x + run] == word) ++run;
      x += run;
      const uint32_t cell = CellOf(word);
      uint16_t& slot = rowSlot[cell / kLevels];
      if (slot == 0) slot = static_cast<uint16_t>(++rowsUsed);
      histogram[(slot - 1) * kLevels + cell % kLevels] += static_cast<uint32_t>(run);
    }
    PollMessages(view);
  }

  // The candidates, in ascending order of count: the least frequent colour
  // kept is the one a more frequent cell displaces.
  KeptColors kept;

  // Blue, then green, then red, each ascending. A cell must beat the least
  // frequent kept colour strictly, so empty cells never enter and of equally
  // frequent colours the one met first stays.
  for (int blue = 0; blue < kLevels; ++blue) {
    for (int green = 0; green < kLevels; ++green) {
      // A row no colour fell in holds zeros, none of which beats the least.
      const uint32_t slot = rowSlot[blue * kLevels + green];
      if (slot == 0) continue;
      const uint32_t* row = histogram + (slot - 1) * kLevels;
      // The least kept count changes only when a cell beats it, so a row in
      // which no cell does is passed over whole.
      int32_t rowMost = INT32_MIN;
      for (int red = 0; red < kLevels; ++red) rowMost = std::max(rowMost, static_cast<int32_t>(row[red]));
      if (rowMost <= kept.LeastCount()) continue;
      for (int red = 0; red < kLevels; ++red) {
        const int32_t count = static_cast<int32_t>(row[red]);
        if (count > kept.LeastCount())
          kept.ReplaceLeast(count, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
      }
    }
    PollMessages(view);
  }

  // Entry n from the n-th kept colour: 0 is the least frequent (black while
  // colours stay unfilled), 239 the most frequent. Levels times 4 give
  // 0..252.
  PALETTEENTRY entries[kCandidateCount];
  const Kept* sorted = kept.Sorted();
  for (int n = 0; n < kCandidateCount; ++n)
    entries[n] = PALETTEENTRY{static_cast<uint8_t>(sorted[n].red * 4), static_cast<uint8_t>(sorted[n].green * 4),
                              static_cast<uint8_t>(sorted[n].blue * 4), 0};
  // Entries 240..255 keep their grey levels.
  SetPaletteEntries(view->palette, 0, kCandidateCount, entries);
  RealizeInBothDCs(view);

  // The rows used back to zeros: the freed block can then serve the next
  // count as it is.
  std::fill_n(histogram, static_cast<size_t>(rowsUsed) * kLevels, 0u);
  GlobalUnlock(histogramHandle);
  GlobalNoteZeroed(histogramHandle);
  GlobalFree(histogramHandle);
}

void RestoreColors(View* view) {
  if (!records::IsLiveView(view) || view->active == 0) return;
  records::DrawingCall call;                 // the View stays while this call polls
  if (view->colorBuffer == nullptr) return;  // never locked

  // The View's size, DCs and buffers stay what they are while it lives.
  const int32_t width = view->width;
  const HDC memoryDC = view->memoryDC;
  for (int y = 0; y < view->height; ++y) {
    const uint32_t* words = view->colorBuffer + static_cast<size_t>(y) * width;
    // The bitmap's row, looked up once and again after any poll that moved
    // the surface epoch. Each pixel is SetPixel of its word on that row: the
    // word's 0x02 marker picks the nearest entry of the View's palette. That
    // entry is found once for a run of equal words, as long as the epoch
    // stands still, since then the palette is the same. `row` is a copy of
    // the row taken, which the compiler can keep in registers.
    PixelRow taken = GetPixelRow(memoryDC, static_cast<int16_t>(y));
    PixelRow row = taken;
    uint64_t epoch = SurfaceEpoch();
    // `index` is the entry of `word`; kNone is no word at all.
    constexpr uint64_t kNone = UINT64_MAX;
    uint64_t word = kNone;
    uint8_t index = 0;
    for (int x = 0; x < width; ++x) {
      if (epoch != SurfaceEpoch()) [[unlikely]] {
        taken = GetPixelRow(memoryDC, static_cast<int16_t>(y));
        row = taken;
        epoch = SurfaceEpoch();
        word = kNone;
      }
      const uint32_t next = words[x];
      if (next != word) {
        word = next;
        index = RowColorIndex(taken, next);
      }
      SetRowIndex(row, static_cast<int16_t>(x), index);
      PollMessages(view);
    }
    // After Stop the rows drawn so far stay in the bitmap; the window keeps
    // the bands copied so far until its next repaint.
    if (view->active == 0) return;
    if ((y + 1) % kBandRows == 0 && !IsIconic(view->window)) {
      int16_t bandTop = static_cast<int16_t>(y + 1 - kBandRows);
      BitBlt(view->windowDC, 0, bandTop, view->width, kBandRows, view->memoryDC, 0, bandTop, SRCCOPY);
    }
  }
  if (!IsIconic(view->window)) BitBlt(view->windowDC, 0, 0, view->width, view->height, view->memoryDC, 0, 0, SRCCOPY);
}

}  // namespace qvx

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

constexpr int kLevels = 64;                        // 6-bit channel levels
constexpr int kCandidateCount = 240;               // palette entries the counted colours take
constexpr uint32_t kHistogramCells = kLevels * kLevels * kLevels;
constexpr uint32_t kHistogramBytes = kHistogramCells * sizeof(uint32_t);  // 1 MB
constexpr int kBandRows = 10;                      // RestoreColors copies to the window per band

// Histogram cell of a colour-buffer word 0x02BBGGRR: blue is the slowest
// index, red the fastest.
uint32_t CellOf(uint32_t word) {
  uint32_t red = (word & 0xFF) >> 2;
  uint32_t green = ((word >> 8) & 0xFF) >> 2;
  uint32_t blue = ((word >> 16) & 0xFF) >> 2;
  return blue * (kLevels * kLevels) + green * kLevels + red;
}

void RealizeInBothDCs(const View* view) {
  RealizePalette(view->windowDC);
  RealizePalette(view->memoryDC);
}

// SortColorList after only the head's count has grown, in one walk. The rest
// of the list is already in order, so the bubble passes would carry the head
// forward past every node with a smaller count and stop before the first
// with an equal or larger one; this puts it there directly.
void MoveHeadIntoPlace(ColorNode** head) {
  ColorNode* moving = *head;
  if (moving->next == nullptr || moving->next->count >= moving->count) return;
  ColorNode* before = moving->next;
  *head = before;
  while (before->next != nullptr && before->next->count < moving->count) before = before->next;
  moving->next = before->next;
  before->next = moving;
}

}  // namespace

void SetPaletteColor(int16_t index, const Vector3* color, View* view) {
  if (color == nullptr || !records::IsLiveView(view)) return;
  // Realising sends the other windows WM_PALETTECHANGED.
  records::DrawingCall call;
  // Each channel in single precision, truncated toward zero.
  PALETTEENTRY entry{ChannelByte(color->x * 255.0f), ChannelByte(color->y * 255.0f),
                     ChannelByte(color->z * 255.0f), 0};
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
  records::DrawingCall call;  // the View stays while this call polls
  if (view->colorBuffer == nullptr) return;  // never locked

  HGLOBAL histogramHandle = GlobalAlloc(GHND, kHistogramBytes);
  if (histogramHandle == 0) return;
  auto* histogram = static_cast<uint32_t*>(GlobalLock(histogramHandle));
  if (histogram == nullptr) {
    GlobalFree(histogramHandle);
    return;
  }

  // Stop does not cut the count short; it takes effect in RestoreColors.
  // Which histogram rows (one blue and green level, every red) a colour
  // fell in: the others hold zeros and are never read, so their memory is
  // never touched.
  bool rowCounted[kLevels * kLevels] = {};
  const int32_t rowLength = view->width;
  for (int y = 0; y < view->height; ++y) {
    for (int x = 0; x < view->width; ++x) {
      const uint32_t cell = CellOf(view->colorBuffer[y * rowLength + x]);
      ++histogram[cell];
      rowCounted[cell / kLevels] = true;
    }
    PollMessages(view);
  }

  // The candidates, in ascending order of count: the head holds the least
  // frequent colour kept, the one a more frequent cell displaces.
  ColorNode nodes[kCandidateCount];
  for (int n = 0; n + 1 < kCandidateCount; ++n) nodes[n].next = &nodes[n + 1];
  ColorNode* head = &nodes[0];

  // Blue, then green, then red, each ascending. A cell must beat the head
  // strictly, so empty cells never enter and of equally frequent colours
  // the one met first stays.
  for (int blue = 0; blue < kLevels; ++blue) {
    for (int green = 0; green < kLevels; ++green) {
      // A row no colour fell in holds zeros, none of which beats the head.
      if (!rowCounted[blue * kLevels + green]) continue;
      const uint32_t* row = histogram + blue * (kLevels * kLevels) + green * kLevels;
      // The head changes only when a cell beats it, so a row in which no
      // cell does is passed over whole; most rows of a picture are empty.
      int32_t rowMost = INT32_MIN;
      for (int red = 0; red < kLevels; ++red) rowMost = std::max(rowMost, static_cast<int32_t>(row[red]));
      if (rowMost <= head->count) continue;
      for (int red = 0; red < kLevels; ++red) {
        int32_t count = static_cast<int32_t>(row[red]);
        if (count > head->count) {
          head->count = count;
          head->red = static_cast<uint8_t>(red);
          head->green = static_cast<uint8_t>(green);
          head->blue = static_cast<uint8_t>(blue);
          MoveHeadIntoPlace(&head);
        }
      }
    }
    PollMessages(view);
  }

  // Entry n from the n-th node: 0 is the least frequent kept colour (black
  // while nodes stay unfilled), 239 the most frequent. Levels times 4 give
  // 0..252.
  PALETTEENTRY entries[kCandidateCount];
  int n = 0;
  for (const ColorNode* node = head; node != nullptr && n < kCandidateCount; node = node->next, ++n) {
    entries[n] = PALETTEENTRY{static_cast<uint8_t>(node->red * 4), static_cast<uint8_t>(node->green * 4),
                              static_cast<uint8_t>(node->blue * 4), 0};
  }
  // Entries 240..255 keep their grey levels.
  SetPaletteEntries(view->palette, 0, kCandidateCount, entries);
  RealizeInBothDCs(view);

  GlobalUnlock(histogramHandle);
  GlobalFree(histogramHandle);
}

void RestoreColors(View* view) {
  if (!records::IsLiveView(view) || view->active == 0) return;
  records::DrawingCall call;  // the View stays while this call polls
  if (view->colorBuffer == nullptr) return;  // never locked

  const int32_t rowLength = view->width;
  for (int y = 0; y < view->height; ++y) {
    // The bitmap's row, looked up once and again after any poll that moved
    // the surface epoch; SetRowColor is SetPixel on it.
    PixelRow row = GetPixelRow(view->memoryDC, static_cast<int16_t>(y));
    uint64_t epoch = SurfaceEpoch();
    for (int x = 0; x < view->width; ++x) {
      if (epoch != SurfaceEpoch()) {
        row = GetPixelRow(view->memoryDC, static_cast<int16_t>(y));
        epoch = SurfaceEpoch();
      }
      // The word goes to GDI as it is: its 0x02 marker picks the nearest
      // entry of the View's palette.
      SetRowColor(row, static_cast<int16_t>(x), view->colorBuffer[y * rowLength + x]);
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

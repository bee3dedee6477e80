// The colour passes held to plain loops that do the same work the simplest
// way: a full histogram, the candidate list kept sorted by SortColorList, one
// SetPixel of each colour word and one poll after it. Both run on the same
// pictures and palettes, and at every poll the bitmap, the window and the
// palette must be the same.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "device_fixture.h"

namespace devicetest {
namespace {

using namespace platform;
using namespace qvx;

constexpr int kLevels = 64;
constexpr int kKept = 240;

// Deterministic pictures, palettes and changes.
class TestRandom {
 public:
  explicit TestRandom(uint32_t seed) : engine_(seed) {}
  uint32_t Next() { return static_cast<uint32_t>(engine_()); }
  uint8_t Byte() { return static_cast<uint8_t>(Next()); }

 private:
  std::mt19937 engine_;
};

void ReferenceCount(View* view) {
  std::vector<uint32_t> histogram(kLevels * kLevels * kLevels, 0);
  for (int y = 0; y < view->height; ++y) {
    for (int x = 0; x < view->width; ++x) {
      const uint32_t word = view->colorBuffer[y * view->width + x];
      const uint32_t red = (word & 0xFF) >> 2, green = ((word >> 8) & 0xFF) >> 2, blue = ((word >> 16) & 0xFF) >> 2;
      ++histogram[(blue * kLevels + green) * kLevels + red];
    }
    PollMessages(view);
  }
  ColorNode nodes[kKept];
  for (int n = 0; n + 1 < kKept; ++n) nodes[n].next = &nodes[n + 1];
  ColorNode* head = &nodes[0];
  for (int blue = 0; blue < kLevels; ++blue) {
    for (int green = 0; green < kLevels; ++green)
      for (int red = 0; red < kLevels; ++red) {
        const int32_t count = static_cast<int32_t>(histogram[(blue * kLevels + green) * kLevels + red]);
        if (count <= head->count) continue;
        *head = ColorNode{count, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue),
                          head->next};
        SortColorList(&head);
      }
    PollMessages(view);
  }
  PALETTEENTRY entries[kKept];
  int n = 0;
  for (const ColorNode* node = head; node != nullptr; node = node->next, ++n)
    entries[n] = PALETTEENTRY{static_cast<uint8_t>(node->red * 4), static_cast<uint8_t>(node->green * 4),
                              static_cast<uint8_t>(node->blue * 4), 0};
  SetPaletteEntries(view->palette, 0, kKept, entries);
  RealizePalette(view->windowDC);
  RealizePalette(view->memoryDC);
}

void ReferenceRestore(View* view) {
  for (int y = 0; y < view->height; ++y) {
    for (int x = 0; x < view->width; ++x) {
      SetPixel(view->memoryDC, static_cast<int16_t>(x), static_cast<int16_t>(y),
               view->colorBuffer[y * view->width + x]);
      PollMessages(view);
    }
    if (view->active == 0) return;
    if ((y + 1) % 10 == 0 && !IsIconic(view->window))
      BitBlt(view->windowDC, 0, static_cast<int16_t>(y - 9), view->width, 10, view->memoryDC, 0,
             static_cast<int16_t>(y - 9), SRCCOPY);
  }
  if (!IsIconic(view->window)) BitBlt(view->windowDC, 0, 0, view->width, view->height, view->memoryDC, 0, 0, SRCCOPY);
}

// At every poll, a digest of everything the passes show: each pixel of the
// bitmap and of the window, and the palette. At chosen polls it also does
// what a program could do between two pixels: change the palette's
// entries, and colour words the pass may not have read yet.
class PassWatcher : public HostHooks {
 public:
  PassWatcher(View* view, uint64_t changeAt, uint32_t seed) : view_(view), changeAt_(changeAt), seed_(seed) {}

  void OnPoll() override {
    uint64_t digest = 1469598103934665603u;
    auto mix = [&](uint64_t value) { digest = (digest ^ value) * 1099511628211u; };
    for (int y = 0; y < view_->height; ++y)
      for (int x = 0; x < view_->width; ++x) {
        mix(static_cast<uint64_t>(GetPixelIndex(view_->memoryDC, x, y)));
        mix(static_cast<uint64_t>(GetPixelIndex(view_->windowDC, x, y)));
      }
    PALETTEENTRY entries[256];
    GetPaletteEntries(view_->palette, 0, 256, entries);
    for (const PALETTEENTRY& e : entries) mix(static_cast<uint64_t>(e.peRed << 16 | e.peGreen << 8 | e.peBlue));
    digests.push_back(digest);
    if (++polls_ == changeAt_) {
      // Every entry moves one place down, so that nearly every colour's
      // nearest entry changes.
      PALETTEENTRY moved[256];
      for (int i = 0; i < 256; ++i) moved[i] = entries[(i + 1) % 256];
      SetPaletteEntries(view_->palette, 0, 256, moved);
      TestRandom random(seed_);
      const int pixels = view_->width * view_->height;
      for (int i = 0; i < 8; ++i) view_->colorBuffer[random.Next() % pixels] = PALETTERGB(random.Byte(), 0, 0);
    }
  }
  std::vector<uint64_t> digests;

 private:
  View* view_;
  uint64_t changeAt_;
  uint32_t seed_;
  uint64_t polls_ = 0;
};

// Pictures of the kinds the passes meet: a few flat areas with long runs,
// smooth ramps, and noise of thousands of colours (enough misses of the
// colour cache to build the nearest-colour cells).
uint32_t PictureWord(int kind, int x, int y, TestRandom& random) {
  switch (kind) {
    case 0: return Word(static_cast<uint8_t>(x / 5 * 40), static_cast<uint8_t>(y / 7 * 30), 90);
    case 1: return Word(static_cast<uint8_t>(x * 3 + y), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x * y));
    default: {
      const uint32_t bits = random.Next();
      // Some pixels repeat their left neighbour, as shaded spans do.
      return Word(static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16));
    }
  }
}

class ColorPassReferenceTest : public DeviceTest {
 protected:
  // Grey ramp back in the palette and index 0 in every pixel of both DCs.
  void Reset(View* view) {
    PALETTEENTRY grey[256];
    for (int i = 0; i < 256; ++i)
      grey[i] = PALETTEENTRY{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    SetPaletteEntries(view->palette, 0, 256, grey);
    RealizePalette(view->windowDC);
    RealizePalette(view->memoryDC);
    for (int y = 0; y < view->height; ++y)
      for (int x = 0; x < view->width; ++x) {
        SetPixel(view->memoryDC, x, y, PALETTEINDEX(0));
        SetPixel(view->windowDC, x, y, PALETTEINDEX(0));
      }
    PollMessages(view);
  }
};

TEST_F(ColorPassReferenceTest, EveryPixelPaletteEntryAndPollAsThePlainPasses) {
  struct Case {
    int16_t width, height;
    int kind;
    bool count;         // count first, or restore on a random palette
    uint64_t changeAt;  // the poll after which the program changes things, 0 for none
  };
  const Case cases[] = {
      {37, 29, 0, true, 0},    {37, 29, 1, true, 0},   {64, 64, 2, true, 0},    {1, 1, 2, true, 0},
      {23, 31, 0, true, 300},  {64, 64, 2, true, 900}, {64, 64, 2, true, 4100}, {40, 20, 2, false, 0},
      {40, 20, 1, false, 350}, {300, 2, 1, true, 0},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " kind " << c.kind << (c.count ? " counted" : "")
                                    << " change at " << c.changeAt);
    View* view = MakeView(c.width, c.height);
    TestRandom picture(++seed);
    std::vector<uint32_t> words(static_cast<size_t>(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool repeat = x > 0 && picture.Next() % 3 == 0;
        words[y * c.width + x] = repeat ? words[y * c.width + x - 1] : PictureWord(c.kind, x, y, picture);
      }
    std::vector<PALETTEENTRY> palette(256);
    for (PALETTEENTRY& e : palette) e = PALETTEENTRY{picture.Byte(), picture.Byte(), picture.Byte(), 0};

    std::vector<uint64_t> digests[2];
    std::vector<PALETTEENTRY> counted[2];
    for (int run = 0; run < 2; ++run) {
      Reset(view);
      std::copy(words.begin(), words.end(), view->colorBuffer);
      if (!c.count) SetPaletteEntries(view->palette, 0, 256, palette.data());
      PassWatcher watcher(view, c.changeAt, seed);
      system.host = &watcher;
      if (c.count) run == 0 ? ReferenceCount(view) : CountColors(view);
      counted[run] = PaletteOf(view);
      run == 0 ? ReferenceRestore(view) : RestoreColors(view);
      system.host = nullptr;
      digests[run] = watcher.digests;
    }
    for (int i = 0; i < 256; ++i)
      ASSERT_TRUE(SameEntry(counted[1][i], counted[0][i])) << "palette entry " << i << " after the count";
    ASSERT_EQ(digests[1].size(), digests[0].size()) << "polls";
    for (size_t p = 0; p < digests[0].size(); ++p) ASSERT_EQ(digests[1][p], digests[0][p]) << "at poll " << p + 1;
    ForgetView(view);
  }
}

}  // namespace
}  // namespace devicetest

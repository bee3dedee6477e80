// Colour counting and restore: the candidate list's sort, which colours the
// palette keeps and in what order, the Stop command during the passes, a
// minimised window, and histogram failures.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace devicetest {
namespace {

using namespace platform;
using namespace qvx;

// --- SortColorList ----------------------------------------------------------

// Sorts a list of the given counts; each node's red field holds its place in
// the input, so stability shows. Returns the places in list order.
std::vector<int> SortedPlaces(const std::vector<int32_t>& counts) {
  std::vector<ColorNode> nodes(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    nodes[i].count = counts[i];
    nodes[i].red = static_cast<uint8_t>(i);
    nodes[i].next = i + 1 < counts.size() ? &nodes[i + 1] : nullptr;
  }
  ColorNode* head = nodes.empty() ? nullptr : &nodes[0];
  SortColorList(&head);
  std::vector<int> places;
  for (ColorNode* node = head; node != nullptr && places.size() <= counts.size(); node = node->next)
    places.push_back(node->red);
  return places;
}

TEST(SortColorListTest, SortsAscendingAndKeepsEqualCountsInOrder) {
  // Small lists in full against a stable sort: lengths 0..7, counts 0..2 and
  // a negative count, which compares as signed.
  const int32_t values[] = {-1, 0, 1, 2};
  for (int length = 0; length <= 7; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 4;
    for (int code = 0; code < combinations; ++code) {
      std::vector<int32_t> counts;
      for (int i = 0, c = code; i < length; ++i, c /= 4) counts.push_back(values[c % 4]);
      std::vector<int> expected(counts.size());
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
      std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return counts[a] < counts[b]; });
      ASSERT_EQ(SortedPlaces(counts), expected) << "length " << length << " code " << code;
    }
  }
}

TEST(SortColorListTest, AcceptsAnEmptyList) {
  ColorNode* head = nullptr;
  SortColorList(&head);
  EXPECT_EQ(head, nullptr);
  SortColorList(nullptr);
}

// --- CountColors and RestoreColors -----------------------------------------

class ColorPassTest : public DeviceTest {};

PALETTEENTRY Entry(uint8_t red, uint8_t green, uint8_t blue) { return PALETTEENTRY{red, green, blue, 0}; }

// Spelt with snprintf, which GCC's -Wrestrict does not misread.
std::string Describe(const PALETTEENTRY& e) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", e.peRed, e.peGreen, e.peBlue);
  return text;
}

void ExpectGreyTail(const std::vector<PALETTEENTRY>& palette) {
  for (int i = 240; i < 256; ++i) {
    const uint8_t level = static_cast<uint8_t>(i);
    EXPECT_TRUE(SameEntry(palette[i], Entry(level, level, level))) << i << " " << Describe(palette[i]);
  }
}

TEST_F(ColorPassTest, OneColourImageGivesThatColourAtSixBitsInEntry239) {
  struct OneColour {
    uint8_t red, green, blue;
    PALETTEENTRY kept;
  };
  const OneColour cases[] = {
      {255, 128, 7, Entry(252, 128, 4)},  // cell 63 + 32 * 64 + 1 * 4096
      {3, 3, 3, Entry(0, 0, 0)},          // below one level: black
      {0, 0, 0, Entry(0, 0, 0)},
      {4, 129, 250, Entry(4, 128, 248)},
  };
  for (const OneColour& c : cases) {
    SCOPED_TRACE(Describe(Entry(c.red, c.green, c.blue)));
    View* view = MakeView(24, 13);
    FillColors(view, [&](int, int) { return Word(c.red, c.green, c.blue); });
    CountColors(view);
    std::vector<PALETTEENTRY> palette = PaletteOf(view);
    EXPECT_TRUE(SameEntry(palette[239], c.kept)) << Describe(palette[239]);
    for (int i = 0; i < 239; ++i) ASSERT_TRUE(SameEntry(palette[i], Entry(0, 0, 0))) << i;
    ExpectGreyTail(palette);

    RestoreColors(view);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 24; ++x) {
        const PALETTEENTRY& shown = palette[GetPixelIndex(view->memoryDC, x, y)];
        ASSERT_TRUE(SameEntry(shown, c.kept)) << x << "," << y << " " << Describe(shown);
      }
    ForgetView(view);
  }
}

// Scan order of a cell: blue slowest, red fastest.
int ScanIndex(uint32_t word) {
  return (((word >> 16) & 0xFF) >> 2) * 4096 + (((word >> 8) & 0xFF) >> 2) * 64 + ((word & 0xFF) >> 2);
}

// The palette the counting must give: the 240 most frequent cells, ties to
// the cell met first in scan order; in the list they stand by ascending
// count, and of equal counts the later-scanned one nearer the head; unfilled
// (black) entries first.
std::vector<PALETTEENTRY> ExpectedCountedPalette(const View* view) {
  std::vector<int32_t> histogram(64 * 64 * 64, 0);
  for (int i = 0; i < view->width * view->height; ++i) ++histogram[ScanIndex(view->colorBuffer[i])];
  std::vector<int> cells;
  for (int cell = 0; cell < 64 * 64 * 64; ++cell)
    if (histogram[cell] > 0) cells.push_back(cell);
  std::stable_sort(cells.begin(), cells.end(), [&](int a, int b) { return histogram[a] > histogram[b]; });
  if (cells.size() > 240) cells.resize(240);
  std::sort(cells.begin(), cells.end(),
            [&](int a, int b) { return histogram[a] != histogram[b] ? histogram[a] < histogram[b] : a > b; });
  std::vector<PALETTEENTRY> entries(240 - cells.size(), Entry(0, 0, 0));
  for (int cell : cells)
    entries.push_back(Entry(static_cast<uint8_t>((cell % 64) * 4), static_cast<uint8_t>((cell / 64 % 64) * 4),
                            static_cast<uint8_t>((cell / 4096) * 4)));
  return entries;
}

TEST_F(ColorPassTest, KeepsThe240MostFrequentColoursTiesByScanOrder) {
  // 400 colours with skewed frequencies, with the low two bits of each
  // channel varying, so that several words share a cell.
  View* view = MakeView(64, 64);
  std::mt19937 random(12345);
  std::vector<uint32_t> pool;
  for (int i = 0; i < 400; ++i) pool.push_back(random() & 0x00FCFCFC);
  FillColors(view, [&](int, int) {
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    uint32_t base = pool[static_cast<size_t>(u * u * u * pool.size())];
    return 0x02000000u | base | (random() & 0x00030303);
  });
  const std::vector<PALETTEENTRY> expected = ExpectedCountedPalette(view);
  CountColors(view);
  const std::vector<PALETTEENTRY> palette = PaletteOf(view);
  for (int i = 0; i < 240; ++i)
    ASSERT_TRUE(SameEntry(palette[i], expected[i]))
        << i << ": " << Describe(palette[i]) << " expected " << Describe(expected[i]);
  ExpectGreyTail(palette);
}

TEST_F(ColorPassTest, AtTheThresholdRedInnermostDecides) {
  // 239 colours twice each, then two colours once each that compete for the
  // last place: (red 1, green 0) comes before (red 0, green 1) in scan order,
  // although the image holds the second one first.
  View* view = MakeView(480, 1);
  for (int i = 0; i < 239; ++i) {
    uint32_t word = Word(static_cast<uint8_t>((i % 16) * 16), static_cast<uint8_t>((i / 16) * 16), 200);
    view->colorBuffer[2 * i] = word;
    view->colorBuffer[2 * i + 1] = word;
  }
  view->colorBuffer[478] = Word(0, 4, 0);
  view->colorBuffer[479] = Word(4, 0, 0);
  CountColors(view);
  std::vector<PALETTEENTRY> palette = PaletteOf(view);
  EXPECT_TRUE(SameEntry(palette[0], Entry(4, 0, 0))) << Describe(palette[0]);
  for (int i = 1; i < 240; ++i) ASSERT_EQ(palette[i].peBlue, 200) << i;

  // 241 colours once each: the last in scan order is left out, and the
  // first in scan order ends in entry 239.
  View* single = MakeView(241, 1);
  for (int i = 0; i < 241; ++i)
    single->colorBuffer[240 - i] = Word(static_cast<uint8_t>((i % 60) * 4), 8, static_cast<uint8_t>((i / 60) * 4));
  CountColors(single);
  palette = PaletteOf(single);
  EXPECT_TRUE(SameEntry(palette[239], Entry(0, 8, 0))) << Describe(palette[239]);
  EXPECT_TRUE(SameEntry(palette[0], Entry(236, 8, 12))) << Describe(palette[0]);
  for (const PALETTEENTRY& e : palette) EXPECT_FALSE(SameEntry(e, Entry(0, 8, 16))) << "the last one is kept";
}

TEST_F(ColorPassTest, StoppedViewIsNeitherCountedNorRestored) {
  View* view = MakeView(20, 20);
  FillColors(view, [](int x, int y) { return Word(x * 12, y * 12, 77); });
  PostMessage(view->window, WM_SYSCOMMAND, kStopCommand, 0);
  PollMessages(view);
  ASSERT_EQ(view->active, 0);
  const std::vector<PALETTEENTRY> before = PaletteOf(view);
  const uint64_t allocations = GetMemoryStats().allocations;
  CountColors(view);
  RestoreColors(view);
  EXPECT_EQ(GetMemoryStats().allocations, allocations) << "no histogram";
  const std::vector<PALETTEENTRY> after = PaletteOf(view);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(SameEntry(after[i], before[i])) << i;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(GetPixelIndex(view->memoryDC, x, y), 0) << x << "," << y;
}

// Chooses Stop in a window after a given number of polls, as a user would
// during a pass.
class StopAfterPolls : public HostHooks {
 public:
  StopAfterPolls(HWND window, uint64_t polls) : window_(window), polls_(polls) {}
  void OnPoll() override {
    if (++seen_ == polls_) PostMessage(window_, WM_SYSCOMMAND, kStopCommand, 0);
  }
  uint64_t seen() const { return seen_; }

 private:
  HWND window_;
  uint64_t polls_;
  uint64_t seen_ = 0;
};

// Counts the message-queue polls, one for each PollMessages on a quiet queue.
class PollCounter : public HostHooks {
 public:
  void OnPoll() override { ++polls; }
  uint64_t polls = 0;
};

TEST_F(ColorPassTest, CountingPollsPerRowAndBlueLevelRestoringPerPixel) {
  struct Size {
    int16_t width, height;
  };
  for (const Size& size : {Size{10, 30}, Size{1, 1}, Size{37, 3}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    View* view = MakeView(size.width, size.height);
    FillColors(view, [](int x, int y) { return Word(x * 7, y * 9, 30); });
    PollCounter counter;
    system.host = &counter;
    CountColors(view);
    const uint64_t counting = counter.polls;
    counter.polls = 0;
    RestoreColors(view);
    const uint64_t restoring = counter.polls;
    system.host = nullptr;
    EXPECT_EQ(counting, static_cast<uint64_t>(size.height) + 64) << "one a row, one a blue level";
    EXPECT_EQ(restoring, static_cast<uint64_t>(size.width) * size.height) << "one a pixel";
    ForgetView(view);
  }
}

TEST_F(ColorPassTest, StopDuringCountingTakesEffectInRestore) {
  View* view = MakeView(10, 30);
  FillColors(view, [](int, int) { return Word(200, 100, 0); });
  StopAfterPolls stopper(view->window, 3);
  system.host = &stopper;
  CountColors(view);
  system.host = nullptr;
  EXPECT_EQ(view->active, 0);
  EXPECT_TRUE(SameEntry(PaletteOf(view)[239], Entry(200, 100, 0))) << "the count ran to its end";
  RestoreColors(view);
  EXPECT_EQ(GetPixelIndex(view->memoryDC, 0, 0), 0) << "restore did nothing";
}

TEST_F(ColorPassTest, StopDuringRestoreEndsAfterTheRowWithoutFurtherCopies) {
  constexpr int kWidth = 20;
  constexpr int kHeight = 40;
  View* view = MakeView(kWidth, kHeight);
  FillColors(view, [](int, int) { return Word(200, 40, 40); });
  CountColors(view);
  const int16_t restored = 239;  // the one colour's entry

  // Stop arrives with the poll after pixel (4, 25): row 25 still completes.
  StopAfterPolls stopper(view->window, 25 * kWidth + 5);
  system.host = &stopper;
  const uint64_t beeps = BeepCount();
  RestoreColors(view);
  system.host = nullptr;
  EXPECT_EQ(view->active, 0);
  EXPECT_EQ(BeepCount(), beeps + 1);
  EXPECT_EQ(stopper.seen(), 26u * kWidth + 1) << "one poll per pixel, one more to take the Stop";

  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      ASSERT_EQ(GetPixelIndex(view->memoryDC, x, y), y <= 25 ? restored : 0);
      ASSERT_EQ(GetPixelIndex(view->windowDC, x, y), y < 20 ? restored : 0) << "bands 0-9 and 10-19 only";
    }
  }
  // The next repaint shows the partly restored bitmap.
  InvalidateRect(view->window, nullptr, FALSE);
  PollMessages(view);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 7, 25), restored);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 7, 26), 0);
}

TEST_F(ColorPassTest, MinimisedWindowGetsNoCopiesButPaletteAndBitmapChange) {
  View* view = MakeView(30, 25);
  FillColors(view, [](int x, int) { return x < 15 ? Word(255, 0, 0) : Word(0, 0, 255); });
  PatBlt(view->windowDC, 0, 0, 30, 25, WHITENESS);
  ShowWindow(view->window, SW_MINIMIZE);
  PollMessages(view);
  ASSERT_TRUE(IsIconic(view->window));

  CountColors(view);
  RestoreColors(view);
  std::vector<PALETTEENTRY> palette = PaletteOf(view);
  EXPECT_TRUE(SameEntry(palette[GetPixelIndex(view->memoryDC, 3, 3)], Entry(252, 0, 0)));
  EXPECT_TRUE(SameEntry(palette[GetPixelIndex(view->memoryDC, 20, 3)], Entry(0, 0, 252)));
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(GetPixelIndex(view->windowDC, x, y), 255) << x << "," << y;

  // Restored, the window is repainted from the bitmap.
  ShowWindow(view->window, SW_RESTORE);
  PollMessages(view);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 3, 3), GetPixelIndex(view->memoryDC, 3, 3));
  EXPECT_EQ(GetPixelIndex(view->windowDC, 20, 24), GetPixelIndex(view->memoryDC, 20, 24));
}

TEST_F(ColorPassTest, RestoreWithoutCountingMapsOntoTheGreyRamp) {
  View* view = MakeView(8, 8);
  FillColors(view, [](int x, int) { return x < 4 ? Word(100, 100, 100) : Word(255, 255, 255); });
  RestoreColors(view);
  EXPECT_EQ(GetPixelIndex(view->memoryDC, 1, 1), 100);
  EXPECT_EQ(GetPixelIndex(view->memoryDC, 6, 1), 255);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 6, 7), 255) << "the final copy reached the window";
}

TEST_F(ColorPassTest, HistogramFailureLeavesThePaletteAndNothingBehind) {
  View* view = MakeView(8, 8);
  FillColors(view, [](int, int) { return Word(255, 0, 0); });
  const MemoryStats before = GetMemoryStats();
  for (FaultKind kind : {FaultKind::Allocation, FaultKind::Lock}) {
    InjectFault(kind, 1);
    CountColors(view);
    InjectFault(kind, 0);
    EXPECT_EQ(GetMemoryStats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(GetMemoryStats().liveBytes, before.liveBytes);
    EXPECT_TRUE(SameEntry(PaletteOf(view)[239], Entry(239, 239, 239)));
  }
  CountColors(view);
  EXPECT_GE(GetMemoryStats().peakBytes, before.liveBytes + (1u << 20)) << "a 1 MB histogram";
  EXPECT_TRUE(SameEntry(PaletteOf(view)[239], Entry(252, 0, 0)));
}

TEST_F(ColorPassTest, SetPaletteColorSetsOneEntryInSinglePrecision) {
  View* view = MakeView(8, 8);
  SetPixel(view->memoryDC, 1, 1, PALETTEINDEX(17));
  const Vector3 color{1.0f, 0.5f, 0.2f};  // 255, 127.5, 51.000004 (single)
  SetPaletteColor(17, &color, view);
  std::vector<PALETTEENTRY> palette = PaletteOf(view);
  EXPECT_TRUE(SameEntry(palette[17], Entry(255, 127, 51))) << Describe(palette[17]);
  EXPECT_TRUE(SameEntry(palette[16], Entry(16, 16, 16)));
  EXPECT_TRUE(SameEntry(palette[18], Entry(18, 18, 18)));
  EXPECT_EQ(GetPixel(view->memoryDC, 1, 1), RGB(255, 127, 51)) << "existing pixels change at once";
  EXPECT_EQ(RealizePalette(view->windowDC), 0) << "realised already";

  // Outside the palette nothing is set.
  SetPaletteColor(-1, &color, view);
  SetPaletteColor(256, &color, view);
  std::vector<PALETTEENTRY> after = PaletteOf(view);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(SameEntry(after[i], palette[i])) << i;
}

}  // namespace
}  // namespace devicetest

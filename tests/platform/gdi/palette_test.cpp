// Logical palettes: creation, entries, selection and realisation counts.
#include <string>

#include "gdi_test_support.h"

namespace qvx::platform {
namespace {

class PaletteTest : public GdiTest {};

TEST_F(PaletteTest, CreatePaletteTakesOneTo256Entries) {
  LOGPALETTE description;
  for (uint16_t count : {0, 257, 1000}) {
    SCOPED_TRACE(count);
    description.palNumEntries = count;
    EXPECT_EQ(CreatePalette(&description), 0);
  }
  EXPECT_EQ(CreatePalette(nullptr), 0);
  EXPECT_EQ(system.Live().palettes, 0u);
  for (uint16_t count : {1, 20, 256}) {
    description.palNumEntries = count;
    HPALETTE palette = CreatePalette(&description);
    ASSERT_NE(palette, 0);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), count);  // null entries: the size
  }
  EXPECT_EQ(system.Live().palettes, 3u);
}

TEST_F(PaletteTest, EntriesAreSetAndReadWithinThePaletteOnly) {
  HPALETTE palette = MakePalette(std::vector<PALETTEENTRY>(10));
  const PALETTEENTRY given[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
  struct Case {
    const char* name;
    uint16_t start, count, expected;
  };
  const Case cases[] = {
      {"inside", 2, 3, 3},       {"over the end", 8, 4, 2}, {"at the end", 10, 1, 0},
      {"far beyond", 300, 4, 0}, {"nothing", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HPALETTE fresh = MakePalette(std::vector<PALETTEENTRY>(10));
    EXPECT_EQ(SetPaletteEntries(fresh, c.start, c.count, given), c.expected);
    PALETTEENTRY read[10];
    ASSERT_EQ(GetPaletteEntries(fresh, 0, 10, read), 10);
    for (uint16_t i = 0; i < 10; ++i) {
      const bool written = i >= c.start && i < c.start + c.expected;
      EXPECT_EQ(read[i].peRed, written ? given[i - c.start].peRed : 0) << i;
      EXPECT_EQ(read[i].peBlue, written ? given[i - c.start].peBlue : 0) << i;
    }
    PALETTEENTRY tail[4] = {};
    EXPECT_EQ(GetPaletteEntries(fresh, c.start, c.count, tail), c.expected);
  }
  EXPECT_EQ(SetPaletteEntries(palette, 0, 1, nullptr), 0);
}

TEST_F(PaletteTest, TheDefaultPaletteHoldsTheTwentyStaticColoursAndCannotBeChanged) {
  HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  PALETTEENTRY entries[20];
  ASSERT_EQ(GetPaletteEntries(stock, 0, 256, entries), 20);
  EXPECT_EQ(EntryColor(entries[0]), RGB(0, 0, 0));
  EXPECT_EQ(EntryColor(entries[7]), RGB(192, 192, 192));
  EXPECT_EQ(EntryColor(entries[12]), RGB(128, 128, 128));
  EXPECT_EQ(EntryColor(entries[13]), RGB(255, 0, 0));
  EXPECT_EQ(EntryColor(entries[19]), RGB(255, 255, 255));
  const PALETTEENTRY red{255, 0, 0, 0};
  EXPECT_EQ(SetPaletteEntries(stock, 0, 1, &red), 0);
  ASSERT_EQ(GetPaletteEntries(stock, 0, 1, entries), 1);
  EXPECT_EQ(EntryColor(entries[0]), RGB(0, 0, 0));
}

TEST_F(PaletteTest, RealizePaletteCountsEntriesThatDifferFromTheLastRealisation) {
  HPALETTE grey = GreyPalette();
  HPALETTE twin = GreyPalette();
  HDC dc = MemoryDc(2, 2);
  EXPECT_EQ(RealizePalette(dc), 20);  // the default palette, first time in this DC
  EXPECT_EQ(RealizePalette(dc), 0);
  SelectPalette(dc, grey, FALSE);
  // Entry 0 is black in both palettes; 1..19 differ from the default ones
  // and 20..255 were never realised here.
  EXPECT_EQ(RealizePalette(dc), 255);
  EXPECT_EQ(RealizePalette(dc), 0);

  const PALETTEENTRY three[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
  SetPaletteEntries(grey, 100, 3, three);
  EXPECT_EQ(RealizePalette(dc), 3);
  SetPaletteEntries(grey, 100, 3, three);  // the same values again
  EXPECT_EQ(RealizePalette(dc), 0);

  // Another palette: what counts is what this DC realised last.
  SelectPalette(dc, twin, FALSE);
  EXPECT_EQ(RealizePalette(dc), 3);
  SelectPalette(dc, grey, FALSE);
  EXPECT_EQ(RealizePalette(dc), 3);

  // Each DC keeps its own record.
  HDC other = MemoryDc(1, 1, grey);
  EXPECT_EQ(RealizePalette(other), 256);
  EXPECT_EQ(RealizePalette(dc), 0);
}

TEST_F(PaletteTest, SelectPaletteReturnsThePreviousOne) {
  HPALETTE grey = GreyPalette();
  HDC dc = MemoryDc(1, 1);
  const HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(SelectPalette(dc, grey, FALSE), stock);
  EXPECT_EQ(SelectPalette(dc, grey, TRUE), grey);
  EXPECT_EQ(SelectPalette(dc, stock, FALSE), grey);
  // Palettes are not selected with SelectObject.
  EXPECT_EQ(SelectObject(dc, grey), 0);
  EXPECT_EQ(SelectPalette(dc, 0, FALSE), 0);
  EXPECT_EQ(SelectPalette(dc, grey, FALSE), stock);  // still the stock one
}

TEST_F(PaletteTest, ASelectedPaletteCannotBeDeletedUntilEveryDcLetsGo) {
  HPALETTE grey = GreyPalette();
  HDC first = MemoryDc(1, 1, grey);
  HDC second = MemoryDc(1, 1, grey);
  const HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(DeleteObject(grey), FALSE);
  SelectPalette(first, stock, FALSE);
  EXPECT_EQ(DeleteObject(grey), FALSE);
  ASSERT_EQ(DeleteDC(second), TRUE);  // deleting a DC lets go of its palette
  EXPECT_EQ(DeleteObject(grey), TRUE);
  EXPECT_EQ(DeleteObject(grey), FALSE);
  EXPECT_EQ(SelectPalette(first, grey, FALSE), 0);
  EXPECT_EQ(DeleteObject(stock), FALSE);
}

TEST_F(PaletteTest, UpdateColorsSucceedsAndChangesNothing) {
  HDC dc = MemoryDc(3, 1, GreyPalette());
  SetPixel(dc, 1, 0, PALETTEINDEX(99));
  const std::vector<uint8_t> before = Indices(dc);
  EXPECT_EQ(UpdateColors(dc), TRUE);
  EXPECT_EQ(Indices(dc), before);
}

TEST_F(PaletteTest, ChangedEntriesTellTheDesktopThatThePictureChanged) {
  HPALETTE grey = GreyPalette();
  const uint64_t before = system.desktop.version;
  const PALETTEENTRY same{5, 5, 5, 0};
  SetPaletteEntries(grey, 5, 1, &same);
  EXPECT_EQ(system.desktop.version, before);
  const PALETTEENTRY other{5, 6, 5, 0};
  SetPaletteEntries(grey, 5, 1, &other);
  EXPECT_GT(system.desktop.version, before);
}

}  // namespace
}  // namespace qvx::platform

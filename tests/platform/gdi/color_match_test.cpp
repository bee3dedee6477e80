// The colour model: index references, the nearest-entry rule and its cache,
// and palette changes seen through existing pixels.
#include <string>

#include "gdi_test_support.h"
#include "platform/gdi/gdi_access.h"

namespace qvx::platform {
namespace {

class ColorMatchTest : public GdiTest {};

// A 256-entry palette of pseudo-random colours in which some entries repeat
// earlier ones, so that exact matches with a lower twin occur.
std::vector<PALETTEENTRY> MixedEntries() {
  TestRandom random(12345);
  std::vector<PALETTEENTRY> entries(256);
  for (int i = 0; i < 256; ++i) {
    if (i % 17 == 16) {
      entries[i] = entries[i / 3];
      continue;
    }
    entries[i] = PALETTEENTRY{random.Byte(), random.Byte(), random.Byte(), 0};
  }
  return entries;
}

TEST_F(ColorMatchTest, NearestEntryAgreesWithTheReferenceAroundEveryEntryAndOnAGrid) {
  const std::vector<PALETTEENTRY> entries = MixedEntries();
  HDC dc = MemoryDc(1, 1, MakePalette(entries));
  std::vector<uint32_t> colors;
  for (const PALETTEENTRY& entry : entries) {
    for (int delta : {0, 1, -1, 7, -7, 40}) {
      colors.push_back(RGB(static_cast<uint8_t>(entry.peRed + delta), entry.peGreen, entry.peBlue));
      colors.push_back(RGB(entry.peRed, static_cast<uint8_t>(entry.peGreen + delta), entry.peBlue));
      colors.push_back(RGB(entry.peRed, entry.peGreen, static_cast<uint8_t>(entry.peBlue + delta)));
    }
  }
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) colors.push_back(RGB(r, g, b));

  // Twice: the first pass fills the cache, the second reads it back.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t color : colors) {
      const uint8_t red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
      const uint8_t expected = ReferenceNearest(entries, red, green, blue);
      for (COLORREF reference : {0x02000000u | color, color}) {
        const COLORREF set = SetPixel(dc, 0, 0, reference);
        ASSERT_EQ(GetPixelIndex(dc, 0, 0), expected) << std::hex << "colour ref 0x" << reference << " pass " << pass;
        ASSERT_EQ(set, RGB(entries[expected].peRed, entries[expected].peGreen, entries[expected].peBlue));
      }
    }
  }
}

// Enough colours to pass from the full search to the cell lists: every
// combination of levels on and around the cell boundaries (multiples of 16)
// and pseudo-random ones, for palettes that stress the candidate bounds.
TEST_F(ColorMatchTest, TheCellSearchAgreesWithTheReferenceForManyColoursAndPalettes) {
  std::vector<uint32_t> colors;
  const int levels[] = {0,   1,   15,  16,  30,  31,  32,  33,  47,  48,  63,  64,  79,  80,  95,  96,  111, 112, 127,
                        128, 129, 143, 144, 159, 160, 175, 176, 191, 192, 207, 208, 223, 224, 239, 240, 254, 255};
  for (int r : levels)
    for (int g : levels)
      for (int b : levels) colors.push_back(RGB(r, g, b));
  TestRandom random(99);
  for (int i = 0; i < 20000; ++i) colors.push_back(random.Next() & 0xFFFFFF);

  struct Case {
    const char* name;
    std::vector<PALETTEENTRY> entries;
  };
  std::vector<Case> cases;
  cases.push_back({"mixed, with duplicates", MixedEntries()});
  std::vector<PALETTEENTRY> grey(256);
  for (int i = 0; i < 256; ++i)
    grey[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  cases.push_back({"grey ramp", grey});
  cases.push_back({"one entry", {{40, 200, 90, 0}}});
  cases.push_back({"all alike", std::vector<PALETTEENTRY>(256, PALETTEENTRY{128, 128, 128, 0})});
  std::vector<PALETTEENTRY> boundaries;  // entries on both sides of cell edges, ties everywhere
  for (int r = 0; r < 256; r += 64)
    for (int g = 31; g < 256; g += 64)
      for (int b : {31, 32, 159, 160})
        boundaries.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0});
  cases.push_back({"on cell boundaries", boundaries});
  std::vector<PALETTEENTRY> counted(256);  // what colour counting makes: levels times 4, black tail
  for (int i = 0; i < 240; ++i)
    counted[i] = {static_cast<uint8_t>(random.Byte() & 0xFC), static_cast<uint8_t>(random.Byte() & 0xFC),
                  static_cast<uint8_t>(random.Byte() & 0xFC), 0};
  for (int i = 240; i < 256; ++i)
    counted[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  cases.push_back({"counted colours", counted});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = MemoryDc(1, 1, MakePalette(c.entries));
    for (uint32_t color : colors) {
      SetPixel(dc, 0, 0, 0x02000000u | color);
      ASSERT_EQ(GetPixelIndex(dc, 0, 0),
                ReferenceNearest(c.entries, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF))
          << std::hex << "colour 0x" << color;
    }
    EXPECT_EQ(system.gdi.palettes.Get(system.gdi.dcs.Get(dc)->palette)->cells.builtVersion,
              system.gdi.palettes.Get(system.gdi.dcs.Get(dc)->palette)->version);  // the cells were used
  }
}

TEST_F(ColorMatchTest, CellsAreBuiltAfreshAfterThePaletteChanges) {
  std::vector<PALETTEENTRY> entries = MixedEntries();
  HPALETTE palette = MakePalette(entries);
  HDC dc = MemoryDc(1, 1, palette);
  TestRandom random(7);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 5000; ++i) {
      const uint32_t color = random.Next() & 0xFFFFFF;
      SetPixel(dc, 0, 0, color);
      ASSERT_EQ(GetPixelIndex(dc, 0, 0),
                ReferenceNearest(entries, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    }
    // Move a third of the entries, as colour counting would.
    for (int i = round; i < 256; i += 3) entries[i] = {random.Byte(), random.Byte(), random.Byte(), 0};
    ASSERT_EQ(SetPaletteEntries(palette, 0, 256, entries.data()), 256);
  }
}

TEST_F(ColorMatchTest, EveryIndexReferenceWritesThatIndex) {
  HDC dc = MemoryDc(1, 1, GreyPalette());
  for (uint16_t i = 0; i < 256; ++i) {
    const COLORREF set = SetPixel(dc, 0, 0, PALETTEINDEX(i));
    ASSERT_EQ(GetPixelIndex(dc, 0, 0), i);
    ASSERT_EQ(set, RGB(i, i, i));
  }
}

TEST_F(ColorMatchTest, AnIndexBeyondThePaletteWritesIndexZero) {
  HDC dc = MemoryDc(1, 1);  // the default palette: 20 entries
  const COLORREF cases[] = {PALETTEINDEX(19), PALETTEINDEX(20), PALETTEINDEX(255), PALETTEINDEX(256), 0x01FFFFFFu};
  const int16_t expected[] = {19, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Fill(dc, 5);
    SetPixel(dc, 0, 0, cases[i]);
    EXPECT_EQ(GetPixelIndex(dc, 0, 0), expected[i]);
  }
}

TEST_F(ColorMatchTest, AnExactMatchBeatsAnEarlierEntryThatIsEqualAfterRounding) {
  // Index 0 holds the colour at 6-bit precision (what colour counting makes),
  // index 1 the exact colour: a cache keyed on fewer bits would answer 0.
  HDC dc = MemoryDc(1, 1, MakePalette({{252, 252, 252, 0}, {253, 253, 253, 0}, {0, 0, 0, 0}}));
  SetPixel(dc, 0, 0, PALETTERGB(252, 252, 252));
  EXPECT_EQ(GetPixelIndex(dc, 0, 0), 0);
  SetPixel(dc, 0, 0, PALETTERGB(253, 253, 253));
  EXPECT_EQ(GetPixelIndex(dc, 0, 0), 1);
  SetPixel(dc, 0, 0, PALETTERGB(252, 252, 252));  // and back, through the cache
  EXPECT_EQ(GetPixelIndex(dc, 0, 0), 0);
}

TEST_F(ColorMatchTest, EquallyNearEntriesGoToTheLowestIndex) {
  struct Case {
    const char* name;
    std::vector<PALETTEENTRY> entries;
    COLORREF color;
    int16_t expected;
  };
  const Case cases[] = {
      {"one step away on each axis", {{0, 0, 10, 0}, {0, 10, 0, 0}, {10, 0, 0, 0}}, RGB(0, 0, 0), 0},
      {"same, other order", {{200, 0, 0, 0}, {0, 0, 20, 0}, {20, 0, 0, 0}}, RGB(0, 0, 0), 1},
      {"exact duplicates",
       {{9, 9, 9, 0}, {100, 100, 100, 0}, {50, 50, 50, 0}, {100, 100, 100, 0}},
       RGB(100, 100, 100),
       1},
      {"duplicates, not exact", {{0, 0, 0, 0}, {90, 90, 90, 0}, {90, 90, 90, 0}}, RGB(95, 95, 95), 1},
      {"halfway between two", {{100, 0, 0, 0}, {110, 0, 0, 0}}, RGB(105, 0, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = MemoryDc(1, 1, MakePalette(c.entries));
    SetPixel(dc, 0, 0, 0x02000000u | c.color);
    EXPECT_EQ(GetPixelIndex(dc, 0, 0), c.expected);
    EXPECT_EQ(GetPixelIndex(dc, 0, 0),
              ReferenceNearest(c.entries, c.color & 0xFF, (c.color >> 8) & 0xFF, (c.color >> 16) & 0xFF));
  }
}

TEST_F(ColorMatchTest, DefaultPaletteTieOfDarkGreyGoesToBlack) {
  // (64, 64, 64) is 3 * 64^2 from black (index 0) and from dark red (index 1).
  HDC dc = MemoryDc(1, 1);
  SetPixel(dc, 0, 0, RGB(64, 64, 64));
  EXPECT_EQ(GetPixelIndex(dc, 0, 0), 0);
}

TEST_F(ColorMatchTest, ColoursSharingACacheSlotEachGetTheirOwnEntry) {
  // Two colours that hash to the same slot, used in turn, must not answer
  // for each other.
  const uint32_t first = RGB(10, 20, 30);
  uint32_t second = 0;
  for (uint32_t candidate = 1; candidate < 0x1000000u; ++candidate) {
    if (candidate != first && ColorCacheSlot(candidate) == ColorCacheSlot(first)) {
      second = candidate;
      break;
    }
  }
  ASSERT_NE(second, 0u);
  HPALETTE palette = GreyPalette();
  std::vector<PALETTEENTRY> entries(256);
  GetPaletteEntries(palette, 0, 256, entries.data());
  HDC dc = MemoryDc(1, 1, palette);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t color : {first, second}) {
      SetPixel(dc, 0, 0, 0x02000000u | color);
      EXPECT_EQ(GetPixelIndex(dc, 0, 0),
                ReferenceNearest(entries, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    }
  }
}

TEST_F(ColorMatchTest, ChangedEntriesAreMatchedAtOnce) {
  HPALETTE palette = GreyPalette();
  HDC dc = MemoryDc(1, 1, palette);
  SetPixel(dc, 0, 0, PALETTERGB(200, 10, 10));
  const int16_t before = GetPixelIndex(dc, 0, 0);
  EXPECT_EQ(before, 73);  // the grey g that minimises (200 - g)^2 + 2 (10 - g)^2
  const PALETTEENTRY red{200, 10, 10, 0};
  ASSERT_EQ(SetPaletteEntries(palette, 240, 1, &red), 1);
  SetPixel(dc, 0, 0, PALETTERGB(200, 10, 10));  // the cached answer is stale now
  EXPECT_EQ(GetPixelIndex(dc, 0, 0), 240);
}

TEST_F(ColorMatchTest, ExistingPixelsShowChangedEntries) {
  HPALETTE palette = GreyPalette();
  HDC dc = MemoryDc(4, 1, palette);
  SetPixel(dc, 2, 0, PALETTEINDEX(34));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(34, 34, 34));
  const PALETTEENTRY tint{0, 128, 255, 0};
  ASSERT_EQ(SetPaletteEntries(palette, 34, 1, &tint), 1);
  EXPECT_EQ(GetPixelIndex(dc, 2, 0), 34);           // the pixel keeps its index
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 128, 255));  // and shows the new colour
}

TEST_F(ColorMatchTest, IndicesBeyondASmallerPaletteReadAsBlack) {
  HDC dc = MemoryDc(1, 1, GreyPalette());
  SetPixel(dc, 0, 0, PALETTEINDEX(200));
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  EXPECT_EQ(GetPixelIndex(dc, 0, 0), 200);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
}

TEST_F(ColorMatchTest, EachPaletteKeepsItsOwnCache) {
  // The same colour through two palettes gives each palette's own answer.
  HDC grey = MemoryDc(1, 1, GreyPalette());
  HDC plain = MemoryDc(1, 1);
  for (int round = 0; round < 2; ++round) {
    SetPixel(grey, 0, 0, PALETTERGB(128, 128, 128));
    SetPixel(plain, 0, 0, PALETTERGB(128, 128, 128));
    EXPECT_EQ(GetPixelIndex(grey, 0, 0), 128);
    EXPECT_EQ(GetPixelIndex(plain, 0, 0), 12);
  }
}

}  // namespace
}  // namespace qvx::platform

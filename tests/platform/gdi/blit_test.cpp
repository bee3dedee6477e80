// PatBlt and BitBlt: raster operations, colour mapping between palettes, and
// clipping of rectangles that hang over any edge of either surface.
#include <string>

#include "gdi_test_support.h"

namespace qvx::platform {
namespace {

class BlitTest : public GdiTest {
 protected:
  // Gives the DC's surface distinct indices: pixel (x, y) holds 10 * y + x + 1.
  HDC NumberedSource(HDC dc) {
    Surface& surface = SurfaceOf(dc);
    for (int y = 0; y < surface.height; ++y)
      for (int x = 0; x < surface.width; ++x)
        surface.pixels[static_cast<size_t>(y) * surface.width + x] = static_cast<uint8_t>(10 * y + x + 1);
    return dc;
  }
};

constexpr uint8_t kUntouched = 77;  // what a surface holds before a blit

TEST_F(BlitTest, BlacknessAndWhitenessUseTheNearestEntries) {
  struct Case {
    const char* name;
    std::vector<PALETTEENTRY> entries;  // empty: the default palette
    uint8_t black, white;
  };
  const Case cases[] = {
      {"default palette", {}, 0, 19},
      {"no pure black or white", {{200, 200, 200, 0}, {30, 30, 30, 0}, {40, 0, 0, 0}, {250, 240, 255, 0}}, 2, 3},
      {"white first, black last", {{255, 255, 255, 0}, {9, 9, 9, 0}, {0, 0, 0, 0}}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = MemoryDc(3, 2, c.entries.empty() ? 0 : MakePalette(c.entries));
    EXPECT_EQ(PatBlt(dc, 0, 0, 3, 2, BLACKNESS), TRUE);
    EXPECT_EQ(Indices(dc), std::vector<uint8_t>(6, c.black));
    EXPECT_EQ(PatBlt(dc, 0, 0, 3, 2, WHITENESS), TRUE);
    EXPECT_EQ(Indices(dc), std::vector<uint8_t>(6, c.white));
  }
}

TEST_F(BlitTest, PatcopyPaintsWithTheSelectedBrush) {
  struct Case {
    const char* name;
    int16_t stock;  // a stock brush, or -1 for `color`
    COLORREF color;
    int16_t expected;  // index in the default palette; -1 = nothing painted
  };
  const Case cases[] = {
      {"a new DC's white brush", -2, 0, 19},
      {"black brush", BLACK_BRUSH, 0, 0},
      {"light grey brush", LTGRAY_BRUSH, 0, 7},
      {"grey brush", GRAY_BRUSH, 0, 12},
      {"dark grey brush: a tie, to black", DKGRAY_BRUSH, 0, 0},
      {"null brush", NULL_BRUSH, 0, -1},
      {"solid RGB brush", -1, RGB(250, 5, 5), 13},
      {"solid index brush", -1, PALETTEINDEX(9), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = MemoryDc(4, 3);
    Fill(dc, kUntouched);
    if (c.stock >= 0) SelectObject(dc, GetStockObject(c.stock));
    if (c.stock == -1) SelectObject(dc, CreateSolidBrush(c.color));
    EXPECT_EQ(PatBlt(dc, 1, 1, 2, 2, PATCOPY), TRUE);
    const uint8_t inside = c.expected < 0 ? kUntouched : static_cast<uint8_t>(c.expected);
    const std::vector<uint8_t> expected = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, inside,
                                           inside,     kUntouched, kUntouched, inside,     inside,     kUntouched};
    EXPECT_EQ(Indices(dc), expected);
  }
}

TEST_F(BlitTest, OtherRasterOperationsAreRefused) {
  HDC dc = MemoryDc(2, 2);
  HDC other = MemoryDc(2, 2);
  Fill(dc, kUntouched);
  EXPECT_EQ(PatBlt(dc, 0, 0, 2, 2, SRCCOPY), FALSE);
  EXPECT_EQ(PatBlt(dc, 0, 0, 2, 2, 0x00550009), FALSE);  // DSTINVERT
  EXPECT_EQ(BitBlt(dc, 0, 0, 2, 2, other, 0, 0, BLACKNESS), FALSE);
  EXPECT_EQ(Indices(dc), std::vector<uint8_t>(4, kUntouched));
}

// Whether the pixel (px, py) lies in the rectangle, worked out in 64 bits.
bool InRect(int px, int py, int64_t x, int64_t y, int64_t width, int64_t height) {
  return px >= x && px < x + width && py >= y && py < y + height;
}

struct RectCase {
  const char* name;
  int16_t x, y, width, height;
};
const RectCase kRectCases[] = {
    {"inside", 1, 1, 3, 2},
    {"the whole surface", 0, 0, 6, 5},
    {"over the left edge", -2, 1, 4, 2},
    {"over the right edge", 4, 1, 5, 2},
    {"over the top", 2, -3, 2, 5},
    {"over the bottom", 2, 3, 2, 9},
    {"over all four edges", -4, -4, 20, 20},
    {"wholly to the left", -9, 0, 5, 5},
    {"wholly below", 0, 5, 6, 5},
    {"zero width", 1, 1, 0, 3},
    {"negative width", 4, 1, -3, 3},
    {"negative height", 1, 4, 3, -2},
    {"from the start of the range", -32768, -32768, 32767, 32767},
    {"to the end of the range", 3, 2, 32767, 32767},
    {"far beyond", 32767, 32767, 32767, 32767},
    {"far before, short", -32768, 0, 100, 5},
};

TEST_F(BlitTest, PatBltFillsOnlyThePartInsideTheSurface) {
  constexpr int16_t kWidth = 6, kHeight = 5;
  for (const RectCase& c : kRectCases) {
    SCOPED_TRACE(c.name);
    HDC dc = MemoryDc(kWidth, kHeight);
    AddGuard(dc);
    Fill(dc, kUntouched);
    EXPECT_EQ(PatBlt(dc, c.x, c.y, c.width, c.height, BLACKNESS), TRUE);
    EXPECT_TRUE(GuardIntact(dc));
    std::vector<uint8_t> expected;
    for (int py = 0; py < kHeight; ++py)
      for (int px = 0; px < kWidth; ++px)
        expected.push_back(InRect(px, py, c.x, c.y, c.width, c.height) ? 0 : kUntouched);
    EXPECT_EQ(Indices(dc), expected);
  }
}

TEST_F(BlitTest, BitBltCopiesOnlyWhereBothRectanglesAreInside) {
  // The destination is 6 x 5, the source 4 x 3; every rectangle of the table
  // is tried at several source offsets.
  constexpr int16_t kWidth = 6, kHeight = 5, kSourceWidth = 4, kSourceHeight = 3;
  const std::pair<int16_t, int16_t> sourceOffsets[] = {{0, 0}, {1, 1}, {-2, 1}, {3, -1}, {-32768, 32767}, {32767, 0}};
  HPALETTE palette = GreyPalette();
  for (const RectCase& c : kRectCases) {
    for (const auto& [sx, sy] : sourceOffsets) {
      SCOPED_TRACE(std::string(c.name) + ", source at " + std::to_string(sx) + ", " + std::to_string(sy));
      HDC dest = MemoryDc(kWidth, kHeight, palette);
      HDC source = NumberedSource(MemoryDc(kSourceWidth, kSourceHeight, palette));
      AddGuard(dest);
      AddGuard(source);
      Fill(dest, kUntouched);
      EXPECT_EQ(BitBlt(dest, c.x, c.y, c.width, c.height, source, sx, sy, SRCCOPY), TRUE);
      EXPECT_TRUE(GuardIntact(dest));
      EXPECT_TRUE(GuardIntact(source));
      std::vector<uint8_t> expected;
      for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
          const int64_t fromX = int64_t{px} - c.x + sx;
          const int64_t fromY = int64_t{py} - c.y + sy;
          const bool copied = InRect(px, py, c.x, c.y, c.width, c.height) && fromX >= 0 && fromY >= 0 &&
                              fromX < kSourceWidth && fromY < kSourceHeight;
          expected.push_back(copied ? static_cast<uint8_t>(10 * fromY + fromX + 1) : kUntouched);
        }
      }
      EXPECT_EQ(Indices(dest), expected);
    }
  }
}

TEST_F(BlitTest, SamePaletteCopiesIndicesEvenBeyondItsCount) {
  // Both DCs hold the default palette (20 entries); indices are copied as
  // they are, not remapped.
  HDC dest = MemoryDc(5, 3);
  HDC source = NumberedSource(MemoryDc(5, 3));
  BitBlt(dest, 0, 0, 5, 3, source, 0, 0, SRCCOPY);
  EXPECT_EQ(Indices(dest), Indices(source));
}

TEST_F(BlitTest, DifferentPalettesMapEachColourToTheNearestDestinationEntry) {
  HPALETTE grey = GreyPalette();
  std::vector<PALETTEENTRY> greyEntries(256);
  GetPaletteEntries(grey, 0, 256, greyEntries.data());
  std::vector<PALETTEENTRY> defaultEntries(20);
  GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, defaultEntries.data());

  // Every grey index once: 256 x 1, into the default palette and back.
  HDC source = MemoryDc(256, 1, grey);
  for (int i = 0; i < 256; ++i) SetPixel(source, static_cast<int16_t>(i), 0, PALETTEINDEX(i));
  HDC dest = MemoryDc(256, 1);
  ASSERT_EQ(BitBlt(dest, 0, 0, 256, 1, source, 0, 0, SRCCOPY), TRUE);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 256; ++i) expected.push_back(ReferenceNearest(defaultEntries, i, i, i));
  EXPECT_EQ(Indices(dest), expected);

  HDC back = MemoryDc(256, 1, grey);
  ASSERT_EQ(BitBlt(back, 0, 0, 256, 1, dest, 0, 0, SRCCOPY), TRUE);
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& entry = defaultEntries[expected[i]];
    EXPECT_EQ(Indices(back)[i], ReferenceNearest(greyEntries, entry.peRed, entry.peGreen, entry.peBlue)) << i;
  }
}

TEST_F(BlitTest, OverlappingCopiesWithinOneSurfaceReadTheOriginal) {
  struct Case {
    const char* name;
    int16_t x, y, sx, sy;
  };
  const Case cases[] = {
      {"right", 2, 0, 0, 0}, {"left", 0, 0, 2, 0},       {"down", 0, 2, 0, 0},
      {"up", 0, 0, 0, 2},    {"down right", 1, 1, 0, 0}, {"up left", 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = NumberedSource(MemoryDc(6, 5, GreyPalette()));
    const std::vector<uint8_t> original = Indices(dc);
    ASSERT_EQ(BitBlt(dc, c.x, c.y, 4, 3, dc, c.sx, c.sy, SRCCOPY), TRUE);
    std::vector<uint8_t> expected = original;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column)
        expected[(c.y + row) * 6 + c.x + column] = original[(c.sy + row) * 6 + c.sx + column];
    EXPECT_EQ(Indices(dc), expected);
  }
}

}  // namespace
}  // namespace qvx::platform

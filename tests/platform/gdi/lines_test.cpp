// Lines: Bresenham's pixels, the end point left out, the current position,
// the pen, and clipping to the surface.
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "gdi_test_support.h"

namespace qvx::platform {
namespace {

class LinesTest : public GdiTest {
 protected:
  // A DC with a white pen on a black bitmap of the default palette (white is
  // index 19).
  HDC PenDc(int16_t width, int16_t height) {
    HDC dc = MemoryDc(width, height);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    return dc;
  }
  static constexpr uint8_t kWhite = 19;

  std::set<std::pair<int, int>> Lit(HDC dc) {
    const Surface& surface = SurfaceOf(dc);
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < surface.height; ++y)
      for (int x = 0; x < surface.width; ++x)
        if (surface.pixels[static_cast<size_t>(y) * surface.width + x] != 0) lit.insert({x, y});
    return lit;
  }
};

TEST_F(LinesTest, StraightAndDiagonalLinesLeaveOutTheEndPoint) {
  struct Case {
    const char* name;
    int16_t x0, y0, x1, y1;
    std::set<std::pair<int, int>> expected;
  };
  const Case cases[] = {
      {"right", 1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
      {"left", 5, 2, 1, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {"down", 3, 0, 3, 3, {{3, 0}, {3, 1}, {3, 2}}},
      {"up", 3, 3, 3, 0, {{3, 3}, {3, 2}, {3, 1}}},
      {"down right", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {"up left", 3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}}},
      {"down left", 4, 1, 1, 4, {{4, 1}, {3, 2}, {2, 3}}},
      {"up right", 1, 4, 4, 1, {{1, 4}, {2, 3}, {3, 2}}},
      {"one pixel long", 2, 2, 3, 2, {{2, 2}}},
      {"zero length", 2, 2, 2, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = PenDc(8, 6);
    MoveTo(dc, c.x0, c.y0);
    EXPECT_EQ(LineTo(dc, c.x1, c.y1), TRUE);
    EXPECT_EQ(Lit(dc), c.expected);
  }
}

// Every line from the centre of a small square to each point of it, checked
// against what a Bresenham line must be: max(|dx|, |dy|) pixels, starting at
// the start point, one step along the major axis each, and never more than
// half a pixel off the ideal line along the minor axis.
TEST_F(LinesTest, EveryLineFromTheCentreIsABresenhamLine) {
  constexpr int kCentre = 8;
  for (int endY = 0; endY <= 16; ++endY) {
    for (int endX = 0; endX <= 16; ++endX) {
      SCOPED_TRACE("to (" + std::to_string(endX) + ", " + std::to_string(endY) + ")");
      HDC dc = PenDc(17, 17);
      MoveTo(dc, kCentre, kCentre);
      LineTo(dc, endX, endY);
      const int dx = endX - kCentre;
      const int dy = endY - kCentre;
      const bool xMajor = std::abs(dx) >= std::abs(dy);
      const int length = std::max(std::abs(dx), std::abs(dy));
      const auto lit = Lit(dc);
      ASSERT_EQ(static_cast<int>(lit.size()), length);
      for (int step = 0; step < length; ++step) {
        // The pixel at this step along the major axis.
        const int major = (xMajor ? kCentre + step * (dx > 0 ? 1 : -1) : kCentre + step * (dy > 0 ? 1 : -1));
        const double ideal = xMajor ? kCentre + dy * static_cast<double>(major - kCentre) / dx
                                    : kCentre + dx * static_cast<double>(major - kCentre) / dy;
        int found = 0;
        for (const auto& [x, y] : lit) {
          const int along = xMajor ? x : y;
          const int across = xMajor ? y : x;
          if (along != major) continue;
          ++found;
          EXPECT_LE(std::fabs(across - ideal), 0.5) << "step " << step;
        }
        EXPECT_EQ(found, 1) << "step " << step;
      }
      if (length > 0) {
        EXPECT_TRUE(lit.count({kCentre, kCentre}));
      }
      EXPECT_FALSE(lit.count({endX, endY}));
    }
  }
}

TEST_F(LinesTest, AClosedOutlineSetsEveryCorner) {
  // The way outlines are drawn: MoveTo the first vertex, LineTo each vertex
  // and back to the first. The end point each segment leaves out is the
  // start of the next.
  HDC dc = PenDc(10, 10);
  MoveTo(dc, 1, 1);
  LineTo(dc, 7, 1);
  LineTo(dc, 7, 6);
  LineTo(dc, 1, 1);
  const auto lit = Lit(dc);
  EXPECT_TRUE(lit.count({1, 1}));
  EXPECT_TRUE(lit.count({7, 1}));
  EXPECT_TRUE(lit.count({7, 6}));
  EXPECT_EQ(Indices(dc)[1 * 10 + 1], kWhite);
}

TEST_F(LinesTest, MoveToReturnsThePreviousPositionAndLineToMovesIt) {
  HDC dc = PenDc(4, 4);
  EXPECT_EQ(MoveTo(dc, 3, 2), 0u);  // a new DC starts at (0, 0)
  EXPECT_EQ(MoveTo(dc, -5, -7), (2u << 16) | 3u);
  EXPECT_EQ(MoveTo(dc, 1, 1), (0xFFF9u << 16) | 0xFFFBu);  // 16-bit halves
  LineTo(dc, 2, 3);
  EXPECT_EQ(MoveTo(dc, 0, 0), (3u << 16) | 2u);
}

TEST_F(LinesTest, TheNullPenDrawsNothingButMoves) {
  HDC dc = PenDc(6, 6);
  SelectObject(dc, GetStockObject(NULL_PEN));
  MoveTo(dc, 0, 0);
  EXPECT_EQ(LineTo(dc, 5, 5), TRUE);
  EXPECT_TRUE(Lit(dc).empty());
  EXPECT_EQ(MoveTo(dc, 0, 0), (5u << 16) | 5u);
}

TEST_F(LinesTest, ThePenColourGoesThroughThePalette) {
  HDC dc = MemoryDc(6, 1, GreyPalette());
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  ASSERT_NE(pen, 0);
  SelectObject(dc, pen);
  MoveTo(dc, 0, 0);
  LineTo(dc, 3, 0);
  HPEN indexPen = CreatePen(PS_SOLID, 1, PALETTEINDEX(77));
  SelectObject(dc, indexPen);
  LineTo(dc, 6, 0);
  EXPECT_EQ(Indices(dc), (std::vector<uint8_t>{255, 255, 255, 77, 77, 77}));
}

// Lines crossing the surface from outside: each pixel inside is where the
// same line drawn on a large canvas puts it (Bresenham's pixels do not move
// with the origin), and nothing else is set; in particular nothing wraps
// around into a neighbouring row.
TEST_F(LinesTest, LinesOverEveryEdgeAreClippedPixelByPixel) {
  constexpr int16_t kWidth = 9, kHeight = 7, kMargin = 40;
  struct Case {
    const char* name;
    int16_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"across the left edge", -10, 3, 4, 3},
      {"across the right edge", 4, 2, 20, 5},
      {"across the top", 2, -12, 6, 5},
      {"across the bottom", 6, 2, 1, 19},
      {"corner to corner beyond", -5, -5, 15, 13},
      {"steep through both rows ends", 4, -30, 5, 30},
      {"shallow through both column ends", -30, 1, 30, 6},
      {"wholly left", -20, 0, -1, 6},
      {"wholly below", 0, 7, 8, 30},
      {"along the last row", -3, 6, 12, 6},
      {"along the last column", 8, -3, 8, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC small = PenDc(kWidth, kHeight);
    AddGuard(small);
    HDC large = PenDc(kWidth + 2 * kMargin, kHeight + 2 * kMargin);
    MoveTo(small, c.x0, c.y0);
    LineTo(small, c.x1, c.y1);
    MoveTo(large, c.x0 + kMargin, c.y0 + kMargin);
    LineTo(large, c.x1 + kMargin, c.y1 + kMargin);
    std::set<std::pair<int, int>> expected;
    for (const auto& [x, y] : Lit(large))
      if (x >= kMargin && y >= kMargin && x < kMargin + kWidth && y < kMargin + kHeight)
        expected.insert({x - kMargin, y - kMargin});
    EXPECT_EQ(Lit(small), expected);
    EXPECT_TRUE(GuardIntact(small));
  }
}

TEST_F(LinesTest, LinesFromTheEndsOfTheCoordinateRangeStayInside) {
  HDC dc = PenDc(5, 4);
  AddGuard(dc);
  MoveTo(dc, -32768, 2);
  LineTo(dc, 32767, 2);
  std::set<std::pair<int, int>> row;
  for (int x = 0; x < 5; ++x) row.insert({x, 2});
  EXPECT_EQ(Lit(dc), row);

  HDC diagonal = PenDc(5, 4);
  MoveTo(diagonal, -32768, -32768);
  LineTo(diagonal, 32767, 32767);
  EXPECT_EQ(Lit(diagonal), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  EXPECT_TRUE(GuardIntact(dc));
}

}  // namespace
}  // namespace qvx::platform

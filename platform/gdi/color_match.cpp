// Nearest palette entry to a colour, and what makes it cheap.
//
// A colour reference of the RGB kinds is matched in three steps:
//   1. NearestEntry (gdi_access.h) looks in the palette's ColorCache, a
//      direct-mapped table of recent answers; a hit costs a few nanoseconds.
//   2. On a miss, FindNearestEntry searches. While a palette version has
//      missed only a little, it runs SearchNearestEntry over every entry.
//   3. Once a version has missed kMissesBeforeCells times, the colour cube is
//      cut into cells, and the first miss in a cell makes, through BuildCell,
//      the list of every entry that can be the nearest to some colour in the
//      cell, sorted by its distance to the cell (the locally sorted search of
//      Heckbert's colour quantiser). Later misses in the cell scan that short
//      list and stop at the first candidate farther from the cell than the
//      best distance found so far. Only the cells a picture's colours fall in
//      are ever built.
// The cell lists hold every entry that can be nearest, so the answer is the
// same as the full search's, ties included: for a colour c in cell C and any
// entry e, nearest(c) <= dist(c, e) <= maxDist(e, C), and an entry that
// reaches nearest(c) has minDist(e, C) <= nearest(c); equal distances are
// settled by index, not by the order of the list.
#include <algorithm>
#include <new>

#include "platform/gdi/gdi_access.h"

namespace platform {

namespace {

// Making one cell's list costs a few full searches, and readying the cells
// for a palette version costs about a hundred; waiting for this many misses
// first keeps a palette that is changed after every few pixels from paying
// for cells it never uses.
constexpr uint32_t kMissesBeforeCells = 128;

int32_t Square(int32_t value) { return value * value; }

// Squared distance from `level` to the nearest and the farthest level of
// [low, high], along one channel.
int32_t MinAxisDistance(int32_t level, int32_t low, int32_t high) {
  if (level < low) return Square(low - level);
  if (level > high) return Square(level - high);
  return 0;
}
int32_t MaxAxisDistance(int32_t level, int32_t low, int32_t high) {
  return Square(std::max(level - low, high - level));
}

uint32_t CellOf(int32_t red, int32_t green, int32_t blue) {
  constexpr uint32_t side = NearestCells::kCellSide;
  constexpr uint32_t axis = NearestCells::kCellsPerAxis;
  return (static_cast<uint32_t>(red) / side * axis + static_cast<uint32_t>(green) / side) * axis +
         static_cast<uint32_t>(blue) / side;
}

// Empties every cell's list and marks the cells as describing the palette's
// current entries.
void ResetCells(PaletteObject& palette) {
  NearestCells& cells = palette.cells;
  cells.cellStart.assign(NearestCells::kCells, NearestCells::kNotBuilt);
  cells.cellCount.assign(NearestCells::kCells, 0);
  cells.candidates.clear();
  cells.candidateDistance.clear();
  cells.builtVersion = palette.version;
}

// Makes the list of the cell holding (red, green, blue).
void BuildCell(PaletteObject& palette, int32_t red, int32_t green, int32_t blue) {
  NearestCells& cells = palette.cells;
  constexpr int32_t side = NearestCells::kCellSide;
  const int32_t low[3] = {red / side * side, green / side * side, blue / side * side};
  std::array<int32_t, 256> minDistance;
  int32_t bound = INT32_MAX;  // no colour of the cell is farther than this from its nearest entry
  for (uint16_t i = 0; i < palette.count; ++i) {
    const PALETTEENTRY& entry = palette.entries[i];
    const int32_t levels[3] = {entry.peRed, entry.peGreen, entry.peBlue};
    int32_t nearest = 0, farthest = 0;
    for (int axisIndex = 0; axisIndex < 3; ++axisIndex) {
      nearest += MinAxisDistance(levels[axisIndex], low[axisIndex], low[axisIndex] + side - 1);
      farthest += MaxAxisDistance(levels[axisIndex], low[axisIndex], low[axisIndex] + side - 1);
    }
    minDistance[i] = nearest;
    bound = std::min(bound, farthest);
  }
  const uint32_t cell = CellOf(red, green, blue);
  const size_t first = cells.candidates.size();
  // Room first (this may throw), so that the two lists stay in step. The
  // room grows by doubling: reserving just enough for each new cell would
  // copy both lists whole at every cell, a cost that grows with the square
  // of the cells built.
  const size_t needed = first + palette.count;
  if (cells.candidates.capacity() < needed) cells.candidates.reserve(std::max(needed, 2 * cells.candidates.capacity()));
  if (cells.candidateDistance.capacity() < needed)
    cells.candidateDistance.reserve(std::max(needed, 2 * cells.candidateDistance.capacity()));
  for (uint16_t i = 0; i < palette.count; ++i)
    if (minDistance[i] <= bound) cells.candidates.push_back(static_cast<uint8_t>(i));
  // Nearest to the cell first, so that a search can stop early.
  std::stable_sort(cells.candidates.begin() + first, cells.candidates.end(),
                   [&](uint8_t left, uint8_t right) { return minDistance[left] < minDistance[right]; });
  for (size_t k = first; k < cells.candidates.size(); ++k)
    cells.candidateDistance.push_back(minDistance[cells.candidates[k]]);
  cells.cellStart[cell] = static_cast<uint32_t>(first);
  cells.cellCount[cell] = static_cast<uint16_t>(cells.candidates.size() - first);  // at most 256
}

}  // namespace

uint8_t SearchNearestEntry(const PaletteObject& palette, uint32_t rgb) {
  const int32_t red = rgb & 0xFF;
  const int32_t green = (rgb >> 8) & 0xFF;
  const int32_t blue = (rgb >> 16) & 0xFF;
  uint8_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (uint16_t i = 0; i < palette.count; ++i) {
    const PALETTEENTRY& entry = palette.entries[i];
    const int32_t distance = Square(entry.peRed - red) + Square(entry.peGreen - green) + Square(entry.peBlue - blue);
    // Strictly less: an equally near entry later on never displaces an
    // earlier one, so ties go to the lowest index.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint8_t>(i);
      if (distance == 0) break;  // an exact match: nothing can be nearer
    }
  }
  return best;
}

uint8_t FindNearestEntry(PaletteObject& palette, uint32_t rgb) {
  NearestCells& cells = palette.cells;
  if (cells.builtVersion != palette.version) {
    if (cells.countedVersion != palette.version) {
      cells.countedVersion = palette.version;
      cells.misses = 0;
    }
    if (++cells.misses < kMissesBeforeCells) return SearchNearestEntry(palette, rgb);
  }
  const int32_t red = rgb & 0xFF;
  const int32_t green = (rgb >> 8) & 0xFF;
  const int32_t blue = (rgb >> 16) & 0xFF;
  const uint32_t cell = CellOf(red, green, blue);
  // The cells only make the search cheaper: without memory for them, search
  // every entry (the same answer).
  try {
    if (cells.builtVersion != palette.version) ResetCells(palette);
    if (cells.cellStart[cell] == NearestCells::kNotBuilt) BuildCell(palette, red, green, blue);
  } catch (const std::bad_alloc&) {
    return SearchNearestEntry(palette, rgb);
  }
  uint8_t best = 0;
  int32_t bestDistance = INT32_MAX;
  const uint32_t end = cells.cellStart[cell] + cells.cellCount[cell];
  for (uint32_t k = cells.cellStart[cell]; k < end; ++k) {
    // No later candidate comes nearer to the cell, let alone to the colour.
    if (cells.candidateDistance[k] > bestDistance) break;
    const uint8_t i = cells.candidates[k];
    const PALETTEENTRY& entry = palette.entries[i];
    const int32_t distance = Square(entry.peRed - red) + Square(entry.peGreen - green) + Square(entry.peBlue - blue);
    if (distance < bestDistance || (distance == bestDistance && i < best)) {  // ties to the lowest index
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// A cache miss, out of line so that the hit path of SetPixel saves no registers;
// measured by gdi_bench SetPixel/memoryDC/paletteRgb/16colours.
[[gnu::noinline]] uint8_t NearestEntryMiss(PaletteObject& palette, uint32_t rgb) {
  if (palette.cacheVersion != palette.version) ResetColorCache(palette);
  const uint8_t index = FindNearestEntry(palette, rgb);
  const uint32_t slot = ColorCacheSlot(rgb);
  palette.cache.keys[slot] = ColorCacheKey(rgb);
  palette.cache.indices[slot] = index;
  return index;
}

void ResetColorCache(PaletteObject& palette) {
  palette.cache.keys.fill(0);
  palette.cacheVersion = palette.version;
}

}  // namespace platform

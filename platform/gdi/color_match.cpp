// Nearest palette entry to a colour, and what makes it cheap.
//
// A colour reference of the RGB kinds is matched in three steps:
//   1. NearestEntry (gdi_access.h) looks in the palette's ColorCache, a
//      direct-mapped table of recent answers; a hit costs a few nanoseconds.
//   2. On a miss, FindNearestEntry searches. While a palette version has
//      missed only a little, it runs SearchNearestEntry over every entry.
//   3. Once a version has missed kMissesBeforeCells times, BuildCells cuts the
//      colour cube into cells and keeps, per cell, every entry that can be the
//      nearest to some colour in the cell, sorted by its distance to the cell
//      (the locally sorted search of Heckbert's colour quantiser). Later
//      misses scan that short list and stop at the first candidate farther
//      from the cell than the best distance found so far.
// The cell lists hold every entry that can be nearest, so the answer is the
// same as the full search's, ties included: for a colour c in cell C and any
// entry e, nearest(c) <= dist(c, e) <= maxDist(e, C), and an entry that
// reaches nearest(c) has minDist(e, C) <= nearest(c); equal distances are
// settled by index, not by the order of the list.
#include <algorithm>

#include "platform/gdi/gdi_access.h"

namespace platform {

namespace {

// A cell build costs about as much as this many full searches, so waiting
// for that many misses first keeps the total within twice the best choice
// even for a palette that is changed after every few pixels.
constexpr uint32_t kMissesBeforeCells = 1024;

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

void BuildCells(PaletteObject& palette) {
  NearestCells& cells = palette.cells;
  constexpr int32_t side = NearestCells::kCellSide;
  constexpr int32_t axis = NearestCells::kCellsPerAxis;
  cells.cellStart.assign(NearestCells::kCells + 1, 0);
  cells.candidates.clear();
  cells.candidateDistance.clear();
  std::array<int32_t, 256> minDistance;
  for (int32_t r = 0; r < axis; ++r) {
    for (int32_t g = 0; g < axis; ++g) {
      for (int32_t b = 0; b < axis; ++b) {
        const int32_t low[3] = {r * side, g * side, b * side};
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
        const uint32_t cell = CellOf(r * side, g * side, b * side);
        const size_t first = cells.candidates.size();
        cells.cellStart[cell] = static_cast<uint32_t>(first);
        for (uint16_t i = 0; i < palette.count; ++i)
          if (minDistance[i] <= bound) cells.candidates.push_back(static_cast<uint8_t>(i));
        // Nearest to the cell first, so that a search can stop early.
        std::stable_sort(cells.candidates.begin() + first, cells.candidates.end(),
                         [&](uint8_t left, uint8_t right) { return minDistance[left] < minDistance[right]; });
        for (size_t k = first; k < cells.candidates.size(); ++k)
          cells.candidateDistance.push_back(minDistance[cells.candidates[k]]);
        cells.cellStart[cell + 1] = static_cast<uint32_t>(cells.candidates.size());
      }
    }
  }
  cells.builtVersion = palette.version;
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
    BuildCells(palette);
  }
  const int32_t red = rgb & 0xFF;
  const int32_t green = (rgb >> 8) & 0xFF;
  const int32_t blue = (rgb >> 16) & 0xFF;
  const uint32_t cell = CellOf(red, green, blue);
  uint8_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (uint32_t k = cells.cellStart[cell]; k < cells.cellStart[cell + 1]; ++k) {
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

void ResetColorCache(PaletteObject& palette) {
  palette.cache.keys.fill(0);
  palette.cacheVersion = palette.version;
}

}  // namespace platform

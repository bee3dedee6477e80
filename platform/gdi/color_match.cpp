// Nearest palette entry to a colour, and what makes it cheap.
//
// A colour reference of the RGB kinds is matched in three steps:
//   1. NearestEntry (gdi_access.h) looks in the palette's ColorCache, a
//      direct-mapped table of recent answers; a hit costs a few nanoseconds.
//   2. On a miss, FindNearestEntry searches. While a palette version has
//      missed only a little, it searches every entry, as SearchNearestEntry
//      does, over a copy of the entries kept one channel an array.
//   3. Once a version has missed kMissesBeforeCells times, the colour cube is
//      cut into cells, and the first miss in a cell makes, through BuildCell,
//      the list of every entry that can be the nearest to some colour in the
//      cell, sorted by its distance to the cell (the locally sorted search of
//      Heckbert's colour quantiser). Later misses in the cell scan that short
//      list and stop at the first candidate farther from the cell than the
//      best distance found so far. Only the cells a picture's colours fall in
//      are ever built, and only they take memory: a small hash table finds
//      them.
// The cell lists hold every entry that can be nearest, so the answer is the
// same as the full search's, ties included: for a colour c in cell C and any
// entry e, nearest(c) <= dist(c, e) <= maxDist(e, C), and an entry that
// reaches nearest(c) has minDist(e, C) <= nearest(c); equal distances are
// settled by index, not by the order of the list.
#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi/gdi_access.h"

namespace qvx::platform {

namespace {

// Making one cell's list costs a few full searches, and readying the cells
// for a palette version costs about a hundred; waiting for this many misses
// first keeps a palette that is changed after every few pixels from paying
// for cells it never uses.
constexpr uint32_t kMissesBeforeCells = 128;

int32_t Square(int32_t value) { return value * value; }

uint32_t CellOf(int32_t red, int32_t green, int32_t blue) {
  constexpr uint32_t side = NearestCells::kCellSide;
  constexpr uint32_t axis = NearestCells::kCellsPerAxis;
  return (static_cast<uint32_t>(red) / side * axis + static_cast<uint32_t>(green) / side) * axis +
         static_cast<uint32_t>(blue) / side;
}

// The palette's entries as the loops below read them (NearestCells::redGreen).
void ReadyChannels(PaletteObject& palette) {
  NearestCells& cells = palette.cells;
  if (cells.channelsVersion == palette.version) return;
  for (uint32_t i = 0; i < 256; ++i) {
    const bool inPalette = i < palette.count;
    const PALETTEENTRY& entry = palette.entries[i];
    cells.redGreen[2 * i] = inPalette ? entry.peRed : NearestCells::kFarLevel;
    cells.redGreen[2 * i + 1] = inPalette ? entry.peGreen : NearestCells::kFarLevel;
    cells.blueZero[2 * i] = inPalette ? entry.peBlue : NearestCells::kFarLevel;
    cells.blueZero[2 * i + 1] = 0;
  }
  cells.channelsVersion = palette.version;
}

// Entries are taken four at a time; those beyond the count in the last four
// are far away and never chosen.
uint32_t RoundedCount(const PaletteObject& palette) { return (palette.count + 3u) & ~3u; }

// A distance (below 2^23, far entries included) and an entry index in one
// number, so that the least key is the nearest entry, ties to the lowest index.
uint32_t DistanceKey(int32_t distance, uint32_t index) { return static_cast<uint32_t>(distance) << 8 | index; }

#if defined(__SSE2__)

// The squared distance of four entries from i on to a colour given as lanes
// (red, green) and (blue, 0).
inline __m128i FourDistances(const NearestCells& cells, uint32_t i, __m128i redGreen, __m128i blueZero) {
  const __m128i rg = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(&cells.redGreen[2 * i])), redGreen);
  const __m128i bz = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(&cells.blueZero[2 * i])), blueZero);
  return _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(bz, bz));
}

inline __m128i Lesser(__m128i a, __m128i b) {
  const __m128i less = _mm_cmplt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
}

inline int32_t LeastLane(__m128i v) {
  v = Lesser(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = Lesser(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

inline __m128i Lanes(int32_t low, int32_t high) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low)));
}

#endif

// SearchNearestEntry's answer over the channel lanes: the least distance key
// of every entry.
uint8_t SearchChannels(const PaletteObject& palette, int32_t red, int32_t green, int32_t blue) {
  const NearestCells& cells = palette.cells;
  const uint32_t count = RoundedCount(palette);
#if defined(__SSE2__)
  const __m128i redGreen = Lanes(red, green), blueZero = Lanes(blue, 0);
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  __m128i least = _mm_set1_epi32(INT32_MAX);
  for (uint32_t i = 0; i < count; i += 4) {
    const __m128i key = _mm_or_si128(_mm_slli_epi32(FourDistances(cells, i, redGreen, blueZero), 8), index);
    least = Lesser(key, least);
    index = _mm_add_epi32(index, _mm_set1_epi32(4));
  }
  return static_cast<uint8_t>(LeastLane(least) & 0xFF);
#else
  uint32_t least = UINT32_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t distance = Square(cells.redGreen[2 * i] - red) + Square(cells.redGreen[2 * i + 1] - green) +
                             Square(cells.blueZero[2 * i] - blue);
    least = std::min(least, DistanceKey(distance, i));
  }
  return static_cast<uint8_t>(least & 0xFF);
#endif
}

// The table slot where `cell` is or would go: multiplicative hashing, then
// the next slots in turn.
uint32_t CellSlot(const NearestCells& cells, uint32_t cell) {
  if (cells.table.size() == NearestCells::kCells) return cell;  // one slot a cell
  const uint32_t mask = static_cast<uint32_t>(cells.table.size()) - 1;
  uint32_t slot = ((cell * 0x9E3779B1u) >> 16) & mask;
  while (cells.table[slot].cellPlusOne != 0 && cells.table[slot].cellPlusOne != cell + 1) slot = (slot + 1) & mask;
  return slot;
}

// Room in the table for one more cell, keeping it at most half full. May
// throw, and then changes nothing. Past kLargestHashed slots the table takes
// one slot for every cell of the cube, found without hashing: a palette
// whose colours fall in thousands of cells reads a flat index faster than it
// probes a large table.
void MakeRoomForCell(NearestCells& cells) {
  constexpr size_t kFirstSize = 64;
  constexpr size_t kLargestHashed = 4096;
  if (cells.table.size() == NearestCells::kCells || 2 * (cells.builtCells + 1) <= cells.table.size()) return;
  const size_t size =
      2 * cells.table.size() > kLargestHashed ? NearestCells::kCells : std::max(kFirstSize, 2 * cells.table.size());
  std::vector<NearestCells::BuiltCell> grown(size);
  cells.table.swap(grown);
  for (const NearestCells::BuiltCell& built : grown)
    if (built.cellPlusOne != 0) cells.table[CellSlot(cells, built.cellPlusOne - 1u)] = built;
}

// Empties every cell's list and marks the cells as describing the palette's
// current entries. Keeps the memory; never throws.
void ResetCells(PaletteObject& palette) {
  NearestCells& cells = palette.cells;
  std::fill(cells.table.begin(), cells.table.end(), NearestCells::BuiltCell{});
  cells.builtCells = 0;
  cells.candidates.clear();
  cells.candidateDistance.clear();
  cells.builtVersion = palette.version;
}

// Makes the list of the cell holding (red, green, blue) and returns its slot.
uint32_t BuildCell(PaletteObject& palette, int32_t red, int32_t green, int32_t blue) {
  NearestCells& cells = palette.cells;
  constexpr int32_t side = NearestCells::kCellSide;
  const int32_t lowRed = red / side * side, lowGreen = green / side * side, lowBlue = blue / side * side;
  const int32_t highRed = lowRed + side - 1, highGreen = lowGreen + side - 1, highBlue = lowBlue + side - 1;
  // Each entry's squared distance to the nearest and to the farthest colour
  // of the cell, along each channel and then added up; the least of the
  // farthest bounds how far any colour of the cell is from its nearest entry.
  alignas(16) int32_t minDistance[256];
  const uint32_t rounded = RoundedCount(palette);
#if defined(__SSE2__)
  const __m128i lowRG = Lanes(lowRed, lowGreen), highRG = Lanes(highRed, highGreen);
  const __m128i lowBZ = Lanes(lowBlue, 0), highBZ = Lanes(highBlue, 0);
  const __m128i zero = _mm_setzero_si128();
  __m128i farthest = _mm_set1_epi32(INT32_MAX);
  for (uint32_t i = 0; i < rounded; i += 4) {
    const __m128i rg = _mm_load_si128(reinterpret_cast<const __m128i*>(&cells.redGreen[2 * i]));
    const __m128i bz = _mm_load_si128(reinterpret_cast<const __m128i*>(&cells.blueZero[2 * i]));
    const __m128i belowRG = _mm_sub_epi16(lowRG, rg), aboveRG = _mm_sub_epi16(rg, highRG);
    const __m128i belowBZ = _mm_sub_epi16(lowBZ, bz), aboveBZ = _mm_sub_epi16(bz, highBZ);
    const __m128i nearRG = _mm_max_epi16(_mm_max_epi16(belowRG, aboveRG), zero);
    const __m128i nearBZ = _mm_max_epi16(_mm_max_epi16(belowBZ, aboveBZ), zero);
    const __m128i farRG = _mm_max_epi16(_mm_sub_epi16(rg, lowRG), _mm_sub_epi16(highRG, rg));
    const __m128i farBZ = _mm_max_epi16(_mm_sub_epi16(bz, lowBZ), _mm_sub_epi16(highBZ, bz));
    _mm_store_si128(reinterpret_cast<__m128i*>(&minDistance[i]),
                    _mm_add_epi32(_mm_madd_epi16(nearRG, nearRG), _mm_madd_epi16(nearBZ, nearBZ)));
    farthest = Lesser(_mm_add_epi32(_mm_madd_epi16(farRG, farRG), _mm_madd_epi16(farBZ, farBZ)), farthest);
  }
  const int32_t bound = LeastLane(farthest);
#else
  int32_t bound = INT32_MAX;
  for (uint32_t i = 0; i < rounded; ++i) {
    const int32_t r = cells.redGreen[2 * i], g = cells.redGreen[2 * i + 1], b = cells.blueZero[2 * i];
    const int32_t nearRed = std::max(std::max(lowRed - r, r - highRed), 0);
    const int32_t nearGreen = std::max(std::max(lowGreen - g, g - highGreen), 0);
    const int32_t nearBlue = std::max(std::max(lowBlue - b, b - highBlue), 0);
    const int32_t farRed = std::max(r - lowRed, highRed - r);
    const int32_t farGreen = std::max(g - lowGreen, highGreen - g);
    const int32_t farBlue = std::max(b - lowBlue, highBlue - b);
    minDistance[i] = Square(nearRed) + Square(nearGreen) + Square(nearBlue);
    bound = std::min(bound, Square(farRed) + Square(farGreen) + Square(farBlue));
  }
#endif
  // The entries that can be nearest, as distance keys, so that sorting them
  // puts the nearest to the cell first and equally near ones in index order.
  // Far entries beyond the count are farther than any bound.
  uint32_t keys[256];
  uint32_t kept = 0;
  for (uint32_t i = 0; i < rounded; ++i) {
    keys[kept] = DistanceKey(minDistance[i], i);
    kept += minDistance[i] <= bound ? 1 : 0;
  }
  std::sort(keys, keys + kept);

  // Room first (this may throw), so that the table and the two lists stay in
  // step. The lists grow by doubling: reserving just enough for each new
  // cell would copy them whole at every cell, a cost that grows with the
  // square of the cells built.
  MakeRoomForCell(cells);
  const size_t first = cells.candidates.size();
  const size_t needed = first + kept;
  if (cells.candidates.capacity() < needed) cells.candidates.reserve(std::max(needed, 2 * cells.candidates.capacity()));
  if (cells.candidateDistance.capacity() < needed)
    cells.candidateDistance.reserve(std::max(needed, 2 * cells.candidateDistance.capacity()));
  for (uint32_t k = 0; k < kept; ++k) {
    const uint32_t i = keys[k] & 0xFF;
    const PALETTEENTRY& entry = palette.entries[i];
    cells.candidates.push_back(i | static_cast<uint32_t>(entry.peRed) << 8 |
                               static_cast<uint32_t>(entry.peGreen) << 16 | static_cast<uint32_t>(entry.peBlue) << 24);
    cells.candidateDistance.push_back(static_cast<int32_t>(keys[k] >> 8));
  }
  const uint32_t cell = CellOf(red, green, blue);
  const uint32_t slot = CellSlot(cells, cell);
  cells.table[slot] = NearestCells::BuiltCell{static_cast<uint16_t>(cell + 1), static_cast<uint16_t>(kept),
                                              static_cast<uint32_t>(first)};
  ++cells.builtCells;
  return slot;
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
  const int32_t red = rgb & 0xFF;
  const int32_t green = (rgb >> 8) & 0xFF;
  const int32_t blue = (rgb >> 16) & 0xFF;
  ReadyChannels(palette);
  if (cells.builtVersion != palette.version) {
    if (cells.countedVersion != palette.version) {
      cells.countedVersion = palette.version;
      cells.misses = 0;
    }
    if (++cells.misses < kMissesBeforeCells) return SearchChannels(palette, red, green, blue);
    ResetCells(palette);
  }
  const uint32_t cell = CellOf(red, green, blue);
  // The cells only make the search cheaper: without memory for them, search
  // every entry (the same answer).
  uint32_t slot = cells.table.empty() ? 0 : CellSlot(cells, cell);
  if (cells.table.empty() || cells.table[slot].cellPlusOne == 0) {
    try {
      slot = BuildCell(palette, red, green, blue);
    } catch (const std::bad_alloc&) {
      return SearchChannels(palette, red, green, blue);
    }
  }
  const NearestCells::BuiltCell& built = cells.table[slot];
  uint32_t best = 0;
  int32_t bestDistance = INT32_MAX;
  const uint32_t end = built.start + built.count;
  for (uint32_t k = built.start; k < end; ++k) {
    // No later candidate comes nearer to the cell, let alone to the colour.
    if (cells.candidateDistance[k] > bestDistance) break;
    const uint32_t candidate = cells.candidates[k];
    const uint32_t i = candidate & 0xFF;
    const int32_t distance = Square(static_cast<int32_t>((candidate >> 8) & 0xFF) - red) +
                             Square(static_cast<int32_t>((candidate >> 16) & 0xFF) - green) +
                             Square(static_cast<int32_t>(candidate >> 24) - blue);
    if (distance < bestDistance || (distance == bestDistance && i < best)) {  // ties to the lowest index
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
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

}  // namespace qvx::platform

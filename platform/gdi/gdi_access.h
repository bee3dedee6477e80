// Internal to gdi/: reaching DCs and their selected objects, and the colour
// model shared by pixels, lines and blits.
//
// Colour model: a surface holds one palette index per pixel. A colour
// reference is turned into an index of the DC's selected palette:
//   0x01iiiiii  index i itself; an index at or beyond the palette's count
//               writes index 0 (the old platform did the same for a bad index);
//   0x02BBGGRR  the nearest entry (NearestEntry below);
//   0x00BBGGRR  the same, as a plain RGB; so is any other top byte.
#pragma once

#include <cassert>
#include <cstdint>

#include "platform/system.h"

namespace qvx::platform {

inline DcObject* FindDc(System* system, HDC dc) { return system == nullptr ? nullptr : system->gdi.dcs.Get(dc); }

// The DC's selected palette. Every DC has one from creation on, and a
// selected palette cannot be deleted, so this is null only if that invariant
// broke. The DC keeps the object beside the handle, which spares SetPixel a
// table lookup; in debug builds the two are checked against each other.
inline PaletteObject* DcPalette(System& system, const DcObject& dc) {
  assert(dc.paletteObject == system.gdi.palettes.Get(dc.palette));
  (void)system;
  return dc.paletteObject;
}

// Something was drawn through `dc`: a window DC changes the screen.
inline void NoteDrawn(System& system, const DcObject& dc) {
  if (dc.window != 0) ++system.desktop.version;
}

inline uint32_t EntryRgb(const PALETTEENTRY& entry) { return RGB(entry.peRed, entry.peGreen, entry.peBlue); }

// The nearest of the palette's first `count` entries to rgb (0x00BBGGRR):
// least squared distance over red, green and blue, ties to the lowest index
// (so an exact match, distance 0, always wins). The full search over every
// entry; callers go through NearestEntry.
uint8_t SearchNearestEntry(const PaletteObject& palette, uint32_t rgb);

// The same answer as SearchNearestEntry, found through the palette's
// NearestCells once the palette has missed its cache often (color_match.cpp).
uint8_t FindNearestEntry(PaletteObject& palette, uint32_t rgb);

// Empties the palette's colour cache and marks it valid for its version.
void ResetColorCache(PaletteObject& palette);

// Direct-mapped slot of a colour: a multiplicative hash of the 24 bits, so
// that neighbouring colours land in different slots.
inline uint32_t ColorCacheSlot(uint32_t rgb) { return (rgb * 0x9E3779B1u) >> (32 - 12); }
static_assert(ColorCache::kSize == 1u << 12, "ColorCacheSlot yields 12 bits");

// What a cache slot holding rgb's answer holds as its key: rgb with a marker
// above it, so that an empty slot (0) never matches black.
inline uint32_t ColorCacheKey(uint32_t rgb) { return rgb | 0x01000000u; }

// The cache's answer for rgb into `index`; false when it has none (a cache
// filled for an older version of the entries, or another colour in the slot).
inline bool CachedEntry(const PaletteObject& palette, uint32_t rgb, uint8_t* index) {
  const uint32_t slot = ColorCacheSlot(rgb);
  if (palette.cacheVersion != palette.version || palette.cache.keys[slot] != ColorCacheKey(rgb)) return false;
  *index = palette.cache.indices[slot];
  return true;
}

// NearestEntry when the cache cannot answer: empties a cache filled for an
// older version of the entries, finds the entry and remembers it. Kept out of
// line so that the cache hit inlined into SetPixel needs few registers.
uint8_t NearestEntryMiss(PaletteObject& palette, uint32_t rgb);

// The nearest entry through the palette's cache. A cache filled for an older
// version of the entries is emptied first.
inline uint8_t NearestEntry(PaletteObject& palette, uint32_t rgb) {
  uint8_t index;
  return CachedEntry(palette, rgb, &index) ? index : NearestEntryMiss(palette, rgb);
}

// The entry a palette index reference (0x01 in the top byte) writes: the
// index itself, or 0 for one at or beyond the palette's count.
inline uint8_t IndexedEntry(const PaletteObject& palette, COLORREF color) {
  const uint32_t index = color & 0x00FFFFFFu;
  return index < palette.count ? static_cast<uint8_t>(index) : 0;
}

// The index that `color` writes through `palette` (see the colour model above).
inline uint8_t ResolveColor(PaletteObject& palette, COLORREF color) {
  if ((color >> 24) == 0x01) return IndexedEntry(palette, color);
  return NearestEntry(palette, color & 0x00FFFFFFu);
}

// Selection bookkeeping of pens, brushes and palettes (bitmaps keep
// BitmapObject::selectedInto instead).
void Select(System& system, HGDIOBJ object);
void Deselect(System& system, HGDIOBJ object);

}  // namespace qvx::platform

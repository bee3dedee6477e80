// Block transfers: PatBlt fills a rectangle, BitBlt copies one between DCs.
// Both clip their rectangles to the surfaces first, in 32-bit arithmetic, so
// that no size or offset (negative, or near the ends of the 16-bit range)
// reaches outside a surface.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"

namespace qvx::platform {

namespace {

// Columns or rows [first, last) of a clipped rectangle; empty when last <= first.
struct Range {
  int32_t first = 0;
  int32_t last = 0;
  bool Empty() const { return last <= first; }
};

// The part of [start, start + length) inside [0, limit).
Range ClipRange(int32_t start, int32_t length, int32_t limit) {
  return Range{std::max<int32_t>(start, 0), std::min<int32_t>(start + length, limit)};
}

// Offsets [first, last) into a run of `length` that fall inside both
// [0, destLimit) at destStart and [0, sourceLimit) at sourceStart.
Range ClipPair(int32_t destStart, int32_t sourceStart, int32_t length, int32_t destLimit, int32_t sourceLimit) {
  Range range{0, length};
  range.first = std::max({range.first, -destStart, -sourceStart});
  range.last = std::min({range.last, destLimit - destStart, sourceLimit - sourceStart});
  return range;
}

bool SurfaceIsWhole(const Surface& surface) {
  return surface.width > 0 && surface.height > 0 &&
         surface.pixels.size() >= static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
}

uint8_t* RowAt(Surface& surface, int32_t x, int32_t y) {
  return surface.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(surface.width) + static_cast<size_t>(x);
}

}  // namespace

BOOL PatBlt(HDC handle, int16_t x, int16_t y, int16_t width, int16_t height, uint32_t rop) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return FALSE;
  PaletteObject* palette = DcPalette(*system, *dc);
  if (palette == nullptr) return FALSE;
  uint8_t index = 0;
  switch (rop) {
    case BLACKNESS: index = NearestEntry(*palette, RGB(0, 0, 0)); break;
    case WHITENESS: index = NearestEntry(*palette, RGB(255, 255, 255)); break;
    case PATCOPY: {
      const BrushObject* brush = system->gdi.brushes.Get(dc->brush);
      if (brush == nullptr) return FALSE;
      if (brush->null) return TRUE;  // the null brush paints nothing
      index = ResolveColor(*palette, brush->color);
      break;
    }
    default: return FALSE;  // no other raster operation is offered
  }
  Surface& surface = *dc->surface;
  if (!SurfaceIsWhole(surface)) return TRUE;
  const Range columns = ClipRange(x, width, surface.width);
  const Range rows = ClipRange(y, height, surface.height);
  if (columns.Empty() || rows.Empty()) return TRUE;
  for (int32_t row = rows.first; row < rows.last; ++row)
    std::memset(RowAt(surface, columns.first, row), index, static_cast<size_t>(columns.last - columns.first));
  NoteDrawn(*system, *dc);
  return TRUE;
}

BOOL BitBlt(HDC destHandle, int16_t x, int16_t y, int16_t width, int16_t height, HDC sourceHandle, int16_t sourceX,
            int16_t sourceY, uint32_t rop) {
  System* system = CurrentSystem();
  DcObject* dest = FindDc(system, destHandle);
  DcObject* source = FindDc(system, sourceHandle);
  if (dest == nullptr || source == nullptr || rop != SRCCOPY) return FALSE;
  PaletteObject* destPalette = DcPalette(*system, *dest);
  PaletteObject* sourcePalette = DcPalette(*system, *source);
  if (destPalette == nullptr || sourcePalette == nullptr) return FALSE;
  Surface& to = *dest->surface;
  Surface& from = *source->surface;
  if (!SurfaceIsWhole(to) || !SurfaceIsWhole(from)) return TRUE;

  // Offsets into the requested rectangle that land inside both surfaces.
  const Range columns = ClipPair(x, sourceX, width, to.width, from.width);
  const Range rows = ClipPair(y, sourceY, height, to.height, from.height);
  if (columns.Empty() || rows.Empty()) return TRUE;
  const size_t runLength = static_cast<size_t>(columns.last - columns.first);

  // The same palette: indices mean the same colours, copy them. Otherwise
  // each source index becomes the destination entry nearest to its colour,
  // worked out once per index that occurs.
  const bool samePalette = dest->palette == source->palette;
  std::array<int16_t, 256> map;
  map.fill(-1);
  std::vector<uint8_t> scratch;  // a source row, when source and destination share pixels

  // Within one surface, copy rows in the order that reads each source row
  // before it is overwritten.
  const bool sameSurface = &to == &from;
  if (sameSurface && !samePalette) {
    try {
      scratch.reserve(runLength);  // before any pixel is written
    } catch (const std::bad_alloc&) {
      return FALSE;
    }
  }
  const bool upwards = sameSurface && y > sourceY;
  for (int32_t step = 0; step < rows.last - rows.first; ++step) {
    const int32_t offset = upwards ? rows.last - 1 - step : rows.first + step;
    uint8_t* out = RowAt(to, x + columns.first, y + offset);
    const uint8_t* in = RowAt(from, sourceX + columns.first, sourceY + offset);
    if (samePalette) {
      std::memmove(out, in, runLength);
      continue;
    }
    if (sameSurface) {
      scratch.assign(in, in + runLength);
      in = scratch.data();
    }
    for (size_t i = 0; i < runLength; ++i) {
      int16_t& mapped = map[in[i]];
      if (mapped < 0) mapped = NearestEntry(*destPalette, EntryRgb(sourcePalette->entries[in[i]]));
      out[i] = static_cast<uint8_t>(mapped);
    }
  }
  NoteDrawn(*system, *dest);
  return TRUE;
}

}  // namespace qvx::platform

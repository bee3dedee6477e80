// Single pixels. SetPixel runs once for every pixel the renderer draws (on up
// to two DCs), so its path is short: the DC, its cached Surface, a bounds
// check, the colour's index through the palette's cache, one byte written.
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"

namespace qvx::platform {

namespace {

// The surface byte at (x, y), or null outside the surface. One unsigned
// comparison per axis rejects negative coordinates as well.
inline uint8_t* PixelAt(Surface* surface, int16_t x, int16_t y) {
  if (static_cast<uint16_t>(x) >= static_cast<uint16_t>(surface->width) ||
      static_cast<uint16_t>(y) >= static_cast<uint16_t>(surface->height))
    return nullptr;
  const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(surface->width) + static_cast<size_t>(x);
  // A surface whose pixels were not sized to match (a window being resized)
  // is still never written beyond its end.
  if (offset >= surface->pixels.size()) return nullptr;
  return surface->pixels.data() + offset;
}

// The rest of SetPixel for a colour the palette's cache does not answer at
// once. Out of line, so that the common path of SetPixel calls nothing and
// saves no registers. Measured by gdi_bench SetPixel/memoryDC/paletteIndex and .../paletteRgb/16colours.
[[gnu::noinline]] COLORREF SetPixelMatched(System& system, DcObject& dc, PaletteObject& palette, uint8_t* pixel,
                                           COLORREF color) {
  const uint8_t index = ResolveColor(palette, color);
  *pixel = index;
  NoteDrawn(system, dc);
  return EntryRgb(palette.entries[index]);
}

}  // namespace

COLORREF SetPixel(HDC handle, int16_t x, int16_t y, COLORREF color) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return CLR_INVALID;
  uint8_t* pixel = PixelAt(dc->surface, x, y);
  if (pixel == nullptr) return CLR_INVALID;
  PaletteObject* palette = DcPalette(*system, *dc);
  if (palette == nullptr) return CLR_INVALID;
  // ResolveColor's palette index or cache hit, inline; anything else goes
  // the long way.
  uint8_t index;
  if ((color >> 24) == 0x01)
    index = IndexedEntry(*palette, color);
  else if (!CachedEntry(*palette, color & 0x00FFFFFFu, &index))
    return SetPixelMatched(*system, *dc, *palette, pixel, color);
  // Everything is read before the pixel is written: a byte store may alias
  // any object, so a read after it could not be started before it.
  const bool onWindow = dc->window != 0;
  const COLORREF set = EntryRgb(palette->entries[index]);
  *pixel = index;
  if (onWindow) ++system->desktop.version;  // NoteDrawn
  return set;
}

PixelRow GetPixelRow(HDC handle, int16_t y) {
  PixelRow row;
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return row;
  PaletteObject* palette = DcPalette(*system, *dc);
  if (palette == nullptr) return row;
  Surface& surface = *dc->surface;
  // PixelAt's tests, for the whole row at once: (x, y) is written when x and
  // y lie inside the surface's size and the offset inside its pixels.
  if (surface.width <= 0 || static_cast<uint16_t>(y) >= static_cast<uint16_t>(surface.height)) return row;
  const size_t width = static_cast<size_t>(surface.width);
  const size_t start = static_cast<size_t>(y) * width;
  const size_t size = surface.pixels.size();
  if (start >= size) return row;
  row.pixels = surface.pixels.data() + start;
  row.width = static_cast<uint16_t>(size - start < width ? size - start : width);
  row.paletteCount = palette->count;
  row.palette = dc->palette;
  row.wholeSurface = surface.height > 0 && size >= width * static_cast<size_t>(surface.height);
  if (dc->window != 0) row.screenVersion = &system->desktop.version;
  row.paletteObject = palette;
  return row;
}

void SetRowColor(const PixelRow& row, int16_t x, COLORREF color) {
  if (static_cast<uint16_t>(x) >= row.width) return;
  PaletteObject& palette = *static_cast<PaletteObject*>(row.paletteObject);
  const uint8_t index = ResolveColor(palette, color);
  row.pixels[static_cast<uint16_t>(x)] = index;
  if (row.screenVersion != nullptr) ++*row.screenVersion;
}

uint8_t RowColorIndex(const PixelRow& row, COLORREF color) {
  if (row.paletteObject == nullptr) return 0;
  return ResolveColor(*static_cast<PaletteObject*>(row.paletteObject), color);
}

PixelSurface GetPixelSurface(HDC handle) {
  PixelSurface taken;
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return taken;
  PaletteObject* palette = DcPalette(*system, *dc);
  if (palette == nullptr) return taken;
  Surface& surface = *dc->surface;
  // PixelAt's tests: a surface of no width or height takes no pixel.
  if (surface.width <= 0 || surface.height <= 0 || surface.pixels.empty()) return taken;
  taken.pixels = surface.pixels.data();
  taken.width = static_cast<uint16_t>(surface.width);
  taken.height = static_cast<uint16_t>(surface.height);
  taken.size = surface.pixels.size();
  taken.paletteCount = palette->count;
  if (dc->window != 0) taken.screenVersion = &system->desktop.version;
  return taken;
}

COLORREF GetPixel(HDC handle, int16_t x, int16_t y) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return CLR_INVALID;
  const uint8_t* pixel = PixelAt(dc->surface, x, y);
  PaletteObject* palette = DcPalette(*system, *dc);
  if (pixel == nullptr || palette == nullptr) return CLR_INVALID;
  // An index beyond the palette's count reads as black: such entries are.
  return EntryRgb(palette->entries[*pixel]);
}

int16_t GetPixelIndex(HDC handle, int16_t x, int16_t y) {
  DcObject* dc = FindDc(CurrentSystem(), handle);
  if (dc == nullptr) return -1;
  const uint8_t* pixel = PixelAt(dc->surface, x, y);
  return pixel == nullptr ? -1 : *pixel;
}

}  // namespace qvx::platform

// Single pixels. SetPixel runs once for every pixel the renderer draws (on up
// to two DCs), so its path is short: the DC, its cached Surface, a bounds
// check, the colour's index through the palette's cache, one byte written.
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"

namespace platform {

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

}  // namespace platform

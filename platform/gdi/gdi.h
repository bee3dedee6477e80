// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// Device contexts, bitmaps, pens, brushes, palettes, pixels, lines and blits.
//
// Surfaces (bitmaps and window client areas) hold one 8-bit palette index per
// pixel. A colour reference 0x01iiiiii writes index i; 0x02BBGGRR and
// 0x00BBGGRR write the nearest entry of the DC's selected palette (exact match
// first, then least squared RGB distance, ties to the lowest index). Drawing
// is clipped to the surface: nothing is written outside it, whatever the
// coordinates. An index at or beyond the palette's count writes index 0; a
// colour reference with any other top byte is matched as 0x00BBGGRR.
// Drawing on a window DC makes the desktop's ScreenVersion grow.
//
// No call throws: one that cannot get the memory it needs fails as it fails
// for any other reason, and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace qvx::platform {

// A memory DC compatible with `dc` (0: with the screen). It holds a 1 x 1
// stock bitmap until one is selected, the default palette, the white brush
// and the black pen. 0 for a bad `dc` or on an injected DeviceContext fault.
HDC CreateCompatibleDC(HDC dc);

// An 8-bit bitmap of width x height, black (all indices 0). 0 for a size
// below 1 or above 4096, or on an injected Bitmap fault.
HBITMAP CreateCompatibleBitmap(HDC dc, int16_t width, int16_t height);

// Selects a bitmap (memory DCs only), pen or brush and returns the one it
// replaces, 0 on failure. A bitmap can be selected into one DC at a time.
// Palettes are selected with SelectPalette.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Deletes a pen, brush, bitmap or palette. FALSE, with no effect, for a stock
// object, a bad handle or an object selected into a DC.
BOOL DeleteObject(HGDIOBJ object);

// Deletes a memory DC. FALSE for a window's own DC or a bad handle.
BOOL DeleteDC(HDC dc);

// The stock object of that index (WHITE_BRUSH .. NULL_PEN, DEFAULT_PALETTE),
// 0 for any other index. Stock objects live as long as the System.
HGDIOBJ GetStockObject(int16_t index);

// A pen of the given style, width (0 and 1 draw one pixel) and colour.
// PS_SOLID..PS_NULL; the dashed styles draw solid and wider pens one pixel
// wide. 0 for another style, a negative width or an injected Pen fault.
HPEN CreatePen(int16_t style, int16_t width, COLORREF color);
// A brush of one colour for PatBlt PATCOPY; the caller deletes it.
HBRUSH CreateSolidBrush(COLORREF color);

// Fills the rectangle with BLACKNESS (nearest entry to black), WHITENESS
// (nearest to white) or PATCOPY (the selected brush). A zero or negative size
// fills nothing and succeeds.
BOOL PatBlt(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height, uint32_t rop);

// Copies a rectangle of indices (SRCCOPY). Between DCs whose selected
// palettes differ, each source index is mapped through its colour to the
// nearest entry of the destination palette. Both rectangles are clipped to
// their surfaces.
BOOL BitBlt(HDC dest, int16_t x, int16_t y, int16_t width, int16_t height, HDC source, int16_t sourceX, int16_t sourceY,
            uint32_t rop);

// Writes one pixel. Returns the colour actually set (as 0x00BBGGRR), or
// CLR_INVALID when the point is outside the surface or the DC is bad.
COLORREF SetPixel(HDC dc, int16_t x, int16_t y, COLORREF color);
// The colour (0x00BBGGRR) of the palette entry at (x, y) through the DC's
// selected palette; CLR_INVALID outside the surface or for a bad DC.
COLORREF GetPixel(HDC dc, int16_t x, int16_t y);
// The raw palette index at (x, y), -1 outside. Not in the old set; for tests.
int16_t GetPixelIndex(HDC dc, int16_t x, int16_t y);

// --- Rows written directly (not in the old set) ------------------------------
//
// For loops that write many pixels of one row, each followed by a message
// poll: GetPixelRow looks up the DC, its surface and its palette once, and
// the inline functions below then do exactly what SetPixel with a palette
// index and a one-row BitBlt do, without the look-ups. A row stays current
// until SurfaceEpoch() changes: it grows whenever a DC's surface or palette,
// a window's client area or its minimised state may have changed, an object
// was removed, the current System changed, or a window procedure ran (which
// may have done any of these, or changed what the caller drew from). A caller
// takes a row again once the epoch differs from the one it read with it.
struct PixelRow {
  uint8_t* pixels = nullptr;          // column 0 of the row; null when the row cannot be written
  uint16_t width = 0;                 // columns 0..width-1 can be written (0 with null pixels)
  uint16_t paletteCount = 0;          // entries of the DC's selected palette
  HPALETTE palette = 0;               // the DC's selected palette
  bool wholeSurface = false;          // the surface holds all of its width x height pixels
  uint64_t* screenVersion = nullptr;  // a window DC's: the desktop's ScreenVersion, which drawing grows
  void* paletteObject = nullptr;      // the selected palette itself, for SetRowColor
};

namespace internal {
extern constinit thread_local uint64_t surfaceEpoch;  // see SurfaceEpoch; one a thread, as the current System
}  // namespace internal

inline uint64_t SurfaceEpoch() { return internal::surfaceEpoch; }

// Row y of the DC's surface, for SetRowIndex and CopyRow. A bad DC, or a row
// outside the surface, gives a row that writes nothing.
PixelRow GetPixelRow(HDC dc, int16_t y);

// SetPixel(dc, x, y, PALETTEINDEX(index)) for the DC and row y of a current
// row, without its return value.
inline void SetRowIndex(const PixelRow& row, int16_t x, uint16_t index) {
  if (static_cast<uint16_t>(x) >= row.width) return;
  row.pixels[static_cast<uint16_t>(x)] = static_cast<uint8_t>(index < row.paletteCount ? index : 0);
  if (row.screenVersion != nullptr) ++*row.screenVersion;
}

// SetPixel(dc, x, y, color) for the DC and row y of a current row, any
// colour reference, without its return value: the same index, the same
// palette cache and nearest-colour work, in the same order.
void SetRowColor(const PixelRow& row, int16_t x, COLORREF color);

// The index SetRowColor(row, x, color) writes at any column of a current row
// (0 for a row that writes nothing), with the same palette cache and
// nearest-colour work. While SurfaceEpoch() stands still the answer for one
// colour stays the same, since changing the selected palette's entries moves
// the epoch too: a caller may keep it for a run of equal colours and write
// it with SetRowIndex.
uint8_t RowColorIndex(const PixelRow& row, COLORREF color);

// BitBlt(dest, x, y, width, 1, source, x, y, SRCCOPY) for current rows `to`
// of dest and `from` of source, both at row y: the common case (both
// surfaces whole, one palette) copied here, any other through BitBlt.
inline void CopyRow(const PixelRow& to, const PixelRow& from, HDC dest, HDC source, int16_t x, int16_t y,
                    int16_t width) {
  if (to.pixels == nullptr || from.pixels == nullptr || !to.wholeSurface || !from.wholeSurface ||
      to.palette != from.palette) {
    BitBlt(dest, x, y, width, 1, source, x, y, SRCCOPY);
    return;
  }
  const int32_t limit = to.width < from.width ? to.width : from.width;
  const int32_t first = x > 0 ? x : 0;
  const int32_t last = static_cast<int32_t>(x) + width < limit ? static_cast<int32_t>(x) + width : limit;
  if (last <= first) return;
  if (to.pixels != from.pixels) {
    for (int32_t column = first; column < last; ++column) to.pixels[column] = from.pixels[column];
  }
  if (to.screenVersion != nullptr) ++*to.screenVersion;
}

// The whole of a DC's surface, for writes scattered over its rows (an
// outline): current, and taken again, as a PixelRow is.
struct PixelSurface {
  uint8_t* pixels = nullptr;  // pixel (0, 0); null when nothing can be written
  uint16_t width = 0;         // the surface's size
  uint16_t height = 0;
  size_t size = 0;                    // pixels in its store: none at or past this offset is written
  uint16_t paletteCount = 0;          // entries of the DC's selected palette
  uint64_t* screenVersion = nullptr;  // a window DC's: the desktop's ScreenVersion
};

PixelSurface GetPixelSurface(HDC dc);

// SetPixel(dc, x, y, PALETTEINDEX(index)) for the DC of a current surface,
// without its return value.
inline void SetSurfaceIndex(const PixelSurface& surface, int16_t x, int16_t y, uint16_t index) {
  if (static_cast<uint16_t>(x) >= surface.width || static_cast<uint16_t>(y) >= surface.height) return;
  const size_t offset = static_cast<size_t>(y) * surface.width + static_cast<size_t>(x);
  if (offset >= surface.size) return;
  surface.pixels[offset] = static_cast<uint8_t>(index < surface.paletteCount ? index : 0);
  if (surface.screenVersion != nullptr) ++*surface.screenVersion;
}

// Lines with the selected pen. LineTo draws from the current position to
// (x, y), leaving out the end point, and makes (x, y) the current position.
// MoveTo returns the previous position as (y << 16) | x.
uint32_t MoveTo(HDC dc, int16_t x, int16_t y);
BOOL LineTo(HDC dc, int16_t x, int16_t y);

// Palettes. CreatePalette reads palNumEntries (1..256) entries; 0 on failure.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Sets `count` entries from `start` (cut at the palette's end); returns how
// many were set, 0 for a bad handle, null entries or the stock palette, which
// stays as it is. Existing pixels shown through the palette change at once.
uint16_t SetPaletteEntries(HPALETTE palette, uint16_t start, uint16_t count, const PALETTEENTRY* entries);
// Copies entries out the same way; with null `entries` returns the count.
uint16_t GetPaletteEntries(HPALETTE palette, uint16_t start, uint16_t count, PALETTEENTRY* entries);
// Selects the palette into the DC; returns the previous one (0 on failure).
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// Realises the DC's palette. Returns how many entries differ from what was
// last realised in this DC (all of them the first time). A foreground
// realisation on a window DC that changed entries sends WM_PALETTECHANGED
// (wParam = that window) to every other window.
uint16_t RealizePalette(HDC dc);
// Succeeds and changes nothing: every window is shown through its own palette.
BOOL UpdateColors(HDC dc);

}  // namespace qvx::platform

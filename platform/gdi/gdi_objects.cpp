// Bitmaps, pens and brushes: creation and deletion of GDI objects.
#include <memory>
#include <new>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"

namespace qvx::platform {

namespace {
// Largest bitmap side; a bitmap is width * height bytes, so at most 16 MB.
constexpr int16_t kMaxBitmapSidePx = 4096;
}  // namespace

HBITMAP CreateCompatibleBitmap(HDC compatible, int16_t width, int16_t height) {
  System* system = CurrentSystem();
  if (system == nullptr) return 0;
  if (compatible != 0 && FindDc(system, compatible) == nullptr) return 0;
  if (width < 1 || height < 1 || width > kMaxBitmapSidePx || height > kMaxBitmapSidePx) return 0;
  if (system->ShouldFail(FaultKind::Bitmap)) return 0;
  std::unique_ptr<BitmapObject> bitmap(new (std::nothrow) BitmapObject);
  if (!bitmap) return 0;
  bitmap->surface.width = width;
  bitmap->surface.height = height;
  try {
    bitmap->surface.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return system->gdi.bitmaps.Add(std::move(bitmap));
}

HPEN CreatePen(int16_t style, int16_t width, COLORREF color) {
  System* system = CurrentSystem();
  if (system == nullptr) return 0;
  // Dashed and dotted styles (1..4) are accepted and drawn solid; the
  // renderer draws only solid one-pixel lines.
  if (style < PS_SOLID || style > PS_NULL || width < 0) return 0;
  if (system->ShouldFail(FaultKind::Pen)) return 0;
  std::unique_ptr<PenObject> pen(new (std::nothrow) PenObject);
  if (!pen) return 0;
  pen->style = style;
  pen->width = width;
  pen->color = color;
  return system->gdi.pens.Add(std::move(pen));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  System* system = CurrentSystem();
  if (system == nullptr) return 0;
  std::unique_ptr<BrushObject> brush(new (std::nothrow) BrushObject);
  if (!brush) return 0;
  brush->color = color;
  return system->gdi.brushes.Add(std::move(brush));
}

BOOL DeleteObject(HGDIOBJ object) {
  System* system = CurrentSystem();
  if (system == nullptr) return FALSE;
  GdiState& gdi = system->gdi;
  switch (KindOf(object)) {
    case HandleKind::Bitmap: {
      BitmapObject* bitmap = gdi.bitmaps.Get(object);
      if (bitmap == nullptr || bitmap->stock || bitmap->selectedInto != 0) return FALSE;
      return gdi.bitmaps.Remove(object) ? TRUE : FALSE;
    }
    case HandleKind::Pen: {
      PenObject* pen = gdi.pens.Get(object);
      if (pen == nullptr || pen->stock || pen->selectedCount != 0) return FALSE;
      return gdi.pens.Remove(object) ? TRUE : FALSE;
    }
    case HandleKind::Brush: {
      BrushObject* brush = gdi.brushes.Get(object);
      if (brush == nullptr || brush->stock || brush->selectedCount != 0) return FALSE;
      return gdi.brushes.Remove(object) ? TRUE : FALSE;
    }
    case HandleKind::Palette: {
      PaletteObject* palette = gdi.palettes.Get(object);
      if (palette == nullptr || palette->stock || palette->selectedCount != 0) return FALSE;
      return gdi.palettes.Remove(object) ? TRUE : FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace qvx::platform

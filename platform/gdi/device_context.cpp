// Device contexts: memory DCs over bitmaps, window DCs over client areas, and
// the selection of bitmaps, pens and brushes into them.
//
// A DC keeps a pointer to the Surface it draws on, so that drawing costs no
// lookup beyond the DC itself: SelectObject keeps it on the selected bitmap,
// CreateWindowDC sets it to the window's client area, and DestroyWindowDC(s)
// remove the DC before that area goes away.
#include <memory>
#include <new>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"

namespace qvx::platform {

void Select(System& system, HGDIOBJ object) {
  GdiState& gdi = system.gdi;
  if (PenObject* pen = gdi.pens.Get(object)) ++pen->selectedCount;
  if (BrushObject* brush = gdi.brushes.Get(object)) ++brush->selectedCount;
  if (PaletteObject* palette = gdi.palettes.Get(object)) ++palette->selectedCount;
}

void Deselect(System& system, HGDIOBJ object) {
  GdiState& gdi = system.gdi;
  if (PenObject* pen = gdi.pens.Get(object); pen && pen->selectedCount > 0) --pen->selectedCount;
  if (BrushObject* brush = gdi.brushes.Get(object); brush && brush->selectedCount > 0) --brush->selectedCount;
  if (PaletteObject* palette = gdi.palettes.Get(object); palette && palette->selectedCount > 0)
    --palette->selectedCount;
}

namespace {

// A DC with the defaults every new DC has: black pen, white brush, the
// default palette, current position (0, 0). Null when memory runs out.
std::unique_ptr<DcObject> NewDc(const GdiState& gdi) {
  std::unique_ptr<DcObject> dc(new (std::nothrow) DcObject);
  if (!dc) return dc;
  dc->pen = gdi.stock[BLACK_PEN];
  dc->brush = gdi.stock[WHITE_BRUSH];
  dc->palette = gdi.stock[DEFAULT_PALETTE];
  dc->paletteObject = gdi.palettes.Get(dc->palette);
  return dc;
}

// Adds the DC to the table and counts its selections; 0 when the table is full.
HDC AddDc(System& system, std::unique_ptr<DcObject> dc) {
  const HPEN pen = dc->pen;
  const HBRUSH brush = dc->brush;
  const HPALETTE palette = dc->palette;
  HDC handle = system.gdi.dcs.Add(std::move(dc));
  if (handle == 0) return 0;
  Select(system, pen);
  Select(system, brush);
  Select(system, palette);
  return handle;
}

// Undoes every selection of the DC and frees it.
void RemoveDc(System& system, HDC handle, DcObject& dc) {
  Deselect(system, dc.pen);
  Deselect(system, dc.brush);
  Deselect(system, dc.palette);
  if (BitmapObject* bitmap = system.gdi.bitmaps.Get(dc.bitmap); bitmap && bitmap->selectedInto == handle)
    bitmap->selectedInto = 0;
  system.gdi.dcs.Remove(handle);
}

}  // namespace

HDC CreateCompatibleDC(HDC compatible) {
  System* system = CurrentSystem();
  if (system == nullptr) return 0;
  if (compatible != 0 && FindDc(system, compatible) == nullptr) return 0;
  if (system->ShouldFail(FaultKind::DeviceContext)) return 0;
  BitmapObject* stockBitmap = system->gdi.bitmaps.Get(system->gdi.stockBitmap);
  auto dc = NewDc(system->gdi);
  if (!dc) return 0;
  dc->bitmap = system->gdi.stockBitmap;
  dc->surface = &stockBitmap->surface;
  return AddDc(*system, std::move(dc));
}

HDC CreateWindowDC(System& system, HWND window, bool ownedByWindow) {
  Window* target = system.user.windows.Get(window);
  if (target == nullptr) return 0;
  if (system.ShouldFail(FaultKind::DeviceContext)) return 0;
  auto dc = NewDc(system.gdi);
  if (!dc) return 0;
  dc->window = window;
  dc->ownedByWindow = ownedByWindow;
  dc->surface = &target->client;
  return AddDc(system, std::move(dc));
}

void DestroyWindowDC(System& system, HDC handle) {
  DcObject* dc = system.gdi.dcs.Get(handle);
  if (dc == nullptr || dc->window == 0) return;
  RemoveDc(system, handle, *dc);
}

void DestroyWindowDCs(System& system, HWND window) {
  if (window == 0) return;
  // Slot by slot rather than from a list of them: freeing must not need memory.
  for (uint16_t slot = 1; slot <= kHandleSlots; ++slot) {
    const HDC handle = MakeHandle(HandleKind::Dc, slot);
    const DcObject* dc = system.gdi.dcs.Get(handle);
    if (dc != nullptr && dc->window == window) DestroyWindowDC(system, handle);
  }
}

BOOL DeleteDC(HDC handle) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  // Window DCs belong to their window and go with it (or with ReleaseDC).
  if (dc == nullptr || dc->window != 0) return FALSE;
  RemoveDc(*system, handle, *dc);
  return TRUE;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return 0;
  GdiState& gdi = system->gdi;
  switch (KindOf(object)) {
    case HandleKind::Bitmap: {
      BitmapObject* bitmap = gdi.bitmaps.Get(object);
      // A window DC draws on its window; only memory DCs hold bitmaps.
      if (bitmap == nullptr || dc->window != 0) return 0;
      // One DC at a time per bitmap; the stock bitmap is shared by all.
      if (!bitmap->stock && bitmap->selectedInto != 0 && bitmap->selectedInto != handle) return 0;
      const HBITMAP previous = dc->bitmap;
      if (BitmapObject* old = gdi.bitmaps.Get(previous); old && old->selectedInto == handle) old->selectedInto = 0;
      if (!bitmap->stock) bitmap->selectedInto = handle;
      dc->bitmap = object;
      dc->surface = &bitmap->surface;
      NoteSurfacesChanged();
      return previous;
    }
    case HandleKind::Pen: {
      if (gdi.pens.Get(object) == nullptr) return 0;
      const HPEN previous = dc->pen;
      Select(*system, object);
      Deselect(*system, previous);
      dc->pen = object;
      return previous;
    }
    case HandleKind::Brush: {
      if (gdi.brushes.Get(object) == nullptr) return 0;
      const HBRUSH previous = dc->brush;
      Select(*system, object);
      Deselect(*system, previous);
      dc->brush = object;
      return previous;
    }
    default: return 0;  // palettes go through SelectPalette; nothing else selects
  }
}

}  // namespace qvx::platform

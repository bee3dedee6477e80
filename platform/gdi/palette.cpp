// Logical palettes: creation, entries, selection into DCs and realisation.
//
// Every window is shown through the palette selected into its own DC, so no
// shared hardware palette is emulated: realising only records, per DC, which
// entries were last realised there, to tell the caller how many changed and
// to notify the other windows when a foreground realisation changed any.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"
#include "platform/user/user.h"

namespace qvx::platform {

namespace {

bool SameEntry(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue && a.peFlags == b.peFlags;
}

// Tells every other live window that `window` realised a changed palette, as
// the old platform did so that they could realise theirs again. The windows
// are noted first, by slot (no memory is needed): a window procedure may
// create or destroy windows while we send, and only those live at the start
// and still live are told.
// The slots are visited in ascending order, word by word of the set, so
// that a set of a few windows costs a few steps, not one a slot.
void SendPaletteChanged(System& system, HWND window) {
  constexpr size_t kWordBits = 64;
  std::array<uint64_t, (kHandleSlots + kWordBits) / kWordBits> others{};
  system.user.windows.ForEach([&](HWND handle, const Window& other) {
    if (handle != window && !other.destroying) {
      const size_t slot = SlotOf(handle);
      others[slot / kWordBits] |= uint64_t{1} << (slot % kWordBits);
    }
  });
  for (size_t word = 0; word < others.size(); ++word) {
    for (uint64_t bits = others[word]; bits != 0; bits &= bits - 1) {
      const auto slot = static_cast<uint16_t>(word * kWordBits + static_cast<size_t>(std::countr_zero(bits)));
      const HWND other = MakeHandle(HandleKind::Window, slot);
      if (system.user.windows.Get(other) != nullptr) SendMessage(other, WM_PALETTECHANGED, window, 0);
    }
  }
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* description) {
  System* system = CurrentSystem();
  if (system == nullptr || description == nullptr) return 0;
  if (description->palNumEntries < 1 || description->palNumEntries > 256) return 0;
  if (system->ShouldFail(FaultKind::Palette)) return 0;
  std::unique_ptr<PaletteObject> palette(new (std::nothrow) PaletteObject);
  if (!palette) return 0;
  palette->count = description->palNumEntries;
  palette->entries.fill(PALETTEENTRY{});
  std::copy_n(description->palPalEntry, palette->count, palette->entries.begin());
  return system->gdi.palettes.Add(std::move(palette));
}

uint16_t SetPaletteEntries(HPALETTE handle, uint16_t start, uint16_t count, const PALETTEENTRY* entries) {
  System* system = CurrentSystem();
  if (system == nullptr || entries == nullptr) return 0;
  PaletteObject* palette = system->gdi.palettes.Get(handle);
  // The default palette is shared by every DC and stays as it is.
  if (palette == nullptr || palette->stock || start >= palette->count) return 0;
  const uint16_t set = std::min<uint16_t>(count, palette->count - start);
  bool changed = false;
  for (uint16_t i = 0; i < set; ++i) {
    PALETTEENTRY& entry = palette->entries[start + i];
    if (!SameEntry(entry, entries[i])) {
      entry = entries[i];
      changed = true;
    }
  }
  if (changed) {
    ++palette->version;         // empties the colour cache at its next use
    ++system->desktop.version;  // pixels shown through it look different now
    NoteSurfacesChanged();      // a colour kept with a current row may match another entry now
  }
  return set;
}

uint16_t GetPaletteEntries(HPALETTE handle, uint16_t start, uint16_t count, PALETTEENTRY* entries) {
  System* system = CurrentSystem();
  if (system == nullptr) return 0;
  PaletteObject* palette = system->gdi.palettes.Get(handle);
  if (palette == nullptr) return 0;
  if (entries == nullptr) return palette->count;  // the old way to ask for the size
  if (start >= palette->count) return 0;
  const uint16_t got = std::min<uint16_t>(count, palette->count - start);
  std::copy_n(palette->entries.begin() + start, got, entries);
  return got;
}

HPALETTE SelectPalette(HDC handle, HPALETTE palette, BOOL forceBackground) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  PaletteObject* object = dc == nullptr ? nullptr : system->gdi.palettes.Get(palette);
  if (object == nullptr) return 0;
  const HPALETTE previous = dc->palette;
  Select(*system, palette);
  Deselect(*system, previous);
  dc->palette = palette;
  dc->paletteObject = object;
  dc->paletteBackground = forceBackground != FALSE;
  NoteSurfacesChanged();
  NoteDrawn(*system, *dc);  // a window is shown through its DC's palette
  return previous;
}

uint16_t RealizePalette(HDC handle) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return 0;
  PaletteObject* palette = DcPalette(*system, *dc);
  if (palette == nullptr) return 0;
  uint16_t changed = 0;
  for (uint16_t i = 0; i < palette->count; ++i)
    if (i >= dc->realizedCount || !SameEntry(dc->realized[i], palette->entries[i])) ++changed;
  std::copy_n(palette->entries.begin(), palette->count, dc->realized.begin());
  dc->realizedCount = palette->count;
  const HWND window = dc->window;
  if (changed != 0 && window != 0) {
    ++system->desktop.version;
    if (!dc->paletteBackground) SendPaletteChanged(*system, window);
  }
  return changed;
}

BOOL UpdateColors(HDC handle) {
  // Every window keeps its own palette, so there is nothing to remap.
  return FindDc(CurrentSystem(), handle) != nullptr ? TRUE : FALSE;
}

}  // namespace qvx::platform

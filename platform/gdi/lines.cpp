// Lines with the selected pen: MoveTo sets the current position, LineTo draws
// from it with Bresenham's algorithm and leaves out the end point, so that a
// closed outline drawn as a chain of LineTo calls sets each corner once.
#include <cstdlib>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"

namespace qvx::platform {

uint32_t MoveTo(HDC handle, int16_t x, int16_t y) {
  DcObject* dc = FindDc(CurrentSystem(), handle);
  if (dc == nullptr) return 0;
  const uint32_t previous =
      (static_cast<uint32_t>(static_cast<uint16_t>(dc->penY)) << 16) | static_cast<uint16_t>(dc->penX);
  dc->penX = x;
  dc->penY = y;
  return previous;
}

BOOL LineTo(HDC handle, int16_t x, int16_t y) {
  System* system = CurrentSystem();
  DcObject* dc = FindDc(system, handle);
  if (dc == nullptr) return FALSE;
  PaletteObject* palette = DcPalette(*system, *dc);
  const PenObject* pen = system->gdi.pens.Get(dc->pen);
  if (palette == nullptr || pen == nullptr) return FALSE;

  // Surface coordinates, in 32 bits so that no step overflows. Lines of any
  // width are drawn one pixel wide: the renderer draws no wider ones.
  int32_t px = dc->penX;
  int32_t py = dc->penY;
  const int32_t endX = x;
  const int32_t endY = y;
  dc->penX = x;
  dc->penY = y;
  if (pen->style == PS_NULL) return TRUE;

  Surface& surface = *dc->surface;
  const uint8_t index = ResolveColor(*palette, pen->color);
  const int32_t dx = std::abs(endX - px);
  const int32_t dy = -std::abs(endY - py);
  const int32_t stepX = px < endX ? 1 : -1;
  const int32_t stepY = py < endY ? 1 : -1;
  int32_t error = dx + dy;  // Bresenham's running error, for both axes at once
  bool drew = false;
  while (px != endX || py != endY) {  // the end point itself is not drawn
    // Each pixel is clipped on its own: a line may cross the surface anywhere.
    if (px >= 0 && py >= 0 && px < surface.width && py < surface.height) {
      const size_t offset = static_cast<size_t>(py) * static_cast<size_t>(surface.width) + static_cast<size_t>(px);
      if (offset < surface.pixels.size()) {
        surface.pixels[offset] = index;
        drew = true;
      }
    }
    const int32_t doubled = 2 * error;
    if (doubled >= dy) {
      error += dy;
      px += stepX;
    }
    if (doubled <= dx) {
      error += dx;
      py += stepY;
    }
  }
  if (drew) NoteDrawn(*system, *dc);
  return TRUE;
}

}  // namespace qvx::platform

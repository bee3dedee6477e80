// Nearest palette entry to a colour, and the cache that makes it cheap.
#include "platform/gdi/gdi_access.h"

namespace platform {

uint8_t SearchNearestEntry(const PaletteObject& palette, uint32_t rgb) {
  const int32_t red = rgb & 0xFF;
  const int32_t green = (rgb >> 8) & 0xFF;
  const int32_t blue = (rgb >> 16) & 0xFF;
  uint8_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (uint16_t i = 0; i < palette.count; ++i) {
    const PALETTEENTRY& entry = palette.entries[i];
    const int32_t dr = entry.peRed - red;
    const int32_t dg = entry.peGreen - green;
    const int32_t db = entry.peBlue - blue;
    const int32_t distance = dr * dr + dg * dg + db * db;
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

void ResetColorCache(PaletteObject& palette) {
  palette.cache.keys.fill(0);
  palette.cacheVersion = palette.version;
}

}  // namespace platform

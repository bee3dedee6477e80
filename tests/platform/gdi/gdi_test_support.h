// Shared by the GDI tests: a fresh System per test, memory DCs over bitmaps,
// palettes from entry lists, and a tiny reference of the nearest-colour rule.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/system.h"

namespace qvx::platform {

class GdiTest : public ::testing::Test {
 protected:
  System system;
  ScopedSystem scope{&system};

  // A memory DC holding a new width x height bitmap (and `palette`, if given).
  HDC MemoryDc(int16_t width, int16_t height, HPALETTE palette = 0) {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    EXPECT_NE(dc, 0);
    EXPECT_NE(bitmap, 0);
    EXPECT_NE(SelectObject(dc, bitmap), 0);
    if (palette != 0) {
      EXPECT_NE(SelectPalette(dc, palette, FALSE), 0);
    }
    return dc;
  }

  HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    LOGPALETTE description;
    description.palNumEntries = static_cast<uint16_t>(entries.size());
    std::copy(entries.begin(), entries.end(), description.palPalEntry);
    HPALETTE palette = CreatePalette(&description);
    EXPECT_NE(palette, 0);
    return palette;
  }

  // Entry i is grey level i.
  HPALETTE GreyPalette() {
    std::vector<PALETTEENTRY> entries(256);
    for (int i = 0; i < 256; ++i)
      entries[i] = PALETTEENTRY{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    return MakePalette(entries);
  }

  // The raw indices the DC draws on, row by row (guard bytes left out).
  std::vector<uint8_t> Indices(HDC dc) const {
    const Surface& surface = SurfaceOf(dc);
    const size_t size = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
    return std::vector<uint8_t>(surface.pixels.begin(), surface.pixels.begin() + static_cast<ptrdiff_t>(size));
  }
  Surface& SurfaceOf(HDC dc) const { return *system.gdi.dcs.Get(dc)->surface; }

  // Guard bytes after the last pixel of the DC's surface: drawing that
  // strays past the last row (a clip done in the wrong order, a row stride
  // gone wrong) changes them. Straying before the first pixel is caught by
  // the sanitizer build.
  static constexpr size_t kGuardBytes = 64;
  static constexpr uint8_t kGuardValue = 0xEE;
  void AddGuard(HDC dc) {
    Surface& surface = SurfaceOf(dc);
    surface.pixels.resize(surface.pixels.size() + kGuardBytes, kGuardValue);
  }
  bool GuardIntact(HDC dc) const {
    const Surface& surface = SurfaceOf(dc);
    const size_t size = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
    if (surface.pixels.size() != size + kGuardBytes) return false;
    for (size_t i = size; i < surface.pixels.size(); ++i)
      if (surface.pixels[i] != kGuardValue) return false;
    return true;
  }

  // Sets every index of the DC's surface to `index` (guard bytes left alone).
  void Fill(HDC dc, uint8_t index) {
    Surface& surface = SurfaceOf(dc);
    const size_t size = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
    std::fill(surface.pixels.begin(), surface.pixels.begin() + static_cast<ptrdiff_t>(size), index);
  }
};

inline COLORREF EntryColor(const PALETTEENTRY& entry) { return RGB(entry.peRed, entry.peGreen, entry.peBlue); }

// The nearest-colour rule in its plainest form: the smallest (distance,
// index) pair, so that ties go to the lowest index.
inline uint8_t ReferenceNearest(const std::vector<PALETTEENTRY>& entries, uint8_t red, uint8_t green, uint8_t blue) {
  std::vector<std::pair<int, int>> candidates;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int dr = entries[i].peRed - red;
    const int dg = entries[i].peGreen - green;
    const int db = entries[i].peBlue - blue;
    candidates.emplace_back(dr * dr + dg * dg + db * db, static_cast<int>(i));
  }
  return static_cast<uint8_t>(std::min_element(candidates.begin(), candidates.end())->second);
}

// A small deterministic generator for test palettes and pictures.
class TestRandom {
 public:
  explicit TestRandom(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next()); }

 private:
  uint32_t state_;
};

}  // namespace qvx::platform

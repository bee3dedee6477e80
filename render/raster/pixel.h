// Internal to render/raster: the small per-pixel steps every rasteriser
// shares (truncation, colour words, grey preview, the buffer guard and the
// one write of a finished pixel). See pixel_writer.cpp for the rule that keeps
// every write inside the View.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/types.h"
#include "platform/user/user.h"
#include "render/device/color_byte.h"
#include "render/device/device.h"

namespace qvx::raster {

// The preview palette has 256 grey entries.
constexpr int kGreyLevels = 256;
// One third and the channel scale, both single-precision constants.
constexpr float kOneThird = 0.33333334f;
constexpr float kChannelScale = 255.0f;

// Truncation toward zero that is defined for every double: values beyond the
// int32 range saturate and a NaN gives 0 (a plain cast would be undefined).
inline int32_t TruncateToInt(double value) {
  if (value >= -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  if (value != value) return 0;
  return value > 0 ? INT32_MAX : INT32_MIN;
}

// A grey level of the preview palette: values outside the palette show as
// its nearest end (black below 0, white above 255) instead of indexing past
// it. Levels 0..255, all that colours in 0..1 give, pass unchanged.
inline uint16_t GreyLevel(float grey) {
  int32_t level = TruncateToInt(grey);
  if (level < 0) level = 0;
  if (level > kGreyLevels - 1) level = kGreyLevels - 1;
  return static_cast<uint16_t>(level);
}

inline platform::COLORREF GreyPreview(float grey) { return platform::PALETTEINDEX(GreyLevel(grey)); }

// Grey level of the preview of a colour in 0..1: (g + b + r) x 1/3 x 255,
// summed in that order and evaluated in single precision.
inline uint16_t PreviewLevelOf(const Vector3* color) {
  float grey = (color->y + color->z + color->x) * kOneThird * kChannelScale;
  return GreyLevel(grey);
}

inline platform::COLORREF PreviewOf(const Vector3* color) { return platform::PALETTEINDEX(PreviewLevelOf(color)); }

// The colour-buffer word of channels on the 0..255 scale: the rule ClearView
// and SetPaletteColor use too.
using ::qvx::ColorWordOfScaled;

// Colour-buffer word of a colour in 0..1. A float times 255 is exact in
// double, so the byte is the exact product truncated.
inline uint32_t ColorWordOf(const Vector3* color) {
  return ColorWordOfScaled(static_cast<double>(color->x) * kChannelScale, static_cast<double>(color->y) * kChannelScale,
                           static_cast<double>(color->z) * kChannelScale);
}

// Whether (x, y) is a pixel of the View's bitmap and buffers.
inline bool InsideView(const View* view, int x, int y) {
  return x >= 0 && y >= 0 && x < view->width && y < view->height;
}

inline size_t PixelIndex(const View* view, int x, int y) {
  return static_cast<size_t>(y) * static_cast<size_t>(view->width) + static_cast<size_t>(x);
}

// The columns of a span from `first` to `last` that lie inside the View:
// begin..end, both included (empty when begin > end). The span loops advance
// their running values over the columns left of `begin` without testing
// them, test only begin..end, and stop there: nothing right of the View is
// drawn, and no running value is read after the span.
struct InsideColumns {
  int begin;
  int end;
};
inline InsideColumns ColumnsInside(const View* view, int first, int last) {
  // A span wholly left of the View begins one past its end, where the
  // running values stop as they would have at its last pixel.
  const int begin = first >= 0 ? first : (last + 1 < 0 ? last + 1 : 0);
  return InsideColumns{begin, last < view->width - 1 ? last : view->width - 1};
}

// Whether the View can be drawn into at all: it exists and its buffers are
// locked in place.
inline bool Drawable(const View* view) {
  return view != nullptr && view->colorBuffer != nullptr && view->depthBuffer != nullptr && view->width > 0 &&
         view->height > 0;
}

// Writes one finished pixel of a View (x, y inside it): the grey preview to
// the window unless it is minimised, then to the bitmap, the true colour to
// the colour buffer, then one turn of the message queue.
inline void WritePixel(View* view, int x, int y, platform::COLORREF preview, uint32_t word) {
  const int16_t px = static_cast<int16_t>(x);
  const int16_t py = static_cast<int16_t>(y);
  if (!platform::IsIconic(view->window)) platform::SetPixel(view->windowDC, px, py, preview);
  platform::SetPixel(view->memoryDC, px, py, preview);
  view->colorBuffer[PixelIndex(view, x, y)] = word;
  PollMessages(view);
}

// Row y of a DC from its row 0 and its whole surface, both taken at one
// epoch: GetPixelRow(dc, y). Both must come from the same DC, and `top` may be
// non-empty only where `surface` is too.
inline platform::PixelRow RowOfSurface(const platform::PixelRow& top, const platform::PixelSurface& surface,
                                       int16_t y) {
  // GetPixelRow's tests: y inside the surface's height, the row's start
  // inside its store, the width cut to what the store holds.
  if (top.pixels == nullptr || static_cast<uint16_t>(y) >= surface.height) return platform::PixelRow{};
  const size_t start = static_cast<size_t>(static_cast<uint16_t>(y)) * surface.width;
  if (start >= surface.size) return platform::PixelRow{};
  platform::PixelRow row = top;
  row.pixels = top.pixels + start;
  row.width = static_cast<uint16_t>(surface.size - start < surface.width ? surface.size - start : surface.width);
  return row;
}

// Row y of the View as the span loops write it: the window's row (none while
// the window is minimised), the bitmap's and the colour buffer's, taken once
// and again whenever the SurfaceEpoch has moved since (a poll that ran a
// window procedure, or changed a window or DC). WriteRowPixel then does what
// WritePixel does, without looking the DCs and the window up per pixel.
//
// A new record holds only its epoch: every other field is written by the
// take that any use of it follows (KeepViewRowCurrent), so a span does not
// clear some hundred bytes it will overwrite.
struct ViewRow {
  ViewRow() {}  // NOLINT: the fields below stay unset until the first take
  union {
    platform::PixelRow window;
  };
  union {
    platform::PixelRow bitmap;
  };
  uint32_t* colors;
  bool drawable;                // Drawable(view) when the row was taken
  bool iconic;                  // IsIconic(view->window) when the row was taken
  uint64_t epoch = UINT64_MAX;  // SurfaceEpoch when taken; never an epoch before the first take
  int y = 0;
};

// Takes row y of the View (out of line: spans take it once, and again only
// after a poll that moved the epoch; inline, it would crowd the registers of
// the pixel loops that call it). Where the epoch has not moved since the
// View's previous row take, the row comes from the View's surfaces as
// looked up then (RowOfSurface), not from the DCs (see pixel_writer.cpp).
void TakeViewRow(ViewRow* row, const View* view, int y);

// Makes the row current: taken for y, at today's epoch.
inline void KeepViewRowCurrent(ViewRow* row, const View* view, int y) {
  if (row->epoch != platform::SurfaceEpoch() || row->y != y) TakeViewRow(row, view, y);
}

// WritePixel(view, x, y, PALETTEINDEX(grey), word) through row y of the View.
inline void WriteRowPixel(ViewRow* row, View* view, int x, int y, uint16_t grey, uint32_t word) {
  KeepViewRowCurrent(row, view, y);
  const int16_t px = static_cast<int16_t>(x);
  platform::SetRowIndex(row->window, px, grey);
  platform::SetRowIndex(row->bitmap, px, grey);
  row->colors[x] = word;
  PollMessages(view);
}

// The View's window surface (none while the window is minimised) and bitmap
// surface, for pixels scattered over rows (outlines), kept the way a ViewRow
// is. WriteSurfacePixel does what WritePixel does.
struct ViewSurfaces {
  platform::PixelSurface window;
  platform::PixelSurface bitmap;
  bool drawable = false;        // Drawable(view) when taken
  uint64_t epoch = UINT64_MAX;  // SurfaceEpoch when taken
};

void TakeViewSurfaces(ViewSurfaces* surfaces, const View* view);

inline void KeepViewSurfacesCurrent(ViewSurfaces* surfaces, const View* view) {
  if (surfaces->epoch != platform::SurfaceEpoch()) TakeViewSurfaces(surfaces, view);
}

// WritePixel(view, x, y, PALETTEINDEX(grey), word) through current surfaces.
inline void WriteSurfacePixel(const ViewSurfaces* surfaces, View* view, int x, int y, uint16_t grey, uint32_t word) {
  const int16_t px = static_cast<int16_t>(x);
  const int16_t py = static_cast<int16_t>(y);
  platform::SetSurfaceIndex(surfaces->window, px, py, grey);
  platform::SetSurfaceIndex(surfaces->bitmap, px, py, grey);
  view->colorBuffer[PixelIndex(view, x, y)] = word;
  PollMessages(view);
}

// Adds a step to a running float: the sum in double, rounded once to float.
// Double carries more than twice float's precision plus two bits, so that
// result is always the correctly rounded float sum, which the single
// addition below gives with a third of the latency in the per-pixel loops.
inline float Advance(float value, float step) { return value + step; }

inline void Advance(Vector3* value, const Vector3* step) {
  value->x = Advance(value->x, step->x);
  value->y = Advance(value->y, step->y);
  value->z = Advance(value->z, step->z);
}

// (to - from) / count per component, in double, rounded once.
inline float StepOf(float from, float to, double count) {
  return static_cast<float>((static_cast<double>(to) - static_cast<double>(from)) / count);
}

inline Vector3 StepOf(const Vector3* from, const Vector3* to, double count) {
  return Vector3{StepOf(from->x, to->x, count), StepOf(from->y, to->y, count), StepOf(from->z, to->z, count)};
}

}  // namespace qvx::raster

// Internal to render/raster: the small per-pixel steps every rasteriser
// shares (truncation, colour words, grey preview, the buffer guard). Pixels
// are written and polled through the View's RenderTarget
// (render/device/render_target.h). See pixel_writer.cpp for the rule that
// keeps every write inside the View.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/types.h"
#include "platform/user/user.h"
#include "render/device/color_byte.h"
#include "render/device/device.h"
#include "render/device/render_target.h"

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

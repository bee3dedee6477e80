// Depth-buffered spans of the hidden-line, non-shading, flat and Gouraud modes.
//
// A span runs from its left Edge's xPixel to its right Edge's, both ends
// included. The depth advances before each test, so the first pixel is tested
// with the left depth plus one step and the last with the right Edge's depth;
// the test is strictly nearer (<), so where two surfaces meet at equal depth
// the one drawn first keeps the pixel.
#include "render/raster/edge_table.h"
#include "render/raster/pixel.h"
#include "render/raster/raster.h"

namespace qvx {
namespace {

// Whether the poll to come is one the host's credit covers, which runs no
// code (see platform::TakeQuietPoll).
inline uint32_t QuietPollsComing() { return *platform::internal::quietPollCredit; }

// A row's pixel as SetRowIndex writes it, for a run of pixels of one index
// through a row that stays current: the index as the row's palette takes it,
// and whether the row can be written at all.
struct RowPen {
  uint8_t* pixels;
  uint16_t width;
  uint8_t index;
  uint64_t* screenVersion;
};
inline RowPen PenOf(const platform::PixelRow& row, uint16_t index) {
  return RowPen{row.pixels, row.width, static_cast<uint8_t>(index < row.paletteCount ? index : 0), row.screenVersion};
}
[[gnu::always_inline]] inline void Put(const RowPen& pen, int x) {
  if (static_cast<uint16_t>(x) >= pen.width) return;
  pen.pixels[static_cast<uint16_t>(x)] = pen.index;
  if (pen.screenVersion != nullptr) ++*pen.screenVersion;
}

// Columns x..last of a span of one colour, where no poll can run code: x's
// depth *z (after its step) and x's test passed. Each pixel nearer than the
// buffer gets its depth, its two indices through pens formed once and its
// colour word, in order; with kWhole every column is inside both rows.
// Leaves *z the depth of column `last`; returns the pixels drawn.
template <bool kWhole>
[[gnu::always_inline]] inline uint32_t DrawQuietStretch(int x, int last, float* z, float dz, float* depthRow,
                                                        const RowPen& window, const RowPen& bitmap, uint32_t* colors,
                                                        uint32_t word) {
  uint32_t drawn = 0;
  float depth = *z;
  for (;;) {
    depthRow[x] = depth;
    if constexpr (kWhole) {
      window.pixels[x] = window.index;
      bitmap.pixels[x] = bitmap.index;
    } else {
      Put(window, x);
      Put(bitmap, x);
    }
    colors[x] = word;
    ++drawn;
    do {
      if (x == last) {
        *z = depth;
        return drawn;
      }
      ++x;
      depth = raster::Advance(depth, dz);
    } while (!(depth < depthRow[x]));
  }
}

// One span of a single colour (hidden line, non-shading, flat). Each span
// loop is compiled once for each kind of target (kPlatform: see
// RenderTarget::Polls).
//
// Where the host's credit covers the polls of the columns ahead (and
// always on a memory target, which never polls), no code can run between
// the pixels: the row stays current and the buffer changes only by the
// span's own writes. Such a stretch of columns is drawn through the row
// taken once, the palette's index formed once, and the screen's versions
// and the credit counted once for the stretch: nothing runs between its
// pixels that could read them. A pixel whose poll the credit does not
// cover, which may run code that changes the buffer or the surfaces, is
// drawn as the plain loop draws it, and the credit looked at again after it.
template <bool kPlatform>
void FillFlatSpan(const Edge* left, const Edge* right, int y, uint16_t grey, uint32_t word, View* view,
                  RenderTarget* target) {
  const int n = right->xPixel + 1 - left->xPixel;  // pixels in the span
  float z = left->depth;
  const float dz = raster::StepOf(left->depth, right->depth, n);
  if (!target->HoldsRow(y)) return;
  const raster::InsideColumns columns = raster::ColumnsInside(view, left->xPixel, right->xPixel);
  float* depthRow = target->DepthRowAs<kPlatform>(view, y);
  TargetRow row;
  int x = left->xPixel;
  for (; x < columns.begin; ++x) z = raster::Advance(z, dz);
  if (x > columns.end) return;
  for (;;) {
    // Up to the next pixel whose test passes.
    z = raster::Advance(z, dz);
    while (!(z < depthRow[x])) {
      if (++x > columns.end) return;
      z = raster::Advance(z, dz);
    }
    const uint32_t credit = kPlatform ? QuietPollsComing() : UINT32_MAX;
    if (credit == 0) {
      // This pixel's poll looks (PollMessages without the credit test just
      // made) and may run code.
      depthRow[x] = z;
      target->KeepRowCurrent(&row, y);
      const int16_t px = static_cast<int16_t>(x);
      platform::SetRowIndex(row.window, px, grey);
      platform::SetRowIndex(row.bitmap, px, grey);
      row.colors[x] = word;
      if constexpr (kPlatform) PollMessagesLooking(view);
    } else {
      // Columns x..last poll at most `credit` times.
      const int last = static_cast<int64_t>(columns.end) - x < credit ? columns.end : x + static_cast<int>(credit) - 1;
      target->KeepRowCurrent(&row, y);
      const RowPen window = PenOf(row.window, grey);
      const RowPen bitmap = PenOf(row.bitmap, grey);
      if (last < window.width && last < bitmap.width) [[likely]] {
        const uint32_t drawn = DrawQuietStretch<true>(x, last, &z, dz, depthRow, window, bitmap, row.colors, word);
        if (window.screenVersion != nullptr) *window.screenVersion += drawn;
        if (bitmap.screenVersion != nullptr) *bitmap.screenVersion += drawn;
        if constexpr (kPlatform) *platform::internal::quietPollCredit -= drawn;  // the polls, on the credit
      } else {
        const uint32_t drawn = DrawQuietStretch<false>(x, last, &z, dz, depthRow, window, bitmap, row.colors, word);
        if constexpr (kPlatform) *platform::internal::quietPollCredit -= drawn;
      }
      x = last;
    }
    if (++x > columns.end) return;
  }
}

// Four floats in one vector (GCC's and clang's vector types: SSE2 on x86,
// WebAssembly's SIMD where the browser build enables it, four scalar
// operations elsewhere). Each operation is the float operation lane by lane,
// rounded as the scalar one is, and none is fused with another.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

// Pixels of a Gouraud run.
constexpr int kGouraudRun = 16;

// What a Gouraud run's pixels write: the grey level and the colour word of
// each pixel's colour on the 0..255 scale (red, green, blue), four at a time:
// GreyLevel((b + r + g) x 1/3) and ColorWordOfScaled(r, g, b).
void GouraudWrites(const float* red, const float* green, const float* blue, int count, uint16_t* greys,
                   uint32_t* words) {
  const Floats4 third = {raster::kOneThird, raster::kOneThird, raster::kOneThird, raster::kOneThird};
  const Floats4 top = {255.0f, 255.0f, 255.0f, 255.0f};
  const Floats4 zero = {};
  const Floats4 low = {-2147483648.0f, -2147483648.0f, -2147483648.0f, -2147483648.0f};
  const Floats4 high = {2147483648.0f, 2147483648.0f, 2147483648.0f, 2147483648.0f};
  for (int i = 0; i < count; i += 4) {
    Floats4 r, g, b;
    __builtin_memcpy(&r, red + i, sizeof r);
    __builtin_memcpy(&g, green + i, sizeof g);
    __builtin_memcpy(&b, blue + i, sizeof b);
    // The grey: truncated and held to 0..255, a NaN giving 0.
    const Floats4 grey = (b + r + g) * third;
    const Floats4 held = grey >= top ? top : (grey >= zero ? grey : zero);
    const Ints4 level = __builtin_convertvector(held, Ints4);
    for (int k = 0; k < 4; ++k) greys[i + k] = static_cast<uint16_t>(level[k]);
    // The channel bytes: truncated, their low eight bits. A channel beyond
    // the 32-bit range goes through ChannelByte's own rule.
    const Ints4 inside = (r >= low) & (r < high) & (g >= low) & (g < high) & (b >= low) & (b < high);
    if (inside[0] & inside[1] & inside[2] & inside[3]) {
      const Ints4 word = 0x02000000 | (__builtin_convertvector(b, Ints4) & 0xFF) << 16 |
                         (__builtin_convertvector(g, Ints4) & 0xFF) << 8 | (__builtin_convertvector(r, Ints4) & 0xFF);
      for (int k = 0; k < 4; ++k) words[i + k] = static_cast<uint32_t>(word[k]);
    } else {
      for (int k = 0; k < 4; ++k) words[i + k] = raster::ColorWordOfScaled(r[k], g[k], b[k]);
    }
  }
}

// One Gouraud span: the colour runs on the 0..255 scale from the left Edge's
// colour, one step per pixel whether drawn or not, so the first pixel takes
// the left colour exactly and the last stops one step short of the right.
// Pixels go to the bitmap only; the row reaches the window in one copy.
//
// The depth and the three channels run in one vector (depth, red, green,
// blue), the depth one step ahead: lane by lane the same float sums as four
// running values. From a pixel whose depth test passes, a run of up to
// kGouraudRun pixels has its depths, grey levels and colour words formed
// together; then each is drawn in order, tested against the depth buffer as
// it stands then (a poll may have changed it), written, polled. Nothing a
// poll can change enters what the run forms.
template <bool kPlatform>
void FillGouraudSpan(const Edge* left, const Edge* right, int y, View* view, RenderTarget* target) {
  const int n = right->xPixel + 1 - left->xPixel;
  auto scaled = [](float channel) { return static_cast<float>(static_cast<double>(channel) * raster::kChannelScale); };
  auto scaledStep = [n](float from, float to) {
    return static_cast<float>((static_cast<double>(to) - static_cast<double>(from)) / n * raster::kChannelScale);
  };
  const float dz = raster::StepOf(left->depth, right->depth, n);
  // Each pixel's depth and colour; the depth has taken its step already.
  Floats4 value = {raster::Advance(left->depth, dz), scaled(left->shade.x), scaled(left->shade.y),
                   scaled(left->shade.z)};
  const Floats4 step = {dz, scaledStep(left->shade.x, right->shade.x), scaledStep(left->shade.y, right->shade.y),
                        scaledStep(left->shade.z, right->shade.z)};
  const int16_t copyX = left->xPixel;
  const int16_t copyWidth = static_cast<int16_t>(right->xPixel - left->xPixel + 1);
  if (target->HoldsRow(y)) {
    TargetRow row;
    const raster::InsideColumns columns = raster::ColumnsInside(view, left->xPixel, right->xPixel);
    float* depthRow = target->DepthRowAs<kPlatform>(view, y);
    int x = left->xPixel;
    for (; x < columns.begin; ++x) value += step;
    while (x <= columns.end) {
      // Hidden pixels in a loop of their own, which calls nothing and so
      // keeps the running values in registers.
      while (!(value[0] < depthRow[x])) {
        value += step;
        if (++x > columns.end) break;
      }
      if (x > columns.end) break;
      alignas(16) float depths[kGouraudRun];
      alignas(16) float red[kGouraudRun];
      alignas(16) float green[kGouraudRun];
      alignas(16) float blue[kGouraudRun];
      uint16_t greys[kGouraudRun];
      uint32_t words[kGouraudRun];
      int count = 0;
      for (; count < kGouraudRun && x + count <= columns.end; ++count) {
        depths[count] = value[0];
        red[count] = value[1];
        green[count] = value[2];
        blue[count] = value[3];
        value += step;
      }
      if (count >= 4) {
        // The last group of four reads lanes past the run: the run's last pixel.
        for (int k = count; (k & 3) != 0; ++k) {
          red[k] = red[count - 1];
          green[k] = green[count - 1];
          blue[k] = blue[count - 1];
        }
        GouraudWrites(red, green, blue, count, greys, words);
      } else {
        // A run of fewer than four, as the short spans of small polygons are:
        // the same grey and word one pixel at a time.
        for (int k = 0; k < count; ++k) {
          greys[k] = raster::GreyLevel((blue[k] + red[k] + green[k]) * raster::kOneThird);
          words[k] = raster::ColorWordOfScaled(red[k], green[k], blue[k]);
        }
      }
      for (int i = 0; i < count; ++i, ++x) {
        if (!(depths[i] < depthRow[x])) continue;
        depthRow[x] = depths[i];
        target->KeepRowCurrent(&row, y);
        platform::SetRowIndex(row.bitmap, static_cast<int16_t>(x), greys[i]);
        row.colors[x] = words[i];
        RenderTarget::PollAs<kPlatform>(view);
      }
    }
    // The row knows whether the window is minimised now.
    target->CopyRowToWindow(&row, copyX, y, copyWidth);
    return;
  }
  if (target->kind() == RenderTarget::Kind::kPlatform && !platform::IsIconic(view->window)) {
    // The platform clips the copy to both surfaces.
    platform::BitBlt(view->windowDC, copyX, static_cast<int16_t>(y), copyWidth, 1, view->memoryDC, copyX,
                     static_cast<int16_t>(y), platform::SRCCOPY);
  }
}

}  // namespace

void FillSpans(Edge* list, Camera* camera, int16_t y) { raster::FillSpansInMode(list, camera, y, camera->mode); }

raster::SpanColor raster::SpanColorOf(const Camera* camera, RenderMode mode) {
  const Vector3* color = nullptr;
  SpanColor span;
  switch (mode) {
    case kHiddenLineMode: color = &camera->backgroundColor; break;
    case kNonShadingMode: color = &camera->surfaceColor; break;
    case kFlatMode: color = &camera->litColor; break;
    case kGouraudMode: span.kind = SpanColor::kGouraud; return span;
    default: return span;  // other modes fill nothing
  }
  span.kind = SpanColor::kFlat;
  span.grey = raster::PreviewLevelOf(color);
  span.word = raster::ColorWordOf(color);
  return span;
}

void raster::FillSpansInMode(Edge* list, Camera* camera, int16_t y, RenderMode mode) {
  raster::FillSpansWith(list, camera->view, y, raster::SpanColorOf(camera, mode));
}

void raster::FillSpansWith(Edge* list, View* view, int16_t y, const SpanColor& color) {
  if (view == nullptr) return;
  const TargetFor target(view);
  if (!target->Drawable()) return;
  FillSpansWith(list, view, target.get(), y, color);
}

namespace {

template <bool kPlatform>
void FillRowSpans(Edge* list, View* view, RenderTarget* target, int16_t y, const raster::SpanColor& color) {
  for (Edge* left = list; left != nullptr && left->next != nullptr; left = left->next->next) {
    const Edge* right = left->next;
    // A list out of order has no span between such a pair.
    if (right->xPixel < left->xPixel) continue;
    if (color.kind == raster::SpanColor::kFlat)
      FillFlatSpan<kPlatform>(left, right, y, color.grey, color.word, view, target);
    else
      FillGouraudSpan<kPlatform>(left, right, y, view, target);
  }
}

// The memory kind's rows, out of line: they leave the platform's loop the
// inlining it has.
[[gnu::noinline]] void FillRowSpansInMemory(Edge* list, View* view, RenderTarget* target, int16_t y,
                                            const raster::SpanColor& color) {
  FillRowSpans<false>(list, view, target, y, color);
}

}  // namespace

void raster::FillSpansWith(Edge* list, View* view, RenderTarget* target, int16_t y, const SpanColor& color) {
  if (view->active == 0) return;  // after Stop no further row is drawn
  if (color.kind == SpanColor::kNone) return;
  if (target->Polls()) [[likely]]
    FillRowSpans<true>(list, view, target, y, color);
  else
    FillRowSpansInMemory(list, view, target, y, color);
}

}  // namespace qvx

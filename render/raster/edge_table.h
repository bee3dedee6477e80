// Internal to render/raster: the scanline loop shared by the span fillers of
// the flat, Gouraud and Phong modes.
#pragma once

#include "render/device/device.h"
#include "render/device/render_target.h"
#include "render/raster/raster.h"

namespace qvx::raster {

// Rows begin..end-1 of the View to visit (clamped to the View).
struct RowRange {
  int begin = 0;
  int end = 0;
};

RowRange AllRows(const View* view);

// The Device's edge buckets: its tall table where a View needed one,
// otherwise its own kEdgeBucketCount.
struct BucketTable {
  Edge** buckets = nullptr;
  int count = 0;
};
inline BucketTable BucketsOf(Device* device) {
  if (device->tallBuckets != nullptr) return BucketTable{device->tallBuckets, device->tallBucketCount};
  return BucketTable{device->edgeBuckets, kEdgeBucketCount};
}

// The scanline loop over the Device's buckets for the rows given: merge a
// row's bucket into the active list and sort it; fill the spans of the row;
// drop the Edges that end; step and sort the rest.
enum class SpanFiller {
  kPlain,  // FillSpans and StepEdges, in fillMode (which need not be the Camera's)
  kPhong,  // FillPhongSpans and StepPhongEdges; fillMode is not read
};
void RunScanlines(Camera* camera, RowRange rows, SpanFiller filler, RenderMode fillMode);

// What the spans of a fill in one mode are drawn in: one colour (hidden
// line, non-shading, flat), the Edges' colours (Gouraud), or nothing (other
// modes). The window procedure never touches the Camera, so a fill forms
// its colour once.
struct SpanColor {
  enum Kind : uint8_t { kNone, kFlat, kGouraud };
  Kind kind = kNone;
  uint16_t grey = 0;  // kFlat: the preview level and the colour word
  uint32_t word = 0;
};
SpanColor SpanColorOf(const Camera* camera, RenderMode mode);

// FillSpans in that colour, through the View's target.
void FillSpansWith(Edge* list, View* view, int16_t y, const SpanColor& color);
// The same, and FillPhongSpans, through a target that is Drawable().
void FillSpansWith(Edge* list, View* view, RenderTarget* target, int16_t y, const SpanColor& color);
void FillPhongSpansWith(Edge* list, Camera* camera, RenderTarget* target, int16_t y);

// FillSpans, StepEdges and AddEdge in the mode given in place of the Camera's.
void FillSpansInMode(Edge* list, Camera* camera, int16_t y, RenderMode mode);
void StepEdgesInMode(Edge* list, RenderMode mode);
void AddEdgeInMode(const Vertex* lower, const Vertex* upper, Edge** bucket, Edge* edge, RenderMode mode);

}  // namespace qvx::raster

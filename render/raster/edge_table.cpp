// The scanline edge table.
//
// FillPolygon empties the buckets of the rows its polygon covers (the Device
// keeps one list per screen row: its own 1024, or the taller table its
// tallest View needed), so that its cost does not grow with the View's
// height, and turns every non-horizontal edge of the polygon into an Edge taken from
// the Device's edgePool, from its first record on; AddEdge files each Edge at
// the tail of the bucket of its upper row, so Edges that begin on one row keep
// the order in which the polygon's edges were visited. The scanline loop
// (RunScanlines) then walks the rows the polygon covers: a row's bucket is
// appended to the active list, which SortActiveEdges keeps ordered by xPixel
// (a stable exchange sort: cheap on the short, nearly sorted lists of convex
// polygons); FillSpans fills between pairs of active Edges;
// RemoveFinishedEdges drops the Edges whose lower endpoint is the next row
// (that row belongs to the edges below); StepEdges advances the rest by one
// row. In Phong mode FillPhongSpans and StepPhongEdges (phong.cpp) take the
// place of FillSpans and StepEdges.
//
// ScanConvert and ScanConvertPhong run the same loop over every row of the
// View, for a caller that files its Edges into the buckets itself (AddEdge);
// FillPolygon does not call them.
//
// Capacities: an Edge whose upper row lies outside the bucket table
// (0..count-1, at least every row of the View) is skipped, and so is every edge past the
// kEdgePoolCount-th; callers keep to both limits, so neither happens in use.
#include "render/raster/edge_table.h"

#include <cstdint>
#include <cstring>

#include "render/device/render_target.h"
#include "render/raster/pixel.h"
#include "render/raster/raster.h"

namespace qvx {

namespace raster {

RowRange AllRows(const View* view) { return RowRange{0, view->height}; }

namespace {

// RemoveFinishedEdges(list, y) and then `step` on every Edge left, in one
// walk. Returns whether the list is left in order of xPixel, in which case
// SortActiveEdges would leave it as it is (a stable exchange sort exchanges
// nothing in an ordered list).
template <typename Step>
inline bool RetireAndStep(Edge** list, int16_t y, Step step) {
  const int last = y + 1;
  bool ordered = true;
  int previous = INT16_MIN;
  Edge** link = list;
  while (*link != nullptr) {
    Edge* edge = *link;
    if (edge->endY == last) {
      *link = edge->next;
      continue;
    }
    step(edge);
    if (edge->xPixel < previous) ordered = false;
    previous = edge->xPixel;
    link = &edge->next;
  }
  return ordered;
}

inline void StepPlainEdge(Edge* edge) {
  edge->x = Advance(edge->x, edge->xStep);
  edge->xPixel = static_cast<int16_t>(TruncateToInt(edge->x));
  edge->depth = Advance(edge->depth, edge->depthStep);
}

// One Edge advanced a row in the loop of that kind: StepEdges or StepPhongEdges.
template <SpanFiller filler, bool gouraud>
inline void StepEdgeOf(Edge* edge) {
  StepPlainEdge(edge);
  if constexpr (filler == SpanFiller::kPhong) {
    Advance(&edge->shade, &edge->shadeStep);
    Advance(&edge->worldPosition, &edge->worldPositionStep);
  } else if constexpr (gouraud) {
    Advance(&edge->shade, &edge->shadeStep);
  }
}

template <SpanFiller filler, bool gouraud>
void Scanlines(Camera* camera, View* view, RenderTarget* target, const BucketTable& table, int begin, int end,
               RenderMode fillMode) {
  Edge** buckets = table.buckets;
  Edge* active = nullptr;
  const SpanColor color = filler == SpanFiller::kPlain ? SpanColorOf(camera, fillMode) : SpanColor{};
  // A View's buffers, once locked, keep their place until it is destroyed,
  // and a View is not released while a call draws into it: what a fill
  // finds drawable at its start stays so to its end.
  const bool drawable = target->Drawable();
  for (int y = begin; y < end; ++y) {
    if (y < table.count && buckets[y] != nullptr) {
      Edge** tail = &active;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = buckets[y];
      SortActiveEdges(&active);
    }
    if (active == nullptr) continue;
    const int16_t y16 = static_cast<int16_t>(y);
    bool ordered;
    if constexpr (filler == SpanFiller::kPhong) {
      if (drawable) FillPhongSpansWith(active, camera, target, y16);
      ordered = RetireAndStep(&active, y16, [](Edge* edge) { StepEdgeOf<filler, gouraud>(edge); });
    } else {
      if (drawable) FillSpansWith(active, view, target, y16, color);
      ordered = RetireAndStep(&active, y16, [](Edge* edge) { StepEdgeOf<filler, gouraud>(edge); });
    }
    if (!ordered) SortActiveEdges(&active);
  }
}

// The plain modes' loop with their spans inlined (flatten): a row then
// costs no call, and the span loops are compiled for the fill's mode. The
// Phong loop is left to the compiler's choices, which keep its lighting out
// of the pixel loop.
template <bool gouraud>
[[gnu::flatten]] void PlainScanlines(Camera* camera, View* view, RenderTarget* target, const BucketTable& table,
                                     int begin, int end, RenderMode fillMode) {
  Scanlines<SpanFiller::kPlain, gouraud>(camera, view, target, table, begin, end, fillMode);
}

// The Phong loop in a function of its own, so that the pixel lighting the
// compiler inlines there is not held back by the size of the loops beside it.
[[gnu::noinline]] void PhongScanlines(Camera* camera, View* view, RenderTarget* target, const BucketTable& table,
                                      int begin, int end, RenderMode fillMode) {
  Scanlines<SpanFiller::kPhong, false>(camera, view, target, table, begin, end, fillMode);
}

// For a target that draws only some rows (RenderTarget::SetRows): the loop
// above over rows begin..first-1 without filling them, then what is left
// active, in its order, filed at the head of row first's bucket, where the
// loop over the band takes it up as it would have met it there (appended
// to an empty list, then sorted, which leaves an ordered list as it is).
// Out of line, so that the loop above keeps its code.
template <SpanFiller filler, bool gouraud>
[[gnu::noinline]] void StepThroughRowsAbove(const BucketTable& table, int begin, int first) {
  Edge** buckets = table.buckets;
  Edge* active = nullptr;
  for (int y = begin; y < first; ++y) {
    if (y < table.count && buckets[y] != nullptr) {
      Edge** tail = &active;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = buckets[y];
      SortActiveEdges(&active);
    }
    if (active == nullptr) continue;
    if (!RetireAndStep(&active, static_cast<int16_t>(y), [](Edge* edge) { StepEdgeOf<filler, gouraud>(edge); }))
      SortActiveEdges(&active);
  }
  if (active == nullptr) return;
  Edge** tail = &active;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = buckets[first];
  buckets[first] = active;
}

}  // namespace

// FillSpans / FillPhongSpans, RemoveFinishedEdges, StepEdges / StepPhongEdges
// and SortActiveEdges for each row, with the removal and the steps in one
// walk over the list, and the sort left out where the steps kept the order.
void RunScanlines(Camera* camera, RowRange rows, SpanFiller filler, RenderMode fillMode) {
  View* view = camera->view;
  if (view == nullptr || view->device == nullptr) return;
  const BucketTable table = BucketsOf(view->device);
  int begin = rows.begin < 0 ? 0 : rows.begin;
  int end = rows.end < view->height ? rows.end : view->height;
  const TargetFor target(view);
  if (!target->DrawsEveryRow()) [[unlikely]] {
    // Of a band, only its rows are drawn: the Edges are stepped through the
    // rows above it first, and the loop stops at its end.
    const TargetRows band = target->Rows();
    if (end > band.end) end = band.end;
    const int first = band.begin < end ? band.begin : end;
    if (first > begin) {
      if (first >= end || first >= table.count) return;  // no row of the band
      if (filler == SpanFiller::kPhong)
        StepThroughRowsAbove<SpanFiller::kPhong, false>(table, begin, first);
      else if (fillMode == kGouraudMode)
        StepThroughRowsAbove<SpanFiller::kPlain, true>(table, begin, first);
      else
        StepThroughRowsAbove<SpanFiller::kPlain, false>(table, begin, first);
      begin = first;
    }
  }
  if (filler == SpanFiller::kPhong)
    PhongScanlines(camera, view, target.get(), table, begin, end, fillMode);
  else if (fillMode == kGouraudMode)
    PlainScanlines<true>(camera, view, target.get(), table, begin, end, fillMode);
  else
    PlainScanlines<false>(camera, view, target.get(), table, begin, end, fillMode);
}

}  // namespace raster

void FillPolygon(Polygon* polygon, Camera* camera) { FillPolygonInMode(polygon, camera, camera->mode); }

void FillPolygonInMode(Polygon* polygon, Camera* camera, RenderMode mode) {
  View* view = camera->view;
  if (view == nullptr || view->device == nullptr || view->device->edgePool == nullptr) return;
  Device* device = view->device;
  const raster::BucketTable table = raster::BucketsOf(device);
  Vertex* first = polygon->vertices;

  // The buckets the scanline loop below can read: rows from the highest
  // upper endpoint of an edge that is filed to the lowest lower endpoint.
  // Only these are emptied; what other rows hold is never read by this fill.
  int clearBegin = table.count;
  int clearEnd = 0;
  for (Vertex* v = first; v != nullptr; v = v->next) {
    Vertex* w = v->next != nullptr ? v->next : first;
    if (v->screenY == w->screenY) continue;
    const int upper = v->screenY < w->screenY ? v->screenY : w->screenY;
    const int lower = v->screenY < w->screenY ? w->screenY : v->screenY;
    if (upper < 0 || upper >= table.count) continue;
    if (upper < clearBegin) clearBegin = upper;
    if (lower > clearEnd) clearEnd = lower;
  }
  if (clearEnd > table.count) clearEnd = table.count;
  if (clearBegin < clearEnd)
    std::memset(table.buckets + clearBegin, 0, sizeof(Edge*) * static_cast<size_t>(clearEnd - clearBegin));

  // Rows that can hold a span: from the highest upper endpoint to the row
  // above the lowest lower one. Rows outside carry no active Edge, and a row
  // without one draws, tests and polls nothing, so running the scanline loop
  // over these rows only gives exactly what a loop over every row of the View
  // (ScanConvert) gives.
  raster::RowRange rows{table.count, 0};
  Edge* nextFree = device->edgePool;
  Edge* const poolEnd = device->edgePool + kEdgePoolCount;
  for (Vertex* v = first; v != nullptr; v = v->next) {
    Vertex* w = v->next != nullptr ? v->next : first;  // the last pair closes the polygon
    if (v->screenY == w->screenY) continue;            // horizontal: no Edge
    Vertex* upper = v->screenY < w->screenY ? v : w;
    Vertex* lower = upper == v ? w : v;
    if (upper->screenY < 0 || upper->screenY >= table.count) continue;
    if (nextFree == poolEnd) continue;
    raster::AddEdgeInMode(lower, upper, &table.buckets[upper->screenY], nextFree, mode);
    ++nextFree;
    if (upper->screenY < rows.begin) rows.begin = upper->screenY;
    if (lower->screenY > rows.end) rows.end = lower->screenY;
  }
  if (nextFree == device->edgePool) return;  // no Edge: no row draws anything
  raster::RunScanlines(camera, rows, mode >= kPhongMode ? raster::SpanFiller::kPhong : raster::SpanFiller::kPlain,
                       mode);
}

void AddEdge(const Vertex* lower, const Vertex* upper, Edge** bucket, Edge* edge, Camera* camera) {
  raster::AddEdgeInMode(lower, upper, bucket, edge, camera->mode);
}

void raster::AddEdgeInMode(const Vertex* lower, const Vertex* upper, Edge** bucket, Edge* edge, RenderMode mode) {
  edge->endY = lower->screenY;
  edge->xPixel = upper->screenX;
  edge->next = nullptr;
  Edge** tail = bucket;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = edge;

  const int riseY = lower->screenY - upper->screenY;  // positive
  const int runX = lower->screenX - upper->screenX;
  edge->xStep = runX == 0 ? 0.0f : static_cast<float>(static_cast<double>(runX) / riseY);
  edge->x = static_cast<float>(upper->screenX);
  const double dy = riseY;  // exact as a float too
  edge->depth = upper->depth;
  edge->depthStep = raster::StepOf(upper->depth, lower->depth, dy);
  if (mode == kGouraudMode) {
    edge->shade = upper->color;
    edge->shadeStep = raster::StepOf(&upper->color, &lower->color, dy);
  }
  if (mode >= kPhongMode) {
    edge->shade = upper->worldNormal;
    edge->shadeStep = raster::StepOf(&upper->worldNormal, &lower->worldNormal, dy);
    edge->worldPosition = upper->worldPosition;
    edge->worldPositionStep = raster::StepOf(&upper->worldPosition, &lower->worldPosition, dy);
  }
}

void ScanConvert(Camera* camera) {
  if (camera->view == nullptr) return;
  raster::RunScanlines(camera, raster::AllRows(camera->view), raster::SpanFiller::kPlain, camera->mode);
}

void SortActiveEdges(Edge** list) {
  if (list == nullptr || *list == nullptr || (*list)->next == nullptr) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    // link points at the pointer to the first Edge of the current pair.
    for (Edge** link = list; *link != nullptr && (*link)->next != nullptr; link = &(*link)->next) {
      Edge* first = *link;
      Edge* second = first->next;
      if (second->xPixel < first->xPixel) {
        first->next = second->next;
        second->next = first;
        *link = second;
        exchanged = true;
        // The next pair is the moved-down Edge (first) and its new successor.
      }
    }
  }
}

void RemoveFinishedEdges(Edge** list, int16_t y) {
  if (list == nullptr) return;
  const int last = y + 1;
  Edge** link = list;
  while (*link != nullptr) {
    if ((*link)->endY == last)
      *link = (*link)->next;
    else
      link = &(*link)->next;
  }
}

void StepEdges(Edge* list, Camera* camera) { raster::StepEdgesInMode(list, camera->mode); }

void raster::StepEdgesInMode(Edge* list, RenderMode mode) {
  const bool gouraud = mode == kGouraudMode;
  for (Edge* edge = list; edge != nullptr; edge = edge->next) {
    edge->x = raster::Advance(edge->x, edge->xStep);
    edge->xPixel = static_cast<int16_t>(raster::TruncateToInt(edge->x));
    edge->depth = raster::Advance(edge->depth, edge->depthStep);
    if (gouraud) raster::Advance(&edge->shade, &edge->shadeStep);
  }
}

}  // namespace qvx

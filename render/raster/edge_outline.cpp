// Depth-tested outlines drawn pixel by pixel over a polygon just filled.
//
// Each edge is stepped along its longer axis (a DDA: one pixel per column of a
// shallow edge, per row of a steep one; 45 degrees counts as steep). The far
// endpoint is left to the next edge. An outline pixel is drawn when its biased
// depth is not farther (<=) than the depth already stored at its probe, the
// neighbour one row (shallow) or column (steep) away from the polygon's
// centroid; the depth is then stored at the pixel itself. Probing beside the
// edge, rather than on it, keeps the outline of a polygon from being hidden by
// the very fill it borders.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "render/raster/pixel.h"
#include "render/raster/raster.h"

namespace qvx {
namespace {

// The depth bias factor, a single-precision constant: outlines are pulled
// towards the viewer by this fraction of the start vertex's depth.
constexpr float kDepthBias = 0.001f;

// Whether a vertex lies at least two pixels inside every viewport bound.
bool WellInside(const Vertex* v, const Camera* camera) {
  return camera->vpLeft + 1 < v->screenX && v->screenX < camera->vpRight - 1 && camera->vpTop + 1 < v->screenY &&
         v->screenY < camera->vpBottom - 1;
}

// What every pixel of a polygon's outlines shares: the edge colour's grey
// and colour word, and the viewport the pixels are clamped to. The window
// procedure never touches the Camera, so these are read once a polygon.
struct OutlinePen {
  uint16_t grey = 0;
  uint32_t word = 0;
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

OutlinePen PenOf(const Camera* camera) {
  OutlinePen pen;
  pen.grey = raster::PreviewLevelOf(&camera->edgeColor);
  pen.word = raster::ColorWordOf(&camera->edgeColor);
  pen.left = camera->vpLeft;
  pen.right = camera->vpRight;
  pen.top = camera->vpTop;
  pen.bottom = camera->vpBottom;
  return pen;
}

// The edge's surfaces as last taken, with the edge colour's index in each
// as its selected palette takes it (SetSurfaceIndex's rule: an index past
// the palette is written as 0), formed once a take.
struct OutlineSurfaces {
  TargetSurfaces surfaces;
  uint64_t inksTaken = UINT64_MAX;  // the surfaces' epoch when the indices were formed
  uint8_t windowInk = 0;
  uint8_t bitmapInk = 0;
};

// SetSurfaceIndex with the index formed: the pixel (x, y) clipped to the
// surface and its store, the screen told.
[[gnu::always_inline]] inline void PutInk(const platform::PixelSurface& surface, int16_t x, int16_t y, uint8_t ink) {
  if (static_cast<uint16_t>(x) >= surface.width || static_cast<uint16_t>(y) >= surface.height) return;
  const size_t offset = static_cast<size_t>(y) * surface.width + static_cast<size_t>(x);
  if (offset >= surface.size) return;
  surface.pixels[offset] = ink;
  if (surface.screenVersion != nullptr) ++*surface.screenVersion;
}

// The depth test of one outline pixel and its writes. (x, y) is the pixel,
// (probeX, probeY) the neighbour whose depth it is tested against. The
// writes are PutOutlinePixel's, through the edge's surfaces.
template <bool kPlatform>
[[gnu::always_inline]] inline void OutlinePixel(int x, int y, int probeX, int probeY, float z, RenderTarget* target,
                                                View* view, const RenderTarget::Area& area, const OutlinePen& pen,
                                                OutlineSurfaces* outline) {
  if (!area.Holds(x, y) || !area.Holds(probeX, probeY)) return;
  float* depth = target->DepthsAs<kPlatform>(view);
  if (!(z <= depth[RenderTarget::IndexAs<kPlatform>(area, probeX, probeY)])) return;
  depth[RenderTarget::IndexAs<kPlatform>(area, x, y)] = z;
  TargetSurfaces* surfaces = &outline->surfaces;
  target->KeepSurfacesCurrent(surfaces);
  if (!surfaces->drawable) return;
  if (surfaces->epoch != outline->inksTaken) [[unlikely]] {
    outline->windowInk = static_cast<uint8_t>(pen.grey < surfaces->window.paletteCount ? pen.grey : 0);
    outline->bitmapInk = static_cast<uint8_t>(pen.grey < surfaces->bitmap.paletteCount ? pen.grey : 0);
    outline->inksTaken = surfaces->epoch;
  }
  int px = x;
  int py = y;
  if (px < pen.left) px = pen.left;
  if (px > pen.right) px = pen.right;
  if (py < pen.top) py = pen.top;
  if (py > pen.bottom) py = pen.bottom;
  if (!area.Holds(px, py)) return;
  // WriteSurfacePixelAs's writes and poll, the indices formed above.
  const int16_t sx = static_cast<int16_t>(px);
  const int16_t sy = static_cast<int16_t>(kPlatform ? py : py - surfaces->firstRow);
  PutInk(surfaces->window, sx, sy, outline->windowInk);
  PutInk(surfaces->bitmap, sx, sy, outline->bitmapInk);
  target->ColorsAs<kPlatform>(view)[RenderTarget::IndexAs<kPlatform>(area, px, py)] = pen.word;
  RenderTarget::PollAs<kPlatform>(view);
}

void DrawOutlineEdgeWith(const Vertex* a, const Vertex* b, const Centroid* centroid, Camera* camera,
                         const OutlinePen& pen);

}  // namespace

void DrawEdgeOutlines(Polygon* polygon, Camera* camera) {
  Vertex* first = polygon->vertices;
  if (first == nullptr || first->next == nullptr) return;
  // A count of 0 beside a list of two or more vertices is a broken record;
  // there is no centroid to divide out.
  if (polygon->vertexCount == 0) return;
  // The centroid: 16-bit sums, divided with truncation toward zero.
  int16_t sumX = 0;
  int16_t sumY = 0;
  for (const Vertex* v = first; v != nullptr; v = v->next) {
    sumX = static_cast<int16_t>(sumX + v->screenX);
    sumY = static_cast<int16_t>(sumY + v->screenY);
  }
  Centroid centroid;
  centroid.x = static_cast<int16_t>(sumX / polygon->vertexCount);
  centroid.y = static_cast<int16_t>(sumY / polygon->vertexCount);

  const OutlinePen pen = PenOf(camera);
  Vertex* last = first;
  for (Vertex* v = first; v->next != nullptr; v = v->next) {
    DrawOutlineEdgeWith(v, v->next, &centroid, camera, pen);
    last = v->next;
  }
  DrawOutlineEdgeWith(last, first, &centroid, camera, pen);  // the closing edge
}

void DrawOutlineEdge(const Vertex* a, const Vertex* b, const Centroid* centroid, Camera* camera) {
  DrawOutlineEdgeWith(a, b, centroid, camera, PenOf(camera));
}

namespace {

// The edge's pixels from a to b, its far endpoint left out. The depth
// advances before each test, so the first pixel is tested with the start
// depth plus one step.
template <bool kPlatform>
void OutlineLoop(const Vertex* a, const Vertex* b, bool shallow, int offset, float slope, float z, float dz, View* view,
                 RenderTarget* target, const OutlinePen& pen) {
  OutlineSurfaces surfaces;
  const RenderTarget::Area area = target->HeldArea();
  if (shallow) {
    float runY = static_cast<float>(a->screenY);
    for (int x = a->screenX; x < b->screenX; ++x) {
      const int y = raster::TruncateToInt(runY);
      z = raster::Advance(z, dz);
      OutlinePixel<kPlatform>(x, y, x, y + offset, z, target, view, area, pen, &surfaces);
      runY = raster::Advance(runY, slope);
    }
  } else {
    float runX = static_cast<float>(a->screenX);
    for (int y = a->screenY; y < b->screenY; ++y) {
      const int x = raster::TruncateToInt(runX);
      z = raster::Advance(z, dz);
      OutlinePixel<kPlatform>(x, y, x + offset, y, z, target, view, area, pen, &surfaces);
      runX = raster::Advance(runX, slope);
    }
  }
}

// The memory kind's loop, out of line: it leaves the platform's the
// inlining it has.
[[gnu::noinline]] void OutlineLoopInMemory(const Vertex* a, const Vertex* b, bool shallow, int offset, float slope,
                                           float z, float dz, View* view, RenderTarget* target, const OutlinePen& pen) {
  OutlineLoop<false>(a, b, shallow, offset, slope, z, dz, view, target, pen);
}

void DrawOutlineEdgeWith(const Vertex* a, const Vertex* b, const Centroid* centroid, Camera* camera,
                         const OutlinePen& pen) {
  View* view = camera->view;
  if (view == nullptr) return;
  const TargetFor target(view);
  if (!target->Drawable()) return;
  // Left to right; on equal columns the order stays.
  if (b->screenX < a->screenX) std::swap(a, b);
  const float dx = static_cast<float>(b->screenX - a->screenX);  // never negative
  const float dy = static_cast<float>(b->screenY - a->screenY);
  const bool shallow = std::fabs(dy) < dx;
  // A steep edge runs top to bottom; dx and dy keep their ratio, so they
  // are not recomputed.
  if (!shallow && b->screenY < a->screenY) std::swap(a, b);

  // The probe looks one pixel away from the centroid, and towards it when an
  // endpoint lies on a viewport bound, next to one, or outside.
  int offset;
  if (shallow) {
    const int mid = (a->screenY + b->screenY) / 2;
    offset = mid > centroid->y ? 1 : -1;
  } else {
    const int mid = (a->screenX + b->screenX) / 2;
    offset = mid > centroid->x ? 1 : -1;
  }
  if (!(WellInside(a, camera) && WellInside(b, camera))) offset = -offset;

  float slope;
  int n;
  if (shallow) {
    slope = dx == 0.0f ? 0.0f : static_cast<float>(static_cast<double>(dy) / dx);
    n = b->screenX - a->screenX;
  } else {
    slope = dy == 0.0f ? 0.0f : static_cast<float>(static_cast<double>(dx) / dy);
    n = b->screenY - a->screenY;
  }
  // A fixed bias along the whole edge: 0.001 of the start vertex's depth.
  const float bias = static_cast<float>(static_cast<double>(a->depth) * kDepthBias);
  float z = static_cast<float>(static_cast<double>(a->depth) - bias);
  const float dz =
      n == 0
          ? 0.0f
          : static_cast<float>(((static_cast<double>(b->depth) - bias) - (static_cast<double>(a->depth) - bias)) / n);

  if (target->Polls()) [[likely]]
    OutlineLoop<true>(a, b, shallow, offset, slope, z, dz, view, target.get(), pen);
  else
    OutlineLoopInMemory(a, b, shallow, offset, slope, z, dz, view, target.get(), pen);
}

}  // namespace

}  // namespace qvx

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
  return camera->vpLeft + 1 < v->screenX && v->screenX < camera->vpRight - 1 &&
         camera->vpTop + 1 < v->screenY && v->screenY < camera->vpBottom - 1;
}

// The depth test of one outline pixel and its writes. (x, y) is the pixel,
// (probeX, probeY) the neighbour whose depth it is tested against. The
// writes are PutOutlinePixel's, through the edge's surfaces.
void OutlinePixel(int x, int y, int probeX, int probeY, float z, Camera* camera, raster::ViewSurfaces* surfaces) {
  View* view = camera->view;
  if (!raster::InsideView(view, x, y) || !raster::InsideView(view, probeX, probeY)) return;
  float* depth = view->depthBuffer;
  if (!(z <= depth[raster::PixelIndex(view, probeX, probeY)])) return;
  depth[raster::PixelIndex(view, x, y)] = z;
  raster::KeepViewSurfacesCurrent(surfaces, view);
  if (!surfaces->drawable) return;
  int px = x;
  int py = y;
  if (px < camera->vpLeft) px = camera->vpLeft;
  if (px > camera->vpRight) px = camera->vpRight;
  if (py < camera->vpTop) py = camera->vpTop;
  if (py > camera->vpBottom) py = camera->vpBottom;
  if (!raster::InsideView(view, px, py)) return;
  raster::WriteSurfacePixel(surfaces, view, px, py, raster::PreviewLevelOf(&camera->edgeColor),
                            raster::ColorWordOf(&camera->edgeColor));
}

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

  Vertex* last = first;
  for (Vertex* v = first; v->next != nullptr; v = v->next) {
    DrawOutlineEdge(v, v->next, &centroid, camera);
    last = v->next;
  }
  DrawOutlineEdge(last, first, &centroid, camera);  // the closing edge
}

void DrawOutlineEdge(const Vertex* a, const Vertex* b, const Centroid* centroid, Camera* camera) {
  if (!raster::Drawable(camera->view)) return;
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
  const float dz = n == 0 ? 0.0f
                          : static_cast<float>(((static_cast<double>(b->depth) - bias) -
                                                (static_cast<double>(a->depth) - bias)) /
                                               n);

  // The depth advances before each test, so the first pixel is tested with
  // the start depth plus one step; the far endpoint is not drawn.
  raster::ViewSurfaces surfaces;
  if (shallow) {
    float runY = static_cast<float>(a->screenY);
    for (int x = a->screenX; x < b->screenX; ++x) {
      const int y = raster::TruncateToInt(runY);
      z = raster::Advance(z, dz);
      OutlinePixel(x, y, x, y + offset, z, camera, &surfaces);
      runY = raster::Advance(runY, slope);
    }
  } else {
    float runX = static_cast<float>(a->screenX);
    for (int y = a->screenY; y < b->screenY; ++y) {
      const int x = raster::TruncateToInt(runX);
      z = raster::Advance(z, dz);
      OutlinePixel(x, y, x + offset, y, z, camera, &surfaces);
      runX = raster::Advance(runX, slope);
    }
  }
}

}  // namespace qvx

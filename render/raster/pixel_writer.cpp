// The two single-pixel writers, PutShadedPixel and PutOutlinePixel.
//
// Keeping every write inside the View. Clipping admits column vpRight and row
// vpBottom, one past the viewport, and a viewport may end at the View's right
// or bottom edge (the six-view demo's covers its whole View). So every pixel
// writer here and every span and outline loop skips a pixel whose (x, y) lies
// outside 0..width-1 x 0..height-1 of the View: no depth read or write, no
// SetPixel, no colour word, no message poll. An outline pixel whose depth
// probe falls outside the View is skipped the same way. Running values (depth,
// colour, normal, position) still advance over a skipped pixel, so the pixels
// that are drawn get exactly the values they would get otherwise. The edge
// table never indexes a bucket outside its bucket table and never takes
// more than kEdgePoolCount Edges from the pool (edge_table.cpp). A View whose
// buffers are not locked (null) is not drawn into at all.
#include "render/raster/pixel.h"
#include "render/raster/raster.h"

namespace qvx {

void PutShadedPixel(int16_t x, int16_t y, const Vector3* color, View* view) {
  if (view == nullptr) return;
  const TargetFor target(view);
  if (!target->Drawable() || !target->Holds(x, y)) return;
  target->WritePixel(x, y, raster::PreviewOf(color), raster::ColorWordOf(color));
}

void PutOutlinePixel(int16_t x, int16_t y, const Vector3* color, Camera* camera) {
  View* view = camera->view;
  if (view == nullptr) return;
  const TargetFor target(view);
  if (!target->Drawable()) return;
  // The clamp keeps outline pixels on the viewport, its right and bottom
  // bounds included.
  int px = x;
  int py = y;
  if (px < camera->vpLeft) px = camera->vpLeft;
  if (px > camera->vpRight) px = camera->vpRight;
  if (py < camera->vpTop) py = camera->vpTop;
  if (py > camera->vpBottom) py = camera->vpBottom;
  if (!target->Holds(px, py)) return;
  target->WritePixel(px, py, raster::PreviewOf(color), raster::ColorWordOf(color));
}

}  // namespace qvx

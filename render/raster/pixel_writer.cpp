// The two pixel writers: shaded pixels of the span fillers and outline pixels.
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

namespace raster {

constinit thread_local ViewTarget internal::currentTarget;

[[gnu::noinline]] void internal::TakeTarget(ViewTarget* target, const View* view) {
  target->epoch = platform::SurfaceEpoch();
  target->view = view;
  target->window = view->window;
  target->windowDC = view->windowDC;
  target->memoryDC = view->memoryDC;
  target->iconic = platform::IsIconic(view->window) != platform::FALSE;
  target->windowTop = target->iconic ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, 0);
  target->windowSurface = target->iconic ? platform::PixelSurface{} : platform::GetPixelSurface(view->windowDC);
  target->bitmapTop = platform::GetPixelRow(view->memoryDC, 0);
  target->bitmapSurface = platform::GetPixelSurface(view->memoryDC);
  // A row 0 without its whole surface (a surface of a height beyond 16
  // bits' sign) leaves the rows to GetPixelRow.
  target->direct = (target->windowTop.pixels != nullptr && target->windowSurface.pixels == nullptr) ||
                   (target->bitmapTop.pixels != nullptr && target->bitmapSurface.pixels == nullptr);
}

[[gnu::noinline]] void TakeViewRowDirect(ViewRow* row, const View* view, const ViewTarget& target, int y) {
  const int16_t py = static_cast<int16_t>(y);
  row->epoch = target.epoch;
  row->y = y;
  row->window = target.iconic ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, py);
  row->bitmap = platform::GetPixelRow(view->memoryDC, py);
  row->colors = view->colorBuffer != nullptr ? view->colorBuffer + PixelIndex(view, 0, y) : nullptr;
  row->drawable = Drawable(view);
  row->iconic = target.iconic;
}

[[gnu::noinline]] void TakeViewSurfaces(ViewSurfaces* surfaces, const View* view) {
  const ViewTarget& target = CurrentTarget(view);
  surfaces->epoch = target.epoch;
  surfaces->window = target.windowSurface;
  surfaces->bitmap = target.bitmapSurface;
  surfaces->drawable = Drawable(view);
}

}  // namespace raster

void PutShadedPixel(int16_t x, int16_t y, const Vector3* color, View* view) {
  if (!raster::Drawable(view) || !raster::InsideView(view, x, y)) return;
  raster::WritePixel(view, x, y, raster::PreviewOf(color), raster::ColorWordOf(color));
}

void PutOutlinePixel(int16_t x, int16_t y, const Vector3* color, Camera* camera) {
  View* view = camera->view;
  if (!raster::Drawable(view)) return;
  // The clamp keeps outline pixels on the viewport, its right and bottom
  // bounds included.
  int px = x;
  int py = y;
  if (px < camera->vpLeft) px = camera->vpLeft;
  if (px > camera->vpRight) px = camera->vpRight;
  if (py < camera->vpTop) py = camera->vpTop;
  if (py > camera->vpBottom) py = camera->vpBottom;
  if (!raster::InsideView(view, px, py)) return;
  raster::WritePixel(view, px, py, raster::PreviewOf(color), raster::ColorWordOf(color));
}

}  // namespace qvx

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

namespace {

// What the row and surface takes read from: the View's window and bitmap as
// this thread last looked them up, kept while the SurfaceEpoch stands still
// and the View and its handles are the same. Row y of a DC is its row 0
// moved down y rows and cut to the pixels its store holds (RowOfSurface),
// which is what GetPixelRow gives.
//
// The surfaces are looked up at the third row take of an epoch, not before:
// where the epoch moves at every poll (tasks taking turns), an epoch sees
// one or two takes, each the three look-ups of the row itself, as it would
// without the target.
struct ViewTarget {
  const View* view = nullptr;
  platform::HWND window = 0;
  platform::HDC windowDC = 0;
  platform::HDC memoryDC = 0;
  // SurfaceEpoch when each part was taken; never an epoch before the first.
  uint64_t surfacesEpoch = UINT64_MAX;  // iconic and the surfaces
  uint64_t topsEpoch = UINT64_MAX;      // the rows 0 and direct
  uint64_t directEpoch = UINT64_MAX;    // the epoch of the last row taken from the DCs
  int directTakes = 0;                  // rows taken from the DCs in that epoch
  bool iconic = false;
  bool direct = false;                   // a row 0 without its whole surface: rows come from GetPixelRow
  platform::PixelSurface windowSurface;  // none while minimised
  platform::PixelSurface bitmapSurface;
  platform::PixelRow windowTop;  // row 0 of each DC (empty: every row is); none while minimised
  platform::PixelRow bitmapTop;
  uint16_t windowWholeRows = 0;  // the rows 0.. before this are whole rows of the store: row 0 moved down
  uint16_t bitmapWholeRows = 0;
};

// Rows an epoch taken from the DCs before the surfaces are looked up.
constexpr int kDirectTakes = 3;

// One a thread: each thread draws Views of its own.
constinit thread_local ViewTarget currentTarget;

bool IsTargetOf(const ViewTarget* target, const View* view) {
  return target->view == view && target->window == view->window && target->windowDC == view->windowDC &&
         target->memoryDC == view->memoryDC;
}

// Makes the target the View's, with nothing taken yet.
void Retarget(ViewTarget* target, const View* view) {
  target->surfacesEpoch = UINT64_MAX;
  target->topsEpoch = UINT64_MAX;
  target->directEpoch = UINT64_MAX;
  target->view = view;
  target->window = view->window;
  target->windowDC = view->windowDC;
  target->memoryDC = view->memoryDC;
}

[[gnu::noinline]] void TakeSurfaces(ViewTarget* target, const View* view, uint64_t epoch) {
  target->surfacesEpoch = epoch;
  target->iconic = platform::IsIconic(view->window) != platform::FALSE;
  target->windowSurface = target->iconic ? platform::PixelSurface{} : platform::GetPixelSurface(view->windowDC);
  target->bitmapSurface = platform::GetPixelSurface(view->memoryDC);
}

// The rows of the surface that its store holds whole, from row 0 on: none
// without a row 0.
uint16_t WholeRows(const platform::PixelRow& top, const platform::PixelSurface& surface) {
  if (top.pixels == nullptr || surface.width == 0) return 0;
  const size_t stored = surface.size / surface.width;
  return static_cast<uint16_t>(stored < surface.height ? stored : surface.height);
}

// The surfaces must be current.
[[gnu::noinline]] void TakeTops(ViewTarget* target, const View* view, uint64_t epoch) {
  target->topsEpoch = epoch;
  target->windowTop = target->iconic ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, 0);
  target->bitmapTop = platform::GetPixelRow(view->memoryDC, 0);
  // A row 0 without its whole surface (a surface of a height beyond 16
  // bits' sign) leaves the rows to GetPixelRow.
  target->direct = (target->windowTop.pixels != nullptr && target->windowSurface.pixels == nullptr) ||
                   (target->bitmapTop.pixels != nullptr && target->bitmapSurface.pixels == nullptr);
  target->windowWholeRows = WholeRows(target->windowTop, target->windowSurface);
  target->bitmapWholeRows = WholeRows(target->bitmapTop, target->bitmapSurface);
}

// Row y of a DC, as RowOfSurface gives it: for the whole rows, row 0 moved
// down y rows with its width as it is.
inline void SetRow(platform::PixelRow* row, const platform::PixelRow& top, uint16_t wholeRows,
                   const platform::PixelSurface& surface, int16_t y) {
  if (static_cast<uint16_t>(y) < wholeRows) {
    *row = top;
    row->pixels = top.pixels + static_cast<size_t>(static_cast<uint16_t>(y)) * surface.width;
    return;
  }
  *row = RowOfSurface(top, surface, y);
}

void FinishRow(ViewRow* row, const View* view, int y, uint64_t epoch, bool iconic) {
  row->epoch = epoch;
  row->y = y;
  row->colors = view->colorBuffer != nullptr ? view->colorBuffer + PixelIndex(view, 0, y) : nullptr;
  row->drawable = Drawable(view);
  row->iconic = iconic;
}

// Row y straight from the DCs, their look-ups inlined (flatten): this is
// every row take where the epoch moves at every poll.
[[gnu::noinline, gnu::flatten]] void TakeViewRowDirect(ViewRow* row, const View* view, int y, uint64_t epoch) {
  const int16_t py = static_cast<int16_t>(y);
  const bool iconic = platform::IsIconic(view->window) != platform::FALSE;
  row->window = iconic ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, py);
  row->bitmap = platform::GetPixelRow(view->memoryDC, py);
  FinishRow(row, view, y, epoch, iconic);
}

}  // namespace

[[gnu::noinline]] void TakeViewRow(ViewRow* row, const View* view, int y) {
  const int16_t py = static_cast<int16_t>(y);
  const uint64_t epoch = platform::SurfaceEpoch();
  ViewTarget* target = &currentTarget;
  if (target->topsEpoch != epoch || target->surfacesEpoch != epoch || !IsTargetOf(target, view)) {
    if (!IsTargetOf(target, view)) Retarget(target, view);
    if (target->directEpoch != epoch) {
      target->directEpoch = epoch;
      target->directTakes = 0;
    }
    if (++target->directTakes < kDirectTakes) {
      // The first rows of this epoch: straight from the DCs.
      TakeViewRowDirect(row, view, y, epoch);
      return;
    }
    if (target->surfacesEpoch != epoch) TakeSurfaces(target, view, epoch);
    TakeTops(target, view, epoch);
  }
  if (target->direct) {
    TakeViewRowDirect(row, view, y, epoch);
    return;
  }
  SetRow(&row->window, target->windowTop, target->windowWholeRows, target->windowSurface, py);
  SetRow(&row->bitmap, target->bitmapTop, target->bitmapWholeRows, target->bitmapSurface, py);
  FinishRow(row, view, y, epoch, target->iconic);
}

[[gnu::noinline]] void TakeViewSurfaces(ViewSurfaces* surfaces, const View* view) {
  const uint64_t epoch = platform::SurfaceEpoch();
  ViewTarget* target = &currentTarget;
  if (!IsTargetOf(target, view)) Retarget(target, view);
  if (target->surfacesEpoch != epoch) TakeSurfaces(target, view, epoch);
  surfaces->epoch = epoch;
  surfaces->window = target->windowSurface;
  surfaces->bitmap = target->bitmapSurface;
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

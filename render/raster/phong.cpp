// Phong scan conversion: the lighting model evaluated at every visible pixel,
// with a world position and a normal interpolated along the edges and across
// each span. The normal is interpolated linearly and made unit per pixel
// rather than interpolated on the unit sphere.
#include "render/raster/edge_table.h"
#include "render/raster/pixel.h"
#include "render/raster/raster.h"
#include "render/scene/phong_pixel.h"
#include "render/scene/scene.h"

namespace qvx {
namespace {

void FillPhongSpan(const Edge* left, const Edge* right, int y, Camera* camera, View* view, RenderTarget* target) {
  const int n = right->xPixel + 1 - left->xPixel;  // pixels in the span
  Vector3 normal = left->shade;
  const Vector3 normalStep = raster::StepOf(&left->shade, &right->shade, n);
  Vector3 position = left->worldPosition;
  const Vector3 positionStep = raster::StepOf(&left->worldPosition, &right->worldPosition, n);
  float z = left->depth;
  const float dz = raster::StepOf(left->depth, right->depth, n);
  if (!target->HoldsRow(y)) return;
  const raster::InsideColumns columns = raster::ColumnsInside(view, left->xPixel, right->xPixel);
  float* depthRow = target->DepthRow(y);
  TargetRow row;
  int x = left->xPixel;
  for (; x < columns.begin; ++x) {
    z = raster::Advance(z, dz);
    raster::Advance(&normal, &normalStep);
    raster::Advance(&position, &positionStep);
  }
  while (x <= columns.end) {
    // Hidden pixels cost the comparison and the steps, no lighting. They run
    // in a loop of their own, which calls nothing and so keeps the running
    // values in registers.
    for (;;) {
      z = raster::Advance(z, dz);
      if (z < depthRow[x]) break;
      raster::Advance(&normal, &normalStep);
      raster::Advance(&position, &positionStep);
      if (++x > columns.end) return;
    }
    depthRow[x] = z;
    scene::LightPhongPixel(position, normal, camera);
    // PutShadedPixel's pixel, through the row.
    target->KeepRowCurrent(&row, y);
    if (row.drawable)
      target->WriteRowPixel(&row, x, y, raster::PreviewLevelOf(&camera->litColor),
                            raster::ColorWordOf(&camera->litColor));
    raster::Advance(&normal, &normalStep);
    raster::Advance(&position, &positionStep);
    ++x;
  }
}

}  // namespace

void ScanConvertPhong(Camera* camera) {
  if (camera->view == nullptr) return;
  raster::RunScanlines(camera, raster::AllRows(camera->view), raster::SpanFiller::kPhong, camera->mode);
}

void StepPhongEdges(Edge* list) {
  for (Edge* edge = list; edge != nullptr; edge = edge->next) {
    edge->x = raster::Advance(edge->x, edge->xStep);
    edge->xPixel = static_cast<int16_t>(raster::TruncateToInt(edge->x));
    edge->depth = raster::Advance(edge->depth, edge->depthStep);
    raster::Advance(&edge->shade, &edge->shadeStep);
    raster::Advance(&edge->worldPosition, &edge->worldPositionStep);
  }
}

void FillPhongSpans(Edge* list, Camera* camera, int16_t y) {
  View* view = camera->view;
  if (view == nullptr) return;
  const TargetFor target(view);
  raster::FillPhongSpansWith(list, camera, target.get(), y);
}

void raster::FillPhongSpansWith(Edge* list, Camera* camera, RenderTarget* target, int16_t y) {
  View* view = camera->view;
  if (!target->Drawable() || view->active == 0) return;  // after Stop no further row is drawn
  for (Edge* left = list; left != nullptr && left->next != nullptr; left = left->next->next) {
    const Edge* right = left->next;
    if (right->xPixel < left->xPixel) continue;  // a list out of order has no span here
    FillPhongSpan(left, right, y, camera, view, target);
  }
}

}  // namespace qvx

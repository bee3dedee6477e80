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

// One span of a single colour (hidden line, non-shading, flat).
void FillFlatSpan(const Edge* left, const Edge* right, int y, uint16_t grey, uint32_t word, View* view,
                  RenderTarget* target) {
  const int n = right->xPixel + 1 - left->xPixel;  // pixels in the span
  float z = left->depth;
  const float dz = raster::StepOf(left->depth, right->depth, n);
  if (!target->HoldsRow(y)) return;
  const raster::InsideColumns columns = raster::ColumnsInside(view, left->xPixel, right->xPixel);
  float* depthRow = target->DepthRow(y);
  TargetRow row;
  int x = left->xPixel;
  for (; x < columns.begin; ++x) z = raster::Advance(z, dz);
  for (; x <= columns.end; ++x) {
    z = raster::Advance(z, dz);
    if (z < depthRow[x]) {
      depthRow[x] = z;
      target->WriteRowPixel(&row, x, y, grey, word);
    }
  }
}

// One Gouraud span: the colour runs on the 0..255 scale from the left Edge's
// colour, one step per pixel whether drawn or not, so the first pixel takes
// the left colour exactly and the last stops one step short of the right.
// Pixels go to the bitmap only; the row reaches the window in one copy.
void FillGouraudSpan(const Edge* left, const Edge* right, int y, View* view, RenderTarget* target) {
  const int n = right->xPixel + 1 - left->xPixel;
  auto scaled = [](float channel) { return static_cast<float>(static_cast<double>(channel) * raster::kChannelScale); };
  auto scaledStep = [n](float from, float to) {
    return static_cast<float>((static_cast<double>(to) - static_cast<double>(from)) / n * raster::kChannelScale);
  };
  float z = left->depth;
  const float dz = raster::StepOf(left->depth, right->depth, n);
  Vector3 run{scaled(left->shade.x), scaled(left->shade.y), scaled(left->shade.z)};
  const Vector3 step{scaledStep(left->shade.x, right->shade.x), scaledStep(left->shade.y, right->shade.y),
                     scaledStep(left->shade.z, right->shade.z)};
  const int16_t copyX = left->xPixel;
  const int16_t copyWidth = static_cast<int16_t>(right->xPixel - left->xPixel + 1);
  if (target->HoldsRow(y)) {
    TargetRow row;
    const raster::InsideColumns columns = raster::ColumnsInside(view, left->xPixel, right->xPixel);
    float* depthRow = target->DepthRow(y);
    int x = left->xPixel;
    for (; x < columns.begin; ++x) {
      z = raster::Advance(z, dz);
      raster::Advance(&run, &step);
    }
    while (x <= columns.end) {
      // Hidden pixels in a loop of their own, which calls nothing and so
      // keeps the running values in registers.
      for (;;) {
        z = raster::Advance(z, dz);
        if (z < depthRow[x]) break;
        raster::Advance(&run, &step);
        if (++x > columns.end) break;
      }
      if (x > columns.end) break;
      depthRow[x] = z;
      // The grey of a preview pixel is formed in single precision; here the
      // channels are already on the 0..255 scale, summed b, r, g.
      const float grey = (run.z + run.x + run.y) * raster::kOneThird;
      target->KeepRowCurrent(&row, y);
      platform::SetRowIndex(row.bitmap, static_cast<int16_t>(x), raster::GreyLevel(grey));
      row.colors[x] = raster::ColorWordOfScaled(run.x, run.y, run.z);
      target->Poll();
      raster::Advance(&run, &step);
      ++x;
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
  FillSpansWith(list, view, target.get(), y, color);
}

void raster::FillSpansWith(Edge* list, View* view, RenderTarget* target, int16_t y, const SpanColor& color) {
  if (!target->Drawable() || view->active == 0) return;  // after Stop no further row is drawn
  if (color.kind == SpanColor::kNone) return;
  for (Edge* left = list; left != nullptr && left->next != nullptr; left = left->next->next) {
    const Edge* right = left->next;
    // A list out of order has no span between such a pair.
    if (right->xPixel < left->xPixel) continue;
    if (color.kind == SpanColor::kFlat)
      FillFlatSpan(left, right, y, color.grey, color.word, view, target);
    else
      FillGouraudSpan(left, right, y, view, target);
  }
}

}  // namespace qvx

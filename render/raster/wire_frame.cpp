// Wire frames: a polygon as a closed outline of GDI lines with the View's pen.
#include "render/raster/raster.h"

#include "platform/gdi/gdi.h"
#include "render/device/device.h"
#include "render/device/render_target.h"

namespace qvx {
namespace {

// The outline in list order, then back to the first vertex. LineTo leaves out
// its end point, so every vertex is drawn by the segment that leaves it; the
// first LineTo goes to the first vertex itself and draws nothing.
void TraceOutline(platform::HDC dc, const Vertex* first) {
  platform::MoveTo(dc, first->screenX, first->screenY);
  for (const Vertex* v = first; v != nullptr; v = v->next) platform::LineTo(dc, v->screenX, v->screenY);
  platform::LineTo(dc, first->screenX, first->screenY);
}

}  // namespace

void DrawWireFrame(Polygon* polygon, Camera* camera) {
  View* view = camera->view;
  if (view == nullptr || view->active == 0) return;
  const Vertex* first = polygon->vertices;
  if (first == nullptr) return;  // nothing to outline
  // Lines are the platform's: a memory target holds none.
  const TargetFor target(view);
  if (target->kind() != RenderTarget::Kind::kPlatform) return;
  TraceOutline(view->memoryDC, first);
  target->Poll();
  if (camera->wireBitmapOnly == 1) return;
  // The window gets its lines even while minimised; the platform clips them.
  TraceOutline(view->windowDC, first);
}

}  // namespace qvx

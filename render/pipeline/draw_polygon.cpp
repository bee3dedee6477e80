// The drawing entry: transform and project, count the vertices outside each
// clip plane, then reject, clip or dispatch.
#include <algorithm>
#include <limits>

#include "render/device/device.h"
#include "render/device/render_target.h"
#include "render/live_records.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

// What the call reads before it draws anything, checked once per call: a
// live Camera (or the caller's own), every Vertex with its position (and its
// normal where the kind and mode use one) on a list that ends within
// kMaxPolygonVertices, the face normal where it is used, and a Light list of
// usable Lights that ends within kMaxCameraLights.
bool Acceptable(const Polygon* polygon, const Camera* camera) {
  if (polygon == nullptr || !records::IsUsable(records::Kind::Camera, camera)) return false;
  const bool lit = camera->mode > kNonShadingMode;
  const bool smooth = polygon->kind > kFacetedPolygon;
  if (lit && polygon->kind == kFacetedPolygon && polygon->faceNormal == nullptr) return false;
  int vertices = 0;
  for (const Vertex* vertex = polygon->vertices; vertex != nullptr; vertex = vertex->next) {
    if (++vertices > kMaxPolygonVertices) return false;  // too long, or looping back on itself
    if (vertex->objectPosition == nullptr || (lit && smooth && vertex->objectNormal == nullptr)) return false;
  }
  if (lit) {
    int lights = 0;
    for (const Light* light = camera->lights; light != nullptr; light = light->next)
      if (++lights > kMaxCameraLights || !records::IsUsable(records::Kind::Light, light)) return false;
  }
  return true;
}

}  // namespace

void DrawPolygon(Polygon* polygon, Camera* camera) {
  if (!Acceptable(polygon, camera)) return;
  View* view = camera->view;
  // A stopped View: nothing is transformed, counted, drawn or polled. A
  // Camera without a live View has nothing to draw into and is treated alike.
  if (!records::IsLiveView(view) || view->active == 0) return;
  // Whatever the polls meanwhile destroy or free stays until this returns.
  records::DrawingCall call;

  TransformPolygon(polygon, camera);  // ends by projecting
  CountOutcodes(polygon, camera);

  // Every vertex outside one and the same plane (or an empty polygon): not
  // drawn, but the message queue gets its turn.
  if (polygon->vertexCount == camera->outMax) {
    TargetFor(view)->Poll();
    return;
  }
  if (camera->outTotal != 0) {
    ClipPolygon(polygon, camera);  // dispatches what is left itself
    return;
  }
  DispatchPolygon(polygon, camera);
}

void CountOutcodes(Polygon* polygon, Camera* camera) {
  int outNear = 0;
  int outFar = 0;
  int outLeft = 0;
  int outRight = 0;
  int outTop = 0;
  int outBottom = 0;
  for (const Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) {
    // A depth that is not a number compares as neither side: it counts as near.
    if (!(vertex->depth >= camera->hither))
      ++outNear;
    else if (vertex->depth > camera->yon)
      ++outFar;
    if (vertex->screenX < camera->vpLeft)
      ++outLeft;
    else if (vertex->screenX > camera->vpRight)
      ++outRight;
    if (vertex->screenY < camera->vpTop)
      ++outTop;
    else if (vertex->screenY > camera->vpBottom)
      ++outBottom;
  }
  // Each counter is at most the vertex count; their sum can pass the 16-bit
  // range for a very long list and is then held at the maximum rather than
  // wrapping to a negative total.
  auto store = [](int count) {
    return static_cast<int16_t>(std::min<int>(count, std::numeric_limits<int16_t>::max()));
  };
  camera->outNear = store(outNear);
  camera->outFar = store(outFar);
  camera->outLeft = store(outLeft);
  camera->outRight = store(outRight);
  camera->outTop = store(outTop);
  camera->outBottom = store(outBottom);
  camera->outTotal = store(outNear + outFar + outLeft + outRight + outTop + outBottom);
  camera->outMax = store(std::max({outNear, outFar, outLeft, outRight, outTop, outBottom}));
}

}  // namespace qvx

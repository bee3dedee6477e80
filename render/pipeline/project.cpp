// World space to the screen: the viewing transform, the perspective divide
// about the viewport centre, and the depth that clipping and the depth buffer
// use.
#include <cmath>

#include "render/pipeline/pipeline.h"
#include "render/pipeline/screen_coordinate.h"
#include "render/scene/scene.h"

namespace qvx {

void ProjectPolygon(Polygon* polygon, Camera* camera) {
  if (polygon->vertices == nullptr) return;

  // Viewport centre in 16-bit integers, the half sizes truncated toward zero
  // (a width of 255 gives 127).
  const int16_t halfWidth = static_cast<int16_t>(static_cast<int16_t>(camera->vpRight - camera->vpLeft) / 2);
  const int16_t halfHeight = static_cast<int16_t>(static_cast<int16_t>(camera->vpBottom - camera->vpTop) / 2);
  const int16_t centreX = static_cast<int16_t>(camera->originX + halfWidth);
  const int16_t centreY = static_cast<int16_t>(camera->originY + halfHeight);

  const double viewDistance = camera->viewDistance;
  for (Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) {
    // view space: the offset in row 3 of the viewing matrix is added before
    // the rotation; the offset point and the view coordinates are held as floats.
    double view[3];
    ApplyViewing(&camera->viewMatrix, &vertex->worldPosition, view);
    const float viewX = static_cast<float>(view[0]);
    const float viewY = static_cast<float>(view[1]);
    const float viewZ = static_cast<float>(view[2]);

    // screen offsets from the centre, truncated toward zero (2.7 -> 2, -2.7 -> -2);
    // a point in the eye's plane, or a zero view distance, lands on the centre.
    // The perspective factor k stays in double; only the view coordinates are floats.
    double offsetX = 0.0;
    double offsetY = 0.0;
    if (viewZ != 0.0f && viewDistance != 0.0) {
      const double k = viewZ / viewDistance;
      offsetX = std::trunc(viewX / k * camera->scaleX);
      offsetY = std::trunc(viewY / k * camera->scaleY);
    }
    // screen pixels. The centre is added to the truncated offset exactly and
    // the sum saturated to 16 bits once, so a huge offset stays beyond every
    // viewport bound instead of wrapping.
    vertex->screenX = TruncateToScreen(offsetX + centreX);
    vertex->screenY = TruncateToScreen(offsetY + centreY);
    vertex->depth = static_cast<float>(static_cast<double>(viewZ) - viewDistance);
  }
}

}  // namespace qvx

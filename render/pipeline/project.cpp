// World space to the screen: the viewing transform, the perspective divide
// about the viewport centre, and the depth that clipping and the depth buffer
// use.
#include "render/pipeline/pipeline.h"
#include "render/pipeline/screen_coordinate.h"

namespace qvx {

void ProjectPolygon(Polygon* polygon, Camera* camera) {
  if (polygon->vertices == nullptr) return;

  // Viewport centre in 16-bit integers, the half sizes truncated toward zero
  // (a width of 255 gives 127).
  const int16_t halfWidth = static_cast<int16_t>(static_cast<int16_t>(camera->vpRight - camera->vpLeft) / 2);
  const int16_t halfHeight = static_cast<int16_t>(static_cast<int16_t>(camera->vpBottom - camera->vpTop) / 2);
  const int16_t centreX = static_cast<int16_t>(camera->originX + halfWidth);
  const int16_t centreY = static_cast<int16_t>(camera->originY + halfHeight);

  const auto& v = camera->viewMatrix.m;
  const double viewDistance = camera->viewDistance;
  for (Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) {
    const Vector3& world = vertex->worldPosition;
    // The viewing convention: row 3 is an offset added before the rotation.
    // The offset point and the view-space coordinates are held as floats.
    const float qx = static_cast<float>(static_cast<double>(world.x) + v[3][0]);
    const float qy = static_cast<float>(static_cast<double>(world.y) + v[3][1]);
    const float qz = static_cast<float>(static_cast<double>(world.z) + v[3][2]);
    // view space
    const float viewX = static_cast<float>(static_cast<double>(qx) * v[0][0] + static_cast<double>(qy) * v[1][0] +
                                           static_cast<double>(qz) * v[2][0]);
    const float viewY = static_cast<float>(static_cast<double>(qx) * v[0][1] + static_cast<double>(qy) * v[1][1] +
                                           static_cast<double>(qz) * v[2][1]);
    const float viewZ = static_cast<float>(static_cast<double>(qx) * v[0][2] + static_cast<double>(qy) * v[1][2] +
                                           static_cast<double>(qz) * v[2][2]);

    // screen offsets from the centre, truncated toward zero (2.7 -> 2, -2.7 -> -2);
    // a point in the eye's plane, or a zero view distance, lands on the centre.
    // The perspective factor k stays in double: only q, X, Y and Z are floats.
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

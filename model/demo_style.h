// The demos' look for a model: their surface and their light.
#pragma once

#include "render/records.h"

namespace qvx::model {

// The demos' surface colour, and the colour of a model's polygons that have
// none of their own.
constexpr Vector3 kDemoSurfaceColor{1.0f, 0.2f, 0.2f};

// The demos' surface: ambient 0.3 grey, kd 0.5, ks 0.6, exponent 12, white
// edges, black background, surface colour (1, 0.2, 0.2). The one definition:
// the demos' own scene (apps/builtin_model/demo_scene.h) sets it through
// this too.
inline void SetDemoSurface(Camera* camera) {
  camera->ambientColor = Vector3{0.3f, 0.3f, 0.3f};
  camera->surfaceColor = kDemoSurfaceColor;
  camera->edgeColor = Vector3{1.0f, 1.0f, 1.0f};
  camera->backgroundColor = Vector3{0.0f, 0.0f, 0.0f};
  camera->diffuseCoefficient = 0.5f;
  camera->specularCoefficient = 0.6f;
  camera->specularExponent = 12.0f;
}

// The demos' white light, placed relative to the Camera's eye and look-at
// point as the demos place theirs relative to their view: to one side of the
// viewer, at the model's height, aimed past it. Sets position, target,
// direction (aimed) and colour; the kind is the caller's.
void PlaceDemoLight(const Camera* camera, Light* light);

}  // namespace qvx::model

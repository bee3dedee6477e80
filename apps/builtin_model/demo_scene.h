// The scene both demos set up around the model: one white point light, the
// surface's colours and reflectance, and the viewing window and eye from
// which the model is seen (scene coordinates, z up).
#pragma once

#include "render/scene/scene.h"

namespace qvx {

// White, up and to the right of the model, aimed past it along -y.
inline void SetUpDemoLight(Light* light) {
  light->color = Vector3{1.0f, 1.0f, 1.0f};
  light->position = Vector3{500000.0f, -400000.0f, -300000.0f};
  light->target = Vector3{312612.0f, -694263.0f, -300000.0f};
  AimLight(light);
}

// The colours and reflectance a demo's Camera starts with.
inline void SetUpDemoSurface(Camera* camera) {
  camera->ambientColor = Vector3{0.3f, 0.3f, 0.3f};
  camera->surfaceColor = Vector3{1.0f, 0.2f, 0.2f};
  camera->edgeColor = Vector3{1.0f, 1.0f, 1.0f};
  camera->backgroundColor = Vector3{0.0f, 0.0f, 0.0f};
  camera->diffuseCoefficient = 0.5f;
  camera->specularCoefficient = 0.6f;
  camera->specularExponent = 12.0f;
}

// A 10 x 10 viewing window, and the projection scale that goes with it.
inline void SetUpDemoWindow(Camera* camera) {
  camera->windowWidth = 10.0f;
  camera->windowHeight = 10.0f;
  UpdateProjectionScale(camera);
}

// The eye looks across the three copies of the model from their front left,
// a little below their middle, through a window 15 units away.
inline void SetUpDemoEye(Camera* camera) {
  camera->lookAt = Vector3{432612.0f, -694263.0f, -300000.0f};
  camera->viewDistance = 15.0f;
  camera->eye = Vector3{-4000.0f, 7883.0f, -350898.0f};
  UpdateViewDirection(camera);
  UpdateViewMatrix(camera);
}

}  // namespace qvx

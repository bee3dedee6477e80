// The scene both demos set up around the model: one white point light, the
// surface's colours and reflectance, and the viewing window and eye from
// which the model is seen (scene coordinates, z up).
#pragma once

#include "model/demo_style.h"
#include "render/scene/scene.h"

namespace qvx {

// White, up and to the right of the model, aimed past it along -y.
inline void SetUpDemoLight(Light* light) {
  light->color = Vector3{1.0f, 1.0f, 1.0f};
  light->position = Vector3{500000.0f, -400000.0f, -300000.0f};
  light->target = Vector3{312612.0f, -694263.0f, -300000.0f};
  AimLight(light);
}

// The colours and reflectance a demo's Camera starts with (header-only in
// the model library's folder, so the demos link nothing of it).
inline void SetUpDemoSurface(Camera* camera) { model::SetDemoSurface(camera); }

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

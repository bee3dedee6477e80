// Lights: creation and release, aiming, the setters, and the Camera's doubly
// linked list of Lights.
#include <cmath>

#include "render/record_memory.h"
#include "render/scene/scene.h"

namespace qvx {

Light* NewLight(LightKind kind) {
  // Every field but kind and the links starts at zero (aimed 0); the caller
  // fills in what the kind needs.
  Light* light = AllocateRecord<Light>();
  if (light == nullptr) return nullptr;
  light->kind = kind;
  light->next = nullptr;
  light->previous = nullptr;
  return light;
}

Light* NewDirectionalLight(const Vector3* direction) {
  Light* light = NewLight(kDirectionalLight);
  if (light == nullptr) return nullptr;
  light->direction = *direction;
  NormalizeVector(&light->direction);
  light->color = Vector3{1.0f, 1.0f, 1.0f};
  light->position = Vector3{1.0f, 1.0f, 1.0f};
  light->target = Vector3{0.0f, 0.0f, 0.0f};
  return light;
}

Light* NewPointLight(const Vector3* position) {
  Light* light = NewLight(kPointLight);
  if (light == nullptr) return nullptr;
  light->position = *position;
  light->color = Vector3{1.0f, 1.0f, 1.0f};
  light->target = Vector3{0.0f, 0.0f, 0.0f};
  AimLight(light);
  // The direction was derived from the target, so the Light counts as aimed;
  // the other constructors are given their direction and start with aimed 0.
  light->aimed = 1;
  return light;
}

Light* NewSpotLight(const Vector3* position, const Vector3* direction, double angleDegrees,
                    double exponent) {
  Light* light = NewLight(kSpotLight);
  if (light == nullptr) return nullptr;
  light->spotExponent = static_cast<float>(exponent);
  light->spotCutoff = static_cast<float>(std::cos(angleDegrees * kDegreesToRadians));
  light->position = *position;
  light->direction = *direction;
  NormalizeVector(&light->direction);
  light->color = Vector3{1.0f, 1.0f, 1.0f};
  light->target = Vector3{0.0f, 0.0f, 0.0f};
  return light;
}

void FreeLight(Light* light) {
  if (light == nullptr) return;
  ReleaseRecord(light);
}

void AimLight(Light* light) {
  // World space: from the light's position towards its target.
  Vector3& d = light->direction;
  d.x = static_cast<float>(static_cast<double>(light->target.x) - light->position.x);
  d.y = static_cast<float>(static_cast<double>(light->target.y) - light->position.y);
  d.z = static_cast<float>(static_cast<double>(light->target.z) - light->position.z);
  NormalizeVector(&d);
}

void SetLightColor(const Vector3* color, Light* light) { light->color = *color; }

void SetLightDirection(const Vector3* direction, Light* light) {
  light->direction = *direction;
  NormalizeVector(&light->direction);
  light->aimed = 0;
}

void SetLightPosition(const Vector3* position, Light* light) {
  if (light->kind == kDirectionalLight) return;  // a directional light has no position that matters
  light->position = *position;
  if (light->aimed == 1 && light->kind == kSpotLight) AimLight(light);
}

void SetLightTarget(const Vector3* target, Light* light) {
  if (light->kind == kDirectionalLight) return;
  light->target = *target;
  AimLight(light);
  light->aimed = 1;
}

void SetLightAimed(int16_t flag, Light* light) { light->aimed = flag; }

// --- The Camera's list -------------------------------------------------------------

namespace {

bool IsOnList(const Light* light, const Camera* camera) {
  for (const Light* entry = camera->lights; entry != nullptr; entry = entry->next)
    if (entry == light) return true;
  return false;
}

}  // namespace

void AddLight(Light* light, Camera* camera) {
  // Lights are kept, and lit, in the order they were added. A Light already
  // on this list stays where it is: linking it again would close the list
  // into a ring that every lighting call would walk for ever.
  if (camera->lights == nullptr) {
    camera->lights = light;
    light->next = nullptr;
    light->previous = nullptr;
    return;
  }
  Light* last = camera->lights;
  for (;;) {
    if (last == light) return;
    if (last->next == nullptr) break;
    last = last->next;
  }
  last->next = light;
  light->next = nullptr;
  light->previous = last;
}

void RemoveLight(Light* light, Camera* camera) {
  // A Light that is not on this list is left alone, and so is the list: its
  // stale links must not be taken for this list's. The removed Light keeps
  // its own links as they were.
  if (!IsOnList(light, camera)) return;
  if (light->previous == nullptr) {
    camera->lights = light->next;
    if (camera->lights != nullptr) camera->lights->previous = nullptr;
  } else if (light->next == nullptr) {
    light->previous->next = nullptr;
  } else {
    light->previous->next = light->next;
    light->next->previous = light->previous;
  }
}

}  // namespace qvx

// Lights: creation and release, aiming, the setters, and the Camera's doubly
// linked list of Lights.
#include <cmath>

#include "render/live_records.h"
#include "render/record_memory.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

// A Light a call may use: not freed (nor being freed), and not null.
bool Usable(const Light* light) { return records::IsUsable(records::Kind::Light, light); }

// The release itself, now or when the drawing call under way returns.
void ReleaseLight(void* light);

}  // namespace

Light* NewLight(LightKind kind) {
  // Every field but kind and the links starts at zero (aimed 0); the caller
  // fills in what the kind needs.
  Light* light = AllocateRecord<Light>();
  if (light == nullptr) return nullptr;
  if (!records::NoteMade(records::Kind::Light, light, ReleaseLight)) {
    ReleaseRecord(light);
    return nullptr;
  }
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

Light* NewSpotLight(const Vector3* position, const Vector3* direction, double angleDegrees, double exponent) {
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
  // Freed while a drawing call through its Camera is under way: released
  // when that call returns.
  if (records::BeginRelease(records::Kind::Light, light) == records::Release::Now) ReleaseLight(light);
}

void AimLight(Light* light) {
  if (!Usable(light)) return;
  // World space: from the light's position towards its target.
  Vector3& d = light->direction;
  d.x = static_cast<float>(static_cast<double>(light->target.x) - light->position.x);
  d.y = static_cast<float>(static_cast<double>(light->target.y) - light->position.y);
  d.z = static_cast<float>(static_cast<double>(light->target.z) - light->position.z);
  NormalizeVector(&d);
}

void SetLightColor(const Vector3* color, Light* light) {
  if (Usable(light)) light->color = *color;
}

void SetLightDirection(const Vector3* direction, Light* light) {
  if (!Usable(light)) return;
  light->direction = *direction;
  NormalizeVector(&light->direction);
  light->aimed = 0;
}

void SetLightPosition(const Vector3* position, Light* light) {
  if (!Usable(light)) return;
  if (light->kind == kDirectionalLight) return;  // a directional light has no position that matters
  light->position = *position;
  if (light->aimed == 1 && light->kind == kSpotLight) AimLight(light);
}

void SetLightTarget(const Vector3* target, Light* light) {
  if (!Usable(light)) return;
  if (light->kind == kDirectionalLight) return;
  light->target = *target;
  AimLight(light);
  light->aimed = 1;
}

void SetLightAimed(int16_t flag, Light* light) {
  if (Usable(light)) light->aimed = flag;
}

// --- The Camera's list -------------------------------------------------------------

namespace {

// Where the Light is on the Camera's list: 1 on it, 0 not, -1 when the list
// is longer than kMaxCameraLights (a list looping back on itself is).
int PlaceOnList(const Light* light, const Camera* camera) {
  int walked = 0;
  for (const Light* entry = camera->lights; entry != nullptr; entry = entry->next) {
    if (entry == light) return 1;
    if (++walked > kMaxCameraLights) return -1;
  }
  return 0;
}

// On the list of a Camera the renderer made, other than `camera`.
bool IsOnAnotherList(const Light* light, const Camera* camera) {
  bool found = false;
  records::ForEachMadeCamera([&](const Camera* other) {
    if (other != camera && PlaceOnList(light, other) != 0) found = true;
  });
  return found;
}

// Takes the Light off the Camera's list, keeping the order of the others. A
// Light that is not on the list is left alone, and so is the list: its stale
// links must not be taken for this list's. The removed Light keeps its own
// links as they were.
void Unlink(Light* light, Camera* camera) {
  if (PlaceOnList(light, camera) != 1) return;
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

void ReleaseLight(void* record) {
  // Off every list of a Camera the renderer made, so that none goes on
  // holding it; a Camera of the caller's own is the caller's to mend (a
  // drawing call through it refuses the freed Light).
  Light* light = static_cast<Light*>(record);
  records::ForEachMadeCamera([light](Camera* camera) { Unlink(light, camera); });
  ReleaseRecord(light);
}

}  // namespace

void AddLight(Light* light, Camera* camera) {
  if (!Usable(light) || !records::IsUsable(records::Kind::Camera, camera)) return;
  // Lights are kept, and lit, in the order they were added. A Light already
  // on this list stays where it is: linking it again would close the list
  // into a ring that every lighting call would walk for ever. A Light on
  // another Camera's list stays there: its links serve that list.
  if (PlaceOnList(light, camera) != 0 || IsOnAnotherList(light, camera)) return;
  if (camera->lights == nullptr) {
    camera->lights = light;
    light->next = nullptr;
    light->previous = nullptr;
    return;
  }
  Light* last = camera->lights;
  while (last->next != nullptr) last = last->next;
  last->next = light;
  light->next = nullptr;
  light->previous = last;
}

void RemoveLight(Light* light, Camera* camera) {
  if (!Usable(light) || !records::IsUsable(records::Kind::Camera, camera)) return;
  Unlink(light, camera);
}

}  // namespace qvx

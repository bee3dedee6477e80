// Internal to render: the lighting of a run of Phong pixels at once, for a
// Camera lit by one point light, one directional light, or two directional
// lights (qvx-render's key and fill).
//
// LightRun gives, for each pixel of the run, the litColor and (point
// light) the ray that LightPhongPixel would leave in the Camera and the
// Light for that pixel's position and normal, bit for bit: every value is
// made by the same double and float operations on the same operands in the
// same order, none fused, with correctly rounded square roots and divisions,
// and the power through Power. It reads the Camera and the Light only
// through the RunScene taken before the run and writes neither: the span
// stores each pixel's colour and ray when it draws that pixel, and takes the
// scene again where a poll has changed what it was taken from.
//
// Where the processor has them (x86's AVX2), the pixels are lit four to a
// vector; elsewhere one by one, with the same operations.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/records.h"

namespace qvx::scene {

// Pixels in one run.
constexpr int kRunPixels = 16;

// What a run's lighting reads from the Camera and its Lights, taken with
// TakeRunScene; SceneStands tells whether the records still hold it. A
// second light (`second`, not null) is a directional one after a first
// directional one.
struct RunScene {
  const Light* light;
  const Light* next;
  const Light* second;
  Vector3 secondDirection;
  Vector3 secondColor;
  Vector3 position;   // point light
  Vector3 direction;  // directional light (a point light's is scratch, not read)
  Vector3 color;
  Vector3 surface;
  Vector3 ambient;
  Vector3 view;
  float kd;
  float ks;
  float exponent;
  LightKind kind;
};

// The Camera's scene where it is lit by one point or directional light, or
// by two directional lights; false for any other list.
inline bool TakeRunScene(const Camera* camera, RunScene* scene) {
  const Light* light = camera->lights;
  if (light == nullptr) return false;
  const Light* second = light->next;
  if (second == nullptr) {
    if (light->kind != kPointLight && light->kind != kDirectionalLight) return false;
    scene->secondDirection = Vector3{};
    scene->secondColor = Vector3{};
  } else {
    if (second->next != nullptr || light->kind != kDirectionalLight || second->kind != kDirectionalLight) return false;
    scene->secondDirection = second->direction;
    scene->secondColor = second->color;
  }
  scene->light = light;
  scene->next = light->next;
  scene->second = second;
  scene->kind = light->kind;
  scene->position = light->kind == kPointLight ? light->position : Vector3{};
  scene->direction = light->kind == kDirectionalLight ? light->direction : Vector3{};
  scene->color = light->color;
  scene->surface = camera->surfaceColor;
  scene->ambient = camera->ambientColor;
  scene->view = camera->viewDirection;
  scene->kd = camera->diffuseCoefficient;
  scene->ks = camera->specularCoefficient;
  scene->exponent = camera->specularExponent;
  return true;
}

// Whether the Camera still has the scene taken: the same Lights, alone in
// its list, every field read bit for bit the same.
inline uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline bool SameBits(float a, float b) { return BitsOf(a) == BitsOf(b); }
inline bool SameBits(const Vector3& a, const Vector3& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}
inline bool SceneStands(const Camera* camera, const RunScene& scene) {
  const Light* light = camera->lights;
  if (light != scene.light || light->next != scene.second || light->kind != scene.kind) return false;
  if (const Light* second = scene.second; second != nullptr) {
    if (second->next != nullptr || second->kind != kDirectionalLight ||
        !SameBits(second->direction, scene.secondDirection) || !SameBits(second->color, scene.secondColor))
      return false;
  }
  if (!SameBits(scene.kind == kPointLight ? light->position : light->direction,
                scene.kind == kPointLight ? scene.position : scene.direction))
    return false;
  return SameBits(light->color, scene.color) && SameBits(camera->surfaceColor, scene.surface) &&
         SameBits(camera->ambientColor, scene.ambient) && SameBits(camera->viewDirection, scene.view) &&
         SameBits(camera->diffuseCoefficient, scene.kd) && SameBits(camera->specularCoefficient, scene.ks) &&
         SameBits(camera->specularExponent, scene.exponent);
}

// The run's pixels: each one's world position and (not unit) normal.
struct RunPixels {
  float px[kRunPixels], py[kRunPixels], pz[kRunPixels];
  float nx[kRunPixels], ny[kRunPixels], nz[kRunPixels];
};

// What each pixel leaves: litColor, a point light's ray, and what the
// pixel writes: litColor's preview grey level (0..255) and colour-buffer word.
struct RunLight {
  float r[kRunPixels], g[kRunPixels], b[kRunPixels];
  float dx[kRunPixels], dy[kRunPixels], dz[kRunPixels];
  int32_t grey[kRunPixels];
  uint32_t word[kRunPixels];
};

// Lights pixels 0..count-1 (count at most kRunPixels) of the run. The
// arrays of `pixels` are read whole (every kRunPixels entry must hold a
// value; those past count are lit and not used).
void LightRun(const RunScene& scene, const RunPixels& pixels, int count, RunLight* lit);

// Whether LightRun lights in vectors on this processor.
bool RunsLitInVectors();

// The same, one pixel at a time, without vectors: what LightRun does
// where the processor has no vectors for it.
void LightRunPlain(const RunScene& scene, const RunPixels& pixels, int count, RunLight* lit);

}  // namespace qvx::scene

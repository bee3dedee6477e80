// Internal to render: the lighting of one Phong pixel, from the normal the
// span interpolates.
//
// LightPhongPixel is UnitNormal followed by LightPixel, bit for bit: the same
// litColor, and a point light's direction left holding the same ray. For the
// Cameras the renderer meets most, lit by one point light or one directional
// light, it works the pixel out inline, every stored value made by the same
// double operations on the same operands in the same order as LightPixel
// makes it; only the order in which independent values are formed differs,
// so that the two square roots and the divisions that follow them can run
// side by side. Any other light list goes through LightPixel itself. Nothing
// is kept from one pixel to the next: every field is read as LightPixel
// reads it, so a change made between two pixels (at a poll) is seen at the
// next one.
#pragma once

#include <cmath>

#include "render/scene/power.h"
#include "render/scene/scene.h"

namespace qvx::scene {

// The interpolated normal made unit. Its length is taken with a
// double-precision square root, the squares summed y, z, x. Where opposite
// normals meet, the running normal can pass through zero length and has no
// direction; such a pixel is lit with the zero normal itself, which gives it
// no diffuse light (the ambient term, plus the specular term that lighting
// gives a surface turned away from a light).
inline Vector3 UnitNormal(const Vector3& normal) {
  const double x = normal.x;
  const double y = normal.y;
  const double z = normal.z;
  const double length = std::sqrt(y * y + z * z + x * x);
  if (!(length > 0.0)) return Vector3{};
  return Vector3{static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

namespace phong {

inline double NonNegative(double x) { return x >= 0.0 ? x : 0.0; }

// One channel: the ambient start, one light's term added and rounded, the
// clamp (LightPixel's StartFromAmbient, AddLightTerm with a spot factor of
// 1, and ClampChannel).
inline float LitChannel(float surface, float ambient, double kd, double cosTheta, double specular, float light) {
  const double start = static_cast<double>(surface) * ambient;
  float sum = static_cast<float>(start);
  sum = static_cast<float>(sum + (surface * kd * cosTheta + specular) * static_cast<double>(light));
  if (sum > 1.0f) sum = 1.0f;
  if (!(sum >= 0.0f)) sum = static_cast<float>(start);
  return sum;
}

// LightPixel(position, UnitNormal(normal)) for a Camera whose list is the
// one Light given, a point light (kPoint) or a directional one.
template <bool kPoint>
inline void LightByOneLight(const Vector3& position, const Vector3& normal, Camera* camera, Light* light) {
  const double nx = normal.x;
  const double ny = normal.y;
  const double nz = normal.z;
  const double normalLength = std::sqrt(ny * ny + nz * nz + nx * nx);
  Vector3 d;
  if constexpr (kPoint) {
    // The ray from the light to the point, rounded to floats, then
    // NormalizeVector's rule: a length taken in double and rounded to float
    // divides each component; a zero ray stays as it is, one whose length is
    // not finite becomes the zero vector.
    const float ax = static_cast<float>(static_cast<double>(position.x) - light->position.x);
    const float ay = static_cast<float>(static_cast<double>(position.y) - light->position.y);
    const float az = static_cast<float>(static_cast<double>(position.z) - light->position.z);
    const double x = ax;
    const double y = ay;
    const double z = az;
    const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
    if (length > 0.0f && std::isfinite(length)) {
      d = Vector3{static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
    } else if (length == 0.0f) {
      d = Vector3{ax, ay, az};
    } else {
      d = Vector3{};
    }
    light->direction = d;
  } else {
    d = light->direction;
  }
  Vector3 n{};
  if (normalLength > 0.0)
    n = Vector3{static_cast<float>(nx / normalLength), static_cast<float>(ny / normalLength),
                static_cast<float>(nz / normalLength)};
  const double cosTheta =
      NonNegative(-(static_cast<double>(n.x) * d.x + static_cast<double>(n.y) * d.y + static_cast<double>(n.z) * d.z));
  const double rx = -2.0 * cosTheta * n.x - d.x;
  const double ry = -2.0 * cosTheta * n.y - d.y;
  const double rz = -2.0 * cosTheta * n.z - d.z;
  const Vector3& v = camera->viewDirection;
  const double s = NonNegative(rx * v.x + ry * v.y + rz * v.z);
  const double specular = camera->specularCoefficient * Power(s, static_cast<double>(camera->specularExponent));
  const Vector3& surface = camera->surfaceColor;
  const Vector3& ambient = camera->ambientColor;
  const Vector3& color = light->color;
  const double kd = camera->diffuseCoefficient;
  camera->litColor = Vector3{LitChannel(surface.x, ambient.x, kd, cosTheta, specular, color.x),
                             LitChannel(surface.y, ambient.y, kd, cosTheta, specular, color.y),
                             LitChannel(surface.z, ambient.z, kd, cosTheta, specular, color.z)};
}

}  // namespace phong

// LightPixel(&position, &UnitNormal(normal), camera).
inline void LightPhongPixel(const Vector3& position, const Vector3& normal, Camera* camera) {
  Light* light = camera->lights;
  if (light != nullptr && light->next == nullptr) {
    if (light->kind == kPointLight) return phong::LightByOneLight<true>(position, normal, camera, light);
    if (light->kind == kDirectionalLight) return phong::LightByOneLight<false>(position, normal, camera, light);
  }
  const Vector3 unit = UnitNormal(normal);
  LightPixel(&position, &unit, camera);
}

}  // namespace qvx::scene

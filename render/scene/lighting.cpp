// The lighting model at its three grains: once per polygon (flat shading),
// once per vertex (Gouraud) and once per pixel (Phong, with a specular term).
//
// Every evaluation works in world space. Per channel it starts from the
// ambient term S x A and adds one term per Light, in list order. The terms
// are computed in double; the running sum lives in the result field itself
// (litColor or the Vertex's color), which is rewritten, and so rounded to
// float, after the ambient term and after every Light. The clamp at the end
// works on that stored value.
#include <cmath>

#include "render/scene/power.h"
#include "render/scene/scene.h"

namespace qvx {
namespace {

double Dot(const Vector3& a, const Vector3& b) {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

// x when x >= 0, else 0 (a NaN gives 0 as well).
double NonNegative(double x) { return x >= 0.0 ? x : 0.0; }

// The unit vector from `from` to `to`, rounded to floats like any Vector3.
void UnitRay(const Vector3& from, const Vector3& to, Vector3* ray) {
  ray->x = static_cast<float>(static_cast<double>(to.x) - from.x);
  ray->y = static_cast<float>(static_cast<double>(to.y) - from.y);
  ray->z = static_cast<float>(static_cast<double>(to.z) - from.z);
  NormalizeVector(ray);
}

void StartFromAmbient(const Camera* camera, Vector3* sum) {
  const Vector3& s = camera->surfaceColor;
  const Vector3& a = camera->ambientColor;
  sum->x = static_cast<float>(static_cast<double>(s.x) * a.x);
  sum->y = static_cast<float>(static_cast<double>(s.y) * a.y);
  sum->z = static_cast<float>(static_cast<double>(s.z) * a.z);
}

// sum += (S x kd x cosTheta + specular) x (Lc x spot), channel by channel.
void AddLightTerm(const Camera* camera, const Light* light, double cosTheta, double specular, double spot,
                  Vector3* sum) {
  const Vector3& s = camera->surfaceColor;
  const double kd = camera->diffuseCoefficient;
  const Vector3& lc = light->color;
  sum->x = static_cast<float>(sum->x + (s.x * kd * cosTheta + specular) * (lc.x * spot));
  sum->y = static_cast<float>(sum->y + (s.y * kd * cosTheta + specular) * (lc.y * spot));
  sum->z = static_cast<float>(sum->z + (s.z * kd * cosTheta + specular) * (lc.z * spot));
}

// Above 1 becomes 1; then anything not >= 0 (negative, or NaN) falls back to
// the channel's own ambient term S x A.
void ClampChannel(double surface, double ambient, float* channel) {
  if (*channel > 1.0f) *channel = 1.0f;
  if (!(*channel >= 0.0f)) *channel = static_cast<float>(surface * ambient);
}

void Clamp(const Camera* camera, Vector3* sum) {
  const Vector3& s = camera->surfaceColor;
  const Vector3& a = camera->ambientColor;
  ClampChannel(s.x, a.x, &sum->x);
  ClampChannel(s.y, a.y, &sum->y);
  ClampChannel(s.z, a.z, &sum->z);
}

// The spot light's cone: cs = max(0, axis . ray); outside the cone (cs below
// the cutoff) the light gives nothing, inside it is scaled by cs^exponent.
// Returns false outside the cone.
bool SpotFactor(const Light* light, const Vector3& ray, double* spot) {
  const double cs = NonNegative(Dot(light->direction, ray));
  if (cs < light->spotCutoff) return false;
  *spot = scene::Power(cs, static_cast<double>(light->spotExponent));
  return true;
}

}  // namespace

void LightPolygon(Polygon* polygon, Camera* camera) {
  // Two-sided: a normal facing away from the viewer is turned towards it,
  // in the Polygon itself. A normal at right angles to the view stays.
  Vector3& n = polygon->worldNormal;
  if (camera->twoSided == 1 && Dot(camera->viewDirection, n) > 0.0) {
    n.x = -n.x;
    n.y = -n.y;
    n.z = -n.z;
  }
  Vector3* sum = &camera->litColor;
  StartFromAmbient(camera, sum);
  for (const Light* light = camera->lights; light != nullptr; light = light->next) {
    // A point light lights a flat polygon along its stored direction, as a
    // directional light would; spot lights do not light flat polygons.
    if (light->kind != kDirectionalLight && light->kind != kPointLight) continue;
    const double cosTheta = NonNegative(-Dot(n, light->direction));
    AddLightTerm(camera, light, cosTheta, 0.0, 1.0, sum);
  }
  Clamp(camera, sum);
}

void LightVertices(Polygon* polygon, Camera* camera) {
  for (Vertex* vertex = polygon->vertices; vertex != nullptr; vertex = vertex->next) {
    const Vector3 p = vertex->worldPosition;
    const Vector3 n = vertex->worldNormal;  // unit, already turned towards the viewer
    Vector3* sum = &vertex->color;
    StartFromAmbient(camera, sum);
    for (Light* light = camera->lights; light != nullptr; light = light->next) {
      switch (light->kind) {
        case kPointLight:
          // The ray to this vertex is kept in the light's direction.
          UnitRay(light->position, p, &light->direction);
          [[fallthrough]];
        case kDirectionalLight: {
          const double cosTheta = NonNegative(-Dot(n, light->direction));
          AddLightTerm(camera, light, cosTheta, 0.0, 1.0, sum);
          break;
        }
        case kSpotLight: {
          Vector3 ray;
          UnitRay(light->position, p, &ray);
          // Outside the cone the term is added with a spot factor of 0.
          double spot = 0.0;
          SpotFactor(light, ray, &spot);
          const double cosTheta = NonNegative(-Dot(n, ray));
          AddLightTerm(camera, light, cosTheta, 0.0, spot, sum);
          break;
        }
        default: break;  // an unknown kind lights nothing
      }
    }
    Clamp(camera, sum);
  }
}

void LightPixel(const Vector3* position, const Vector3* normal, Camera* camera) {
  const Vector3 p = *position;
  const Vector3 n = *normal;
  const Vector3& v = camera->viewDirection;
  Vector3* sum = &camera->litColor;
  StartFromAmbient(camera, sum);
  for (Light* light = camera->lights; light != nullptr; light = light->next) {
    // d: the direction in which the light arrives at the point.
    Vector3 d;
    double spot = 1.0;
    switch (light->kind) {
      case kDirectionalLight: d = light->direction; break;
      case kPointLight:
        UnitRay(light->position, p, &light->direction);
        d = light->direction;
        break;
      case kSpotLight:
        UnitRay(light->position, p, &d);
        if (!SpotFactor(light, d, &spot)) continue;
        break;
      default: continue;
    }
    const double cosTheta = NonNegative(-Dot(n, d));
    // The mirror image of d about n, turned back towards the surface. It is
    // formed with the clamped cosTheta, so a light behind the surface gives
    // r = -d. The viewer is the Camera's one view direction for every point.
    // r stays in double: it is no stored vector.
    const double rx = -2.0 * cosTheta * n.x - d.x;
    const double ry = -2.0 * cosTheta * n.y - d.y;
    const double rz = -2.0 * cosTheta * n.z - d.z;
    const double s = NonNegative(rx * v.x + ry * v.y + rz * v.z);
    const double specular =
        camera->specularCoefficient * scene::Power(s, static_cast<double>(camera->specularExponent));
    AddLightTerm(camera, light, cosTheta, specular, spot, sum);
  }
  Clamp(camera, sum);
}

}  // namespace qvx

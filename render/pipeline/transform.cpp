// Object space to world space: positions always, normals in the lit modes.
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

Vector3 ToVector3(const double value[3]) {
  return Vector3{static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
}

}  // namespace

void TransformPolygon(Polygon* polygon, Camera* camera) {
  const bool lit = camera->mode > kNonShadingMode;
  const bool smooth = polygon->kind > kFacetedPolygon;
  for (Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) {
    double world[3];
    // world space: [x y z 1] times the transform, translation in row 3
    ApplyModelling(&camera->transform, vertex->objectPosition, world);
    vertex->worldPosition = ToVector3(world);
    if (lit && smooth) {
      // Normals take the same 3 x 3 as positions, not its inverse transpose,
      // so a non-uniform scale tilts them.
      ApplyModellingToNormal(&camera->transform, vertex->objectNormal, world);
      Vector3 normal = ToVector3(world);
      NormalizeVector(&normal);
      if (camera->twoSided == 1) {
        const Vector3& view = camera->viewDirection;
        double facing = static_cast<double>(view.x) * normal.x + static_cast<double>(view.y) * normal.y +
                        static_cast<double>(view.z) * normal.z;
        // A normal pointing away from the viewer is turned towards it; one
        // exactly side-on (dot product 0) stays.
        if (facing > 0.0) normal = Vector3{-normal.x, -normal.y, -normal.z};
      }
      vertex->worldNormal = normal;
    }
  }
  if (lit && polygon->kind == kFacetedPolygon) {
    // No two-sided test for the face normal: the flat lighting makes its own.
    double world[3];
    ApplyModellingToNormal(&camera->transform, polygon->faceNormal, world);
    Vector3 normal = ToVector3(world);
    NormalizeVector(&normal);
    polygon->worldNormal = normal;
  }
  ProjectPolygon(polygon, camera);
}

void AverageVertexNormals(Polygon* polygon) {
  // The running sum lives in the Polygon's worldNormal, so each addition is
  // rounded to single precision as it is stored; the division by the count
  // (converted to a float) is rounded once more.
  Vector3 sum;
  for (const Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) {
    sum.x = static_cast<float>(static_cast<double>(sum.x) + vertex->worldNormal.x);
    sum.y = static_cast<float>(static_cast<double>(sum.y) + vertex->worldNormal.y);
    sum.z = static_cast<float>(static_cast<double>(sum.z) + vertex->worldNormal.z);
  }
  // The mean is left unnormalised: diverging corner normals give a shorter,
  // darker face normal. A count of 0 keeps the sum instead of dividing by 0.
  const double count = static_cast<float>(polygon->vertexCount);
  if (count != 0.0)
    sum = Vector3{static_cast<float>(sum.x / count), static_cast<float>(sum.y / count),
                  static_cast<float>(sum.z / count)};
  polygon->worldNormal = sum;
}

}  // namespace qvx

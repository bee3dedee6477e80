// Polygon records, transform and projection, and the drawing entry
// DrawPolygon with its outcode counting, clipping and render dispatch.
#pragma once

#include <cstdint>

#include "render/scene/scene.h"

namespace qvx {

struct Vertex {
  Vector3 worldPosition;            // object position times the Camera's transform
  Vector3 worldNormal;              // unit, world space; kinds above 4 in modes 4 and above
  Vector3 color;                    // lit colour of the corner (Gouraud)
  Vector3* objectPosition = nullptr;  // caller's object-space position
  Vector3* objectNormal = nullptr;    // caller's object-space normal
  float depth = 0.0f;               // view-space z minus viewDistance; smaller is nearer
  int16_t screenX = 0;              // View pixels
  int16_t screenY = 0;              // View pixels, growing downwards
  Vertex* next = nullptr;           // null ends the list
};

struct Polygon {
  int16_t kind = 0;                 // 1 outline, 4 faceted, above 4 smooth, others plain
  int16_t vertexCount = 0;          // length of the vertex list
  Vector3 worldNormal;              // face normal, world space
  Vector3* faceNormal = nullptr;    // caller's object-space face normal (kind 4)
  Vertex* vertices = nullptr;       // first Vertex
};

void TransformPolygon(Polygon* polygon, Camera* camera);
void ProjectPolygon(Polygon* polygon, Camera* camera);
void AverageVertexNormals(Polygon* polygon);

// Draws one Polygon through the Camera into its (locked) View. The caller's
// list, first Vertex and count come back as they were.
void DrawPolygon(Polygon* polygon, Camera* camera);
void DispatchPolygon(Polygon* polygon, Camera* camera);
void CountOutcodes(Polygon* polygon, Camera* camera);
void ClipPolygon(Polygon* polygon, Camera* camera);
double InterpolateAt(double a, double b, double ta, double tb, double t);

}  // namespace qvx

// Drawing the built-in model: the scene records a demo keeps on its stack for
// the whole run, and the three passes that draw the model side by side.
#pragma once

#include "apps/builtin_model/model.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx {

constexpr int kModelPasses = 3;
constexpr float kFirstPassOffset = -120000.0f;  // scene x of the first copy, relative to the table
constexpr float kPassOffsetStep = 120000.0f;    // the next copy sits this far along +x

// One triangle with a normal per corner, refilled from the table for every
// row: a kSmoothPolygon whose three linked Vertices point at the positions
// and normals here. Keep it where it is once linked (the Vertices point into
// it); the demos keep it on their stack.
struct ModelTriangle {
  Polygon polygon;
  Vertex vertices[3];
  Vector3 positions[3];  // object space
  Vector3 normals[3];
};

inline void LinkModelTriangle(ModelTriangle* triangle) {
  triangle->polygon.kind = kSmoothPolygon;
  triangle->polygon.vertexCount = 3;
  triangle->polygon.vertices = &triangle->vertices[0];
  for (int i = 0; i < 3; ++i) {
    triangle->vertices[i].objectPosition = &triangle->positions[i];
    triangle->vertices[i].objectNormal = &triangle->normals[i];
    triangle->vertices[i].next = i < 2 ? &triangle->vertices[i + 1] : nullptr;
  }
}

// Copies row `row` of the table into the triangle: positions moved by
// offsetX along x, normals negated for the second part (stored inward).
inline void FillModelTriangle(int row, float offsetX, ModelTriangle* triangle) {
  const float* values = kModelTable[row];
  const float sign = row >= kModelSecondPart ? -1.0f : 1.0f;
  for (int i = 0; i < 3; ++i, values += 6) {
    // Table x and offset are whole numbers well below 2^24: the float sum is exact.
    triangle->positions[i] = Vector3{values[0] + offsetX, values[1], values[2]};
    triangle->normals[i] = Vector3{sign * values[3], sign * values[4], sign * values[5]};
  }
}

// Draws the model three times, at x offsets -120000, 0 and +120000: pass p
// starts in passColors[p] and switches to secondPartColor at the second
// part's first row. Every row goes to DrawPolygon, also into a stopped View
// (which returns at once).
inline void DrawModelPasses(const Vector3 passColors[kModelPasses], const Vector3& secondPartColor,
                            ModelTriangle* triangle, Camera* camera) {
  float offsetX = kFirstPassOffset;
  for (int pass = 0; pass < kModelPasses; ++pass) {
    camera->surfaceColor = passColors[pass];
    for (int row = 0; row < kModelRows; ++row) {
      FillModelTriangle(row, offsetX, triangle);
      if (row == kModelSecondPart) camera->surfaceColor = secondPartColor;
      DrawPolygon(&triangle->polygon, camera);
    }
    offsetX += kPassOffsetStep;
  }
}

}  // namespace qvx

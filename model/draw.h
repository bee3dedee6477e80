// A Model drawn through a Camera, one Polygon at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "model/load.h"
#include "render/records.h"

namespace qvx::model {

// One Polygon of a Model at a time, linked to the Model's positions and
// normals. Keep it where it is while its Polygon is drawn.
class PolygonScratch {
 public:
  PolygonScratch();
  PolygonScratch(const PolygonScratch&) = delete;
  PolygonScratch& operator=(const PolygonScratch&) = delete;

  // Polygon `index` of the model, ready for DrawPolygon. The model must
  // outlive the draw and is not changed by it.
  Polygon* Fill(Model* model, size_t index);

 private:
  Polygon polygon_;
  std::vector<Vertex> vertices_;  // kCornerLimit of them
};

// Draws every polygon of the model through the Camera, setting the Camera's
// surface colour from each polygon's colour. progress(drawn, total) is called
// every few thousand polygons and after the last; it may be empty.
using DrawProgress = std::function<void(size_t drawn, size_t total)>;
void DrawModel(Model* model, Camera* camera, const DrawProgress& progress = {});

}  // namespace qvx::model

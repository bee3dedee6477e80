// A Model drawn in bands of rows: which rows each polygon reaches, a band's
// share of the drawing, and where bands of equal work begin.
#pragma once

#include <cstdint>
#include <vector>

#include "model/draw.h"
#include "model/load.h"
#include "render/records.h"

namespace qvx::model {

// The rows each polygon of a model reaches through a Camera, as DrawPolygon
// projects its corners: from its highest corner's row to its lowest one's.
// A polygon with a corner outside the Camera's clip region (the viewport,
// bounds included, and hither..yon) is clipped when drawn, and is taken to
// reach every row (kAnyRow).
struct PolygonRows {
  int16_t top = 0;
  int16_t bottom = 0;
};
constexpr PolygonRows kAnyRow{INT16_MIN, INT16_MAX};

// Projects every position of the model through the Camera (its transform,
// viewing matrix and viewport) with the pipeline's own arithmetic, and gives
// each polygon its rows; the Camera is not changed. The work is shared by
// `threads` threads; it touches no platform object.
void ProjectPolygonRows(const Model& model, const Camera& camera, std::vector<PolygonRows>* rows, int threads = 1);

// DrawModel for a Device that draws only rows begin..end-1 (Device::bandBegin
// and bandEnd, set by the caller to the same rows): a polygon none of whose
// rows is among them draws nothing there and is passed over; every other
// polygon is drawn as DrawModel draws it. `rows` is ProjectPolygonRows'
// result for this model and a Camera placed as this one.
void DrawModelRows(Model* model, Camera* camera, const std::vector<PolygonRows>& rows, int begin, int end,
                   const DrawProgress& progress = {});

// Where `bands` bands of rows over a View of `height` rows begin, so that
// each holds about as much of the model's drawing as the others: bands + 1
// rows, the first 0 and the last `height`, every band at least one row
// (bands is at most height). A polygon counts at its upper row, and each
// row it covers counts a little more; one that reaches every row is drawn
// by every band and does not count.
std::vector<int> BalancedBands(const std::vector<PolygonRows>& rows, int height, int bands);

}  // namespace qvx::model

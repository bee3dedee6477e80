// A Camera framed on a Model's bounds from a named direction.
#pragma once

#include <string>

#include "model/load.h"
#include "render/records.h"

namespace qvx::model {

enum class Direction { Front, Back, Left, Right, Top, Bottom, Iso };

// "front", "back", "left", "right", "top", "bottom", "iso"; false for others.
bool ParseDirection(const std::string& name, Direction* direction);

// Where the eye is, what it looks at, and the picture's turn about the
// viewing axis (0 upright, with the world's z up).
struct CameraPlacement {
  Vector3 eye;
  Vector3 lookAt;
  double twistDegrees = 0.0;          // any finite number, taken modulo 360
  double horizontalFovDegrees = 0.0;  // 0: the demos' field of view across the shorter side
};

// The placement a camera of the file gives: its eye, the point it looks at,
// the twist that shows its up vector up, and its field of view.
CameraPlacement PlacementOf(const FileCamera& camera);

// The file's camera named `name`, or its first for "first"; null when it
// has none of that name.
const FileCamera* FindCamera(const Model& model, const std::string& name);

// The placement from which the bounding sphere fills the viewport with a
// margin, seen from `direction` (front looks along +y, top down along -z;
// iso is a three-quarter view from the front left, a little above).
CameraPlacement FrameOn(const Bounds& bounds, Direction direction);

// Sets the Camera's eye, look-at point, view direction, twist, viewing window
// (the demos' field of view across the viewport's shorter side, square
// pixels), view distance, depth range and clear depth for the placement, and
// derives the projection scale, origin and viewing matrix. The viewport must
// be set. The near clipping plane lies between the eye and the nearest point
// of the bounds (or close to the eye when the eye is inside them).
void PlaceCamera(const CameraPlacement& placement, const Bounds& bounds, Camera* camera);

}  // namespace qvx::model

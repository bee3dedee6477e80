// A mesh given as arrays (a program's own, or another library's) as a Model,
// with the checks, limits, normals and bounds of a file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/model.h"

namespace qvx::model {

// Positions (and normals, colours) three doubles a vertex, in the file's
// coordinates as LoadModel reads a file's; polygons as a count of corners
// each and their vertex indices one after the other.
struct MeshArrays {
  const double* positions = nullptr;
  size_t vertexCount = 0;
  const int64_t* cornerCounts = nullptr;  // one a polygon
  size_t polygonCount = 0;
  const int64_t* indices = nullptr;  // the sum of cornerCounts of them
  size_t indexCount = 0;
  const double* normals = nullptr;  // optional, one a vertex
  const double* colors = nullptr;   // optional, one a vertex, 0..1
};

// False with a one-line reason when an index is out of range, a count does
// not add up, a value is not finite, a limit is passed, or nothing is left to
// draw.
bool LoadModelFromArrays(const MeshArrays& mesh, const LoadOptions& options, Model* model, std::string* error);

}  // namespace qvx::model

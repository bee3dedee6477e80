// Models from files: a mesh read through assimp into polygons ready for
// DrawPolygon, with its bounds and surface colours.
//
// A Model keeps its mesh compact (positions, normals, corner indices) and
// hands out one Polygon at a time (draw.h), the way the demos refill one
// triangle per table row: a million triangles take some 40 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/records.h"

namespace qvx::model {

// What LoadModel takes at most; a file over any of them is refused with a
// message naming the limit, before the mesh is copied.
constexpr uint32_t kPolygonLimit = 8'000'000;   // polygons, after points and lines are left out
constexpr uint32_t kVertexLimit = 8'000'000;    // corners' distinct positions, all meshes together
constexpr uint32_t kCornerLimit = 1000;         // corners of one polygon (the edge pool holds 1024 edges)
constexpr double kDefaultCreaseDegrees = 60.0;  // generated normals are smoothed across smaller angles

enum class UpAxis { Y, Z };  // the file's up axis; the renderer's world is z up

// A point or direction of the file in the renderer's world. The renderer
// draws its world as a mirror of the usual right-handed one (seen along +y
// with z up, +x shows to the left), so x is mirrored, and a y-up file's y
// becomes z, its front (+z) facing -y: the file's front view then shows its
// +x to the right and its up up.
Vector3 ToWorld(const Vector3& fileCoordinates, UpAxis up);

struct LoadOptions {
  UpAxis up = UpAxis::Y;
  double creaseDegrees = kDefaultCreaseDegrees;  // 0..180, for files without normals
};

struct Bounds {
  Vector3 min;
  Vector3 max;
  Vector3 centre;       // of the box
  float radius = 0.0f;  // of the sphere about centre holding every position
};

// What the file held that is not drawn, for the caller to report.
struct LoadNotes {
  uint64_t pointsSkipped = 0;
  uint64_t linesSkipped = 0;
  uint64_t degenerateSkipped = 0;  // polygons with fewer than three distinct corners or no area
  bool hasTextures = false;        // a material names a texture, which this renderer does not draw
  bool normalsGenerated = false;   // the file had no normals for some mesh
  uint32_t meshes = 0;             // mesh instances placed by the scene graph
};

struct Model {
  PolygonKind kind = kSmoothPolygon;  // kFacetedPolygon when every polygon has one normal
  std::vector<Vector3> positions;     // world space (ToWorld), the scene graph applied
  std::vector<Vector3> normals;       // one per position (kSmoothPolygon), else empty
  std::vector<Vector3> faceNormals;   // one per polygon (kFacetedPolygon), else empty
  std::vector<uint32_t> corners;      // indices into positions, polygon after polygon
  std::vector<uint32_t> firstCorner;  // PolygonCount() + 1 offsets into corners
  std::vector<uint32_t> colorIndex;   // per polygon, into colors
  std::vector<Vector3> colors;        // surface colours: materials' diffuse, else the demos' surface colour
  Bounds bounds;
  LoadNotes notes;

  size_t PolygonCount() const { return firstCorner.empty() ? 0 : firstCorner.size() - 1; }
  // Bytes held by the arrays above.
  size_t Bytes() const;
};

// Reads `path` into *model. False with a one-line reason in *error (no file
// name in it) when the file cannot be read, is not a model, holds nothing
// to draw, holds a position that is not finite, or passes a limit.
bool LoadModel(const std::string& path, const LoadOptions& options, Model* model, std::string* error);

// As LoadModel, from the file's bytes in memory; `hint` is its extension
// ("obj", "ply", ...), which picks the reader.
bool LoadModelFromMemory(const void* data, size_t size, const std::string& hint, const LoadOptions& options,
                         Model* model, std::string* error);

}  // namespace qvx::model

// Models from files: a mesh read through assimp into polygons ready for
// DrawPolygon, with its bounds and surface colours.
//
// A Model keeps its mesh compact (positions, normals, corner indices) and
// hands out one Polygon at a time (draw.h), the way the demos refill one
// triangle per table row: a million triangles take some 40 MB.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/records.h"

namespace qvx::model {

// What LoadModel takes at most; a file over any of them is refused with a
// message naming the limit, before the mesh is copied. The limits are in
// polygons whatever the format: a reader that gives every corner a vertex of
// its own (binary STL) is held to the same polygons as an indexed one.
constexpr uint32_t kPolygonLimit = 8'000'000;              // polygons, after points and lines are left out
constexpr uint32_t kCornerTotalLimit = 4 * kPolygonLimit;  // corners of all polygons together, and vertices
constexpr uint32_t kCornerLimit = 1000;                    // corners of one polygon (the edge pool holds 1024 edges)
constexpr double kDefaultCreaseDegrees = 60.0;             // generated normals are smoothed across smaller angles

// The file's up axis; the renderer's world is z up.
enum class UpAxis { Y, Z, X, MinusY, MinusZ, MinusX };

// "x", "y", "z", "+x" ... "-z" (either case); false for others.
bool ParseUpAxis(const std::string& name, UpAxis* up);
const char* UpAxisName(UpAxis up);  // "+y", "-z", ...

// A point or direction of the file in the renderer's world. The renderer
// draws its world as a mirror of the usual right-handed one (seen along +y
// with z up, +x shows to the left), so x is mirrored, and a y-up file's y
// becomes z, its front (+z) facing -y: the file's front view then shows its
// +x to the right and its up up. The other axes turn the same way: the up
// axis becomes z by a quarter or half turn.
Vector3 ToWorld(const Vector3& fileCoordinates, UpAxis up);

struct LoadOptions {
  // Unset: the file's own up axis where the format records it (the
  // reader's UpAxis metadata; glTF is +y; 3DS and Blender files are +z),
  // else +y.
  std::optional<UpAxis> up;
  double creaseDegrees = kDefaultCreaseDegrees;  // 0..180, for files without normals
  bool textures = true;                          // false: a textured material keeps its own colour
  int threads = 0;  // copying and normals on this many threads; 0: the processors, at most 8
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
  bool hasTextures = false;        // a material names a diffuse texture
  bool texturesDrawn = false;      // ... and its mean colours were taken for the polygons
  std::string textureProblem;      // why a texture was not used ("" when none failed)
  bool vertexColors = false;       // polygons coloured from the file's vertex colours
  bool normalsGenerated = false;   // the file had no normals for some mesh
  bool normalsTurned = false;      // generated normals pointed inward on a closed mesh, and were turned
  bool lightBothSides = false;     // normals were generated for a surface that is not closed: which
                                   // side is out is unknown, so both sides are best lit
  uint32_t meshes = 0;             // mesh instances placed by the scene graph
};

// How the file's coordinates became the model's: ToWorld for the up axis,
// then, for a model whose size or place lies far from 1 (a cube of 1e30, or
// of 1e-38, or one far from the origin), moved by -offset and scaled by
// `scale` (a power of two), computed in double, so that every finite file
// lands in the pipeline's range. Most files keep offset 0 and scale 1.
struct ModelFrame {
  UpAxis up = UpAxis::Y;
  double offset[3] = {0.0, 0.0, 0.0};  // in the world, before scaling
  double scale = 1.0;
};

// A point or direction in the file's coordinates, in the model's; false
// when it cannot be held there (not finite once scaled).
bool PointToModel(const ModelFrame& frame, const Vector3& filePoint, Vector3* point);
bool DirectionToModel(const ModelFrame& frame, const Vector3& fileDirection, Vector3* direction);

// A camera of the file, in the model's coordinates.
struct FileCamera {
  std::string name;
  Vector3 eye;
  Vector3 lookAt;
  Vector3 up;                         // the picture's up
  double horizontalFovDegrees = 0.0;  // 0 unknown
};

struct Model {
  PolygonKind kind = kSmoothPolygon;  // kFacetedPolygon when every polygon has one normal
  std::vector<Vector3> positions;     // world space (ToWorld), the scene graph applied
  std::vector<Vector3> normals;       // one per position (kSmoothPolygon), else empty
  std::vector<Vector3> faceNormals;   // one per polygon (kFacetedPolygon), else empty
  std::vector<uint32_t> corners;      // indices into positions, polygon after polygon
  std::vector<uint32_t> firstCorner;  // PolygonCount() + 1 offsets into corners
  std::vector<uint32_t> colorIndex;   // per polygon, into colors
  std::vector<Vector3> colors;        // surface colours: materials' diffuse, vertex colours' or
                                      // textures' means, else the demos' surface colour
  Bounds bounds;
  LoadNotes notes;
  ModelFrame frame;
  std::vector<FileCamera> cameras;  // the file's own, placed by its scene graph

  size_t PolygonCount() const { return firstCorner.empty() ? 0 : firstCorner.size() - 1; }
  // Bytes held by the arrays above.
  size_t Bytes() const;
};

// The steps of a load, in the order they come, for a progress line.
enum class LoadStage : uint32_t { Starting, Reading, Checking, Copying, Joining, Normals, Finishing, Done };

// "reading", "joining corners", ... (lower case, for a line).
const char* LoadStageName(LoadStage stage);

// How far a load has come: written by the loader as it goes, read by any
// thread (or another process, where it lies in memory both share: its
// fields are lock-free atomics, which need no more).
struct LoadProgress {
  std::atomic<uint32_t> stage{static_cast<uint32_t>(LoadStage::Starting)};
  std::atomic<uint64_t> bytesRead{0};  // of the file, by its reader
  std::atomic<uint64_t> fileBytes{0};  // the file's size, once known; 0 while not

  LoadStage Stage() const;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

// Reads `path` into *model. False with a one-line reason in *error (no file
// name in it) when the file cannot be read, is not a model, holds nothing
// to draw, holds a position that is not finite, or passes a limit. Where
// `progress` is given, the load's stage and the bytes read go there. May be
// called on several threads at once: the importer itself reads one file at
// a time in a process (the rest of the load is not held to that).
bool LoadModel(const std::string& path, const LoadOptions& options, Model* model, std::string* error,
               LoadProgress* progress = nullptr);

// As LoadModel, from the file's bytes in memory; `hint` is its extension
// ("obj", "ply", ...), which picks the reader.
bool LoadModelFromMemory(const void* data, size_t size, const std::string& hint, const LoadOptions& options,
                         Model* model, std::string* error, LoadProgress* progress = nullptr);

}  // namespace qvx::model

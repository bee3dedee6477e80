// The loader's own parts, shared by its files: work spread over threads, and
// the colours a file gives its polygons (vertex colours, textures).
#pragma once

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "model/for_chunks.h"
#include "render/records.h"

namespace qvx::model::load {

// Threads for the load: `asked` when above 0, else the processors this
// process may run on, at most 8.
int LoadThreads(int asked);

using model::ForChunks;

// Memory the steps of a load take one after another for their working
// arrays: a fresh page costs a fault when it is first written (some 0.3 ms a
// megabyte here, and no faster on several threads), so each step after the
// first finds its memory touched already. Sized once for the largest step (and, for a binary STL,
// first the facets as read).
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { std::free(data_); }
  // At least `bytes`, aligned for any of the steps' arrays; what it held
  // before is gone.
  void* Take(size_t bytes) {
    if (bytes > size_) {
      std::free(data_);
      data_ = nullptr;
      size_ = 0;
      data_ = std::malloc(bytes);
      if (data_ == nullptr) throw std::bad_alloc();
      size_ = bytes;
    }
    return data_;
  }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// A binary STL file read by ADMesh, as the scene assimp's reader gives for
// it (its material, nodes and metadata, from assimp's reading of the header
// and the first facet), with one mesh of all the facets, a triangle soup
// (below). The facets are read into `scratch`. Null for a file that is not
// binary STL beyond doubt, or holds what only assimp's reader takes in (a
// header it reads, colours): assimp then reads it.
std::unique_ptr<aiScene> ReadBinaryStl(const std::string& path, const std::vector<uint8_t>& head, uint64_t size,
                                       int threads, Scratch* scratch);

// A mesh whose faces are its vertices three at a time, without a face array
// (no reader of assimp's gives one: its checks refuse faces without their
// array).
inline bool IsTriangleSoup(const aiMesh* mesh) {
  return mesh->mFaces == nullptr && mesh->mNumFaces > 0 && mesh->mNumVertices / 3 == mesh->mNumFaces &&
         mesh->mNumVertices % 3 == 0;
}

// A diffuse texture decoded into RGB with its box-filtered smaller levels,
// for the mean colour over a polygon's texture coordinates (wrapping, as the
// usual repeat mode does).
class Texture {
 public:
  // From the texture the material names: embedded in the scene (compressed,
  // or as texels), or a file beside the model (`folder`, "" for a model read
  // from memory). False with the reason when it cannot be had.
  bool Load(const aiScene* scene, const std::string& name, const std::string& folder, std::string* problem);

  // The mean colour over the polygon whose corners have these texture
  // coordinates (u right, v up, as the readers give them).
  Vector3 MeanOver(const aiVector3D* const* uv, size_t count) const;

 private:
  struct Level {
    int width = 0, height = 0;
    std::vector<float> rgb;  // rows from the top
  };
  bool FromRgba(const uint8_t* rgba, int width, int height, int channels);
  Vector3 Sample(const Level& level, double u, double v) const;
  std::vector<Level> levels_;
};

// The colours each material gives: its own colour, and its diffuse texture
// where it has one that could be read (and textures are wanted).
struct MaterialColors {
  Vector3 color;                     // diffuse (or base) colour
  Vector3 factor{1.0f, 1.0f, 1.0f};  // what a texture's colour is multiplied by
  std::shared_ptr<Texture> texture;  // null: none, or not read
  unsigned uvChannel = 0;
  bool textured = false;  // the material names a diffuse texture
};

// The material colours of a scene: `problem` gets the first reason a named
// texture could not be read.
std::vector<MaterialColors> ReadMaterials(const aiScene* scene, bool textures, const std::string& folder,
                                          std::string* problem);

}  // namespace qvx::model::load

/*
 * Turns plain arrays into a Model by way of a temporary Assimp scene, so that ModelFromScene does
 * the real conversion. Check reads through the input first and stops at the first fault with a
 * reason; the building code after it relies on those results and tests nothing again. The caller's
 * arrays are only read, and everything built from them belongs to the scene, which is freed when
 * the load ends.
 */
#include "model/arrays.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <cmath>
#include <memory>
#include <new>

#include "model/scene_import.h"

namespace qvx::model {
namespace {

// Returns false so that a check can report and leave in one statement. The error pointer is
// written without a test and must not be null.
bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// What the arrays promise, checked before anything is copied.
bool Check(const MeshArrays& mesh, std::string* error) {
  if (mesh.vertexCount == 0) return Fail(error, "the mesh has no vertices");
  if (mesh.polygonCount == 0) return Fail(error, "the mesh has no polygons");
  if (mesh.vertexCount > kCornerTotalLimit)
    return Fail(error, "the mesh has " + std::to_string(mesh.vertexCount) + " vertices; at most " +
                           std::to_string(kCornerTotalLimit) + " are drawn");
  if (mesh.polygonCount > kPolygonLimit)
    return Fail(error, "the mesh has " + std::to_string(mesh.polygonCount) + " polygons; at most " +
                           std::to_string(kPolygonLimit) + " are drawn");
  uint64_t corners = 0;
  for (size_t p = 0; p < mesh.polygonCount; ++p) {
    const int64_t count = mesh.cornerCounts[p];
    // Runs before the cast below, so a negative count cannot enter the unsigned sum.
    if (count < 1 || count > static_cast<int64_t>(kCornerLimit))
      return Fail(error, "polygon " + std::to_string(p) + " has " + std::to_string(count) + " corners; 1 to " +
                             std::to_string(kCornerLimit) + " are taken");
    corners += static_cast<uint64_t>(count);
  }
  // The build loop takes indices by the counts alone and never looks at indexCount, so this
  // equality keeps it inside the array. Counts of 3 and 4 need exactly 7 indices.
  if (corners != mesh.indexCount)
    return Fail(error, "the polygons' corners add up to " + std::to_string(corners) + ", but " +
                           std::to_string(mesh.indexCount) + " indices are given");
  for (size_t i = 0; i < mesh.indexCount; ++i) {
    const int64_t index = mesh.indices[i];
    if (index < 0 || static_cast<uint64_t>(index) >= mesh.vertexCount)
      return Fail(error, "index " + std::to_string(index) + " names no vertex (there are " +
                             std::to_string(mesh.vertexCount) + ")");
  }
  for (const double* values : {mesh.positions, mesh.normals, mesh.colors}) {
    if (values == nullptr) continue;
    for (size_t i = 0; i < 3 * mesh.vertexCount; ++i) {
      // As a file's floats: a double past the float range is not finite there.
      if (!std::isfinite(static_cast<float>(values[i]))) {
        // Told apart by address, positions first: an array passed as both positions and normals is
        // reported as a position. Value 7 belongs to vertex 7 / 3 = 2.
        const char* what = values == mesh.positions ? "position" : values == mesh.normals ? "normal" : "colour";
        return Fail(error, std::string("vertex ") + std::to_string(i / 3) + " has a " + what + " that is not finite");
      }
    }
  }
  return true;
}

// Vertex 2 is read from values 6, 7 and 8, each narrowed to the float that Check tested.
aiVector3D At(const double* values, size_t vertex) {
  return aiVector3D(static_cast<float>(values[3 * vertex]), static_cast<float>(values[3 * vertex + 1]),
                    static_cast<float>(values[3 * vertex + 2]));
}

}  // namespace

// The model is emptied before the checks, so input that Check refuses leaves an empty Model and
// not the caller's earlier one.
bool LoadModelFromArrays(const MeshArrays& mesh, const LoadOptions& options, Model* model, std::string* error) {
  *model = Model{};
  if (!Check(mesh, error)) return false;
  try {
    // One mesh at the root of a scene of its own, as a reader would make it.
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode();
    scene->mRootNode->mNumMeshes = 1;
    // The single entry, 0, is the mesh's place in the scene's mMeshes.
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    // Each array is the scene's before its element is made, so that the
    // scene frees whatever was made when a later allocation throws.
    scene->mMaterials = new aiMaterial* [1] { nullptr };
    scene->mNumMaterials = 1;
    // A new aiMesh has material index 0, so the mesh uses this blank material without being told.
    scene->mMaterials[0] = new aiMaterial();
    scene->mMeshes = new aiMesh* [1] { nullptr };
    scene->mNumMeshes = 1;
    scene->mMeshes[0] = new aiMesh();
    aiMesh* target = scene->mMeshes[0];
    const unsigned vertices = static_cast<unsigned>(mesh.vertexCount);
    target->mNumVertices = vertices;
    target->mVertices = new aiVector3D[vertices];
    for (size_t v = 0; v < mesh.vertexCount; ++v) target->mVertices[v] = At(mesh.positions, v);
    if (mesh.normals != nullptr) {
      target->mNormals = new aiVector3D[vertices];
      for (size_t v = 0; v < mesh.vertexCount; ++v) target->mNormals[v] = At(mesh.normals, v);
    }
    if (mesh.colors != nullptr) {
      target->mColors[0] = new aiColor4D[vertices];
      for (size_t v = 0; v < mesh.vertexCount; ++v) {
        // At serves here only to carry three floats; the arrays hold no alpha, so each colour is
        // made opaque.
        const aiVector3D c = At(mesh.colors, v);
        target->mColors[0][v] = aiColor4D(c.x, c.y, c.z, 1.0f);
      }
    }
    target->mNumFaces = static_cast<unsigned>(mesh.polygonCount);
    target->mFaces = new aiFace[mesh.polygonCount];
    // Runs on across all polygons without going back: with counts 3 and 4, the first face takes
    // indices 0 to 2 and the second 3 to 6.
    const int64_t* next = mesh.indices;
    for (size_t p = 0; p < mesh.polygonCount; ++p) {
      aiFace& face = target->mFaces[p];
      face.mNumIndices = static_cast<unsigned>(mesh.cornerCounts[p]);
      face.mIndices = new unsigned[face.mNumIndices];
      for (unsigned c = 0; c < face.mNumIndices; ++c) face.mIndices[c] = static_cast<unsigned>(*next++);
    }
    // The scene is only lent here; the unique_ptr frees it after the call, whatever the result.
    return ModelFromScene(scene.get(), options, model, error);
  } catch (const std::bad_alloc&) {
    *model = Model{};
    // An allocation that fails inside ModelFromScene can end here too; the scene has been freed by
    // then, as the exception left the try block.
    return Fail(error, "out of memory");
  }
}

}  // namespace qvx::model

// Reading a model through assimp.
//
// assimp reads the file, checks its own data structure and, where a reader
// shares few vertices, joins identical ones; faces keep their corner count
// (no triangulation). Normals a mesh lacks are made here (GenerateNormals):
// one pass over the joined mesh, where assimp's own step searches every
// corner's neighbours by position and took most of a big mesh's load. The scene graph is walked here, not by
// assimp's pre-transform step, so that the polygons and vertices it would
// place are counted against the limits before anything is copied, and so
// that a deep graph costs no recursion of ours.
//
// The import runs on a thread with a large stack: several of assimp's
// readers recurse once per level of a file's nesting.
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "model/model.h"
#include "model/scene_import.h"

namespace qvx::model {
namespace {

constexpr size_t kImportStackBytes = size_t{512} << 20;

struct ImportJob {
  Assimp::Importer* importer = nullptr;
  const std::string* path = nullptr;  // or the bytes below
  const void* data = nullptr;
  size_t size = 0;
  const std::string* hint = nullptr;
  unsigned flags = 0;
  const aiScene* scene = nullptr;
  std::string error;
};

bool NeedsJoining(const aiScene* scene) {
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    if (mesh == nullptr || mesh->mFaces == nullptr) continue;
    uint64_t corners = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) corners += mesh->mFaces[f].mNumIndices;
    // Fewer than two corners a vertex on average: the reader did not share.
    if (corners > 0 && uint64_t{mesh->mNumVertices} * 2 > corners) return true;
  }
  return false;
}

void* RunImport(void* argument) {
  auto* job = static_cast<ImportJob*>(argument);
  try {
    if (job->path != nullptr)
      job->scene = job->importer->ReadFile(*job->path, job->flags);
    else
      job->scene = job->importer->ReadFileFromMemory(job->data, job->size, job->flags, job->hint->c_str());
    // Identical vertices are joined only where few are shared (several
    // readers give every corner its own): an indexed mesh is taken as it
    // is, which saves most of a big mesh's reading time.
    if (job->scene != nullptr && NeedsJoining(job->scene))
      job->scene = job->importer->ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
    if (job->scene == nullptr) job->error = job->importer->GetErrorString();
  } catch (const std::bad_alloc&) {
    job->scene = nullptr;
    job->error = "out of memory while reading";
  } catch (const std::exception& e) {
    job->scene = nullptr;
    job->error = e.what();
  }
  return nullptr;
}

// Runs the import on a thread of its own with a large stack; on the calling
// thread when no such thread can be started.
void Import(ImportJob* job) {
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, kImportStackBytes) == 0)
      started = pthread_create(&thread, &attributes, RunImport, job) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started)
    pthread_join(thread, nullptr);
  else
    RunImport(job);
}

// assimp's reasons are long and sometimes span lines: the first line, without
// the reader's prefix.
std::string CleanReason(std::string reason, const std::vector<std::string>& names) {
  if (size_t newline = reason.find_first_of("\r\n"); newline != std::string::npos) reason.resize(newline);
  if (reason.rfind("No suitable reader found", 0) == 0) return "not a model file in any format the reader knows";
  if (reason == "std::bad_alloc") return "out of memory while reading: the file promises more than memory holds";
  if (reason.rfind("Validation failed: ", 0) == 0) reason = "malformed model: " + reason.substr(19);
  // The caller names the file; the reason need not.
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (const std::string& named : {" for " + name, " \"" + name + "\"", " " + name}) {
      for (size_t at; (at = reason.find(named)) != std::string::npos;) reason.erase(at, named.size());
    }
  }
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  if (reason.empty()) reason = "not a model this reader understands";
  return reason;
}

bool Finite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

Vector3 ToWorld(const Vector3& v, UpAxis up) {
  if (up == UpAxis::Z) return Vector3{-v.x, v.y, v.z};
  return Vector3{-v.x, -v.z, v.y};
}

namespace {

Vector3 ToWorld(const aiVector3D& v, UpAxis up) { return model::ToWorld(Vector3{v.x, v.y, v.z}, up); }

struct Placement {
  const aiMesh* mesh;
  aiMatrix4x4 transform;  // node to world
};

// Every mesh the graph places, with its transform, walked without recursion.
// Meshes named by a node but not in the scene, and nodes seen before (a
// cycle), are passed over. False when more instances are placed than the
// limits can ever take.
bool PlaceMeshes(const aiScene* scene, std::vector<Placement>* placements, std::string* error) {
  std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack;
  if (scene->mRootNode == nullptr) {
    // No graph: every mesh once, untransformed.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
      if (scene->mMeshes[i] != nullptr) placements->push_back({scene->mMeshes[i], aiMatrix4x4()});
    return true;
  }
  stack.push_back({scene->mRootNode, scene->mRootNode->mTransformation});
  size_t visited = 0;
  while (!stack.empty()) {
    auto [node, transform] = stack.back();
    stack.pop_back();
    if (++visited > kPolygonLimit) {
      *error = "the scene graph has more than " + std::to_string(kPolygonLimit) + " nodes";
      return false;
    }
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      unsigned index = node->mMeshes[i];
      if (index >= scene->mNumMeshes || scene->mMeshes[index] == nullptr) continue;
      if (placements->size() >= kPolygonLimit) {
        *error = "the scene graph places more than " + std::to_string(kPolygonLimit) + " meshes";
        return false;
      }
      placements->push_back({scene->mMeshes[index], transform});
    }
    for (unsigned i = node->mNumChildren; i-- > 0;) {
      const aiNode* child = node->mChildren[i];
      if (child == nullptr) continue;
      stack.push_back({child, transform * child->mTransformation});
    }
  }
  return true;
}

// A material's surface colour, or the demos' where it has none of its own.
Vector3 MaterialColor(const aiMaterial* material, bool* textured) {
  if (material == nullptr) return kDemoSurfaceColor;
  if (material->GetTextureCount(aiTextureType_DIFFUSE) > 0 || material->GetTextureCount(aiTextureType_BASE_COLOR) > 0)
    *textured = true;
  // The materials readers make up for files without any: assimp's default
  // one, and the nameless white one of formats that have no materials (PLY).
  aiString name;
  const std::string materialName = material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS ? name.C_Str() : "";
  if (materialName == AI_DEFAULT_MATERIAL_NAME) return kDemoSurfaceColor;
  aiColor4D color;
  if (material->Get(AI_MATKEY_COLOR_DIFFUSE, color) != AI_SUCCESS &&
      material->Get(AI_MATKEY_BASE_COLOR, color) != AI_SUCCESS)
    return kDemoSurfaceColor;
  if (materialName.empty() && color.r == 1.0f && color.g == 1.0f && color.b == 1.0f) return kDemoSurfaceColor;
  auto channel = [](float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; };
  return Vector3{channel(color.r), channel(color.g), channel(color.b)};
}

// The Newell normal of a polygon, unit; false when it has no area.
bool FaceNormal(const std::vector<Vector3>& positions, const uint32_t* corners, size_t count, Vector3* normal) {
  double nx = 0.0, ny = 0.0, nz = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const Vector3& a = positions[corners[i]];
    const Vector3& b = positions[corners[(i + 1) % count]];
    nx += (static_cast<double>(a.y) - b.y) * (static_cast<double>(a.z) + b.z);
    ny += (static_cast<double>(a.z) - b.z) * (static_cast<double>(a.x) + b.x);
    nz += (static_cast<double>(a.x) - b.x) * (static_cast<double>(a.y) + b.y);
  }
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  *normal = Vector3{static_cast<float>(nx / length), static_cast<float>(ny / length), static_cast<float>(nz / length)};
  return true;
}

bool SameVector(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Smooth normals for the polygons from firstPolygon on, whose positions
// begin at `base` and have none: each corner takes the area-weighted mean of
// the normals of the polygons that share its position and lie within the
// crease angle of its own polygon. A position whose corners end up with
// different normals (a crease) is split, one copy a normal. One pass over
// the corners with a table of the polygons at each position; the face
// normals are those of faceNormals (outward, as the file's order says).
void GenerateNormals(uint32_t base, size_t firstPolygon, double creaseDegrees, Model* model) {
  const size_t polygonEnd = model->PolygonCount();
  const uint32_t positionEnd = static_cast<uint32_t>(model->positions.size());
  const uint32_t count = positionEnd - base;
  // Polygons at each position, as offsets into one array.
  std::vector<uint32_t> start(count + 1, 0);
  for (size_t p = firstPolygon; p < polygonEnd; ++p)
    for (uint32_t c = model->firstCorner[p]; c < model->firstCorner[p + 1]; ++c) ++start[model->corners[c] - base + 1];
  for (uint32_t i = 0; i < count; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  std::vector<uint32_t> around(start[count]);
  for (size_t p = firstPolygon; p < polygonEnd; ++p)
    for (uint32_t c = model->firstCorner[p]; c < model->firstCorner[p + 1]; ++c)
      around[fill[model->corners[c] - base]++] = static_cast<uint32_t>(p);
  // Each polygon's area (the Newell vector's length) weighs its normal.
  std::vector<double> area(polygonEnd - firstPolygon);
  for (size_t p = firstPolygon; p < polygonEnd; ++p) {
    double nx = 0.0, ny = 0.0, nz = 0.0;
    const uint32_t first = model->firstCorner[p], n = model->firstCorner[p + 1] - first;
    for (uint32_t i = 0; i < n; ++i) {
      const Vector3& a = model->positions[model->corners[first + i]];
      const Vector3& b = model->positions[model->corners[first + (i + 1) % n]];
      nx += (static_cast<double>(a.y) - b.y) * (static_cast<double>(a.z) + b.z);
      ny += (static_cast<double>(a.z) - b.z) * (static_cast<double>(a.x) + b.x);
      nz += (static_cast<double>(a.x) - b.x) * (static_cast<double>(a.y) + b.y);
    }
    area[p - firstPolygon] = std::sqrt(nx * nx + ny * ny + nz * nz);
  }
  const double cosine = std::cos(creaseDegrees * M_PI / 180.0) - 1e-6;
  std::vector<bool> taken(count, false);
  std::vector<uint32_t> next(count, UINT32_MAX);  // the next copy of a position (copies from count on)
  for (size_t p = firstPolygon; p < polygonEnd; ++p) {
    const Vector3& own = model->faceNormals[p];
    for (uint32_t c = model->firstCorner[p]; c < model->firstCorner[p + 1]; ++c) {
      const uint32_t position = model->corners[c];
      double sx = 0.0, sy = 0.0, sz = 0.0;
      for (uint32_t k = start[position - base]; k < start[position - base + 1]; ++k) {
        const uint32_t other = around[k];
        const Vector3& n = model->faceNormals[other];
        const double dot =
            static_cast<double>(own.x) * n.x + static_cast<double>(own.y) * n.y + static_cast<double>(own.z) * n.z;
        if (dot < cosine) continue;
        const double weight = area[other - firstPolygon];
        sx += weight * n.x;
        sy += weight * n.y;
        sz += weight * n.z;
      }
      const double length = std::sqrt(sx * sx + sy * sy + sz * sz);
      const Vector3 normal = length > 0.0 ? Vector3{static_cast<float>(sx / length), static_cast<float>(sy / length),
                                                    static_cast<float>(sz / length)}
                                          : own;
      if (!taken[position - base]) {
        taken[position - base] = true;
        model->normals[position] = normal;
        continue;
      }
      if (SameVector(model->normals[position], normal)) continue;
      // A crease: this corner gets a copy of the position; the copies of a
      // position are chained, so one of the same normal is found again.
      uint32_t copy = position;
      while (copy != UINT32_MAX && !SameVector(model->normals[copy], normal)) copy = next[copy - base];
      if (copy == UINT32_MAX) {
        copy = static_cast<uint32_t>(model->positions.size());
        model->positions.push_back(model->positions[position]);
        model->normals.push_back(normal);
        next.push_back(next[position - base]);
        next[position - base] = copy;
      }
      model->corners[c] = copy;
    }
  }
}

void ComputeBounds(Model* model) {
  Bounds& bounds = model->bounds;
  bool first = true;
  for (uint32_t index : model->corners) {
    const Vector3& p = model->positions[index];
    if (first) {
      bounds.min = bounds.max = p;
      first = false;
    }
    bounds.min = Vector3{std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y), std::min(bounds.min.z, p.z)};
    bounds.max = Vector3{std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y), std::max(bounds.max.z, p.z)};
  }
  bounds.centre = Vector3{static_cast<float>((static_cast<double>(bounds.min.x) + bounds.max.x) / 2),
                          static_cast<float>((static_cast<double>(bounds.min.y) + bounds.max.y) / 2),
                          static_cast<float>((static_cast<double>(bounds.min.z) + bounds.max.z) / 2)};
  double radius2 = 0.0;
  for (uint32_t index : model->corners) {
    const Vector3& p = model->positions[index];
    const double dx = static_cast<double>(p.x) - bounds.centre.x;
    const double dy = static_cast<double>(p.y) - bounds.centre.y;
    const double dz = static_cast<double>(p.z) - bounds.centre.z;
    radius2 = std::max(radius2, dx * dx + dy * dy + dz * dz);
  }
  bounds.radius = static_cast<float>(std::sqrt(radius2));
}

// Copies the placed meshes into the model. False with the reason when the
// data is bad or passes a limit.
bool BuildModel(const aiScene* scene, const LoadOptions& options, Model* model, std::string* error) {
  std::vector<Placement> placements;
  if (!PlaceMeshes(scene, &placements, error)) return false;

  // Count first, so that nothing over a limit is copied.
  uint64_t vertexTotal = 0;
  uint64_t polygonTotal = 0;
  uint64_t cornerTotal = 0;
  LoadNotes& notes = model->notes;
  for (const Placement& placement : placements) {
    const aiMesh* mesh = placement.mesh;
    if (mesh->mVertices == nullptr || mesh->mFaces == nullptr) continue;
    uint64_t polygons = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const unsigned n = mesh->mFaces[f].mNumIndices;
      if (n == 1) ++notes.pointsSkipped;
      if (n == 2) ++notes.linesSkipped;
      if (n < 3) continue;
      if (n > kCornerLimit) {
        *error =
            "a polygon has " + std::to_string(n) + " corners; at most " + std::to_string(kCornerLimit) + " are drawn";
        return false;
      }
      ++polygons;
      cornerTotal += n;
    }
    if (polygons == 0) continue;
    polygonTotal += polygons;
    vertexTotal += mesh->mNumVertices;
    if (polygonTotal > kPolygonLimit) {
      *error = "more than " + std::to_string(kPolygonLimit) + " polygons (the limit)";
      return false;
    }
    if (vertexTotal > kVertexLimit) {
      *error = "more than " + std::to_string(kVertexLimit) + " vertices (the limit)";
      return false;
    }
  }
  if (polygonTotal == 0) {
    if (notes.pointsSkipped + notes.linesSkipped > 0)
      *error = "no polygons to draw, only points and lines";
    else
      *error = "no polygons to draw";
    return false;
  }

  model->positions.reserve(vertexTotal);
  model->normals.reserve(vertexTotal);
  model->corners.reserve(cornerTotal);
  model->firstCorner.reserve(polygonTotal + 1);
  model->colorIndex.reserve(polygonTotal);
  model->faceNormals.reserve(polygonTotal);
  model->firstCorner.push_back(0);

  std::map<std::tuple<float, float, float>, uint32_t> colorSlots;
  std::vector<uint32_t> materialSlot(scene->mNumMaterials, UINT32_MAX);
  auto colorOf = [&](unsigned materialIndex) -> uint32_t {
    const aiMaterial* material = materialIndex < scene->mNumMaterials ? scene->mMaterials[materialIndex] : nullptr;
    if (materialIndex < materialSlot.size() && materialSlot[materialIndex] != UINT32_MAX)
      return materialSlot[materialIndex];
    const Vector3 color = MaterialColor(material, &model->notes.hasTextures);
    auto [slot, added] =
        colorSlots.try_emplace({color.x, color.y, color.z}, static_cast<uint32_t>(model->colors.size()));
    if (added) model->colors.push_back(color);
    if (materialIndex < materialSlot.size()) materialSlot[materialIndex] = slot->second;
    return slot->second;
  };

  for (const Placement& placement : placements) {
    const aiMesh* mesh = placement.mesh;
    if (mesh->mVertices == nullptr || mesh->mFaces == nullptr) continue;
    bool hasPolygon = false;
    for (unsigned f = 0; f < mesh->mNumFaces && !hasPolygon; ++f) hasPolygon = mesh->mFaces[f].mNumIndices >= 3;
    if (!hasPolygon) continue;
    ++notes.meshes;

    aiMatrix3x3 normalMatrix(placement.transform);
    normalMatrix.Inverse().Transpose();
    const uint32_t base = static_cast<uint32_t>(model->positions.size());
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      if (!Finite(mesh->mVertices[v])) {
        *error = "a vertex position is not a finite number";
        return false;
      }
      const aiVector3D p = placement.transform * mesh->mVertices[v];
      if (!Finite(p)) {
        *error = "a vertex position is not a finite number once the scene's transforms are applied";
        return false;
      }
      model->positions.push_back(ToWorld(p, options.up));
      aiVector3D n(0.0f, 0.0f, 0.0f);
      if (mesh->mNormals != nullptr) {
        n = normalMatrix * mesh->mNormals[v];
        if (!Finite(n)) n = aiVector3D(0.0f, 0.0f, 0.0f);
      }
      model->normals.push_back(ToWorld(n, options.up));
    }
    const uint32_t color = colorOf(mesh->mMaterialIndex);
    const size_t firstPolygon = model->PolygonCount();

    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      const unsigned n = face.mNumIndices;
      if (n < 3) continue;
      const size_t start = model->corners.size();
      for (unsigned i = 0; i < n; ++i) {
        if (face.mIndices[i] >= mesh->mNumVertices) {
          *error = "a face names a vertex the mesh does not have";
          return false;
        }
        model->corners.push_back(base + face.mIndices[i]);
      }
      Vector3 faceNormal;
      if (!FaceNormal(model->positions, model->corners.data() + start, n, &faceNormal)) {
        model->corners.resize(start);
        ++notes.degenerateSkipped;
        continue;
      }
      const Vector3& firstNormal = model->normals[model->corners[start]];
      // A faceted polygon keeps the file's own normal where it has one. The
      // mirroring into the world turns the corners' order about, so the
      // normal from their order is turned back.
      const bool fileNormal = firstNormal.x != 0.0f || firstNormal.y != 0.0f || firstNormal.z != 0.0f;
      model->faceNormals.push_back(fileNormal ? firstNormal : Vector3{-faceNormal.x, -faceNormal.y, -faceNormal.z});
      model->firstCorner.push_back(static_cast<uint32_t>(model->corners.size()));
      model->colorIndex.push_back(color);
    }
    if (mesh->mNormals == nullptr) {
      notes.normalsGenerated = true;
      GenerateNormals(base, firstPolygon, options.creaseDegrees, model);
      if (model->positions.size() > kVertexLimit) {
        *error = "more than " + std::to_string(kVertexLimit) + " vertices (the limit) once creases are split";
        return false;
      }
    }
  }
  if (model->PolygonCount() == 0) {
    *error = "no polygons to draw: every face is degenerate";
    return false;
  }
  bool everyPolygonFlat = true;  // every polygon's corners share one normal
  for (size_t p = 0; p < model->PolygonCount() && everyPolygonFlat; ++p) {
    const Vector3& first = model->normals[model->corners[model->firstCorner[p]]];
    for (uint32_t c = model->firstCorner[p] + 1; c < model->firstCorner[p + 1] && everyPolygonFlat; ++c)
      everyPolygonFlat = SameVector(model->normals[model->corners[c]], first);
  }
  if (everyPolygonFlat) {
    model->kind = kFacetedPolygon;
    std::vector<Vector3>().swap(model->normals);
  } else {
    model->kind = kSmoothPolygon;
    std::vector<Vector3>().swap(model->faceNormals);
  }
  model->positions.shrink_to_fit();
  model->corners.shrink_to_fit();
  model->firstCorner.shrink_to_fit();
  model->colorIndex.shrink_to_fit();
  ComputeBounds(model);
  return true;
}

bool Load(ImportJob* job, const LoadOptions& options, Model* model, std::string* error) {
  *model = Model{};
  if (!(options.creaseDegrees >= 0.0 && options.creaseDegrees <= 180.0)) {
    *error = "the crease angle must lie between 0 and 180 degrees";
    return false;
  }
  Assimp::Importer importer;
  job->importer = &importer;
  job->flags = aiProcess_ValidateDataStructure;
  Import(job);
  if (job->scene == nullptr) {
    // assimp calls a file read from memory by a made-up name.
    *error = CleanReason(job->error, {job->path != nullptr ? *job->path : std::string(),
                                      std::string("$$$___magic___$$$.") + (job->hint ? *job->hint : std::string())});
    return false;
  }
  try {
    if (!BuildModel(job->scene, options, model, error)) {
      *model = Model{};
      return false;
    }
  } catch (const std::bad_alloc&) {
    *model = Model{};
    *error = "out of memory";
    return false;
  }
  return true;
}

}  // namespace

bool ModelFromScene(const aiScene* scene, const LoadOptions& options, Model* model, std::string* error) {
  *model = Model{};
  if (!(options.creaseDegrees >= 0.0 && options.creaseDegrees <= 180.0)) {
    *error = "the crease angle must lie between 0 and 180 degrees";
    return false;
  }
  try {
    if (BuildModel(scene, options, model, error)) return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
  }
  *model = Model{};
  return false;
}

size_t Model::Bytes() const {
  return positions.capacity() * sizeof(Vector3) + normals.capacity() * sizeof(Vector3) +
         faceNormals.capacity() * sizeof(Vector3) + corners.capacity() * sizeof(uint32_t) +
         firstCorner.capacity() * sizeof(uint32_t) + colorIndex.capacity() * sizeof(uint32_t) +
         colors.capacity() * sizeof(Vector3);
}

bool LoadModel(const std::string& path, const LoadOptions& options, Model* model, std::string* error) {
  // The reasons a file cannot be read at all, in the system's words.
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  }
  if (status.st_size == 0) {
    *error = "the file is empty";
    return false;
  }
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
  } else {
    *error = std::strerror(errno);
    return false;
  }
  ImportJob job;
  job.path = &path;
  return Load(&job, options, model, error);
}

bool LoadModelFromMemory(const void* data, size_t size, const std::string& hint, const LoadOptions& options,
                         Model* model, std::string* error) {
  if (size == 0) {
    *error = "the file is empty";
    return false;
  }
  ImportJob job;
  job.data = data;
  job.size = size;
  job.hint = &hint;
  return Load(&job, options, model, error);
}

}  // namespace qvx::model

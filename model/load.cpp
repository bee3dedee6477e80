// Reading a model through assimp.
//
// assimp reads the file and checks its own data structure; nothing else of
// assimp's post-processing runs: faces keep their corner count (no
// triangulation), and vertices are joined here, on position only, and only
// where normals are to be made from shared positions (a reader that gives
// every corner its own vertex, and no normals or STL's one a face). The load
// is a row of named steps:
//
//   Import            assimp's reader, on a thread with a large stack (several
//                     readers recurse once per level of a file's nesting);
//                     a binary STL by its path is read by ADMesh instead
//                     (load_stl.cpp), into the scene assimp's reader gives
//   CheckPositions    every position finite, before anything is merged
//   PlaceMeshes       the scene graph walked without recursion
//   CountAgainstLimits  polygons and corners counted before anything is copied
//   ChooseFrame       the up axis, and the offset and scale that bring a far
//                     or huge or tiny model into the pipeline's range
//   CopyMesh          positions, polygons, face normals, colours: on all threads
//   JoinPositions     identical positions made one, where normals are made
//   GenerateNormals   smooth normals within the crease angle: on all threads
//   TurnOutward       generated normals of a closed mesh point out
//   ChooseKind, ComputeBounds, ReadCameras
#include <assimp/DefaultIOSystem.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <pthread.h>
#include <sys/stat.h>
#include <assimp/IOStream.hpp>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "model/load_steps.h"
#include "model/model.h"
#include "model/scene_import.h"

namespace qvx::model {
namespace {

using load::ForChunks;
using load::Scratch;

constexpr size_t kImportStackBytes = size_t{512} << 20;

// Where a load's stage goes, if anywhere.
void Reached(LoadProgress* progress, LoadStage stage) {
  if (progress != nullptr) progress->stage.store(static_cast<uint32_t>(stage), std::memory_order_relaxed);
}

// A file the reader reads, its bytes counted as they are read.
class CountedStream : public Assimp::IOStream {
 public:
  CountedStream(Assimp::DefaultIOSystem* system, Assimp::IOStream* stream, std::atomic<uint64_t>* counted)
      : system_(system), stream_(stream), counted_(counted) {}
  ~CountedStream() override { system_->DefaultIOSystem::Close(stream_); }
  CountedStream(const CountedStream&) = delete;
  CountedStream& operator=(const CountedStream&) = delete;
  size_t Read(void* buffer, size_t size, size_t count) override {
    const size_t read = stream_->Read(buffer, size, count);
    counted_->fetch_add(uint64_t{read} * size, std::memory_order_relaxed);
    return read;
  }
  size_t Write(const void* buffer, size_t size, size_t count) override { return stream_->Write(buffer, size, count); }
  aiReturn Seek(size_t offset, aiOrigin origin) override { return stream_->Seek(offset, origin); }
  size_t Tell() const override { return stream_->Tell(); }
  size_t FileSize() const override { return stream_->FileSize(); }
  void Flush() override { stream_->Flush(); }

 private:
  Assimp::DefaultIOSystem* system_;
  Assimp::IOStream* stream_;
  std::atomic<uint64_t>* counted_;
};

// The files' own system, each file's bytes counted into one sum.
class CountingIOSystem : public Assimp::DefaultIOSystem {
 public:
  explicit CountingIOSystem(std::atomic<uint64_t>* counted) : counted_(counted) {}
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    Assimp::IOStream* stream = DefaultIOSystem::Open(file, mode);
    if (stream == nullptr) return nullptr;
    try {
      return new CountedStream(this, stream, counted_);
    } catch (const std::bad_alloc&) {
      DefaultIOSystem::Close(stream);
      throw;
    }
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }

 private:
  std::atomic<uint64_t>* counted_;
};

struct ImportJob {
  Assimp::Importer* importer = nullptr;
  const std::string* path = nullptr;  // or the bytes below
  const void* data = nullptr;
  size_t size = 0;
  const std::string* hint = nullptr;
  LoadProgress* progress = nullptr;
  const aiScene* scene = nullptr;
  bool pointsOnly = false;  // meshes with vertices and no faces at all
  std::string error;
};

// Meshes with vertices but not one face: a point cloud, which assimp's check
// would call malformed.
bool PointsOnly(const aiScene* scene) {
  bool vertices = false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    if (mesh == nullptr) continue;
    if (mesh->mNumFaces > 0) return false;
    vertices = vertices || mesh->mNumVertices > 0;
  }
  return vertices;
}

void* RunImport(void* argument) {
  auto* job = static_cast<ImportJob*>(argument);
  try {
    if (job->path != nullptr)
      job->scene = job->importer->ReadFile(*job->path, 0);
    else
      job->scene = job->importer->ReadFileFromMemory(job->data, job->size, 0, job->hint->c_str());
    if (job->scene != nullptr && PointsOnly(job->scene))
      job->pointsOnly = true;
    else if (job->scene != nullptr)
      job->scene = job->importer->ApplyPostProcessing(aiProcess_ValidateDataStructure);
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

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The extension of a path, lower case, without the dot.
std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

// What the first bytes of a file say, for the reasons below: its size, and
// the first 84 bytes (a binary STL's header and triangle count).
struct Head {
  uint64_t size = 0;
  std::vector<uint8_t> bytes;
};

// The reason for a file no reader took, in our words where we know the
// format's trouble better than the reader says it.
std::string KnownFormatReason(const std::string& extension, const Head& head) {
  if (extension == "wrl" || extension == "vrml" || extension == "x3dv")
    return "a VRML file: this reader does not read VRML (convert it to X3D, glTF or OBJ)";
  if (extension == "stl" && head.bytes.size() >= 84) {
    uint32_t triangles = 0;
    std::memcpy(&triangles, head.bytes.data() + 80, 4);
    const uint64_t expected = 84 + uint64_t{triangles} * 50;
    const bool text = std::memcmp(head.bytes.data(), "solid", 5) == 0;
    if (!text && head.size < expected)
      return "a truncated binary STL: its header counts " + std::to_string(triangles) + " triangles (" +
             std::to_string(expected) + " bytes), the file has " + std::to_string(head.size) + " bytes";
    if (!text && head.size > expected)
      return "not a binary STL of the size its header says (" + std::to_string(triangles) + " triangles in " +
             std::to_string(expected) + " bytes; the file has " + std::to_string(head.size) +
             "), nor a text STL (which begins with 'solid')";
  }
  if (extension == "stl" && head.size < 84) return "too short for an STL file";
  return "";
}

// assimp's reasons are long and sometimes span lines: the first line, without
// the reader's prefix.
std::string CleanReason(std::string reason, const std::vector<std::string>& names) {
  if (size_t newline = reason.find_first_of("\r\n"); newline != std::string::npos) reason.resize(newline);
  if (reason.rfind("No suitable reader found", 0) == 0) return "not a model file in any format the reader knows";
  if (reason == "std::bad_alloc" || reason == "out of memory while reading")
    return "out of memory while reading: the file promises more than memory holds, or its reader needs more than "
           "this process may take";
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

// --- Arithmetic in double -------------------------------------------------------

struct Matrix {  // row-major, as aiMatrix4x4: column vectors, translation in the last column
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
Matrix Of(const aiMatrix4x4& a) {
  Matrix r;
  const float* f = &a.a1;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = f[i * 4 + j];
  return r;
}
Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}
struct D3 {
  double x = 0.0, y = 0.0, z = 0.0;
};
D3 Apply(const Matrix& t, const aiVector3D& v) {
  return D3{t.m[0][0] * v.x + t.m[0][1] * v.y + t.m[0][2] * v.z + t.m[0][3],
            t.m[1][0] * v.x + t.m[1][1] * v.y + t.m[1][2] * v.z + t.m[1][3],
            t.m[2][0] * v.x + t.m[2][1] * v.y + t.m[2][2] * v.z + t.m[2][3]};
}
D3 ApplyLinear(const double n[3][3], const aiVector3D& v) {
  return D3{n[0][0] * v.x + n[0][1] * v.y + n[0][2] * v.z, n[1][0] * v.x + n[1][1] * v.y + n[1][2] * v.z,
            n[2][0] * v.x + n[2][1] * v.y + n[2][2] * v.z};
}
// The inverse transpose of the upper 3 x 3 (the adjugate's transpose; its
// scale does not matter for a direction); the identity where it is singular.
void NormalMatrix(const Matrix& t, double n[3][3]) {
  const auto& a = t.m;
  n[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  n[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  n[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  n[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  n[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  n[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  n[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  n[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  n[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const double det = a[0][0] * n[0][0] + a[0][1] * n[0][1] + a[0][2] * n[0][2];
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) n[i][j] = i == j ? 1.0 : 0.0;
    return;
  }
  // Scaled so that a rotation keeps a normal's length.
  const double k = 1.0 / det;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) n[i][j] *= k;
}

D3 WorldOf(const D3& v, UpAxis up) {
  switch (up) {
    case UpAxis::Y: return D3{-v.x, -v.z, v.y};
    case UpAxis::Z: return D3{-v.x, v.y, v.z};
    case UpAxis::X: return D3{v.z, v.y, v.x};
    case UpAxis::MinusY: return D3{-v.x, v.z, -v.y};
    case UpAxis::MinusZ: return D3{-v.x, -v.y, -v.z};
    case UpAxis::MinusX: return D3{-v.z, v.y, -v.x};
  }
  return v;
}

}  // namespace

bool ParseUpAxis(const std::string& name, UpAxis* up) {
  static const struct {
    const char* name;
    UpAxis up;
  } kNames[] = {{"y", UpAxis::Y},       {"+y", UpAxis::Y},      {"z", UpAxis::Z},
                {"+z", UpAxis::Z},      {"x", UpAxis::X},       {"+x", UpAxis::X},
                {"-y", UpAxis::MinusY}, {"-z", UpAxis::MinusZ}, {"-x", UpAxis::MinusX}};
  const std::string lower = Lower(name);
  for (const auto& entry : kNames) {
    if (lower == entry.name) {
      *up = entry.up;
      return true;
    }
  }
  return false;
}

const char* UpAxisName(UpAxis up) {
  switch (up) {
    case UpAxis::Y: return "+y";
    case UpAxis::Z: return "+z";
    case UpAxis::X: return "+x";
    case UpAxis::MinusY: return "-y";
    case UpAxis::MinusZ: return "-z";
    case UpAxis::MinusX: return "-x";
  }
  return "+y";
}

Vector3 ToWorld(const Vector3& v, UpAxis up) {
  const D3 w = WorldOf(D3{v.x, v.y, v.z}, up);
  return Vector3{static_cast<float>(w.x), static_cast<float>(w.y), static_cast<float>(w.z)};
}

namespace {

bool ToModel(const ModelFrame& frame, const D3& world, bool point, Vector3* out) {
  const double k = frame.scale;
  const D3 moved = point ? D3{world.x - frame.offset[0], world.y - frame.offset[1], world.z - frame.offset[2]} : world;
  const D3 scaled = point ? D3{moved.x * k, moved.y * k, moved.z * k} : moved;
  *out = Vector3{static_cast<float>(scaled.x), static_cast<float>(scaled.y), static_cast<float>(scaled.z)};
  return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->z);
}

}  // namespace

bool PointToModel(const ModelFrame& frame, const Vector3& p, Vector3* point) {
  return ToModel(frame, WorldOf(D3{p.x, p.y, p.z}, frame.up), true, point);
}

bool DirectionToModel(const ModelFrame& frame, const Vector3& d, Vector3* direction) {
  return ToModel(frame, WorldOf(D3{d.x, d.y, d.z}, frame.up), false, direction);
}

namespace {

struct Placement {
  const aiMesh* mesh;
  Matrix transform;  // node to world
  unsigned index;    // of the mesh in the scene
};

// Step: every mesh the graph places, with its transform, walked without
// recursion. Meshes named by a node but not in the scene are passed over.
// False when more instances are placed than the limits can ever take.
bool PlaceMeshes(const aiScene* scene, std::vector<Placement>* placements, std::string* error) {
  std::vector<std::pair<const aiNode*, Matrix>> stack;
  if (scene->mRootNode == nullptr) {
    // No graph: every mesh once, untransformed.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
      if (scene->mMeshes[i] != nullptr) placements->push_back({scene->mMeshes[i], Matrix(), i});
    return true;
  }
  stack.push_back({scene->mRootNode, Of(scene->mRootNode->mTransformation)});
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
      placements->push_back({scene->mMeshes[index], transform, index});
    }
    for (unsigned i = node->mNumChildren; i-- > 0;) {
      const aiNode* child = node->mChildren[i];
      if (child == nullptr) continue;
      stack.push_back({child, transform * Of(child->mTransformation)});
    }
  }
  return true;
}

// Step: every position of every mesh a finite number, before any is merged
// with another or placed.
bool CheckPositions(const aiScene* scene, int threads, std::string* error) {
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    if (mesh == nullptr || mesh->mVertices == nullptr) continue;
    std::atomic<bool> bad{false};
    ForChunks(mesh->mNumVertices, threads, [&](size_t first, size_t last) {
      for (size_t v = first; v < last; ++v)
        if (!Finite(mesh->mVertices[v])) bad = true;
    });
    if (bad) {
      *error = "a vertex position is not a finite number";
      return false;
    }
  }
  return true;
}

// A mesh's faces: assimp's, or a triangle soup's (ReadBinaryStl's mesh,
// which has none: its vertices make its faces three at a time).
struct Faces {
  explicit Faces(const aiMesh* of) : mesh(of), soup(load::IsTriangleSoup(of)) {}
  unsigned Corners(size_t f) const { return soup ? 3 : mesh->mFaces[f].mNumIndices; }
  unsigned Index(size_t f, unsigned i) const {
    return soup ? static_cast<unsigned>(3 * f + i) : mesh->mFaces[f].mIndices[i];
  }
  const aiMesh* mesh;
  bool soup;
};

bool HasPolygon(const aiMesh* mesh) {
  if (load::IsTriangleSoup(mesh)) return mesh->mVertices != nullptr;
  if (mesh->mVertices == nullptr || mesh->mFaces == nullptr) return false;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    if (mesh->mFaces[f].mNumIndices >= 3) return true;
  return false;
}

// Step: polygons and corners counted against the limits, points and lines
// counted for the notes.
struct Totals {
  uint64_t polygons = 0;
  uint64_t corners = 0;
  uint64_t vertices = 0;
};
bool CountAgainstLimits(const std::vector<Placement>& placements, LoadNotes* notes, Totals* totals,
                        std::string* error) {
  for (const Placement& placement : placements) {
    const aiMesh* mesh = placement.mesh;
    const bool soup = load::IsTriangleSoup(mesh);
    if (mesh->mVertices == nullptr || (mesh->mFaces == nullptr && !soup)) continue;
    uint64_t polygons = 0;
    if (soup) {
      polygons = mesh->mNumFaces;
      totals->corners += uint64_t{3} * mesh->mNumFaces;
    }
    for (unsigned f = 0; f < (soup ? 0 : mesh->mNumFaces); ++f) {
      const unsigned n = mesh->mFaces[f].mNumIndices;
      if (n == 1) ++notes->pointsSkipped;
      if (n == 2) ++notes->linesSkipped;
      if (n < 3) continue;
      if (n > kCornerLimit) {
        *error =
            "a polygon has " + std::to_string(n) + " corners; at most " + std::to_string(kCornerLimit) + " are drawn";
        return false;
      }
      ++polygons;
      totals->corners += n;
    }
    if (polygons == 0) continue;
    totals->polygons += polygons;
    totals->vertices += mesh->mNumVertices;
    if (totals->polygons > kPolygonLimit) {
      *error = "more than " + std::to_string(kPolygonLimit) + " polygons (the limit)";
      return false;
    }
    if (totals->corners > kCornerTotalLimit || totals->vertices > kCornerTotalLimit) {
      *error = "more than " + std::to_string(kCornerTotalLimit) +
               (totals->corners > kCornerTotalLimit ? " corners" : " vertices") + " in all (the limit)";
      return false;
    }
  }
  if (totals->polygons == 0) {
    if (notes->pointsSkipped + notes->linesSkipped > 0)
      *error = "no polygons to draw, only points and lines";
    else
      *error = "no polygons to draw";
    return false;
  }
  return true;
}

// The up axis the file records, if it records one.
std::optional<UpAxis> FileUpAxis(const aiScene* scene, const std::string& extension) {
  if (scene->mMetaData != nullptr) {
    int32_t axis = -1, sign = 1;
    if (scene->mMetaData->Get("UpAxis", axis) && axis >= 0 && axis <= 2) {
      if (!scene->mMetaData->Get("UpAxisSign", sign)) sign = 1;
      static constexpr UpAxis kPlus[] = {UpAxis::X, UpAxis::Y, UpAxis::Z};
      static constexpr UpAxis kMinus[] = {UpAxis::MinusX, UpAxis::MinusY, UpAxis::MinusZ};
      return sign < 0 ? kMinus[axis] : kPlus[axis];
    }
  }
  if (extension == "gltf" || extension == "glb") return UpAxis::Y;
  if (extension == "3ds" || extension == "blend") return UpAxis::Z;
  return std::nullopt;
}

// Step: the frame. The placed positions' bounds in the world, in double; a
// model whose size lies outside 2^-20..2^20, or whose centre lies further
// from the origin than 2^16 of its sizes, is moved to the origin and scaled
// by a power of two to a size of 1..2.
bool ChooseFrame(const std::vector<Placement>& placements, UpAxis up, int threads, ModelFrame* frame,
                 std::string* error) {
  frame->up = up;
  D3 low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  std::mutex lock;
  bool bad = false;
  for (const Placement& placement : placements) {
    const aiMesh* mesh = placement.mesh;
    if (!HasPolygon(mesh)) continue;
    ForChunks(mesh->mNumVertices, threads, [&](size_t first, size_t last) {
      D3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      bool finite = true;
      for (size_t v = first; v < last; ++v) {
        const D3 w = WorldOf(Apply(placement.transform, mesh->mVertices[v]), up);
        finite = finite && std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z);
        lo = D3{std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
        hi = D3{std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
      }
      std::lock_guard<std::mutex> guard(lock);
      bad = bad || !finite;
      low = D3{std::min(lo.x, low.x), std::min(lo.y, low.y), std::min(lo.z, low.z)};
      high = D3{std::max(hi.x, high.x), std::max(hi.y, high.y), std::max(hi.z, high.z)};
    });
  }
  if (bad) {
    *error = "a vertex position is not a finite number once the scene's transforms are applied";
    return false;
  }
  const D3 centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
  const double size = std::max({high.x - low.x, high.y - low.y, high.z - low.z}) / 2;
  const double far = std::max({std::fabs(centre.x), std::fabs(centre.y), std::fabs(centre.z)});
  const bool scaled = size > 0.0 && (size > 0x1p20 || size < 0x1p-20);
  const bool moved = far > 0x1p16 * (size > 0.0 ? size : 1.0) || scaled || !(size < 0x1p100);
  frame->scale = 1.0;
  if (scaled || !std::isfinite(size)) frame->scale = std::ldexp(1.0, -std::ilogb(size));
  if (moved) {
    frame->offset[0] = centre.x;
    frame->offset[1] = centre.y;
    frame->offset[2] = centre.z;
  }
  return true;
}

// A polygon's Newell vector (twice its area along its normal), in double.
D3 Newell(const std::vector<Vector3>& positions, const uint32_t* corners, size_t count) {
  D3 n;
  for (size_t i = 0; i < count; ++i) {
    const Vector3& a = positions[corners[i]];
    const Vector3& b = positions[corners[(i + 1) % count]];
    n.x += (static_cast<double>(a.y) - b.y) * (static_cast<double>(a.z) + b.z);
    n.y += (static_cast<double>(a.z) - b.z) * (static_cast<double>(a.x) + b.x);
    n.z += (static_cast<double>(a.x) - b.x) * (static_cast<double>(a.y) + b.y);
  }
  return n;
}

// The unit normal of a polygon; false when it has no area. The mirroring
// into the world turns the corners' order about, so the normal from their
// order is turned back: it points out of a counter-clockwise face.
bool FaceNormal(const std::vector<Vector3>& positions, const uint32_t* corners, size_t count, Vector3* normal,
                double* area = nullptr) {
  const D3 n = Newell(positions, corners, count);
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (area != nullptr) *area = length;
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  *normal =
      Vector3{static_cast<float>(-n.x / length), static_cast<float>(-n.y / length), static_cast<float>(-n.z / length)};
  return true;
}

bool SameVector(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The working memory of the steps below: each face's area, normal and
// polygon; each position's bits and index; each corner's normal and the
// polygon around a position it lists.
constexpr size_t kFaceScratchBytes = sizeof(double) + sizeof(Vector3) + sizeof(uint32_t);
constexpr size_t kJoinScratchBytes = 4 * sizeof(uint32_t);
constexpr size_t kNormalScratchBytes = sizeof(Vector3) + sizeof(uint32_t);

// What one placed mesh gives the copy.
struct MeshJob {
  const aiMesh* mesh = nullptr;
  Matrix transform;
  const load::MaterialColors* material = nullptr;
  uint32_t materialSlot = 0;  // the material's colour in model->colors
  bool useFileNormals = true;
  // The loader's own mesh at its last placement: its positions are given
  // back once copied, before the polygons' arrays are made.
  aiMesh* owned = nullptr;
};

// Step: one placed mesh into the model: its positions and normals, its
// polygons (degenerate ones left out), their face normals and colours. The
// vertices and the polygons are each shared out over the threads; polygons
// keep the file's order.
bool CopyMesh(const MeshJob& job, const ModelFrame& frame, int threads, Model* model, std::vector<double>* areas,
              Scratch* scratch, std::string* error) {
  const aiMesh* mesh = job.mesh;
  const uint32_t base = static_cast<uint32_t>(model->positions.size());
  const size_t vertexCount = mesh->mNumVertices;
  // Normals are copied where the file has them (and they are used); made
  // later for the others, once the positions are joined.
  const bool fileNormals = job.useFileNormals && mesh->mNormals != nullptr;
  model->positions.resize(base + vertexCount);
  if (fileNormals) model->normals.resize(base + vertexCount);
  double normalMatrix[3][3];
  NormalMatrix(job.transform, normalMatrix);
  std::atomic<bool> bad{false};
  ForChunks(vertexCount, threads, [&](size_t first, size_t last) {
    for (size_t v = first; v < last; ++v) {
      if (!ToModel(frame, WorldOf(Apply(job.transform, mesh->mVertices[v]), frame.up), true,
                   &model->positions[base + v]))
        bad = true;
      if (!fileNormals) continue;
      Vector3 n{};
      if (Finite(mesh->mNormals[v]) &&
          !ToModel(frame, WorldOf(ApplyLinear(normalMatrix, mesh->mNormals[v]), frame.up), false, &n))
        n = Vector3{};
      model->normals[base + v] = n;
    }
  });
  if (bad) {
    *error = "a vertex position cannot be held once the model is scaled";
    return false;
  }
  if (job.owned != nullptr) {
    delete[] job.owned->mVertices;
    job.owned->mVertices = nullptr;
  }

  // Each face's place among the polygons, from its corner count: the faces
  // are checked and measured on all threads, then numbered in order.
  const unsigned faceCount = mesh->mNumFaces;
  const Faces faces(mesh);
  // Each face's normal and area (twice its area, the Newell vector's
  // length), measured once, and its polygon; a face that is not drawn has
  // area 0.
  auto* areaOf = static_cast<double*>(scratch->Take(size_t{faceCount} * kFaceScratchBytes));
  auto* normalOf = reinterpret_cast<Vector3*>(areaOf + faceCount);
  auto* polygonOf = reinterpret_cast<uint32_t*>(normalOf + faceCount);
  std::atomic<bool> badIndex{false};
  std::atomic<uint64_t> degenerate{0};
  ForChunks(faceCount, threads, [&](size_t first, size_t last) {
    std::vector<uint32_t> corners;
    uint64_t flat = 0;
    for (size_t f = first; f < last; ++f) {
      const unsigned n = faces.Corners(f);
      areaOf[f] = 0.0;
      if (n < 3) continue;
      corners.resize(n);
      bool inRange = true;
      for (unsigned i = 0; i < n; ++i) {
        const unsigned index = faces.Index(f, i);
        inRange = inRange && index < vertexCount;
        corners[i] = base + (inRange ? index : 0);
      }
      if (!inRange) {
        badIndex = true;
        continue;
      }
      double area = 0.0;
      if (!FaceNormal(model->positions, corners.data(), n, &normalOf[f], &area)) {
        ++flat;
        area = 0.0;
      }
      areaOf[f] = area;
    }
    degenerate += flat;
  });
  if (badIndex) {
    *error = "a face names a vertex the mesh does not have";
    return false;
  }
  model->notes.degenerateSkipped += degenerate;
  const size_t firstPolygon = model->PolygonCount();
  size_t polygon = firstPolygon;
  uint32_t corner = model->firstCorner.back();
  for (unsigned f = 0; f < faceCount; ++f) {
    polygonOf[f] = UINT32_MAX;
    if (!(areaOf[f] > 0.0)) continue;
    polygonOf[f] = static_cast<uint32_t>(polygon++);
    corner += faces.Corners(f);
    model->firstCorner.push_back(corner);
  }
  areas->assign(polygon - firstPolygon, 0.0);
  model->corners.resize(corner);
  model->faceNormals.resize(polygon);
  model->colorIndex.resize(polygon);

  const aiColor4D* vertexColors = mesh->mColors[0];
  const load::Texture* texture = job.material != nullptr ? job.material->texture.get() : nullptr;
  const aiVector3D* uv = texture != nullptr ? mesh->mTextureCoords[job.material->uvChannel] : nullptr;
  if (uv == nullptr) texture = nullptr;
  const bool ownColors = vertexColors != nullptr || texture != nullptr;
  const size_t colorBase = model->colors.size();
  if (ownColors) {
    model->colors.resize(colorBase + (polygon - firstPolygon));
    if (vertexColors != nullptr)
      model->notes.vertexColors = true;
    else
      model->notes.texturesDrawn = true;
  }
  ForChunks(faceCount, threads, [&](size_t first, size_t last) {
    std::vector<const aiVector3D*> uvs;
    for (size_t f = first; f < last; ++f) {
      const uint32_t p = polygonOf[f];
      if (p == UINT32_MAX) continue;
      const unsigned n = faces.Corners(f);
      uint32_t* corners = model->corners.data() + model->firstCorner[p];
      for (unsigned i = 0; i < n; ++i) corners[i] = base + faces.Index(f, i);
      const Vector3& normal = normalOf[f];
      (*areas)[p - firstPolygon] = areaOf[f];
      // A faceted polygon keeps the file's own normal where it has one.
      const Vector3 fileNormal = fileNormals ? model->normals[corners[0]] : Vector3{};
      const bool given = fileNormal.x != 0.0f || fileNormal.y != 0.0f || fileNormal.z != 0.0f;
      model->faceNormals[p] = given ? fileNormal : normal;
      if (!ownColors) {
        model->colorIndex[p] = job.materialSlot;
        continue;
      }
      Vector3 color;
      if (vertexColors != nullptr) {
        // The mean of the corners' colours.
        double sum[3] = {0.0, 0.0, 0.0};
        for (unsigned i = 0; i < n; ++i) {
          const aiColor4D& c = vertexColors[faces.Index(f, i)];
          sum[0] += std::isfinite(c.r) ? std::clamp(c.r, 0.0f, 1.0f) : 0.0f;
          sum[1] += std::isfinite(c.g) ? std::clamp(c.g, 0.0f, 1.0f) : 0.0f;
          sum[2] += std::isfinite(c.b) ? std::clamp(c.b, 0.0f, 1.0f) : 0.0f;
        }
        color = Vector3{static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
      } else {
        uvs.resize(n);
        for (unsigned i = 0; i < n; ++i) uvs[i] = &uv[faces.Index(f, i)];
        const Vector3 mean = texture->MeanOver(uvs.data(), uvs.size());
        const Vector3& k = job.material->factor;
        color = Vector3{static_cast<float>(static_cast<double>(mean.x) * k.x),
                        static_cast<float>(static_cast<double>(mean.y) * k.y),
                        static_cast<float>(static_cast<double>(mean.z) * k.z)};
      }
      model->colors[colorBase + (p - firstPolygon)] = color;
      model->colorIndex[p] = static_cast<uint32_t>(colorBase + (p - firstPolygon));
    }
  });
  return true;
}

// Step: the positions from `base` on that are the same point made one, for
// polygons from firstPolygon on: the first of each kept, in order, and the
// corners renumbered. The positions are shared out by hash among the threads,
// each joining its share with a table of its own.
void JoinPositions(uint32_t base, size_t firstPolygon, int threads, Model* model, Scratch* scratch) {
  const uint32_t count = static_cast<uint32_t>(model->positions.size()) - base;
  if (count == 0) return;
  const Vector3* positions = model->positions.data() + base;
  auto bitsOf = [](float value) {
    uint32_t bits;
    const float same = value == 0.0f ? 0.0f : value;  // -0 is 0
    std::memcpy(&bits, &same, 4);
    return bits;
  };
  // A position's bits, with its index: what a share holds, so that joining
  // a share reads nothing outside it.
  struct Entry {
    uint32_t x, y, z, index;
  };
  auto entryOf = [&](uint32_t i) {
    const Vector3& p = positions[i];
    return Entry{bitsOf(p.x), bitsOf(p.y), bitsOf(p.z), i};
  };
  auto hashOf = [](const Entry& e) {
    uint64_t h = e.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (e.y * 0xC2B2AE3D27D4EB4Full);
    h ^= (h >> 31) ^ (e.z * 0x165667B19E3779F9ull);
    return h ^ (h >> 32);
  };
  // Shares by the hash's top bits: each position's share, then the
  // positions of each share in order (counted and placed a chunk at a
  // time on all threads, each chunk's place in a share fixed by the counts).
  constexpr int kShareBits = 8;
  constexpr size_t kShares = size_t{1} << kShareBits;
  constexpr size_t kChunk = 32768;
  const size_t chunks = (size_t{count} + kChunk - 1) / kChunk;
  std::vector<uint32_t> counts(chunks * kShares, 0);
  ForChunks(
      count, threads,
      [&](size_t first, size_t last) {
        uint32_t* own = counts.data() + (first / kChunk) * kShares;
        for (size_t i = first; i < last; ++i) ++own[hashOf(entryOf(static_cast<uint32_t>(i))) >> (64 - kShareBits)];
      },
      kChunk);
  std::vector<uint32_t> shareStart(kShares + 1, 0);
  {
    uint32_t at = 0;
    for (size_t s = 0; s < kShares; ++s) {
      shareStart[s] = at;
      for (size_t c = 0; c < chunks; ++c) {
        const uint32_t n = counts[c * kShares + s];
        counts[c * kShares + s] = at;  // where chunk c's part of share s begins
        at += n;
      }
    }
    shareStart[kShares] = at;
  }
  static_assert(sizeof(Entry) == kJoinScratchBytes);
  auto* members = static_cast<Entry*>(scratch->Take(size_t{count} * sizeof(Entry)));
  ForChunks(
      count, threads,
      [&](size_t first, size_t last) {
        uint32_t* fill = counts.data() + (first / kChunk) * kShares;
        for (size_t i = first; i < last; ++i) {
          const Entry e = entryOf(static_cast<uint32_t>(i));
          members[fill[hashOf(e) >> (64 - kShareBits)]++] = e;
        }
      },
      kChunk);
  std::vector<uint32_t>().swap(counts);
  std::vector<uint32_t> first(count);  // the first position of each one's point
  ForChunks(
      kShares, threads,
      [&](size_t begin, size_t end) {
        std::vector<uint32_t> table;  // entries of the share, by their place in it
        for (size_t s = begin; s < end; ++s) {
          const uint32_t from = shareStart[s], to = shareStart[s + 1];
          if (from == to) continue;
          size_t slots = 16;
          while (slots < 2 * size_t{to - from}) slots *= 2;
          table.assign(slots, UINT32_MAX);
          const Entry* share = members + from;
          for (uint32_t k = 0; k < to - from; ++k) {
            const Entry& e = share[k];
            size_t slot = hashOf(e) & (slots - 1);
            while (table[slot] != UINT32_MAX) {
              const Entry& o = share[table[slot]];
              if (o.x == e.x && o.y == e.y && o.z == e.z) break;
              slot = (slot + 1) & (slots - 1);
            }
            if (table[slot] == UINT32_MAX) table[slot] = k;
            first[e.index] = share[table[slot]].index;
          }
        }
      },
      1);
  // Numbers in order of first appearance: each chunk's kept positions
  // counted, then numbered from its offset; the positions moved into a new
  // array.
  std::vector<uint32_t> keptIn(chunks + 1, 0);
  ForChunks(
      count, threads,
      [&](size_t from, size_t to) {
        uint32_t kept = 0;
        for (size_t i = from; i < to; ++i) kept += first[i] == i ? 1 : 0;
        keptIn[from / kChunk + 1] = kept;
      },
      kChunk);
  for (size_t c = 0; c < chunks; ++c) keptIn[c + 1] += keptIn[c];
  const uint32_t kept = keptIn[chunks];
  // The entries are done with: their memory holds the new numbers and the
  // kept positions.
  auto* number =
      static_cast<uint32_t*>(scratch->Take(size_t{count} * sizeof(uint32_t) + size_t{kept} * sizeof(Vector3)));
  auto* joined = reinterpret_cast<Vector3*>(number + count);
  ForChunks(
      count, threads,
      [&](size_t from, size_t to) {
        uint32_t next = keptIn[from / kChunk];
        for (size_t i = from; i < to; ++i)
          if (first[i] == i) {
            joined[next] = positions[i];
            number[i] = next++;
          }
      },
      kChunk);
  ForChunks(
      count, threads,
      [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
          if (first[i] != i) number[i] = number[first[i]];
      },
      kChunk);
  std::copy(joined, joined + kept, model->positions.begin() + base);
  model->positions.resize(base + kept);
  const uint32_t cornerBegin = model->firstCorner[firstPolygon];
  ForChunks(model->corners.size() - cornerBegin, threads, [&](size_t from, size_t to) {
    for (size_t c = cornerBegin + from; c < cornerBegin + to; ++c)
      model->corners[c] = base + number[model->corners[c] - base];
  });
}

// Step: smooth normals for the polygons from firstPolygon on, whose
// positions begin at `base` and have none: each corner takes the
// area-weighted mean of the normals of the polygons that share its position
// and lie within the crease angle of its own polygon. A position whose
// corners end up with different normals (a crease) is split, one copy a
// normal. The corners' normals are worked out on all threads; the splitting
// is one pass.
void GenerateNormals(uint32_t base, size_t firstPolygon, double creaseDegrees, const std::vector<double>& area,
                     int threads, Model* model, Scratch* scratch) {
  const size_t polygonEnd = model->PolygonCount();
  const uint32_t count = static_cast<uint32_t>(model->positions.size()) - base;
  const uint32_t cornerBegin = model->firstCorner[firstPolygon];
  const uint32_t cornerEnd = model->firstCorner[polygonEnd];
  // Polygons at each position, as offsets into one array.
  std::vector<uint32_t> start(count + 1, 0);
  for (uint32_t c = cornerBegin; c < cornerEnd; ++c) ++start[model->corners[c] - base + 1];
  for (uint32_t i = 0; i < count; ++i) start[i + 1] += start[i];
  // The polygons around each position, then each corner's normal.
  auto* cornerNormal = static_cast<Vector3*>(scratch->Take(size_t{cornerEnd - cornerBegin} * kNormalScratchBytes));
  auto* around = reinterpret_cast<uint32_t*>(cornerNormal + (cornerEnd - cornerBegin));
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t p = firstPolygon; p < polygonEnd; ++p)
      for (uint32_t c = model->firstCorner[p]; c < model->firstCorner[p + 1]; ++c)
        around[fill[model->corners[c] - base]++] = static_cast<uint32_t>(p);
  }
  // Each polygon's area (CopyMesh's, the Newell vector's length) weighs its
  // normal.
  const double cosine = std::cos(creaseDegrees * M_PI / 180.0) - 1e-6;
  ForChunks(polygonEnd - firstPolygon, threads, [&](size_t from, size_t to) {
    for (size_t p = firstPolygon + from; p < firstPolygon + to; ++p) {
      const Vector3& own = model->faceNormals[p];
      for (uint32_t c = model->firstCorner[p]; c < model->firstCorner[p + 1]; ++c) {
        const uint32_t position = model->corners[c] - base;
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (uint32_t k = start[position]; k < start[position + 1]; ++k) {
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
        cornerNormal[c - cornerBegin] = length > 0.0
                                            ? Vector3{static_cast<float>(sx / length), static_cast<float>(sy / length),
                                                      static_cast<float>(sz / length)}
                                            : own;
      }
    }
  });
  std::vector<bool> taken(count, false);
  std::vector<uint32_t> next(count, UINT32_MAX);  // the next copy of a position (copies from count on)
  for (uint32_t c = cornerBegin; c < cornerEnd; ++c) {
    const uint32_t position = model->corners[c];
    const Vector3& normal = cornerNormal[c - cornerBegin];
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

// Step: the normals just generated for polygons from firstPolygon on (their
// positions from `base` on) turned to point out, where the polygons close
// a volume and the file's order has it inside out. A surface is taken as
// closed where its polygons' area vectors sum to (almost) nothing, as they
// do for every closed surface; its signed volume then says which way is
// out. False for a surface that is not closed: its normals stay as the
// file's order has them.
bool TurnOutward(uint32_t base, size_t firstPolygon, const std::vector<double>& area, int threads, Model* model,
                 bool* turned) {
  const size_t polygonEnd = model->PolygonCount();
  const size_t polygons = polygonEnd - firstPolygon;
  // A corner of the first polygon as the origin of the volume's cones.
  const Vector3 centre = model->positions[model->corners[model->firstCorner[firstPolygon]]];
  // Sums a chunk at a time, added in the chunks' order: the same result on
  // any number of threads.
  constexpr size_t kChunk = 16384;
  const size_t chunks = (polygons + kChunk - 1) / kChunk;
  struct Sums {
    D3 area;
    double areaSum = 0.0, volume = 0.0;
  };
  std::vector<Sums> partial(chunks);
  ForChunks(
      polygons, threads,
      [&](size_t from, size_t to) {
        Sums own;
        for (size_t p = firstPolygon + from; p < firstPolygon + to; ++p) {
          const uint32_t first = model->firstCorner[p];
          // The outward area vector as the face normal has it (the Newell
          // vector turned back for the mirror), and the polygon's first corner.
          const double length = area[p - firstPolygon];
          const Vector3& out = model->faceNormals[p];
          const D3 a{out.x * length, out.y * length, out.z * length};
          own.area = D3{own.area.x + a.x, own.area.y + a.y, own.area.z + a.z};
          own.areaSum += length;
          const Vector3& q = model->positions[model->corners[first]];
          own.volume += a.x * (static_cast<double>(q.x) - centre.x) + a.y * (static_cast<double>(q.y) - centre.y) +
                        a.z * (static_cast<double>(q.z) - centre.z);
        }
        partial[from / kChunk] = own;
      },
      kChunk);
  D3 sum;
  double areaSum = 0.0, volume = 0.0;
  for (const Sums& part : partial) {
    sum = D3{sum.x + part.area.x, sum.y + part.area.y, sum.z + part.area.z};
    areaSum += part.areaSum;
    volume += part.volume;
  }
  const double open = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
  if (!(areaSum > 0.0) || open > 1e-4 * areaSum) return false;
  if (volume < 0.0) {
    *turned = true;
    for (size_t p = firstPolygon; p < polygonEnd; ++p) {
      Vector3& n = model->faceNormals[p];
      n = Vector3{-n.x, -n.y, -n.z};
    }
    for (size_t i = base; i < model->normals.size(); ++i) {
      Vector3& n = model->normals[i];
      n = Vector3{-n.x, -n.y, -n.z};
    }
  }
  return true;
}

// Step: the box of the positions the polygons use, and the sphere about its
// centre; a chunk of corners at a time on all threads.
void ComputeBounds(int threads, Model* model) {
  Bounds& bounds = model->bounds;
  constexpr size_t kChunk = 65536;
  const size_t corners = model->corners.size();
  const size_t chunks = (corners + kChunk - 1) / kChunk;
  std::vector<Vector3> low(chunks), high(chunks);
  ForChunks(
      corners, threads,
      [&](size_t first, size_t last) {
        Vector3 lo = model->positions[model->corners[first]], hi = lo;
        for (size_t c = first; c < last; ++c) {
          const Vector3& p = model->positions[model->corners[c]];
          lo = Vector3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
          hi = Vector3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        low[first / kChunk] = lo;
        high[first / kChunk] = hi;
      },
      kChunk);
  bounds.min = low[0];
  bounds.max = high[0];
  for (size_t c = 1; c < chunks; ++c) {
    bounds.min =
        Vector3{std::min(bounds.min.x, low[c].x), std::min(bounds.min.y, low[c].y), std::min(bounds.min.z, low[c].z)};
    bounds.max = Vector3{std::max(bounds.max.x, high[c].x), std::max(bounds.max.y, high[c].y),
                         std::max(bounds.max.z, high[c].z)};
  }
  bounds.centre = Vector3{static_cast<float>((static_cast<double>(bounds.min.x) + bounds.max.x) / 2),
                          static_cast<float>((static_cast<double>(bounds.min.y) + bounds.max.y) / 2),
                          static_cast<float>((static_cast<double>(bounds.min.z) + bounds.max.z) / 2)};
  std::vector<double> farthest(chunks, 0.0);
  ForChunks(
      corners, threads,
      [&](size_t first, size_t last) {
        double radius2 = 0.0;
        for (size_t c = first; c < last; ++c) {
          const Vector3& p = model->positions[model->corners[c]];
          const double dx = static_cast<double>(p.x) - bounds.centre.x;
          const double dy = static_cast<double>(p.y) - bounds.centre.y;
          const double dz = static_cast<double>(p.z) - bounds.centre.z;
          radius2 = std::max(radius2, dx * dx + dy * dy + dz * dz);
        }
        farthest[first / kChunk] = radius2;
      },
      kChunk);
  bounds.radius = static_cast<float>(std::sqrt(*std::max_element(farthest.begin(), farthest.end())));
}

// Step: faceted when every polygon's corners share one normal.
void ChooseKind(Model* model) {
  bool everyPolygonFlat = true;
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
}

// Step: the file's cameras, placed by the nodes of their names. (assimp's
// glTF reader also copies the node's translation into the camera's own
// position, which is relative to the node: there it is taken as the origin.)
void ReadCameras(const aiScene* scene, const std::string& extension, Model* model) {
  const bool positionInNode = extension == "gltf" || extension == "glb";
  for (unsigned i = 0; i < scene->mNumCameras; ++i) {
    const aiCamera* camera = scene->mCameras[i];
    if (camera == nullptr) continue;
    Matrix transform;
    if (scene->mRootNode != nullptr) {
      const aiNode* node = scene->mRootNode->FindNode(camera->mName);
      for (int depth = 0; node != nullptr && depth < 100000; node = node->mParent, ++depth)
        transform = Of(node->mTransformation) * transform;
    }
    FileCamera file;
    file.name = camera->mName.C_Str();
    const aiVector3D position = positionInNode ? aiVector3D(0.0f, 0.0f, 0.0f) : camera->mPosition;
    const aiVector3D target = position + camera->mLookAt;
    // The up vector turns with the node as the positions do.
    double linear[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) linear[r][c] = transform.m[r][c];
    const D3 up = ApplyLinear(linear, camera->mUp);
    if (!ToModel(model->frame, WorldOf(Apply(transform, position), model->frame.up), true, &file.eye) ||
        !ToModel(model->frame, WorldOf(Apply(transform, target), model->frame.up), true, &file.lookAt) ||
        !ToModel(model->frame, WorldOf(up, model->frame.up), false, &file.up))
      continue;
    if (std::isfinite(camera->mHorizontalFOV) && camera->mHorizontalFOV > 0.0f && camera->mHorizontalFOV < M_PI)
      file.horizontalFovDegrees = camera->mHorizontalFOV * 180.0 / M_PI;
    if (SameVector(file.eye, file.lookAt)) continue;
    model->cameras.push_back(file);
  }
}

// Frees meshes one at a time on a thread of its own (on the caller's where
// none can be started); the last is freed when it goes.
class MeshFreer {
 public:
  MeshFreer() = default;
  MeshFreer(const MeshFreer&) = delete;
  MeshFreer& operator=(const MeshFreer&) = delete;
  ~MeshFreer() { Wait(); }
  void Free(aiMesh* mesh) {
    Wait();
    try {
      thread_ = std::thread([mesh] { delete mesh; });
    } catch (const std::system_error&) {
      delete mesh;
    }
  }

 private:
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }
  std::thread thread_;
};

// Copies the placed meshes into the model. False with the reason when the
// data is bad or passes a limit. `owned` is the scene itself when it is the
// loader's own: its meshes are then freed as they are copied; null for a
// scene the caller keeps.
bool BuildModel(const aiScene* scene, aiScene* owned, const LoadOptions& options, const std::string& extension,
                const std::string& folder, Model* model, std::string* error, LoadProgress* progress, Scratch* scratch) {
  const int threads = load::LoadThreads(options.threads);
  Reached(progress, LoadStage::Checking);
  if (!CheckPositions(scene, threads, error)) return false;
  std::vector<Placement> placements;
  if (!PlaceMeshes(scene, &placements, error)) return false;
  Totals totals;
  LoadNotes& notes = model->notes;
  if (!CountAgainstLimits(placements, &notes, &totals, error)) return false;
  const UpAxis up = options.up ? *options.up : FileUpAxis(scene, extension).value_or(UpAxis::Y);
  if (!ChooseFrame(placements, up, threads, &model->frame, error)) return false;

  model->positions.reserve(totals.vertices);
  model->normals.reserve(totals.vertices);
  model->corners.reserve(totals.corners);
  model->firstCorner.reserve(totals.polygons + 1);
  model->colorIndex.reserve(totals.polygons);
  model->faceNormals.reserve(totals.polygons);
  model->firstCorner.push_back(0);

  // The materials' colours, each once among the model's colours, as the
  // meshes use them.
  std::vector<load::MaterialColors> materials =
      load::ReadMaterials(scene, options.textures, folder, &notes.textureProblem);
  for (const load::MaterialColors& material : materials) notes.hasTextures = notes.hasTextures || material.textured;
  std::map<std::tuple<float, float, float>, uint32_t> colorSlots;
  std::vector<uint32_t> materialSlot(materials.size(), UINT32_MAX);
  auto slotOf = [&](unsigned index) -> uint32_t {
    if (index < materialSlot.size() && materialSlot[index] != UINT32_MAX) return materialSlot[index];
    const Vector3 color = index < materials.size() ? materials[index].color : kDemoSurfaceColor;
    auto [slot, added] =
        colorSlots.try_emplace({color.x, color.y, color.z}, static_cast<uint32_t>(model->colors.size()));
    if (added) model->colors.push_back(color);
    if (index < materialSlot.size()) materialSlot[index] = slot->second;
    return slot->second;
  };

  // The steps' working memory, taken once for the largest mesh (its corners
  // taken as all the model's, which only the memory's untouched end pays).
  {
    size_t largest = totals.corners * kNormalScratchBytes;
    for (const Placement& placement : placements)
      largest = std::max({largest, size_t{placement.mesh->mNumFaces} * kFaceScratchBytes,
                          size_t{placement.mesh->mNumVertices} * kJoinScratchBytes});
    scratch->Take(largest);
  }

  // The reader's mesh is freed once its last placement is copied, before
  // its positions are joined and its normals made: on a thread of its own,
  // while they are (a big mesh's faces are millions of blocks to free).
  std::vector<size_t> lastUse(scene->mNumMeshes, 0);
  MeshFreer freer;
  for (size_t i = 0; i < placements.size(); ++i) lastUse[placements[i].index] = i;

  // STL gives every corner a vertex of its own, with its face's normal:
  // joined on position, and smooth normals made within the crease angle.
  const bool facetSoup = extension == "stl";
  if (facetSoup && owned != nullptr) {
    // Its normals are not used: their memory is given back before the copy.
    for (unsigned m = 0; m < owned->mNumMeshes; ++m) {
      if (owned->mMeshes[m] == nullptr) continue;
      delete[] owned->mMeshes[m]->mNormals;
      owned->mMeshes[m]->mNormals = nullptr;
    }
  }
  for (size_t i = 0; i < placements.size(); ++i) {
    const Placement& placement = placements[i];
    const aiMesh* mesh = placement.mesh;
    if (!HasPolygon(mesh)) continue;
    ++notes.meshes;
    MeshJob job;
    job.mesh = mesh;
    job.transform = placement.transform;
    job.useFileNormals = !facetSoup;
    if (mesh->mMaterialIndex < materials.size()) job.material = &materials[mesh->mMaterialIndex];
    job.materialSlot = slotOf(mesh->mMaterialIndex);
    if (owned != nullptr && lastUse[placement.index] == i) job.owned = owned->mMeshes[placement.index];
    const uint32_t base = static_cast<uint32_t>(model->positions.size());
    const size_t firstPolygon = model->PolygonCount();
    std::vector<double> areas;  // of this mesh's polygons
    Reached(progress, LoadStage::Copying);
    if (!CopyMesh(job, model->frame, threads, model, &areas, scratch, error)) return false;
    const bool fileNormals = job.useFileNormals && mesh->mNormals != nullptr;
    const uint64_t vertices = mesh->mNumVertices;
    if (owned != nullptr && lastUse[placement.index] == i) {
      freer.Free(owned->mMeshes[placement.index]);
      owned->mMeshes[placement.index] = nullptr;
    }
    if (!fileNormals && model->PolygonCount() == firstPolygon) {
      model->normals.resize(model->positions.size());  // every face degenerate: nothing to make
    } else if (!fileNormals) {
      notes.normalsGenerated = true;
      const uint64_t corners = model->firstCorner.back() - model->firstCorner[firstPolygon];
      // Fewer than two corners a vertex on average: the reader did not
      // share, and the normals need the shared positions.
      if (vertices * 2 > corners) {
        Reached(progress, LoadStage::Joining);
        JoinPositions(base, firstPolygon, threads, model, scratch);
      }
      Reached(progress, LoadStage::Normals);
      model->normals.resize(model->positions.size());
      GenerateNormals(base, firstPolygon, options.creaseDegrees, areas, threads, model, scratch);
      if (!TurnOutward(base, firstPolygon, areas, threads, model, &notes.normalsTurned)) notes.lightBothSides = true;
      if (model->positions.size() > kCornerTotalLimit) {
        *error = "more than " + std::to_string(kCornerTotalLimit) + " vertices (the limit) once creases are split";
        return false;
      }
    }
  }
  if (model->PolygonCount() == 0) {
    *error = "no polygons to draw: every face is degenerate";
    return false;
  }
  Reached(progress, LoadStage::Finishing);
  ChooseKind(model);
  model->positions.shrink_to_fit();
  model->corners.shrink_to_fit();
  model->firstCorner.shrink_to_fit();
  model->colorIndex.shrink_to_fit();
  ComputeBounds(threads, model);
  ReadCameras(scene, extension, model);
  Reached(progress, LoadStage::Done);
  return true;
}

bool ImportWithAssimp(ImportJob* job, Assimp::Importer* importer, const std::string& extension, const Head& head,
                      std::unique_ptr<aiScene>* scene, std::string* error);

bool Load(ImportJob* job, const LoadOptions& options, const std::string& extension, const std::string& folder,
          const Head& head, Model* model, std::string* error) {
  *model = Model{};
  if (!(options.creaseDegrees >= 0.0 && options.creaseDegrees <= 180.0)) {
    *error = "the crease angle must lie between 0 and 180 degrees";
    return false;
  }
  Team team;  // the threads of every step below
  Reached(job->progress, LoadStage::Reading);
  load::Scratch scratch;
  // A binary STL by its path is read by ADMesh.
  std::unique_ptr<aiScene> scene;
  if (job->path != nullptr && extension == "stl") {
    try {
      if (job->progress != nullptr) job->progress->fileBytes.store(0, std::memory_order_relaxed);  // not counted
      scene = load::ReadBinaryStl(*job->path, head.bytes, head.size, load::LoadThreads(options.threads), &scratch);
      if (job->progress != nullptr) {
        job->progress->fileBytes.store(head.size, std::memory_order_relaxed);
        if (scene != nullptr) job->progress->bytesRead.store(head.size, std::memory_order_relaxed);
      }
    } catch (const std::bad_alloc&) {
      *error = "out of memory while reading";
      return false;
    }
  }
  if (scene == nullptr) {
    // One import at a time in a process: files read at once on several
    // threads of one process were seen to corrupt the importer's heap. Only
    // the importer's own life is held to it; the copy after it runs on as
    // many threads as it likes.
    static std::mutex importing;
    const std::lock_guard<std::mutex> one(importing);
    Assimp::Importer importer;
    const bool imported = ImportWithAssimp(job, &importer, extension, head, &scene, error);
    job->importer = nullptr;
    if (!imported) return false;
  }
  try {
    if (!BuildModel(scene.get(), scene.get(), options, extension, folder, model, error, job->progress, &scratch)) {
      *model = Model{};
      return false;
    }
  } catch (const std::bad_alloc&) {
    *model = Model{};
    *error = "out of memory while copying the model";
    return false;
  }
  return true;
}

// assimp's reader for the file: the scene, the loader's own from here so
// that its meshes can be freed as they are copied; false with the reason.
bool ImportWithAssimp(ImportJob* job, Assimp::Importer* importer, const std::string& extension, const Head& head,
                      std::unique_ptr<aiScene>* scene, std::string* error) {
  if (job->progress != nullptr && job->path != nullptr)
    importer->SetIOHandler(new CountingIOSystem(&job->progress->bytesRead));  // the importer's to delete
  job->importer = importer;
  Import(job);
  if (job->pointsOnly) {
    *error = "no polygons to draw, only points and lines";
    return false;
  }
  if (job->scene == nullptr) {
    if (std::string known = KnownFormatReason(extension, head); !known.empty()) {
      *error = known;
      return false;
    }
    // assimp calls a file read from memory by a made-up name.
    *error = CleanReason(job->error, {job->path != nullptr ? *job->path : std::string(),
                                      std::string("$$$___magic___$$$.") + (job->hint ? *job->hint : std::string())});
    return false;
  }
  scene->reset(importer->GetOrphanedScene());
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
    Team team;
    load::Scratch scratch;
    if (BuildModel(scene, nullptr, options, std::string(), std::string(), model, error, nullptr, &scratch)) return true;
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

const char* LoadStageName(LoadStage stage) {
  switch (stage) {
    case LoadStage::Starting: return "starting";
    case LoadStage::Reading: return "reading";
    case LoadStage::Checking: return "checking";
    case LoadStage::Copying: return "copying polygons";
    case LoadStage::Joining: return "joining corners";
    case LoadStage::Normals: return "making normals";
    case LoadStage::Finishing: return "finishing";
    case LoadStage::Done: return "done";
  }
  return "loading";
}

LoadStage LoadProgress::Stage() const {
  const uint32_t value = stage.load(std::memory_order_relaxed);
  return value <= static_cast<uint32_t>(LoadStage::Done) ? static_cast<LoadStage>(value) : LoadStage::Starting;
}

bool LoadModel(const std::string& path, const LoadOptions& options, Model* model, std::string* error,
               LoadProgress* progress) {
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
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    *error = "a pipe, not a model file (a model on standard input is read with '-')";
    return false;
  }
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    *error = "a device, not a model file";
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  if (status.st_size == 0) {
    *error = "the file is empty";
    return false;
  }
  Head head;
  head.size = static_cast<uint64_t>(status.st_size);
  if (progress != nullptr) progress->fileBytes.store(head.size, std::memory_order_relaxed);
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    head.bytes.resize(84);
    head.bytes.resize(std::fread(head.bytes.data(), 1, head.bytes.size(), file));
    std::fclose(file);
  } else {
    *error = std::strerror(errno);
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  ImportJob job;
  job.path = &path;
  job.progress = progress;
  return Load(&job, options, ExtensionOf(path), folder, head, model, error);
}

bool LoadModelFromMemory(const void* data, size_t size, const std::string& hint, const LoadOptions& options,
                         Model* model, std::string* error, LoadProgress* progress) {
  if (size == 0) {
    *error = "the file is empty";
    return false;
  }
  Head head;
  head.size = size;
  head.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + std::min<size_t>(size, 84));
  ImportJob job;
  job.data = data;
  job.size = size;
  job.hint = &hint;
  job.progress = progress;
  return Load(&job, options, Lower(hint), "", head, model, error);
}

}  // namespace qvx::model

// Binary STL files read by ADMesh: for a big file it reads in about half the
// time assimp's reader takes, and it gives the facets as they lie in the
// file, without a block of memory for every face.
#include <admesh/stl.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/load_steps.h"

namespace qvx::model::load {
namespace {

constexpr size_t kHeaderBytes = 80;
constexpr size_t kFacetBytes = 50;  // in the file: normal, three corners, two attribute bytes

bool HeaderHas(const uint8_t* header, const char* word) {
  const size_t length = std::strlen(word);
  for (size_t at = 0; at + length <= kHeaderBytes; ++at)
    if (std::memcmp(header + at, word, length) == 0) return true;
  return false;
}

}  // namespace

std::unique_ptr<aiScene> ReadBinaryStl(const std::string& path, const std::vector<uint8_t>& head, uint64_t size,
                                       int threads, Scratch* scratch) {
  // Only a file that is binary STL beyond doubt: its size what its count
  // says, and nothing in its header that assimp's reader reads as text or
  // as colours (those files are left to it).
  if (head.size() < kHeaderBytes + 4 || size < kHeaderBytes + 4 + kFacetBytes) return nullptr;
  uint32_t count = 0;
  std::memcpy(&count, head.data() + kHeaderBytes, 4);
  if (count == 0 || size != kHeaderBytes + 4 + uint64_t{count} * kFacetBytes) return nullptr;
  size_t first = 0;
  while (first < kHeaderBytes &&
         (head[first] == ' ' || head[first] == '\t' || head[first] == '\n' || head[first] == '\r'))
    ++first;
  if (first + 5 <= kHeaderBytes && std::memcmp(head.data() + first, "solid", 5) == 0) return nullptr;
  if (HeaderHas(head.data(), "COLOR=") || HeaderHas(head.data(), "MATERIAL=")) return nullptr;
  // ADMesh takes a file for binary by a byte above 127 among the 128 after
  // the header, else for text (and counts its lines): such a file, and one
  // too short for the test, is left to assimp.
  if (count < 3) return nullptr;
  {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    uint8_t after[128];
    const bool got =
        std::fseek(file, kHeaderBytes, SEEK_SET) == 0 && std::fread(after, 1, sizeof after, file) == sizeof after;
    std::fclose(file);
    if (!got) return nullptr;
    bool high = false;
    for (uint8_t byte : after) high = high || byte > 127;
    if (!high) return nullptr;
  }

  stl_file stl{};
  stl_initialize(&stl);
  stl_count_facets(&stl, const_cast<char*>(path.c_str()));
  if (stl.error || stl.stats.type != binary || stl.stats.number_of_facets != static_cast<int>(count) ||
      count > static_cast<uint32_t>(INT32_MAX) / 3) {
    if (!stl.error && stl.fp != nullptr) std::fclose(stl.fp);
    return nullptr;
  }
  try {
    stl.facet_start = static_cast<stl_facet*>(scratch->Take(size_t{count} * sizeof(stl_facet)));
  } catch (const std::bad_alloc&) {
    std::fclose(stl.fp);
    throw;
  }
  stl.stats.facets_malloced = static_cast<int>(count);
  stl_read(&stl, 0, 1);
  if (stl.error) return nullptr;  // its file is closed by ADMesh
  std::fclose(stl.fp);
  stl.fp = nullptr;
  const stl_facet* facet = stl.facet_start;
  // Colours are in the attribute bytes' top bit: assimp's reader takes them.
  std::atomic<bool> coloured{false};
  ForChunks(count, threads, [&](size_t from, size_t to) {
    for (size_t f = from; f < to; ++f)
      if ((static_cast<uint8_t>(facet[f].extra[1]) & 0x80) != 0) coloured = true;
  });
  if (coloured) return nullptr;

  // The scene assimp's reader gives for this header and first facet (its
  // material, nodes and metadata), with the whole file's facets as its mesh.
  uint8_t small[kHeaderBytes + 4 + kFacetBytes];
  std::memcpy(small, head.data(), kHeaderBytes);
  const uint32_t one = 1;
  std::memcpy(small + kHeaderBytes, &one, 4);
  std::memcpy(small + kHeaderBytes + 4, &facet[0], 48);
  std::memcpy(small + kHeaderBytes + 4 + 48, facet[0].extra, 2);
  Assimp::Importer importer;
  if (importer.ReadFileFromMemory(small, sizeof small, 0, "stl") == nullptr) return nullptr;
  std::unique_ptr<aiScene> scene(importer.GetOrphanedScene());
  if (scene == nullptr || scene->mNumMeshes != 1 || scene->mMeshes[0] == nullptr ||
      scene->mMeshes[0]->mColors[0] != nullptr)
    return nullptr;
  aiMesh* mesh = scene->mMeshes[0];
  delete[] mesh->mVertices;
  mesh->mVertices = nullptr;
  delete[] mesh->mNormals;  // not used: an STL's normals are made from its faces
  mesh->mNormals = nullptr;
  delete[] mesh->mFaces;
  mesh->mFaces = nullptr;
  mesh->mNumVertices = mesh->mNumFaces = 0;

  auto* vertices = new aiVector3D[size_t{count} * 3];
  mesh->mVertices = vertices;
  mesh->mNumVertices = count * 3;
  mesh->mNumFaces = count;  // a triangle soup: no face array
  ForChunks(count, threads, [&](size_t from, size_t to) {
    for (size_t f = from; f < to; ++f)
      for (int c = 0; c < 3; ++c) {
        const stl_vertex& v = facet[f].vertex[c];
        vertices[3 * f + c] = aiVector3D(v.x, v.y, v.z);
      }
  });
  return scene;
}

}  // namespace qvx::model::load

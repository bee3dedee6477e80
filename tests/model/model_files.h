// Small model files made by the tests: OBJ and PLY text, binary STL, and
// glTF 2.0 with its buffer embedded, for scene graphs and materials.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvx::model_test {

// The cube from -1 to 1 as six quads, counter-clockwise seen from outside.
inline std::string CubeObj() {
  return "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
         "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
         "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
}

inline std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
    out += kDigits[(chunk >> 18) & 63];
    out += kDigits[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
  }
  return out;
}

template <typename T>
void Append(std::vector<uint8_t>* bytes, T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes->insert(bytes->end(), raw, raw + sizeof(T));
}

struct GltfOptions {
  int depth = 1;       // nodes in a chain, the mesh on the last
  float stepZ = 0.0f;  // translation of every node along z
  float scale = 1.0f;  // scale of the first node
  float color[3] = {0.2f, 0.6f, 1.0f};
  bool material = true;
};

// One triangle (0,0,0), (1,0,0), (0,1,0) under a chain of nodes.
inline std::string TriangleGltf(const GltfOptions& options) {
  std::vector<uint8_t> buffer;
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (float p : positions) Append(&buffer, p);
  for (uint16_t i : {0, 1, 2}) Append(&buffer, i);
  Append<uint16_t>(&buffer, 0);  // padding to four bytes
  std::string nodes;
  for (int i = 0; i < options.depth; ++i) {
    if (i) nodes += ",";
    nodes += "{";
    if (i + 1 < options.depth)
      nodes += "\"children\":[" + std::to_string(i + 1) + "],";
    else
      nodes += "\"mesh\":0,";
    nodes += "\"translation\":[0,0," + std::to_string(options.stepZ) + "]";
    if (i == 0)
      nodes += ",\"scale\":[" + std::to_string(options.scale) + "," + std::to_string(options.scale) + "," +
               std::to_string(options.scale) + "]";
    nodes += "}";
  }
  std::string material;
  if (options.material)
    material = ",\"materials\":[{\"name\":\"paint\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[" +
               std::to_string(options.color[0]) + "," + std::to_string(options.color[1]) + "," +
               std::to_string(options.color[2]) + ",1]}}]";
  return std::string("{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],") + "\"nodes\":[" +
         nodes + "]," + "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1" +
         (options.material ? ",\"material\":0" : "") + "}]}]," +
         "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
         "\"min\":[0,0,0],\"max\":[1,1,0]},"
         "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],"
         "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
         "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6}],"
         "\"buffers\":[{\"byteLength\":" +
         std::to_string(buffer.size()) + ",\"uri\":\"data:application/octet-stream;base64," + Base64(buffer) + "\"}]" +
         material + "}";
}

// A binary STL: its 80-byte header, the triangle count it claims, and the
// triangles given (normal, three corners, attribute word).
struct StlTriangle {
  float normal[3];
  float corners[9];
};
inline std::string BinaryStl(uint32_t claimed, const std::vector<StlTriangle>& triangles) {
  std::vector<uint8_t> bytes(80, ' ');
  Append(&bytes, claimed);
  for (const StlTriangle& t : triangles) {
    for (float v : t.normal) Append(&bytes, v);
    for (float v : t.corners) Append(&bytes, v);
    Append<uint16_t>(&bytes, 0);
  }
  return std::string(bytes.begin(), bytes.end());
}

// A 24-bit BMP of the pixels given, left to right in one row, as R,G,B.
inline std::vector<uint8_t> BmpRow(const std::vector<std::array<uint8_t, 3>>& pixels) {
  const uint32_t rowBytes = (static_cast<uint32_t>(pixels.size()) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> bytes{'B', 'M'};
  Append<uint32_t>(&bytes, 54 + rowBytes);
  Append<uint32_t>(&bytes, 0);
  Append<uint32_t>(&bytes, 54);
  Append<uint32_t>(&bytes, 40);
  Append<int32_t>(&bytes, static_cast<int32_t>(pixels.size()));
  Append<int32_t>(&bytes, 1);
  Append<uint16_t>(&bytes, 1);
  Append<uint16_t>(&bytes, 24);
  for (int i = 0; i < 6; ++i) Append<uint32_t>(&bytes, 0);
  for (const auto& p : pixels) bytes.insert(bytes.end(), {p[2], p[1], p[0]});
  while ((bytes.size() - 54) % 4 != 0) bytes.push_back(0);
  return bytes;
}

// A unit quad in z = 0 whose texture coordinates run over u0..u1 (v 0..1),
// its material's base colour the texture given (embedded), and, when
// `camera`, a camera node named "cam" 5 units along +z looking at it.
inline std::string TexturedQuadGltf(const std::vector<uint8_t>& image, float u0, float u1, bool camera = false) {
  std::vector<uint8_t> buffer;
  const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  for (float p : positions) Append(&buffer, p);
  const float uv[8] = {u0, 1, u1, 1, u1, 0, u0, 0};  // glTF's v runs down the image
  for (float t : uv) Append(&buffer, t);
  for (uint16_t i : {0, 1, 2, 0, 2, 3}) Append(&buffer, i);
  const std::string nodes =
      camera ? "[{\"mesh\":0},{\"name\":\"cam\",\"camera\":0,\"translation\":[0.5,0.5,5]}]" : "[{\"mesh\":0}]";
  return std::string("{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":") +
         (camera ? "[0,1]" : "[0]") + "}],\"nodes\":" + nodes +
         ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,"
         "\"material\":0}]}],"
         "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
         "\"textures\":[{\"source\":0}],"
         "\"images\":[{\"uri\":\"data:image/bmp;base64," +
         Base64(image) + "\"}]," +
         (camera ? "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.8,"
                   "\"znear\":0.1,\"aspectRatio\":1.0}}],"
                 : "") +
         "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":4,\"type\":\"VEC3\","
         "\"min\":[0,0,0],\"max\":[1,1,0]},"
         "{\"bufferView\":1,\"componentType\":5126,\"count\":4,\"type\":\"VEC2\"},"
         "{\"bufferView\":2,\"componentType\":5123,\"count\":6,\"type\":\"SCALAR\"}],"
         "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":48},"
         "{\"buffer\":0,\"byteOffset\":48,\"byteLength\":32},{\"buffer\":0,\"byteOffset\":80,\"byteLength\":12}],"
         "\"buffers\":[{\"byteLength\":" +
         std::to_string(buffer.size()) + ",\"uri\":\"data:application/octet-stream;base64," + Base64(buffer) + "\"}]}";
}

// A binary little-endian PLY of triangles, each with three vertices of its
// own (as a reader that shares nothing gives them).
inline std::string BinaryPlySoup(const std::vector<std::array<float, 9>>& triangles) {
  std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(triangles.size() * 3) +
                     "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                     std::to_string(triangles.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
  std::vector<uint8_t> body;
  for (const auto& t : triangles)
    for (float v : t) Append(&body, v);
  for (int32_t i = 0; i < static_cast<int32_t>(triangles.size()); ++i) {
    body.push_back(3);
    for (int32_t k = 0; k < 3; ++k) Append<int32_t>(&body, 3 * i + k);
  }
  return text + std::string(body.begin(), body.end());
}

}  // namespace qvx::model_test

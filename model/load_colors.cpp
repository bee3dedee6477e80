// The colours a file gives its polygons: the materials' own, and the mean
// colour of a diffuse texture over a polygon (decoded by stb's image
// library). The renderer draws one surface colour a polygon: a dense mesh
// then reads like its texture, in the renderer's own look.
#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>
#include <dirent.h>
#include <sched.h>
#include <stb_image.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "model/load_steps.h"
#include "model/model.h"

namespace qvx::model::load {

int LoadThreads(int asked) {
  if (asked > 0) return asked;
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(count, 1, 8);
}

namespace {

constexpr int kLargestTextureSide = 16384;

float Channel(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// A material's surface colour, or the demos' where it has none of its own.
Vector3 OwnColor(const aiMaterial* material) {
  if (material == nullptr) return kDemoSurfaceColor;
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
  return Vector3{Channel(color.r), Channel(color.g), Channel(color.b)};
}

// The texture a material draws its diffuse colour from, and its channel of
// texture coordinates; false when it names none.
bool DiffuseTexture(const aiMaterial* material, std::string* name, unsigned* channel) {
  for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
    if (material->GetTextureCount(type) == 0) continue;
    aiString path;
    unsigned uvIndex = 0;
    if (material->GetTexture(type, 0, &path, nullptr, &uvIndex) != AI_SUCCESS) continue;
    *name = path.C_Str();
    *channel = uvIndex < AI_MAX_NUMBER_OF_TEXTURECOORDS ? uvIndex : 0;
    return true;
  }
  return false;
}

// A texture name as a file beside the model: backslashes as slashes, a
// "file://" or "./" prefix dropped; an absolute name is tried as it is and
// then by its last part beside the model.
std::vector<std::string> CandidatePaths(std::string name, const std::string& folder) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.rfind("file://", 0) == 0) name = name.substr(7);
  while (name.rfind("./", 0) == 0) name = name.substr(2);
  std::vector<std::string> paths;
  if (!name.empty() && name[0] == '/') paths.push_back(name);
  if (!folder.empty() && (name.empty() || name[0] != '/')) paths.push_back(folder + "/" + name);
  const size_t slash = name.rfind('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (!folder.empty() && slash != std::string::npos) paths.push_back(folder + "/" + last);
  // Files made on systems whose names ignore case: the one beside the model
  // whose name differs only in case.
  if (DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name != last && strcasecmp(entry->d_name, last.c_str()) == 0)
        paths.push_back(folder + "/" + entry->d_name);
    closedir(dir);
  }
  return paths;
}

}  // namespace

bool Texture::FromRgba(const uint8_t* pixels, int width, int height, int channels) {
  // A texture over 4096 x 4096 texels is first halved, as 8-bit texels,
  // until it is not: its means stay what they were, and its levels fit in a
  // few hundred megabytes.
  std::vector<uint8_t> halved;
  while (static_cast<size_t>(width) * static_cast<size_t>(height) > size_t{4096} * 4096) {
    const int w = std::max(1, width / 2), h = std::max(1, height / 2);
    std::vector<uint8_t> next(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          unsigned sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              const size_t at = static_cast<size_t>(std::min(height - 1, 2 * y + dy)) * static_cast<size_t>(width) +
                                static_cast<size_t>(std::min(width - 1, 2 * x + dx));
              sum += pixels[at * static_cast<size_t>(channels) + (channels >= 3 ? c : 0)];
            }
          next[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + c] =
              static_cast<uint8_t>((sum + 2) / 4);
        }
    halved.swap(next);
    pixels = halved.data();
    width = w;
    height = h;
    channels = 3;
  }
  Level top;
  top.width = width;
  top.height = height;
  top.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i)
    for (int c = 0; c < 3; ++c)
      top.rgb[i * 3 + c] = pixels[i * static_cast<size_t>(channels) + (channels >= 3 ? c : 0)] / 255.0f;
  levels_.clear();
  levels_.push_back(std::move(top));
  // Each smaller level the mean of 2 x 2 texels (one where a side is odd).
  while (levels_.back().width > 1 || levels_.back().height > 1) {
    const Level& from = levels_.back();
    Level next;
    next.width = std::max(1, from.width / 2);
    next.height = std::max(1, from.height / 2);
    next.rgb.resize(static_cast<size_t>(next.width) * static_cast<size_t>(next.height) * 3);
    for (int y = 0; y < next.height; ++y)
      for (int x = 0; x < next.width; ++x)
        for (int c = 0; c < 3; ++c) {
          double sum = 0.0;
          int taken = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              const int sx = std::min(from.width - 1, 2 * x + dx), sy = std::min(from.height - 1, 2 * y + dy);
              sum += from.rgb[(static_cast<size_t>(sy) * from.width + sx) * 3 + c];
              ++taken;
            }
          next.rgb[(static_cast<size_t>(y) * next.width + x) * 3 + c] = static_cast<float>(sum / taken);
        }
    levels_.push_back(std::move(next));
  }
  return true;
}

bool Texture::Load(const aiScene* scene, const std::string& name, const std::string& folder, std::string* problem) {
  auto decode = [&](const stbi_uc* bytes, size_t size) {
    if (size > static_cast<size_t>(INT32_MAX)) return false;
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels) == 0 || width < 1 ||
        height < 1 || width > kLargestTextureSide || height > kLargestTextureSide) {
      *problem = "texture '" + name + "' is not an image this reader decodes";
      return false;
    }
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 3);
    if (pixels == nullptr) {
      *problem = "texture '" + name + "' could not be decoded (" + stbi_failure_reason() + ")";
      return false;
    }
    const bool made = FromRgba(pixels, width, height, 3);
    stbi_image_free(pixels);
    return made;
  };
  if (const aiTexture* embedded = scene->GetEmbeddedTexture(name.c_str())) {
    if (embedded->pcData == nullptr) return false;
    if (embedded->mHeight == 0) return decode(reinterpret_cast<const stbi_uc*>(embedded->pcData), embedded->mWidth);
    if (embedded->mWidth > static_cast<unsigned>(kLargestTextureSide) ||
        embedded->mHeight > static_cast<unsigned>(kLargestTextureSide))
      return false;
    std::vector<uint8_t> rgb(size_t{embedded->mWidth} * embedded->mHeight * 3);
    for (size_t i = 0; i < size_t{embedded->mWidth} * embedded->mHeight; ++i) {
      rgb[i * 3] = embedded->pcData[i].r;
      rgb[i * 3 + 1] = embedded->pcData[i].g;
      rgb[i * 3 + 2] = embedded->pcData[i].b;
    }
    return FromRgba(rgb.data(), static_cast<int>(embedded->mWidth), static_cast<int>(embedded->mHeight), 3);
  }
  if (!name.empty() && name[0] == '*') {
    *problem = "texture '" + name + "' is not in the file";
    return false;
  }
  for (const std::string& path : CandidatePaths(name, folder)) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) continue;
    std::vector<stbi_uc> bytes;
    uint8_t block[65536];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
      bytes.insert(bytes.end(), block, block + got);
      if (bytes.size() > (size_t{1} << 30)) break;
    }
    std::fclose(file);
    return decode(bytes.data(), bytes.size());
  }
  *problem = folder.empty() ? "texture '" + name + "' is a file beside the model, which a model read from memory lacks"
                            : "texture '" + name + "' is not found beside the model";
  return false;
}

Vector3 Texture::Sample(const Level& level, double u, double v) const {
  // Wrapping, with v up: the image's top row is v = 1. Bilinear between the
  // four nearest texels.
  const double x = (u - std::floor(u)) * level.width - 0.5;
  const double y = (1.0 - (v - std::floor(v))) * level.height - 0.5;
  const double fx = std::floor(x), fy = std::floor(y);
  const double ax = x - fx, ay = y - fy;
  auto wrap = [](long i, int n) { return static_cast<size_t>(((i % n) + n) % n); };
  double sum[3] = {0.0, 0.0, 0.0};
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      const double weight = (dx ? ax : 1.0 - ax) * (dy ? ay : 1.0 - ay);
      const size_t at = (wrap(static_cast<long>(fy) + dy, level.height) * level.width +
                         wrap(static_cast<long>(fx) + dx, level.width)) *
                        3;
      for (int c = 0; c < 3; ++c) sum[c] += weight * level.rgb[at + c];
    }
  return Vector3{static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])};
}

Vector3 Texture::MeanOver(const aiVector3D* const* uv, size_t count) const {
  if (levels_.empty() || count == 0) return Vector3{};
  // The polygon as a fan of triangles, each weighed by its area in texture
  // space; each sampled at 15 points of a grid over it (its corners, edges
  // and inside), on the level where it spans about four texels, so that the
  // samples together cover what it covers.
  const Level& top = levels_[0];
  double sum[3] = {0.0, 0.0, 0.0};
  double weightSum = 0.0;
  auto sampleTriangle = [&](const aiVector3D& a, const aiVector3D& b, const aiVector3D& c, double weight) {
    const double spanU = (std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x})) * static_cast<float>(top.width);
    const double spanV = (std::max({a.y, b.y, c.y}) - std::min({a.y, b.y, c.y})) * static_cast<float>(top.height);
    const double span = std::max(spanU, spanV);
    size_t level = 0;
    for (double s = span; s > 4.0 && level + 1 < levels_.size(); s /= 2.0) ++level;
    constexpr int kSteps = 4;
    double local[3] = {0.0, 0.0, 0.0};
    int samples = 0;
    for (int i = 0; i <= kSteps; ++i)
      for (int j = 0; i + j <= kSteps; ++j) {
        const double wb = static_cast<double>(i) / kSteps, wc = static_cast<double>(j) / kSteps, wa = 1.0 - wb - wc;
        const Vector3 s = Sample(levels_[level], wa * a.x + wb * b.x + wc * c.x, wa * a.y + wb * b.y + wc * c.y);
        local[0] += s.x, local[1] += s.y, local[2] += s.z;
        ++samples;
      }
    for (int k = 0; k < 3; ++k) sum[k] += weight * local[k] / samples;
    weightSum += weight;
  };
  for (size_t i = 1; i + 1 < count; ++i) {
    const aiVector3D &a = *uv[0], &b = *uv[i], &c = *uv[i + 1];
    const double area = std::fabs((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                                  (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y));
    if (std::isfinite(area) && area > 0.0) sampleTriangle(a, b, c, area);
  }
  if (!(weightSum > 0.0)) {
    // No area in texture space: the mean of the corners' texels.
    for (size_t i = 0; i < count; ++i) {
      const Vector3 s = Sample(top, uv[i]->x, uv[i]->y);
      sum[0] += s.x, sum[1] += s.y, sum[2] += s.z;
    }
    weightSum = static_cast<double>(count);
  }
  return Vector3{static_cast<float>(sum[0] / weightSum), static_cast<float>(sum[1] / weightSum),
                 static_cast<float>(sum[2] / weightSum)};
}

std::vector<MaterialColors> ReadMaterials(const aiScene* scene, bool textures, const std::string& folder,
                                          std::string* problem) {
  std::vector<MaterialColors> colors(scene->mNumMaterials);
  std::map<std::string, std::shared_ptr<Texture>> decoded;
  for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
    const aiMaterial* material = scene->mMaterials[m];
    MaterialColors& entry = colors[m];
    entry.color = OwnColor(material);
    if (material == nullptr) continue;
    std::string name;
    if (!DiffuseTexture(material, &name, &entry.uvChannel)) continue;
    entry.textured = true;
    if (!textures) continue;
    // glTF's base colour factor tints its texture; other formats' diffuse
    // colour is what the texture replaces.
    aiColor4D factor;
    if (material->Get(AI_MATKEY_BASE_COLOR, factor) == AI_SUCCESS)
      entry.factor = Vector3{Channel(factor.r), Channel(factor.g), Channel(factor.b)};
    auto [slot, added] = decoded.try_emplace(name);
    if (added) {
      auto texture = std::make_shared<Texture>();
      std::string reason;
      bool loaded = false;
      try {
        loaded = texture->Load(scene, name, folder, &reason);
      } catch (const std::bad_alloc&) {
        reason = "texture '" + name + "' needs more memory than this process may take";
      }
      if (loaded)
        slot->second = std::move(texture);
      else if (problem->empty())
        *problem = reason.empty() ? "texture '" + name + "' could not be read" : reason;
    }
    entry.texture = slot->second;
  }
  return colors;
}

}  // namespace qvx::model::load

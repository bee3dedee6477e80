// The answer's layout: a fixed header (a tag, what it holds, the seven
// arrays' lengths, the bounds and the notes), then the arrays one after the
// other, or the reason's bytes. Both ends are the same program, so the
// numbers are in this machine's own order.
#include "model/model_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace qvx::model {
namespace {

// A field added to Model, Bounds or LoadNotes must be carried here too
// (written, read back and checked); these fail the build until it is.
static_assert(sizeof(Model) <= 8 + 7 * sizeof(std::vector<Vector3>) + sizeof(Bounds) + sizeof(LoadNotes) + 8,
              "a new Model field must be carried by the answer");
static_assert(sizeof(Bounds) == 10 * sizeof(float), "a new Bounds field must be carried by the answer");
static_assert(sizeof(LoadNotes) == 3 * sizeof(uint64_t) + 8, "a new LoadNotes field must be carried by the answer");

constexpr uint64_t kTag = 0x31414D5856514Cull;  // "LQVXMA1"
constexpr uint32_t kHoldsModel = 1;
constexpr uint32_t kHoldsReason = 2;
constexpr uint64_t kLongestReason = 4096;

struct Header {
  uint64_t tag = kTag;
  uint32_t holds = 0;
  int32_t kind = 0;
  // positions, normals, faceNormals, corners, firstCorner, colorIndex,
  // colors; for a reason, lengths[0] is its byte count.
  uint64_t lengths[7] = {};
  float bounds[10] = {};  // min, max, centre, radius
  uint64_t notes[6] = {};  // points, lines and degenerate polygons skipped, textures, normals made, meshes
};
static_assert(std::is_trivially_copyable_v<Header>);

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, uint64_t offset, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

template <typename T>
bool WriteArray(int fd, const std::vector<T>& array) {
  return array.empty() || WriteAll(fd, array.data(), array.size() * sizeof(T));
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool AllFinite(const std::vector<Vector3>& vectors) {
  for (const Vector3& v : vectors)
    if (!Finite(v)) return false;
  return true;
}

// The fault in a model as read, or "" when it is one LoadModel could give.
const char* Fault(const Model& m) {
  const size_t polygons = m.PolygonCount();
  if (m.kind != kSmoothPolygon && m.kind != kFacetedPolygon) return "an unknown polygon kind";
  if (polygons == 0 || polygons > kPolygonLimit) return "a polygon count outside the limits";
  if (m.positions.empty() || m.positions.size() > kVertexLimit) return "a vertex count outside the limits";
  if (m.kind == kSmoothPolygon ? m.normals.size() != m.positions.size() || !m.faceNormals.empty()
                               : m.faceNormals.size() != polygons || !m.normals.empty())
    return "normals that do not match the polygons";
  if (m.firstCorner[0] != 0 || m.firstCorner[polygons] != m.corners.size()) return "corner offsets out of step";
  for (size_t p = 0; p < polygons; ++p) {
    if (m.firstCorner[p + 1] < m.firstCorner[p]) return "corner offsets out of step";
    const uint32_t count = m.firstCorner[p + 1] - m.firstCorner[p];
    if (count < 3 || count > kCornerLimit) return "a polygon with a corner count outside the limits";
  }
  for (uint32_t corner : m.corners)
    if (corner >= m.positions.size()) return "a corner that names no vertex";
  if (m.colors.empty() || m.colorIndex.size() != polygons) return "colours that do not match the polygons";
  for (uint32_t color : m.colorIndex)
    if (color >= m.colors.size()) return "a polygon whose colour is not there";
  if (!AllFinite(m.positions) || !AllFinite(m.normals) || !AllFinite(m.faceNormals) || !AllFinite(m.colors))
    return "a number that is not finite";
  const Bounds& b = m.bounds;
  if (!Finite(b.min) || !Finite(b.max) || !Finite(b.centre) || !std::isfinite(b.radius) || b.radius < 0.0f)
    return "bounds that are not finite";
  return "";
}

template <typename T>
bool ReadArray(int fd, uint64_t* offset, uint64_t length, std::vector<T>* array) {
  array->resize(length);
  if (length == 0) return true;
  const size_t bytes = length * sizeof(T);
  if (!ReadAll(fd, *offset, array->data(), bytes)) return false;
  *offset += bytes;
  return true;
}

}  // namespace

bool WriteModelAnswer(int fd, const Model& model) {
  Header header;
  header.holds = kHoldsModel;
  header.kind = model.kind;
  const uint64_t lengths[7] = {model.positions.size(),   model.normals.size(),    model.faceNormals.size(),
                               model.corners.size(),     model.firstCorner.size(), model.colorIndex.size(),
                               model.colors.size()};
  std::memcpy(header.lengths, lengths, sizeof lengths);
  const Bounds& b = model.bounds;
  const float bounds[10] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z, b.centre.x, b.centre.y, b.centre.z,
                            b.radius};
  std::memcpy(header.bounds, bounds, sizeof bounds);
  const LoadNotes& n = model.notes;
  const uint64_t notes[6] = {n.pointsSkipped, n.linesSkipped, n.degenerateSkipped, n.hasTextures ? 1u : 0u,
                             n.normalsGenerated ? 1u : 0u, n.meshes};
  std::memcpy(header.notes, notes, sizeof notes);
  return WriteAll(fd, &header, sizeof header) && WriteArray(fd, model.positions) && WriteArray(fd, model.normals) &&
         WriteArray(fd, model.faceNormals) && WriteArray(fd, model.corners) && WriteArray(fd, model.firstCorner) &&
         WriteArray(fd, model.colorIndex) && WriteArray(fd, model.colors);
}

bool WriteRefusalAnswer(int fd, const std::string& reason) {
  Header header;
  header.holds = kHoldsReason;
  header.lengths[0] = reason.size() < kLongestReason ? reason.size() : kLongestReason;
  return WriteAll(fd, &header, sizeof header) && WriteAll(fd, reason.data(), header.lengths[0]);
}

Answer ReadAnswer(int fd, Model* model, std::string* reason) {
  *model = Model{};
  reason->clear();
  auto malformed = [&](const char* fault) {
    *model = Model{};
    *reason = fault;
    return Answer::Malformed;
  };
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_size < 0) return malformed("the answer cannot be read");
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  Header header;
  if (size < sizeof header || !ReadAll(fd, 0, &header, sizeof header) || header.tag != kTag)
    return malformed("no answer");
  if (header.holds == kHoldsReason) {
    const uint64_t length = header.lengths[0];
    if (length == 0 || length > kLongestReason || size != sizeof header + length) return malformed("a broken answer");
    reason->resize(length);
    if (!ReadAll(fd, sizeof header, reason->data(), length)) return malformed("a broken answer");
    // One line of text: anything else becomes a space.
    for (char& c : *reason)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return Answer::Refusal;
  }
  if (header.holds != kHoldsModel) return malformed("a broken answer");
  // Every length within what the answer's size can hold before anything is
  // allocated for it.
  const uint64_t elementBytes[7] = {sizeof(Vector3),  sizeof(Vector3),  sizeof(Vector3), sizeof(uint32_t),
                                    sizeof(uint32_t), sizeof(uint32_t), sizeof(Vector3)};
  uint64_t expected = sizeof header;
  for (int i = 0; i < 7; ++i) {
    if (header.lengths[i] > size / elementBytes[i]) return malformed("a broken answer");
    expected += header.lengths[i] * elementBytes[i];
    if (expected > size) return malformed("a broken answer");
  }
  if (expected != size || header.lengths[4] < 2) return malformed("a broken answer");
  for (int i = 3; i < 6; ++i)
    if (header.lengths[i] > uint64_t{UINT32_MAX}) return malformed("a broken answer");
  if (header.notes[3] > 1 || header.notes[4] > 1) return malformed("a broken answer");
  try {
    model->kind = static_cast<PolygonKind>(header.kind);
    if (header.kind != model->kind) return malformed("an unknown polygon kind");
    uint64_t offset = sizeof header;
    if (!ReadArray(fd, &offset, header.lengths[0], &model->positions) ||
        !ReadArray(fd, &offset, header.lengths[1], &model->normals) ||
        !ReadArray(fd, &offset, header.lengths[2], &model->faceNormals) ||
        !ReadArray(fd, &offset, header.lengths[3], &model->corners) ||
        !ReadArray(fd, &offset, header.lengths[4], &model->firstCorner) ||
        !ReadArray(fd, &offset, header.lengths[5], &model->colorIndex) ||
        !ReadArray(fd, &offset, header.lengths[6], &model->colors))
      return malformed("a broken answer");
  } catch (const std::bad_alloc&) {
    return malformed("out of memory for the model");
  }
  const float* f = header.bounds;
  model->bounds.min = {f[0], f[1], f[2]};
  model->bounds.max = {f[3], f[4], f[5]};
  model->bounds.centre = {f[6], f[7], f[8]};
  model->bounds.radius = f[9];
  LoadNotes& n = model->notes;
  n.pointsSkipped = header.notes[0];
  n.linesSkipped = header.notes[1];
  n.degenerateSkipped = header.notes[2];
  n.hasTextures = header.notes[3] == 1;
  n.normalsGenerated = header.notes[4] == 1;
  if (header.notes[5] > UINT32_MAX) return malformed("a broken answer");
  n.meshes = static_cast<uint32_t>(header.notes[5]);
  if (const char* fault = Fault(*model); *fault != '\0') return malformed(fault);
  return Answer::Model;
}

}  // namespace qvx::model

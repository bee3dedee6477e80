// The answer's layout: a fixed header (a tag, what it holds, the seven
// arrays' lengths, the bounds and the notes), then the arrays one after the
// other, or the reason's bytes. Both ends are the same program, so the
// numbers are in this machine's own order.
#include "model/model_transfer.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvx::model {
namespace {

// A field added to Model, Bounds, LoadNotes, ModelFrame or FileCamera must
// be carried here too (written, read back and checked); these fail the
// build until it is.
static_assert(sizeof(Model) ==
                  8 + 8 * sizeof(std::vector<Vector3>) + sizeof(Bounds) + sizeof(LoadNotes) + sizeof(ModelFrame),
              "a new Model field must be carried by the answer");
static_assert(sizeof(Bounds) == 10 * sizeof(float), "a new Bounds field must be carried by the answer");
static_assert(sizeof(LoadNotes) == 3 * sizeof(uint64_t) + 8 + sizeof(std::string) + 8,
              "a new LoadNotes field must be carried by the answer");
static_assert(sizeof(ModelFrame) == 5 * sizeof(double), "a new ModelFrame field must be carried by the answer");
static_assert(sizeof(FileCamera) == sizeof(std::string) + 9 * sizeof(float) + 4 + sizeof(double),
              "a new FileCamera field must be carried by the answer");

// ReadAnswer compares this before it uses any other header field, and answers "no answer" when it
// differs.
constexpr uint64_t kTag = 0x32414D5856514Cull;  // "LQVXMA2"
// The values start at 1, so a header whose holds was left at its default of 0 is taken for neither
// a model nor a reason.
constexpr uint32_t kHoldsModel = 1;
constexpr uint32_t kHoldsReason = 2;
// Both ends rely on this limit: the writers cut longer text to it and ReadAnswer refuses a larger
// byte count, so they must go on sharing it.
constexpr uint64_t kLongestText = 4096;  // a reason, a note, a camera's name
// 65536: the writer leaves out cameras past this count, while ReadAnswer refuses a header that
// claims more.
constexpr uint64_t kMostCameras = 1 << 16;

// Goes out and comes back as raw bytes, so it can hold no pointers. The two 32-bit members fill
// eight bytes and the ten floats forty, which leaves no gap before the 64-bit members that follow.
struct Header {
  uint64_t tag = kTag;
  uint32_t holds = 0;
  int32_t kind = 0;
  // positions, normals, faceNormals, corners, firstCorner, colorIndex,
  // colors; for a reason, lengths[0] is its byte count.
  uint64_t lengths[7] = {};
  float bounds[10] = {};  // min, max, centre, radius
  // points, lines and degenerate polygons skipped, meshes; then the flags:
  // textures, textures drawn, vertex colours, normals made, turned, both sides
  uint64_t notes[10] = {};
  uint64_t textureProblemBytes = 0;
  uint64_t frameUp = 0;
  double frame[4] = {};  // offset, scale
  uint64_t cameras = 0;  // each: name bytes, name, eye, lookAt, up, field of view
};
static_assert(std::is_trivially_copyable_v<Header>);

struct CameraHeader {
  uint64_t nameBytes = 0;
  float points[9] = {};
  // Nine floats take 36 bytes; this one brings them to 40, so the double after it is aligned and
  // the four bytes between are written as zero.
  float padding = 0.0f;
  double horizontalFovDegrees = 0.0;
};
static_assert(std::is_trivially_copyable_v<CameraHeader>);

// An empty array adds no bytes; its length of 0 in the header is all the reader needs.
template <typename T>
bool WriteArray(int fd, const std::vector<T>& array) {
  return array.empty() || WriteAll(fd, array.data(), array.size() * sizeof(T));
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// True for an empty array, which Fault relies on: one of the two normal arrays is empty in a model
// that gets that far.
bool AllFinite(const std::vector<Vector3>& vectors) {
  for (const Vector3& v : vectors)
    if (!Finite(v)) return false;
  return true;
}

// The fault in a model as read, or "" when it is one LoadModel could give.
const char* Fault(const Model& m) {
  // The order of the checks matters: the polygon count is settled before firstCorner is indexed
  // with it, and the array sizes before the indices into them are compared.
  const size_t polygons = m.PolygonCount();
  if (m.kind != kSmoothPolygon && m.kind != kFacetedPolygon) return "an unknown polygon kind";
  if (polygons == 0 || polygons > kPolygonLimit) return "a polygon count outside the limits";
  if (m.positions.empty() || m.positions.size() > kCornerTotalLimit) return "a vertex count outside the limits";
  // A smooth model has one normal for each vertex and no face normals; a faceted one has one face
  // normal for each polygon and no vertex normals.
  if (m.kind == kSmoothPolygon ? m.normals.size() != m.positions.size() || !m.faceNormals.empty()
                               : m.faceNormals.size() != polygons || !m.normals.empty())
    return "normals that do not match the polygons";
  // Polygon p owns the corners from firstCorner[p] up to, but not including, firstCorner[p + 1]. A
  // triangle and then a quad give the offsets 0, 3, 7 and seven corners.
  if (m.firstCorner[0] != 0 || m.firstCorner[polygons] != m.corners.size()) return "corner offsets out of step";
  for (size_t p = 0; p < polygons; ++p) {
    // Tested before the subtraction, whose result is unsigned: offsets 5 and then 3 would wrap
    // round to 4294967294.
    if (m.firstCorner[p + 1] < m.firstCorner[p]) return "corner offsets out of step";
    const uint32_t count = m.firstCorner[p + 1] - m.firstCorner[p];
    if (count < 3 || count > kCornerLimit) return "a polygon with a corner count outside the limits";
  }
  if (m.corners.size() > kCornerTotalLimit) return "a corner count outside the limits";
  // In a smooth model this bound covers the normals as well, since their count was found equal to
  // the positions' above.
  for (uint32_t corner : m.corners)
    if (corner >= m.positions.size()) return "a corner that names no vertex";
  if (m.colors.empty() || m.colorIndex.size() != polygons) return "colours that do not match the polygons";
  for (uint32_t color : m.colorIndex)
    if (color >= m.colors.size()) return "a polygon whose colour is not there";
  if (!AllFinite(m.positions) || !AllFinite(m.normals) || !AllFinite(m.faceNormals) || !AllFinite(m.colors))
    return "a number that is not finite";
  const Bounds& b = m.bounds;
  // A NaN radius would get past the test for a negative one, so isfinite has to be asked too.
  if (!Finite(b.min) || !Finite(b.max) || !Finite(b.centre) || !std::isfinite(b.radius) || b.radius < 0.0f)
    return "bounds that are not finite";
  return "";
}

// The answer's bytes, taken from the front; every take within them.
struct Cursor {
  // `left` bytes can be read from `at`; the two move together, and only after a length has been
  // checked.
  const char* at;
  uint64_t left;

  // A take that is too long copies nothing and leaves the cursor where it was.
  bool Take(void* into, uint64_t bytes) {
    if (bytes > left) return false;
    std::memcpy(into, at, bytes);
    at += bytes;
    left -= bytes;
    return true;
  }
  template <typename T>
  bool Array(uint64_t length, std::vector<T>* array) {
    // Dividing avoids the overflow that length * sizeof(T) could have. With 100 bytes left and
    // elements of 12 bytes, 8 fit and a length of 9 is refused.
    if (length > left / sizeof(T)) return false;  // before anything is allocated for it
    array->resize(length);
    return length == 0 || Take(array->data(), length * sizeof(T));
  }
  // One line of text: anything else becomes a space.
  bool Text(uint64_t bytes, std::string* text) {
    if (bytes > left) return false;
    text->assign(at, bytes);
    at += bytes;
    left -= bytes;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // blanked too. With it UTF-8 letters stay as they are, while a tab or a newline becomes a
    // space.
    for (char& c : *text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return true;
  }
  bool AtEnd() const { return left == 0; }
};

}  // namespace

// The limit counts bytes, not characters.
std::string Clipped(const std::string& text) {
  return text.size() <= kLongestText ? text : text.substr(0, kLongestText);
}

// write may take only part of what it is given, so the loop goes on from the first byte not yet
// taken. A size of 0 succeeds without a call.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure as well; going on after it could loop for ever.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The order of the writes is the format: ReadAnswer takes the parts back in the same sequence,
// with no marks between them. A failed write returns false and leaves a partial answer in the
// file.
bool WriteModelAnswer(int fd, const Model& model) {
  Header header;
  header.holds = kHoldsModel;
  header.kind = model.kind;
  // The same order as the WriteArray calls below and the cursor.Array calls in ReadAnswer; the
  // three lists must change together.
  const uint64_t lengths[7] = {model.positions.size(), model.normals.size(),     model.faceNormals.size(),
                               model.corners.size(),   model.firstCorner.size(), model.colorIndex.size(),
                               model.colors.size()};
  std::memcpy(header.lengths, lengths, sizeof lengths);
  const Bounds& b = model.bounds;
  const float bounds[10] = {b.min.x, b.min.y,    b.min.z,    b.max.x,    b.max.y,
                            b.max.z, b.centre.x, b.centre.y, b.centre.z, b.radius};
  std::memcpy(header.bounds, bounds, sizeof bounds);
  const LoadNotes& n = model.notes;
  // The last six are bools, widened to 0 or 1; ReadAnswer refuses a larger value in those places.
  const uint64_t notes[10] = {n.pointsSkipped, n.linesSkipped, n.degenerateSkipped, n.meshes,        n.hasTextures,
                              n.texturesDrawn, n.vertexColors, n.normalsGenerated,  n.normalsTurned, n.lightBothSides};
  std::memcpy(header.notes, notes, sizeof notes);
  // Clipped before its size is noted, so that the count in the header matches the bytes written.
  const std::string problem = Clipped(n.textureProblem);
  header.textureProblemBytes = problem.size();
  header.frameUp = static_cast<uint64_t>(model.frame.up);
  const double frame[4] = {model.frame.offset[0], model.frame.offset[1], model.frame.offset[2], model.frame.scale};
  std::memcpy(header.frame, frame, sizeof frame);
  header.cameras = model.cameras.size() < kMostCameras ? model.cameras.size() : kMostCameras;
  if (!(WriteAll(fd, &header, sizeof header) && WriteArray(fd, model.positions) && WriteArray(fd, model.normals) &&
        WriteArray(fd, model.faceNormals) && WriteArray(fd, model.corners) && WriteArray(fd, model.firstCorner) &&
        WriteArray(fd, model.colorIndex) && WriteArray(fd, model.colors) &&
        WriteAll(fd, problem.data(), problem.size())))
    return false;
  for (uint64_t i = 0; i < header.cameras; ++i) {
    const FileCamera& camera = model.cameras[i];
    const std::string name = Clipped(camera.name);
    CameraHeader entry;
    entry.nameBytes = name.size();
    const float points[9] = {camera.eye.x,    camera.eye.y, camera.eye.z, camera.lookAt.x, camera.lookAt.y,
                             camera.lookAt.z, camera.up.x,  camera.up.y,  camera.up.z};
    std::memcpy(entry.points, points, sizeof points);
    entry.horizontalFovDegrees = camera.horizontalFovDegrees;
    if (!WriteAll(fd, &entry, sizeof entry) || !WriteAll(fd, name.data(), name.size())) return false;
  }
  return true;
}

// The reason must not be empty: ReadAnswer takes a length of 0 for a broken answer.
bool WriteRefusalAnswer(int fd, const std::string& reason) {
  Header header;
  header.holds = kHoldsReason;
  header.lengths[0] = reason.size() < kLongestText ? reason.size() : kLongestText;
  return WriteAll(fd, &header, sizeof header) && WriteAll(fd, reason.data(), header.lengths[0]);
}

Answer ReadAnswer(int fd, Model* model, std::string* reason) {
  *model = Model{};
  reason->clear();
  // Clears the model again, so a fault found halfway through does not leave the caller with a
  // partly filled one.
  auto malformed = [&](const char* fault) {
    *model = Model{};
    *reason = fault;
    return Answer::Malformed;
  };
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_size < 0) return malformed("the answer cannot be read");
  const auto size = static_cast<uint64_t>(status.st_size);
  // This also catches an empty file, which mmap would refuse because of its zero length.
  if (size < sizeof(Header)) return malformed("no answer");
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED)
    return malformed(errno == ENOMEM ? "out of memory for the model" : "the answer cannot be read");
  // Unmaps on every way out below. The arrays and texts are copied out of the mapping, so the
  // model does not depend on it afterwards.
  struct Unmap {
    void* at;
    size_t size;
    ~Unmap() { munmap(at, size); }
  } unmap{mapped, size};
  Cursor cursor{static_cast<const char*>(mapped), size};
  Header header;
  // The result needs no test: the size was found to be at least a header's above.
  cursor.Take(&header, sizeof header);
  if (header.tag != kTag) return malformed("no answer");

  if (header.holds == kHoldsReason) {
    // The reason must fill the rest of the file exactly; bytes left over make the answer broken.
    const uint64_t length = header.lengths[0];
    if (length == 0 || length > kLongestText || !cursor.Text(length, reason) || !cursor.AtEnd())
      return malformed("a broken answer");
    return Answer::Refusal;
  }
  if (header.holds != kHoldsModel) return malformed("a broken answer");
  // Covers the allocations for the arrays, texts and cameras, so running out of memory becomes a
  // Malformed answer with its own reason.
  try {
    model->kind = static_cast<PolygonKind>(header.kind);
    // Refuses a number that does not survive the conversion to PolygonKind; Fault then checks that
    // it is one of the two kinds.
    if (header.kind != model->kind) return malformed("an unknown polygon kind");
    if (!cursor.Array(header.lengths[0], &model->positions) || !cursor.Array(header.lengths[1], &model->normals) ||
        !cursor.Array(header.lengths[2], &model->faceNormals) || !cursor.Array(header.lengths[3], &model->corners) ||
        !cursor.Array(header.lengths[4], &model->firstCorner) || !cursor.Array(header.lengths[5], &model->colorIndex) ||
        !cursor.Array(header.lengths[6], &model->colors))
      return malformed("a broken answer");
    LoadNotes& n = model->notes;
    if (header.textureProblemBytes > kLongestText || !cursor.Text(header.textureProblemBytes, &n.textureProblem))
      return malformed("a broken answer");
    if (header.cameras > kMostCameras) return malformed("a broken answer");
    // The list grows one camera at a time, so a count larger than the file can back fails at the
    // first missing entry, with no memory set aside for the rest.
    for (uint64_t i = 0; i < header.cameras; ++i) {
      CameraHeader entry;
      FileCamera camera;
      if (!cursor.Take(&entry, sizeof entry) || entry.nameBytes > kLongestText ||
          !cursor.Text(entry.nameBytes, &camera.name))
        return malformed("a broken answer");
      const float* p = entry.points;
      camera.eye = {p[0], p[1], p[2]};
      camera.lookAt = {p[3], p[4], p[5]};
      camera.up = {p[6], p[7], p[8]};
      camera.horizontalFovDegrees = entry.horizontalFovDegrees;
      // The angle's range is written as a negated "inside" test so that NaN, for which both
      // comparisons are false, is refused too.
      if (!Finite(camera.eye) || !Finite(camera.lookAt) || !Finite(camera.up) ||
          !(camera.horizontalFovDegrees >= 0.0 && camera.horizontalFovDegrees < 180.0))
        return malformed("a camera that cannot be used");
      model->cameras.push_back(std::move(camera));
    }
    if (!cursor.AtEnd()) return malformed("a broken answer");
  } catch (const std::bad_alloc&) {
    return malformed("out of memory for the model");
  }
  const float* f = header.bounds;
  model->bounds.min = {f[0], f[1], f[2]};
  model->bounds.max = {f[3], f[4], f[5]};
  model->bounds.centre = {f[6], f[7], f[8]};
  model->bounds.radius = f[9];
  LoadNotes& n = model->notes;
  // Places 4 to 9 are the flags; places 0 to 2 are plain counts, and place 3 must fit the 32-bit
  // mesh count.
  for (int i = 4; i < 10; ++i)
    if (header.notes[i] > 1) return malformed("a broken answer");
  if (header.notes[3] > UINT32_MAX) return malformed("a broken answer");
  n.pointsSkipped = header.notes[0];
  n.linesSkipped = header.notes[1];
  n.degenerateSkipped = header.notes[2];
  n.meshes = static_cast<uint32_t>(header.notes[3]);
  n.hasTextures = header.notes[4] == 1;
  n.texturesDrawn = header.notes[5] == 1;
  n.vertexColors = header.notes[6] == 1;
  n.normalsGenerated = header.notes[7] == 1;
  n.normalsTurned = header.notes[8] == 1;
  n.lightBothSides = header.notes[9] == 1;
  // The bound is the enumerator MinusX, so an axis numbered above it would be refused until this
  // line is changed.
  if (header.frameUp > static_cast<uint64_t>(UpAxis::MinusX)) return malformed("a broken answer");
  model->frame.up = static_cast<UpAxis>(header.frameUp);
  for (int i = 0; i < 3; ++i) model->frame.offset[i] = header.frame[i];
  model->frame.scale = header.frame[3];
  // The scale must be above zero as well as finite. The values are already in the model here, but
  // malformed clears it.
  if (!std::isfinite(header.frame[0]) || !std::isfinite(header.frame[1]) || !std::isfinite(header.frame[2]) ||
      !(std::isfinite(header.frame[3]) && header.frame[3] > 0.0))
    return malformed("a frame that is not finite");
  // Comes last because it compares the arrays with one another and reads the bounds, which all
  // have to be in place.
  if (const char* fault = Fault(*model); *fault != '\0') return malformed(fault);
  return Answer::Model;
}

}  // namespace qvx::model

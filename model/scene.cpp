// Drawing a Model, framing a Camera on it, and the demos' scene around it.
#include <climits>
#include <cmath>

#include "model/for_chunks.h"
#include "model/model.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx::model {
namespace {

constexpr size_t kProgressEvery = 4096;  // polygons between progress calls

// The demos see their model through a 10 x 10 window 15 units from the eye:
// half the shorter side over the view distance.
constexpr double kHalfFieldTangent = 5.0 / 15.0;
constexpr double kFrameMargin = 1.08;  // the sphere's silhouette spans 1 / 1.08 of the shorter side

struct Vec {
  double x = 0.0, y = 0.0, z = 0.0;
};
Vec Of(const Vector3& v) { return Vec{v.x, v.y, v.z}; }
Vector3 ToFloat(const Vec& v) {
  return Vector3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
Vec operator-(const Vec& a, const Vec& b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(const Vec& a, const Vec& b) { return Vec{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double k, const Vec& a) { return Vec{k * a.x, k * a.y, k * a.z}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) {
  return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Unit(const Vec& a) {
  const double length = Length(a);
  return length > 0.0 ? (1.0 / length) * a : Vec{};
}

// Forward, right and up of a view from eye to lookAt, the world's z up; a
// view straight up or down takes +x as its right.
struct Frame {
  Vec forward, right, up;
  double distance = 0.0;
};
Frame FrameOf(const Vec& eye, const Vec& lookAt) {
  Frame frame;
  const Vec toward = lookAt - eye;
  frame.distance = Length(toward);
  frame.forward = Unit(toward);
  Vec right = Cross(frame.forward, Vec{0.0, 0.0, 1.0});
  frame.right = Length(right) > 1e-9 ? Unit(right) : Vec{1.0, 0.0, 0.0};
  frame.up = Cross(frame.right, frame.forward);
  return frame;
}

// The demos' eye, look-at point, light and its target (demo_scene.h).
constexpr Vec kDemoEye{-4000.0, 7883.0, -350898.0};
constexpr Vec kDemoLookAt{432612.0, -694263.0, -300000.0};
constexpr Vec kDemoLight{500000.0, -400000.0, -300000.0};
constexpr Vec kDemoLightTarget{312612.0, -694263.0, -300000.0};

// A point of the demos' scene in terms of their view: along forward, right
// and up from the look-at point, in eye distances.
Vec InDemoView(const Vec& point) {
  const Frame frame = FrameOf(kDemoEye, kDemoLookAt);
  const Vec offset = point - kDemoLookAt;
  return (1.0 / frame.distance) * Vec{Dot(offset, frame.forward), Dot(offset, frame.right), Dot(offset, frame.up)};
}

Vec FromView(const Frame& frame, const Vec& lookAt, const Vec& coefficients) {
  return lookAt +
         frame.distance * (coefficients.x * frame.forward + coefficients.y * frame.right + coefficients.z * frame.up);
}

}  // namespace

PolygonScratch::PolygonScratch() : vertices_(kCornerLimit) {}

Polygon* PolygonScratch::Fill(Model* model, size_t index) {
  const uint32_t first = model->firstCorner[index];
  const uint32_t count = model->firstCorner[index + 1] - first;
  const bool smooth = model->kind != kFacetedPolygon;
  for (uint32_t i = 0; i < count; ++i) {
    Vertex& vertex = vertices_[i];
    const uint32_t position = model->corners[first + i];
    vertex.objectPosition = &model->positions[position];
    vertex.objectNormal = smooth ? &model->normals[position] : nullptr;
    vertex.next = i + 1 < count ? &vertices_[i + 1] : nullptr;
  }
  polygon_.kind = model->kind;
  polygon_.vertexCount = static_cast<int16_t>(count);
  polygon_.vertices = &vertices_[0];
  polygon_.faceNormal = smooth ? nullptr : &model->faceNormals[index];
  return &polygon_;
}

void DrawModel(Model* model, Camera* camera, const DrawProgress& progress) {
  PolygonScratch scratch;
  const size_t total = model->PolygonCount();
  for (size_t i = 0; i < total; ++i) {
    // A stopped View draws nothing more.
    if (camera->view != nullptr && camera->view->active == 0) break;
    camera->surfaceColor = model->colors[model->colorIndex[i]];
    DrawPolygon(scratch.Fill(model, i), camera);
    if (progress && (i + 1) % kProgressEvery == 0) progress(i + 1, total);
  }
  if (progress) progress(total, total);
}

namespace {

// The screen row of positions first..last-1, and whether each lies inside
// the clip region: the pipeline's own transform and projection, a run of
// positions at a time as the corners of one long polygon (each corner's
// screen position depends on its own position only; unlit, no normal is
// read, and nothing but the corners is written).
void ProjectPositions(const Model& model, const Camera& camera, size_t first, size_t last, int16_t* row,
                      uint8_t* inside) {
  Camera unlit = camera;
  unlit.mode = kWireFrameMode;
  constexpr size_t kRun = 1024;
  std::vector<Vertex> vertices(kRun);
  Polygon polygon;
  polygon.kind = kOutlinePolygon;
  for (size_t start = first; start < last; start += kRun) {
    const size_t run = last - start < kRun ? last - start : kRun;
    for (size_t i = 0; i < run; ++i) {
      vertices[i] = Vertex{};
      vertices[i].objectPosition = const_cast<Vector3*>(&model.positions[start + i]);
      vertices[i].next = i + 1 < run ? &vertices[i + 1] : nullptr;
    }
    polygon.vertices = &vertices[0];
    polygon.vertexCount = static_cast<int16_t>(run);
    TransformPolygon(&polygon, &unlit);
    for (size_t i = 0; i < run; ++i) {
      const Vertex& v = vertices[i];
      row[start + i] = v.screenY;
      // As CountOutcodes counts: a vertex outside no plane.
      const bool inDepth = v.depth >= camera.hither && !(v.depth > camera.yon);
      const bool inViewport = v.screenX >= camera.vpLeft && v.screenX <= camera.vpRight && v.screenY >= camera.vpTop &&
                              v.screenY <= camera.vpBottom;
      inside[start + i] = inDepth && inViewport ? 1 : 0;
    }
  }
}

// The rows of polygons first..last-1 from their corners' rows.
void RowsOfPolygons(const Model& model, const int16_t* row, const uint8_t* inside, size_t first, size_t last,
                    PolygonRows* rows) {
  for (size_t i = first; i < last; ++i) {
    int top = INT16_MAX;
    int bottom = INT16_MIN;
    bool within = true;
    for (uint32_t c = model.firstCorner[i]; c < model.firstCorner[i + 1]; ++c) {
      const uint32_t position = model.corners[c];
      within = within && inside[position] != 0;
      const int y = row[position];
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
    rows[i] = within ? PolygonRows{static_cast<int16_t>(top), static_cast<int16_t>(bottom)} : kAnyRow;
  }
}

// The projection's chunks: small, since a chunk's rows are quickly made.
constexpr size_t kProjectionChunk = 16384;

}  // namespace

void ProjectPolygonRows(const Model& model, const Camera& camera, std::vector<PolygonRows>* rows, int threads) {
  Team team;
  const size_t count = model.positions.size();
  std::vector<int16_t> row(count, 0);
  std::vector<uint8_t> inside(count, 0);
  ForChunks(
      count, threads,
      [&](size_t first, size_t last) { ProjectPositions(model, camera, first, last, row.data(), inside.data()); },
      kProjectionChunk);
  rows->assign(model.PolygonCount(), kAnyRow);
  ForChunks(
      model.PolygonCount(), threads,
      [&](size_t first, size_t last) { RowsOfPolygons(model, row.data(), inside.data(), first, last, rows->data()); },
      kProjectionChunk);
}

void DrawModelRows(Model* model, Camera* camera, const std::vector<PolygonRows>& rows, int begin, int end,
                   const DrawProgress& progress) {
  PolygonScratch scratch;
  const size_t total = model->PolygonCount();
  const bool known = rows.size() == total;
  for (size_t i = 0; i < total; ++i) {
    if (camera->view != nullptr && camera->view->active == 0) break;
    // Unclipped, a polygon is dispatched with the corners it was projected
    // with, and the dispatch passes over one without a row in the band.
    if (!known || (rows[i].bottom >= begin && rows[i].top < end)) {
      camera->surfaceColor = model->colors[model->colorIndex[i]];
      DrawPolygon(scratch.Fill(model, i), camera);
    }
    if (progress && (i + 1) % kProgressEvery == 0) progress(i + 1, total);
  }
  if (progress) progress(total, total);
}

std::vector<int> BalancedBands(const std::vector<PolygonRows>& rows, int height, int bands) {
  if (bands < 1) bands = 1;
  if (bands > height) bands = height;
  // A polygon's own work (transform, set-up) counts kPolygonWeight at its
  // upper row; its fill counts one for each row it covers. Every row counts
  // one besides, so that an empty stretch still spreads.
  constexpr double kPolygonWeight = 8.0;
  std::vector<double> weight(static_cast<size_t>(height), 1.0);
  std::vector<double> covered(static_cast<size_t>(height) + 1, 0.0);  // differences
  for (const PolygonRows& polygon : rows) {
    if (polygon.top == kAnyRow.top && polygon.bottom == kAnyRow.bottom) continue;
    int top = polygon.top;
    int bottom = polygon.bottom;
    if (bottom < 0 || top >= height) continue;
    if (top < 0) top = 0;
    if (bottom >= height) bottom = height - 1;
    weight[static_cast<size_t>(top)] += kPolygonWeight;
    covered[static_cast<size_t>(top)] += 1.0;
    covered[static_cast<size_t>(bottom) + 1] -= 1.0;
  }
  double running = 0.0;
  double sum = 0.0;
  for (int y = 0; y < height; ++y) {
    running += covered[static_cast<size_t>(y)];
    weight[static_cast<size_t>(y)] += running;
    sum += weight[static_cast<size_t>(y)];
  }
  std::vector<int> starts(static_cast<size_t>(bands) + 1, 0);
  starts[static_cast<size_t>(bands)] = height;
  double below = 0.0;  // weight of rows 0..y-1
  int y = 0;
  for (int band = 1; band < bands; ++band) {
    const double goal = sum * band / bands;
    // At least one row after the previous start, and room for one row for
    // each band still to come.
    const int least = starts[static_cast<size_t>(band) - 1] + 1;
    const int most = height - (bands - band);
    while (y < least) below += weight[static_cast<size_t>(y++)];
    while (y < most && below + weight[static_cast<size_t>(y)] / 2 < goal) below += weight[static_cast<size_t>(y++)];
    starts[static_cast<size_t>(band)] = y;
  }
  return starts;
}

bool ParseDirection(const std::string& name, Direction* direction) {
  static const struct {
    const char* name;
    Direction direction;
  } kNames[] = {{"front", Direction::Front}, {"back", Direction::Back}, {"left", Direction::Left},
                {"right", Direction::Right}, {"top", Direction::Top},   {"bottom", Direction::Bottom},
                {"iso", Direction::Iso}};
  for (const auto& entry : kNames) {
    if (name == entry.name) {
      *direction = entry.direction;
      return true;
    }
  }
  return false;
}

CameraPlacement FrameOn(const Bounds& bounds, Direction direction) {
  // From the centre towards the eye. Straight up and down lean a thousandth
  // towards the front, so that the picture keeps a defined up.
  Vec towardEye;
  switch (direction) {
    case Direction::Front: towardEye = Vec{0.0, -1.0, 0.0}; break;
    case Direction::Back: towardEye = Vec{0.0, 1.0, 0.0}; break;
    case Direction::Left: towardEye = Vec{-1.0, 0.0, 0.0}; break;
    case Direction::Right: towardEye = Vec{1.0, 0.0, 0.0}; break;
    case Direction::Top: towardEye = Vec{0.0, -0.001, 1.0}; break;
    case Direction::Bottom: towardEye = Vec{0.0, -0.001, -1.0}; break;
    case Direction::Iso: towardEye = Vec{-0.53, -0.85, 0.35}; break;
  }
  const double sine = kHalfFieldTangent / std::sqrt(1.0 + kHalfFieldTangent * kHalfFieldTangent);
  const double radius = bounds.radius > 0.0f ? bounds.radius : 1.0;
  const double distance = kFrameMargin * radius / sine;
  CameraPlacement placement;
  placement.lookAt = bounds.centre;
  placement.eye = ToFloat(Of(bounds.centre) + distance * Unit(towardEye));
  return placement;
}

void PlaceCamera(const CameraPlacement& placement, const Bounds& bounds, Camera* camera) {
  Vec eye = Of(placement.eye);
  const Vec lookAt = Of(placement.lookAt);
  // Straight along z the viewing matrix has no horizontal part to build on:
  // lean the eye a little, as FrameOn does.
  const Vec toward = lookAt - eye;
  const double length = Length(toward);
  if (length > 0.0 && std::hypot(toward.x, toward.y) < 1e-6 * length) eye.y -= 1e-3 * length;

  camera->eye = ToFloat(eye);
  camera->lookAt = ToFloat(lookAt);
  camera->lookAtTracking = 1;
  UpdateViewDirection(camera);
  // The Camera's 180 is upright; any finite turn is taken modulo a whole one.
  const double twist = std::isfinite(placement.twistDegrees) ? std::fmod(placement.twistDegrees, 360.0) : 0.0;
  camera->twist = static_cast<float>(180.0 + twist);

  // The near plane halfway between the eye and the nearest point of the
  // bounding sphere; close to the eye when the eye is inside it.
  const double radius = bounds.radius > 0.0f ? bounds.radius : 1.0;
  const double gap = Length(Of(bounds.centre) - eye) - radius;
  const double viewDistance = gap > 0.0 ? gap / 2 : radius * 1e-3;
  camera->viewDistance = static_cast<float>(viewDistance);
  camera->hither = 0.0f;
  camera->yon = 1e30f;
  camera->clearDepth = 1e30f;

  // The demos' field of view across the shorter side, square pixels.
  const double widthPx = camera->vpRight - camera->vpLeft;
  const double heightPx = camera->vpBottom - camera->vpTop;
  const double shorterPx = widthPx < heightPx ? widthPx : heightPx;
  double unitsPerPixel = 2.0 * viewDistance * kHalfFieldTangent / (shorterPx > 0.0 ? shorterPx : 1.0);
  if (placement.horizontalFovDegrees > 0.0 && placement.horizontalFovDegrees < 180.0 && widthPx > 0.0)
    unitsPerPixel = 2.0 * viewDistance * std::tan(placement.horizontalFovDegrees * M_PI / 360.0) / widthPx;
  camera->windowWidth = static_cast<float>(widthPx * unitsPerPixel);
  camera->windowHeight = static_cast<float>(heightPx * unitsPerPixel);
  UpdateProjectionScale(camera);
  UpdateViewportOrigin(camera);
  UpdateViewMatrix(camera);
}

CameraPlacement PlacementOf(const FileCamera& file) {
  CameraPlacement placement;
  placement.eye = file.eye;
  placement.lookAt = file.lookAt;
  placement.horizontalFovDegrees = file.horizontalFovDegrees;
  // The twist that turns the world's up (the picture's upright) to the
  // camera's up, both seen across the line of sight.
  const Frame frame = FrameOf(Of(file.eye), Of(file.lookAt));
  const Vec up = Of(file.up);
  const Vec across = up - Dot(up, frame.forward) * frame.forward;
  if (Length(across) > 1e-9 * (Length(up) + 1e-300))
    placement.twistDegrees = -std::atan2(Dot(across, frame.right), Dot(across, frame.up)) * 180.0 / M_PI;
  return placement;
}

const FileCamera* FindCamera(const Model& model, const std::string& name) {
  if (name == "first") return model.cameras.empty() ? nullptr : &model.cameras[0];
  for (const FileCamera& camera : model.cameras)
    if (camera.name == name) return &camera;
  return nullptr;
}

void PlaceKeyAndFillLights(const Camera* camera, Light* key, Light* fill) {
  const Frame frame = FrameOf(Of(camera->eye), Of(camera->lookAt));
  // Travelling forward, and down and to the right from over the left
  // shoulder; the fill the mirror of it about the line of sight.
  constexpr double kUp = 0.8, kSide = 0.8;
  const Vec keyWay = Unit(frame.forward + (-kUp) * frame.up + kSide * frame.right);
  const Vec fillWay = Unit(frame.forward + kUp * frame.up + (-kSide) * frame.right);
  key->kind = kDirectionalLight;
  key->direction = ToFloat(keyWay);
  key->color = kKeyLightColor;
  key->aimed = 0;
  fill->kind = kDirectionalLight;
  fill->direction = ToFloat(fillWay);
  fill->color = kFillLightColor;
  fill->aimed = 0;
}

void PlaceDemoLight(const Camera* camera, Light* light) {
  const Frame frame = FrameOf(Of(camera->eye), Of(camera->lookAt));
  light->color = Vector3{1.0f, 1.0f, 1.0f};
  light->position = ToFloat(FromView(frame, Of(camera->lookAt), InDemoView(kDemoLight)));
  light->target = ToFloat(FromView(frame, Of(camera->lookAt), InDemoView(kDemoLightTarget)));
  light->aimed = 1;
  AimLight(light);
}

}  // namespace qvx::model

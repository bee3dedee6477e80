#include "apps/qvx_render/render_scene.h"

#include <algorithm>
#include <cmath>

#include "render/device/device.h"
#include "render/scene/scene.h"

namespace qvx::render_app {
namespace {

constexpr const char* kTitles[] = {"Wire Frame",   "Hidden Line",     "Non Shading",
                                   "Flat Shading", "Gouraud Shading", "Phong Shading"};

// The six-view demo's places: the first window's top-left, and the steps
// between windows (a window's frame is kFrameExtra* larger than its View).
constexpr int kFirstViewX = 10;
constexpr int kFirstViewY = 50;
constexpr int kViewGapX = 10;
constexpr int kViewGapY = 28;
constexpr int kFrameExtraWidthPx = 6;
constexpr int kFrameExtraHeightPx = 24;
constexpr int kScreenMarginPx = 10;  // right of and below the last windows
constexpr int kPlatformScreenWidth = 1024;
constexpr int kPlatformScreenHeight = 768;

// The six-view demo's outline colour in the filled modes.
constexpr Vector3 kFilledEdgeColor{0.4f, 0.0f, 0.0f};

// The user's lights, or the default key and fill, or the demos' one; false
// when memory runs out.
bool MakeLights(const RenderOptions& options, const model::Model& model, Scene* scene) {
  Camera* camera = scene->camera;
  if (options.lights.empty()) {
    const int count = options.demoLight ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      Light* light = NewLight(options.demoLight ? kPointLight : kDirectionalLight);
      if (light == nullptr) return false;
      scene->lights.push_back(light);
      AddLight(light, camera);
    }
    if (options.demoLight)
      model::PlaceDemoLight(camera, scene->lights[0]);
    else
      model::PlaceKeyAndFillLights(camera, scene->lights[0], scene->lights[1]);
    scene->demoLight = options.demoLight;
    scene->keyAndFill = !options.demoLight;
    return true;
  }
  for (const LightOption& given : options.lights) {
    // Given in the file's coordinates, like the eye (checked to be held by
    // the model's frame before the run).
    LightOption option = given;
    model::PointToModel(model.frame, given.position, &option.position);
    model::DirectionToModel(model.frame, given.direction, &option.direction);
    Light* light = nullptr;
    switch (option.type) {
      case LightType::Directional: light = NewDirectionalLight(&option.direction); break;
      case LightType::Point:
        light = NewPointLight(&option.position);
        if (light != nullptr) {
          // Flat polygons are lit along the light's one direction: towards the model.
          SetLightTarget(&model.bounds.centre, light);
          AimLight(light);
        }
        break;
      case LightType::Spot:
        light = NewSpotLight(&option.position, &option.direction, option.angleDegrees, option.exponent);
        break;
    }
    if (light == nullptr) return false;
    scene->lights.push_back(light);
    SetLightColor(&option.color, light);
    AddLight(light, camera);
  }
  return true;
}

// The eye turned about the world's up axis (z) through the point looked at.
Vector3 Orbited(const model::CameraPlacement& placement, double degrees) {
  const double radians = degrees * std::acos(-1.0) / 180.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double dx = static_cast<double>(placement.eye.x) - placement.lookAt.x;
  const double dy = static_cast<double>(placement.eye.y) - placement.lookAt.y;
  return Vector3{static_cast<float>(placement.lookAt.x + c * dx - s * dy),
                 static_cast<float>(placement.lookAt.y + s * dx + c * dy), placement.eye.z};
}

}  // namespace

Scene::~Scene() {
  for (Light* light : lights) FreeLight(light);
  if (camera != nullptr) FreeCamera(camera);
  for (View* view : views) DestroyView(view);
  if (device != nullptr) CloseDevice(device);
}

const char* TitleOf(RenderMode mode) { return kTitles[mode - kWireFrameMode]; }

ViewPlace PlaceOfView(const RenderOptions& options, size_t i) {
  return {static_cast<int16_t>(kFirstViewX + static_cast<int>(i % 3) * (options.width + kViewGapX)),
          static_cast<int16_t>(kFirstViewY + static_cast<int>(i / 3) * (options.height + kViewGapY))};
}

DesktopSize DesktopSizeFor(const RenderOptions& options) {
  // One View is kept as drawn, whatever part of its window the screen shows.
  const size_t views = options.allModes ? 6 : 0;
  int right = 0;
  int bottom = 0;
  for (size_t i = 0; i < views; ++i) {
    const ViewPlace place = PlaceOfView(options, i);
    right = std::max(right, place.x + options.width + kFrameExtraWidthPx + kScreenMarginPx);
    bottom = std::max(bottom, place.y + options.height + kFrameExtraHeightPx + kScreenMarginPx);
  }
  return {static_cast<int16_t>(std::max(right, kPlatformScreenWidth)),
          static_cast<int16_t>(std::max(bottom, kPlatformScreenHeight))};
}

View* AddView(const RenderOptions& options, int16_t x, int16_t y, RenderMode mode, ViewMenu menu, Scene* scene) {
  View* view = CreateView(x, y, static_cast<int16_t>(options.width), static_cast<int16_t>(options.height),
                          TitleOf(mode), static_cast<int16_t>(menu), scene->device);
  if (view != nullptr) scene->views.push_back(view);
  return view;
}

model::CameraPlacement PlacementFor(const RenderOptions& options, const model::Model& model) {
  model::CameraPlacement placement = model::FrameOn(model.bounds, options.direction);
  // A camera of the file (checked to be there before the run).
  if (const model::FileCamera* file = options.camera.empty() ? nullptr : model::FindCamera(model, options.camera))
    placement = model::PlacementOf(*file);
  // The eye and the point looked at are given in the file's coordinates
  // (checked to be held by the model's frame before the run).
  Vector3 point;
  if (options.lookAt && model::PointToModel(model.frame, *options.lookAt, &point)) {
    // The framed eye moves with the point looked at.
    const Vector3 offset{placement.eye.x - placement.lookAt.x, placement.eye.y - placement.lookAt.y,
                         placement.eye.z - placement.lookAt.z};
    placement.lookAt = point;
    placement.eye =
        Vector3{placement.lookAt.x + offset.x, placement.lookAt.y + offset.y, placement.lookAt.z + offset.z};
  }
  if (options.eye && model::PointToModel(model.frame, *options.eye, &point)) placement.eye = point;
  placement.twistDegrees += options.twistDegrees;
  if (options.orbitDegrees != 0.0) placement.eye = Orbited(placement, options.orbitDegrees);
  return placement;
}

bool MakeCamera(const RenderOptions& options, const model::Model& model, Scene* scene) {
  const int16_t width = static_cast<int16_t>(options.width);
  const int16_t height = static_cast<int16_t>(options.height);
  scene->camera = CreateCamera(0, 0, width, height, scene->views[0]);
  if (scene->camera == nullptr) return false;
  Camera* camera = scene->camera;
  model::SetDemoSurface(camera);
  if (options.ambient) camera->ambientColor = *options.ambient;
  if (options.specularCoefficient) camera->specularCoefficient = *options.specularCoefficient;
  if (options.specularExponent) camera->specularExponent = *options.specularExponent;
  if (options.background) camera->backgroundColor = *options.background;
  camera->twoSided = options.twoSided.value_or(model.notes.lightBothSides) ? 1 : 0;
  model::PlaceCamera(PlacementFor(options, model), model.bounds, camera);
  return MakeLights(options, model, scene);
}

// The demos' light is directional in non-shading and flat mode, a point
// light in Gouraud and Phong; outlines in the filled modes are dark red, and
// on in non-shading mode unless the user said otherwise.
void SetMode(RenderMode mode, const RenderOptions& options, Scene* scene) {
  Camera* camera = scene->camera;
  camera->mode = mode;
  if (scene->demoLight) scene->lights[0]->kind = mode <= kFlatMode ? kDirectionalLight : kPointLight;
  camera->edgeColor = mode >= kNonShadingMode ? kFilledEdgeColor : Vector3{1.0f, 1.0f, 1.0f};
  camera->edgesOn = static_cast<int16_t>(options.edges.value_or(mode == kNonShadingMode) ? 1 : 0);
}

}  // namespace qvx::render_app

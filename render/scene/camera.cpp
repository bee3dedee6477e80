// The Camera: creation and release, the derived viewing state (projection
// scale, viewport origin, view direction, view matrix) and the setters.
#include <cmath>

#include "render/live_records.h"
#include "render/record_memory.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

// A Camera a call may use: not freed (nor being freed), and not null.
bool Usable(const Camera* camera) { return records::IsUsable(records::Kind::Camera, camera); }

// The release itself, now or when the drawing call under way returns.
void ReleaseCamera(void* camera) { ReleaseRecord(static_cast<Camera*>(camera)); }

}  // namespace

Camera* CreateCamera(int16_t left, int16_t top, int16_t right, int16_t bottom, View* view) {
  if (view != nullptr && !records::IsLiveView(view)) return nullptr;
  Camera* camera = AllocateRecord<Camera>();
  if (camera == nullptr) return nullptr;
  if (!records::NoteMade(records::Kind::Camera, camera, ReleaseCamera)) {
    ReleaseRecord(camera);
    return nullptr;
  }
  camera->view = view;

  // The viewport is clamped to the View: left and top to 0, right and bottom
  // to its size. No other bound is tested. Without a View only left and top
  // can be clamped.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (view != nullptr) {
    if (right > view->width) right = view->width;
    if (bottom > view->height) bottom = view->height;
  }
  camera->vpLeft = left;
  camera->vpTop = top;
  camera->vpRight = right;
  camera->vpBottom = bottom;

  camera->eye = Vector3{1.0f, 1.0f, 1.0f};
  camera->lookAt = Vector3{0.0f, 0.0f, 0.0f};
  camera->windowWidth = 1.0f;
  camera->windowHeight = 1.0f;
  camera->viewDistance = 1.0f;
  camera->twist = 180.0f;
  camera->hither = 0.0f;
  camera->yon = 1e7f;
  camera->clearDepth = 1e7f;
  camera->surfaceColor = Vector3{1.0f, 1.0f, 1.0f};
  camera->edgeColor = Vector3{1.0f, 1.0f, 1.0f};
  camera->backgroundColor = Vector3{0.0f, 0.0f, 0.0f};
  camera->lights = nullptr;
  camera->edgesOn = 0;
  camera->wireBitmapOnly = 0;
  camera->keepImage = 0;
  camera->twoSided = 0;

  // Fields an application sets before it relies on them start at values
  // that draw something sensible: a wire frame, no ambient light, a purely
  // diffuse surface, litColor black, the clipping counters 0. The view
  // direction was derived from the look-at point, so look-at tracking is on.
  camera->mode = kWireFrameMode;
  camera->ambientColor = Vector3{0.0f, 0.0f, 0.0f};
  camera->litColor = Vector3{0.0f, 0.0f, 0.0f};
  camera->lookAtTracking = 1;
  camera->diffuseCoefficient = 1.0f;
  camera->specularCoefficient = 0.0f;
  camera->specularExponent = 1.0f;

  UpdateViewDirection(camera);
  UpdateProjectionScale(camera);
  UpdateViewportOrigin(camera);
  UpdateViewMatrix(camera);
  SetIdentity(&camera->transform);
  return camera;
}

void FreeCamera(Camera* camera) {
  // Freed while a drawing call through it is under way: released when that
  // call returns. Its Lights stay as they are.
  if (records::BeginRelease(records::Kind::Camera, camera) == records::Release::Now) ReleaseCamera(camera);
}

void UpdateProjectionScale(Camera* camera) {
  if (!Usable(camera)) return;
  // The viewport's extent is a 16-bit difference; a viewport wider than
  // 32767 pixels wraps, as 16-bit arithmetic does.
  const int16_t widthPx = static_cast<int16_t>(camera->vpRight - camera->vpLeft);
  const int16_t heightPx = static_cast<int16_t>(camera->vpBottom - camera->vpTop);
  camera->scaleX = static_cast<float>(static_cast<double>(widthPx) / camera->windowWidth);
  camera->scaleY = static_cast<float>(static_cast<double>(heightPx) / camera->windowHeight);
}

void UpdateViewportOrigin(Camera* camera) {
  if (!Usable(camera)) return;
  camera->originX = camera->vpLeft;
  camera->originY = camera->vpTop;
}

void UpdateViewDirection(Camera* camera) {
  if (!Usable(camera)) return;
  // World space: from the eye towards the look-at point.
  Vector3& d = camera->viewDirection;
  d.x = static_cast<float>(static_cast<double>(camera->lookAt.x) - camera->eye.x);
  d.y = static_cast<float>(static_cast<double>(camera->lookAt.y) - camera->eye.y);
  d.z = static_cast<float>(static_cast<double>(camera->lookAt.z) - camera->eye.z);
  NormalizeVector(&d);
}

void UpdateViewMatrix(Camera* camera) {
  if (!Usable(camera)) return;
  // Twist: a turn of the picture about the viewing axis.
  const double twistRadians = camera->twist * kDegreesToRadians;
  const float cosTwist = static_cast<float>(std::cos(twistRadians));
  const float sinTwist = static_cast<float>(std::sin(twistRadians));
  Matrix4 twist;
  SetIdentity(&twist);
  twist.m[0][0] = cosTwist;
  twist.m[0][1] = -sinTwist;
  twist.m[1][0] = sinTwist;
  twist.m[1][1] = cosTwist;

  // Alignment: turns world space so that the view direction becomes the z
  // axis, with the world's z axis (made perpendicular to the view) as up.
  // The direction is taken to be unit, so 1 - dz^2 is the squared length of
  // its horizontal part.
  const double dx = camera->viewDirection.x;
  const double dy = camera->viewDirection.y;
  const double dz = camera->viewDirection.z;
  const float horizontal = static_cast<float>(std::sqrt(1.0 - dz * dz));
  Matrix4 align;
  SetIdentity(&align);
  if (!(horizontal > 0.0f)) {
    // Straight along the z axis there is no horizontal part to build on:
    // only column 2 becomes the direction. A direction longer than unit
    // (a NaN horizontal length) is handled the same way, so that the matrix
    // stays finite.
    align.m[0][2] = camera->viewDirection.x;
    align.m[1][2] = camera->viewDirection.y;
    align.m[2][2] = camera->viewDirection.z;
  } else {
    const double length = horizontal;
    align.m[0][0] = static_cast<float>(dy / length);
    align.m[0][1] = static_cast<float>(-dx * dz / length);
    align.m[0][2] = camera->viewDirection.x;
    align.m[1][0] = static_cast<float>(-dx / length);
    align.m[1][1] = static_cast<float>(-dy * dz / length);
    align.m[1][2] = camera->viewDirection.y;
    align.m[2][0] = 0.0f;
    align.m[2][1] = horizontal;
    align.m[2][2] = camera->viewDirection.z;
  }

  // Translation: the eye moves to the origin of view space.
  Matrix4 translate;
  SetIdentity(&translate);
  translate.m[3][0] = -camera->eye.x;
  translate.m[3][1] = -camera->eye.y;
  translate.m[3][2] = -camera->eye.z;

  Matrix4 alignTwist;
  MultiplyMatrices(&align, &twist, &alignTwist);
  MultiplyMatrices(&alignTwist, &translate, &camera->viewMatrix);
}

// --- Setters -------------------------------------------------------------------

void SetEye(const Vector3* eye, Camera* camera) {
  if (!Usable(camera)) return;
  camera->eye = *eye;
  if (camera->lookAtTracking == 1) UpdateViewDirection(camera);
}

void SetLookAt(const Vector3* lookAt, Camera* camera) {
  if (!Usable(camera)) return;
  camera->lookAt = *lookAt;
  UpdateViewDirection(camera);
  camera->lookAtTracking = 1;
}

void SetViewDirection(const Vector3* direction, Camera* camera) {
  if (!Usable(camera)) return;
  camera->viewDirection = *direction;  // the caller passes a unit vector
  camera->lookAtTracking = 0;
}

void SetLookAtTracking(int16_t flag, Camera* camera) {
  if (!Usable(camera)) return;
  camera->lookAtTracking = flag;
}

void SetTwist(double degrees, Camera* camera) {
  if (!Usable(camera)) return;
  camera->twist = static_cast<float>(degrees);
}

void SetWindow(const Vector3* window, Camera* camera) {
  if (!Usable(camera)) return;
  camera->windowWidth = window->x;
  camera->windowHeight = window->y;
  camera->viewDistance = window->z;
  UpdateProjectionScale(camera);
}

void SetHither(double hither, Camera* camera) {
  if (!Usable(camera)) return;
  camera->hither = static_cast<float>(hither);
}

void SetYon(double yon, Camera* camera) {
  if (!Usable(camera)) return;
  camera->yon = static_cast<float>(yon);
}

void SetRenderMode(RenderMode mode, Camera* camera) {
  if (!Usable(camera)) return;
  camera->mode = mode;
}

void SetEdgesOn(int16_t flag, Camera* camera) {
  if (!Usable(camera)) return;
  camera->edgesOn = flag;
}

void SetWireBitmapOnly(int16_t flag, Camera* camera) {
  if (!Usable(camera)) return;
  camera->wireBitmapOnly = flag;
}

void SetKeepImage(int16_t flag, Camera* camera) {
  if (!Usable(camera)) return;
  camera->keepImage = flag;
}

void SetTwoSided(int16_t flag, Camera* camera) {
  if (!Usable(camera)) return;
  camera->twoSided = flag;
}

void SetSurfaceColor(const Vector3* color, Camera* camera) {
  if (!Usable(camera)) return;
  camera->surfaceColor = *color;
}

void SetAmbientColor(const Vector3* color, Camera* camera) {
  if (!Usable(camera)) return;
  camera->ambientColor = *color;
}

void SetEdgeColor(const Vector3* color, Camera* camera) {
  if (!Usable(camera)) return;
  camera->edgeColor = *color;
}

void SetBackgroundColor(const Vector3* color, Camera* camera) {
  if (!Usable(camera)) return;
  camera->backgroundColor = *color;
}

void SetReflectance(const Vector3* reflectance, Camera* camera) {
  if (!Usable(camera)) return;
  camera->diffuseCoefficient = reflectance->x;
  camera->specularCoefficient = reflectance->y;
  camera->specularExponent = reflectance->z;
}

void SetTransform(const Matrix4* transform, Camera* camera) {
  if (!Usable(camera)) return;
  camera->transform = *transform;
}

void GetTransform(Matrix4* transform, const Camera* camera) {
  if (!Usable(camera)) return;
  *transform = camera->transform;
}

}  // namespace qvx

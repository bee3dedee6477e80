// Scene description: vectors and matrices, the Camera with its viewing
// transform, and Lights with the lighting model.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace qvx {

struct View;
struct Polygon;

// Three single-precision floats: points, directions, normals and colours
// (red, green, blue in x, y, z).
struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Sixteen floats, four rows of four; m[i][j] is row i, column j.
struct Matrix4 {
  float m[4][4] = {};
};

// Degrees to radians: 3.1415927 / 180, slightly larger than pi / 180.
constexpr double kDegreesToRadians = 0.01745329277777778;

using RenderMode = int16_t;  // 1 wire frame, 2 hidden line, 3 non-shading, 4 flat, 5 Gouraud, 6 Phong

// --- Vector and matrix arithmetic ---------------------------------------------

void NormalizeVector(Vector3* v);
void MultiplyMatrices(const Matrix4* a, const Matrix4* b, Matrix4* out);
void SetIdentity(Matrix4* m);
void SetMatrixScale(double sx, double sy, double sz, Matrix4* m);
void SetMatrixTranslation(double tx, double ty, double tz, Matrix4* m);
void MakeRotation(double ax, double ay, double az, Matrix4* out);

// The two ways a matrix is applied to a point (results in double, the caller
// rounds when storing). Modelling: [x y z 1] times m, row 3 the translation.
// Viewing: row 3 is an offset added before the 3 x 3 part.
void ApplyModelling(const Matrix4* m, const Vector3* p, double out[3]);
void ApplyModellingToNormal(const Matrix4* m, const Vector3* n, double out[3]);
void ApplyViewing(const Matrix4* m, const Vector3* p, double out[3]);

// --- Lights ---------------------------------------------------------------------

struct Light {
  int16_t kind = 0;              // 1 directional, 2 point, 3 spot; others light nothing
  Vector3 position;              // point and spot lights
  Vector3 target;                // AimLight derives direction from it
  Vector3 direction;             // unit; point lights: scratch, the last ray lit
  Vector3 color;                 // colour and strength
  float spotExponent = 0.0f;     // fall-off towards the cone's edge
  float spotCutoff = 0.0f;       // cosine of the cone's half-angle
  Light* next = nullptr;         // Camera's doubly linked list
  Light* previous = nullptr;
  platform::HGLOBAL memoryHandle = 0;  // the record's own locked block
  int16_t aimed = 0;             // 1: direction follows target
};

// --- Camera ---------------------------------------------------------------------

struct Camera {
  View* view = nullptr;                 // View drawn into
  platform::HGLOBAL memoryHandle = 0;   // the record's own block
  int16_t vpLeft = 0;                   // viewport, left/top inclusive,
  int16_t vpTop = 0;                    //   right/bottom exclusive
  int16_t vpRight = 0;
  int16_t vpBottom = 0;
  float hither = 0.0f;                  // nearest depth kept by clipping
  float yon = 0.0f;                     // farthest depth kept by clipping
  float clearDepth = 0.0f;              // what ClearView writes into the depth buffer
  Vector3 surfaceColor;                 // colour of the surface being drawn
  Vector3 litColor;                     // result of flat and per-pixel lighting
  Vector3 edgeColor;                    // colour of outlines
  Vector3 backgroundColor;              // ClearView's colour; hidden-line fill
  Light* lights = nullptr;              // first Light of the list
  Vector3 ambientColor;
  Vector3 eye;                          // world coordinates
  Vector3 lookAt;
  Vector3 viewDirection;                // unit, world coordinates
  float windowWidth = 0.0f;             // viewing window, scene units
  float windowHeight = 0.0f;
  float viewDistance = 0.0f;            // distance of the viewing window from the eye
  float twist = 0.0f;                   // degrees about the viewing axis
  int16_t lookAtTracking = 0;           // 1: SetEye re-derives viewDirection
  float diffuseCoefficient = 0.0f;
  float specularCoefficient = 0.0f;
  float specularExponent = 0.0f;
  Matrix4 viewMatrix;                   // viewing convention
  Matrix4 transform;                    // modelling convention
  RenderMode mode = 0;
  int16_t originX = 0;                  // screen position of the viewport's top-left
  int16_t originY = 0;
  float scaleX = 0.0f;                  // pixels per window unit
  float scaleY = 0.0f;
  int16_t outNear = 0;                  // clipping counters, rewritten by CountOutcodes
  int16_t outFar = 0;
  int16_t outLeft = 0;
  int16_t outRight = 0;
  int16_t outTop = 0;
  int16_t outBottom = 0;
  int16_t outTotal = 0;
  int16_t outMax = 0;
  int16_t edgesOn = 0;                  // 1: outlines over filled polygons
  int16_t wireBitmapOnly = 0;           // 1: wire frame into the bitmap only
  int16_t keepImage = 0;                // non-zero: ClearView keeps bitmap and colour buffer
  int16_t twoSided = 0;                 // 1: normals facing away are negated
};

Camera* CreateCamera(int16_t left, int16_t top, int16_t right, int16_t bottom, View* view);
void FreeCamera(Camera* camera);
void UpdateProjectionScale(Camera* camera);
void UpdateViewportOrigin(Camera* camera);
void UpdateViewDirection(Camera* camera);
void UpdateViewMatrix(Camera* camera);

void SetEye(const Vector3* eye, Camera* camera);
void SetLookAt(const Vector3* lookAt, Camera* camera);
void SetViewDirection(const Vector3* direction, Camera* camera);
void SetLookAtTracking(int16_t flag, Camera* camera);
void SetTwist(double degrees, Camera* camera);
void SetWindow(const Vector3* window, Camera* camera);
void SetHither(double hither, Camera* camera);
void SetYon(double yon, Camera* camera);
void SetRenderMode(RenderMode mode, Camera* camera);
void SetEdgesOn(int16_t flag, Camera* camera);
void SetWireBitmapOnly(int16_t flag, Camera* camera);
void SetKeepImage(int16_t flag, Camera* camera);
void SetTwoSided(int16_t flag, Camera* camera);
void SetSurfaceColor(const Vector3* color, Camera* camera);
void SetAmbientColor(const Vector3* color, Camera* camera);
void SetEdgeColor(const Vector3* color, Camera* camera);
void SetBackgroundColor(const Vector3* color, Camera* camera);
void SetReflectance(const Vector3* reflectance, Camera* camera);
void SetTransform(const Matrix4* transform, Camera* camera);
void GetTransform(Matrix4* transform, const Camera* camera);

Light* NewLight(int16_t kind);
Light* NewDirectionalLight(const Vector3* direction);
Light* NewPointLight(const Vector3* position);
Light* NewSpotLight(const Vector3* position, const Vector3* direction, double angleDegrees, double exponent);
void FreeLight(Light* light);
void AimLight(Light* light);
void SetLightColor(const Vector3* color, Light* light);
void SetLightDirection(const Vector3* direction, Light* light);
void SetLightPosition(const Vector3* position, Light* light);
void SetLightTarget(const Vector3* target, Light* light);
void SetLightAimed(int16_t flag, Light* light);
void AddLight(Light* light, Camera* camera);
void RemoveLight(Light* light, Camera* camera);

void LightPolygon(Polygon* polygon, Camera* camera);
void LightVertices(Polygon* polygon, Camera* camera);
void LightPixel(const Vector3* position, const Vector3* normal, Camera* camera);

}  // namespace qvx

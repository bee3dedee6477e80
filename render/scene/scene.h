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

// Makes v unit: its length, taken in double and rounded to float, divides
// each component. A zero vector stays the zero vector; a vector with a NaN or
// infinite component becomes the zero vector (no NaN comes out).
void NormalizeVector(Vector3* v);
// out = a * b (all sixteen elements; sums in double, rounded when stored).
// Under the modelling convention the product applies a first, then b. out
// may be one of the operands.
void MultiplyMatrices(const Matrix4* a, const Matrix4* b, Matrix4* out);
void SetIdentity(Matrix4* m);
// Write only their three entries: the diagonal / row 3's first three.
void SetMatrixScale(double sx, double sy, double sz, Matrix4* m);
void SetMatrixTranslation(double tx, double ty, double tz, Matrix4* m);
// out = Rx(ax) * Ry(ay) * Rz(az), angles in degrees: turns a point about x,
// then y, then z under the modelling convention.
void MakeRotation(double ax, double ay, double az, Matrix4* out);

// The two ways a matrix is applied to a point (results in double, the caller
// rounds when storing). Modelling: [x y z 1] times m, row 3 the translation.
// Viewing: row 3 is an offset added before the 3 x 3 part; the offset point
// is rounded to floats before the rotation, as the projection holds it.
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
  Vector3 ambientColor;                 // ambient light; every result starts from surface x ambient
  Vector3 eye;                          // world coordinates
  Vector3 lookAt;
  Vector3 viewDirection;                // unit, world coordinates
  float windowWidth = 0.0f;             // viewing window, scene units
  float windowHeight = 0.0f;
  float viewDistance = 0.0f;            // distance of the viewing window from the eye
  float twist = 0.0f;                   // degrees about the viewing axis
  int16_t lookAtTracking = 0;           // 1: SetEye re-derives viewDirection
  float diffuseCoefficient = 0.0f;      // kd of the lighting
  float specularCoefficient = 0.0f;     // ks: strength of the white highlight
  float specularExponent = 0.0f;        // ns: its sharpness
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

// A new Camera for the viewport (left, top inclusive; right, bottom
// exclusive) of `view`, clamped to the View, with the default viewing state
// derived and an identity transform. Null when memory runs out, with nothing
// kept. The Camera refers to the View and does not own it.
// Fields a caller normally sets itself start at: mode 1 (wire frame),
// lookAtTracking 1 (the direction was derived from lookAt, so SetEye keeps
// the Camera on it), ambient and litColor black, diffuseCoefficient 1,
// specularCoefficient 0, specularExponent 1, the clipping counters 0.
Camera* CreateCamera(int16_t left, int16_t top, int16_t right, int16_t bottom, View* view);
// Releases the Camera's memory; not its View, not its Lights. Null is ignored.
void FreeCamera(Camera* camera);
// The derivations: each restores one invariant from the fields it reads.
// scaleX, scaleY from the viewport (16-bit differences) and the window size.
void UpdateProjectionScale(Camera* camera);
// originX, originY = vpLeft, vpTop.
void UpdateViewportOrigin(Camera* camera);
// viewDirection = unit (lookAt - eye).
void UpdateViewDirection(Camera* camera);
// viewMatrix from eye, viewDirection (taken to be unit) and twist.
void UpdateViewMatrix(Camera* camera);

// Setters: value first, Camera last. None rebuilds viewMatrix.
// SetEye re-derives viewDirection only while lookAtTracking is 1; SetLookAt
// re-derives it and turns tracking on; SetViewDirection turns it off and
// stores the (unit) vector as given; SetWindow updates the projection scale.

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

// Light constructors: the new Light, off every list, or null when memory
// runs out, with nothing kept. NewLight sets only kind (every other field 0).
// Directional: unit direction, colour and position (1, 1, 1), target 0.
// Point: aimed from its position at the origin (aimed 1), colour (1, 1, 1).
// Spot: unit axis, cutoff = cos(angle), colour (1, 1, 1), target 0.
Light* NewLight(int16_t kind);
Light* NewDirectionalLight(const Vector3* direction);
Light* NewPointLight(const Vector3* position);
Light* NewSpotLight(const Vector3* position, const Vector3* direction, double angleDegrees, double exponent);
// Releases the Light's memory. It does not unlink it: the caller removes a
// Light from its Camera's list first. Null is ignored.
void FreeLight(Light* light);
// direction = unit (target - position).
void AimLight(Light* light);
void SetLightColor(const Vector3* color, Light* light);
void SetLightDirection(const Vector3* direction, Light* light);
void SetLightPosition(const Vector3* position, Light* light);
void SetLightTarget(const Vector3* target, Light* light);
void SetLightAimed(int16_t flag, Light* light);
// Appends the Light at the end of the Camera's list (a Light already on this
// list stays where it is). A Light belongs to one list at a time.
void AddLight(Light* light, Camera* camera);
// Unlinks the Light from the Camera's list, keeping the order of the others;
// the Light's own links stay as they were. A Light not on this list: nothing.
void RemoveLight(Light* light, Camera* camera);

// The lighting model, in world space. Each channel of a result above 1 becomes
// 1; one that is negative or not a number falls back to surface x ambient.
// Flat: litColor from the Polygon's worldNormal as it is (negated in place
// when two-sided and facing away); directional and point lights only, each
// along its stored direction.
void LightPolygon(Polygon* polygon, Camera* camera);
// Gouraud: each Vertex's color from its worldPosition and unit worldNormal.
// A point light's direction is left holding the ray to the last vertex.
void LightVertices(Polygon* polygon, Camera* camera);
// Phong: litColor for one point and its unit normal, with a specular term
// taken against the Camera's viewDirection. Point lights as LightVertices.
void LightPixel(const Vector3* position, const Vector3* normal, Camera* camera);

}  // namespace qvx

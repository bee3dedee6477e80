// Scene functions: vector and matrix arithmetic, the Camera with its viewing
// transform, and Lights with the lighting model. The records are in
// render/records.h.
//
// Every Camera and Light call refuses, without effect, a record that was
// freed (or is being freed); a Camera or Light the caller built itself is
// taken as it is. The lighting model's three calls are stages of drawing
// and check nothing.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "render/records.h"

namespace qvx {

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

// A new Camera for the viewport (left, top inclusive; right, bottom
// exclusive) of `view`, clamped to the View, with the default viewing state
// derived and an identity transform. Null when memory runs out, or for a
// View that was destroyed, with nothing kept. The Camera refers to the View and does not own it.
// Fields a caller normally sets itself start at: mode kWireFrameMode,
// lookAtTracking 1 (the direction was derived from lookAt, so SetEye keeps
// the Camera on it), ambient and litColor black, diffuseCoefficient 1,
// specularCoefficient 0, specularExponent 1, the clipping counters 0.
Camera* CreateCamera(int16_t left, int16_t top, int16_t right, int16_t bottom, View* view);
// Releases the Camera's memory; not its View, not its Lights. Null, a Camera
// freed already and one the renderer did not make are ignored.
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
Light* NewLight(LightKind kind);
Light* NewDirectionalLight(const Vector3* direction);
Light* NewPointLight(const Vector3* position);
Light* NewSpotLight(const Vector3* position, const Vector3* direction, double angleDegrees, double exponent);
// Takes the Light off the list of every Camera the renderer made and
// releases its memory. Null, a Light freed already and one the renderer did
// not make are ignored.
void FreeLight(Light* light);
// direction = unit (target - position).
void AimLight(Light* light);
void SetLightColor(const Vector3* color, Light* light);
void SetLightDirection(const Vector3* direction, Light* light);
void SetLightPosition(const Vector3* position, Light* light);
void SetLightTarget(const Vector3* target, Light* light);
void SetLightAimed(int16_t flag, Light* light);
// The longest Light list a Camera's calls walk; a list that loops back on
// itself is longer.
constexpr int kMaxCameraLights = 4095;

// Appends the Light at the end of the Camera's list (a Light already on this
// list stays where it is). A Light belongs to one list at a time: one on the
// list of another Camera the renderer made is not added, nor is any to a
// list longer than kMaxCameraLights.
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

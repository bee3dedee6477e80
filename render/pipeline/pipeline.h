// Transform and projection of Polygons, and the drawing entry DrawPolygon
// with its outcode counting, clipping and render dispatch. The records are in
// render/records.h.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "render/records.h"

namespace qvx {

// --- Transform and projection ----------------------------------------------------

// Fills every Vertex's worldPosition and, in the lit modes (above
// kNonShadingMode), the normals the kind uses (vertex normals for smooth
// kinds, the Polygon's for kFacetedPolygon), then calls
// ProjectPolygon. Reads the caller's object-space Vector3s; allocates nothing.
void TransformPolygon(Polygon* polygon, Camera* camera);

// Fills screenX, screenY and depth of every Vertex from its worldPosition.
// Screen positions beyond the 16-bit range (and NaN ones) are saturated, so a
// vertex projected far outside the viewport still counts as outside.
void ProjectPolygon(Polygon* polygon, Camera* camera);

// The Polygon's worldNormal becomes the mean of its Vertices' worldNormals,
// not normalised again. A vertexCount of 0 leaves the sum undivided instead
// of dividing by zero, so an empty list gives (0, 0, 0).
void AverageVertexNormals(Polygon* polygon);

// --- Drawing --------------------------------------------------------------------

// The longest Vertex list DrawPolygon takes (the count is 16-bit).
constexpr int kMaxPolygonVertices = 32767;

// Draws one Polygon through the Camera into its (locked) View; does nothing
// once the View is stopped. The caller's list, first Vertex and count come back
// as they were; the outputs written into its Vertices stay as computed.
// Refused, with nothing drawn, polled or written: a null Polygon; a Camera
// that was freed, or whose View was destroyed; a Vertex list longer than
// kMaxPolygonVertices (one that loops back on itself is); a Vertex without
// its objectPosition, or without its objectNormal where a smooth kind is lit;
// a faceted kind lit without its faceNormal; in the lit modes a Light list
// holding a freed Light or longer than kMaxCameraLights. A View destroyed, or
// a Camera or Light freed, by a message handled while the call draws is
// released when the call returns.
void DrawPolygon(Polygon* polygon, Camera* camera);

// Runs the lighting and raster routines that the Camera's mode and the
// Polygon's kind call for. Every Vertex must lie inside the clip region.
void DispatchPolygon(Polygon* polygon, Camera* camera);

// Rewrites the Camera's eight clip counters from the projected Vertices.
// outTotal saturates at the 16-bit maximum instead of wrapping.
void CountOutcodes(Polygon* polygon, Camera* camera);

// Clips the Polygon against the planes its counters name (depth, then x, then
// y), dispatches what remains, and hands the caller's list, first Vertex and
// count back as they were. Takes one scratch block from the global heap (more
// only when a polygon needs more room); when memory fails, draws nothing.
void ClipPolygon(Polygon* polygon, Camera* camera);

// The value at t of the line through (ta, a) and (tb, b); a when ta equals tb.
double InterpolateAt(double a, double b, double ta, double tb, double t);

// --- The clipper's scratch -----------------------------------------------------

// Split every edge that strictly crosses `plane` (a depth, or a column or row
// bound converted to double), linking new Vertices from the cursor in after
// the edge's first end. When the cursor cannot give a record (or the count
// would pass 32767) they set cursor->exhausted and stop.
void InsertDepthCrossings(Polygon* polygon, Camera* camera, ClipCursor* cursor, double plane);
void InsertXCrossings(Polygon* polygon, Camera* camera, ClipCursor* cursor, double plane);
void InsertYCrossings(Polygon* polygon, Camera* camera, ClipCursor* cursor, double plane);

// Unlink every Vertex outside hither..yon (NaN included), vpLeft..vpRight and
// vpTop..vpBottom respectively; the rest keep their order.
void RemoveOutsideDepth(Polygon* polygon, Camera* camera);
void RemoveOutsideX(Polygon* polygon, Camera* camera);
void RemoveOutsideY(Polygon* polygon, Camera* camera);

}  // namespace qvx

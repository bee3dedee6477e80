// Polygon records, transform and projection, and the drawing entry
// DrawPolygon with its outcode counting, clipping and render dispatch.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "render/scene/scene.h"

namespace qvx {

// One corner of a Polygon. The caller fills objectPosition, objectNormal (smooth
// kinds) and next; every other field is an output of drawing.
struct Vertex {
  Vector3 worldPosition;              // object position times the Camera's transform
  Vector3 worldNormal;                // unit, world space; kinds above 4 in modes 4 and above
  Vector3 color;                      // lit colour of the corner (Gouraud), written by LightVertices
  Vector3* objectPosition = nullptr;  // caller's object-space position
  Vector3* objectNormal = nullptr;    // caller's object-space normal, any non-zero length
  float depth = 0.0f;                 // view-space z minus viewDistance; smaller is nearer
  int16_t screenX = 0;                // View pixels, saturated to the 16-bit range
  int16_t screenY = 0;                // View pixels, growing downwards, saturated likewise
  Vertex* next = nullptr;             // null ends the list
};

// A polygon handed to DrawPolygon, built and owned by the caller.
struct Polygon {
  int16_t kind = 0;               // 1 outline, 4 faceted, above 4 smooth, others plain filled
  int16_t vertexCount = 0;        // length of the vertex list
  Vector3 worldNormal;            // face normal, world space; written for kind 4 and, in flat mode, kinds above 4
  Vector3* faceNormal = nullptr;  // caller's object-space face normal (kind 4), any non-zero length
  Vertex* vertices = nullptr;     // first Vertex
};

// --- Transform and projection ----------------------------------------------------

// Fills every Vertex's worldPosition and, in modes above 3, the normals the kind
// uses (vertex normals for kinds above 4, the Polygon's for kind 4), then calls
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

// Draws one Polygon through the Camera into its (locked) View; does nothing
// once the View is stopped. The caller's list, first Vertex and count come back
// as they were; the outputs written into its Vertices stay as computed.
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

// Further blocks a clip may take when the first runs out; each is twice the
// size of the one before, far more than the 16-bit vertex count can use.
constexpr int kScratchBlockLimit = 16;

// Hands out temporary Vertex records one after the other from the scratch
// blocks of one ClipPolygon call. Filled by ClipPolygon; the insertion routines
// only advance it.
struct ClipCursor {
  Vertex* slot = nullptr;                            // next free record
  Vertex* end = nullptr;                             // one past the current block's last record
  platform::HGLOBAL blocks[kScratchBlockLimit] = {};  // locked blocks, in the order taken
  int16_t blockCount = 0;
  uint32_t nextBlockRecords = 0;                     // size of the next block to take
  int16_t exhausted = 0;                             // 1: a record was refused; the clip is abandoned
};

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

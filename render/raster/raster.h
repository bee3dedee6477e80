// Rasterisation: wire frames and depth-tested outlines, the scanline edge
// table with depth-buffered span filling, and Phong scan conversion.
//
// Every routine draws into the Camera's View, whose buffers must be locked;
// a View without buffers is not drawn into. No routine reports an error, and
// none writes outside the View's bitmap, buffers, the Device's edge buckets or
// its edge pool, whatever the coordinates: pixels outside the View are
// skipped. Each drawn pixel is followed by one PollMessages turn.
#pragma once

#include <cstdint>

#include "render/records.h"

namespace qvx {

// --- Wire frame and edge outlines -----------------------------------------------

// The polygon as a closed outline of lines with the View's pen: into the
// bitmap, one message poll, then into the window unless wireBitmapOnly is 1
// (even while the window is minimised). Does nothing on a stopped View.
void DrawWireFrame(Polygon* polygon, Camera* camera);

// The polygon's edges pixel by pixel, depth-tested with a bias towards the
// viewer, in the Camera's edgeColor; for a polygon just filled. Draws on a
// stopped View too (an outline that has begun is finished). Nothing for
// fewer than two vertices.
void DrawEdgeOutlines(Polygon* polygon, Camera* camera);

// One outline edge from a to b, its far endpoint left out; a pixel is drawn
// when its biased depth is not farther than that of its neighbour away from
// the centroid (towards it near the viewport border).
void DrawOutlineEdge(const Vertex* a, const Vertex* b, const Centroid* centroid, Camera* camera);

// One outline pixel, clamped into the viewport (right and bottom bounds
// included): grey preview to the window (unless minimised) and the bitmap,
// true colour to the colour buffer, then a message poll.
void PutOutlinePixel(int16_t x, int16_t y, const Vector3* color, Camera* camera);

// --- Edge table and scan conversion -------------------------------------------------

// Fills the polygon with a depth test (strictly nearer) in the colour of the
// Camera's mode: hidden line background, non-shading surface, flat litColor,
// Gouraud from the vertices' colours, Phong and above Phong (LightPixel per
// visible pixel). Rows after a Stop are not drawn. Reuses the Device's buckets and pool.
void FillPolygon(Polygon* polygon, Camera* camera);
// FillPolygon in `mode` in place of the Camera's mode, which stays as it is:
// the dispatch fills faceted polygons flat (kFlatMode, in litColor) in the
// Gouraud and Phong views.
void FillPolygonInMode(Polygon* polygon, Camera* camera, RenderMode mode);

// Fills edge from its lower and upper Vertex and appends it at the tail of
// the bucket's list.
void AddEdge(const Vertex* lower, const Vertex* upper, Edge** bucket, Edge* edge, Camera* camera);

// The scanline loop of kHiddenLineMode to kGouraudMode over every row of the
// View, reading the Edges the caller filed into the Device's buckets with
// AddEdge (FillPolygon runs the same loop over the rows its polygon covers).
void ScanConvert(Camera* camera);

// Stable exchange sort of a list by xPixel, in place.
void SortActiveEdges(Edge** list);

// Unlinks every Edge whose endY is y + 1: its last row was y.
void RemoveFinishedEdges(Edge** list, int16_t y);

// Advances every Edge one row: x, xPixel, depth, and in kGouraudMode the colour.
void StepEdges(Edge* list, Camera* camera);

// Fills the spans of row y between pairs of Edges of a sorted list, in the
// Camera's mode. Nothing on a stopped View or in modes other than kHiddenLineMode to kGouraudMode.
void FillSpans(Edge* list, Camera* camera, int16_t y);

// One shaded pixel: grey preview to the window (unless minimised) and the
// bitmap, true colour to the colour buffer, then a message poll.
void PutShadedPixel(int16_t x, int16_t y, const Vector3* color, View* view);

// --- Phong scan conversion -----------------------------------------------------------

// ScanConvert for kPhongMode: FillPhongSpans and StepPhongEdges per row.
void ScanConvertPhong(Camera* camera);

// Advances every Edge one row, its position and normal included.
void StepPhongEdges(Edge* list);

// Fills the spans of row y, lighting every visible pixel with its
// interpolated position and normal made unit. Nothing on a stopped View.
void FillPhongSpans(Edge* list, Camera* camera, int16_t y);

}  // namespace qvx

// The render dispatch: the Camera's mode and the Polygon's kind choose the
// lighting and raster routines, run left to right:
//
//   mode          outline    faceted                   smooth                           plain
//   wire frame    wire       wire                      wire                             wire
//   hidden line   wire       fill, outlines            fill, outlines                   fill, outlines
//   non-shading   wire       fill, [outlines]          fill, [outlines]                 fill, [outlines]
//   flat          wire       light, fill, [outlines]   average, light, fill, [outlines] light, fill, [outlines]
//   Gouraud       wire       light, flat fill, [outl.] light corners, fill, [outlines]  nothing
//   Phong, above  wire       light, flat fill, [outl.] fill, [outlines]                 nothing
//
// A View's target drawing only some rows (RenderTarget::SetRows) skips a
// polygon none of whose rows lie among them. [outlines] only when edgesOn is 1; a
// mode below kWireFrameMode draws
// nothing. The kinds are those of PolygonKind (render/records.h).
#include "render/device/render_target.h"
#include "render/pipeline/pipeline.h"
#include "render/raster/raster.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

void DrawOutlinesIfOn(Polygon* polygon, Camera* camera) {
  if (camera->edgesOn == 1) DrawEdgeOutlines(polygon, camera);
}

// Whether the polygon has no row among those its View's target draws: no
// line, fill or outline of it reaches a row beyond its vertices' rows.
bool MissesTargetRows(const Polygon* polygon, const Camera* camera) {
  View* view = camera->view;
  if (view == nullptr) return false;
  const TargetFor target(view);
  if (target->DrawsEveryRow()) return false;
  const Vertex* first = polygon->vertices;
  if (first == nullptr) return false;
  int top = first->screenY;
  int bottom = first->screenY;
  for (const Vertex* v = first->next; v != nullptr; v = v->next) {
    if (v->screenY < top) top = v->screenY;
    if (v->screenY > bottom) bottom = v->screenY;
  }
  return target->MissesRows(top, bottom);
}

// Fills a faceted polygon with the one colour LightPolygon left in litColor,
// also in the Gouraud and Phong views.
void FillFlat(Polygon* polygon, Camera* camera) { FillPolygonInMode(polygon, camera, kFlatMode); }

}  // namespace

void DispatchPolygon(Polygon* polygon, Camera* camera) {
  const RenderMode mode = camera->mode;
  const PolygonKind kind = polygon->kind;
  if (mode < kWireFrameMode) return;
  if (MissesTargetRows(polygon, camera)) return;
  if (mode == kWireFrameMode || kind == kOutlinePolygon) {
    DrawWireFrame(polygon, camera);
    return;
  }
  switch (mode) {
    case kHiddenLineMode:  // outlines: outlines whatever edgesOn holds
      FillPolygon(polygon, camera);
      DrawEdgeOutlines(polygon, camera);
      return;
    case kNonShadingMode:
      FillPolygon(polygon, camera);
      DrawOutlinesIfOn(polygon, camera);
      return;
    case kFlatMode:
      // A plain polygon is lit with the worldNormal its
      // caller left in it.
      if (kind > kFacetedPolygon) AverageVertexNormals(polygon);
      LightPolygon(polygon, camera);
      FillPolygon(polygon, camera);
      DrawOutlinesIfOn(polygon, camera);
      return;
    default:  // Gouraud, Phong and above
      if (kind == kFacetedPolygon) {
        LightPolygon(polygon, camera);
        FillFlat(polygon, camera);
        DrawOutlinesIfOn(polygon, camera);
      } else if (kind > kFacetedPolygon) {
        if (mode == kGouraudMode) LightVertices(polygon, camera);
        FillPolygon(polygon, camera);  // Phong lights per pixel inside the fill
        DrawOutlinesIfOn(polygon, camera);
      }
      // Plain polygons are not drawn in these modes, and nothing is polled.
      return;
  }
}

}  // namespace qvx

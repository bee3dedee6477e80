// The render dispatch: the Camera's mode and the Polygon's kind choose the
// lighting and raster routines, run left to right:
//
//   mode          kind 1     kind 4                    kind above 4                     kinds 2, 3, below 1
//   1 wire frame  wire       wire                      wire                             wire
//   2 hidden line wire       fill, outlines            fill, outlines                   fill, outlines
//   3 non-shading wire       fill, [outlines]          fill, [outlines]                 fill, [outlines]
//   4 flat        wire       light, fill, [outlines]   average, light, fill, [outlines] light, fill, [outlines]
//   5 Gouraud     wire       light, flat fill, [outl.] light corners, fill, [outlines]  nothing
//   6+ Phong      wire       light, flat fill, [outl.] fill, [outlines]                 nothing
//
// [outlines] only when edgesOn is 1; a mode below 1 draws nothing.
#include "render/pipeline/pipeline.h"
#include "render/raster/raster.h"

namespace qvx {

namespace {

void DrawOutlinesIfOn(Polygon* polygon, Camera* camera) {
  if (camera->edgesOn == 1) DrawEdgeOutlines(polygon, camera);
}

// Fills a faceted polygon with the one colour LightPolygon left in litColor,
// also in the Gouraud and Phong views: the mode reads as flat for the fill
// only and is back before the outlines.
void FillFlat(Polygon* polygon, Camera* camera) {
  const RenderMode mode = camera->mode;
  camera->mode = 4;
  FillPolygon(polygon, camera);
  camera->mode = mode;
}

}  // namespace

void DispatchPolygon(Polygon* polygon, Camera* camera) {
  const RenderMode mode = camera->mode;
  const int16_t kind = polygon->kind;
  if (mode < 1) return;
  if (mode == 1 || kind == 1) {
    DrawWireFrame(polygon, camera);
    return;
  }
  switch (mode) {
    case 2:  // hidden line: outlines whatever edgesOn holds
      FillPolygon(polygon, camera);
      DrawEdgeOutlines(polygon, camera);
      return;
    case 3:
      FillPolygon(polygon, camera);
      DrawOutlinesIfOn(polygon, camera);
      return;
    case 4:
      // A plain polygon (kinds 2, 3, below 1) is lit with the worldNormal its
      // caller left in it.
      if (kind > 4) AverageVertexNormals(polygon);
      LightPolygon(polygon, camera);
      FillPolygon(polygon, camera);
      DrawOutlinesIfOn(polygon, camera);
      return;
    default:  // 5 Gouraud, 6 and above Phong
      if (kind == 4) {
        LightPolygon(polygon, camera);
        FillFlat(polygon, camera);
        DrawOutlinesIfOn(polygon, camera);
      } else if (kind > 4) {
        if (mode == 5) LightVertices(polygon, camera);
        FillPolygon(polygon, camera);  // Phong lights per pixel inside the fill
        DrawOutlinesIfOn(polygon, camera);
      }
      // Plain polygons are not drawn in these modes, and nothing is polled.
      return;
  }
}

}  // namespace qvx

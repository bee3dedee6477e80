// Rasterisation: wire frames and depth-tested outlines, the scanline edge
// table with depth-buffered span filling, and Phong scan conversion.
#pragma once

#include <cstdint>

#include "render/pipeline/pipeline.h"

namespace qvx {

// One non-horizontal edge of the polygon being filled, from its upper
// endpoint (smaller screenY) to its lower one.
struct Edge {
  Edge* next = nullptr;        // bucket list, later the active list
  int16_t endY = 0;            // lower endpoint's screenY; rows upper..endY-1
  int16_t xPixel = 0;          // current x truncated toward zero; sort key
  float x = 0.0f;              // current x
  float xStep = 0.0f;          // change of x per scanline
  float depth = 0.0f;          // depth at the current scanline
  float depthStep = 0.0f;
  Vector3 worldPosition;       // Phong only
  Vector3 worldPositionStep;
  Vector3 shade;               // Gouraud: colour; Phong: normal
  Vector3 shadeStep;
};

void DrawWireFrame(Polygon* polygon, Camera* camera);
void DrawEdgeOutlines(Polygon* polygon, Camera* camera);
struct Centroid {
  int16_t x = 0;
  int16_t y = 0;
};
void DrawOutlineEdge(const Vertex* a, const Vertex* b, const Centroid* centroid, Camera* camera);
void PutOutlinePixel(int16_t x, int16_t y, const Vector3* color, Camera* camera);

void FillPolygon(Polygon* polygon, Camera* camera);
void AddEdge(const Vertex* lower, const Vertex* upper, Edge** bucket, Edge* edge, Camera* camera);
void ScanConvert(Camera* camera);
void SortActiveEdges(Edge** list);
void RemoveFinishedEdges(Edge** list, int16_t y);
void StepEdges(Edge* list, Camera* camera);
void FillSpans(Edge* list, Camera* camera, int16_t y);
void PutShadedPixel(int16_t x, int16_t y, const Vector3* color, View* view);

void ScanConvertPhong(Camera* camera);
void StepPhongEdges(Edge* list);
void FillPhongSpans(Edge* list, Camera* camera, int16_t y);

}  // namespace qvx

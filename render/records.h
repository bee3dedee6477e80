// The renderer's records and the constants they are defined by: every folder
// of render/ and every caller shares these definitions. The folder headers
// (device, scene, pipeline, raster) declare functions only; this header
// declares no function and includes nothing of render/.
//
// Modes and kinds are stored as the 16-bit integers callers write into the
// records; the named values below are the ones the renderer distinguishes.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace qvx {

struct View;
struct Edge;
class RenderTarget;

// --- Arithmetic --------------------------------------------------------------------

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

// --- Render modes, polygon kinds, light kinds -----------------------------------------

// Camera::mode. Modes above kNonShadingMode are lit; modes above kPhongMode
// draw as kPhongMode; modes below kWireFrameMode draw nothing.
using RenderMode = int16_t;
constexpr RenderMode kWireFrameMode = 1;
constexpr RenderMode kHiddenLineMode = 2;
constexpr RenderMode kNonShadingMode = 3;
constexpr RenderMode kFlatMode = 4;
constexpr RenderMode kGouraudMode = 5;
constexpr RenderMode kPhongMode = 6;

// Polygon::kind. Every kind above kFacetedPolygon is smooth (one normal per
// corner); kinds other than kOutlinePolygon, kFacetedPolygon and the smooth
// ones (kPlainPolygon and 3, 0 and below) are plain filled: no normal is
// computed for them.
using PolygonKind = int16_t;
constexpr PolygonKind kOutlinePolygon = 1;  // drawn as a wire frame in every mode
constexpr PolygonKind kPlainPolygon = 2;
constexpr PolygonKind kFacetedPolygon = 4;  // one face normal
constexpr PolygonKind kSmoothPolygon = 5;

// Light::kind. Any other value lights nothing.
using LightKind = int16_t;
constexpr LightKind kDirectionalLight = 1;
constexpr LightKind kPointLight = 2;
constexpr LightKind kSpotLight = 3;

// --- Lights ---------------------------------------------------------------------

struct Light {
  LightKind kind = 0;         // kDirectionalLight, kPointLight, kSpotLight; others light nothing
  Vector3 position;           // point and spot lights
  Vector3 target;             // AimLight derives direction from it
  Vector3 direction;          // unit; point lights: scratch, the last ray lit
  Vector3 color;              // colour and strength
  float spotExponent = 0.0f;  // fall-off towards the cone's edge
  float spotCutoff = 0.0f;    // cosine of the cone's half-angle
  Light* next = nullptr;      // Camera's doubly linked list
  Light* previous = nullptr;
  platform::HGLOBAL memoryHandle = 0;  // the record's own locked block
  int16_t aimed = 0;                   // 1: direction follows target
};

// --- Camera ---------------------------------------------------------------------

struct Camera {
  View* view = nullptr;                // View drawn into
  platform::HGLOBAL memoryHandle = 0;  // the record's own block
  int16_t vpLeft = 0;                  // viewport, left/top inclusive,
  int16_t vpTop = 0;                   //   right/bottom exclusive
  int16_t vpRight = 0;
  int16_t vpBottom = 0;
  float hither = 0.0f;      // nearest depth kept by clipping
  float yon = 0.0f;         // farthest depth kept by clipping
  float clearDepth = 0.0f;  // what ClearView writes into the depth buffer
  Vector3 surfaceColor;     // colour of the surface being drawn
  Vector3 litColor;         // result of flat and per-pixel lighting
  Vector3 edgeColor;        // colour of outlines
  Vector3 backgroundColor;  // ClearView's colour; hidden-line fill
  Light* lights = nullptr;  // first Light of the list
  Vector3 ambientColor;     // ambient light; every result starts from surface x ambient
  Vector3 eye;              // world coordinates
  Vector3 lookAt;
  Vector3 viewDirection;     // unit, world coordinates
  float windowWidth = 0.0f;  // viewing window, scene units
  float windowHeight = 0.0f;
  float viewDistance = 0.0f;         // distance of the viewing window from the eye
  float twist = 0.0f;                // degrees about the viewing axis
  int16_t lookAtTracking = 0;        // 1: SetEye re-derives viewDirection
  float diffuseCoefficient = 0.0f;   // kd of the lighting
  float specularCoefficient = 0.0f;  // ks: strength of the white highlight
  float specularExponent = 0.0f;     // ns: its sharpness
  Matrix4 viewMatrix;                // viewing convention
  Matrix4 transform;                 // modelling convention
  RenderMode mode = 0;
  int16_t originX = 0;  // screen position of the viewport's top-left
  int16_t originY = 0;
  float scaleX = 0.0f;  // pixels per window unit
  float scaleY = 0.0f;
  int16_t outNear = 0;  // clipping counters, rewritten by CountOutcodes
  int16_t outFar = 0;
  int16_t outLeft = 0;
  int16_t outRight = 0;
  int16_t outTop = 0;
  int16_t outBottom = 0;
  int16_t outTotal = 0;
  int16_t outMax = 0;
  int16_t edgesOn = 0;         // 1: outlines over filled polygons
  int16_t wireBitmapOnly = 0;  // 1: wire frame into the bitmap only
  int16_t keepImage = 0;       // non-zero: ClearView keeps bitmap and colour buffer
  int16_t twoSided = 0;        // 1: normals facing away are negated
};

// --- Polygons -------------------------------------------------------------------

// One corner of a Polygon. The caller fills objectPosition, objectNormal (smooth
// kinds) and next; every other field is an output of drawing.
struct Vertex {
  Vector3 worldPosition;              // object position times the Camera's transform
  Vector3 worldNormal;                // unit, world space; smooth kinds in the lit modes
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
  PolygonKind kind = 0;           // see PolygonKind
  int16_t vertexCount = 0;        // length of the vertex list
  Vector3 worldNormal;            // face normal, world space; written for faceted kinds and, in flat mode, smooth ones
  Vector3* faceNormal = nullptr;  // caller's object-space face normal (faceted kind), any non-zero length
  Vertex* vertices = nullptr;     // first Vertex
};

// --- Device and View ----------------------------------------------------------------

constexpr int kEdgeBucketCount = 1024;    // scanlines the Device's own edge table covers
constexpr int kEdgePoolCount = 1024;      // Edge records in the pool: one per non-horizontal edge
constexpr uint16_t kStopCommand = 59801;  // the Stop item of a render window's system menu
constexpr const char* kWindowClassName = "QvxWClass";

// One per program: the instance, the show command for new windows and the
// work memory of scan conversion. Lives in a wired global block.
struct Device {
  platform::HINSTANCE instance = 0;      // program instance, used to create windows
  platform::HGLOBAL memoryHandle = 0;    // the Device's own block
  int16_t showCommand = 0;               // every new window is shown with it
  Edge* edgeBuckets[kEdgeBucketCount];   // one Edge list per scanline; a fill empties the rows it covers
  platform::HGLOBAL edgePoolHandle = 0;  // global handle of the edge pool
  Edge* edgePool = nullptr;              // kEdgePoolCount Edge records, wired for the Device's life
  // A View taller than kEdgeBucketCount rows gives the Device a wired table
  // of one bucket per row of its tallest View, used in place of edgeBuckets;
  // null while every View fits edgeBuckets.
  platform::HGLOBAL tallBucketsHandle = 0;
  Edge** tallBuckets = nullptr;
  int32_t tallBucketCount = 0;  // rows tallBuckets covers
};

// One per render window. Lives in a wired global block; its address is also
// kept in the window's extra bytes at index 0.
struct View {
  int16_t width = 0;                     // pixels per row of the bitmap and buffers
  int16_t height = 0;                    // rows
  platform::HWND window = 0;             // the render window
  platform::HGLOBAL memoryHandle = 0;    // the View's own block
  platform::HBITMAP bitmap = 0;          // width x height, selected into memoryDC
  platform::HBITMAP previousBitmap = 0;  // what memoryDC held before bitmap
  platform::HDC memoryDC = 0;            // holds bitmap
  platform::HDC windowDC = 0;            // the window's own DC, kept for the View's life
  Device* device = nullptr;
  platform::HPALETTE palette = 0;  // grey preview palette; 0 if it could not be created
  platform::HGLOBAL colorBufferHandle = 0;
  uint32_t* colorBuffer = nullptr;  // 0x02BBGGRR words, y * width + x; valid while locked
  platform::HGLOBAL depthBufferHandle = 0;
  float* depthBuffer = nullptr;  // smaller is nearer, y * width + x; valid while locked
  uint8_t locked = 0;            // 1 after LockView, 0 after UnlockView
  platform::HPEN pen = 0;        // solid white 1-pixel pen, in both DCs
  int16_t active = 0;            // 1 from creation; 0 for good once Stop is seen
  // What the View's pixels are drawn through (render/device/render_target.h):
  // null for the platform's DCs and the buffers above, through the target
  // the renderer keeps for them; otherwise a target the caller owns.
  RenderTarget* target = nullptr;
};

// A node of the candidate list of CountColors.
struct ColorNode {
  int32_t count = 0;  // histogram count of the colour held
  uint8_t red = 0;    // levels 0..63
  uint8_t green = 0;
  uint8_t blue = 0;
  ColorNode* next = nullptr;
};

// --- Working records of clipping and rasterisation ---------------------------------

// Further blocks a clip may take when the first runs out; each is twice the
// size of the one before, far more than the 16-bit vertex count can use.
constexpr int kScratchBlockLimit = 16;

// Hands out temporary Vertex records one after the other from the scratch
// blocks of one ClipPolygon call. Filled by ClipPolygon; the insertion routines
// only advance it.
struct ClipCursor {
  Vertex* slot = nullptr;                             // next free record
  Vertex* end = nullptr;                              // one past the current block's last record
  platform::HGLOBAL blocks[kScratchBlockLimit] = {};  // locked blocks, in the order taken
  void* memory[kScratchBlockLimit] = {};              // where each block lies
  RenderTarget* target = nullptr;                     // what gives the blocks: null for global memory
  int16_t blockCount = 0;
  uint32_t nextBlockRecords = 0;  // size of the next block to take
  int16_t exhausted = 0;          // 1: a record was refused; the clip is abandoned
};

// One non-horizontal edge of the polygon being filled, from its upper
// endpoint (smaller screenY) to its lower one. Taken from the Device's
// edgePool by FillPolygon; lives until the next fill.
struct Edge {
  Edge* next = nullptr;       // bucket list, later the active list
  int16_t endY = 0;           // lower endpoint's screenY; rows upper..endY-1
  int16_t xPixel = 0;         // current x truncated toward zero; sort key
  float x = 0.0f;             // current x, screen pixels
  float xStep = 0.0f;         // change of x per scanline
  float depth = 0.0f;         // depth at the current scanline
  float depthStep = 0.0f;     // change of depth per scanline
  Vector3 worldPosition;      // Phong only: world-space position at the current scanline
  Vector3 worldPositionStep;  // Phong only: its change per scanline
  Vector3 shade;              // Gouraud: colour r, g, b in 0..1; Phong: world normal (not unit)
  Vector3 shadeStep;          // its change per scanline (Gouraud and Phong)
};

// A polygon's centroid in screen pixels, for choosing the outline probe side.
struct Centroid {
  int16_t x = 0;
  int16_t y = 0;
};

}  // namespace qvx

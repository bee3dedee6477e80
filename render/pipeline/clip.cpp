// Clipping a projected polygon to the Camera's clip region.
//
// DrawPolygon hands ClipPolygon a polygon whose counters (CountOutcodes) say
// that some vertex lies outside some plane but no one plane holds them all.
// ClipPolygon takes a scratch block with room for six temporary Vertices per
// counted violation, saves the caller's list, and runs up to three stages, a
// form of Sutherland-Hodgman clipping against two parallel planes at a time:
//
//   depth  InsertDepthCrossings at hither and at yon, in world space with the
//          depths as parameter; RemoveOutsideDepth; then ProjectPolygon gives
//          every Vertex (the new ones included) its screen position afresh and
//          CountOutcodes counts again for the stages below.
//   x      InsertXCrossings at vpLeft and at vpRight, in screen space; RemoveOutsideX.
//   y      InsertYCrossings at vpTop and at vpBottom; RemoveOutsideY. It runs on
//          the counts of the depth stage (or of DrawPolygon): the x stage makes
//          no Vertex outside a y plane that no counted Vertex was outside.
//
// A stage runs only when one of its counters is non-zero, an insertion pass
// only for a plane with a non-zero counter. An insertion splits an edge only
// where it strictly crosses the plane; a Vertex on a plane is inside. Whatever
// is left goes to DispatchPolygon. Before returning, ClipPolygon relinks the
// caller's Vertices as they were and restores the Polygon's first Vertex and
// count, then releases the scratch: no temporary Vertex outlives the call.
//
// The scratch is handed out by a ClipCursor, one record per insertion. Six
// records per violation suffice for ordinary polygons, but not for every
// concave one (each pass can split as many edges as the list has); when the
// block is used up the cursor takes a further block, twice as large, and only
// when that fails is the clip abandoned and nothing drawn.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "platform/kernel/kernel.h"
#include "render/device/render_target.h"
#include "render/pipeline/pipeline.h"
#include "render/pipeline/screen_coordinate.h"
#include "render/scene/scene.h"

namespace qvx {

namespace {

constexpr uint32_t kSmallestFurtherBlock = 16;  // records
// records. Every insertion pass adds at most one Vertex per edge and the list
// never passes 32767 Vertices, so six passes take fewer than 200000 records;
// the kScratchBlockLimit blocks, doubling up to this size, hold more.
constexpr uint32_t kLargestFurtherBlock = 65536;

// A block of scratch memory from the cursor's target, or from global memory
// (locked) for a cursor without one; null when memory says no.
void* TakeBlock(ClipCursor* cursor, uint32_t bytes, platform::HGLOBAL* handle) {
  if (cursor->target != nullptr) return cursor->target->TakeScratch(bytes, handle);
  *handle = platform::GlobalAlloc(platform::GMEM_MOVEABLE, bytes);
  if (*handle == 0) return nullptr;
  void* memory = platform::GlobalLock(*handle);
  if (memory == nullptr) {
    platform::GlobalFree(*handle);
    *handle = 0;
  }
  return memory;
}

// Locks a fresh block of `records` Vertex records and makes it the cursor's
// current one. False, with nothing kept, when memory says no.
bool TakeFurtherBlock(ClipCursor* cursor, uint32_t records) {
  if (cursor->blockCount >= kScratchBlockLimit) return false;
  platform::HGLOBAL block = 0;
  void* memory = TakeBlock(cursor, records * static_cast<uint32_t>(sizeof(Vertex)), &block);
  if (memory == nullptr) return false;
  cursor->memory[cursor->blockCount] = memory;
  cursor->blocks[cursor->blockCount++] = block;
  cursor->slot = static_cast<Vertex*>(memory);
  cursor->end = cursor->slot + records;
  return true;
}

// The next scratch record, blank, or null (and the cursor exhausted) when no
// more room can be had or the polygon's count would pass 16 bits.
Vertex* TakeScratchVertex(Polygon* polygon, ClipCursor* cursor) {
  if (cursor->exhausted == 1) return nullptr;
  if (polygon->vertexCount >= std::numeric_limits<int16_t>::max()) {
    cursor->exhausted = 1;
    return nullptr;
  }
  if (cursor->slot == cursor->end) {
    const uint32_t records = cursor->nextBlockRecords;
    if (!TakeFurtherBlock(cursor, records)) {
      cursor->exhausted = 1;
      return nullptr;
    }
    cursor->nextBlockRecords = std::min(records * 2, kLargestFurtherBlock);
  }
  return new (cursor->slot++) Vertex{};
}

void ReleaseScratch(ClipCursor* cursor) {
  for (int i = cursor->blockCount - 1; i >= 0; --i) {
    if (cursor->target != nullptr) {
      cursor->target->ReleaseScratch(cursor->blocks[i], cursor->memory[i]);
    } else {
      platform::GlobalUnlock(cursor->blocks[i]);
      platform::GlobalFree(cursor->blocks[i]);
    }
    cursor->blocks[i] = 0;
    cursor->memory[i] = nullptr;
  }
  cursor->blockCount = 0;
  cursor->slot = cursor->end = nullptr;
}

bool SmoothAndLit(const Polygon* polygon, const Camera* camera) {
  return polygon->kind > kFacetedPolygon && camera->mode > kNonShadingMode;
}

// The world position and the (normalised) world normal of a new Vertex at
// parameter t of the edge whose ends a and b have the parameters ta and tb.
void InterpolatePosition(const Vertex* a, const Vertex* b, double ta, double tb, double t, Vertex* vertex) {
  auto at = [&](float valueA, float valueB) { return static_cast<float>(InterpolateAt(valueA, valueB, ta, tb, t)); };
  vertex->worldPosition =
      Vector3{at(a->worldPosition.x, b->worldPosition.x), at(a->worldPosition.y, b->worldPosition.y),
              at(a->worldPosition.z, b->worldPosition.z)};
}

void InterpolateNormal(const Vertex* a, const Vertex* b, double ta, double tb, double t, Vertex* vertex) {
  auto at = [&](float valueA, float valueB) { return static_cast<float>(InterpolateAt(valueA, valueB, ta, tb, t)); };
  vertex->worldNormal = Vector3{at(a->worldNormal.x, b->worldNormal.x), at(a->worldNormal.y, b->worldNormal.y),
                                at(a->worldNormal.z, b->worldNormal.z)};
  NormalizeVector(&vertex->worldNormal);
}

// The walk shared by the three insertion routines. `coordinate` gives s(v) as
// a double; `fill` fills the new Vertex for the edge a -> b.
template <typename Coordinate, typename Fill>
void InsertCrossings(Polygon* polygon, ClipCursor* cursor, double plane, Coordinate coordinate, Fill fill) {
  Vertex* first = polygon->vertices;
  if (first == nullptr) return;
  auto crosses = [&](const Vertex* a, const Vertex* b) {
    const double sa = coordinate(a);
    const double sb = coordinate(b);
    return (sa < plane && plane < sb) || (sa > plane && plane > sb);
  };
  auto split = [&](Vertex* a, Vertex* b, Vertex* after) {
    Vertex* vertex = TakeScratchVertex(polygon, cursor);
    if (vertex == nullptr) return false;
    fill(a, b, vertex);
    vertex->next = after;
    a->next = vertex;
    ++polygon->vertexCount;
    return true;
  };
  Vertex* a = first;
  while (a->next != nullptr) {
    Vertex* b = a->next;
    // The new Vertex lies on the plane, so its edge to b cannot cross again:
    // the walk goes on from b.
    if (crosses(a, b) && !split(a, b, b)) return;
    a = b;
  }
  // The closing edge, last to first: its new Vertex ends the list.
  if (a != first && crosses(a, first)) split(a, first, nullptr);
}

// The shared removal: unlink from the front while the first is outside, then
// every outside successor. Removed Vertices are not touched.
template <typename Inside>
void RemoveOutside(Polygon* polygon, Inside inside) {
  while (polygon->vertices != nullptr && !inside(polygon->vertices)) {
    polygon->vertices = polygon->vertices->next;
    --polygon->vertexCount;
  }
  for (Vertex* vertex = polygon->vertices; vertex != nullptr; vertex = vertex->next) {
    while (vertex->next != nullptr && !inside(vertex->next)) {
      vertex->next = vertex->next->next;
      --polygon->vertexCount;
    }
  }
}

// The three stages and the dispatch. Stops early, drawing nothing, when the
// cursor is exhausted.
void ClipStages(Polygon* polygon, Camera* camera, ClipCursor* cursor) {
  if (camera->outNear != 0 || camera->outFar != 0) {
    if (camera->outNear != 0) InsertDepthCrossings(polygon, camera, cursor, camera->hither);
    if (camera->outFar != 0) InsertDepthCrossings(polygon, camera, cursor, camera->yon);
    if (cursor->exhausted == 1) return;
    RemoveOutsideDepth(polygon, camera);
    ProjectPolygon(polygon, camera);  // new screen positions from world positions
    CountOutcodes(polygon, camera);
  }
  if (camera->outLeft != 0 || camera->outRight != 0) {
    if (camera->outLeft != 0) InsertXCrossings(polygon, camera, cursor, camera->vpLeft);
    if (camera->outRight != 0) InsertXCrossings(polygon, camera, cursor, camera->vpRight);
    if (cursor->exhausted == 1) return;
    RemoveOutsideX(polygon, camera);
  }
  if (camera->outTop != 0 || camera->outBottom != 0) {
    if (camera->outTop != 0) InsertYCrossings(polygon, camera, cursor, camera->vpTop);
    if (camera->outBottom != 0) InsertYCrossings(polygon, camera, cursor, camera->vpBottom);
    if (cursor->exhausted == 1) return;
    RemoveOutsideY(polygon, camera);
  }
  if (polygon->vertices != nullptr) DispatchPolygon(polygon, camera);
}

}  // namespace

double InterpolateAt(double a, double b, double ta, double tb, double t) {
  if (ta == tb) return a;
  return a + (t - ta) * (a - b) / (ta - tb);
}

void InsertDepthCrossings(Polygon* polygon, Camera* camera, ClipCursor* cursor, double plane) {
  // World-space interpolation with the depths as parameter; the screen
  // position is left to the projection that follows.
  const bool smoothLit = SmoothAndLit(polygon, camera);
  InsertCrossings(
      polygon, cursor, plane, [](const Vertex* v) { return static_cast<double>(v->depth); },
      [&](const Vertex* a, const Vertex* b, Vertex* vertex) {
        vertex->depth = static_cast<float>(plane);
        InterpolatePosition(a, b, a->depth, b->depth, plane, vertex);
        if (smoothLit) InterpolateNormal(a, b, a->depth, b->depth, plane, vertex);
      });
}

void InsertXCrossings(Polygon* polygon, Camera* camera, ClipCursor* cursor, double plane) {
  // The column bound itself is the plane; depth, row, position and normal are
  // interpolated linearly in screen space, as the raster routines do.
  const int16_t column = TruncateToScreen(plane);
  const bool smoothLit = SmoothAndLit(polygon, camera);
  InsertCrossings(
      polygon, cursor, column, [](const Vertex* v) { return static_cast<double>(v->screenX); },
      [&](const Vertex* a, const Vertex* b, Vertex* vertex) {
        const double ta = a->screenX;
        const double tb = b->screenX;
        vertex->depth = static_cast<float>(InterpolateAt(a->depth, b->depth, ta, tb, column));
        vertex->screenX = column;
        vertex->screenY = TruncateToScreen(InterpolateAt(a->screenY, b->screenY, ta, tb, column));
        if (smoothLit) {
          InterpolatePosition(a, b, ta, tb, column, vertex);
          InterpolateNormal(a, b, ta, tb, column, vertex);
        }
      });
}

void InsertYCrossings(Polygon* polygon, Camera* camera, ClipCursor* cursor, double plane) {
  const int16_t row = TruncateToScreen(plane);
  const bool smoothLit = SmoothAndLit(polygon, camera);
  InsertCrossings(
      polygon, cursor, row, [](const Vertex* v) { return static_cast<double>(v->screenY); },
      [&](const Vertex* a, const Vertex* b, Vertex* vertex) {
        const double ta = a->screenY;
        const double tb = b->screenY;
        vertex->depth = static_cast<float>(InterpolateAt(a->depth, b->depth, ta, tb, row));
        vertex->screenX = TruncateToScreen(InterpolateAt(a->screenX, b->screenX, ta, tb, row));
        vertex->screenY = row;
        if (smoothLit) {
          InterpolatePosition(a, b, ta, tb, row, vertex);
          InterpolateNormal(a, b, ta, tb, row, vertex);
        }
      });
}

void RemoveOutsideDepth(Polygon* polygon, Camera* camera) {
  // A depth that is not a number fails both comparisons and is removed.
  const float hither = camera->hither;
  const float yon = camera->yon;
  RemoveOutside(polygon, [=](const Vertex* v) { return v->depth >= hither && v->depth <= yon; });
}

void RemoveOutsideX(Polygon* polygon, Camera* camera) {
  const int16_t left = camera->vpLeft;
  const int16_t right = camera->vpRight;
  RemoveOutside(polygon, [=](const Vertex* v) { return v->screenX >= left && v->screenX <= right; });
}

void RemoveOutsideY(Polygon* polygon, Camera* camera) {
  const int16_t top = camera->vpTop;
  const int16_t bottom = camera->vpBottom;
  RemoveOutside(polygon, [=](const Vertex* v) { return v->screenY >= top && v->screenY <= bottom; });
}

void ClipPolygon(Polygon* polygon, Camera* camera) {
  // The caller's list is relinked by clipping; its order is saved behind the
  // scratch records, in the same block, and put back at the end.
  uint64_t length = 0;
  for (const Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) ++length;

  const uint64_t records = 6 * static_cast<uint64_t>(std::max<int16_t>(camera->outTotal, 0));
  const uint64_t bytes = records * sizeof(Vertex) + length * sizeof(Vertex*);
  if (bytes > std::numeric_limits<uint32_t>::max()) return;  // no such block can exist: not drawn
  // The scratch comes from the View's target (global memory for the
  // platform's Views).
  ClipCursor cursor;
  std::optional<TargetFor> target;
  if (camera->view != nullptr) {
    target.emplace(camera->view);
    cursor.target = target->get();
  }
  platform::HGLOBAL block = 0;
  void* memory = TakeBlock(&cursor, static_cast<uint32_t>(bytes), &block);
  if (memory == nullptr) return;  // not drawn, not polled

  cursor.blocks[0] = block;
  cursor.memory[0] = memory;
  cursor.blockCount = 1;
  cursor.slot = static_cast<Vertex*>(memory);
  cursor.end = cursor.slot + records;
  cursor.nextBlockRecords =
      static_cast<uint32_t>(std::clamp<uint64_t>(2 * records, kSmallestFurtherBlock, kLargestFurtherBlock));

  Vertex** order = reinterpret_cast<Vertex**>(static_cast<uint8_t*>(memory) + records * sizeof(Vertex));
  uint64_t index = 0;
  for (Vertex* vertex = polygon->vertices; vertex; vertex = vertex->next) order[index++] = vertex;
  Vertex* const first = polygon->vertices;
  const int16_t count = polygon->vertexCount;

  ClipStages(polygon, camera, &cursor);

  // The caller's list as it was; the temporary Vertices go with the scratch.
  for (uint64_t i = 0; i < length; ++i) order[i]->next = i + 1 < length ? order[i + 1] : nullptr;
  polygon->vertices = first;
  polygon->vertexCount = count;
  ReleaseScratch(&cursor);
}

}  // namespace qvx

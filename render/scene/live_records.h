// Internal to render/: which Views, Cameras and Lights the renderer made and
// has not released, so that every public call can refuse one that is gone
// instead of reaching freed memory.
//
// A record's address is noted when its maker returns it and marked released
// when it is destroyed or freed; the mark stays, so a second release or any
// later use of the same address is refused (until the renderer makes a new
// record there). A record the renderer never made is the caller's own (a
// test's, a benchmark's) and is taken as it is.
//
// Releasing while a drawing call is under way (a message the call dispatched,
// or a host hook, destroys the View being drawn or frees its Camera) only
// marks the record: it is refused from then on, and its memory stays until
// the outermost drawing call returns, when the release is completed. The
// drawing loops read the record's fields to the end of their span without a
// check per pixel.
//
// Records belong to the platform System current when they were made; with
// another System current they are not live.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/records.h"

namespace qvx::records {

enum class Kind : uint8_t { View = 1, Camera = 2, Light = 3 };

// Notes a record its maker is about to return. False when there is no room
// to note it; the maker then releases it and fails.
bool NoteMade(Kind kind, const void* record);

// Marks a record noted by NoteMade as released at once, for a maker that
// gives up half-way and releases what it made itself.
void NoteGivenUp(Kind kind, const void* record);

// A record that may be used: made by the renderer and not released (nor
// being released), or never made by it (the caller's own). False for null.
bool IsUsable(Kind kind, const void* record);
bool IsLiveView(const View* view);  // IsUsable for a View

// Whether the renderer made `record` and still holds it.
bool IsMade(Kind kind, const void* record);

// What a destroying or freeing call does with its record.
enum class Release : uint8_t {
  Refused,  // not a live record the renderer made: nothing happens
  Now,      // marked released: the caller releases it at once
  Later,    // marked released: released when the outermost drawing call returns
};
Release BeginRelease(Kind kind, const void* record);

// Steps through the Cameras the renderer made and still holds, for the
// Light-list bookkeeping: start with *cursor 0; false after the last.
bool NextMadeCamera(size_t* cursor, Camera** camera);

template <typename Fn>
void ForEachMadeCamera(Fn&& fn) {
  size_t cursor = 0;
  Camera* camera = nullptr;
  while (NextMadeCamera(&cursor, &camera)) fn(camera);
}

// Held by every public call that draws or dispatches messages. When the
// outermost one ends, the releases deferred meanwhile are completed.
class DrawingCall {
 public:
  DrawingCall();
  ~DrawingCall();
  DrawingCall(const DrawingCall&) = delete;
  DrawingCall& operator=(const DrawingCall&) = delete;
};

// The releases themselves (view.cpp, camera.cpp, light.cpp): the record's
// resources and memory go; no check, no bookkeeping.
void ReleaseView(View* view);
void ReleaseCamera(Camera* camera);
void ReleaseLight(Light* light);

}  // namespace qvx::records

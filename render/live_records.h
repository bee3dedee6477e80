// Internal to the renderer: which Devices, Views, Cameras and Lights the
// renderer made and has not released, so that every public call can refuse
// one that is gone instead of reaching freed memory.
//
// A record's address is noted when its maker returns it and marked released
// when it is destroyed, freed or closed; the mark stays for as long as the
// renderer does not make a new record at that address, so a second release
// or any later use of the same address is refused. A record the renderer
// never made is the caller's own (a test's, a benchmark's) and is taken as
// it is.
//
// Releasing while a drawing call is under way (a message the call dispatched,
// or a host hook, destroys the View being drawn, frees its Camera or closes
// the Device) only marks the record: it is refused from then on, and its
// memory stays until the outermost drawing call returns, when the release is
// completed (Devices last, after the Views that were on them). The drawing
// loops read the record's fields to the end of their span without a check
// per pixel.
//
// Records belong to the platform System current when they were made; with
// another System current they are not live. Each thread keeps its own table,
// as it has its own current System; the entries of every System a thread has
// made records under share it, each marked with its System.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/kernel/kernel.h"
#include "render/records.h"

namespace qvx::records {

enum class Kind : uint8_t { View = 1, Camera = 2, Light = 3, Device = 4 };

// What completes a deferred release of a record of that kind: its
// resources and memory go, with no check and no bookkeeping.
using ReleaseFunction = void (*)(void* record);

// --- The table ----------------------------------------------------------------------
// Open addressing on the record's address, so that the check a public call
// makes costs one or two probes. Entries are kept after a release (marked
// released), which is what refuses a second release or a later use; an
// entry is only ever replaced by the note of a new record at its address.
// The table doubles when it is three quarters full, so it holds one entry
// for every address a record of the thread ever had: the heap hands freed
// blocks out again, so that is about the most records held at once, not
// the number ever made. Header-only, as record_memory.h is, so that every
// folder of render/ uses it without depending on another.
namespace detail {

enum class State : uint8_t { Live, Doomed, Released };

struct Entry {
  const void* record = nullptr;  // null: an empty slot
  uint64_t system = 0;           // the serial of the System it was made under
  Kind kind = Kind::View;
  State state = State::Released;
};

// A Camera the renderer made and holds, for the Light-list bookkeeping.
struct MadeCamera {
  const void* record;
  uint64_t system;
};

constexpr int kFirstShift = 9;  // 512 slots (12 KiB) at first

// One table a thread, as the platform's current System is one a thread: a
// thread drawing under a System of its own notes and checks its records in
// its own table, with no lock. The table is taken from the heap when the
// thread first notes a record, so a thread that never makes one (the
// screenshot's deflating threads, say) carries none.
inline constinit thread_local Entry* table = nullptr;  // `1 << shift` entries, or null before the first note
inline constinit thread_local int shift = 0;
inline constinit thread_local size_t filled = 0;
inline constinit thread_local MadeCamera* cameras = nullptr;  // the Cameras made and not released
inline constinit thread_local size_t cameraCount = 0;
inline constinit thread_local size_t cameraRoom = 0;
inline constinit thread_local int drawingDepth = 0;  // DrawingCalls under way
inline constinit thread_local int doomed = 0;        // releases waiting for the outermost DrawingCall to end
inline constinit thread_local ReleaseFunction releasers[5] = {};  // by Kind

inline size_t Mask() { return (size_t{1} << shift) - 1; }

inline size_t Home(const void* record, int bits) {
  uint64_t word = reinterpret_cast<uintptr_t>(record);
  word ^= word >> 29;
  word *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(word >> (64 - bits));
}

// Gives the thread its table (zeroed: every slot empty), freed when the
// thread ends. False when there is no memory for it.
inline bool HaveTable() {
  if (table != nullptr) return true;
  table = static_cast<Entry*>(std::calloc(size_t{1} << kFirstShift, sizeof(Entry)));
  if (table == nullptr) return false;
  shift = kFirstShift;
  struct Freer {
    ~Freer() {
      std::free(table);
      std::free(cameras);
      table = nullptr;
      cameras = nullptr;
      filled = cameraCount = cameraRoom = 0;
    }
  };
  thread_local Freer freer;
  (void)freer;
  return true;
}

inline Entry* Find(const void* record) {
  if (table == nullptr) return nullptr;
  const size_t mask = Mask();
  for (size_t slot = Home(record, shift);; slot = (slot + 1) & mask) {
    if (table[slot].record == record) return &table[slot];
    if (table[slot].record == nullptr) return nullptr;
  }
}

inline void InsertInto(Entry* into, int bits, const Entry& entry) {
  const size_t mask = (size_t{1} << bits) - 1;
  size_t slot = Home(entry.record, bits);
  while (into[slot].record != nullptr) slot = (slot + 1) & mask;
  into[slot] = entry;
}

// Doubles the table, keeping every entry. False (the table as it was) when
// there is no memory for the larger one.
inline bool Grow() {
  if (shift >= 40) return false;
  const int bits = shift + 1;
  auto* larger = static_cast<Entry*>(std::calloc(size_t{1} << bits, sizeof(Entry)));
  if (larger == nullptr) return false;
  for (size_t slot = 0; slot <= Mask(); ++slot)
    if (table[slot].record != nullptr) InsertInto(larger, bits, table[slot]);
  std::free(table);
  table = larger;
  shift = bits;
  return true;
}

// Room for one more made Camera. False when there is no memory for it.
inline bool HaveCameraRoom() {
  if (cameraCount < cameraRoom) return true;
  const size_t room = cameraRoom == 0 ? 16 : cameraRoom * 2;
  auto* larger = static_cast<MadeCamera*>(std::realloc(cameras, room * sizeof(MadeCamera)));
  if (larger == nullptr) return false;
  cameras = larger;
  cameraRoom = room;
  return true;
}

inline void ForgetCamera(const void* record) {
  for (size_t i = 0; i < cameraCount; ++i)
    if (cameras[i].record == record) {
      cameras[i] = cameras[--cameraCount];
      return;
    }
}

// The entry of a record of that kind made under the current System, or null.
inline Entry* Current(Kind kind, const void* record) {
  if (record == nullptr) return nullptr;
  Entry* entry = Find(record);
  if (entry == nullptr || entry->kind != kind || entry->system != platform::CurrentSystemSerial()) return nullptr;
  return entry;
}

// The next release waiting: any record's before a Device's, since a Device
// outlives the Views that were on it.
inline Entry* NextDoomed() {
  Entry* device = nullptr;
  for (size_t slot = 0; table != nullptr && slot <= Mask(); ++slot)
    if (table[slot].record != nullptr && table[slot].state == State::Doomed) {
      if (table[slot].kind != Kind::Device) return &table[slot];
      if (device == nullptr) device = &table[slot];
    }
  return device;
}

inline void CompleteReleases() {
  // Releasing dispatches messages too: what those release waits for this
  // loop, not for a call of its own.
  ++drawingDepth;
  while (doomed > 0) {
    Entry* next = NextDoomed();
    if (next == nullptr) break;
    next->state = State::Released;
    --doomed;
    const size_t kind = static_cast<size_t>(next->kind);
    void* record = const_cast<void*>(next->record);  // read before a release that may grow the table
    if (ReleaseFunction release = releasers[kind]) release(record);
  }
  --drawingDepth;
}

}  // namespace detail

// --- What the renderer's calls use ------------------------------------------------

// Notes a record its maker is about to return, and how to release one of
// its kind. False when there is no room to note it; the maker then releases
// it and fails.
inline bool NoteMade(Kind kind, const void* record, ReleaseFunction release) {
  using namespace detail;
  if (record == nullptr || !HaveTable()) return false;
  if (kind == Kind::Camera && !HaveCameraRoom()) return false;
  const uint64_t system = platform::CurrentSystemSerial();
  Entry* entry = Find(record);
  if (entry == nullptr) {
    if (filled + 1 > (Mask() + 1) / 4 * 3 && !Grow()) return false;
    InsertInto(table, shift, Entry{record, system, kind, State::Live});
    ++filled;
  } else {
    // A released record's address is this one's now (or that of one whose
    // System ended without releasing it).
    if (entry->kind == Kind::Camera && entry->state == State::Live) ForgetCamera(record);
    *entry = Entry{record, system, kind, State::Live};
  }
  releasers[static_cast<size_t>(kind)] = release;
  if (kind == Kind::Camera) cameras[cameraCount++] = MadeCamera{record, system};
  return true;
}

// Marks a record noted by NoteMade as released at once, for a maker that
// gives up half-way and releases what it made itself.
inline void NoteGivenUp(Kind kind, const void* record) {
  using namespace detail;
  Entry* entry = Current(kind, record);
  if (entry == nullptr) return;
  if (entry->state == State::Doomed) --doomed;
  if (entry->state == State::Live && kind == Kind::Camera) ForgetCamera(record);
  entry->state = State::Released;
}

// A record that may be used: made by the renderer and not released (nor
// being released), or never made by it (the caller's own). False for null.
inline bool IsUsable(Kind kind, const void* record) {
  using namespace detail;
  if (record == nullptr) return false;
  const Entry* entry = Find(record);
  if (entry == nullptr) return true;  // never the renderer's: the caller's own record
  return entry->kind == kind && entry->state == State::Live && entry->system == platform::CurrentSystemSerial();
}

inline bool IsLiveView(const View* view) { return IsUsable(Kind::View, view); }

// What a destroying or freeing call does with its record.
enum class Release : uint8_t {
  Refused,  // not a live record the renderer made: nothing happens
  Now,      // marked released: the caller releases it at once
  Later,    // marked released: released when the outermost drawing call returns
};

inline Release BeginRelease(Kind kind, const void* record) {
  using namespace detail;
  Entry* entry = Current(kind, record);
  if (entry == nullptr || entry->state != State::Live) return Release::Refused;
  if (kind == Kind::Camera) ForgetCamera(record);
  if (drawingDepth > 0) {
    entry->state = State::Doomed;
    ++doomed;
    return Release::Later;
  }
  entry->state = State::Released;
  return Release::Now;
}

// Calls fn(camera) for every Camera the renderer made under the current
// System and still holds, for the Light-list bookkeeping.
template <typename Fn>
void ForEachMadeCamera(Fn&& fn) {
  using namespace detail;
  const uint64_t system = platform::CurrentSystemSerial();
  for (size_t i = 0; i < cameraCount; ++i)
    if (cameras[i].system == system) fn(static_cast<Camera*>(const_cast<void*>(cameras[i].record)));
}

// Whether a View the renderer made under the current System and still holds
// (not being released) is on the Device.
inline bool HasLiveViews(const Device* device) {
  using namespace detail;
  const uint64_t system = platform::CurrentSystemSerial();
  for (size_t slot = 0; table != nullptr && slot <= Mask(); ++slot) {
    const Entry& entry = table[slot];
    if (entry.record != nullptr && entry.kind == Kind::View && entry.state == State::Live && entry.system == system &&
        static_cast<const View*>(entry.record)->device == device)
      return true;
  }
  return false;
}

// Held by every public call that draws or dispatches messages. When the
// outermost one ends, the releases deferred meanwhile are completed.
class DrawingCall {
 public:
  DrawingCall() { ++detail::drawingDepth; }
  ~DrawingCall() {
    if (--detail::drawingDepth == 0 && detail::doomed > 0) detail::CompleteReleases();
  }
  DrawingCall(const DrawingCall&) = delete;
  DrawingCall& operator=(const DrawingCall&) = delete;
};

}  // namespace qvx::records

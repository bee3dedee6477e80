// Internal to the renderer: which Views, Cameras and Lights the renderer made and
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
// another System current they are not live. Each thread keeps its own table,
// as it has its own current System.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/kernel/kernel.h"
#include "render/records.h"

namespace qvx::records {

enum class Kind : uint8_t { View = 1, Camera = 2, Light = 3 };

// What completes a deferred release of a record of that kind: its
// resources and memory go, with no check and no bookkeeping.
using ReleaseFunction = void (*)(void* record);

// --- The table ----------------------------------------------------------------------
// Open addressing on the record's address, so that the check a public call
// makes costs one or two probes. Entries are kept after a release (marked
// released), which is what refuses a second release; they are dropped only
// when the table fills up, and then only those released or belonging to
// another System. Header-only, as record_memory.h is, so that every folder
// of render/ uses it without depending on another.
namespace detail {

enum class State : uint8_t { Live, Doomed, Released };

struct Entry {
  const void* record = nullptr;  // null: an empty slot
  uint64_t system = 0;           // the serial of the System it was made under
  Kind kind = Kind::View;
  State state = State::Released;
};

// Far more than one System can hold: each record is a global block, and a
// System has 4095 handles for blocks.
constexpr size_t kSlots = 8192;
constexpr size_t kMostFilled = kSlots * 3 / 4;  // probing always meets an empty slot

// One table a thread, as the platform's current System is one a thread: a
// thread drawing under a System of its own notes and checks its records in
// its own table, with no lock. The table is taken from the heap when the
// thread first notes a record, so a thread that never makes one (the
// screenshot's deflating threads, say) carries none: a table in the
// thread's own storage would be 192 KiB cleared at every thread start.
inline constinit thread_local Entry* table = nullptr;  // kSlots entries, or null before the first note
inline constinit thread_local size_t filled = 0;
inline constinit thread_local int drawingDepth = 0;  // DrawingCalls under way
inline constinit thread_local int doomed = 0;        // releases waiting for the outermost DrawingCall to end
inline constinit thread_local ReleaseFunction releasers[4] = {};  // by Kind

// Gives the thread its table (zeroed: every slot empty), freed when the
// thread ends. False when there is no memory for it.
inline bool HaveTable() {
  if (table != nullptr) return true;
  table = static_cast<Entry*>(std::calloc(kSlots, sizeof(Entry)));
  if (table == nullptr) return false;
  struct Freer {
    ~Freer() {
      std::free(table);
      table = nullptr;
      filled = 0;
    }
  };
  thread_local Freer freer;
  (void)freer;
  return true;
}

inline size_t Home(const void* record) {
  uint64_t bits = reinterpret_cast<uintptr_t>(record);
  bits ^= bits >> 29;
  bits *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(bits >> 40) & (kSlots - 1);
}

inline Entry* Find(const void* record) {
  if (table == nullptr) return nullptr;
  for (size_t slot = Home(record);; slot = (slot + 1) & (kSlots - 1)) {
    if (table[slot].record == record) return &table[slot];
    if (table[slot].record == nullptr) return nullptr;
  }
}

inline Entry* Insert(const Entry& entry) {
  size_t slot = Home(entry.record);
  while (table[slot].record != nullptr) slot = (slot + 1) & (kSlots - 1);
  table[slot] = entry;
  ++filled;
  return &table[slot];
}

// Keeps only the current System's records that are not released. False
// (the table as it was) when there is no memory for the scratch copy.
inline bool Purge(uint64_t system) {
  auto* kept = static_cast<Entry*>(std::malloc(kSlots * sizeof(Entry)));
  if (kept == nullptr) return false;
  size_t count = 0;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    const Entry& entry = table[slot];
    if (entry.record != nullptr && entry.system == system && entry.state != State::Released) kept[count++] = entry;
  }
  for (size_t slot = 0; slot < kSlots; ++slot) table[slot] = Entry{};
  filled = 0;
  for (size_t i = 0; i < count; ++i) Insert(kept[i]);
  std::free(kept);
  return true;
}

// The entry of a record of that kind made under the current System, or null.
inline Entry* Current(Kind kind, const void* record) {
  if (record == nullptr) return nullptr;
  Entry* entry = Find(record);
  if (entry == nullptr || entry->kind != kind || entry->system != platform::CurrentSystemSerial()) return nullptr;
  return entry;
}

inline void CompleteReleases() {
  // Releasing dispatches messages too: what those release waits for this
  // loop, not for a call of its own.
  ++drawingDepth;
  while (doomed > 0) {
    Entry* next = nullptr;
    for (size_t slot = 0; table != nullptr && slot < kSlots; ++slot)
      if (table[slot].record != nullptr && table[slot].state == State::Doomed) {
        next = &table[slot];
        break;
      }
    if (next == nullptr) break;
    next->state = State::Released;
    --doomed;
    if (ReleaseFunction release = releasers[static_cast<size_t>(next->kind)]) release(const_cast<void*>(next->record));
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
  releasers[static_cast<size_t>(kind)] = release;
  const uint64_t system = platform::CurrentSystemSerial();
  Entry* entry = Find(record);
  if (entry == nullptr) {
    if (filled >= kMostFilled && !Purge(system)) return false;
    if (filled >= kMostFilled) return false;
    entry = Insert(Entry{record, system, kind, State::Live});
  }
  *entry = Entry{record, system, kind, State::Live};  // a released record's address may be another's now
  return true;
}

// Marks a record noted by NoteMade as released at once, for a maker that
// gives up half-way and releases what it made itself.
inline void NoteGivenUp(Kind kind, const void* record) {
  using namespace detail;
  Entry* entry = Current(kind, record);
  if (entry == nullptr) return;
  if (entry->state == State::Doomed) --doomed;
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
  if (drawingDepth > 0) {
    entry->state = State::Doomed;
    ++doomed;
    return Release::Later;
  }
  entry->state = State::Released;
  return Release::Now;
}

// Calls fn(camera) for every Camera the renderer made and still holds, for
// the Light-list bookkeeping.
template <typename Fn>
void ForEachMadeCamera(Fn&& fn) {
  using namespace detail;
  const uint64_t system = platform::CurrentSystemSerial();
  for (size_t slot = 0; table != nullptr && slot < kSlots; ++slot) {
    const Entry& entry = table[slot];
    if (entry.record != nullptr && entry.kind == Kind::Camera && entry.state == State::Live && entry.system == system)
      fn(static_cast<Camera*>(const_cast<void*>(entry.record)));
  }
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

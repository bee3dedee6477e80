// The table of the records the renderer made: open addressing on the
// record's address, so that the check a public call makes costs one or two
// probes. Entries are kept after a release (marked released), which is what
// refuses a second release; they are dropped only when the table fills up,
// and then only those released or belonging to another System.
#include "render/scene/live_records.h"

#include <cstddef>

#include "platform/kernel/kernel.h"

namespace qvx::records {

namespace {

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

Entry table[kSlots];
Entry kept[kSlots];  // Purge's scratch
size_t filled = 0;
int drawingDepth = 0;  // DrawingCalls under way
int doomed = 0;        // releases waiting for the outermost DrawingCall to end

size_t Home(const void* record) {
  uint64_t bits = reinterpret_cast<uintptr_t>(record);
  bits ^= bits >> 29;
  bits *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(bits >> 40) & (kSlots - 1);
}

Entry* Find(const void* record) {
  for (size_t slot = Home(record);; slot = (slot + 1) & (kSlots - 1)) {
    if (table[slot].record == record) return &table[slot];
    if (table[slot].record == nullptr) return nullptr;
  }
}

Entry* Insert(const Entry& entry) {
  size_t slot = Home(entry.record);
  while (table[slot].record != nullptr) slot = (slot + 1) & (kSlots - 1);
  table[slot] = entry;
  ++filled;
  return &table[slot];
}

// Keeps only the current System's records that are not released.
void Purge(uint64_t system) {
  size_t count = 0;
  for (const Entry& entry : table)
    if (entry.record != nullptr && entry.system == system && entry.state != State::Released) kept[count++] = entry;
  for (Entry& entry : table) entry = Entry{};
  filled = 0;
  for (size_t i = 0; i < count; ++i) Insert(kept[i]);
}

// The entry of a record of that kind made under the current System, or null.
Entry* Current(Kind kind, const void* record) {
  if (record == nullptr) return nullptr;
  Entry* entry = Find(record);
  if (entry == nullptr || entry->kind != kind || entry->system != platform::CurrentSystemSerial()) return nullptr;
  return entry;
}

void CompleteReleases() {
  // Releasing dispatches messages too: what those release waits for this
  // loop, not for a call of its own.
  ++drawingDepth;
  while (doomed > 0) {
    Entry* next = nullptr;
    for (Entry& entry : table)
      if (entry.record != nullptr && entry.state == State::Doomed) {
        next = &entry;
        break;
      }
    if (next == nullptr) break;
    next->state = State::Released;
    --doomed;
    void* record = const_cast<void*>(next->record);
    switch (next->kind) {
      case Kind::View: ReleaseView(static_cast<View*>(record)); break;
      case Kind::Camera: ReleaseCamera(static_cast<Camera*>(record)); break;
      case Kind::Light: ReleaseLight(static_cast<Light*>(record)); break;
    }
  }
  --drawingDepth;
}

}  // namespace

bool NoteMade(Kind kind, const void* record) {
  if (record == nullptr) return false;
  const uint64_t system = platform::CurrentSystemSerial();
  Entry* entry = Find(record);
  if (entry == nullptr) {
    if (filled >= kMostFilled) Purge(system);
    if (filled >= kMostFilled) return false;
    entry = Insert(Entry{record, system, kind, State::Live});
  }
  // A released record's address, now another record's.
  *entry = Entry{record, system, kind, State::Live};
  return true;
}

void NoteGivenUp(Kind kind, const void* record) {
  Entry* entry = Current(kind, record);
  if (entry == nullptr) return;
  if (entry->state == State::Doomed) --doomed;
  entry->state = State::Released;
}

bool IsLiveView(const View* view) { return IsUsable(Kind::View, view); }

bool IsUsable(Kind kind, const void* record) {
  if (record == nullptr) return false;
  const Entry* entry = Find(record);
  if (entry == nullptr) return true;  // never the renderer's: the caller's own record
  return entry->kind == kind && entry->state == State::Live && entry->system == platform::CurrentSystemSerial();
}

bool IsMade(Kind kind, const void* record) {
  const Entry* entry = Current(kind, record);
  return entry != nullptr && entry->state == State::Live;
}

Release BeginRelease(Kind kind, const void* record) {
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

bool NextMadeCamera(size_t* cursor, Camera** camera) {
  const uint64_t system = platform::CurrentSystemSerial();
  for (; *cursor < kSlots; ++*cursor) {
    const Entry& entry = table[*cursor];
    if (entry.record != nullptr && entry.kind == Kind::Camera && entry.state == State::Live && entry.system == system) {
      *camera = static_cast<Camera*>(const_cast<void*>(entry.record));
      ++*cursor;
      return true;
    }
  }
  return false;
}

DrawingCall::DrawingCall() { ++drawingDepth; }

DrawingCall::~DrawingCall() {
  if (--drawingDepth == 0 && doomed > 0) CompleteReleases();
}

}  // namespace qvx::records

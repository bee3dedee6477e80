// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// The layer's handles and the tables that hand them out: one table a kind of
// object (the System's sub-layer states hold them, see layer_state.h).
// Internal to the layer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/types.h"

namespace qvx::platform {

// ---------------------------------------------------------------------------
// Handles: kind in the top four bits, slot (1..4095) in the low twelve.
enum class HandleKind : uint8_t {
  None = 0,
  Memory = 1,
  Window = 2,
  Menu = 3,
  Icon = 4,
  Cursor = 5,
  Dc = 6,
  Bitmap = 7,
  Pen = 8,
  Brush = 9,
  Palette = 10,
};

constexpr uint16_t kHandleSlotBits = 12;
constexpr uint16_t kHandleSlots = (1u << kHandleSlotBits) - 1;  // slots 1..4095 per kind

constexpr HandleKind KindOf(HANDLE16 handle) { return static_cast<HandleKind>(handle >> kHandleSlotBits); }
constexpr uint16_t SlotOf(HANDLE16 handle) { return handle & kHandleSlots; }
constexpr HANDLE16 MakeHandle(HandleKind kind, uint16_t slot) {
  return static_cast<HANDLE16>((static_cast<uint16_t>(kind) << kHandleSlotBits) | slot);
}

// A table of objects of one kind. Slots are handed out round-robin, so a freed
// handle is not given to a new object until the table has wrapped around:
// a stale handle finds a free slot and fails, instead of reaching a stranger.
// When all 4095 slots are taken, Add returns 0 (the creating call fails).
//
// A Flat table also keeps a plain array of the objects' addresses inside
// itself (32 KiB), so that Get is one load from the System instead of two.
// The DC and window tables are flat: every drawn pixel looks up two DCs and
// a window.
//
// The owners' list grows with the highest slot handed out (slots are handed
// out from 1 upwards until the table wraps): a run that makes a few dozen
// objects of a kind does not zero, and fault in, 32 KiB for each kind.
template <typename T, HandleKind Kind, bool Flat = false>
class HandleTable {
 public:
  HandleTable() = default;

  // Stores the object and returns its handle, or 0 when the table is full
  // (or the owners' list cannot grow). Adding and removing grow the
  // SurfaceEpoch: a handle that found nothing may find an object now, and
  // one that found an object may not.
  HANDLE16 Add(std::unique_ptr<T> object) {
    ++internal::surfaceEpoch;
    for (uint32_t tried = 0; tried < kHandleSlots; ++tried) {
      next_ = next_ % kHandleSlots + 1;
      if (next_ >= slots_.size() && !Grow(next_)) return 0;
      if (!slots_[next_]) {
        slots_[next_] = std::move(object);
        if constexpr (Flat) flat_[next_] = slots_[next_].get();
        ++live_;
        return MakeHandle(Kind, next_);
      }
    }
    return 0;
  }

  // The object of a live handle of this kind, or null.
  T* Get(HANDLE16 handle) const {
    if (KindOf(handle) != Kind) return nullptr;
    // Slot 0 is never handed out (Add takes 1..kHandleSlots), so it stays
    // empty and a handle of slot 0 finds null there.
    if constexpr (Flat)
      return flat_[SlotOf(handle)];
    else
      return SlotOf(handle) < slots_.size() ? slots_[SlotOf(handle)].get() : nullptr;
  }

  // Frees the object; FALSE for a handle that is not live.
  bool Remove(HANDLE16 handle) {
    if (!Get(handle)) return false;
    ++internal::surfaceEpoch;
    if constexpr (Flat) flat_[SlotOf(handle)] = nullptr;
    slots_[SlotOf(handle)].reset();
    --live_;
    return true;
  }

  uint32_t Live() const { return live_; }

  // Calls fn(handle, object) for every live object in slot order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (size_t slot = 1; slot < slots_.size(); ++slot)
      if (slots_[slot]) fn(MakeHandle(Kind, static_cast<uint16_t>(slot)), *slots_[slot]);
  }

 private:
  // Room for slot `slot` and some beyond it; false when memory runs out.
  bool Grow(uint16_t slot) {
    const size_t size = std::min<size_t>(std::max<size_t>(64, size_t{slot} * 2), kHandleSlots + 1);
    try {
      slots_.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  struct NoFlatArray {};
  std::vector<std::unique_ptr<T>> slots_;  // the owners
  // Flat: the address of every slot's object, null where slots_ is empty.
  [[no_unique_address]] std::conditional_t<Flat, std::array<T*, kHandleSlots + 1>, NoFlatArray> flat_{};
  uint16_t next_ = 0;
  uint32_t live_ = 0;
};

}  // namespace qvx::platform

// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// Global memory: moveable blocks reached through 16-bit handles, with lock and
// wire counts, accounting of what is live, an optional limit and fault
// injection for tests.
//
// No call throws: one that cannot get the memory it needs fails as it fails
// for any other reason, and changes nothing.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace qvx::platform {

// Allocates a block of `bytes` bytes (0 is allowed and gives a 1-byte block).
// GMEM_ZEROINIT fills it with zeros; otherwise its contents are unspecified
// (in fact 0xCD bytes, so that reliance on zeros shows in tests). Returns 0
// when the limit, the handle table or an injected fault says no, or for more
// than 64 MB.
HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes);

// Locks the block and returns its address, which stays fixed for the block's
// life. Each call adds one to the lock count. Null for a bad handle or an
// injected lock fault (the count is then unchanged).
void* GlobalLock(HGLOBAL block);

// Takes one from the lock count. Returns TRUE while the block stays locked
// (count still above 0), FALSE when it reaches 0 or the handle is bad.
BOOL GlobalUnlock(HGLOBAL block);

// Like GlobalLock, for the wire count ("locked in place for good").
void* GlobalWire(HGLOBAL block);

// Takes one from the wire count. TRUE if the count was above 0, else FALSE.
BOOL GlobalUnWire(HGLOBAL block);

// Frees the block whatever its counts. Returns 0 on success and the handle
// itself when it was not a live block.
HGLOBAL GlobalFree(HGLOBAL block);

// Tells the kernel that the caller has set every byte of the block back to
// zero. When such a block is freed, its storage may serve the next
// GMEM_ZEROINIT allocation of the same size as it is, which spares a large
// block fresh pages or clearing. A later GlobalLock or GlobalWire takes the
// note back. TRUE for a live block. Not in the old set.
BOOL GlobalNoteZeroed(HGLOBAL block);

// Size in bytes of a live block, 0 for a bad handle.
uint32_t GlobalSize(HGLOBAL block);

// A number that tells the current System from every other System this
// process has had, so that records made under one are not taken for live
// under the next; 0 while none is current. Not in the old set.
uint64_t CurrentSystemSerial();

// ---------------------------------------------------------------------------
// Accounting and fault injection (for tests and the reliability sweeps).

struct MemoryStats {
  uint32_t liveBlocks = 0;   // blocks allocated and not yet freed
  uint64_t liveBytes = 0;    // their requested sizes added up
  uint64_t peakBytes = 0;    // the largest liveBytes seen
  uint64_t allocations = 0;  // successful GlobalAlloc calls so far
};
MemoryStats GetMemoryStats();

// Limits liveBytes; an allocation that would pass it fails. 0 = no limit.
void SetMemoryLimit(uint64_t bytes);

// The kinds of platform calls that can be told to fail.
enum class FaultKind : uint8_t {
  Allocation,     // GlobalAlloc
  Lock,           // GlobalLock
  Wire,           // GlobalWire
  Window,         // CreateWindow
  DeviceContext,  // CreateCompatibleDC, GetDC of a window without its own DC
  Bitmap,         // CreateCompatibleBitmap
  Pen,            // CreatePen
  Palette,        // CreatePalette
  Any,            // every call of the kinds above, counted together
};
constexpr int kFaultKindCount = 9;

// Makes the nth call (1-based, counted from this call on) of that kind fail;
// n = 0 switches injection for that kind off. One pending fault per kind.
void InjectFault(FaultKind kind, uint64_t n);

// How many calls of that kind have been made since the System was created
// (failed ones included). FaultKind::Any counts them all.
uint64_t FallibleCallCount(FaultKind kind);

}  // namespace qvx::platform

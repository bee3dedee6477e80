// Global memory: moveable blocks behind 16-bit handles.
//
// A block's bytes are allocated once and never move, so "moveable" only means
// that callers must go through GlobalLock or GlobalWire to reach them; the
// address they get stays valid until GlobalFree. Lock and wire counts are
// kept for the callers' bookkeeping (and for tests): freeing a locked block is
// allowed, as it was on the old platform.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/kernel/kernel.h"
#include "platform/system.h"

namespace qvx::platform {

namespace {

// The largest block handed out. Far beyond what the renderer asks for (its
// biggest block is the 1 MB colour histogram); a request above it fails as if
// memory were exhausted, instead of letting the host run out.
constexpr uint32_t kMaxBlockBytes = 64u << 20;

// What a block not asked to be zeroed holds at first: a pattern that no
// caller can mistake for zeros, so reliance on GMEM_ZEROINIT shows in tests.
constexpr uint8_t kUninitialisedByte = 0xCD;

// The counts are 16-bit; a lock or wire beyond the top fails instead of
// wrapping to 0 and seeming unlocked.
constexpr uint16_t kMaxCount = 0xFFFF;

// Blocks at least this large are worth keeping for reuse once freed: below
// it the C library's own reuse serves as well.
constexpr uint32_t kSpareMinBytes = 64u << 10;

// A block's bytes that could not be had. The host counts allocations that
// failed for want of memory where every C++ allocation comes, the
// replaceable operator new, so that a run during which one failed never ends
// as if all went well; the same request made there fails the same way and
// is counted with them (what it gets, where memory came free meanwhile, goes
// straight back).
void NoteFailedBytes(size_t size) { ::operator delete(::operator new(size, std::nothrow)); }

// Blocks at least this large that are filled with the pattern have their
// pages made present in one call first: a fresh page costs the kernel less
// that way than when the fill's first write to it faults.
constexpr uint32_t kPopulateMinBytes = 64u << 10;

// Makes the pages wholly inside [bytes, bytes + size) present and writable
// (MADV_POPULATE_WRITE); where the kernel cannot, the fill's writes fault
// them in as before. Nothing in the bytes changes.
void PopulatePages(uint8_t* bytes, size_t size) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)bytes;
  (void)size;
#endif
}

MemoryBlock* FindBlock(System* system, HGLOBAL block) {
  if (system == nullptr) return nullptr;
  return system->kernel.blocks.Get(block);
}

}  // namespace

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes) {
  System* system = CurrentSystem();
  if (system == nullptr) return 0;
  if (system->ShouldFail(FaultKind::Allocation)) return 0;
  const uint32_t size = bytes == 0 ? 1 : bytes;
  if (size > kMaxBlockBytes) return 0;
  KernelState& kernel = system->kernel;
  if (kernel.limitBytes != 0 && kernel.stats.liveBytes + size > kernel.limitBytes) return 0;

  std::unique_ptr<MemoryBlock> block(new (std::nothrow) MemoryBlock);
  if (!block) return 0;
  // Zeros through calloc: for a large block the C library maps fresh pages,
  // which the kernel hands out zeroed at their first touch, so a block of
  // which a caller uses a little (the colour histogram) costs only the pages
  // it touches.
  // A kept block of the same size that its last user left all zeros serves
  // a zeroed request as it is.
  if ((flags & GMEM_ZEROINIT) && kernel.spare.data && kernel.spare.size == size) {
    block->data = std::move(kernel.spare.data);
    kernel.spare.size = 0;
  } else if (flags & GMEM_ZEROINIT) {
    block->data.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!block->data) {
      NoteFailedBytes(size);
      return 0;
    }
  } else {
    block->data.reset(static_cast<uint8_t*>(std::malloc(size)));
    if (!block->data) {
      NoteFailedBytes(size);
      return 0;
    }
    if (size >= kPopulateMinBytes) PopulatePages(block->data.get(), size);
    std::memset(block->data.get(), kUninitialisedByte, size);
  }
  block->size = size;
  block->flags = flags;
  HGLOBAL handle = kernel.blocks.Add(std::move(block));
  if (handle == 0) return 0;  // all handle slots taken (a spare taken is freed with it)

  kernel.stats.liveBlocks += 1;
  kernel.stats.liveBytes += size;
  kernel.stats.allocations += 1;
  if (kernel.stats.liveBytes > kernel.stats.peakBytes) kernel.stats.peakBytes = kernel.stats.liveBytes;
  return handle;
}

void* GlobalLock(HGLOBAL handle) {
  System* system = CurrentSystem();
  MemoryBlock* block = FindBlock(system, handle);
  if (block == nullptr || block->lockCount == kMaxCount) return nullptr;
  if (system->ShouldFail(FaultKind::Lock)) return nullptr;
  ++block->lockCount;
  block->zeroed = false;
  return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  MemoryBlock* block = FindBlock(CurrentSystem(), handle);
  if (block == nullptr || block->lockCount == 0) return FALSE;
  --block->lockCount;
  return block->lockCount > 0 ? TRUE : FALSE;
}

void* GlobalWire(HGLOBAL handle) {
  System* system = CurrentSystem();
  MemoryBlock* block = FindBlock(system, handle);
  if (block == nullptr || block->wireCount == kMaxCount) return nullptr;
  if (system->ShouldFail(FaultKind::Wire)) return nullptr;
  ++block->wireCount;
  block->zeroed = false;
  return block->data.get();
}

BOOL GlobalUnWire(HGLOBAL handle) {
  MemoryBlock* block = FindBlock(CurrentSystem(), handle);
  if (block == nullptr || block->wireCount == 0) return FALSE;
  --block->wireCount;
  return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  System* system = CurrentSystem();
  MemoryBlock* block = FindBlock(system, handle);
  if (block == nullptr) return handle;
  KernelState& kernel = system->kernel;
  kernel.stats.liveBlocks -= 1;
  kernel.stats.liveBytes -= block->size;
  if (block->zeroed && block->size >= kSpareMinBytes) {
    kernel.spare.data = std::move(block->data);  // frees the spare kept before
    kernel.spare.size = block->size;
  }
  kernel.blocks.Remove(handle);
  return 0;
}

BOOL GlobalNoteZeroed(HGLOBAL handle) {
  MemoryBlock* block = FindBlock(CurrentSystem(), handle);
  if (block == nullptr) return FALSE;
  block->zeroed = true;
  return TRUE;
}

uint32_t GlobalSize(HGLOBAL handle) {
  MemoryBlock* block = FindBlock(CurrentSystem(), handle);
  return block == nullptr ? 0 : block->size;
}

MemoryStats GetMemoryStats() {
  System* system = CurrentSystem();
  return system == nullptr ? MemoryStats{} : system->kernel.stats;
}

void SetMemoryLimit(uint64_t bytes) {
  System* system = CurrentSystem();
  if (system != nullptr) system->kernel.limitBytes = bytes;
}

}  // namespace qvx::platform

// The Device: the program instance, the show command for new windows, and
// the scanline edge buckets and edge pool that every polygon fill reuses.
#include <new>

#include "platform/kernel/kernel.h"
#include "render/device/device.h"
#include "render/record_memory.h"

namespace qvx {

using namespace platform;

namespace {

// The pool holds kEdgePoolCount records of this machine's Edge layout. A
// fixed 0x12000 bytes would give 72 bytes a record, less than an Edge takes
// with this machine's wider pointers, so the size follows the record and
// every Edge a fill may take has its room.
constexpr uint32_t kEdgePoolBytes = kEdgePoolCount * sizeof(Edge);

}  // namespace

Device* OpenDevice(HINSTANCE instance, int16_t showCommand) {
  // The buckets are cleared again by every fill; zeroing them here (the
  // record's defaults) only keeps a fresh Device from holding stray pointers.
  Device* device = AllocateRecord<Device>();
  if (device == nullptr) return nullptr;
  device->instance = instance;
  device->showCommand = showCommand;

  HGLOBAL poolHandle = GlobalAlloc(GMEM_MOVEABLE, kEdgePoolBytes);
  void* poolMemory = poolHandle != 0 ? GlobalWire(poolHandle) : nullptr;
  if (poolMemory == nullptr) {
    if (poolHandle != 0) GlobalFree(poolHandle);
    ReleaseRecord(device);
    return nullptr;
  }
  Edge* pool = static_cast<Edge*>(poolMemory);
  for (int i = 0; i < kEdgePoolCount; ++i) new (&pool[i]) Edge{};
  device->edgePoolHandle = poolHandle;
  device->edgePool = pool;
  return device;
}

int16_t CloseDevice(Device* device) {
  if (device == nullptr) return 1;  // nothing was released
  ReleaseWiredBlock(device->edgePoolHandle);
  if (device->tallBucketsHandle != 0) ReleaseWiredBlock(device->tallBucketsHandle);
  return static_cast<int16_t>(ReleaseRecord(device));
}

}  // namespace qvx

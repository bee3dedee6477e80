// The Device: the program instance, the show command for new windows, and
// the scanline edge buckets and edge pool that every polygon fill reuses.
#include <new>

#include "platform/kernel/kernel.h"
#include "render/device/device.h"
#include "render/live_records.h"
#include "render/record_memory.h"

namespace qvx {

using namespace platform;

namespace {

// The pool holds kEdgePoolCount records of this machine's Edge layout. A
// fixed 0x12000 bytes would give 72 bytes a record, less than an Edge takes
// with this machine's wider pointers, so the size follows the record and
// every Edge a fill may take has its room.
constexpr uint32_t kEdgePoolBytes = kEdgePoolCount * sizeof(Edge);

// The release itself, now or when the drawing call under way returns;
// GlobalFree's result for the Device's own block.
platform::HGLOBAL ReleaseDeviceNow(Device* device) {
  ReleaseWiredBlock(device->edgePoolHandle);
  if (device->tallBucketsHandle != 0) ReleaseWiredBlock(device->tallBucketsHandle);
  return ReleaseRecord(device);
}

void ReleaseDevice(void* record) { ReleaseDeviceNow(static_cast<Device*>(record)); }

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
  if (!records::NoteMade(records::Kind::Device, device, ReleaseDevice)) {
    ReleaseDeviceNow(device);
    return nullptr;
  }
  return device;
}

int16_t CloseDevice(Device* device) {
  // Nothing is released (1) for a Device that is closed already, one the
  // renderer did not open, or one that a View still uses.
  if (device == nullptr || records::HasLiveViews(device)) return 1;
  switch (records::BeginRelease(records::Kind::Device, device)) {
    case records::Release::Refused: return 1;  // not a Device the renderer opened
    case records::Release::Later: return 0;    // a fill under way uses its pool: released when it returns
    case records::Release::Now: break;
  }
  return static_cast<int16_t>(ReleaseDeviceNow(device));
}

}  // namespace qvx

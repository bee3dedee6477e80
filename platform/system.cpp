// The System object: construction of the stock state, the current-system
// pointer, fault counting and the count of live program objects.
#include "platform/system.h"

#include <atomic>

namespace qvx::platform {

namespace internal {
// The one piece of global state of the layer, one a thread: which System the
// free functions of kernel.h, gdi.h, user.h and desktop.h act on.
constinit thread_local System* currentSystem = nullptr;
// Grown by every change that may leave a PixelRow stale.
constinit thread_local uint64_t surfaceEpoch = 0;
// What quietPollCredit points at while no credit may be taken: never written.
uint32_t noPollCredit = 0;
// One a thread, as the current System whose host granted the credit.
constinit thread_local uint32_t* quietPollCredit = &noPollCredit;

void ForgetPollCredit(const HostHooks* host) {
  if (quietPollCredit == &host->pollCredit) EndQuietPolls();
}
}  // namespace internal

using internal::currentSystem;

namespace {
std::atomic<uint64_t> systemsMade{0};  // Systems constructed so far in this process, by any thread
}  // namespace

System::System() : serial(++systemsMade) {
  InitGdiState(*this);
  InitUserState(*this);
}

System::~System() {
  if (currentSystem == this) currentSystem = nullptr;
  internal::EndQuietPolls();
  NoteSurfacesChanged();
}

void SystemDeleter::operator()(System* system) const { delete system; }

SystemOwner MakeSystem() { return SystemOwner(new System()); }

uint32_t LiveObjectCount(const System& system) { return system.Live().Total(); }

void SetCurrentSystem(System* system) {
  currentSystem = system;
  internal::EndQuietPolls();
  NoteSurfacesChanged();
}

uint64_t CurrentSystemSerial() { return currentSystem != nullptr ? currentSystem->serial : 0; }

bool System::ShouldFail(FaultKind kind) {
  const size_t own = static_cast<size_t>(kind);
  const size_t any = static_cast<size_t>(FaultKind::Any);
  bool fail = false;
  // A call counts once for its own kind and once for Any (once in all when
  // the caller names Any itself).
  ++faults.calls[own];
  if (faults.failAt[own] != 0 && faults.calls[own] == faults.failAt[own]) {
    fail = true;
    faults.failAt[own] = 0;  // the pending fault is used up
  }
  if (own != any) {
    ++faults.calls[any];
    if (faults.failAt[any] != 0 && faults.calls[any] == faults.failAt[any]) {
      fail = true;
      faults.failAt[any] = 0;
    }
  }
  return fail;
}

System::LiveCounts System::Live() const {
  // Stock objects are made by InitGdiState and never deleted, so the program's
  // own objects are what each table holds beyond them.
  uint32_t stockBitmaps = gdi.stockBitmap != 0 ? 1 : 0;
  uint32_t stockPens = 0;
  uint32_t stockBrushes = 0;
  uint32_t stockPalettes = 0;
  for (HGDIOBJ object : gdi.stock) {
    switch (KindOf(object)) {
      case HandleKind::Pen: ++stockPens; break;
      case HandleKind::Brush: ++stockBrushes; break;
      case HandleKind::Palette: ++stockPalettes; break;
      case HandleKind::Bitmap: ++stockBitmaps; break;
      default: break;
    }
  }
  LiveCounts counts;
  counts.blocks = kernel.blocks.Live();
  counts.windows = user.windows.Live();
  counts.menus = user.menus.Live();
  counts.dcs = gdi.dcs.Live();
  counts.bitmaps = gdi.bitmaps.Live() - stockBitmaps;
  counts.pens = gdi.pens.Live() - stockPens;
  counts.brushes = gdi.brushes.Live() - stockBrushes;
  counts.palettes = gdi.palettes.Live() - stockPalettes;
  return counts;
}

}  // namespace qvx::platform

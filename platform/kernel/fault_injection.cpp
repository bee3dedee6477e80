// Fault injection: tests tell the layer to fail the nth fallible call of a
// kind, to drive every failure path of the renderer. The counting itself is
// System::ShouldFail, which every fallible call makes once.
#include "platform/kernel/kernel.h"
#include "platform/system.h"

namespace qvx::platform {

void InjectFault(FaultKind kind, uint64_t n) {
  System* system = CurrentSystem();
  const size_t index = static_cast<size_t>(kind);
  if (system == nullptr || index >= kFaultKindCount) return;
  // Counted from now on: the nth call after this one is the (calls + n)th.
  system->faults.failAt[index] = n == 0 ? 0 : system->faults.calls[index] + n;
}

uint64_t FallibleCallCount(FaultKind kind) {
  System* system = CurrentSystem();
  const size_t index = static_cast<size_t>(kind);
  if (system == nullptr || index >= kFaultKindCount) return 0;
  return system->faults.calls[index];
}

}  // namespace qvx::platform

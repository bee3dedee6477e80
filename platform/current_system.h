// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// The current System: the free functions of kernel.h, user.h, gdi.h and
// desktop.h reach the current System through one pointer that the host, or a
// test, sets with SetCurrentSystem (or a ScopedSystem). Nothing else in the
// layer is global, so every test can start from a fresh System. Calls made
// while no System is current fail as a bad handle would. Each thread has its
// own current System (and SurfaceEpoch): a new thread starts with none, and a
// thread that makes a System of its own current works in it while other
// threads work in theirs.
//
// Public: what a program needs to start the layer. MakeSystem gives it a
// System without the System's records (system_object.h, internal).
#pragma once

#include <cstdint>
#include <memory>

namespace qvx::platform {

class System;

// A System of its own, freed by the owner; throws std::bad_alloc without
// memory for its stock objects (as System's constructor).
struct SystemDeleter {
  void operator()(System* system) const;
};
using SystemOwner = std::unique_ptr<System, SystemDeleter>;
SystemOwner MakeSystem();
// Objects made by programs that are still live in `system` (System::Live's
// total): 0 after a clean teardown.
uint32_t LiveObjectCount(const System& system);

namespace internal {
// The System the free functions act on; only SetCurrentSystem and ~System
// write it. It is reached inline because every drawn pixel reads it several
// times (SetPixel, IsIconic, PeekMessage). Each thread has its own: a thread
// that makes a System of its own current draws into it while the others go
// on with theirs (nothing else of the layer is shared between Systems).
extern constinit thread_local System* currentSystem;
}  // namespace internal

inline System* CurrentSystem() { return internal::currentSystem; }

void SetCurrentSystem(System* system);

// Makes `system` current for the scope and restores the previous one after.
class ScopedSystem {
 public:
  explicit ScopedSystem(System* system) : previous_(CurrentSystem()) { SetCurrentSystem(system); }
  ~ScopedSystem() { SetCurrentSystem(previous_); }
  ScopedSystem(const ScopedSystem&) = delete;
  ScopedSystem& operator=(const ScopedSystem&) = delete;

 private:
  System* previous_;
};

}  // namespace qvx::platform

// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// The System: everything the platform layer knows, in one object, made of
// each part's state (layer_state.h). Internal to the layer: a program makes
// one through current_system.h's MakeSystem, or a test on the stack.
#pragma once

#include <cstdint>

#include "platform/current_system.h"
#include "platform/host_hooks.h"
#include "platform/kernel/kernel.h"
#include "platform/layer_state.h"

namespace qvx::platform {

class System {
 public:
  System();  // creates the stock objects, icons and cursors; throws std::bad_alloc without memory for them
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  KernelState kernel;
  FaultInjector faults;
  GdiState gdi;
  UserState user;
  DesktopState desktop;
  TaskState tasks;
  HostHooks* host = nullptr;  // not owned; null in most tests
  const uint64_t serial;      // 1 for the process's first System, 2 for the next, ...

  // Counts a fallible call of `kind` (and of FaultKind::Any) and says whether
  // it is the one told to fail.
  bool ShouldFail(FaultKind kind);

  // Objects created by programs that are still live (stock objects and
  // registered icons excluded). All zero after a clean teardown.
  struct LiveCounts {
    uint32_t blocks = 0;
    uint32_t windows = 0;
    uint32_t menus = 0;
    uint32_t dcs = 0;  // memory DCs and windows' own DCs
    uint32_t bitmaps = 0;
    uint32_t pens = 0;
    uint32_t brushes = 0;
    uint32_t palettes = 0;
    uint32_t Total() const { return blocks + windows + menus + dcs + bitmaps + pens + brushes + palettes; }
  };
  LiveCounts Live() const;
};

}  // namespace qvx::platform

// Allocations that failed for want of memory, counted where every C++
// allocation comes: the replaceable operator new. The platform, the renderer
// and the programs answer a failed allocation by failing the call at hand,
// and a program may then give up quietly (a window not made, so nothing to
// draw); the host counts the failures during a run, so that such a run never
// ends with exit code 0. Sanitizer builds keep their runtime's own operator
// new (which ends the program on a failure anyway), and so do the browser's
// build and the Python module (QVX_KEEP_RUNTIME_NEW), which is a library in
// a process of its own kind.
#include <atomic>
#include <cstdlib>
#include <new>

#include "host/host.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__EMSCRIPTEN__) || \
    defined(QVX_KEEP_RUNTIME_NEW)
#define QVX_SANITIZER_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVX_SANITIZER_NEW 1
#endif
#endif

namespace host {
namespace {

std::atomic<unsigned long> allocationFailures{0};

}  // namespace

unsigned long AllocationFailures() { return allocationFailures.load(std::memory_order_relaxed); }

void NoteAllocationFailure() { allocationFailures.fetch_add(1, std::memory_order_relaxed); }

}  // namespace host

#if !defined(QVX_SANITIZER_NEW)
// As the runtime's own: malloc, the new-handler while there is one, else
// std::bad_alloc; each failure counted first. The nothrow, array and
// sized forms of the runtime all come here.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* memory = std::malloc(size)) return memory;
    std::new_handler handler = std::get_new_handler();
    if (!handler) {
      host::NoteAllocationFailure();
      throw std::bad_alloc();
    }
    handler();
  }
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#endif

/*
 * Points standard output and error at /dev/null for the object's lifetime, keeping duplicates of
 * the real ones to put back.
 */
#include "apps/qvx_render/quiet_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define QVX_QUIET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_QUIET_ASAN 1
#endif
#endif
#if defined(QVX_QUIET_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace qvx::render_app {

QuietOutput::QuietOutput() {
  // Text buffered earlier must leave before the switch, or it would be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Both saved descriptors stay -1, so nothing is silenced or restored.
  if (null < 0) return;
  savedOut_ = dup(STDOUT_FILENO);
  savedErr_ = dup(STDERR_FILENO);
  // Without a duplicate there is no way back, so that stream is left alone.
  if (savedOut_ >= 0) dup2(null, STDOUT_FILENO);
  if (savedErr_ >= 0) dup2(null, STDERR_FILENO);
  close(null);
#if defined(QVX_QUIET_ASAN)
  // A sanitizer's report still reaches the real standard error.
  if (savedErr_ >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(savedErr_)));
#endif
}

int QuietOutput::RealError() const { return savedErr_ >= 0 ? savedErr_ : STDERR_FILENO; }

QuietOutput::~QuietOutput() {
  // Flushed while still redirected, so that the readers' buffered text does not reach the real
  // outputs.
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(QVX_QUIET_ASAN)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
  if (savedOut_ >= 0) {
    dup2(savedOut_, STDOUT_FILENO);
    close(savedOut_);
  }
  if (savedErr_ >= 0) {
    dup2(savedErr_, STDERR_FILENO);
    close(savedErr_);
  }
}

}  // namespace qvx::render_app

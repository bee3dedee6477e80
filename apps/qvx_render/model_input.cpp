/*
 * Brings a model to the isolated reader by one of two routes: a file's path is passed straight on,
 * while standard input is drained into a buffer that is handed over whole. Failed or empty input
 * comes back as a refusal before the reader is called.
 */
#include "apps/qvx_render/model_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace qvx::render_app {
namespace {

// All of standard input; false with the system's reason.
bool ReadStandardInput(std::vector<char>* bytes, std::string* reason) {
  try {
    size_t used = 0;
    bytes->resize(size_t{1} << 16);
    for (;;) {
      // Doubling a full buffer keeps the size asked of read above zero; a request for no bytes
      // would return 0 and look like the end of input.
      if (used == bytes->size()) bytes->resize(bytes->size() * 2);
      const ssize_t got = read(STDIN_FILENO, bytes->data() + used, bytes->size() - used);
      // A signal came before any data did; the read is simply tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *reason = std::string("cannot read standard input: ") + std::strerror(errno);
        return false;
      }
      if (got == 0) break;
      used += static_cast<size_t>(got);
    }
    bytes->resize(used);
  } catch (const std::bad_alloc&) {
    *reason = "out of memory reading standard input";
    return false;
  }
  return true;
}

}  // namespace

bool IsStandardInput(const std::string& path) { return path == "-" || path == "/dev/stdin"; }

model::ReadResult ReadInputModel(const std::string& path, const std::string& format, const model::LoadOptions& options,
                                 model::Model* model, const model::ReaderWatch& watch) {
  const model::ReaderLimits limits;
  if (!IsStandardInput(path)) return model::ReadModelIsolated(path, options, limits, model, watch);
  model::ReadResult result;
  // Set beforehand, so that both early returns below are refusals.
  result.outcome = model::ReadOutcome::Refused;
  std::vector<char> bytes;
  if (!ReadStandardInput(&bytes, &result.reason)) return result;
  if (bytes.empty()) {
    result.reason = "standard input is empty";
    return result;
  }
  result = model::ReadModelIsolatedFromMemory(bytes.data(), bytes.size(), format, options, limits, model);
  // The hint is added only where no format was given; rfind from position 0 matches the reason's
  // beginning alone.
  if (result.outcome == model::ReadOutcome::Refused && format.empty() &&
      result.reason.rfind("not a model file", 0) == 0)
    result.reason += " (name its format with --format EXT)";
  return result;
}

}  // namespace qvx::render_app

// Models read in a child process: the reader (assimp, through LoadModel)
// runs in a process of its own, with a limit on its processor time, its time
// on the clock and its address space, and under a system-call filter that
// lets it read files and memory and nothing more (no new files, no network,
// no other program). The polygons come back through a memory file, and are
// checked before they are taken: a reader that crashes, loops, runs out of
// memory or is subverted by its file costs a refusal with a reason, never
// the caller's process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "model/load.h"

namespace qvx::model {

struct ReaderLimits {
  double processorSeconds = 120.0;  // the reader's processor time, all its threads together
  double clockSeconds = 600.0;      // its time on the clock (a reader blocked on a read)
  // The reader's address space: 0 takes this process's own limit. A
  // sanitizer build sets none (its shadow memory would not fit).
  uint64_t addressSpaceBytes = uint64_t{8} << 30;
};

enum class ReadOutcome : uint8_t {
  Loaded,    // *model holds the file's polygons
  Refused,   // the reader said why the file cannot be drawn (LoadModel's reasons)
  Failed,    // the reader crashed or ended without an answer (signal holds the signal, if any)
  TimedOut,  // the reader passed a time limit and was stopped
  NoReader,  // no child process could be started (the reason says why)
};

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::Failed;
  std::string reason;  // one line, without the file's name; empty when Loaded
  int signal = 0;      // the signal that ended the reader, for Failed

  bool Loaded() const { return outcome == ReadOutcome::Loaded; }
};

// What the caller is shown of the reader's progress, on the calling thread
// while it waits: about every 100 ms, and once more when the reader has
// ended. The reader's stage and bytes read come back from a reader forked
// from a caller of one thread; a reader program started for a caller with
// other threads tells nothing, and its progress stays at its start.
using ReaderWatch = std::function<void(const LoadProgress&)>;

// LoadModel in a child process. `path` names the reader in a failure's
// reason by its extension ("the MDL reader failed on this file (signal 11)").
ReadResult ReadModelIsolated(const std::string& path, const LoadOptions& options, const ReaderLimits& limits,
                             Model* model, const ReaderWatch& watch = {});

// LoadModelFromMemory in a child process; `hint` is the extension.
ReadResult ReadModelIsolatedFromMemory(const void* data, size_t size, const std::string& hint,
                                       const LoadOptions& options, const ReaderLimits& limits, Model* model);

}  // namespace qvx::model

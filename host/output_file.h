// How the host puts a file in place: through output/safe_file.h, the one
// writer that the model library's pictures use too. Every file is written to
// an exclusive temporary file in the destination's folder and renamed once
// complete; a destination that exists must be a regular file (a device, a
// FIFO, a folder or a symlink standing there is refused, never replaced).
// The temporary files being written are known to the interrupt handler
// (host/interrupt.h), which removes them when the process is ended by a
// signal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "output/safe_file.h"
#include "output/temporary_name.h"

namespace host {

// The temporary files' names (output/temporary_name.h): '.' and this prefix, 12
// random letters and digits, ".tmp" (21 bytes in all, whatever the
// destination's name).
constexpr const char* kTemporaryPrefix = qvx::output::kTemporaryPrefix;
constexpr size_t kTemporaryNameBytes = qvx::output::kTemporaryNameBytes;

using qvx::output::FileFiller;
using qvx::output::Placement;

// Writes `path` through an exclusive temporary file (see above). False with
// a one-line reason in *error (when given) on failure; with Claim, *taken
// (when given) says whether it failed only because the name was held.
bool WriteFileThroughTemporary(const std::string& path, Placement placement, const FileFiller& fill, std::string* error,
                               bool* taken = nullptr);

// Writes all of `bytes` to standard output and flushes it. False with the
// system's reason (a full disk, a closed pipe) otherwise.
bool WriteStandardOutput(const void* bytes, size_t size, std::string* error);

// Before a run: says whether a file could be put at `path` as above. Its
// folder must exist and be writable, its name must fit the file system
// (with the temporary name beside it), and whatever stands at `path` must
// be a regular file. Creates nothing. "-" means standard output, which
// must be open.
bool CheckOutputFile(const std::string& path, std::string* error);

// Before a run: makes the folder if it does not exist (its parent must) and
// checks that names of up to `longestName` bytes fit into it.
bool CheckOutputFolder(const std::string& folder, size_t longestName, std::string* error);

// True when the two paths name the same place, whether or not it exists yet
// (their folders must exist to tell; paths that cannot be resolved are
// compared as written).
bool SamePlace(const std::string& a, const std::string& b);

// Removes the temporary files being written at this moment, and the files
// of sets not yet kept. Only async-signal-safe calls: the interrupt handler
// calls it.
void RemoveTemporaryFilesNow();

}  // namespace host

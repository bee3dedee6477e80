// The isolated reader with any reading function in the child, for the
// tests: what a subverted reader might try, and how each attempt ends.
#pragma once

#include <string>

#include "model/isolated_reader.h"

namespace qvx::model {

// Runs load(context, model, error) in a fork of this process, set up,
// limited and confined as the reader program is; `pathOrHint` names the
// reader. The answer goes to file descriptor kReaderAnswerFd in the child.
// For a caller with no other threads (a fork of one whose other threads
// hold a lock may never get it).
using ReaderFunction = bool (*)(void* context, Model* model, std::string* error);
ReadResult ReadIsolatedWith(const std::string& pathOrHint, const ReaderLimits& limits, Model* model,
                            ReaderFunction load, void* context);

constexpr int kReaderAnswerFd = 3;

// The reader program's whole work (qvx-model-reader's main): the request
// at file descriptor 4, the answer to 3. Returns only an exit code when the
// request cannot be taken.
int RunReaderProcess();

}  // namespace qvx::model

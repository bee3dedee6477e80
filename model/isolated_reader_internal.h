// The isolated reader with any reading function in the child, for the
// tests: what a subverted reader might try, and how each attempt ends.
#pragma once

#include <string>

#include "model/isolated_reader.h"

namespace qvx::model {

// Runs load(context, model, error) in the child as ReadModelIsolated runs
// LoadModel; `pathOrHint` names the reader. The answer goes to file
// descriptor kReaderAnswerFd in the child.
using ReaderFunction = bool (*)(void* context, Model* model, std::string* error);
ReadResult ReadIsolatedWith(const std::string& pathOrHint, const ReaderLimits& limits, Model* model,
                            ReaderFunction load, void* context);

constexpr int kReaderAnswerFd = 3;

}  // namespace qvx::model

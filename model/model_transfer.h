// A Model, or the reason there is none, written to a file descriptor by the
// child process that read it and taken back by its parent. The parent trusts
// nothing it reads: every count, index and number is checked against the
// file's size and the loader's limits before the Model is given out, so a
// child that went wrong can make the answer refused, never unsafe to draw.
#pragma once

#include <cstddef>
#include <string>

#include "model/load.h"

namespace qvx::model {

// Write the answer from offset 0 of `fd` (a memory file, so no reader waits
// on it). False when a write fails.
// Writes all `size` bytes to `fd`, going on after an interrupted write;
// false when the descriptor takes no more.
bool WriteAll(int fd, const void* data, size_t size);

bool WriteModelAnswer(int fd, const Model& model);
bool WriteRefusalAnswer(int fd, const std::string& reason);

enum class Answer { Model, Refusal, Malformed };

// Reads what `fd` holds (from offset 0 to its end) into *model or *reason.
// Malformed, with *model empty and the fault in *reason, when it is not an
// answer the writer above could have written for a model within the limits.
Answer ReadAnswer(int fd, Model* model, std::string* reason);

}  // namespace qvx::model

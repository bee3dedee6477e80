// The isolated reader with any reading function in the child, for the
// tests: what a subverted reader might try, and how each attempt ends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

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
constexpr int kReaderRequestFd = 4;
constexpr size_t kLongestReaderHint = 15;  // letters of a file's extension a request holds

// The parts of a read that a long-lived reader (model/reader_service.h)
// shares. The reader's request as a memory file (the path, or the file's
// bytes with `pathOrHint` its extension), or -1 with *error saying why.
int MakeReaderRequest(const std::string& pathOrHint, bool fromMemory, const void* bytes, size_t size,
                      const LoadOptions& options, const ReaderLimits& limits, std::string* error);
// Waits for the reader `pid` (a child of this process) for at most `seconds`
// on the clock, then kills it; true when it ended in time. It is reaped
// either way, with its status in *status (-1 when it cannot be had).
bool WaitForReader(pid_t pid, double seconds, int* status);
// What a reader's end says: its status, whether it ended in time, and its
// answer, read and checked from `answerFd` (closed here).
ReadResult ReaderEnded(const std::string& pathOrHint, const ReaderLimits& limits, bool inTime, int status, int answerFd,
                       Model* model);
// Where the reader program is: $QVX_MODEL_READER, else the build's own,
// else the installed one.
std::string ReaderProgram();
// Starts `program` as a reader: standard input and outputs on /dev/null,
// each pair's first descriptor put at its second, descriptors from
// `closeFrom` up closed (none when it is negative), every signal at its
// default and none blocked, no environment; with `serve`, as the
// long-lived reader (--serve). Returns posix_spawn's result, 0 on success.
int SpawnReaderProgram(const std::string& program, std::initializer_list<std::pair<int, int>> places, int closeFrom,
                       bool serve, pid_t* pid);

// The reader program's whole work (qvx-model-reader's main): the request
// at file descriptor 4, the answer to 3. Returns only an exit code when the
// request cannot be taken.
int RunReaderProcess();

}  // namespace qvx::model

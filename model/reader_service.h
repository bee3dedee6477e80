// A long-lived reader, for a caller that reads many files: the reader
// program is started once, as a service, and forks a fresh child for each
// file. The child runs the reader program's own code (its set-up, limits,
// system-call filter and answer), the service stops it at the clock limit,
// and the answer is checked here as ReadModelIsolated checks it; what is
// saved is the program's start on every file (its libraries loaded and
// linked, a sanitizer's runtime set up). The service itself reads nothing,
// and ends with this object, or when the process that started it ends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "model/isolated_reader.h"

namespace qvx::model {

class ReaderService {
 public:
  ReaderService() = default;
  ~ReaderService();
  ReaderService(const ReaderService&) = delete;
  ReaderService& operator=(const ReaderService&) = delete;

  // As ReadModelIsolated and ReadModelIsolatedFromMemory, with the same
  // outcomes and reasons. The service is started at the first read, and
  // again after it has ended (a read it did not answer is Failed). One read
  // at a time: others wait.
  ReadResult Read(const std::string& path, const LoadOptions& options, const ReaderLimits& limits, Model* model);
  ReadResult ReadFromMemory(const void* data, size_t size, const std::string& hint, const LoadOptions& options,
                            const ReaderLimits& limits, Model* model);

  // The service's process, 0 while none runs.
  pid_t Pid();

 private:
  ReadResult Run(const std::string& pathOrHint, int requestFd, const ReaderLimits& limits, Model* model);
  bool Start(std::string* error);
  void Stop();

  std::mutex mutex_;
  pid_t pid_ = 0;
  int socket_ = -1;
};

// The service's own work (qvx-model-reader --serve): orders at file
// descriptor 5, one child at a time. Returns when the caller has gone.
int RunReaderService();

}  // namespace qvx::model

// The isolated reader started from several threads at once, as a collection
// of models is read, while the process's low file numbers come and go (files
// opened and closed on another thread): every read gets its own request and
// answer, whichever numbers its memory files were given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "model/isolated_reader.h"

namespace {

TEST(IsolatedReaderThreads, EveryReadFromManyThreadsGetsItsOwnRequest) {
  char folder[] = "/tmp/qvx-reader-threads-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/triangle.obj";
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

  std::atomic<bool> reading{true};
  std::thread churn([&] {
    while (reading.load()) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  });
  constexpr int kThreads = 8;
  constexpr int kReadsEach = 60;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; i < kReadsEach; ++i) {
        qvx::model::Model model;
        const qvx::model::ReadResult read = qvx::model::ReadModelIsolated(path, {}, {}, &model);
        if (!read.Loaded() || model.PolygonCount() != 1) failures[t].push_back(read.reason);
      }
    });
  for (std::thread& reader : readers) reader.join();
  reading.store(false);
  churn.join();
  std::remove(path.c_str());
  rmdir(folder);

  size_t failed = 0;
  for (const std::vector<std::string>& one : failures) {
    failed += one.size();
    for (const std::string& reason : one) ADD_FAILURE() << reason;
  }
  EXPECT_EQ(failed, 0u) << "of " << kThreads * kReadsEach << " reads";
}

}  // namespace

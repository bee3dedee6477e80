// While the importer runs, what some of its readers print on their own goes
// nowhere: the program's messages are its own lines, and standard output may
// be the picture. Standard output and standard error are the process's, so
// one QuietOutput at a time, on the thread that owns them.
#pragma once

namespace qvx::render_app {

class QuietOutput {
 public:
  QuietOutput();
  ~QuietOutput();
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

  // The real standard error while this lasts.
  int RealError() const;

 private:
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace qvx::render_app

// Writing a file safely: the one way the host's files and the model
// library's pictures are put in place.
//
// Every file is written to a temporary file of its own in the destination's
// folder, created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW, so an entry
// planted there in advance, a symlink say, is never followed) under a name
// nobody can guess (output/temporary_name.h); it is filled, flushed and
// closed, and only then renamed to its name. A reader therefore never sees
// half a file, and on any failure the temporary file is removed. A
// destination that exists must be a regular file: a device, a FIFO, a
// folder or a symlink standing there is refused, never replaced; the file
// that replaces one keeps its permission bits.
//
// The temporary files being written, and the files of every FileSet not yet
// kept, are known to RemoveUnfinishedFilesNow, which the host's interrupt
// handler calls before the process ends by a signal: such a run leaves
// neither a temporary file nor part of a set behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qvx::output {

// Writes the file's content into the open file; false with the reason.
using FileFiller = std::function<bool(FILE* file, std::string* error)>;

enum class Placement {
  Replace,  // an existing regular file of that name is replaced
  Claim,    // the name must be free: a name someone else holds is left alone
};

class FileSet;

// Writes `path` through an exclusive temporary file (see above). False with
// a one-line reason in *error (when given) on failure; with Claim, *taken
// (when given) says whether it failed only because the name was held. With
// a set, the file placed becomes one of the set's.
bool WriteThroughTemporary(const std::string& path, Placement placement, const FileFiller& fill, std::string* error,
                           bool* taken = nullptr, FileSet* set = nullptr);

// Files that stand or fall together, such as the pictures of one run: until
// Keep is called, a failure (Discard, or the set's end) or a signal
// (RemoveUnfinishedFilesNow) removes every file placed in it. A file is
// removed only while it is still the one the set placed there.
class FileSet {
 public:
  FileSet() = default;
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;
  ~FileSet();  // discards the set unless it was kept

  // The set is complete: its files stay.
  void Keep();
  // Removes the set's files now.
  void Discard();
  size_t Size() const { return members_.size(); }

 private:
  friend bool WriteThroughTemporary(const std::string&, Placement, const FileFiller&, std::string*, bool*, FileSet*);
  struct Member {
    std::string path;
    unsigned long long device = 0, inode = 0;
    int slot = -1;  // its place in the table the signal handler reads; -1 when the table was full
  };
  std::vector<Member> members_;
};

// Before a run: says whether a file could be put at `path` as above. Its
// folder must exist and be writable, its name must fit the file system
// (with the temporary name beside it), and whatever stands at `path` must
// be a regular file. Creates nothing.
bool CheckTarget(const std::string& path, std::string* error);

// Why something standing at `path` may not be replaced; "" when nothing
// stands there or a regular file does.
std::string ObstacleAt(const std::string& path);

// The folder of `path`: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
// The last part of `path` (empty when it ends in '/').
std::string NameOf(const std::string& path);
// The folder part as it goes in front of a name: "" for a bare name, else
// ending in '/'.
std::string FolderPrefixOf(const std::string& path);

// Removes the temporary files being written and the files of every set not
// yet kept. Only async-signal-safe calls: the interrupt handler calls it.
void RemoveUnfinishedFilesNow();

}  // namespace qvx::output

// A View's buffers as pictures, and pictures as PNG files.
//
// Files are written to a temporary file of their own in the destination's
// folder (created exclusively under a random name, never through a symlink)
// and renamed once complete, so that no half-written file is ever left at
// the name. A name that holds something other than a regular file (a
// folder, a symlink, a FIFO, a device) is refused, never replaced; a file
// replaced keeps its permission bits. The paths "-" and "/dev/stdout" write
// to standard output instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "render/records.h"

namespace qvx::output {
class FileSet;
}

namespace qvx::model {

enum class PictureFormat {
  Indexed,  // 8-bit indices and a palette (colour type 3)
  Rgb,      // 8 bits a channel
  Grey16,   // 16-bit grey
};

struct Picture {
  PictureFormat format = PictureFormat::Rgb;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;  // Indexed: one a pixel; Rgb: three a pixel
  std::vector<uint16_t> grey;  // Grey16: one a pixel
  platform::PALETTEENTRY palette[256] = {};
  int paletteSize = 0;  // Indexed: entries written, 1..256
};

// The View's bitmap as the screen shows it: its indices and the View's
// palette (all 256 entries). False for a View without bitmap or palette.
bool CaptureBitmap(View* view, Picture* picture);
// The View's colour buffer, 24-bit; pixels never written are black. The View
// must be locked.
bool CaptureColorBuffer(const View* view, Picture* picture);
// The View's depth buffer as 16-bit grey: the nearest depth drawn is white
// (65535), the farthest 4096, linear in between; pixels left at clearDepth
// (or beyond it) are black. The View must be locked.
bool CaptureDepthBuffer(const View* view, float clearDepth, Picture* picture);

// The text of the PNG's Software chunk.
constexpr const char* kPictureSoftware = "qvx-render";

// True for the names that mean standard output: "-" and "/dev/stdout".
bool IsStandardOutput(const std::string& path);

// Writes the picture as a PNG to `path` (or standard output, above). False
// with a one-line reason in *error; a write that fails gives the system's
// reason ("No space left on device").
bool WritePng(const std::string& path, const Picture& picture, std::string* error);

// Pictures that stand or fall together, such as the outputs of one run:
// until Keep is called, Discard or the end of the PictureFiles removes every
// file written through it. A program that ends by a signal through the
// host's interrupt handling (host/interrupt.h) removes them too.
class PictureFiles {
 public:
  PictureFiles();
  PictureFiles(const PictureFiles&) = delete;
  PictureFiles& operator=(const PictureFiles&) = delete;
  ~PictureFiles();

  // As WritePng; a file written becomes one of the set's.
  bool Write(const std::string& path, const Picture& picture, std::string* error);
  void Keep();           // the set is complete: its files stay
  void Discard();        // removes the set's files now
  size_t Count() const;  // files written and not yet kept or discarded

 private:
  std::unique_ptr<output::FileSet> set_;
};

}  // namespace qvx::model

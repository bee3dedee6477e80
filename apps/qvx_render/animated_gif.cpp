/*
 * Turns indexed pictures of one size into GIF bytes in memory and can then write those bytes to a
 * path. The frames are checked before giflib is opened; after that come the screen descriptor, the
 * loop extension when there are several frames, and the frames in order, with giflib's output
 * appended to the caller's vector through a callback. The first failing step skips the rest, but
 * the giflib handle is still closed. Output starts only after encoding has succeeded.
 */
#include "apps/qvx_render/animated_gif.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/output_file.h"

namespace qvx::render_app {
namespace {

constexpr int kColourBits = 8;  // a local colour table of 256 entries, as the View's palette has
constexpr int kTableSize = 1 << kColourBits;
constexpr char kLoopApplication[] = "NETSCAPE2.0";

// UserData is the vector given to EGifOpen. The exception is caught because it must not unwind
// through giflib's C code.
int AppendBytes(GifFileType* gif, const GifByteType* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
  try {
    bytes->insert(bytes->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;  // giflib reports a write error
  }
  return size;
}

std::string Reason(int code) {
  const char* text = GifErrorString(code);
  return std::string("the GIF could not be made: ") + (text != nullptr ? text : "giflib error");
}

// The loop for ever, as browsers read it: the application extension with a
// loop count of 0.
bool PutLoop(GifFileType* gif) {
  // The 1 is the sub-block's identifier; the two zeros are the loop count, low byte first.
  const GifByteType count[3] = {1, 0, 0};
  // sizeof less 1 drops the terminating null, leaving the 11 bytes an application block must have.
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof kLoopApplication - 1, kLoopApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof count, count) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

// The control extension applies to the image that follows it, so it goes out before the
// descriptor, and the pixel rows come last.
bool PutFrame(GifFileType* gif, const model::Picture& frame, int centiseconds) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // each frame covers the whole picture
  control.UserInputFlag = false;
  control.DelayTime = centiseconds;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK) return false;
  // A GIF table's size is a power of two, so 256 entries are passed whatever paletteSize is; those
  // past it stay black.
  GifColorType colours[kTableSize] = {};
  for (int i = 0; i < frame.paletteSize && i < kTableSize; ++i)
    colours[i] = GifColorType{frame.palette[i].peRed, frame.palette[i].peGreen, frame.palette[i].peBlue};
  ColorMapObject* table = GifMakeMapObject(kTableSize, colours);
  if (table == nullptr) return false;
  const bool described = EGifPutImageDesc(gif, 0, 0, frame.width, frame.height, false, table) == GIF_OK;
  // giflib keeps its own copy of the table, so this one is freed before the result is tested, on
  // both paths.
  GifFreeMapObject(table);
  if (!described) return false;
  std::vector<GifPixelType> row(static_cast<size_t>(frame.width));
  for (int y = 0; y < frame.height; ++y) {
    // EGifPutLine takes a writable line and may mask its pixels, so it gets a copy of the const
    // frame's row.
    std::memcpy(row.data(), frame.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width), row.size());
    if (EGifPutLine(gif, row.data(), frame.width) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

bool EncodeAnimatedGif(const std::vector<model::Picture>& frames, int centiseconds, std::vector<uint8_t>* bytes,
                       std::string* error) {
  if (frames.empty()) {
    *error = "no frames to write";
    return false;
  }
  for (const model::Picture& frame : frames) {
    // The byte count matters most: PutFrame copies height rows of width bytes without checking
    // again.
    if (frame.format != model::PictureFormat::Indexed || frame.width != frames[0].width ||
        frame.height != frames[0].height ||
        frame.bytes.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height)) {
      *error = "the frames are not indexed pictures of one size";
      return false;
    }
  }
  bytes->clear();
  int code = 0;
  GifFileType* gif = EGifOpen(bytes, AppendBytes, &code);
  if (gif == nullptr) {
    *error = Reason(code);
    return false;
  }
  // Must precede the screen descriptor, which writes the version into the header; the extensions
  // used here belong to GIF89a.
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, frames[0].width, frames[0].height, kColourBits, 0, nullptr) == GIF_OK &&
            (frames.size() == 1 || PutLoop(gif));
  for (size_t i = 0; ok && i < frames.size(); ++i) ok = PutFrame(gif, frames[i], centiseconds);
  // Read before closing, because EGifCloseFile frees the handle.
  const int lastError = gif->Error;
  int closeError = 0;
  const bool closed = EGifCloseFile(gif, &closeError) == GIF_OK;
  if (!ok || !closed) {
    *error = Reason(!ok ? lastError : closeError);
    return false;
  }
  return true;
}

bool WriteAnimatedGif(const std::string& path, const std::vector<model::Picture>& frames, int centiseconds,
                      std::string* error) {
  std::vector<uint8_t> bytes;
  if (!EncodeAnimatedGif(frames, centiseconds, &bytes, error)) return false;
  if (path == "-") return host::WriteStandardOutput(bytes.data(), bytes.size(), error);
  return host::WriteFileThroughTemporary(
      path, host::Placement::Replace,
      [&bytes](FILE* file, std::string* reason) {
        // A short write may leave errno at 0, whose text would describe success; EIO stands in for
        // it.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
        *reason = std::strerror(errno != 0 ? errno : EIO);
        return false;
      },
      error);
}

}  // namespace qvx::render_app

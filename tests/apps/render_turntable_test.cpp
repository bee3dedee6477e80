// qvx-render --turntable: the eye orbits the model once about the up axis.
// The frames are the same for any number of threads, the GIF holds each
// frame's indices and palette exactly (a local colour table each, nothing
// dithered), loops, and shows each frame for the time --fps gives; a small
// golden turntable holds the pictures themselves, frame by frame.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/qvx_render/animated_gif.h"
#include "apps/qvx_render/render_options.h"
#include "apps/qvx_render/turntable.h"
#include "model/model.h"
#include "tests/support/golden.h"

namespace qvx::render_app {
namespace {

// A tall box with a small one against one side of it: every quarter turn
// shows a different picture.
std::string TwoBoxes() {
  std::ostringstream obj;
  // Each row holds the least x, y, z and then the greatest x, y, z. The boxes meet at x = 0.5.
  const double boxes[2][6] = {{-0.5, -0.5, 0.0, 0.5, 0.5, 1.6}, {0.5, -0.3, 0.0, 1.2, 0.2, 0.6}};
  // OBJ files count vertices from 1.
  int base = 1;
  for (const auto& b : boxes) {
    // The three low bits of i choose the least or greatest x, y and z. Corner 5 (binary 101) of
    // the first box is 0.5 -0.5 1.6.
    for (int i = 0; i < 8; ++i)
      obj << "v " << b[(i & 1) ? 3 : 0] << ' ' << b[(i & 2) ? 4 : 1] << ' ' << b[(i & 4) ? 5 : 2] << '\n';
    // Corners are listed counter-clockwise as seen from outside, so the normals point outwards;
    // keep that order when changing a face.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
      obj << "f " << base + f[0] << ' ' << base + f[1] << ' ' << base + f[2] << ' ' << base + f[3] << '\n';
    // The vertex numbers run on through the whole file, so the second box's faces start from 9.
    base += 8;
  }
  return obj.str();
}

// What is read back from the GIF; delays are in hundredths of a second, one for each frame.
struct Decoded {
  int frames = 0;
  bool loops = false;
  std::vector<int> delays;
  std::vector<platform::WindowPicture> pictures;
};

// The read callback for giflib. UserData is the pair set up in Decode, the bytes and the position
// reached, and the cast must match that type exactly. Near the end it hands over only what is
// left, so a cut-off file gives a short count and not a read past the vector.
int ReadBytes(GifFileType* gif, GifByteType* into, int size) {
  auto* source = static_cast<std::pair<const std::vector<uint8_t>*, size_t>*>(gif->UserData);
  const int count =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(size), source->first->size() - source->second));
  std::memcpy(into, source->first->data() + source->second, static_cast<size_t>(count));
  source->second += static_cast<size_t>(count);
  return count;
}

Decoded Decode(const std::vector<uint8_t>& bytes) {
  Decoded decoded;
  std::pair<const std::vector<uint8_t>*, size_t> source{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadBytes, &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value, so
  // the null case returns by hand.
  if (gif == nullptr) return decoded;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SColorMap, nullptr);  // no global table: each frame's own
  decoded.frames = gif->ImageCount;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    // Looping is marked by an application extension with the 11-byte name NETSCAPE2.0. Only its
    // presence is noted, not the repeat count.
    for (int e = 0; e < image.ExtensionBlockCount; ++e)
      if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && image.ExtensionBlocks[e].ByteCount == 11 &&
          std::memcmp(image.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
        decoded.loops = true;
    // This fails for a frame without a graphics control block of its own, so each frame must carry
    // its delay.
    GraphicsControlBlock control{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    decoded.delays.push_back(control.DelayTime);
    platform::WindowPicture picture;
    picture.width = static_cast<int16_t>(image.ImageDesc.Width);
    picture.height = static_cast<int16_t>(image.ImageDesc.Height);
    // giflib has unpacked the raster to one byte a pixel, row after row.
    picture.indices.assign(image.RasterBits, image.RasterBits + picture.width * picture.height);
    const ColorMapObject* table = image.ImageDesc.ColorMap;
    EXPECT_NE(table, nullptr);
    if (table != nullptr) {
      picture.paletteSize = static_cast<uint16_t>(table->ColorCount);
      for (int c = 0; c < table->ColorCount && c < 256; ++c)
        picture.palette[c] =
            platform::PALETTEENTRY{table->Colors[c].Red, table->Colors[c].Green, table->Colors[c].Blue, 0};
    }
    decoded.pictures.push_back(picture);
  }
  // Closing frees the saved images and their colour tables; everything kept in decoded was copied
  // out before this.
  DGifCloseFile(gif, &error);
  return decoded;
}

// Gives a drawn frame the type Decode returns, so the two can be compared. The bytes are taken as
// palette indices, so the frame must be an indexed one.
platform::WindowPicture AsWindowPicture(const model::Picture& frame) {
  platform::WindowPicture picture;
  picture.width = static_cast<int16_t>(frame.width);
  picture.height = static_cast<int16_t>(frame.height);
  picture.indices = frame.bytes;
  picture.paletteSize = static_cast<uint16_t>(frame.paletteSize);
  for (int c = 0; c < frame.paletteSize; ++c) picture.palette[c] = frame.palette[c];
  return picture;
}

// Compares sizes, indices and the used palette entries. The palette sizes are matched first, so
// one loop bound serves both. The entries' flags are left out, since a GIF colour has only red,
// green and blue.
bool SamePicture(const platform::WindowPicture& a, const platform::WindowPicture& b) {
  if (a.width != b.width || a.height != b.height || a.indices != b.indices || a.paletteSize != b.paletteSize)
    return false;
  for (int c = 0; c < a.paletteSize; ++c)
    if (a.palette[c].peRed != b.palette[c].peRed || a.palette[c].peGreen != b.palette[c].peGreen ||
        a.palette[c].peBlue != b.palette[c].peBlue)
      return false;
  return true;
}

TEST(Turntable, FramesOrbitAlikeForAnyThreadsAndTheGifKeepsThemExactly) {
  const std::string obj = TwoBoxes();
  model::Model model;
  std::string error;
  model::LoadOptions load;
  // The boxes stand along z, so z must be up for the eye to circle them upright.
  load.up = model::UpAxis::Z;
  ASSERT_TRUE(model::LoadModelFromMemory(obj.data(), obj.size(), "obj", load, &model, &error)) << error;
  RenderOptions options;
  options.width = options.height = 48;
  options.mode = kGouraudMode;
  options.turntable = 8;
  options.output = "unused.gif";

  std::vector<model::Picture> first;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    options.threads = threads;
    std::vector<model::Picture> frames;
    ASSERT_TRUE(DrawTurntable(options, &model, RegisterProgramResources, &frames, &error)) << error;
    ASSERT_EQ(frames.size(), 8u);
    // The single-threaded run comes first and becomes the reference for the runs with 3 and 8
    // threads.
    if (first.empty()) {
      first = frames;
      continue;
    }
    for (size_t k = 0; k < frames.size(); ++k)
      EXPECT_TRUE(SamePicture(AsWindowPicture(frames[k]), AsWindowPicture(first[k]))) << "frame " << k;
  }
  // Every frame differs from the one before: the eye moves.
  for (size_t k = 0; k < first.size(); ++k)
    EXPECT_NE(first[k].bytes, first[(k + 1) % first.size()].bytes) << "frame " << k;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(EncodeAnimatedGif(first, FrameCentiseconds(12.5), &bytes, &error)) << error;
  const Decoded decoded = Decode(bytes);
  // An ASSERT, because the loop below indexes the decoded pictures by the drawn frames' numbers.
  ASSERT_EQ(decoded.frames, 8);
  EXPECT_TRUE(decoded.loops);
  EXPECT_EQ(decoded.delays, std::vector<int>(8, 8));  // 12.5 frames a second: 8 hundredths each
  for (size_t k = 0; k < first.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(SamePicture(decoded.pictures[k], AsWindowPicture(first[k])));
    EXPECT_TRUE(MatchesGolden("turntable_two_boxes_" + std::to_string(k), decoded.pictures[k]));
  }
}

TEST(Turntable, FramePaceAndBadFrames) {
  // The delay is 100 divided by the frames a second: 100 / 25 = 4.
  EXPECT_EQ(FrameCentiseconds(25.0), 4);
  EXPECT_EQ(FrameCentiseconds(100.0), 1);
  // 100 / 0.001 would be 100000, more than the 16 bits a GIF has for a delay, so the result stops
  // at 65535.
  EXPECT_EQ(FrameCentiseconds(0.001), 65535);
  model::Picture rgb;
  rgb.width = rgb.height = 2;
  // 2 x 2 pixels of three bytes make 12: a picture in direct colour, with no palette to store.
  rgb.bytes.assign(12, 0);
  std::vector<uint8_t> bytes;
  std::string error;
  // No frames at all is an error too, not an empty file.
  EXPECT_FALSE(EncodeAnimatedGif({}, 4, &bytes, &error));
  EXPECT_FALSE(EncodeAnimatedGif({rgb}, 4, &bytes, &error));
  EXPECT_NE(error.find("indexed"), std::string::npos) << error;
}

}  // namespace
}  // namespace qvx::render_app

#include <cstddef>
#include <cstring>

#include "apps/entry/entry.h"
#include "platform/user/user.h"

namespace qvx {
namespace {

// The icon as text, one character per pixel: a hexadecimal digit is an entry
// of the 16-colour palette below, '.' is transparent (the corners).
constexpr const char* kIconArt[32] = {
    "...44444444444444444444444444...", ".444444444444444444444440004444.", ".444444400000000000000007704444.",
    "44444440FFFFF7777778888704444444", "444444440FFFFF777778888044444444", "4444444440FFFF777778880444444444",
    "4444444440FFFF777788880444444444", "44444444440999999911104444444444", "44444444440999999911104444444444",
    "44444444440999999911104444444444", "44444444440999999911104444444444", "44444444409999999911110444444444",
    "444444440FFFFF777778888044444444", "44444440FFFFF7777777888804444444", "4444440FFFFFF7777777888880444444",
    "444440FFFFFFF7777777888888044444", "44440FFFFFFF77777777788888804444", "44440FFFFFFF77777777788888804444",
    "44440FFFFFFF77777777788888804444", "44440FFFFFFF77777777788888804444", "44440FFFFFFF77777777788888804444",
    "444440FFFFFF77777777788888044444", "444440FFFFFF77777777788888044444", "444440FFFFFFF7777777888888044444",
    "4444440FFFFFF7777777888880444444", "4444440FFFFFF7777777888880444444", "44444440FFFFF7777777888804444444",
    "444444440FFFF7777778888044444444", "444444440FFFFF777778888044444444", ".444444440FFFF77777888044444444.",
    ".444444444000000000000444444444.", "...44444444444444444444444444...",
};

// The sixteen colours of the old displays' standard palette, as 0x00BBGGRR.
constexpr uint32_t kIconColors[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

constexpr uint8_t kTransparent = 16;

uint8_t IconIndex(char pixel) {
  if (pixel >= '0' && pixel <= '9') return static_cast<uint8_t>(pixel - '0');
  if (pixel >= 'A' && pixel <= 'F') return static_cast<uint8_t>(pixel - 'A' + 10);
  return kTransparent;
}

platform::IconImage MakeIconImage() {
  platform::IconImage image;
  std::memcpy(image.colors, kIconColors, sizeof(image.colors));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) image.pixels[y * 32 + x] = IconIndex(kIconArt[y][x]);
  return image;
}

}  // namespace

const platform::IconImage& ProgramIconImage() {
  static const platform::IconImage image = MakeIconImage();
  return image;
}

void RegisterProgramResources(platform::HINSTANCE instance) {
  platform::RegisterIconResource(instance, platform::MakeIntResource(1), &ProgramIconImage());
  platform::RegisterIconResource(instance, "QVX_ICON", &ProgramIconImage());
}

}  // namespace qvx

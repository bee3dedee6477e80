// Internal to the renderer: a colour channel as a byte and the colour-buffer
// word, one rule for every writer (ClearView's background, SetPaletteColor's
// entries and every drawn pixel).
#pragma once

#include <cmath>
#include <cstdint>

namespace qvx {

// The low eight bits of a channel product (component times 255), truncated
// toward zero, in two's complement: 127.5 gives 127, -127.5 gives -127, that
// is 0x81. Defined for every double: a product beyond the 32-bit range keeps
// the low byte of its truncated value (3e7 x 255 gives 0x80), and a NaN or an
// infinity gives 0.
inline uint8_t ChannelByte(double product) {
  if (product >= -2147483648.0 && product < 2147483648.0)
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(product)) & 0xFFu);
  if (product != product || std::isinf(product)) return 0;
  double low = std::fmod(std::trunc(product), 256.0);  // exact
  if (low < 0) low += 256.0;
  return static_cast<uint8_t>(low);
}

// Colour-buffer word 0x02BBGGRR of channels already on the 0..255 scale.
inline uint32_t ColorWordOfScaled(double r, double g, double b) {
  return 0x02000000u | uint32_t{ChannelByte(b)} << 16 | uint32_t{ChannelByte(g)} << 8 | uint32_t{ChannelByte(r)};
}

}  // namespace qvx

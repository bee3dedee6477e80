// Internal to the device: a colour channel as a byte.
#pragma once

#include <cmath>
#include <cstdint>

namespace qvx {

// The low eight bits of a channel product (component times 255), truncated
// toward zero: 127.5 gives 127, -127.5 gives -127, that is 0x81. A product
// too large for a 32-bit integer, or not a number, gives 0, the low byte of
// the integer that an overflowing conversion produces on this kind of
// machine; the conversion itself is never left undefined.
inline uint8_t ChannelByte(double product) {
  if (!(std::fabs(product) < 2147483648.0)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(product) & 0xFF);
}

}  // namespace qvx
